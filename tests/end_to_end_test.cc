// Runs of the built program in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

// Voice 3's record, written out by hand, and the 71-byte chunk it must become.
const unsigned char kRecord[48] = {
    'S', 'Y', 'N', ' ', 'L', 'E', 'A', 'D', 0x12, 0x34, 0x56, 0x78,  // dt|ml of operators
                                                                     // 1, 3, 2, 4
    10, 30, 20, 40,                                                  // tl
    0xDF, 0x41, 0x82, 0x23,  // ks|-|ar, bit 5 set in operators 1 and 4
    0xFF, 0x05, 0x80, 0x7F,  // ams|dr
    0xFF, 1, 2, 3,           // sr
    0xF0, 0x1E, 0x2D, 0x3C,  // sl|rr
    0xFD,                    // -|fb|alg: fb 15, alg 5
    0x9A,                    // pan|ams|-|pms: pan 2, ams 1, pms 2
    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

const std::string kChunk = "\x05\x0F\x01\x02"s + std::string(6, '\0') + "\xFF"s +
                           // tl, ar, dr, sl, sr, rr, ks, ml, dt, 0, ams
                           "\x0A\x1F\x7F\x0F\xFF\x00\x03\x02\x01\x00\x01"s +  // operator 1
                           "\x14\x02\x00\x02\x02\x0D\x02\x06\x05\x00\x01"s +  // operator 2
                           "\x1E\x01\x05\x01\x01\x0E\x01\x04\x03\x00\x00"s +  // operator 3
                           "\x28\x03\x7F\x03\x03\x0C\x00\x08\x07\x00\x00"s +  // operator 4
                           "SYN LEAD" + std::string(8, '\0');

std::string sample_bank() {
  return bank_bytes([](unsigned char* record, int voice) {
    if (voice == 3) std::memcpy(record, kRecord, sizeof kRecord);
  });
}

// The bank the sample must give: header, 127 zero voices and voice 3.
std::string expected_plugin_bank() {
  std::string bank = kBankHeader;
  for (int k = 0; k < 128; ++k) bank += k == 3 ? kChunk : kZeroVoiceChunk;
  return bank;
}

#if defined(FMB2FXB_SANITIZED)
constexpr bool kSanitized = true;  // the runtime needs /proc, and refuses a tracer
#elif !defined(_WIN32)
constexpr bool kSanitized = false;
#endif

// Every failure of the bank stage, on every system.
constexpr int kWriteFailed = 255;

const std::string kRefusal = "error: This is .fxb file. Set .fmb file.\n";

std::string reason(int error) {
  return std::strerror(error);
}

#ifndef _WIN32
// The names in `folder`, sorted.
Names entries_of(const fs::path& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
#endif

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "bank.fmb", sample_bank()); }
  Result run(const std::vector<std::string>& args, const RunOptions& options = {}) {
    return run_program(dir.path(), args, options);
  }
  // The listing the sample bank prints, taken from a clean run.
  std::string listing() {
    TempDir other;
    write_file(other / "bank.fmb", sample_bank());
    return run_program(other.path(), {"bank.fmb"}).out;
  }
#ifndef _WIN32
  // How long one run takes, in microseconds: the span in which a signal may come.
  long one_run_us() {
    const auto start = std::chrono::steady_clock::now();
    run({"bank.fmb"});
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  }
  // A run as `user` that must write the bank in place: status 0, the new bank in the same
  // file, nothing else left. The bank's status after it.
  struct stat run_in_place(long user) {
    const std::string bank = (dir / "bank.fxb").string();
    struct stat before {};
    struct stat after {};
    EXPECT_EQ(stat(bank.c_str(), &before), 0);
    RunOptions options;
    options.user = user;
    const Result r = run({"bank.fmb"}, options);
    EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size()));
    EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
    EXPECT_EQ(stat(bank.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
    return after;
  }
#endif
  TempDir dir;
};

TEST_F(EndToEnd, UsageWithoutArgument) {
  const Result r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, as_stdout_text("usage:" + program_path() + " filename\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.entries(), Names{"bank.fmb"});
#ifdef _WIN32
  // "/?" asks a Windows program for its usage.
  const Result help = run({"/?"});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.out, r.out);
#endif
}

TEST_F(EndToEnd, ConvertsListingAndBank) {
  const Result r = run({"bank.fmb", "ignored.fmb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1025);
  EXPECT_NE(r.out.find(as_stdout_text("},{\t\"SYN LEAD\",\n//\talg   fb  pms  ams  pan\n"
                                      "\t  5,  15,   2,   1,   2\n")),
            std::string::npos);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

TEST_F(EndToEnd, ReplacesALongerEarlierBank) {
  write_file(dir / "bank.fxb", std::string(20000, 'x'));
  EXPECT_EQ(run({"bank.fmb"}).status, 0);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

TEST_F(EndToEnd, ShortAndLongSourcesUseTheFirst6152Bytes) {
  write_file(dir / "short.fmb", sample_bank().substr(0, 8 + 4 * 48));
  write_file(dir / "long.fmb", sample_bank() + std::string(5000, '\xFF'));
  const Result exact = run({"bank.fmb"});
  const Result shorter = run({"short.fmb"});
  const Result longer = run({"long.fmb"});
  EXPECT_EQ(shorter.status, 0);
  EXPECT_EQ(longer.status, 0);
  EXPECT_EQ(shorter.out, exact.out);
  EXPECT_EQ(longer.out, exact.out);
  EXPECT_EQ(read_file(dir / "short.fxb"), expected_plugin_bank());
  EXPECT_EQ(read_file(dir / "long.fxb"), expected_plugin_bank());
}

TEST_F(EndToEnd, RefusesFxbArgumentsAfterTheListing) {
  const std::string earlier = sample_bank();
  fs::create_directory(dir / "dir.fxbank");
  write_file(dir / "dir.fxbank" / "voices.fmb", earlier);
  write_file(dir / "x.fxb", earlier);
  for (const char* argument : {"x.fxb", "dir.fxbank/voices.fmb"}) {
    SCOPED_TRACE(argument);
    const Result r = run({argument});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing() + as_stdout_text(kRefusal));
  }
  EXPECT_EQ(read_file(dir / "x.fxb"), earlier);
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "dir.fxbank", "x.fxb"}));
}

TEST_F(EndToEnd, UnreadableSourcesStopBeforeTheListing) {
  fs::create_directory(dir / "folder.fmb");
  struct Case {
    const char* argument;
    std::string expected;  // the start of the one line
  };
  const Case cases[] = {
      {"missing.fmb", "error: cannot read missing.fmb: " + reason(ENOENT) + "\n"},
      // The read fails before the ".fxb" test is reached.
      {"missing.fxb", "error: cannot read missing.fxb: " + reason(ENOENT) + "\n"},
      {"", "error: cannot read : " + reason(ENOENT) + "\n"},
      {"folder.fmb", "error: cannot read folder.fmb: "},
#ifdef _WIN32
      // No shell on Windows expands wildcards, and no file name holds them.
      {"*.fmb", "error: cannot read *.fmb: one bank at a time; wildcards are not expanded\n"},
      {"sub\\ba?k.fmb",
       "error: cannot read sub\\ba?k.fmb: one bank at a time; wildcards are not expanded\n"},
      // Only the last component counts: the long-path prefix holds a "?".
      {"\\\\?\\Z:\\no\\such.fmb",
       "error: cannot read \\\\?\\Z:\\no\\such.fmb: " + reason(ENOENT) + "\n"},
#else
      {"*.fmb", "error: cannot read *.fmb: " + reason(ENOENT) + "\n"},  // a name like any other
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const Result r = run({c.argument});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(as_stdout_text(c.expected), 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "folder.fmb"}));
}

#ifdef _WIN32
// A name that Windows keeps for a device, with any extension, opens the device, whose reading
// could wait forever: it is refused before anything is read.
TEST_F(EndToEnd, ASourceThatNamesADeviceIsNotRead) {
  for (const std::string name : {"aux.fmb", "CON.fmb", "aux.bank.fmb"}) {
    SCOPED_TRACE(name);
    const Result r = run({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, as_stdout_text("error: cannot read " + name + ": not a file\n"));
    EXPECT_EQ(dir.entries(), Names{"bank.fmb"});
  }
}
#endif

TEST_F(EndToEnd, ADirectoryAtTheOutputName) {
  fs::create_directory(dir / "bank.fxb");
  const Result r = run({"bank.fmb"});
  EXPECT_EQ(r.status, kWriteFailed);
  const std::string line = "error: cannot write bank.fxb: ";
  ASSERT_GT(r.out.size(), listing().size());
  EXPECT_EQ(r.out.substr(0, listing().size()), listing());
  EXPECT_EQ(r.out.substr(listing().size(), line.size()), line);
  EXPECT_TRUE(fs::is_directory(dir / "bank.fxb"));
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

TEST_F(EndToEnd, AHardLinkToTheSourceIsNotOverwritten) {
  fs::create_hard_link(dir / "bank.fmb", dir / "bank.fxb");
  const Result r = run({"bank.fmb"});
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out, listing() + as_stdout_text(
                                   "error: bank.fxb is the source file; it is not overwritten\n"));
  EXPECT_EQ(read_file(dir / "bank.fmb"), sample_bank());
}

// On a file system that ignores letter case "VOICES.fxb" is the source itself.
TEST_F(EndToEnd, UpperCaseFxbIsConvertedUnlessItIsTheSource) {
  write_file(dir / "VOICES.FXB", sample_bank());
  const bool ignores_case = fs::exists(dir / "voices.fxb");
  const Result r = run({"VOICES.FXB"});
  EXPECT_EQ(read_file(dir / "VOICES.FXB"), sample_bank());
  if (ignores_case) {
    EXPECT_EQ(r.status, kWriteFailed);
    EXPECT_EQ(r.out,
              listing() +
                  as_stdout_text("error: VOICES.fxb is the source file; it is not overwritten\n"));
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, listing());
    EXPECT_EQ(read_file(dir / "VOICES.fxb"), expected_plugin_bank());
  }
}

TEST_F(EndToEnd, AClosedOrFailingStdoutStillGivesTheBank) {
  for (Stdout mode : {Stdout::kReaderGone, Stdout::kFull}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::remove(dir / "bank.fxb");
    RunOptions options;
    options.stdout_mode = mode;
    EXPECT_EQ(run({"bank.fmb"}, options).status, 0);
    EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  }
}

#ifndef _WIN32
// Only a POSIX parent can start a program with no argument 0 at all.
TEST_F(EndToEnd, UsageWithoutEvenArgumentZero) {
  RunOptions options;
  options.omit_argv0 = true;
  const Result r = run({}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, as_stdout_text("usage: filename\n"));
}

TEST_F(EndToEnd, TheReplacementKeepsTheEarlierPermissions) {
  write_file(dir / "bank.fxb", "earlier bank");
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(dir / "bank.fxb", mode);
  EXPECT_EQ(run({"bank.fmb"}).status, 0);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  EXPECT_EQ(fs::status(dir / "bank.fxb").permissions(), mode);
}

// The limit raises SIGXFSZ, which the program ignores so that the write fails instead.
TEST_F(EndToEnd, AFileSizeLimitFailsTheWriteAndKeepsTheEarlierBank) {
  write_file(dir / "bank.fxb", "earlier bank");
  RunOptions options;
  options.file_size_limit = 4096;
  const Result r = run({"bank.fmb"}, options);
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out, listing() + "error: cannot write bank.fxb: " + reason(EFBIG) + "\n");
  EXPECT_EQ(read_file(dir / "bank.fxb"), "earlier bank");
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

TEST_F(EndToEnd, ASymbolicLinkToTheSourceIsNotOverwritten) {
  fs::create_symlink("bank.fmb", dir / "bank.fxb");
  const Result r = run({"bank.fmb"});
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out, listing() + "error: bank.fxb is the source file; it is not overwritten\n");
  EXPECT_EQ(read_file(dir / "bank.fmb"), sample_bank());
  EXPECT_TRUE(fs::is_symlink(dir / "bank.fxb"));
}

TEST_F(EndToEnd, AnOutputLinkIsWrittenThrough) {
  fs::create_directory(dir / "store");
  write_file(dir / "store" / "real.fxb", "earlier bank");
  fs::create_symlink("store/real.fxb", dir / "bank.fxb");
  fs::create_symlink("gone/real.fxb", dir / "dangling.fxb");
  write_file(dir / "dangling.fmb", sample_bank());

  EXPECT_EQ(run({"bank.fmb"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "bank.fxb"));
  EXPECT_EQ(read_file(dir / "store" / "real.fxb"), expected_plugin_bank());
  EXPECT_EQ(dir.entries(),
            (Names{"bank.fmb", "bank.fxb", "dangling.fmb", "dangling.fxb", "store"}));

  // A link into a folder that does not exist cannot be written through.
  const Result r = run({"dangling.fmb"});
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out.substr(listing().size()),
            "error: cannot write dangling.fxb: " + reason(ENOENT) + "\n");

  // Nor can a link that leads back to itself; the link stays.
  fs::create_symlink("loop.fxb", dir / "loop.fxb");
  write_file(dir / "loop.fmb", sample_bank());
  const Result loop = run({"loop.fmb"});
  EXPECT_EQ(loop.status, kWriteFailed);
  EXPECT_EQ(loop.out.substr(listing().size()),
            "error: cannot write loop.fxb: " + reason(ELOOP) + "\n");
  EXPECT_TRUE(fs::is_symlink(dir / "loop.fxb"));
}

TEST_F(EndToEnd, MessagesShowControlBytesAsQuestionMarks) {
  const Result missing = run({"nope\nerror: forged\x1B]0;T\a.fmb"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out,
            "error: cannot read nope?error: forged?]0;T?.fmb: " + reason(ENOENT) + "\n");

  write_file(dir / "a\x1B\tb.fmb", sample_bank());
  fs::create_directory(dir / "a\x1B\tb.fxb");
  const Result blocked = run({"a\x1B\tb.fmb"});
  EXPECT_EQ(blocked.status, kWriteFailed);
  EXPECT_EQ(blocked.out.substr(listing().size()),
            "error: cannot write a??b.fxb: " + reason(EISDIR) + "\n");

  // A UTF-8 C1 control, here the one-character CSI, is a control too.
  const Result csi =
      run({"a\xC2\x9B"
           "2J.fmb"});
  EXPECT_EQ(csi.out, "error: cannot read a??2J.fmb: " + reason(ENOENT) + "\n");

  RunOptions options;
  options.argv0 = "fmb\r2fxb\x7F";
  EXPECT_EQ(run({}, options).out, "usage:fmb?2fxb? filename\n");
}

// On a terminal, a name cannot send it commands; to a pipe the listing stays byte-exact. The
// 126 other voices have names of eight zero bytes.
TEST_F(EndToEnd, NamesOnATerminalShowControlBytesAsQuestionMarks) {
  const std::string title = "\x1B]0;T\a\r\b";  // set the title, return, back up
  const std::string mixed =
      "\x7F\xE9\x9F\xB3"
      "a\0\n\t"s;  // DEL, a kanji, NUL, LF, TAB
  // C1 controls in UTF-8: CSI (C2 9B) then "2J" clears the screen; NEL (C2 85) is a line end.
  const std::string c1 =
      "\xC2\x9B"
      "2J\xC2\x85"
      "ok";
  write_file(dir / "names.fmb", bank_bytes([&](unsigned char* record, int voice) {
               if (voice == 0) std::memcpy(record, title.data(), 8);
               if (voice == 1) std::memcpy(record, mixed.data(), 8);
               if (voice == 2) std::memcpy(record, c1.data(), 8);
             }));
  const Result piped = run({"names.fmb"});
  const std::string raw = "{\t\"" + title + "\",\n";
  ASSERT_EQ(piped.out.rfind(raw, 0), 0u);
  ASSERT_NE(piped.out.find("},{\t\"" + mixed + "\",\n"), std::string::npos);
  ASSERT_NE(piped.out.find("},{\t\"" + c1 + "\",\n"), std::string::npos);

  RunOptions options;
  options.stdout_mode = Stdout::kTerminal;
  const Result shown = run({"names.fmb"}, options);
  EXPECT_EQ(shown.status, 0);
  std::string expected = piped.out;
  expected.replace(3, 8, "?]0;T???");
  expected.replace(expected.find(mixed), 8,
                   "?\xE9\x9F\xB3"
                   "a???");
  expected.replace(expected.find(c1), 8, "??2J??ok");
  const std::string zero_name = "{\t\"" + std::string(8, '\0');
  for (std::size_t at = 0; (at = expected.find(zero_name, at)) != std::string::npos;) {
    expected.replace(at, zero_name.size(), "{\t\"????????");
  }
  EXPECT_EQ(shown.out, expected);
}

TEST_F(EndToEnd, ClosedStandardDescriptorsStayOutOfTheBank) {
  RunOptions options;
  options.stdout_mode = Stdout::kClosed;
  EXPECT_EQ(run({"bank.fmb"}, options).status, 0);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

// Temporary names are unpredictable: no number of leftovers or planted files can block a bank.
TEST_F(EndToEnd, LeftoverTemporaryFilesDoNotBlockTheBank) {
  for (int n = 0; n < 100; ++n) write_file(dir / ("bank.fxb." + std::to_string(n) + ".tmp"), "");
  EXPECT_EQ(run({"bank.fmb"}).status, 0);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  EXPECT_EQ(dir.entries().size(), 102u);
}

// Runs killed at random moments: whatever the moment, the folder holds the source and either
// the earlier bank or the complete new one, never a temporary file.
TEST_F(EndToEnd, InterruptsNeverLeaveATemporaryFile) {
  const long run_us = one_run_us();
  std::mt19937 random(12345);
  int interrupted = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (int n = 0; n < 40; ++n) {
      write_file(dir / "bank.fxb", "earlier bank");
      RunOptions options;
      options.signal = signal_number;
      options.signal_delay_us = static_cast<long>(random() % static_cast<unsigned>(run_us + 1));
      const Result r = run({"bank.fmb"}, options);
      ASSERT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"})) << "signal " << signal_number;
      const std::string bank = read_file(dir / "bank.fxb");
      ASSERT_TRUE(bank == "earlier bank" || bank == expected_plugin_bank());
      if (r.status == 128 + signal_number) {
        ++interrupted;
      } else {
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(bank, expected_plugin_bank());
      }
    }
  }
  EXPECT_GT(interrupted, 0);
}

constexpr char kAccessAcl[] = "system.posix_acl_access";
// An access ACL as the kernel stores it, little-endian: version 2, then tag, permissions, id.
// Owner rw-, user 4242 rw-, group r--, mask rw-, others ---.
const std::string kAclWithUser4242 =
    "\x02\x00\x00\x00"s
    "\x01\x00\x06\x00\xFF\xFF\xFF\xFF"
    "\x02\x00\x06\x00\x92\x10\x00\x00"
    "\x04\x00\x04\x00\xFF\xFF\xFF\xFF"
    "\x10\x00\x06\x00\xFF\xFF\xFF\xFF"
    "\x20\x00\x00\x00\xFF\xFF\xFF\xFF"s;

// In a sticky, world-writable folder, a link that another user planted is not followed.
TEST_F(EndToEnd, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  write_file(dir / "mine.fxb", "my own file");
  write_file(shared / "bank.fmb", sample_bank());
  write_file(shared / "own.fmb", sample_bank());
  fs::create_symlink("../mine.fxb", shared / "bank.fxb");
  fs::create_symlink("own-target.fxb", shared / "own.fxb");
  const uid_t stranger = getuid() + 4242;
  if (lchown((shared / "bank.fxb").c_str(), stranger, getgid()) != 0) {
    GTEST_SKIP() << "giving a link to another user needs root";
  }
  const Result r = run_program(shared, {"bank.fmb"});
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out.substr(listing().size()),
            "error: cannot write bank.fxb: " + reason(EACCES) + "\n");
  EXPECT_EQ(read_file(dir / "mine.fxb"), "my own file");
  EXPECT_TRUE(fs::is_symlink(shared / "bank.fxb"));

  // The user's own link is written through as anywhere else.
  EXPECT_EQ(run_program(shared, {"own.fmb"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(shared / "own.fxb"));
  EXPECT_EQ(read_file(shared / "own-target.fxb"), expected_plugin_bank());
}
// In a sticky folder that others or its group may write, a bank that belongs to neither the
// runner nor the folder's owner is another user's, planted or not: it is not written, in place
// or by a rename that would keep its owner, whoever runs the program. The runner's own bank
// and the folder owner's are written as anywhere else.
TEST_F(EndToEnd, AnotherUsersBankInASharedFolderIsNotWritten) {
  constexpr long kRunner = 4243;
  constexpr uid_t kPlanter = 4242;
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  write_file(shared / "bank.fmb", sample_bank());
  if (chown(shared.c_str(), 0, kPlanter) != 0) GTEST_SKIP() << "giving files away needs root";
  const std::string bank = (shared / "bank.fxb").string();
  struct Case {
    const char* what;
    fs::perms folder;
    uid_t owner;  // the bank's
    long runner;  // -1 for root
    bool written;
  };
  const fs::perms sticky_for_all = fs::perms::all | fs::perms::sticky_bit;
  const fs::perms sticky_for_group =
      fs::perms::owner_all | fs::perms::group_all | fs::perms::sticky_bit;
  const Case cases[] = {
      {"root, who would rename over it", sticky_for_all, kPlanter, -1, false},
      {"a user, who would write it in place", sticky_for_all, kPlanter, kRunner, false},
      {"a folder only its group may write", sticky_for_group, kPlanter, -1, false},
      {"the runner's own bank", sticky_for_all, kRunner, kRunner, true},
      {"the folder owner's bank", sticky_for_all, 0, kRunner, true},
      {"a folder that is not sticky", fs::perms::all, kPlanter, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(shared, c.folder);
    write_file(shared / "bank.fxb", "");
    ASSERT_EQ(chown(bank.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(bank.c_str(), 0666), 0);
    RunOptions options;
    options.user = c.runner;
    const Result r = run_program(shared, {"bank.fmb"}, options);
    const std::string message = r.out.substr(std::min(r.out.size(), listing().size()));
    if (c.written) {
      EXPECT_EQ(r.status, 0) << message;
      EXPECT_TRUE(read_file(shared / "bank.fxb") == expected_plugin_bank()) << "not the new bank";
    } else {
      EXPECT_EQ(r.status, kWriteFailed);
      EXPECT_EQ(message,
                "error: cannot write bank.fxb: it belongs to another user in a shared folder\n");
      EXPECT_TRUE(read_file(shared / "bank.fxb").empty()) << "the planted bank was written";
    }
    EXPECT_EQ(entries_of(shared), (Names{"bank.fmb", "bank.fxb"}));
  }
}

// Only a regular file is replaced: a FIFO, a device or a link to one is refused without being
// opened, so that a FIFO with no reader cannot hold the run.
TEST_F(EndToEnd, OnlyARegularFileIsReplaced) {
  ASSERT_EQ(mkfifo((dir / "fifo.fxb").c_str(), 0644), 0);
  Names outputs = {"fifo"};
  if (mknod((dir / "device.fxb").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    fs::create_symlink("device.fxb", dir / "link.fxb");
    outputs.insert(outputs.end(), {"device", "link"});
  } else {
    std::printf("not root: no device made, only the FIFO is tried\n");
  }
  for (const std::string& stem : outputs) {
    SCOPED_TRACE(stem);
    write_file(dir / (stem + ".fmb"), sample_bank());
    const Result r = run({stem + ".fmb"});
    EXPECT_EQ(r.status, kWriteFailed);
    EXPECT_EQ(r.out.substr(listing().size()),
              "error: cannot write " + stem + ".fxb: not a regular file\n");
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.fxb"));
  if (outputs.size() > 1) {
    EXPECT_TRUE(fs::is_character_file(dir / "link.fxb"));
  }
  EXPECT_EQ(dir.entries().size(), 2 * outputs.size() + 1);
}

// Replaced by root, a user's bank stays the user's, with its mode but never a set-id bit.
TEST_F(EndToEnd, TheReplacementKeepsOwnerAndGroupButNoSetIdBits) {
  write_file(dir / "bank.fxb", "earlier bank");
  const std::string bank = (dir / "bank.fxb").string();
  if (chown(bank.c_str(), 4242, 4343) != 0) GTEST_SKIP() << "giving a file away needs root";
  ASSERT_EQ(chmod(bank.c_str(), 06754), 0);
  EXPECT_EQ(run({"bank.fmb"}).status, 0);
  struct stat status;
  ASSERT_EQ(stat((dir / "bank.fxb").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4242u);
  EXPECT_EQ(status.st_gid, 4343u);
  EXPECT_EQ(status.st_mode & 07777, 0754u);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
}

// The access ACL and user.* attributes come along; trusted.* and the like never do.
TEST_F(EndToEnd, TheReplacementKeepsItsAclAndUserAttributes) {
  write_file(dir / "bank.fxb", "earlier bank");
  const std::string bank = (dir / "bank.fxb").string();
  ASSERT_EQ(chmod(bank.c_str(), 0640), 0);
  if (setxattr(bank.c_str(), "user.comment", "strings", 7, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  const std::string& acl = kAclWithUser4242;
  ASSERT_EQ(setxattr(bank.c_str(), kAccessAcl, acl.data(), acl.size(), 0), 0)
      << std::strerror(errno);
  const bool trusted = setxattr(bank.c_str(), "trusted.note", "x", 1, 0) == 0;

  EXPECT_EQ(run({"bank.fmb"}).status, 0);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  char value[256];
  ssize_t size = getxattr(bank.c_str(), kAccessAcl, value, sizeof value);
  ASSERT_GT(size, 0) << std::strerror(errno);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(size)), acl);
  size = getxattr(bank.c_str(), "user.comment", value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), "strings");
  if (trusted) {
    EXPECT_LT(getxattr(bank.c_str(), "trusted.note", value, sizeof value), 0);
  }
  struct stat status;
  ASSERT_EQ(stat(bank.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0660u);  // the group bits show the mask
}

// Other hard links of the bank keep the earlier bank: only the name converted to is replaced.
TEST_F(EndToEnd, OtherHardLinksKeepTheEarlierBank) {
  write_file(dir / "bank.fxb", "earlier bank");
  fs::create_hard_link(dir / "bank.fxb", dir / "backup.fxb");
  EXPECT_EQ(run({"bank.fmb"}).status, 0);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  EXPECT_EQ(read_file(dir / "backup.fxb"), "earlier bank");
}

// A caller that blocks a signal keeps it blocked: one pending from the start ends nothing.
TEST_F(EndToEnd, ASignalTheCallerBlockedStaysBlocked) {
  write_file(dir / "bank.fxb", "earlier bank");
  RunOptions options;
  options.pending_signal = SIGTERM;
  EXPECT_EQ(run({"bank.fmb"}, options).status, 0);
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

// A caller that ignores a signal keeps it ignored, as nohup leaves SIGHUP: sent at any moment
// of a run, it ends nothing, where the same moments end runs that do not ignore it.
TEST_F(EndToEnd, ASignalTheCallerIgnoresStaysIgnored) {
  const long run_us = one_run_us();
  std::mt19937 random(4321);
  std::vector<long> delays(40);
  for (long& delay : delays)
    delay = static_cast<long>(random() % static_cast<unsigned>(run_us + 1));
  int ended = 0;
  for (const bool ignored : {false, true}) {
    for (const long delay : delays) {
      write_file(dir / "bank.fxb", "earlier bank");
      RunOptions options;
      options.signal = SIGHUP;
      options.signal_delay_us = delay;
      options.ignored_signal = ignored ? SIGHUP : 0;
      const Result r = run({"bank.fmb"}, options);
      if (!ignored) {
        ended += r.status == 128 + SIGHUP ? 1 : 0;
        continue;
      }
      ASSERT_EQ(r.status, 0) << "SIGHUP after " << delay << " us";
      ASSERT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
    }
  }
  EXPECT_GT(ended, 0);
}

// The temporary name is cut to fit the folder's 255-byte name limit.
TEST_F(EndToEnd, ALinkToALongNameIsWrittenThrough) {
  const std::string long_name = std::string(246, 'b') + ".fxb";
  write_file(dir / long_name, "earlier bank");
  fs::create_symlink(long_name, dir / "bank.fxb");
  const Result r = run({"bank.fmb"});
  EXPECT_EQ(r.status, 0) << r.out.substr(listing().size());
  EXPECT_EQ(read_file(dir / long_name), expected_plugin_bank());
  EXPECT_TRUE(fs::is_symlink(dir / "bank.fxb"));
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb", long_name}));
}

// A user who may write the bank but not its folder gets it written in place: from its start,
// then cut to its length. A failure once bytes are in says that the bank may be incomplete;
// one before keeps the earlier bank.
TEST_F(EndToEnd, AFolderThatTakesNoNewFileGetsTheBankWrittenInPlace) {
  constexpr long kUser = 4242;
  const std::string bank = (dir / "bank.fxb").string();
  const std::string earlier(20000, 'x');
  write_file(dir / "bank.fxb", earlier);
  if (chown(bank.c_str(), kUser, kUser) != 0) GTEST_SKIP() << "running as another user needs root";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  run_in_place(kUser);

  RunOptions options;
  options.user = kUser;

  struct Case {
    long size_limit;
    std::string message;
    std::string bank;
  };
  const Case cases[] = {
      {4096,
       "error: cannot write bank.fxb: " + reason(EFBIG) +
           "; written in place, the bank may be incomplete\n",
       expected_plugin_bank().substr(0, 4096) + earlier.substr(4096)},
      {0, "error: cannot write bank.fxb: " + reason(EFBIG) + "\n", earlier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size_limit);
    write_file(dir / "bank.fxb", earlier);
    options.file_size_limit = c.size_limit;
    const Result failed = run({"bank.fmb"}, options);
    EXPECT_EQ(failed.status, kWriteFailed);
    EXPECT_EQ(failed.out.substr(listing().size()), c.message);
    EXPECT_EQ(read_file(dir / "bank.fxb"), c.bank);
  }
  // Nor is a bank the user may not write written anywhere.
  ASSERT_EQ(chmod(bank.c_str(), 0444), 0);
  options.file_size_limit = -1;
  EXPECT_EQ(run({"bank.fmb"}, options).out.substr(listing().size()),
            "error: cannot write bank.fxb: " + reason(EACCES) + "\n");
}

// Written in place, a bank with another hard link would change that one too: nothing is
// written, under either reason for writing in place.
TEST_F(EndToEnd, ABankWithOtherHardLinksIsNeverWrittenInPlace) {
  constexpr long kUser = 4242;
  fs::create_directory(dir / "backup");
  write_file(dir / "bank.fxb", "earlier bank");
  fs::create_hard_link(dir / "bank.fxb", dir / "backup" / "bank.fxb");
  if (chown((dir / "bank.fxb").c_str(), kUser, kUser) != 0) {
    GTEST_SKIP() << "running as another user needs root";
  }
  RunOptions options;
  options.user = kUser;
  const std::string refusal =
      "error: cannot write bank.fxb: it has other hard links, which would change too\n";
  // The folder takes no new file from the user.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  Result r = run({"bank.fmb"}, options);
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out.substr(std::min(r.out.size(), listing().size())), refusal);
  // The folder takes it, but the bank is another's, which a rename would hand to the user.
  ASSERT_EQ(chown((dir / "bank.fxb").c_str(), kUser + 1, kUser + 1), 0);
  ASSERT_EQ(chmod((dir / "bank.fxb").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  r = run({"bank.fmb"}, options);
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out.substr(std::min(r.out.size(), listing().size())), refusal);
  EXPECT_EQ(read_file(dir / "bank.fxb"), "earlier bank");
  EXPECT_EQ(read_file(dir / "backup" / "bank.fxb"), "earlier bank");
  EXPECT_EQ(dir.entries(), (Names{"backup", "bank.fmb", "bank.fxb"}));
}

// Another user's bank that an ACL entry lets this user write, in a set-group-ID folder of a
// third group: a rename would make it this user's, in the folder's group. It is written in
// place instead and stays what it was: the same file, its owner, group, mode and ACL.
TEST_F(EndToEnd, AnotherUsersBankStaysTheirsWrittenInPlace) {
  constexpr long kUser = 4242;
  const std::string bank = (dir / "bank.fxb").string();
  write_file(dir / "bank.fxb", "earlier bank");
  if (chown(bank.c_str(), 4243, 4243) != 0) GTEST_SKIP() << "giving a file away needs root";
  ASSERT_EQ(chmod(bank.c_str(), 0640), 0);
  if (setxattr(bank.c_str(), kAccessAcl, kAclWithUser4242.data(), kAclWithUser4242.size(), 0) !=
      0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  ASSERT_EQ(chown(dir.path().c_str(), 0, 4300), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 02777), 0);
  struct stat before;
  ASSERT_EQ(stat(bank.c_str(), &before), 0);

  const struct stat after = run_in_place(kUser);
  EXPECT_EQ(after.st_uid, 4243u);
  EXPECT_EQ(after.st_gid, 4243u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  char value[256];
  const ssize_t size = getxattr(bank.c_str(), kAccessAcl, value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))),
            kAclWithUser4242);
}

// A target whose path is near the system's limit: the temporary file is made beside it
// through its folder, not through a path 21 bytes longer than the limit.
TEST_F(EndToEnd, ATargetWithANearlyLongestPathIsReplaced) {
  constexpr std::size_t kTargetLength = 4080;
  fs::path folder = dir.path();
  while (folder.string().size() + 1 + 200 + 1 + 20 < kTargetLength) {
    folder /= std::string(200, 'd');
  }
  fs::create_directories(folder);
  const std::string stem(kTargetLength - folder.string().size() - 1 - 4, 'b');
  const fs::path target = folder / (stem + ".fxb");
  ASSERT_EQ(target.string().size(), kTargetLength);
  write_file(target, "earlier bank");
  fs::create_symlink(target, dir / "bank.fxb");
  const Result r = run({"bank.fmb"});
  EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size()));
  EXPECT_EQ(read_file(target), expected_plugin_bank());
  EXPECT_TRUE(fs::is_symlink(dir / "bank.fxb"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A chain of links: `first` leads through `count` links to `last`, each written as
// "d/<next>" or "<next>" in `folder`, where "d" is a link to the folder itself.
void make_link_chain(const fs::path& folder, const std::string& first, int count,
                     const std::string& last, bool through_d) {
  if (through_d && !fs::is_symlink(folder / "d")) fs::create_symlink(".", folder / "d");
  for (int k = 0; k < count; ++k) {
    const std::string next = k + 1 == count ? last : "l" + std::to_string(k + 1);
    fs::create_symlink((through_d ? "d/" : "") + next,
                       folder / (k == 0 ? first : "l" + std::to_string(k)));
  }
}

// Links are counted as the kernel counts them, those that stand for folders included: a
// chain that reaches the source is refused as the source, however long, and one too long
// for the kernel is refused as too long, never written through to what lies behind it.
TEST_F(EndToEnd, LinkChainsAreCountedAsTheKernelCountsThem) {
  struct Case {
    int links;
    bool through_d;  // each hop also passes the folder link d -> .
    std::string last;
    std::string message;  // after the listing; empty when the bank is written
  };
  const Case cases[] = {
      {10, true, "bank.fmb", "error: bank.fxb is the source file; it is not overwritten\n"},
      {25, true, "bank.fmb", "error: cannot write bank.fxb: " + reason(ELOOP) + "\n"},
      {40, false, "real.fxb", ""},
      {41, false, "real.fxb", "error: cannot write bank.fxb: " + reason(ELOOP) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links);
    TempDir folder;
    write_file(folder / "bank.fmb", sample_bank());
    write_file(folder / "real.fxb", "earlier bank");
    make_link_chain(folder.path(), "bank.fxb", c.links, c.last, c.through_d);
    const Result r = run_program(folder.path(), {"bank.fmb"});
    EXPECT_EQ(r.status, c.message.empty() ? 0 : kWriteFailed);
    EXPECT_EQ(r.out.substr(std::min(r.out.size(), listing().size())), c.message);
    EXPECT_EQ(read_file(folder / "bank.fmb"), sample_bank());
    EXPECT_EQ(read_file(folder / "real.fxb"),
              c.message.empty() ? expected_plugin_bank() : "earlier bank");
  }
}

// In a sticky, world-writable folder, another user's link that stands for a folder is not
// followed either: it cannot redirect the bank onto the runner's own file.
TEST_F(EndToEnd, AnotherUsersFolderLinkInASharedFolderIsNotFollowed) {
  constexpr uid_t kStranger = 4242;
  const fs::path shared = dir / "shared";
  const fs::path theirs = dir / "theirs";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(theirs);
  write_file(dir / "mine.fxb", "my own file");
  write_file(theirs / "bank.fmb", sample_bank());
  fs::create_symlink("../mine.fxb", theirs / "bank.fxb");
  fs::create_symlink("../theirs", shared / "d");
  if (lchown(theirs.c_str(), kStranger, kStranger) != 0 ||
      lchown((theirs / "bank.fxb").c_str(), kStranger, kStranger) != 0 ||
      lchown((shared / "d").c_str(), kStranger, kStranger) != 0) {
    GTEST_SKIP() << "giving files to another user needs root";
  }
  const Result r = run_program(shared, {"d/bank.fmb"});
  EXPECT_EQ(read_file(dir / "mine.fxb"), "my own file");
  if (read_file("/proc/sys/fs/protected_symlinks") == "1\n") {
    // The kernel applies the rule itself, to the source too.
    std::printf("fs.protected_symlinks is 1: the kernel's own rule refused the source\n");
    EXPECT_EQ(r.status, 1);
    return;
  }
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out.substr(std::min(r.out.size(), listing().size())),
            "error: cannot write d/bank.fxb: " + reason(EACCES) + "\n");
}

// A file of the kernel's own file systems says it is regular, but it is no bank: refused
// before anything opens it for writing (at worst this would rename the program).
TEST_F(EndToEnd, AKernelFileIsNotABank) {
  if (!fs::exists("/proc/self/comm")) GTEST_SKIP() << "no /proc here";
  fs::create_symlink("/proc/self/comm", dir / "bank.fxb");
  const Result r = run({"bank.fmb"});
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out.substr(std::min(r.out.size(), listing().size())),
            "error: cannot write bank.fxb: not a regular file\n");
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

// fusectl, the control files of FUSE mounts, is one of them: its "abort" takes a write and ends
// the mount, and no temporary file can be made beside it. In a mount namespace of its own, a
// FUSE mount that nobody serves (a descriptor of /dev/fuse is all it needs) gives fusectl a
// connection whose "abort" the bank links to.
TEST_F(EndToEnd, AFuseControlFileIsNotABank) {
  if (getuid() != 0 || !fs::exists("/dev/fuse") || !have_command("unshare")) {
    GTEST_SKIP() << "needs root, /dev/fuse and unshare";
  }
  fs::create_directory(dir / "fuse");
  fs::create_directory(dir / "control");
  const std::string mounts =
      "exec 3<>/dev/fuse && mount -i -t fuse -o fd=3,rootmode=40000,user_id=0,group_id=0 none fuse"
      " && mount -t fusectl none control && ln -s control/*/abort bank.fxb";
  if (std::system(("cd " + dir.path().string() + " && unshare -m sh -c '" + mounts +
                   " && test -f bank.fxb' 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "cannot mount FUSE and fusectl here";
  }
  fs::remove(dir / "bank.fxb");
  RunOptions options;
  options.wrapper = {"unshare", "-m", "sh", "-c", mounts + " && exec \"$0\" \"$@\""};
  const Result r = run({"bank.fmb"}, options);
  EXPECT_EQ(r.status, kWriteFailed) << r.err;
  EXPECT_EQ(r.out.substr(std::min(r.out.size(), listing().size())),
            "error: cannot write bank.fxb: not a regular file\n");
}

// With no /proc (a tmpfs over it, in a mount namespace of its own), a bank with an ACL and a
// user attribute is replaced as anywhere else, keeping both.
TEST_F(EndToEnd, ABankIsReplacedWithoutProc) {
  const std::string bank = (dir / "bank.fxb").string();
  write_file(dir / "bank.fxb", "earlier bank");
  if (setxattr(bank.c_str(), "user.comment", "strings", 7, 0) != 0 ||
      setxattr(bank.c_str(), kAccessAcl, kAclWithUser4242.data(), kAclWithUser4242.size(), 0) !=
          0) {
    GTEST_SKIP() << "no ACLs or user attributes here: " << std::strerror(errno);
  }
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs /proc";
  if (!have_command("unshare") ||
      std::system("unshare -m sh -c 'mount -t tmpfs none /proc' 2>/dev/null") != 0) {
    GTEST_SKIP() << "a mount namespace needs unshare and root";
  }
  RunOptions options;
  options.wrapper = {"unshare", "-m", "sh", "-c",
                     "mount -t tmpfs none /proc && test ! -e /proc/self && exec \"$0\" \"$@\""};
  const Result r = run({"bank.fmb"}, options);
  EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size())) << r.err;
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  char value[256];
  ssize_t size = getxattr(bank.c_str(), "user.comment", value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), "strings");
  size = getxattr(bank.c_str(), kAccessAcl, value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))),
            kAclWithUser4242);
  EXPECT_EQ(dir.entries(), (Names{"bank.fmb", "bank.fxb"}));
}

// Whether a bank may be written is judged as the opening for writing judges it: a user who
// may override file permissions (CAP_DAC_OVERRIDE) writes root's bank, in place, since a
// rename would make it theirs.
TEST_F(EndToEnd, PermissionIsJudgedByTheEffectiveUserAndItsCapabilities) {
  write_file(dir / "bank.fxb", "earlier bank");
  ASSERT_EQ(chmod((dir / "bank.fxb").c_str(), 0644), 0);
  if (getuid() != 0 || !have_command("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  if (std::system("setpriv --reuid=4242 --regid=4242 --clear-groups --inh-caps=+dac_override "
                  "--ambient-caps=+dac_override true 2>/dev/null") != 0) {
    GTEST_SKIP() << "setpriv cannot give an ambient capability here";
  }
  RunOptions options;
  options.wrapper = {"setpriv",
                     "--reuid=4242",
                     "--regid=4242",
                     "--clear-groups",
                     "--inh-caps=+dac_override",
                     "--ambient-caps=+dac_override"};
  struct stat before {};
  struct stat after {};
  ASSERT_EQ(stat((dir / "bank.fxb").c_str(), &before), 0);
  const Result r = run({"bank.fmb"}, options);
  EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size()));
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  ASSERT_EQ(stat((dir / "bank.fxb").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 0u);
}

// A user's bank whose attributes the user may not read (mode 0200): only the same file keeps
// them, so it is written in place, attributes and all.
TEST_F(EndToEnd, AttributesTheUserMayNotReadStayWithTheSameFile) {
  constexpr long kUser = 4242;
  const std::string bank = (dir / "bank.fxb").string();
  write_file(dir / "bank.fxb", "earlier bank");
  if (chown(bank.c_str(), kUser, kUser) != 0 || chown(dir.path().c_str(), kUser, kUser) != 0) {
    GTEST_SKIP() << "running as another user needs root";
  }
  if (setxattr(bank.c_str(), "user.comment", "strings", 7, 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  ASSERT_EQ(chmod(bank.c_str(), 0200), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  run_in_place(kUser);
  char value[64];
  const ssize_t size = getxattr(bank.c_str(), "user.comment", value, sizeof value);
  EXPECT_EQ(std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), "strings");
}

// Root writing in place (here without the right to give a file away, so that a rename
// would take the bank from its owner) drops set-user-ID and set-group-ID bits, as the kernel
// does for any other writer.
TEST_F(EndToEnd, RootWritingInPlaceDropsSetIdBits) {
  const std::string bank = (dir / "bank.fxb").string();
  write_file(dir / "bank.fxb", "earlier bank");
  if (chown(bank.c_str(), 4242, 4242) != 0 || !have_command("setpriv")) {
    GTEST_SKIP() << "needs root and setpriv";
  }
  ASSERT_EQ(chmod(bank.c_str(), 06755), 0);
  RunOptions options;
  options.wrapper = {"setpriv", "--bounding-set=-chown", "--inh-caps=-chown"};
  struct stat before {};
  struct stat after {};
  ASSERT_EQ(stat(bank.c_str(), &before), 0);
  const Result r = run({"bank.fmb"}, options);
  EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size())) << r.err;
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  ASSERT_EQ(stat(bank.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, 4242u);
  EXPECT_EQ(after.st_mode & 07777, 0755u);
}

// A read lease that another process holds (as a file server's oplocks do) is broken as for any
// writer: the in-place write waits for it rather than failing.
TEST_F(EndToEnd, ALeaseOnTheBankIsBrokenNotFatal) {
  constexpr long kUser = 4242;
  const std::string bank = (dir / "bank.fxb").string();
  write_file(dir / "bank.fxb", "earlier bank");
  if (chown(bank.c_str(), kUser, kUser) != 0) GTEST_SKIP() << "running as another user needs root";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Lets go of the lease when the kernel asks, as a lease holder must.
    static int fd = -1;
    std::signal(SIGIO, [](int) {
      fcntl(fd, F_SETLEASE, F_UNLCK);
      _exit(0);
    });
    fd = open(bank.c_str(), O_RDONLY);
    const char got = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    if (write(ready[1], &got, 1) != 1 || got != 'y') _exit(1);
    sleep(60);
    _exit(2);
  }
  close(ready[1]);
  char got = 'n';
  const bool leased = read(ready[0], &got, 1) == 1 && got == 'y';
  close(ready[0]);
  if (!leased) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "no leases here";
  }
  run_in_place(kUser);
  int status = 0;
  kill(holder, SIGKILL);
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lease was never broken";
}

// An absolute output name is walked from the root opened as "/", never from the current
// folder. Its name must be 8 bytes before the extension, so the source sits in /tmp under a
// name of three letters made for the test, removed with the bank at the end.
class AbsoluteName {
 public:
  AbsoluteName() {
    std::mt19937 random(std::random_device{}());
    for (int tries = 0; tries < 100 && source_.empty(); ++tries) {
      std::string stem = "/tmp/";
      for (int i = 0; i < 3; ++i) stem += static_cast<char>('a' + random() % 26);
      const int fd = open((stem + ".fmb").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) continue;
      close(fd);
      if (access((stem + ".fxb").c_str(), F_OK) == 0) {
        unlink((stem + ".fmb").c_str());
        continue;
      }
      source_ = stem + ".fmb";
      bank_ = stem + ".fxb";
    }
  }
  ~AbsoluteName() {
    if (source_.empty()) return;
    unlink(source_.c_str());
    unlink(bank_.c_str());
  }
  AbsoluteName(const AbsoluteName&) = delete;
  AbsoluteName& operator=(const AbsoluteName&) = delete;
  const std::string& source() const { return source_; }
  const std::string& bank() const { return bank_; }

 private:
  std::string source_;
  std::string bank_;
};

// A user whose current folder they may not search (after su or setpriv from root's home)
// still writes a bank under an absolute name.
TEST_F(EndToEnd, AnAbsoluteNameNeedsNoSearchOfTheCurrentFolder) {
  constexpr long kUser = 4242;
  AbsoluteName name;
  if (name.source().empty()) GTEST_SKIP() << "no short name could be made in /tmp";
  write_file(name.source(), sample_bank());
  if (getuid() != 0) GTEST_SKIP() << "running as another user needs root";
  ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
  RunOptions options;
  options.user = kUser;
  const Result r = run({name.source()}, options);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size()));
  EXPECT_EQ(read_file(name.bank()), expected_plugin_bank());
}

// In a folder bind-mounted onto its own child, the child's ".." is the folder itself: a root
// found by ".." from there would be that folder, and the bank would go under it.
TEST_F(EndToEnd, AnAbsoluteNameIsWrittenFromTheRootInsideABindMountLoop) {
  AbsoluteName name;
  if (name.source().empty()) GTEST_SKIP() << "no short name could be made in /tmp";
  write_file(name.source(), sample_bank());
  fs::create_directory(dir / "child");
  fs::create_directory(dir / "tmp");
  const std::string mounts = "mount --bind . child && cd child";
  if (!have_command("unshare") ||
      std::system(("cd " + dir.path().string() + " && unshare -m sh -c '" + mounts +
                   " && test -d child' 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "a bind mount in a mount namespace of its own needs unshare and root";
  }
  RunOptions options;
  options.wrapper = {"unshare", "-m", "sh", "-c", mounts + " && exec \"$0\" \"$@\""};
  const Result r = run({name.source()}, options);
  EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size())) << r.err;
  EXPECT_EQ(read_file(name.bank()), expected_plugin_bank());
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

// A folder the user may write and enter but not read cannot be opened to sync it: the file
// system is synced instead, after the rename.
TEST_F(EndToEnd, AFolderTheUserMayNotReadIsSyncedAfterTheRename) {
  constexpr long kUser = 4242;
  write_file(dir / "bank.fxb", "earlier bank");
  TempDir traces;
  if (chown((dir / "bank.fxb").c_str(), kUser, kUser) != 0 ||
      chown(dir.path().c_str(), kUser, kUser) != 0 ||
      chown(traces.path().c_str(), kUser, kUser) != 0) {
    GTEST_SKIP() << "running as another user needs root";
  }
  if (!have_command("strace") || kSanitized) {
    GTEST_SKIP() << "needs strace, under which the sanitizers' runtime does not run";
  }
  ASSERT_EQ(chmod(dir.path().c_str(), 0300), 0);
  const std::string trace = (traces / "trace").string();
  RunOptions options;
  options.user = kUser;
  options.wrapper = {"strace", "-qq", "-o",
                     trace,    "-e",  "trace=renameat,renameat2,rename,fsync,syncfs"};
  const Result r = run({"bank.fmb"}, options);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(r.status, 0) << r.out.substr(std::min(r.out.size(), listing().size()));
  EXPECT_EQ(read_file(dir / "bank.fxb"), expected_plugin_bank());
  const std::string calls = read_file(trace);
  const std::size_t renamed = calls.find("rename");
  ASSERT_NE(renamed, std::string::npos) << calls;
  EXPECT_NE(calls.find("syncfs(", renamed), std::string::npos) << calls;
}
#endif

}  // namespace
