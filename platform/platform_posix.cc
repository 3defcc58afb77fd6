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

constexpr int kMaxLinkHops = 40;
constexpr int kMaxTempAttempts = 100;
constexpr long kUsualNameMax = 255;
// ".<16 hex digits>.tmp" after the target's name.
constexpr std::size_t kTempSuffixSize = 21;

// A folder or a file opened only to name it: no read, no write, no device opened. Where the
// system has no O_PATH, a folder opens for reading, which does it no harm.
#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif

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

// Appends the first `length` bytes of `text` to `path`; false when they do not fit.
bool append(char (&path)[kPathMax], const char* text, std::size_t length) {
  const std::size_t used = std::strlen(path);
  if (used + length >= kPathMax) return false;
  std::memcpy(path + used, text, length);
  path[used + length] = '\0';
  return true;
}

// The kernel's protected-symlinks rule: in a sticky, world-writable folder a link is followed
// only when it belongs to the follower or to the folder's owner.
bool may_follow(int folder, const struct stat& link_status) {
  struct stat status;
  if (fstat(folder, &status) != 0) return true;
  const bool shared = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
  return !shared || link_status.st_uid == geteuid() || link_status.st_uid == status.st_uid;
}

FileKind kind_of(mode_t mode) {
  return S_ISREG(mode) ? FileKind::kRegular : S_ISDIR(mode) ? FileKind::kFolder : FileKind::kOther;
}

// Opens the folder part of `path` (what stands before its last "/"; "." when nothing does)
// from `base`, as the target's folder, and makes the rest the target's name. What messages
// show of the folder follows along, where it fits.
int step_into(int base, const char* path, ReplaceTarget& target) {
  char(&shown)[kPathMax] = target.shown_folder;
  const char* slash = std::strrchr(path, '/');
  char folder_path[kPathMax] = ".";
  if (slash != nullptr) {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(folder_path, path, length);
    folder_path[length] = '\0';
  }
  const int folder = openat(base, folder_path, kPathOnly | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  if (target.folder >= 0) close(target.folder);
  target.folder = folder;
  const char* name = slash == nullptr ? path : slash + 1;
  std::snprintf(target.name, sizeof target.name, "%s", *name == '\0' ? "." : name);
  if (path[0] == '/') shown[0] = '\0';
  if (slash != nullptr && !append(shown, path, static_cast<std::size_t>(name - path))) {
    std::memcpy(shown, "...", 4);  // longer than a message should show
  }
  return 0;
}

// Names the target once, without following a link: what is checked is what is used later.
// `file` is its O_PATH descriptor, where the system has O_PATH. Returns 0 or an errno value.
int name_once(ReplaceTarget& target, int& file) {
#ifdef O_PATH
  file = openat(target.folder, target.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return errno;
  if (fstat(file, &target.status) == 0) return 0;
  const int error = errno;
  close(file);
  file = -1;
  return error;
#else
  file = -1;
  return fstatat(target.folder, target.name, &target.status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
#endif
}

// The target is a link (`file`, where there is one, names it, and is closed here): the target
// becomes what its text names, from the folder the link stands in.
int follow_link(ReplaceTarget& target, int file) {
  char link[kPathMax];
  ssize_t length = -1;
  int error = EACCES;
  if (may_follow(target.folder, target.status)) {
    length = file >= 0 ? readlinkat(file, "", link, sizeof link - 1)
                       : readlinkat(target.folder, target.name, link, sizeof link - 1);
    error = errno;
  }
  if (file >= 0) close(file);
  if (length < 0) return error;
  link[length] = '\0';
  return step_into(target.folder, link, target);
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

#ifdef __linux__
// Extended attributes are at most 64 KiB each, and so is the list of their names.
constexpr std::size_t kAttributeMax = 65536;
constexpr char kAccessAcl[] = "system.posix_acl_access";
char attribute_names[kAttributeMax];
char attribute_value[kAttributeMax];

// The file found, through its O_PATH descriptor: fgetxattr takes no such descriptor, and
// opening the file for reading would need its read permission and could open a FIFO.
struct FdPath {
  char text[32];
};

FdPath fd_path(int fd) {
  FdPath path;
  std::snprintf(path.text, sizeof path.text, "/proc/self/fd/%d", fd);
  return path;
}

// The access ACL is part of the permissions: it is kept, or the replacement fails. One the
// folder's default ACL gave the new file goes when the earlier file had none.
bool copy_access_acl(int fd, const ReplaceTarget& target, SystemReason& reason) {
  const ssize_t size =
      getxattr(fd_path(target.file).text, kAccessAcl, attribute_value, sizeof attribute_value);
  if (size >= 0) {
    if (fsetxattr(fd, kAccessAcl, attribute_value, static_cast<std::size_t>(size), 0) == 0) {
      return true;
    }
    return fail(reason, "cannot give the new bank the earlier one's ACL: ", errno);
  }
  if (errno != ENODATA && errno != ENOTSUP) {
    return fail(reason, "cannot read the earlier bank's ACL: ", errno);
  }
  if (fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP) return true;
  return fail(reason, "cannot give the new bank the earlier one's ACL: ", errno);
}

// user.* attributes are the user's own notes on the file; others (security.*, trusted.*)
// are never copied. Any that cannot be read or set are left as they come.
void copy_user_attributes(int fd, const ReplaceTarget& target) {
  const FdPath path = fd_path(target.file);
  const ssize_t length = listxattr(path.text, attribute_names, sizeof attribute_names);
  for (ssize_t at = 0; at < length;) {
    const char* name = attribute_names + at;
    at += static_cast<ssize_t>(std::strlen(name)) + 1;
    if (std::strncmp(name, "user.", 5) != 0) continue;
    const ssize_t size = getxattr(path.text, name, attribute_value, sizeof attribute_value);
    if (size >= 0) fsetxattr(fd, name, attribute_value, static_cast<std::size_t>(size), 0);
  }
}

// Whether the user may write the file found, asked of the file itself.
int write_access(const ReplaceTarget& target) {
  return access(fd_path(target.file).text, W_OK) == 0 ? 0 : errno;
}
#else
bool copy_access_acl(int, const ReplaceTarget&, SystemReason&) {
  return true;
}
void copy_user_attributes(int, const ReplaceTarget&) {}
int write_access(const ReplaceTarget& target) {
  return faccessat(target.folder, target.name, W_OK, 0) == 0 ? 0 : errno;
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

bool same_file(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  return stat(a, &first) == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

int find_target(const char* name, ReplaceTarget& target) {
  target.kind = FileKind::kMissing;
  target.folder = -1;
  target.file = -1;
  target.temp_name[0] = '\0';
  target.temp_shown[0] = '\0';
  target.shown_folder[0] = '\0';
  int error = step_into(AT_FDCWD, name, target);
  for (int hop = 0; error == 0; ++hop) {
    if (hop == kMaxLinkHops) return ELOOP;
    int file = -1;
    error = name_once(target, file);
    if (error == ENOENT) return 0;
    if (error != 0) return error;
    if (!S_ISLNK(target.status.st_mode)) {
      target.file = file;
      target.kind = kind_of(target.status.st_mode);
      return 0;
    }
    error = follow_link(target, file);
  }
  return error;
}

void close_target(ReplaceTarget& target) {
  if (target.file >= 0) close(target.file);
  if (target.folder >= 0) close(target.folder);
  target.file = -1;
  target.folder = -1;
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
    target.temp_shown[0] = '\0';
    if (!append(target.temp_shown, target.shown_folder, std::strlen(target.shown_folder)) ||
        !append(target.temp_shown, target.temp_name, std::strlen(target.temp_name))) {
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
    if (stream != nullptr) return stream;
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
  if (!copy_access_acl(fd, target, reason)) return Copied::kFailed;
  copy_user_attributes(fd, target);
  // Never set-user-ID or set-group-ID: a bank is no program, and a planted bit would stay.
  if (fchmod(fd, status.st_mode & (S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO)) != 0) {
    fail(reason, "cannot give the new bank the earlier one's permissions: ", errno);
    return Copied::kFailed;
  }
  return Copied::kAll;
}

std::FILE* open_in_place(const ReplaceTarget& target, SystemReason& reason) {
  // Not following a link that appeared since, nor waiting on a FIFO put in its place.
  const int fd = openat(target.folder, target.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
  const off_t end = lseek(fileno(stream), 0, SEEK_CUR);
  if (end < 0 || ftruncate(fileno(stream), end) != 0) return fail(reason, "", errno);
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
  if (fd < 0) return true;
  const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
  if (!synced) set_errno_reason(reason, errno);
  close(fd);
  return synced;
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
