#include "platform/support_defs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
