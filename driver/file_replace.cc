// The replacement protocol, written once over the platform's primitives.
#include "driver/file_replace.h"

#include <cerrno>

namespace {

// Appends `note` to the reason, after what it says.
void add_note(SystemReason& reason, const char* note) {
  const SystemReason cause = reason;
  std::snprintf(reason.text, sizeof reason.text, "%.200s%s", cause.text, note);
}

// Closes the stream and removes the temporary file; the target stays untouched.
void abandon(PendingFile& file) {
  if (file.stream != nullptr) std::fclose(file.stream);
  file.stream = nullptr;
  hold_interrupts();
  file.left_behind = !remove_temporary(file.target);
  release_interrupts(nullptr);
}

// The target itself, for writing in place.
bool begin_in_place(PendingFile& file, SystemReason& reason) {
  file.stream = open_in_place(file.target, reason);
  file.in_place = file.stream != nullptr;
  return file.in_place;
}

// Written in place, the target is already being changed: once a byte has reached it, a
// failure leaves it neither the earlier bank nor the new one.
bool finish_in_place(PendingFile& file, int write_error, SystemReason& reason) {
  std::FILE* stream = file.stream;
  file.stream = nullptr;
  bool done = false;
  bool touched = true;
  if (write_error == 0 && truncate_here(stream, reason)) {
    done = sync_and_close(stream, reason);
  } else {
    if (write_error != 0) set_errno_reason(reason, write_error);
    touched = close_in_place(stream);
  }
  if (!done && touched) add_note(reason, "; written in place, the bank may be incomplete");
  return done;
}

bool finish_by_rename(PendingFile& file, int write_error, SystemReason& reason) {
  if (write_error != 0) {
    set_errno_reason(reason, write_error);
    abandon(file);
    return false;
  }
  std::FILE* stream = file.stream;
  file.stream = nullptr;
  if (!sync_and_close(stream, reason)) {
    abandon(file);
    return false;
  }
  hold_interrupts();
  const bool renamed = rename_over(file.target, reason);
  if (!renamed) file.left_behind = !remove_temporary(file.target);
  release_interrupts(nullptr);
  if (!renamed) return false;
  // The new file is in place, but a power cut could still undo the rename: a failure to
  // make it durable is reported as a failure, saying what is in place.
  if (sync_folder(file.target, reason)) return true;
  const SystemReason cause = reason;
  std::snprintf(reason.text, sizeof reason.text, "written, but its folder cannot be synced: %.200s",
                cause.text);
  return false;
}

bool refuse(SystemReason& reason, const char* why) {
  reason.error = 0;
  std::snprintf(reason.text, sizeof reason.text, "%s", why);
  return false;
}

bool open_pending(const char* name, const FileId& source, PendingFile& file, SystemReason& reason) {
  int error = find_target(name, file.target);
  const FileKind kind = file.target.kind;
  // Compared with the source as it was read, never again by a path; the caller says so.
  file.is_source = error == 0 && is_file(file.target, source);
  if (file.is_source) return false;
  if (error == 0 && kind == FileKind::kFolder) error = EISDIR;
  if (error == 0 && kind == FileKind::kOther) return refuse(reason, "not a regular file");
  if (error == 0 && kind == FileKind::kLinkToNothing)
    return refuse(reason, "it is a link to nothing");
  if (error == 0 && another_users_in_shared_folder(file.target)) {
    return refuse(reason, "it belongs to another user in a shared folder");
  }
  if (error == 0) error = refuses_writing(file.target);
  if (error != 0) {
    set_errno_reason(reason, error);
    return false;
  }
  const bool replacing = kind == FileKind::kRegular;
  hold_interrupts();
  file.stream = create_temporary(file.target, replacing, reason);
  release_interrupts(file.stream != nullptr ? &file.target : nullptr);
  if (file.stream == nullptr) {
    // A folder that takes no new file, holding a bank the user may write.
    const bool refused = reason.error == EACCES || reason.error == EPERM;
    return replacing && refused && begin_in_place(file, reason);
  }
  if (!replacing) return true;
  switch (copy_attributes(file.stream, file.target, reason)) {
    case Copied::kAll:
      return true;
    case Copied::kNotOwner:
    case Copied::kUnreadable:
      // Renamed over it, the new file would be this user's, or lack what the user may not
      // read: the same file keeps its owner and everything it has.
      abandon(file);
      return !file.left_behind && begin_in_place(file, reason);
    case Copied::kFailed:
      break;
  }
  abandon(file);
  return false;
}

}  // namespace

bool begin_replace(const char* name, const FileId& source, PendingFile& file,
                   SystemReason& reason) {
  file.stream = nullptr;
  file.in_place = false;
  file.left_behind = false;
  if (open_pending(name, source, file, reason)) return true;
  close_target(file.target);
  return false;
}

bool finish_replace(PendingFile& file, int write_error, SystemReason& reason) {
  const bool done = file.in_place ? finish_in_place(file, write_error, reason)
                                  : finish_by_rename(file, write_error, reason);
  close_target(file.target);
  return done;
}
