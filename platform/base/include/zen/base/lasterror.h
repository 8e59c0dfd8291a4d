// The thread's last-error value, with the Win32 numbering the converter's
// exceptions and the registry statuses carry.
#pragma once

#include <cstdint>

namespace zen {

// Win32 error numbers used across the project.
enum : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorTooManyOpenFiles = 4,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorInvalidData = 13,
  kErrorOutOfMemory = 14,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorSharingViolation = 32,
  kErrorLockViolation = 33,
  kErrorHandleEof = 38,
  kErrorNotSupported = 50,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorBrokenPipe = 109,
  kErrorDiskFull = 112,
  kErrorInsufficientBuffer = 122,
  kErrorNegativeSeek = 131,
  kErrorDirNotEmpty = 145,
  kErrorAlreadyExists = 183,
  kErrorFilenameExcedRange = 206,
  kErrorMoreData = 234,
  kErrorNoMoreItems = 259,
  kErrorBadPathname = 161,
  kErrorBadFileType = 222,
  kErrorRegistryCorrupt = 1015,
  kErrorNotFound = 1168,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);

// Maps an errno value to the Win32 number callers expect.
uint32_t Win32FromErrno(int err);
// Sets the last error from errno and returns the mapped value.
uint32_t SetLastErrorFromErrno(int err);

}  // namespace zen
