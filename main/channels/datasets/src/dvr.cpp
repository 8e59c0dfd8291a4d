/*
 * Turns DVR and DV5 report files into one TDV5Block and a list of test objects. A DVR file passes
 * through a TDVRRecord first, a map from byte offsets in the current layout to texts: LoadDVRFile
 * fills it from the current or the old layout, and DVRToReport then sorts the texts into the
 * block, so only the loader knows about the two layouts. A DV5 file is decoded straight into the
 * block, and its test objects come from a second file beside it. Both current formats are
 * unscrambled with the key that LoadDvrKey reads; texts become UTF-8 only after unscrambling,
 * since the key works on the stored bytes.
 */
#include "zen/datasets/dvr.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "zen/base/codepage.h"
#include "zen/base/paths.h"
#include "zen/base/wholefile.h"
#include "zen/datasets/text_file.h"
#include "zen/shell/nt_registry.h"
#include "zen/shell/settings.h"

namespace zen::datasets {

namespace fs = std::filesystem;

// Strips one line end, CR LF or LF, before the length is checked, so a key saved with a final
// newline is accepted but one followed by two is not. Blanks count as key characters and are kept.
std::optional<DvrKey> ParseDvrKey(const std::string& bytes) {
  std::string s = bytes;
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0)
    s.resize(s.size() - 2);
  else if (!s.empty() && s.back() == '\n')
    s.pop_back();
  if (s.size() != kDvrKeyLength) return std::nullopt;
  DvrKey k;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c > 0x7e) return std::nullopt;
    k.chars[i] = c;
  }
  return k;
}

std::variant<DvrKey, std::string> LoadDvrKey(const fs::path& file) {
  // Read only when it is a regular file of at most a kilobyte: a device
  // named as the key would otherwise be read without end.
  std::string why;
  const std::optional<std::string> bytes = ReadWholeFile(file, &why, 1024);
  // The cases are told apart by the wording ReadWholeFile leaves in `why`; if that wording
  // changes, they fall through to the general message below.
  if (!bytes && why.rfind("file larger", 0) == 0) return "bad scramble key file: " + file.string();
  if (!bytes && why == "file does not exist") return "no scramble key: " + file.string();
  if (!bytes) return "no scramble key: " + file.string() + " (" + why + ")";
  auto k = ParseDvrKey(*bytes);
  if (!k)
    return "bad scramble key file: " + file.string() + " (252 printable ASCII characters expected)";
  return *k;
}

// Looks at the settings key first, then XDG_CONFIG_HOME, then HOME, and last the current folder.
// An empty value counts as unset at the first two steps. The path is not checked for existence
// here; LoadDvrKey reports a missing file.
fs::path DefaultDvrKeyPath() {
  try {
    shell::NTRegistry reg;
    reg.setRoot(HKEY_CURRENT_USER);
    if (reg.OpenKey(shell::kSettingsKey, false) == 0) {
      std::string v;
      // A failed read is caught here, inside the outer try, so that the key is still closed and
      // `v` stays empty, which leads on to the environment.
      try {
        v = reg.ReadString("DVRKeyFile");
      } catch (const std::exception&) {
      }
      reg.closeKey();
      if (!v.empty()) return v;
    }
  } catch (const std::exception&) {
  }
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home ? home : ".") / ".config";
  }
  return base / "zentaro" / "dvr.key";
}

// An exclusive or, so the same call scrambles and unscrambles. The key starts again at its first
// character for each text, so fields must be passed one at a time and without their length byte.
std::string ScrambleDVRText(const std::string& text, const DvrKey& key) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ key.chars[i % kDvrKeyLength]);
  return out;
}

namespace {

// A length-prefixed string of a field of `size` bytes at `off`; the length
// byte is clamped to the field.
std::string RawString(const std::vector<unsigned char>& raw, std::size_t off, std::size_t size) {
  // A field that does not lie wholly inside the data gives an empty text, not a part of one.
  if (off + size > raw.size() || size == 0) return {};
  std::size_t len = std::min<std::size_t>(raw[off], size - 1);
  return std::string(reinterpret_cast<const char*>(raw.data()) + off + 1, len);
}

std::string Utf8(const std::string& bytes) { return DecodeToUtf8(bytes, SystemCodePage()); }

// The offset is that of the length byte, and the size includes it: a field of 21 bytes holds at
// most 20 characters.
struct Field {
  int offset, size;
};

// Every text field of the current layout from offset 5836 on.
std::vector<Field> CurrentFields() {
  // The fields adjoin, which is a check for any change here: 5836 + 21 = 5857, 5857 + 256 = 6113,
  // and so on up to 17239 + 256 = 17495.
  std::vector<Field> f = {{5836, 21},  {5857, 256}, {6113, 21},  {6134, 256}, {6390, 256}, {6646, 256},
                          {6902, 256}, {7158, 21},  {7179, 256}, {7435, 256}, {7691, 21},  {7712, 256},
                          {7968, 256}, {8224, 256}, {8480, 21},  {8501, 21},  {8522, 21},  {8543, 21}};
  for (int j = 0; j < 10; ++j) f.push_back({8564 + 256 * j, 256});
  for (int j = 0; j < 10; ++j) f.push_back({11124 + 21 * j, 21});
  for (int j = 0; j < 10; ++j) f.push_back({11334 + 21 * j, 21});
  for (Field x : {Field{11544, 256}, Field{11800, 256}, Field{12056, 256}, Field{12312, 256}, Field{12568, 21},
                  Field{12589, 256}, Field{12845, 21}, Field{12866, 21}})
    f.push_back(x);
  for (int m = 0; m < 13; ++m) f.push_back({12887 + 256 * m, 256});
  for (int off : {16215, 16471, 16727, 16983, 17239}) f.push_back({off, 256});
  return f;
}

int FieldSize(int offset) {
  static const std::vector<Field> fields = CurrentFields();
  for (const Field& f : fields)
    if (f.offset == offset) return f.size;
  return 256;
}

// Reads at most `n` bytes but reports the full file size, which LoadDVRFile needs to choose the
// layout.
std::optional<std::vector<unsigned char>> ReadPrefix(const fs::path& file, std::size_t n, std::uintmax_t* size) {
  std::error_code ec;
  *size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> buf(static_cast<std::size_t>(std::min<std::uintmax_t>(*size, n)));
  in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
  // A short read, as when the file shrinks after its size was taken, is a failure; otherwise the
  // unread zeros would pass for data.
  if (static_cast<std::size_t>(in.gcount()) != buf.size()) return std::nullopt;
  return buf;
}

}  // namespace

// Words are stored low byte first. The first holds three times the length, and word p after it
// holds the character times p + 3. The words 6, 260, 330 give length 2, then 260 / 4 = 65 and 330
// / 5 = 66, so "AB".
std::string DecodeWordField(const std::vector<unsigned char>& raw, int firstWord, int words) {
  auto word = [&](int w) -> unsigned {
    std::size_t off = static_cast<std::size_t>(w) * 2;
    if (off + 1 >= raw.size()) return 0;
    return raw[off] | (raw[off + 1] << 8);
  };
  if (words < 1) return {};
  unsigned len = word(firstWord) / 3;
  // One word of the field is the length, so a larger claim is cut back and cannot run into the
  // next field.
  if (len > static_cast<unsigned>(words - 1)) len = static_cast<unsigned>(words - 1);
  std::string s;
  for (unsigned p = 1; p <= len; ++p) s += static_cast<char>((word(firstWord + static_cast<int>(p)) / (p + 3)) & 0xff);
  return s;
}

// The old layout is not scrambled with the key. Each row names the first word, the number of words
// and the current offsets that receive the text; offsets without a row stay out of the map, and
// DVRToReport reads them as empty.
void ConvertOldDVR(const std::vector<unsigned char>& raw, TDVRRecord& rec) {
  struct Old {
    int first, words;
    std::vector<int> targets;
  };
  const Old table[] = {
      {0, 10, {5836}},     {10, 50, {6113, 17239}}, {60, 50, {5857}},   {110, 50, {7158}},  {160, 50, {6902}},
      {210, 50, {11800}},  {260, 50, {12568}},      {310, 2, {8480}},   {312, 50, {8224}},  {362, 2, {12845}},
      {364, 50, {12866}},  {414, 256, {12887}},     {670, 256, {13143}}, {926, 256, {13399}}, {1182, 256, {13655}},
      {1438, 256, {13911}}, {1694, 50, {14167}},    {1744, 50, {14423}}, {1794, 50, {14679}}, {1844, 50, {14935}},
      {1894, 256, {15191}}, {2150, 256, {15447}},   {2406, 256, {15703}}, {2662, 256, {15959}},
  };
  rec.text.clear();
  for (const Old& o : table) {
    std::string s = DecodeWordField(raw, o.first, o.words);
    for (int t : o.targets) {
      std::string v = s;
      // Each target is cut to its own size: 49 characters from word 10 become 20 at offset 6113
      // but stay whole at 17239.
      std::size_t cap = static_cast<std::size_t>(FieldSize(t) - 1);
      if (v.size() > cap) v.resize(cap);
      rec.text[t] = v;
    }
  }
  // Moved in from built strings: assigning the literals makes GCC 12 warn
  // falsely (-Wrestrict) about the copies it inlines.
  rec.text[7691] = std::string("1");
  // These four offsets have no row in the table and get fixed texts.
  rec.text[8543] = std::string("1");
  rec.text[12312] = std::string("none");
  rec.text[12589] = std::string("MTHIS");
}

void DecodeCurrentDVR(const std::vector<unsigned char>& raw, const DvrKey& key, TDVRRecord& rec) {
  rec.text.clear();
  for (const Field& f : CurrentFields()) {
    std::string s = RawString(raw, static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.size));
    rec.text[f.offset] = ScrambleDVRText(s, key);
  }
}

// The file size alone decides the layout. An old record adds an error to `diag` and still returns
// true, so callers must go by the result and not by the presence of errors.
bool LoadDVRFile(const fs::path& file, const DvrKey* key, const std::string& keyPath, TDVRRecord& rec, Diagnostics& diag, std::string* reason) {
  std::uintmax_t size = 0;
  auto raw = ReadPrefix(file, TDVRRecord::kSize, &size);
  if (!raw) {
    if (reason) *reason = "cannot read " + file.string();
    return false;
  }
  if (size >= TDVRRecord::kSize) {
    if (!key) {
      // A current record is never read as an older one: without its key it
      // does not open at all.
      if (reason) *reason = "no scramble key: " + keyPath;
      return false;
    }
    DecodeCurrentDVR(*raw, *key, rec);
    return true;
  }
  diag.error("Error reading DVR : end of file");
  if (size < TDVRRecord::kOldSize) {
    diag.error("Error error Reading Old DVR info : end of file");
    if (reason) *reason = file.string() + ": " + std::to_string(size) + " bytes, shorter than a DVR record";
    return false;
  }
  ConvertOldDVR(*raw, rec);
  return true;
}

// Header is indexed by code from 1, Extra from 0. The texts arrive in the system code page and are
// converted by `get`.
bool DVRToReport(const TDVRRecord& rec, TDV5Block& block, std::vector<TestObjectRec>& objects) {
  block = TDV5Block{};
  auto get = [&](int off) {
    auto it = rec.text.find(off);
    return it == rec.text.end() ? std::string() : Utf8(it->second);
  };
  const std::pair<int, int> headers[] = {{5836, 27}, {5857, 2},  {6113, 7},  {6134, 3},  {6390, 4},
                                         {6646, 5},  {6902, 8},  {7158, 9},  {7179, 13}, {7435, 17},
                                         {7691, 18}, {7712, 20}, {8224, 21}, {8501, 24}, {8522, 26},
                                         {8543, 25}};
  for (auto [off, n] : headers) block.Header[static_cast<std::size_t>(n)] = get(off);
  block.Header[1] = "n/a";
  const std::pair<int, int> extras[] = {{8480, 2},  {11800, 3}, {12056, 0}, {12312, 1}, {12568, 4},
                                        {12589, 5}, {12845, 6}, {12866, 7}, {16215, 22}, {16471, 23},
                                        {16727, 24}, {16983, 25}, {17239, 26}};
  for (auto [off, n] : extras) block.Extra[static_cast<std::size_t>(n)] = get(off);
  for (int m = 0; m < 13; ++m) block.Extra[static_cast<std::size_t>(8 + m)] = get(12887 + 256 * m);
  objects.clear();
  // Only a whole decimal number of test objects lets the names count.
  std::string count = get(8543);
  bool numeric = !count.empty();
  // One leading sign is allowed: "3" and "+3" pass, while "-", "3 " and an empty text do not.
  std::size_t i = (!count.empty() && (count[0] == '-' || count[0] == '+')) ? 1 : 0;
  if (i == count.size()) numeric = false;
  for (; i < count.size(); ++i)
    if (count[i] < '0' || count[i] > '9') numeric = false;
  if (numeric) {
    // The count's value is not used: all ten slots are looked at and empty names skipped, so names
    // in slots 0 and 4 give two objects even when the count is "1".
    for (int j = 0; j < 10; ++j) {
      std::string name = get(8564 + 256 * j);
      if (name.empty()) continue;
      TestObjectRec r;
      r[0] = name;
      r[1] = get(11124 + 21 * j);
      r[2] = get(11334 + 21 * j);
      objects.push_back(r);
    }
  }
  return true;
}

// The block is 27 fields of 256 bytes, two doubles at 6912 and 6920, four bytes at 6928, and 27
// more fields from 6932, ending at 6932 + 6912 = 13844.
void DecodeDV5Block(const std::vector<unsigned char>& raw, const DvrKey& key, TDV5Block& block) {
  block = TDV5Block{};
  for (int n = 1; n <= 27; ++n)
    block.Header[static_cast<std::size_t>(n)] =
        Utf8(ScrambleDVRText(RawString(raw, static_cast<std::size_t>(256 * (n - 1)), 256), key));
  auto f64 = [&](std::size_t off) {
    uint64_t bits = 0;
    // Built from the highest byte down, so the stored low-byte-first order is read alike on any
    // host; bytes past the end count as zero.
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | (off + static_cast<std::size_t>(b) < raw.size() ? raw[off + static_cast<std::size_t>(b)] : 0);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  };
  block.Date1 = f64(6912);
  block.Date2 = f64(6920);
  if (raw.size() >= 6932)
    block.Carried6928 = raw[6928] | (raw[6929] << 8) | (raw[6930] << 16) | (static_cast<uint32_t>(raw[6931]) << 24);
  for (int k = 0; k < 27; ++k)
    block.Extra[static_cast<std::size_t>(k)] =
        Utf8(ScrambleDVRText(RawString(raw, static_cast<std::size_t>(6932 + 256 * k), 256), key));
}

fs::path DV5ObjectsFile(const fs::path& dv5) {
  std::string name = dv5.filename().string();
  // Swaps the last three characters, so "test.dv5" becomes "test.5DO"; the dot is kept.
  if (name.size() >= 3) name = name.substr(0, name.size() - 3) + "5DO";
  return Locate(dv5.parent_path(), name);
}

// Returns 1 on success and 0 on failure. The block is already filled when the objects file turns
// out to be unreadable, so its contents mean nothing without the result.
int LoadDV5File(const fs::path& file, const DvrKey* key, const std::string& keyPath, TDV5Block& block, std::vector<TestObjectRec>& objects,
                Diagnostics& diag, std::string* reason) {
  std::uintmax_t size = 0;
  auto raw = ReadPrefix(file, TDV5Block::kSize, &size);
  if (!raw) {
    if (reason) *reason = "cannot read " + file.string();
    return 0;
  }
  if (raw->size() < TDV5Block::kSize) {
    diag.error("Error encoding file too short");
    diag.error("can't encode");
    if (reason) *reason = file.string() + ": " + std::to_string(size) + " bytes, a report block has 13844";
    return 0;
  }
  if (!key) {
    diag.error("can't encode");
    if (reason) *reason = "no scramble key: " + keyPath;
    return 0;
  }
  DecodeDV5Block(*raw, *key, block);
  objects.clear();
  const fs::path obj = DV5ObjectsFile(file);
  // A folder or a FIFO under the objects file's name is refused before it
  // is opened: the open of a FIFO would wait for a writer.
  const std::string problem = RegularFileProblem(obj);
  std::ifstream in;
  if (problem.empty()) in.open(obj, std::ios::binary);
  if (!problem.empty() || !in) {
    diag.error("can't read Objects");
    if (reason) *reason = "cannot read " + obj.string() + (problem.empty() ? std::string() : ": " + problem);
    return 0;
  }
  std::vector<unsigned char> rec(2304);
  // An object is nine fields of 256 bytes, 2304 in all. A file of 5000 bytes gives two objects and
  // a warning about the other 392; an empty file gives none and still succeeds.
  for (;;) {
    in.read(reinterpret_cast<char*>(rec.data()), 2304);
    const auto got = in.gcount();
    if (got == 2304) {
      TestObjectRec r;
      for (std::size_t k = 0; k < 9; ++k) r[k] = Utf8(ScrambleDVRText(RawString(rec, 256 * k, 256), *key));
      objects.push_back(r);
      continue;
    }
    if (got > 0) diag.warning(obj.string() + ": " + std::to_string(got) + " bytes at the end are not a whole test object");
    break;
  }
  return 1;
}

}  // namespace zen::datasets
