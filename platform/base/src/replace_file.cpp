#include "zen/base/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zen {

namespace fs = std::filesystem;

namespace {

// FNV-1a: only names the shortened temporaries, nothing secret.
uint64_t NameHash(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

long NameMax(const fs::path& folder) {
  const long n = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

// Tries to take the write lock of an open temporary without waiting.
bool Lock(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lk) == 0) return true;
  // Without lock support the file system cannot tell a live writer from a
  // dead one: the temporary is taken over.
  return errno == ENOLCK || errno == EINVAL;
}

// The symbolic link's target (through every link), or the path itself.
fs::path Resolve(const fs::path& p) {
  fs::path cur = p;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(cur, ec)) || ec) return cur;
    fs::path target = fs::read_symlink(cur, ec);
    if (ec) return cur;
    cur = target.is_absolute() ? target : cur.parent_path() / target;
  }
  return cur;
}

}  // namespace

fs::path ReplaceFile::TempNameFor(const fs::path& destination) {
  const std::string name = destination.filename().string();
  std::string temp = "." + name + ".tmp";
  const long max = NameMax(destination.parent_path());
  if (static_cast<long>(temp.size()) > max) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(NameHash(name)));
    const std::size_t keep = static_cast<std::size_t>(std::max<long>(max - 1 - 17 - 4, 1));
    // Appended in turn: a literal in front of a temporary string makes GCC 12
    // warn falsely (-Wrestrict) about the insert it inlines.
    std::string shortened = ".";
    shortened.append(name, 0, keep).append(hash).append(".tmp");
    temp = std::move(shortened);
  }
  return destination.parent_path() / temp;
}

ReplaceFile::ReplaceFile(const fs::path& destination) : destination_(Resolve(destination)) {
  temp_ = TempNameFor(destination_);
  // A new file gets the usual bits (the umask applies); a replacement is
  // created with the bits of the file it replaces, so that its content is
  // never more widely readable than before, and they are set exactly at Commit.
  struct stat st {};
  mode_t mode = 0666;
  if (::stat(destination_.c_str(), &st) == 0) {
    mode = st.st_mode & 0777;
    keepMode_ = st.st_mode & 07777;
    replaces_ = true;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      if (!Lock(fd)) {
        ::close(fd);
        Fail("cannot lock " + temp_.string(), errno);
        return;
      }
      fd_ = fd;
      return;
    }
    if (errno != EEXIST) {
      Fail("cannot create " + temp_.string(), errno);
      return;
    }
    // One left behind: stale unless a live writer holds its lock.
    fd = ::open(temp_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      const bool stale = Lock(fd);
      ::close(fd);
      if (!stale) {
        Fail(destination_.string() + " is being written by another process", EBUSY);
        return;
      }
    }
    ::unlink(temp_.c_str());
  }
  Fail("cannot create " + temp_.string(), EEXIST);
}

ReplaceFile::~ReplaceFile() {
  if (fd_ >= 0) {
    if (!committed_) ::unlink(temp_.c_str());
    ::close(fd_);
  }
}

bool ReplaceFile::Fail(const std::string& what, int err) {
  error_ = what + ": " + std::strerror(err);
  errno_ = err;
  return false;
}

bool ReplaceFile::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write " + temp_.string(), n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReplaceFile::Commit() {
  if (fd_ < 0) return false;
  if (committed_) return true;
  if (replaces_ && ::fchmod(fd_, keepMode_) != 0)
    return Fail("cannot set the permissions of " + temp_.string(), errno);
  if (::fsync(fd_) != 0) return Fail("cannot flush " + temp_.string(), errno);
  if (::rename(temp_.c_str(), destination_.c_str()) != 0)
    return Fail("cannot rename " + temp_.string() + " to " + destination_.string(), errno);
  committed_ = true;
  if (!SyncFolder(destination_.parent_path())) return Fail("cannot flush the folder of " + destination_.string(), errno);
  return true;
}

bool WriteFileReplacing(const fs::path& destination, std::string_view bytes, std::string* why) {
  ReplaceFile f(destination);
  const bool ok = f.ok() && f.Write(bytes) && f.Commit();
  if (!ok && why) *why = f.Error();
  return ok;
}

bool SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot flush a folder
  ::close(fd);
  return ok;
}

}  // namespace zen
