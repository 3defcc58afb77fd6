// What differs between POSIX systems and Windows: opening, syncing and renaming files, links,
// interrupts, the terminal and the code page. One source per system implements it
// (platform_posix.cc, platform_win32.cc); the build compiles one of them.
//
// Paths are byte strings: on POSIX the bytes the system gives, on Windows UTF-8, which the
// wide forms of the system calls take after conversion, so that every name Windows can show
// can be opened.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#ifdef _WIN32
constexpr std::size_t kPathMax = 32768;  // long paths, in UTF-8 bytes
#else
constexpr std::size_t kPathMax = 4096;
#endif

// The system's reason for a failure, as the user should read it, and its errno value where
// it has one (0 otherwise), so that the caller can tell a refusal from other failures.
struct SystemReason {
  int error;
  char text[256];
};

// Fills `reason` from an errno value.
inline void set_errno_reason(SystemReason& reason, int error) {
  reason.error = error;
  std::snprintf(reason.text, sizeof reason.text, "%s", std::strerror(error));
}

// Makes the process safe to run before anything else happens: descriptors 0 to 2 are open,
// a closed pipe or a file size limit fails a write instead of killing the process, and every
// signal that would end it (or, on Windows, a console event) removes the pending temporary
// file (see hold_interrupts) before ending it as it would have. Ignored signals stay ignored.
void prepare_process();

// True when standard output is a terminal or a console.
bool stdout_is_terminal();

// True when the program has its console to itself and a person sees it: on Windows after a
// double-click or a drop, whose window would close the moment the program ends. Then the
// program says where the bank went and waits for a key. False on POSIX, for a console that a
// shell or a batch file shares, a hidden one (a scheduled task's), and redirected streams.
bool alone_on_visible_console();

// Waits for a key on the console.
void wait_for_key();

// The full path of `path`, for a message (static storage, valid until the next call).
const char* full_path(const char* path);

// Whether the command line is Windows': "/?" asks a program for its usage, and a shell leaves
// "*" and "?", which no file name holds, to the program.
#ifdef _WIN32
constexpr bool kWindowsCommandLine = true;
#else
constexpr bool kWindowsCommandLine = false;
#endif

// One piece of a message: text as it stands, or a path, which messages show with every
// control character as "?", so that a message stays one line and cannot command a terminal.
struct MessagePart {
  const char* text;
  bool is_path;
};

// On Windows, when standard output is a console: flushes the stream and writes the message
// there as one line of UTF-16, each path in its own characters with its controls (U+0000 to
// U+001F, U+007F to U+009F) as "?"; true. False otherwise, and always on POSIX: the caller
// writes the line to the stream.
bool print_to_console(std::initializer_list<MessagePart> parts);

// The bytes a message written to the stream shows for `path`: on POSIX its own; on Windows
// those of the system code page, with "?" for a character it cannot hold (static storage,
// valid until the next call).
const char* path_for_messages(const char* path);

// Whether a terminal acts on UTF-8 C1 controls (C2 80 to C2 9F, such as the one-character
// CSI): on POSIX, where terminals read UTF-8; not on Windows, whose code pages use 0x80 to
// 0x9F for text.
#ifdef _WIN32
constexpr bool kTerminalHidesC1 = false;
#else
constexpr bool kTerminalHidesC1 = true;
#endif

// What open_for_reading sets errno to for a name that opens something other than a file (on
// Windows, a device such as AUX or CON, whose reading could wait forever); messages call it
// "not a file".
constexpr int kNotAFile = -1;

// Opens an existing file for untranslated reading; nullptr with errno set.
std::FILE* open_for_reading(const char* path);

// Which file an open stream reads, told without going back to its path.
struct FileId {
  bool known;
  unsigned long long volume;
  unsigned long long index;
};
FileId identify(std::FILE* stream);

// What a path names, once its links are followed; decided without opening it. A link to
// nothing is only reported where writing through it would replace the link itself (Windows).
enum class FileKind { kMissing, kRegular, kFolder, kOther, kLinkToNothing };

// The file a replacement writes: found once, by following the output name's links, and from
// then on reached through what was found, never by its path again.
struct ReplaceTarget {
  FileKind kind;
  char temp_shown[kPathMax];  // the temporary file's path, as a message names it
#ifdef _WIN32
  char path[kPathMax];  // links followed
  char temp_path[kPathMax];
#else
  int folder;                   // the folder that holds it (O_PATH where there is one)
  int file;                     // the file itself, O_PATH, where the system has that; or -1
  struct stat status;           // the file's, when it exists
  char name[kPathMax];          // its name in `folder`
  char temp_name[kPathMax];     // the temporary file's, in the same folder
  int temp_file;                // it, open until close_target: syncs the file system after
                                // the rename where the folder cannot be opened; or -1
  char shown_folder[kPathMax];  // `folder` as a message names it
#endif
};

// Follows `name` through symbolic links to the file that is to be replaced, one link at a time
// from the folder it stands in, those in its folders included, and says what it is, without
// opening it for reading or writing. A link in a sticky, world-writable folder is followed only
// when it belongs to the user or to the folder's owner. A file of a kernel's own file system
// (proc, sysfs and the like), which reports itself as regular, is no bank: kOther. Returns 0 or
// an errno value; close_target ends it either way.
int find_target(const char* name, ReplaceTarget& target);
void close_target(ReplaceTarget& target);

// The kernel's protected-regular rule at its strictest, whatever the system's setting: true
// when the target is an existing regular file in a sticky folder that others or its group may
// write, and belongs to neither the user (the effective one) nor the folder's owner. Such a
// file is another user's, planted or not: written in place or renamed over, the user's bank
// would stay theirs. Always false on Windows, which has no such folders.
bool another_users_in_shared_folder(const ReplaceTarget& target);

// True when the target found is the file `id` names.
bool is_file(const ReplaceTarget& target, const FileId& id);

// An errno value when the target exists and may not be written, judged as the opening for
// writing will judge it (by the effective user and its capabilities), else 0.
int refuses_writing(const ReplaceTarget& target);

// Creates a new, empty file exclusively beside the target, under an unpredictable name that
// fits the folder's name limit. Retries on a clash. When `replacing`, only the user may open
// it until copy_attributes widens it; otherwise it takes the user's umask. Returns the
// untranslated stream, or nullptr with `reason` saying what failed: its `error` is EACCES or
// EPERM when the folder takes no new file.
std::FILE* create_temporary(ReplaceTarget& target, bool replacing, SystemReason& reason);

// What copy_attributes could give the temporary file.
enum class Copied {
  kAll,
  kNotOwner,    // not the target's owner and group: a rename would hand the bank to another
  kUnreadable,  // its ACL or attributes cannot be read: only the same file keeps them
  kFailed,
};

// Gives the temporary file what the file it replaces has. POSIX: its owner and group first,
// or kNotOwner; then the access ACL and the user.* extended attributes, read through a
// descriptor of the file found (kUnreadable where the user may not read them), and the
// permission bits less set-user-ID and set-group-ID; kFailed where one cannot be given. Windows:
// the hidden, system and not-content-indexed attributes, and the archive attribute always, since
// the file is new to backups.
Copied copy_attributes(std::FILE* temp, const ReplaceTarget& target, SystemReason& reason);

// Why a file with other hard links is not written in place.
constexpr char kOtherHardLinks[] = "it has other hard links, which would change too";

// Opens the target, an existing regular file, for untranslated writing from its start,
// without truncating it: for writing in place. Refused when it has other hard links, which
// would change too, or is no longer the file found. nullptr with `reason` on failure.
std::FILE* open_in_place(const ReplaceTarget& target, SystemReason& reason);

// Closes a stream from open_in_place after a failure; true when any byte reached the file.
bool close_in_place(std::FILE* stream);

// Flushes the stream and cuts its file where the writing ended. Set-user-ID and set-group-ID
// bits go too, as the kernel takes them from a file that anyone but root writes.
bool truncate_here(std::FILE* stream, SystemReason& reason);

// Writes the stream's bytes through to the disk and closes the stream.
bool sync_and_close(std::FILE* stream, SystemReason& reason);

// Renames the temporary file over the target in one step, replacing what was there.
bool rename_over(const ReplaceTarget& target, SystemReason& reason);

// Makes the rename in the target's folder durable. A file system that cannot sync a folder is
// not a failure. A folder the user may not read is synced with the whole file system, through
// the new file; where the system has no call for that, it is a failure.
bool sync_folder(const ReplaceTarget& target, SystemReason& reason);

bool remove_temporary(const ReplaceTarget& target);

// While held, an interrupt waits; once released it removes the temporary file of `pending`
// (when set) and ends the process as the interrupt would have. Creating, renaming and
// removing the temporary file happen while held, so an interrupt never leaves it behind nor
// removes a stranger.
void hold_interrupts();
void release_interrupts(const ReplaceTarget* pending);

// Whether a backslash separates folders in a path, as on Windows.
#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

// On Windows, when the system code page (other than UTF-8) holds `text` exactly, with no
// best-fit look-alike: its bytes there (static storage, valid until the next call). nullptr
// otherwise, and always on POSIX, where names are the system's own bytes.
const char* to_system_code_page(const char* text);

// The byte count of the system code page's character at `bytes`: 2 for a whole double-byte
// character, else 1.
std::size_t system_char_length(const char* bytes);

// `length` bytes of the system code page back in UTF-8, into `utf8`: the byte count, or 0.
std::size_t system_code_page_to_utf8(const char* bytes, std::size_t length, char* utf8,
                                     std::size_t size);

#ifdef _WIN32
// The attributes a new bank takes from the earlier one: hidden, system and
// not-content-indexed; and archive, always.
unsigned long new_file_attributes(unsigned long earlier);

// What a name stands for, from its own attributes (INVALID_FILE_ATTRIBUTES when it has none),
// the error of opening it with its links followed (0 when it opened), and whether what opened
// is a file on a disk.
FileKind kind_from(unsigned long attributes, unsigned long open_error, bool on_disk);

// Converts the wide arguments to UTF-8, into static storage, and calls `run` with them.
int run_with_utf8_arguments(int argc, wchar_t** argv, int (*run)(int, char**));
#endif
