#include "zen/imagefile/imagefile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace zen::imagefile {

bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "Cannot open " + path;
    return false;
  }
  in.seekg(0, std::ios::end);
  std::streamoff n = in.tellg();
  if (n < 0) {
    if (error) *error = "Cannot read " + path;
    return false;
  }
  in.seekg(0);
  out.resize(static_cast<size_t>(n));
  if (n > 0 && !in.read(reinterpret_cast<char*>(out.data()), n)) {
    if (error) *error = "Cannot read " + path;
    return false;
  }
  return true;
}

bool writeFileAtomic(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  namespace fs = std::filesystem;
  std::string tmp = path + ".tmp~";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      if (error) *error = "Cannot write " + tmp;
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    if (error) *error = "Cannot write " + path + ": " + ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

LoadResult loadMemory(std::span<const uint8_t> b) {
  if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
    return decodeTiff(b);
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return decodeJpeg(b);
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return decodeBmp(b);
  return {cv::Mat(), "Unknown image format"};
}

LoadResult load(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string err;
  if (!readFile(path, bytes, &err)) return {cv::Mat(), err};
  LoadResult r = loadMemory(bytes);
  if (!r.ok()) r.error = path + ": " + r.error;
  return r;
}

}  // namespace zen::imagefile
