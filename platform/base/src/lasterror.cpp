/*
 * Keeps one last-error value per thread and translates errno values into the Win32 numbers stored
 * there. A thread reads back only what was set on it, starting from 0.
 */
#include "zen/base/lasterror.h"

#include <cerrno>

namespace zen {

namespace {
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

uint32_t Win32FromErrno(int err) {
  switch (err) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EMFILE:
    case ENFILE: return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EAGAIN: return kErrorLockViolation;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EEXIST: return kErrorFileExists;
    case EINVAL:
    case ESPIPE: return kErrorInvalidParameter;
    case EPIPE: return kErrorBrokenPipe;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case EFBIG:
    case EOVERFLOW: return kErrorInvalidParameter;
    case ENOTSUP: return kErrorNotSupported;
    case EIO: return kErrorReadFault;
    // A nonzero errno without a case of its own still gives a nonzero code, so a failure never
    // reads as kErrorSuccess.
    default: return kErrorInvalidData;
  }
}

// Passing 0 clears the thread's value. Take errno straight after the failed call, since a later
// library call may overwrite it.
uint32_t SetLastErrorFromErrno(int err) {
  uint32_t code = Win32FromErrno(err);
  t_lastError = code;
  return code;
}

}  // namespace zen
