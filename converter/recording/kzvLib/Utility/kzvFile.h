// The files the recording readers and writers go through. Opening never
// throws: the owner tests IsValid() and reports the path itself. Seeks, reads
// and writes on a file that is not open, and failed system calls, throw the
// empty marker exceptions below with the thread's last error (Win32 numbering,
// zen::GetLastError) still describing the cause when they are caught.
//
// Sharing: a reader takes a shared lock on the whole file, a writer an
// exclusive one (open-file-description locks, taken without waiting). A
// conflicting open fails with last error 32 (sharing violation). The locks are
// advisory: they bind only programs that open files through these classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kzvLib/Utility/ByteOrder.h"
#include "kzvLib/Utility/handle.h"

// Seek origins.
inline constexpr uint32_t FILE_BEGIN = 0;
inline constexpr uint32_t FILE_CURRENT = 1;
inline constexpr uint32_t FILE_END = 2;

// Open modes of kzvRWfile.
enum kzvOpenMode : int {
  kzvModeRead = 1,        // read, shared with readers, existing file only
  kzvModeCreate = 2,      // write, unshared, created or emptied
  kzvModeReadWrite = 3,   // read and write, unshared, created when missing
  kzvModeEditExisting = 4 // read and write, unshared, existing file only
};

class kzvRfile : public Handle {
public:
  struct XSeek {};
  struct XRead {};

  kzvRfile();
  explicit kzvRfile(const char* path);
  explicit kzvRfile(const std::string& path) : kzvRfile(path.c_str()) {}
  ~kzvRfile() override;

  // Opens path for reading, shared with other readers. Whatever was open
  // before is closed first.
  virtual void Open(const char* path);
  void Open(const std::string& path) { Open(path.c_str()); }

  // Moves the file position (FILE_BEGIN, FILE_CURRENT, FILE_END) and returns
  // the new one; throws XSeek.
  uint64_t Seek(int64_t distance, uint32_t method);
  // Reads up to count bytes; fewer only at end of file. Throws XRead.
  size_t Read(void* buffer, size_t count);
  // The file's size, or all bits set (last error set) when it cannot be had.
  uint64_t GetFileSize();

  uint64_t GetPosition() const { return m_pos; }
  const std::string& GetPath() const { return m_path; }

protected:
  // Closes what this object holds; a read-write file closes its shared
  // descriptor once.
  virtual void ReleaseHandle();

  uint64_t m_pos = 0;
  std::string m_path;
};

class kzvWfile : public Handle {
public:
  struct XSeek {};
  struct XWrite {};

  kzvWfile();
  explicit kzvWfile(const char* path);
  explicit kzvWfile(const std::string& path) : kzvWfile(path.c_str()) {}
  ~kzvWfile() override;

  // Opens path for writing, unshared; an existing file is emptied, but only
  // once the exclusive lock is held, so a refused open leaves it intact.
  virtual void Open(const char* path);
  void Open(const std::string& path) { Open(path.c_str()); }

  uint64_t Seek(int64_t distance, uint32_t method);  // throws XSeek
  // Writes all count bytes or throws XWrite (disk full: last error 112).
  size_t Write(const void* buffer, size_t count);
  // The system's error number of the calling thread's last failed Write, for
  // messages (the last-error value keeps only its Win32 class).
  static int LastWriteErrno();

  uint64_t GetPosition() const { return m_pos; }
  const std::string& GetPath() const { return m_path; }

protected:
  virtual void ReleaseHandle();

  uint64_t m_pos = 0;
  std::string m_path;
};

// Read and write sides over one descriptor: a seek through either side moves
// the position both see. Call the sides' operations by their qualified names
// (kzvRfile::Seek, kzvWfile::Seek). Open(path) on the object opens the read
// side only; the write side's Open(path) stays reachable through a kzvWfile
// reference, which is why its hiding here is deliberate.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
class kzvRWfile : public kzvRfile, public kzvWfile {
public:
  kzvRWfile(const char* path, int mode);
  kzvRWfile(const std::string& path, int mode) : kzvRWfile(path.c_str(), mode) {}
  ~kzvRWfile() override;

  using kzvRfile::Open;  // opens the read side only
  // Opens both sides in one of the kzvOpenMode modes and returns the shared
  // descriptor, or -1 (an unknown mode fails with last error 87).
  int Open(const char* path, int mode);
  int Open(const std::string& path, int mode) { return Open(path.c_str(), mode); }

  bool IsValid() const { return kzvRfile::IsValid() || kzvWfile::IsValid(); }

protected:
  void ReleaseHandle() override;
};
#pragma GCC diagnostic pop
