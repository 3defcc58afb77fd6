// Names beyond ASCII on Windows, under the system code page the suite runs with: CI runs it
// under Wine once with code page 1252 (Western) and once with 932 (Japanese). Every expected
// name is worked out by hand from the bytes of the name in that code page or in UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using namespace std::string_literals;

// A bank whose voice 0 is named `name`, so that each bank written shows which source it came
// from: the name stands at bytes 55 to 62 of voice 0's chunk, which starts at byte 160.
std::string named_bank(const std::string& name) {
  return bank_bytes([&](unsigned char* record, int voice) {
    if (voice == 0) std::memcpy(record, name.data(), 8);
  });
}

std::string name_in_bank(const fs::path& bank) {
  return read_file(bank).substr(160 + 55, 8);
}

struct NameCase {
  const char* source;  // every name in UTF-8
  const char* on_1252;
  const char* on_932;
};

const NameCase kNameCases[] = {
    // 1252 holds no kana: cut as UTF-8, where バ takes bytes 6 to 8. In 932 each of the five
    // takes two bytes: 89 B9, 90 46, 83 6F, 83 93 | 83 4E.
    {"音色バンク.fmb", "音色.fxb", "音色バン.fxb"},
    // é is E9 in 1252; 932 lacks it (no best-fit "e"): UTF-8 C3 A9, five bytes in all.
    {"Café.fmb", "Café.fxb", "Café.fxb"},
    // No code page holds the emoji: UTF-8 F0 9F 8E B9, then "bank".
    {"🎹bank.fmb", "🎹bank.fxb", "🎹bank.fxb"},
    // A folder with a Japanese name: 音色 is six bytes of UTF-8 or four of 932, then "\v".
    {"音色\\v.fmb", "音色\\v.fxb", "音色\\v.fxb"},
    // In 932, "a" and three kana take 7 bytes and 音 (89 B9) would be split: it is left out.
    // In UTF-8, ク (E3 82 AF) starts at byte 7 and is left out.
    {"aバンク音.fmb", "aバン.fxb", "aバンク.fxb"},
    // PowerShell completes a name as .\name: the current folder is no part of the name.
    {".\\音色バンク.fmb", "音色.fxb", "音色バン.fxb"},
    {".\\.\\longbankname.fmb", "longbank.fxb", "longbank.fxb"},
    {".\\音色\\v.fmb", "音色\\v.fxb", "音色\\v.fxb"},
    {"./Café.fmb", "Café.fxb", "Café.fxb"},
};

// The code page the run was set up for, where it was: the test must not pass by skipping.
void check_code_page() {
  if (const char* wanted = std::getenv("FMB2FXB_CODE_PAGE")) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(wanted)));
  }
}

const char* expected_name(const NameCase& c) {
  switch (GetACP()) {
    case 932:
      return c.on_932;
    case 1252:
      return c.on_1252;
    default:
      return nullptr;
  }
}

TEST(WindowsNames, EveryNameConvertsAndIsCutOnACharacter) {
  check_code_page();
  if (GetACP() != 932 && GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  for (const NameCase& c : kNameCases) {
    SCOPED_TRACE(c.source);
    TempDir dir;
    fs::create_directory(dir / "音色");
    write_file(dir / c.source, named_bank("SOURCE  "));
    // The look-alike that a best-fit conversion of "Café.fmb" would open instead.
    write_file(dir / "Cafe.fmb", named_bank("LOOKLIKE"));
    const Result r = run_program(dir.path(), {c.source});
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    ASSERT_TRUE(fs::exists(dir / expected_name(c))) << expected_name(c);
    EXPECT_EQ(name_in_bank(dir / expected_name(c)), "SOURCE  ");
    EXPECT_FALSE(fs::exists(dir / "Cafe.fxb"));
  }
}

// Messages show paths in the system code page, with "?" for what it cannot hold.
TEST(WindowsNames, MessagesShowPathsInTheCodePage) {
  const std::string on_932 = "\x89\xB9\x90\x46\x82\xC8\x82\xB5.fmb";  // 音色なし
  const std::string expected = GetACP() == 932 ? on_932 : "????.fmb";
  TempDir dir;
  const Result r = run_program(dir.path(), {"音色なし.fmb"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            as_stdout_text("error: cannot read " + expected + ": " + std::strerror(ENOENT) + "\n"));
}

// A batch file's "if errorlevel 1" sees a failed bank.
TEST(WindowsNames, BatchFilesSeeAFailedBank) {
  TempDir dir;
  write_file(dir / "bank.fmb", named_bank("SOURCE  "));
  fs::create_directory(dir / "bank.fxb");
  write_file(dir / "convert.bat",
             "@echo off\r\n\"" + program_path() +
                 "\" bank.fmb >nul\r\n"
                 "if errorlevel 1 (echo caught %errorlevel%) else (echo missed)\r\n");
  const Result r = run_batch(dir.path(), "convert.bat");
  EXPECT_EQ(r.out, "caught 255\r\n");
}

// find-clashes.bat, as the zip carries it, finds the sources that share a bank by the
// program's own names: through a character the code page lacks, a Japanese name under either
// code page, and letter case; and no false alarm.
TEST(WindowsNames, TheClashCheckFindsTheProgramsOwnClashes) {
  check_code_page();
  TempDir dir;
  const fs::path here = fs::path(program_path()).parent_path();
  fs::copy_file(here / "packaging" / "find-clashes.bat", dir / "find-clashes.bat");
  fs::copy_file(program_path(), dir / "fmb2fxb.exe");
  const char* sources[] = {
      "🎹piano1.fmb",     "🎹piano2.fmb",      // both 🎹pian.fxb: no code page holds the emoji
      "音色バンク1.fmb", "音色バンク2.fmb",  // 音色バン.fxb on 932, 音色.fxb on 1252
      "Café1.fmb",       "Cafe1.fmb",        // two banks
      "bank01.fmb",      "bank02.fmb",       // two banks
      "LongBank1.fmb",   "longbank2.fmb",    // one bank: Windows names ignore letter case
  };
  for (const char* source : sources) write_file(dir / source, named_bank("SOURCE  "));
  const Result r = run_batch(dir.path(), "find-clashes.bat");
  EXPECT_EQ(r.status, 1);
  // The console's code page may lack the names' characters: their ASCII parts tell them.
  std::vector<std::string> clashes;
  std::size_t start = 0;
  for (std::size_t end; (end = r.out.find("\r\n", start)) != std::string::npos; start = end + 2) {
    clashes.push_back(r.out.substr(start, end - start));
  }
  ASSERT_EQ(clashes.size(), 3u) << r.out;
  const auto clash_of = [&](const std::vector<std::string>& parts) {
    return std::count_if(clashes.begin(), clashes.end(), [&](const std::string& line) {
      return line.find("would both write") != std::string::npos &&
             std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
               return line.find(part) != std::string::npos;
             });
    });
  };
  EXPECT_EQ(clash_of({"piano1.fmb\"", "piano2.fmb\"", "pian.fxb\""}), 1) << r.out;
  EXPECT_EQ(clash_of({"1.fmb\"", "2.fmb\"", ".fxb\""}), 3) << r.out;
  EXPECT_EQ(clash_of({"ank1.fmb\"", "ank2.fmb\"", "ongbank.fxb\""}), 1) << r.out;
  // Nothing of the folder changed.
  EXPECT_EQ(dir.entries().size(), std::size(sources) + 2);

  TempDir apart;
  fs::copy_file(dir / "find-clashes.bat", apart / "find-clashes.bat");
  fs::copy_file(program_path(), apart / "fmb2fxb.exe");
  for (const char* source : {"Café1.fmb", "Cafe1.fmb", "bank01.fmb", "bank02.fmb"}) {
    write_file(apart / source, named_bank("SOURCE  "));
  }
  const Result none = run_batch(apart.path(), "find-clashes.bat");
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No two sources share a bank.\r\n");
}

}  // namespace

namespace {

// The program's resources: a manifest that asks for long paths and leaves the code page
// alone, and the version information Explorer shows.
TEST(WindowsProgram, DeclaresLongPathsAndItsVersion) {
  HMODULE program = LoadLibraryExW(widen(program_path()).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  const auto resource_text = [&](LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(program, name, type);
    if (found == nullptr) return std::string();
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(program, found)));
    return std::string(bytes, SizeofResource(program, found));
  };
  const std::string manifest = resource_text(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("<activeCodePage"), std::string::npos);
  // Version strings are stored in UTF-16.
  const std::string version = resource_text(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  std::string wide_version;
  for (const char c : std::string(FMB2FXB_VERSION)) wide_version += std::string{c, '\0'};
  EXPECT_NE(version.find(wide_version), std::string::npos);
  FreeLibrary(program);
}

// A replaced bank keeps its hidden, system, archive and not-content-indexed attributes; a
// device is neither read nor replaced.
TEST(WindowsFiles, AttributesAreKeptAndADeviceIsRefused) {
  TempDir dir;
  write_file(dir / "bank.fmb", named_bank("SOURCE  "));
  write_file(dir / "bank.fxb", "earlier bank");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const std::wstring bank = (dir / "bank.fxb").wstring();
  ASSERT_NE(SetFileAttributesW(bank.c_str(), kept), 0);
  // Wine keeps hidden, system and archive, but not every file system keeps them all.
  const DWORD before = GetFileAttributesW(bank.c_str()) & kept;
  ASSERT_NE(before & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(run_program(dir.path(), {"bank.fmb"}).status, 0);
  EXPECT_EQ(name_in_bank(dir / "bank.fxb"), "SOURCE  ");
  EXPECT_EQ(GetFileAttributesW(bank.c_str()) & kept, before);

  // NUL with any extension is the null device: no source, so its bank name, the device too,
  // is never reached (a device there is refused by its kind, tested with the attributes).
  const Result r = run_program(dir.path(), {"NUL.fmb"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, as_stdout_text("error: cannot read NUL.fmb: not a file\n"));
}

}  // namespace
