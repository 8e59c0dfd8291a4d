#include "zen/imagefile/imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "zen/base/replace_file.h"

namespace zen::imagefile {

namespace {
// Reads the whole file into reserve(file size)[0..size). Plain read(2)
// calls straight into the caller's buffer: no stream buffer in between.
// reserve returns null when it cannot provide the bytes.
template <class Reserve>
bool readInto(const std::string& path, Reserve reserve, size_t& size, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "Cannot open " + path;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) {
    ::close(fd);
    if (error) *error = "Cannot read " + path;
    return false;
  }
  // A folder or a device has no size to read by.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "Cannot read " + path + ": not a regular file";
    return false;
  }
  const auto n = static_cast<size_t>(st.st_size);
  uint8_t* buf = reserve(n);
  if (!buf && n > 0) {
    ::close(fd);
    if (error) *error = "Cannot read " + path + ": out of memory";
    return false;
  }
  size = 0;
  bool failed = false;
  while (size < n) {
    const ssize_t r = ::read(fd, buf + size, n - size);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) failed = true;
    if (r <= 0) break;  // a file that shrank meanwhile ends here
    size += static_cast<size_t>(r);
  }
  ::close(fd);
  if (failed) {
    if (error) *error = "Cannot read " + path;
    return false;
  }
  return true;
}
}  // namespace

bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string* error) {
  // Read into a vector of its own, so `out` stays as it was on failure.
  std::vector<uint8_t> bytes;
  size_t size = 0;
  auto reserve = [&](size_t n) -> uint8_t* {
    try {
      bytes.resize(n);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return bytes.data();
  };
  if (!readInto(path, reserve, size, error)) return false;
  bytes.resize(size);
  out.swap(bytes);
  return true;
}

bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  std::string why;
  if (zen::WriteFileReplacing(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              &why))
    return true;
  if (error) *error = "Cannot write " + path + ": " + why;
  return false;
}

Format formatOf(std::span<const uint8_t> b) {
  if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
    return Format::Tiff;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return Format::Jpeg;
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return Format::Bmp;
  return Format::Unknown;
}

LoadResult loadMemory(std::span<const uint8_t> b) {
  switch (formatOf(b)) {
    case Format::Tiff: return decodeTiff(b);
    case Format::Jpeg: return decodeJpeg(b);
    case Format::Bmp: return decodeBmp(b);
    case Format::Unknown: break;
  }
  return {cv::Mat(), "Unknown image format"};
}

LoadResult load(const std::string& path) {
  // The file buffer is kept per thread: a sequence loads one file per frame,
  // and fresh pages for every file cost more than decoding it. A buffer
  // grown by an unusually large file is given back.
  thread_local std::unique_ptr<uint8_t[]> buffer;
  thread_local size_t capacity = 0;
  constexpr size_t kKeep = size_t{256} << 20;
  size_t size = 0;
  std::string err;
  auto reserve = [&](size_t n) -> uint8_t* {
    if (n > capacity) {
      buffer.reset(new (std::nothrow) uint8_t[n]);
      capacity = buffer ? n : 0;
    }
    return buffer.get();
  };
  if (!readInto(path, reserve, size, &err)) return {cv::Mat(), err};
  LoadResult r = loadMemory(std::span<const uint8_t>(buffer.get(), size));
  if (capacity > kKeep) buffer.reset(), capacity = 0;
  if (!r.ok()) r.error = path + ": " + r.error;
  return r;
}

}  // namespace zen::imagefile
