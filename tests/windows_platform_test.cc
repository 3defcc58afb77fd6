// What a replaced bank keeps on Windows, where Wine cannot show it: Wine reports the archive
// attribute as always set.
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

}  // namespace
