// Finding the file a replacement writes, on POSIX: the output name's links followed one at a
// time from the folder each stands in, those in its folders included, each link's text taking
// its place, so that nothing is followed unchecked. The rules it keeps, whatever the system's
// own settings:
//
// - Protected links: in a sticky, world-writable folder (/tmp) a link is followed only when it
//   belongs to the user (the effective one) or to the folder's owner: another user's link
//   there could point anywhere the user may write.
// - Protected files, at the kernel's strictest level: in a sticky folder that others or its
//   group may write, an existing regular file that belongs to neither the user nor the
//   folder's owner is not the user's bank. Written in place it would stay that other user's;
//   renamed over, it would keep its owner: either way the other user could read and change
//   it. The kernel's own rule (fs.protected_regular) refuses only opens that create, and is
//   off on many machines.
// - 40 links at most in the whole walk, counted as the kernel counts them for one path,
//   folder links included.
// - A file of the kernel's own file systems reports itself regular, but is no bank.
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/statfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/platform.h"

namespace {

constexpr int kMaxLinkHops = 40;

// A folder or a file opened only to name it: no read, no write, no device opened. Where the
// system has no O_PATH, a folder opens for reading, which does it no harm.
#ifdef O_PATH
constexpr int kPathOnly = O_PATH;
#else
constexpr int kPathOnly = O_RDONLY;
#endif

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

// The root folder, opened as "/" itself: never reached from the current folder, which the
// user may not be allowed to search, and whose ".." chain a bind mount of a folder onto its own
// child turns into a loop that looks like the root. An emulator that runs the program over
// another system's files (qemu-user with its library prefix) opens that prefix for "/": its
// ".." is not itself, and the real root is then reached by ".." from there.
int open_root() {
  int folder = openat(AT_FDCWD, "/", kPathOnly | O_DIRECTORY | O_CLOEXEC);
  while (folder >= 0) {
    const int parent = openat(folder, "..", kPathOnly | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
      const int error = errno;
      close(folder);
      errno = error;
      return -1;
    }
    struct stat here;
    struct stat up;
    const bool same = fstat(folder, &here) == 0 && fstat(parent, &up) == 0 &&
                      here.st_dev == up.st_dev && here.st_ino == up.st_ino;
    close(same ? parent : folder);
    if (same) return folder;
    folder = parent;
  }
  return -1;
}

// A folder reached from `base` by `path`, one component at a time: each link on the way is
// followed under the same rule as the target's own, its text taking the place of the link, so
// that no link is followed unchecked. `hops` counts the links followed, as the kernel does for
// a whole path. `folder` is closed first when it is open. Returns 0 or an errno value.
int open_folder(int base, const char* path, int& hops, int& folder) {
  char rest[kPathMax];  // what is left to walk
  std::snprintf(rest, sizeof rest, "%s", path);
  int current =
      rest[0] == '/' ? open_root() : openat(base, ".", kPathOnly | O_DIRECTORY | O_CLOEXEC);
  int error = current < 0 ? errno : 0;
  for (std::size_t at = 0; error == 0;) {
    at += std::strspn(rest + at, "/");
    const std::size_t length = std::strcspn(rest + at, "/");
    if (length == 0) break;
    char component[kPathMax];
    std::memcpy(component, rest + at, length);
    component[length] = '\0';
    at += length;
    struct stat status;
    if (std::strcmp(component, ".") == 0) continue;
    if (fstatat(current, component, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
    } else if (!S_ISLNK(status.st_mode)) {
      const int next = openat(current, component, kPathOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      error = next < 0 ? errno : 0;
      close(current);
      current = next;
    } else if (++hops > kMaxLinkHops) {
      error = ELOOP;
    } else if (!may_follow(current, status)) {
      error = EACCES;
    } else {
      // The link's text, then what followed the link.
      char link[kPathMax];
      const ssize_t size = readlinkat(current, component, link, sizeof link);
      const int written =
          size < 0 ? -1
                   : std::snprintf(link + size, sizeof link - static_cast<std::size_t>(size), "/%s",
                                   rest + at);
      if (size < 0 || written < 0 || static_cast<std::size_t>(size + written) >= sizeof link) {
        error = size < 0 ? errno : ENAMETOOLONG;
      } else {
        std::memcpy(rest, link, static_cast<std::size_t>(size + written) + 1);
        at = 0;
        if (rest[0] == '/') {
          close(current);
          current = open_root();
          error = current < 0 ? errno : 0;
        }
      }
    }
  }
  if (error != 0) {
    if (current >= 0) close(current);
    return error;
  }
  if (folder >= 0) close(folder);
  folder = current;
  return 0;
}

// Opens the folder part of `path` (what stands before its last "/"; "." when nothing does)
// from `base`, as the target's folder, and makes the rest the target's name. What messages
// show of the folder follows along, where it fits.
int step_into(int base, const char* path, ReplaceTarget& target, int& hops) {
  char(&shown)[kPathMax] = target.shown_folder;
  const char* slash = std::strrchr(path, '/');
  char folder_path[kPathMax] = ".";
  if (slash != nullptr) {
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(folder_path, path, length);
    folder_path[length] = '\0';
  }
  if (const int error = open_folder(base, folder_path, hops, target.folder)) return error;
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
int follow_link(ReplaceTarget& target, int file, int& hops) {
  char link[kPathMax];
  ssize_t length = -1;
  int error = ++hops > kMaxLinkHops ? ELOOP : EACCES;
  if (error != ELOOP && may_follow(target.folder, target.status)) {
    length = file >= 0 ? readlinkat(file, "", link, sizeof link - 1)
                       : readlinkat(target.folder, target.name, link, sizeof link - 1);
    error = errno;
  }
  if (file >= 0) close(file);
  if (length < 0) return error;
  link[length] = '\0';
  return step_into(target.folder, link, target, hops);
}

#ifdef __linux__
// The file systems of the kernel's own, as statfs names them: their files hold no stored data,
// and writing one changes the running system (fusectl's "abort" ends a mount). The names are
// linux/magic.h's; the numbers it lacks are given below, each with where the kernel defines it.
// Never fuse, tmpfs, ramfs or hugetlbfs, whose files are real files.
constexpr unsigned long kConfigfsMagic = 0x62656570;    // fs/configfs/mount.c
constexpr unsigned long kFusectlMagic = 0x65735543;     // fs/fuse/control.c
constexpr unsigned long kNfsdMagic = 0x6e667364;        // fs/nfsd/nfsctl.c
constexpr unsigned long kRpcPipefsMagic = 0x67596969;   // net/sunrpc/rpc_pipe.c
constexpr unsigned long kMqueueMagic = 0x19800202;      // ipc/mqueue.c
constexpr unsigned long kFunctionfsMagic = 0x0a647361;  // drivers/usb/gadget/function/f_fs.c
constexpr unsigned long kGadgetfsMagic = 0xaee71ee7;    // drivers/usb/gadget/legacy/inode.c
constexpr unsigned long kPidfsMagic = 0x50494446;       // linux/magic.h from Linux 6.9
constexpr unsigned long kHypfsMagic = 0x687970;         // arch/s390/hypfs/inode.c
constexpr unsigned long kSpufsMagic = 0x23c9b64e;       // arch/powerpc/platforms/cell/spufs
constexpr unsigned long kQibfsMagic = 0x726a77;         // drivers/infiniband/hw/qib/qib_fs.c
constexpr unsigned long kDlmfsMagic = 0x76a9f425;       // fs/ocfs2/dlmfs/userdlm.h
constexpr unsigned long kIbmasmfsMagic = 0x66726f67;    // drivers/misc/ibmasm/ibmasmfs.c
constexpr unsigned long kOprofilefsMagic = 0x6f70726f;  // drivers/oprofile, before Linux 5.12
constexpr unsigned long kKernelFileSystems[] = {
    // Process, device and kernel state
    PROC_SUPER_MAGIC,
    SYSFS_MAGIC,
    CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC,
    DEBUGFS_MAGIC,
    TRACEFS_MAGIC,
    kConfigfsMagic,
    BPF_FS_MAGIC,
    PSTOREFS_MAGIC,
    BINFMTFS_MAGIC,
    EFIVARFS_MAGIC,
    OPENPROM_SUPER_MAGIC,
    USBDEVICE_SUPER_MAGIC,
    DEVPTS_SUPER_MAGIC,
    XENFS_SUPER_MAGIC,
    RDTGROUP_SUPER_MAGIC,
    BINDERFS_SUPER_MAGIC,
    NSFS_MAGIC,
    kPidfsMagic,
    kMqueueMagic,
    kHypfsMagic,
    kSpufsMagic,
    kQibfsMagic,
    kIbmasmfsMagic,
    kOprofilefsMagic,
    // Security modules
    SECURITYFS_MAGIC,
    SELINUX_MAGIC,
    SMACK_MAGIC,
    AAFS_MAGIC,
    // Control files of services in the kernel
    kFusectlMagic,
    kNfsdMagic,
    kRpcPipefsMagic,
    kFunctionfsMagic,
    kGadgetfsMagic,
    kDlmfsMagic,
    // The kernel's inner ones, reached through a process's descriptors at most
    ANON_INODE_FS_MAGIC,
    PIPEFS_MAGIC,
    SOCKFS_MAGIC,
    BDEVFS_MAGIC,
    DMA_BUF_MAGIC,
    DEVMEM_MAGIC,
    SECRETMEM_MAGIC,
    FUTEXFS_SUPER_MAGIC,
    DAXFS_MAGIC,
    MTD_INODE_FS_MAGIC,
};

// Whether the file found lies on one of them; an errno value when that cannot be told.
int on_kernel_file_system(int file, bool& kernel) {
  struct statfs system;
  if (fstatfs(file, &system) != 0) return errno;
  const auto type = static_cast<unsigned long>(system.f_type);
  kernel = std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), type) !=
           std::end(kKernelFileSystems);
  return 0;
}
#endif

// What the file found is; an errno value when that cannot be told.
int kind_of_found(const ReplaceTarget& target, FileKind& kind) {
  kind = S_ISREG(target.status.st_mode)   ? FileKind::kRegular
         : S_ISDIR(target.status.st_mode) ? FileKind::kFolder
                                          : FileKind::kOther;
#ifdef __linux__
  bool kernel = false;
  if (kind == FileKind::kRegular && target.file >= 0) {
    if (const int error = on_kernel_file_system(target.file, kernel)) return error;
  }
  if (kernel) kind = FileKind::kOther;
#endif
  return 0;
}

// Whether the target, an existing regular file, is protected from the user in a shared folder.
bool protected_from_user(const ReplaceTarget& target) {
  struct stat folder;
  if (fstat(target.folder, &folder) != 0) return false;
  const bool sticky = (folder.st_mode & S_ISVTX) != 0;
  const bool shared = (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
  const uid_t owner = target.status.st_uid;
  return sticky && shared && owner != geteuid() && owner != folder.st_uid;
}

}  // namespace

int find_target(const char* name, ReplaceTarget& target) {
  target.kind = FileKind::kMissing;
  target.folder = -1;
  target.file = -1;
  target.temp_file = -1;
  target.temp_name[0] = '\0';
  target.temp_shown[0] = '\0';
  target.shown_folder[0] = '\0';
  int hops = 0;
  int error = step_into(AT_FDCWD, name, target, hops);
  while (error == 0) {
    int file = -1;
    error = name_once(target, file);
    if (error == ENOENT) return 0;
    if (error != 0) return error;
    if (!S_ISLNK(target.status.st_mode)) {
      target.file = file;
      return kind_of_found(target, target.kind);
    }
    error = follow_link(target, file, hops);
  }
  return error;
}

void close_target(ReplaceTarget& target) {
  for (int* fd : {&target.temp_file, &target.file, &target.folder}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool is_file(const ReplaceTarget& target, const FileId& id) {
  return id.known && target.kind != FileKind::kMissing &&
         static_cast<unsigned long long>(target.status.st_dev) == id.volume &&
         static_cast<unsigned long long>(target.status.st_ino) == id.index;
}

bool another_users_in_shared_folder(const ReplaceTarget& target) {
  return target.kind == FileKind::kRegular && protected_from_user(target);
}
