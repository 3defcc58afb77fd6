# WebAssembly for the browser, with Debian's clang and its wasm32 packages (wasi-libc,
# libc++-dev-wasm32, libclang-rt-dev-wasm32, lld). CMake 3.25 knows no WASI system: the module
# is a bare "Generic" target whose programs are .wasm reactors, with no entry point of their own.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mexec-model=reactor -Wl,--strip-all")
