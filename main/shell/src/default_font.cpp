// The default annotation font file: 267 bytes, little-endian, no header.
#include <fstream>

#include "zen/base/codepage.h"
#include "zen/base/record.h"
#include "zen/base/replace_file.h"
#include "zen/shell/settings.h"

namespace zen::shell {

namespace fs = std::filesystem;

// The record starts zeroed, so bytes no field writes are 0. The offsets are the file format and
// must match decode: size at 0, four flag bytes from 4, colour at 8, name from 12.
std::vector<uint8_t> DefaultFont::encode() const {
  std::vector<uint8_t> out(kSize, 0);
  RecordWriter w(out);
  w.i32(0, size);
  w.u8(4, bold);
  w.u8(5, italic);
  w.u8(6, underline);
  w.u8(7, strikeOut);
  w.u32(8, colour);
  w.shortText(12, 255, name, SystemCodePage());
  return out;
}

// Input shorter than kSize resets the font to its defaults and returns false; bytes beyond kSize
// are ignored. Any nonzero flag byte counts as set.
bool DefaultFont::decode(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) {
    *this = DefaultFont{};
    return false;
  }
  RecordReader r(bytes.first(kSize));
  DefaultFont f;
  f.size = r.i32(0);
  f.bold = r.u8(4) != 0;
  f.italic = r.u8(5) != 0;
  f.underline = r.u8(6) != 0;
  f.strikeOut = r.u8(7) != 0;
  f.colour = r.u32(8);
  f.name = r.shortText(12, 255, SystemCodePage());
  *this = f;
  return true;
}

// An unset or empty XDG_CONFIG_HOME falls back to .config under HOME, and under "/" if HOME is
// unset too.
fs::path DefaultFontPath() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  fs::path base = x && *x ? fs::path(x) : fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".config";
  return base / "zentaro" / "system" / "deffnt.bin";
}

// Reads at most kSize bytes. A shorter file still succeeds here, with out holding what there was,
// and is turned down later by decode.
static bool ReadFile(const fs::path& p, std::vector<uint8_t>& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  auto n = static_cast<std::streamoff>(in.tellg());
  if (n < 0) return false;
  // The record is tiny; never read more than a little past it.
  size_t want = static_cast<size_t>(std::min<std::streamoff>(n, DefaultFont::kSize));
  in.seekg(0);
  out.resize(want);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(want)));
}

DefaultFont LoadDefaultFont(const fs::path& programFolder, std::string* error) {
  DefaultFont f;
  std::error_code ec;
  // The user's file comes before the program's. The first one that exists decides: if it is
  // damaged, defaults are returned with an error and the second is not tried. If neither exists,
  // defaults come back without an error.
  for (const fs::path& p : {DefaultFontPath(), programFolder / "system" / "deffnt.bin"}) {
    if (!fs::is_regular_file(p, ec)) continue;
    std::vector<uint8_t> bytes;
    if (!ReadFile(p, bytes) || !f.decode(bytes)) {
      if (error)
        *error = "Read beyond end of file: " + p.string() + " holds " + std::to_string(bytes.size()) + " of " +
                 std::to_string(DefaultFont::kSize) + " bytes";
      return DefaultFont{};
    }
    return f;
  }
  return f;
}

bool SaveDefaultFont(const DefaultFont& f, std::string* error) {
  fs::path p = DefaultFontPath();
  std::error_code ec;
  // The result in ec is not looked at; a folder that could not be made shows up as a failure of
  // the write below.
  fs::create_directories(p.parent_path(), ec);
  const auto bytes = f.encode();
  std::string why;
  if (!WriteFileReplacing(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why)) {
    if (error) *error = "Cannot write " + p.string() + ": " + why;
    return false;
  }
  return true;
}

}  // namespace zen::shell
