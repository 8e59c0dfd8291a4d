// Writing a file through a temporary name beside it, renamed into place only
// when the whole content is on disk: a crash, a kill or a full disk leaves the
// previous content, never a torn file.
//
// The temporary name is fixed per destination (".NAME.tmp", shortened with a
// hash when that would exceed the folder's name limit) and held under a lock
// while it is written: the next write to the same destination removes one
// that a killed writer left behind, and two writers of one destination at
// once do not write into each other's file. A destination that is a symbolic
// link is resolved first, so the file it points to is replaced and the link
// stays; the replacement keeps the permission bits of the file it replaces.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zen {

class ReplaceFile {
 public:
  explicit ReplaceFile(const std::filesystem::path& destination);
  ~ReplaceFile();  // removes the temporary unless Commit succeeded
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  // False when the temporary could not be created; Error() says why.
  bool ok() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  // The system's error number of the failure (0 when none).
  int ErrorNumber() const { return errno_; }

  // The file that is written (the link's target for a symbolic link).
  const std::filesystem::path& Destination() const { return destination_; }
  // The temporary, for libraries that write by name (they truncate and write
  // the same file; the lock stays with this object).
  const std::filesystem::path& TempPath() const { return temp_; }
  // The temporary's descriptor, open for writing; -1 when !ok().
  int Fd() const { return fd_; }

  // Appends bytes to the temporary; false (Error() set) on a failed write.
  bool Write(std::string_view bytes);
  // Flushes the temporary, gives it the permission bits of the file it
  // replaces, renames it over the destination and flushes the folder.
  bool Commit();

  // The temporary name used for `destination` (no link resolved).
  static std::filesystem::path TempNameFor(const std::filesystem::path& destination);

 private:
  bool Fail(const std::string& what, int err);

  std::filesystem::path destination_, temp_;
  std::string error_;
  int errno_ = 0;
  int fd_ = -1;
  unsigned keepMode_ = 0;
  bool replaces_ = false;
  bool committed_ = false;
};

// The whole content in one call; false with the reason in `why`.
bool WriteFileReplacing(const std::filesystem::path& destination, std::string_view bytes,
                        std::string* why = nullptr);

// Flushes a folder's entries (after a rename or an unlink in it); false on
// failure.
bool SyncFolder(const std::filesystem::path& folder);

}  // namespace zen
