/*
 * Loads a regular file into memory in one piece and explains failures in short texts, with two
 * helpers that test a path's type. Symbolic links are followed, so the target's type is what
 * counts. ReadWholeFile opens first and then checks type and size on the descriptor, so the path
 * cannot be switched to another file between check and read.
 */
#include "zen/base/wholefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zen {

namespace {

std::string ErrnoText(int e) {
  switch (e) {
    case ENOENT: return "file does not exist";
    case ENAMETOOLONG: return "file name too long";
    case EISDIR: return "not a regular file";
    default: return std::strerror(e);
  }
}

void Say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

// An empty result means the path is a regular file; it does not show that the file can be opened.
std::string RegularFileProblem(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return ErrnoText(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return {};
}

// A path that stat cannot reach gives false, the same as a regular file.
bool ExistsButIsNotRegularFile(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string* why, std::uintmax_t limit) {
  // Opened without blocking so that a FIFO does not hang the open; the
  // descriptor's own type is what is checked.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    Say(why, ErrnoText(errno));
    return std::nullopt;
  }
  // Closes the descriptor on every return below, and also if allocating the string throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Say(why, ErrnoText(errno));
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    Say(why, "not a regular file");
    return std::nullopt;
  }
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  // Tested before the allocation, so an oversized file costs no memory; a size equal to the limit
  // is accepted.
  if (size > limit) {
    Say(why, "file larger than " + std::to_string(limit) + " bytes");
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  // read may deliver fewer bytes than asked, so it repeats until the size measured above is
  // reached. Bytes appended meanwhile are left out, and a size of 0 gives an empty string, not
  // nullopt.
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Say(why, ErrnoText(errno));
      return std::nullopt;
    }
    if (n == 0) {
      Say(why, "file cut short while being read");
      return std::nullopt;
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace zen
