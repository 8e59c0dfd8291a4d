/*
 * Turns AVI codes into readable text and looks up a single RIFF chunk without loading the file.
 * The search goes through a caller's read callback, so the same walk serves any byte source; the
 * file variant wraps a stream in such a callback. The outer loop steps over the RIFF parts, and a
 * walker scans each part's chunks, stopping at the first match. Sizes come from the data itself,
 * so they are clamped to the enclosing range before a body is read.
 */
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "zen/avi/avi.h"
#include "zen/base/byteorder.h"

namespace zen::avi {

std::string FourCCText(uint32_t f) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((f >> (8 * i)) & 0xFF);
    s[static_cast<size_t>(i)] = (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

// Code 0 gives an empty string, without the step. The table is indexed by the distance from
// AVIERR_UNSUPPORTED, so its order must follow the numeric order of the codes.
std::string aviErrorText(const std::string& step, uint32_t code) {
  if (code == 0) return {};
  static const char* const names[] = {
      "AVIERR_UNSUPPORTED", "AVIERR_BADFORMAT", "AVIERR_MEMORY",   "AVIERR_INTERNAL",      "AVIERR_BADFLAGS",
      "AVIERR_BADPARAM",    "AVIERR_BADSIZE",   "AVIERR_BADHANDLE", "AVIERR_FILEREAD",      "AVIERR_FILEWRITE",
      "AVIERR_FILEOPEN",    "AVIERR_COMPRESSOR", "AVIERR_NOCOMPRESSOR", "AVIERR_READONLY",  "AVIERR_NODATA",
      "AVIERR_BUFFERTOOSMALL", "AVIERR_CANTCOMPRESS"};
  std::string name;
  if (code >= AVIERR_UNSUPPORTED && code <= AVIERR_CANTCOMPRESS) name = names[code - AVIERR_UNSUPPORTED];
  else if (code == AVIERR_USERABORT) name = "AVIERR_USERABORT";
  else if (code == AVIERR_ERROR) name = "AVIERR_ERROR";
  else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Unknown Error %08X", code);
    name = buf;
  }
  return step + " : " + name;
}

namespace {

// State of one search, shared by all parts, so the visited limit covers the whole call. It is
// filled by position in findChunk(): keep the order of the fields.
struct Walker {
  const ReadAt& read;
  uint64_t fileSize;
  uint32_t want;
  size_t maxBody;
  std::optional<std::vector<uint8_t>> found;
  int visited = 0;

  bool header(uint64_t at, uint32_t& id, uint64_t& size) {
    uint8_t h[8];
    if (at + 8 > fileSize || read(at, h, 8) != 8) return false;
    id = zen::load_le32(h);
    size = zen::load_le32(h + 4);
    return true;
  }

  // Walks the chunks in [begin, end); descends into LIST hdrl when asked.
  void walk(uint64_t begin, uint64_t end, bool topLevel) {
    uint64_t at = begin;
    while (!found && at + 8 <= end && ++visited < 1'000'000) {
      uint32_t id;
      uint64_t size;
      if (!header(at, id, size)) return;
      uint64_t body = at + 8;
      // A chunk claiming more than its parent holds is cut at the parent's end.
      uint64_t bodyEnd = std::min(body + size, end);
      // Tested before descending, so a wanted "LIST" is returned itself. The body is cut to
      // maxBody without notice.
      if (id == want) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(bodyEnd - body, maxBody));
        std::vector<uint8_t> data(n);
        if (n && read(body, data.data(), n) != n) return;
        found = std::move(data);
        return;
      }
      if (topLevel && id == FourCC("LIST") && size >= 4) {
        uint8_t t[4];
        // The nested walk passes false, so lists inside hdrl are stepped over, not entered.
        if (read(body, t, 4) == 4 && zen::load_le32(t) == FourCC("hdrl")) walk(body + 4, bodyEnd, false);
      }
      // Every step moves forward, so a tree cannot loop.
      at = body + size + (size & 1);
    }
  }
};
}  // namespace

std::optional<std::vector<uint8_t>> findChunk(const ReadAt& read, uint64_t fileSize, uint32_t fourcc,
                                              size_t maxBody) {
  Walker w{read, fileSize, fourcc, maxBody, std::nullopt};
  uint64_t at = 0;
  int parts = 0;
  while (!w.found && at + 12 <= fileSize && parts++ < 100000) {
    uint8_t h[12];
    if (read(at, h, 12) != 12) break;
    uint64_t size = zen::load_le32(h + 4);
    if (zen::load_le32(h) != FourCC("RIFF") || size < 4) break;
    uint32_t form = zen::load_le32(h + 8);
    uint64_t end = std::min(at + 8 + size, fileSize);
    if (form == FourCC("AVI ") || form == FourCC("AVIX")) w.walk(at + 12, end, true);
    // Odd sizes carry a pad byte: a part at 0 with size 13 puts the next at 22.
    at = at + 8 + size + (size & 1);
  }
  return w.found;
}

std::optional<std::vector<uint8_t>> findChunkInFile(const std::string& path, uint32_t fourcc, size_t maxBody) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  ReadAt read = [&](uint64_t off, uint8_t* buf, size_t len) -> size_t {
    // A read that hit the end leaves the stream failed, and later seeks would fail too without
    // this.
    in.clear();
    in.seekg(static_cast<std::streamoff>(off));
    in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(len));
    return static_cast<size_t>(in.gcount());
  };
  return findChunk(read, static_cast<uint64_t>(size), fourcc, maxBody);
}

}  // namespace zen::avi
