// Win32 error codes for errno values, so that a diagnostic's number means the
// same on a POSIX system as on Windows, and each thread's last-error value.
#include "platform/posix/errors.h"

#include <cerrno>

namespace {

// Each thread's own, as on Windows: a port's turn on its thread reads the
// reason of its own failed write.
thread_local DWORD LastError = ERROR_SUCCESS;

struct ErrnoCode {
  int err;
  DWORD code;
};

constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},  // no such device node
    {ENXIO, ERROR_FILE_NOT_FOUND},   // node without a device behind it
    {ENODEV, ERROR_FILE_NOT_FOUND},  // no driver for the node
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_FILE_NOT_FOUND},
    {ENAMETOOLONG, ERROR_FILE_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},  // not in the dialout group
    {EPERM, ERROR_ACCESS_DENIED},
    {EBUSY, ERROR_ACCESS_DENIED},        // held exclusively: Windows says 5
    {EISDIR, ERROR_ACCESS_DENIED},       // as Windows answers for a directory
    {EWOULDBLOCK, ERROR_ACCESS_DENIED},  // flock held by another program
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOTTY, ERROR_INVALID_FUNCTION},   // not a serial device
    {EINVAL, ERROR_INVALID_PARAMETER},  // e.g. a rate the driver refuses
    {EIO, ERROR_GEN_FAILURE},           // device gone or failing
    {EPIPE, ERROR_GEN_FAILURE},
    {ENOSPC, ERROR_WRITE_FAULT},
    {ETIMEDOUT, ERROR_WRITE_FAULT},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {EINTR, ERROR_OPERATION_ABORTED},
};

}  // namespace

DWORD Win32ErrorFromErrno(int err) {
  for (const ErrnoCode &entry : kErrnoCodes) {
    if (entry.err == err) return entry.code;
  }
  return ERROR_GEN_FAILURE;
}

void SetLastErrorFromErrno(int err) { LastError = Win32ErrorFromErrno(err); }

DWORD GetLastError(void) { return LastError; }

void SetLastError(DWORD code) { LastError = code; }
