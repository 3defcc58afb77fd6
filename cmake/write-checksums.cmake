# Run by cpack once the packages are made: writes SHA256SUMS beside them, one line a package
# in the form sha256sum -c reads. The converter page, where the release has one, is copied
# beside the packages and listed with them.
set(files ${CPACK_PACKAGE_FILES})
if(CPACK_FMB2FXB_PAGE)
  file(COPY ${CPACK_FMB2FXB_PAGE} DESTINATION ${CPACK_PACKAGE_DIRECTORY})
  get_filename_component(page_name ${CPACK_FMB2FXB_PAGE} NAME)
  list(APPEND files ${CPACK_PACKAGE_DIRECTORY}/${page_name})
endif()
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 ${file} hash)
  get_filename_component(name ${file} NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
