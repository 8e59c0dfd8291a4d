// A plain file written as a save must write it to survive a crash: under a
// temporary name, flushed to the disk, renamed into place and its folder
// flushed. Anchors of writers that save that way write through it, so that
// both sides of a ratio do the same necessary work and the ratio does not
// measure the disk's flush.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zenbench {

class FlushedFile {
 public:
  explicit FlushedFile(const std::string& path) : path_(path), temp_(path + ".tmp") {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ~FlushedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  FlushedFile(const FlushedFile&) = delete;
  FlushedFile& operator=(const FlushedFile&) = delete;

  bool write(const void* data, size_t n) { return fd_ >= 0 && ::write(fd_, data, n) == static_cast<ssize_t>(n); }
  // Flushes, renames into place and flushes the folder; false on a failure.
  bool commit() {
    if (fd_ < 0 || ::fsync(fd_) != 0) return false;
    ::close(fd_);
    fd_ = -1;
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) return false;
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    const bool ok = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    return ok;
  }

 private:
  std::string path_, temp_;
  int fd_ = -1;
};

}  // namespace zenbench
