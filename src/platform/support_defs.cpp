// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/support_defs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Converts between errno values and platform status codes, words a status for messages, and stops
// the process when an invariant is broken. status_text asks status_errno first, so a status with
// an errno counterpart gets strerror's text and the rest fall through to a short table or a plain
// number. Texts that are built rather than constant sit in per-thread buffers, so a later call on
// the same thread can overwrite them. Both abort functions flush stderr first, because abort need
// not flush it.
void debugger(const char* message) {
  std::fprintf(stderr, "ferljet: debugger: %s\n", message ? message : "");
  std::fflush(stderr);
  std::abort();
}

void fj_assert_failed(const char* expr, const char* file, int line) {
  std::fprintf(stderr, "ferljet: assertion failed: %s (%s:%d)\n", expr, file, line);
  std::fflush(stderr);
  std::abort();
}

status_t errno_to_status(int err) {
  switch (err) {
    case 0: return B_OK;
    case ENOMEM: return B_NO_MEMORY;
    case EIO: return B_IO_ERROR;
    case EACCES:
    // Two errno values share this status, so the way back is not exact: EPERM returns from
    // status_errno as EACCES.
    case EPERM: return B_PERMISSION_DENIED;
    case EINVAL: return B_BAD_VALUE;
    case ENOENT: return B_ENTRY_NOT_FOUND;
    case EEXIST: return B_FILE_EXISTS;
    case ENAMETOOLONG: return B_NAME_TOO_LONG;
    case ENOTDIR: return B_NOT_A_DIRECTORY;
    case EISDIR: return B_IS_A_DIRECTORY;
    case ENOTEMPTY: return B_DIRECTORY_NOT_EMPTY;
    case ENOSPC: return B_DEVICE_FULL;
    case EROFS: return B_READ_ONLY_DEVICE;
    case ELOOP: return B_LINK_LIMIT;
    case EBUSY: return B_BUSY;
    case EINTR: return B_INTERRUPTED;
    case EAGAIN: return B_WOULD_BLOCK;
    case ETIMEDOUT: return B_TIMED_OUT;
    case ENODATA: return B_ENTRY_NOT_FOUND;
    case ENOTSUP: return B_NOT_SUPPORTED;
    case EBADF: return B_FILE_ERROR;
    default: return B_ERROR;
  }
}

namespace {

// strerror's text with a lower-case first letter, kept per errno value.
const char* errnoText(int err) {
  static thread_local char text[128];
  const char* s = ::strerror(err);
  std::snprintf(text, sizeof text, "%s", s != nullptr ? s : "unknown error");
  // A capital second letter marks an acronym, which keeps its case: "No such file" becomes "no
  // such file", but "RPC" stays.
  if (text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) text[0] = char(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

int status_errno(status_t status) {
  // The range test excludes the base itself, so base + 28 gives 28 and the result is never 0.
  if (B_IS_POSIX_ERROR(status)) return int(status - B_POSIX_ERROR_BASE);
  switch (status) {
    case B_NO_MEMORY: return ENOMEM;
    case B_IO_ERROR: return EIO;
    case B_PERMISSION_DENIED: return EACCES;
    case B_BAD_VALUE: return EINVAL;
    case B_TIMED_OUT: return ETIMEDOUT;
    case B_INTERRUPTED: return EINTR;
    case B_WOULD_BLOCK: return EAGAIN;
    case B_BUSY: return EBUSY;
    case B_ENTRY_NOT_FOUND: return ENOENT;
    case B_FILE_EXISTS: return EEXIST;
    case B_DEVICE_FULL: return ENOSPC;
    case B_READ_ONLY_DEVICE: return EROFS;
    case B_NOT_SUPPORTED: return ENOTSUP;
    case B_FILE_ERROR: return EBADF;
    default: return 0;
  }
}

const char* status_text(status_t status) {
  if (const int err = status_errno(status); err != 0) return errnoText(err);
  switch (status) {
    case B_OK: return "no error";
    case B_CANCELED: return "cancelled";
    case B_BAD_DATA: return "bad data";
    default: break;
  }
  static thread_local char text[48];
  // The longest int32 takes 11 characters, so 48 bytes are ample.
  std::snprintf(text, sizeof text, "error %d", int(status));
  return text;
}
