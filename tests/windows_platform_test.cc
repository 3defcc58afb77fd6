// What a replaced bank keeps on Windows, and what a name stands for, where Wine cannot show
// it: Wine reports the archive attribute as always set, and makes no symbolic link.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/platform.h"

namespace {

TEST(WindowsAttributes, ANewBankIsMarkedForBackupAndKeepsWhatItShows) {
  struct Case {
    DWORD earlier;
    DWORD expected;
  };
  const Case cases[] = {
      // A backup cleared the archive attribute: the changed bank is new to it.
      {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE},
      // Read-only banks are refused before this; nothing else carries over.
      {FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE, FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(new_file_attributes(c.earlier), c.expected) << std::hex << c.earlier;
  }
}

// What a name stands for, from its own attributes and what opening it with its links followed
// gave. Debian's Wine cannot make a symbolic link, so the link cases are decided here only.
TEST(WindowsAttributes, ALinkToNothingIsToldFromAMissingFile) {
  constexpr DWORD kNone = INVALID_FILE_ATTRIBUTES;
  constexpr DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
  struct Case {
    DWORD attributes;
    DWORD open_error;
    bool on_disk;
    FileKind expected;
  };
  const Case cases[] = {
      {kNone, ERROR_FILE_NOT_FOUND, false, FileKind::kMissing},
      {kNone, ERROR_PATH_NOT_FOUND, false, FileKind::kMissing},
      {FILE_ATTRIBUTE_ARCHIVE, 0, true, FileKind::kRegular},
      // A device such as NUL opens, but not on a disk.
      {FILE_ATTRIBUTE_ARCHIVE, 0, false, FileKind::kOther},
      {FILE_ATTRIBUTE_DIRECTORY, 0, false, FileKind::kFolder},
      // A link to a folder carries the folder attribute itself.
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0, false, FileKind::kFolder},
      // A link whose file is there is that file.
      {kLink, 0, true, FileKind::kRegular},
      // A link whose file is gone: a rename would replace the link itself.
      {kLink, ERROR_FILE_NOT_FOUND, false, FileKind::kLinkToNothing},
      {kLink, ERROR_PATH_NOT_FOUND, false, FileKind::kLinkToNothing},
      // A file another program holds, or a link to one: there, for the replacement to try.
      {FILE_ATTRIBUTE_ARCHIVE, ERROR_SHARING_VIOLATION, false, FileKind::kRegular},
      {kLink, ERROR_ACCESS_DENIED, false, FileKind::kRegular},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kind_from(c.attributes, c.open_error, c.on_disk), c.expected)
        << std::hex << c.attributes << " " << std::dec << c.open_error;
  }
}

}  // namespace
