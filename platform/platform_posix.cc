// The platform layer on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int kMaxTempAttempts = 100;
constexpr long kUsualNameMax = 255;
// ".<16 hex digits>.tmp" after the target's name.
constexpr std::size_t kTempSuffixSize = 21;

// Signals whose default action ends the process, less those that stay ignored (SIGPIPE,
// SIGXFSZ). Real-time signals come on top. The ones a fault raises are here too: the handler
// only removes a file and raises the signal again, which is safe even after a fault, and
// they also come from outside (timeout -s ABRT, a watchdog).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
    SIGXCPU,   SIGABRT, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,  SIGTRAP, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// The temporary file a signal must remove, by its folder and name; `pending_armed` says
// whether there is one.
int pending_folder = -1;
char pending_name[kPathMax];
volatile std::sig_atomic_t pending_armed = 0;

// The signals held while the temporary file is made, renamed or removed, and the caller's
// mask to come back to.
sigset_t ending_set;
sigset_t caller_mask;
bool held = false;

void on_ending_signal(int signal_number) {
  if (pending_armed != 0) unlinkat(pending_folder, pending_name, 0);
  // Blocked while this handler runs, the signal is delivered again, by default, on return.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Handles `signal_number` unless the caller ignores it (nohup, a background job). A signal
// the system will not let us handle (some real-time ones) is simply left alone.
void handle_unless_ignored(int signal_number, const struct sigaction& action) {
  struct sigaction previous {};
  if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  sigaction(signal_number, &action, nullptr);
}

// 64 unpredictable bits from the system; a clock and the process id where there is none.
std::uint64_t random_bits() {
  std::uint64_t bits = 0;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const bool got = read(fd, &bits, sizeof bits) == static_cast<ssize_t>(sizeof bits);
    close(fd);
    if (got) return bits;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  static std::uint64_t counter = 0;
  return (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
         (static_cast<std::uint64_t>(getpid()) << 40) ^ ++counter * 0x9E3779B97F4A7C15u;
}

// How many bytes of the target's own name the temporary name keeps, so that it fits the
// longest name the folder takes.
std::size_t kept_name_bytes(const ReplaceTarget& target) {
  const std::size_t name_bytes = std::strlen(target.name);
  long name_max = fpathconf(target.folder, _PC_NAME_MAX);
  if (name_max <= 0) name_max = kUsualNameMax;
  const std::size_t room = static_cast<std::size_t>(name_max);
  if (name_bytes + kTempSuffixSize <= room) return name_bytes;
  return room > kTempSuffixSize ? room - kTempSuffixSize : 1;
}

bool fail(SystemReason& reason, const char* what, int error) {
  reason.error = error;
  std::snprintf(reason.text, sizeof reason.text, "%s%s", what, std::strerror(error));
  return false;
}

// A descriptor of the file found, for reading its ACL and attributes: fgetxattr takes no
// O_PATH descriptor, and a path through /proc needs a /proc. Confirmed to be the file found;
// -1 with an errno value otherwise.
int open_found_for_reading(const ReplaceTarget& target, int& error) {
  const int fd =
      openat(target.folder, target.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  error = fd < 0 ? errno : fstat(fd, &status) != 0 ? errno : 0;
  if (error == 0 &&
      (status.st_dev != target.status.st_dev || status.st_ino != target.status.st_ino)) {
    error = ENOENT;
  }
  if (error != 0 && fd >= 0) close(fd);
  return error == 0 ? fd : -1;
}

#ifdef __linux__
// Extended attributes are at most 64 KiB each, and so is the list of their names.
constexpr std::size_t kAttributeMax = 65536;
constexpr char kAccessAcl[] = "system.posix_acl_access";
char attribute_names[kAttributeMax];
char attribute_value[kAttributeMax];

bool no_attributes(int error) {
  return error == ENODATA || error == ENOTSUP;
}

// The access ACL is part of the permissions, and user.* attributes are the user's own notes on
// the file: both are kept, or the replacement gives way. Others (security.*, trusted.*) are
// never copied. One ACL the folder's default ACL gave the new file goes when the earlier file
// had none.
Copied give_way(SystemReason& reason, Copied how, const char* what, int error) {
  fail(reason, what, error);
  return how;
}

Copied copy_extended_attributes(int fd, int earlier, SystemReason& reason) {
  const ssize_t acl = fgetxattr(earlier, kAccessAcl, attribute_value, sizeof attribute_value);
  if (acl < 0 && !no_attributes(errno)) return give_way(reason, Copied::kUnreadable, "", errno);
  const int given =
      acl >= 0 ? fsetxattr(fd, kAccessAcl, attribute_value, static_cast<std::size_t>(acl), 0)
               : fremovexattr(fd, kAccessAcl);
  if (given != 0 && (acl >= 0 || !no_attributes(errno))) {
    return give_way(reason, Copied::kFailed,
                    "cannot give the new bank the earlier one's ACL: ", errno);
  }
  const ssize_t length = flistxattr(earlier, attribute_names, sizeof attribute_names);
  if (length < 0 && !no_attributes(errno)) return give_way(reason, Copied::kUnreadable, "", errno);
  for (ssize_t at = 0; at < length;) {
    const char* name = attribute_names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    if (std::strncmp(name, "user.", 5) != 0) continue;
    const ssize_t size = fgetxattr(earlier, name, attribute_value, sizeof attribute_value);
    if (size < 0) return give_way(reason, Copied::kUnreadable, "", errno);
    if (fsetxattr(fd, name, attribute_value, static_cast<std::size_t>(size), 0) != 0) {
      return give_way(reason, Copied::kFailed,
                      "cannot give the new bank the earlier one's attributes: ", errno);
    }
  }
  return Copied::kAll;
}

// Whether the user may write the file found, as the opening for writing will judge it.
int write_access(const ReplaceTarget& target) {
  return faccessat(target.folder, target.name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                            : errno;
}

// The new bank's file system, synced as a whole: a sync of a folder the user may not read.
int sync_file_system(int fd) {
  return fd >= 0 && syncfs(fd) == 0 ? 0 : fd < 0 ? EBADF : errno;
}
#else
Copied copy_extended_attributes(int, int, SystemReason&) {
  return Copied::kAll;
}
int write_access(const ReplaceTarget& target) {
  return faccessat(target.folder, target.name, W_OK, AT_EACCESS) == 0 ? 0 : errno;
}
int sync_file_system(int) {
  return ENOTSUP;
}
#endif

}  // namespace

void prepare_process() {
  // Whatever opens a file next must not become standard output.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF && open("/dev/null", O_RDWR) != fd) break;
  }
  // A reader that stops early must not kill the run before the bank is written, nor a file
  // size limit kill it halfway: both become failed writes.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  sigemptyset(&ending_set);
  for (const int signal_number : kEndingSignals) sigaddset(&ending_set, signal_number);
#ifdef SIGRTMIN
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&ending_set, signal_number);
  }
#endif
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  action.sa_mask = ending_set;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&ending_set, signal_number) == 1) handle_unless_ignored(signal_number, action);
  }
}

bool stdout_is_terminal() {
  return isatty(STDOUT_FILENO) != 0;
}

bool alone_on_visible_console() {
  return false;
}

void wait_for_key() {}

const char* full_path(const char* path) {
  return path;
}

bool print_to_console(std::initializer_list<MessagePart>) {
  return false;
}

const char* path_for_messages(const char* path) {
  return path;
}

std::FILE* open_for_reading(const char* path) {
  return std::fopen(path, "rb");
}

FileId identify(std::FILE* stream) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) return FileId{false, 0, 0};
  return FileId{true, static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino)};
}

int refuses_writing(const ReplaceTarget& target) {
  return target.kind == FileKind::kMissing ? 0 : write_access(target);
}

std::FILE* create_temporary(ReplaceTarget& target, bool replacing, SystemReason& reason) {
  const std::size_t name_bytes = kept_name_bytes(target);
  int error = EEXIST;
  for (int attempt = 0; attempt < kMaxTempAttempts && error == EEXIST; ++attempt) {
    std::snprintf(target.temp_name, sizeof target.temp_name, "%.*s.%016llx.tmp",
                  static_cast<int>(name_bytes), target.name,
                  static_cast<unsigned long long>(random_bits()));
    const std::size_t folder_bytes = std::strlen(target.shown_folder);
    const std::size_t temp_bytes = std::strlen(target.temp_name);
    if (folder_bytes + temp_bytes < sizeof target.temp_shown) {
      std::memcpy(target.temp_shown, target.shown_folder, folder_bytes);
      std::memcpy(target.temp_shown + folder_bytes, target.temp_name, temp_bytes + 1);
    } else {
      std::memcpy(target.temp_shown, target.temp_name, sizeof target.temp_shown);
    }
    // A replacement is only the user's until it has the earlier file's permissions.
    const int fd = openat(target.folder, target.temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          replacing ? 0600 : 0666);
    if (fd < 0) {
      error = errno;
      continue;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (stream != nullptr) {
      target.temp_file = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      return stream;
    }
    error = errno;
    close(fd);
    unlinkat(target.folder, target.temp_name, 0);
  }
  fail(reason, "cannot create a temporary file beside it: ", error);
  return nullptr;
}

Copied copy_attributes(std::FILE* temp, const ReplaceTarget& target, SystemReason& reason) {
  const int fd = fileno(temp);
  const struct stat& status = target.status;
  // Owner and group first, while the file is still only ours. A user who may not give a file
  // away (anyone but root, and root without CAP_CHOWN) has it written in place instead, so
  // that it stays its owner's and its group's.
  if (fchown(fd, status.st_uid, status.st_gid) != 0) {
    fail(reason, "", errno);
    return Copied::kNotOwner;
  }
  int error = 0;
  const int earlier = open_found_for_reading(target, error);
  if (earlier < 0) {
    fail(reason, "", error);
    return error == EACCES || error == EPERM ? Copied::kUnreadable : Copied::kFailed;
  }
  const Copied copied = copy_extended_attributes(fd, earlier, reason);
  close(earlier);
  if (copied != Copied::kAll) return copied;
  // Never set-user-ID or set-group-ID: a bank is no program, and a planted bit would stay.
  if (fchmod(fd, status.st_mode & (S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
    fail(reason, "cannot give the new bank the earlier one's permissions: ", errno);
    return Copied::kFailed;
  }
  return Copied::kAll;
}

std::FILE* open_in_place(const ReplaceTarget& target, SystemReason& reason) {
  // Not following a link that appeared since, nor waiting on a FIFO put in its place. A lease
  // another process holds (a file server's) makes the kernel ask it to let go: then the file
  // is opened again waiting for that, as any writer would.
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(target.folder, target.name, kFlags | O_NONBLOCK);
  if (fd < 0 && errno == EWOULDBLOCK) fd = openat(target.folder, target.name, kFlags);
  if (fd < 0) {
    fail(reason, "", errno);
    return nullptr;
  }
  // Checked on the open file: it must be the file found, and its only name.
  struct stat status;
  const bool known = fstat(fd, &status) == 0;
  const bool same = known && status.st_dev == target.status.st_dev &&
                    status.st_ino == target.status.st_ino && S_ISREG(status.st_mode);
  const char* refusal = !known                ? nullptr
                        : !same               ? "it was replaced during the run"
                        : status.st_nlink > 1 ? kOtherHardLinks
                                              : nullptr;
  std::FILE* stream = known && refusal == nullptr ? fdopen(fd, "wb") : nullptr;
  if (stream != nullptr) return stream;
  if (refusal != nullptr) {
    reason.error = 0;
    std::snprintf(reason.text, sizeof reason.text, "%s", refusal);
  } else {
    fail(reason, "", errno);
  }
  close(fd);
  return nullptr;
}

bool close_in_place(std::FILE* stream) {
  // Closing may still write what the stream holds: the position is read after it, through a
  // second descriptor that shares it.
  const int fd = dup(fileno(stream));
  std::fclose(stream);
  if (fd < 0) return true;
  const bool written = lseek(fd, 0, SEEK_CUR) != 0;
  close(fd);
  return written;
}

bool truncate_here(std::FILE* stream, SystemReason& reason) {
  if (std::fflush(stream) != 0) return fail(reason, "", errno);
  const int fd = fileno(stream);
  const off_t end = lseek(fd, 0, SEEK_CUR);
  if (end < 0 || ftruncate(fd, end) != 0) return fail(reason, "", errno);
  // The kernel takes these bits away when anyone but root writes; from root too, a bank keeps
  // none.
  constexpr mode_t kSetId = S_ISUID | S_ISGID;
  struct stat status;
  if (fstat(fd, &status) != 0) return fail(reason, "", errno);
  if ((status.st_mode & kSetId) != 0 && fchmod(fd, status.st_mode & 07777 & ~kSetId) != 0) {
    return fail(reason, "", errno);
  }
  return true;
}

bool sync_and_close(std::FILE* stream, SystemReason& reason) {
  int error = 0;
  if (std::fflush(stream) != 0 || std::ferror(stream)) {
    error = errno != 0 ? errno : EIO;
  } else if (fsync(fileno(stream)) != 0) {
    error = errno;
  }
  if (std::fclose(stream) != 0 && error == 0) error = errno;
  if (error != 0) set_errno_reason(reason, error);
  return error == 0;
}

bool rename_over(const ReplaceTarget& target, SystemReason& reason) {
  if (renameat(target.folder, target.temp_name, target.folder, target.name) == 0) return true;
  set_errno_reason(reason, errno);
  return false;
}

bool sync_folder(const ReplaceTarget& target, SystemReason& reason) {
  // Its O_PATH descriptor cannot sync: the folder is opened again, if it may be read.
  const int fd = openat(target.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = fd < 0 ? errno : fsync(fd) == 0 ? 0 : errno;
  if (fd >= 0) close(fd);
  if (fd < 0 && sync_file_system(target.temp_file) == 0) error = 0;
  if (error == 0 || error == EINVAL || error == ENOTSUP || error == EROFS) return true;
  set_errno_reason(reason, error);
  return false;
}

bool remove_temporary(const ReplaceTarget& target) {
  return unlinkat(target.folder, target.temp_name, 0) == 0;
}

void hold_interrupts() {
  held = sigprocmask(SIG_BLOCK, &ending_set, &caller_mask) == 0;
}

void release_interrupts(const ReplaceTarget* pending) {
  pending_armed = 0;
  if (pending != nullptr) {
    pending_folder = pending->folder;
    std::memcpy(pending_name, pending->temp_name, sizeof pending_name);
    pending_armed = 1;
  }
  // Back to the caller's own mask: a signal the caller blocked stays blocked.
  if (held) sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
  held = false;
}

const char* to_system_code_page(const char*) {
  return nullptr;
}

std::size_t system_char_length(const char*) {
  return 1;
}

std::size_t system_code_page_to_utf8(const char*, std::size_t, char*, std::size_t) {
  return 0;
}
