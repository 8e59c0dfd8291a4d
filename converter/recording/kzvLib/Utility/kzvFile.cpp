#include "kzvLib/Utility/kzvFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "zen/base/lasterror.h"

namespace {

// Opens path in one of the kzvOpenMode modes and takes the lock that stands
// for its share mode. Returns the descriptor, or -1 with the last error set.
int OpenLocked(const char* path, int mode) {
  if (path == nullptr) {
    zen::SetLastError(zen::kErrorInvalidParameter);
    return -1;
  }
  int flags = O_CLOEXEC;
  short lockType = F_WRLCK;
  bool truncate = false;
  switch (mode) {
    case kzvModeRead: flags |= O_RDONLY; lockType = F_RDLCK; break;
    // No O_TRUNC here: the file is emptied only after the lock is ours, so a
    // writer that is refused never destroys a file somebody holds.
    case kzvModeCreate: flags |= O_WRONLY | O_CREAT; truncate = true; break;
    case kzvModeReadWrite: flags |= O_RDWR | O_CREAT; break;
    case kzvModeEditExisting: flags |= O_RDWR; break;
    default: zen::SetLastError(zen::kErrorInvalidParameter); return -1;
  }

  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    zen::SetLastErrorFromErrno(errno);
    return -1;
  }

  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    zen::SetLastErrorFromErrno(err);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    zen::SetLastError(zen::kErrorAccessDenied);
    return -1;
  }

  struct flock lk {};
  lk.l_type = lockType;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // the whole file, however it grows
  if (::fcntl(fd, F_OFD_SETLK, &lk) != 0) {
    int err = errno;
    if (err == EAGAIN || err == EACCES) {
      ::close(fd);
      zen::SetLastError(zen::kErrorSharingViolation);
      return -1;
    }
    // File systems without lock support (ENOLCK, EINVAL) still serve the
    // file; sharing is then not enforced there.
    if (err != ENOLCK && err != EINVAL) {
      ::close(fd);
      zen::SetLastErrorFromErrno(err);
      return -1;
    }
  }

  // Devices and pipes have nothing to empty. A file that is already empty is
  // left alone: truncating it anyway makes ext4 flush its blocks on close.
  struct stat now {};
  const bool empty = ::fstat(fd, &now) == 0 && now.st_size == 0;
  if (truncate && S_ISREG(st.st_mode) && !empty && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    zen::SetLastErrorFromErrno(err);
    return -1;
  }
  return fd;
}

// lseek with Win32-style errors. Returns false with the last error set.
bool SeekFd(int fd, int64_t distance, uint32_t method, uint64_t& newPos) {
  if (fd < 0) {
    zen::SetLastError(zen::kErrorInvalidHandle);
    return false;
  }
  int whence;
  switch (method) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: zen::SetLastError(zen::kErrorInvalidParameter); return false;
  }
  off_t r = ::lseek(fd, static_cast<off_t>(distance), whence);
  if (r < 0) {
    int err = errno;
    // A target before the start of the file is the "negative seek" failure.
    zen::SetLastError(err == EINVAL ? zen::kErrorNegativeSeek : zen::Win32FromErrno(err));
    return false;
  }
  newPos = static_cast<uint64_t>(r);
  return true;
}

}  // namespace

// ---- kzvRfile -------------------------------------------------------------

kzvRfile::kzvRfile() = default;

kzvRfile::kzvRfile(const char* path) { Open(path); }

kzvRfile::~kzvRfile() = default;

void kzvRfile::ReleaseHandle() { CloseHandle(); }

void kzvRfile::Open(const char* path) {
  ReleaseHandle();
  m_path = path ? path : "";
  m_pos = 0;
  Adopt(OpenLocked(path, kzvModeRead));
}

uint64_t kzvRfile::Seek(int64_t distance, uint32_t method) {
  uint64_t pos = 0;
  if (!SeekFd(Fd(), distance, method, pos)) throw XSeek{};
  m_pos = pos;
  return pos;
}

size_t kzvRfile::Read(void* buffer, size_t count) {
  int fd = Fd();
  if (fd < 0) {
    zen::SetLastError(zen::kErrorInvalidHandle);
    throw XRead{};
  }
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done;
    if (chunk > size_t(INT_MAX)) chunk = size_t(INT_MAX) & ~size_t(4095);
    ssize_t n = ::read(fd, p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      zen::SetLastErrorFromErrno(errno);
      throw XRead{};
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return done;
}

uint64_t kzvRfile::GetFileSize() {
  int fd = Fd();
  if (fd < 0) {
    zen::SetLastError(zen::kErrorInvalidHandle);
    return UINT64_MAX;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    zen::SetLastErrorFromErrno(errno);
    return UINT64_MAX;
  }
  return static_cast<uint64_t>(st.st_size);
}

// ---- kzvWfile -------------------------------------------------------------

kzvWfile::kzvWfile() = default;

kzvWfile::kzvWfile(const char* path) { Open(path); }

kzvWfile::~kzvWfile() = default;

void kzvWfile::ReleaseHandle() { CloseHandle(); }

void kzvWfile::Open(const char* path) {
  ReleaseHandle();
  m_path = path ? path : "";
  m_pos = 0;
  Adopt(OpenLocked(path, kzvModeCreate));
}

uint64_t kzvWfile::Seek(int64_t distance, uint32_t method) {
  uint64_t pos = 0;
  if (!SeekFd(Fd(), distance, method, pos)) throw XSeek{};
  m_pos = pos;
  return pos;
}

namespace {
thread_local int t_lastWriteErrno = 0;
}  // namespace

int kzvWfile::LastWriteErrno() { return t_lastWriteErrno; }

size_t kzvWfile::Write(const void* buffer, size_t count) {
  int fd = Fd();
  if (fd < 0) {
    zen::SetLastError(zen::kErrorInvalidHandle);
    t_lastWriteErrno = EBADF;
    throw XWrite{};
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    size_t chunk = count - done;
    if (chunk > size_t(INT_MAX)) chunk = size_t(INT_MAX) & ~size_t(4095);
    ssize_t n = ::write(fd, p + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      t_lastWriteErrno = errno;
      zen::SetLastErrorFromErrno(errno);
      throw XWrite{};
    }
    if (n == 0) {
      t_lastWriteErrno = ENOSPC;  // a write that takes nothing: the disk is full
      zen::SetLastError(zen::kErrorWriteFault);
      throw XWrite{};
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

// ---- kzvRWfile ------------------------------------------------------------

kzvRWfile::kzvRWfile(const char* path, int mode) { Open(path, mode); }

kzvRWfile::~kzvRWfile() {
  // Both sides may hold the same descriptor: close it exactly once.
  kzvRWfile::ReleaseHandle();
}

void kzvRWfile::ReleaseHandle() {
  if (kzvRfile::IsValid() && kzvWfile::IsValid() && kzvRfile::Fd() == kzvWfile::Fd()) {
    kzvWfile::Forget(HandleState::Null);
    kzvRfile::CloseHandle();
    return;
  }
  kzvRfile::CloseHandle();
  kzvWfile::CloseHandle();
}

int kzvRWfile::Open(const char* path, int mode) {
  ReleaseHandle();
  int fd = OpenLocked(path, mode);
  kzvRfile::Adopt(fd);
  kzvWfile::Adopt(fd);
  kzvRfile::m_path = kzvWfile::m_path = path ? path : "";
  kzvRfile::m_pos = kzvWfile::m_pos = 0;
  return fd;
}
