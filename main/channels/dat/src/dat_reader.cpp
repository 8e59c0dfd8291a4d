#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "zen/base/codepage.h"
#include "zen/base/numerics.h"
#include "zen/base/wholefile.h"
#include "zen/channels/dat.h"

namespace zen {

namespace fs = std::filesystem;

void CopyDiaChannelHeader(const TDiaChannelHeader& from, TDiaChannelHeader& to) { to = from; }

double DecodeReal48(const uint8_t b[6]) {
  if (b[0] == 0) return 0.0;
  const uint64_t frac = uint64_t(b[1]) | uint64_t(b[2]) << 8 | uint64_t(b[3]) << 16 | uint64_t(b[4]) << 24 |
                        uint64_t(b[5] & 0x7f) << 32;
  const double v = std::ldexp(double((uint64_t(1) << 39) | frac), int(b[0]) - 129 - 39);
  return (b[5] & 0x80) ? -v : v;
}

namespace {

// Header files are a few kilobytes; anything this large is not one.
constexpr std::uintmax_t kMaxHeaderBytes = 64u << 20;
// Text data files are read whole.
constexpr std::uintmax_t kMaxTextDataBytes = 1u << 30;

std::optional<std::string> Slurp(const fs::path& file, std::uintmax_t limit) {
  return ReadWholeFile(file, nullptr, limit);
}

// Text lines as the files were written: CR LF, LF or a lone CR end a line; a
// final line end adds no empty line.
class Lines {
 public:
  Lines(std::string_view text, bool keepNul) : text_(text), keepNul_(keepNul) {}
  bool next(std::string& line) {
    std::string_view v;
    if (!next(v)) return false;
    line.assign(v);
    if (!keepNul_) line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
    return true;
  }
  // The line as it stands in the text (NULs included).
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line = text_.substr(pos_, end - pos_);
    if (end < text_.size() && text_[end] == '\r') {
      ++end;
      if (end < text_.size() && text_[end] == '\n') ++end;
    } else if (end < text_.size()) {
      ++end;
    }
    pos_ = end;
    ++number_;
    return true;
  }
  long number() const { return number_; }

 private:
  std::string_view text_;
  bool keepNul_;
  std::size_t pos_ = 0;
  long number_ = 0;
};

struct KeyLine {
  int code = 0;
  std::string_view value;
};

// A code in the first three characters, a comma, then the value.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  const ValIntResult c = valInt32(line.substr(0, std::min<std::size_t>(3, line.size())));
  if (!c.ok()) return std::nullopt;
  KeyLine k;
  k.code = static_cast<int>(c.value);
  k.value = line.size() > 4 ? line.substr(4) : std::string_view();
  return k;
}

std::string Cut255(std::string_view v) { return std::string(v.substr(0, std::min<std::size_t>(v.size(), 255))); }
std::string Text(std::string_view v) { return DecodeToUtf8(Cut255(v), SystemCodePage()); }

std::string Upper(std::string_view v) {
  std::string s(v);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool IEquals(std::string_view a, std::string_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }

// The number a failed conversion leaves behind: what converts of the text up
// to the first character that is not part of a number.
template <class Result, class Parse>
Result PartialValue(std::string_view v, Parse parse) {
  Result r = parse(v);
  while (!r.ok() && r.errorPos > 1) {
    const std::size_t cut = std::min<std::size_t>(static_cast<std::size_t>(r.errorPos - 1), v.size() - 1);
    v = v.substr(0, cut);
    if (v.empty()) break;
    r = parse(v);
  }
  return r;
}

// ------------------------------------------------------------ channel headers

void StoreChannelKey(TDiaChannelHeader& h, const KeyLine& k, LoadResult& r, const std::string& file, long line) {
  auto integer = [&](int32_t& field, const char* message) {
    const ValIntResult v = valInt32(k.value);
    field = v.ok() ? static_cast<int32_t>(v.value) : 0;
    if (!v.ok()) r.warn(message, file, line);
  };
  auto character = [&](char& field, const char* message) {
    if (k.value.size() == 1) {
      field = k.value[0];
    } else if (k.value.empty()) {
      field = '~';
    } else {
      const ValIntResult v = valInt32(k.value);
      if (v.ok()) {
        field = static_cast<char>(v.value & 0xff);
      } else {
        const ValIntResult p = PartialValue<ValIntResult>(k.value, [](std::string_view s) { return valInt32(s); });
        field = static_cast<char>((p.ok() ? p.value : 0) & 0xff);
        r.warn(message, file, line);
      }
    }
  };
  auto real = [&](long double& field) {
    const ValFloatResult v = valFloat(k.value);
    if (v.ok()) {
      field = v.value;
      return;
    }
    const ValFloatResult p = PartialValue<ValFloatResult>(k.value, [](std::string_view s) { return valFloat(s); });
    field = p.ok() ? p.value : 0.0;
    r.warn("invalid value : H" + std::to_string(k.code), file, line);
  };
  switch (k.code) {
    case 200: h.Name = Text(k.value); break;
    case 201: h.Comment = Text(k.value); break;
    case 202: h.Unit = Text(k.value); break;
    case 210: h.ChannelType = Text(k.value); break;
    case 211: h.DataFile = Text(k.value); break;
    case 213: h.Storage = Text(k.value); break;
    case 214: h.DataType = Text(k.value); break;
    case 215: integer(h.Key215, "Econverterror 215"); break;
    case 220: integer(h.ValueCount, "Econverterror 220"); break;
    case 221: integer(h.FirstValue, "Econverterror 221"); break;
    case 222: integer(h.Key222, "Econverterror 222"); break;
    case 223: integer(h.AsciiColumn, "Econverterror H223"); break;
    case 230: character(h.AsciiSeparator, "Error : invalid value H230"); break;
    case 231: character(h.Key231, "invalid value : H231"); break;
    case 232: character(h.Key232, "invalid value : H232"); break;
    case 240: real(h.Offset); break;
    case 241: real(h.Factor); break;
    case 250: real(h.Key250); break;
    case 251: real(h.Key251); break;
    case 252: h.Key252 = Text(k.value); break;
    case 253: h.Key253 = Text(k.value); break;
    case 254: real(h.Key254); break;
    case 260: h.Key260 = Text(k.value); break;
    case 270: real(h.Key270); break;
    case 271: real(h.TimeStep); break;
    case 272: real(h.TimeStart); break;
    default: break;
  }
}

// ------------------------------------------------------------ global header

struct HeaderKey {
  int code;
  const char* name;
};

constexpr HeaderKey kTestHeaderKeys[] = {
    {1, "ISO VERSION"},
    {2, "TEST LAB NAME"},
    {3, "TEST LAB ENGINEER"},
    {4, "TEST LAB PHONE NUMBER"},
    {5, "TEST LAB FAX NUMBER"},
    {6, "LABORATORY CONTACT EMAIL"},
    {7, "TEST LAB TEST NUMBER"},
    {8, "CUSTOMER NAME"},
    {9, "VUR TEST NUMBER"},
    {10, "VUR TEST MODE"},
    {11, "CUSTOMER ORDER NUMBER"},
    {12, "CUSTOMER COST UNIT"},
    {13, "CUSTOMER ENGINEER"},
    {14, "CUSTOMER TEST ENGINEER PHONE"},
    {15, "CUSTOMER TEST ENGINEER FAX"},
    {16, "CUSTOMER TEST ENGINEER EMAIL"},
    {17, "TITLE"},
    {18, "MEDIUM NO/NO OF MEDIA"},
    {19, "TIMESTAMP"},
    {20, "COMMENT 1"},
    {28, "COMMENT 2"},
    {29, "COMMENT 3"},
    {30, "COMMENT 4"},
    {21, "TEST TYPE"},
    {22, "REFERENCE TEMPERATURE"},
    {23, "RELATIVE AIR HUMIDITY"},
    {24, "TEST DATE"},
    {25, "NUMBER OF TEST OBJECTS"},
    {26, "SUBTYPE OF THE TEST"},
    {27, "REGULATION"},
    {31, "SIGN CONVENTION"},
};

constexpr const char* kTestObjectKeys[] = {"NAME",        "VELOCITY",            "MASS",
                                           "DRIVER POSITION", "IMPACT SIDE",     "TYPE OF TEST OBJECT",
                                           "CLASS OF TEST OBJECT", "CODE OF TEST OBJECT", "REF. NUMBER OF TEST OBJECT"};

// Kind 'M': test-header codes; kind 'T': test-object codes; -999 otherwise.
int DiaHeaderKeyCode(std::string_view keyName, char kind) {
  const std::string name = Upper(keyName);
  if (kind == 'M') {
    if (name.find("TEST OBJECT 1") != std::string::npos) return 101;
    for (const HeaderKey& k : kTestHeaderKeys)
      if (name == k.name) return k.code;
    return -999;
  }
  if (kind == 'T') {
    for (int i = 0; i < 9; ++i)
      if (name.find(kTestObjectKeys[i]) != std::string::npos) return 101 + i;
  }
  return -999;
}

bool IsMarker(const std::string& line, const char* marker) { return line == marker; }

}  // namespace

LoadResult ReadDiaGlobalHeader(const fs::path& headerFile, DiaGlobalHeader& out, const DatReadOptions& options) {
  LoadResult r;
  const std::string fileName = headerFile.string();
  const std::optional<std::string> text = Slurp(headerFile, kMaxHeaderBytes);
  if (!text) {
    r.error("cannot read the header file", fileName, 0);
    return r;
  }
  Lines lines(*text, options.keepNul);
  std::string line;
  bool begun = false;
  while (lines.next(line))
    if (IsMarker(line, "#BEGINGLOBALHEADER")) {
      begun = true;
      break;
    }
  if (!begun) return r;

  // Raw bytes while collecting, decoded once at the end.
  std::array<std::string, DiaGlobalHeader::kHeaderStrings> header;
  for (int i = 0; i < DiaGlobalHeader::kHeaderStrings; ++i) header[i] = EncodeFromUtf8(out.Header[i], SystemCodePage());
  std::vector<DiaTestObject> objects;
  bool objectPart = false;
  bool ended = false;

  auto storeTest = [&](int code, std::string_view value) {
    if (code >= 1 && code <= 27 && code != 10) {
      header[code - 1] = Cut255(value);
    } else if (code >= 28 && code <= 30) {
      header[19] = Cut255(header[19] + "\n\r" + std::string(value));
    } else if (code == 31) {
      header[25] = Cut255(value);
    }
  };
  auto storeObject = [&](int code, std::string_view value) {
    if (code == 101) {
      DiaTestObject o;
      o[0] = Cut255(value);
      o[5] = std::to_string(out.TestObjects.size() + objects.size() + 1);
      objects.push_back(std::move(o));
    } else if (code >= 102 && code <= 109 && !objects.empty()) {
      objects.back()[static_cast<std::size_t>(code - 101)] = Cut255(value);
    }
  };

  while (!ended && lines.next(line)) {
    if (IsMarker(line, "#ENDGLOBALHEADER")) break;
    const std::optional<KeyLine> k = ParseKeyLine(line);
    if (!k || k->code != 106) continue;
    const std::string keyName(k->value);
    std::string next;
    if (!lines.next(next)) break;
    if (IsMarker(next, "#ENDGLOBALHEADER")) {
      ended = true;
      break;
    }
    const std::optional<KeyLine> v = ParseKeyLine(next);
    if (!v || v->code != 102) continue;  // the pair is dropped
    if (!objectPart) {
      const int code = DiaHeaderKeyCode(keyName, 'M');
      if (code == 101) {
        objectPart = true;
        storeObject(DiaHeaderKeyCode(keyName, 'T'), v->value);
      } else {
        storeTest(code, v->value);
      }
    } else {
      storeObject(DiaHeaderKeyCode(keyName, 'T'), v->value);
    }
  }

  for (int i = 0; i < DiaGlobalHeader::kHeaderStrings; ++i) out.Header[i] = DecodeToUtf8(header[i], SystemCodePage());
  for (DiaTestObject& o : objects) {
    for (std::string& s : o) s = DecodeToUtf8(s, SystemCodePage());
    out.TestObjects.push_back(std::move(o));
  }
  return r;
}

LoadResult ReadDiaChannelHeaders(const fs::path& headerFile, std::vector<TDiaChannelHeader>& out,
                                 const DatReadOptions& options) {
  LoadResult r;
  const std::string fileName = headerFile.string();
  const std::optional<std::string> text = Slurp(headerFile, kMaxHeaderBytes);
  if (!text) {
    r.code = -2;
    r.error("cannot read the header file", fileName, 0);
    return r;
  }
  Lines lines(*text, options.keepNul);
  std::string line;
  bool globalEnded = false;
  while (lines.next(line))
    if (IsMarker(line, "#ENDGLOBALHEADER")) {
      globalEnded = true;
      break;
    }
  if (!globalEnded) {
    r.code = -2;
    return r;
  }
  std::vector<TDiaChannelHeader> found;
  while (true) {
    bool begun = false;
    while (lines.next(line))
      if (IsMarker(line, "#BEGINCHANNELHEADER")) {
        begun = true;
        break;
      }
    if (!begun) break;
    TDiaChannelHeader h;
    // A header without a factor line scales by 1 (an absent offset is 0
    // already); a factor of 0 would turn every value into the offset.
    h.Factor = 1;
    bool closed = false;
    while (lines.next(line)) {
      if (IsMarker(line, "#ENDCHANNELHEADER")) {
        closed = true;
        break;
      }
      if (const std::optional<KeyLine> k = ParseKeyLine(line)) StoreChannelKey(h, *k, r, fileName, lines.number());
    }
    if (!closed) r.warn("channel header " + std::to_string(found.size() + 1) + " not closed", fileName, lines.number());
    found.push_back(std::move(h));
  }
  // The row length of a block file: key 222 where a channel gives it, else
  // the block-layout channels that name the same data file (names compared
  // without case, as the file is found). A header may keep other channels
  // in channel layout or in other block files, so the number of all
  // channel headers is no row length; channels outside block layout keep it.
  std::map<std::string, int32_t> blockColumns;
  for (const TDiaChannelHeader& h : found)
    if (IEquals(h.Storage, "BLOCK")) ++blockColumns[Upper(h.DataFile)];
  for (TDiaChannelHeader& h : found) {
    if (!IEquals(h.Storage, "BLOCK")) h.ChannelCount = static_cast<int32_t>(found.size());
    else h.ChannelCount = h.Key222 > 0 ? h.Key222 : blockColumns[Upper(h.DataFile)];
  }
  for (TDiaChannelHeader& h : found) out.push_back(std::move(h));
  return r;
}

// ------------------------------------------------------------ channel data

namespace {

enum class VType { Int16, Int32, Word8, Word16, Word32, Real48, Real32, Real64, MsReal32, Ascii, TwoC, Unknown };

VType TypeOf(const std::string& name) {
  static const std::pair<const char*, VType> kTypes[] = {
      {"INT16", VType::Int16},   {"INT32", VType::Int32},   {"WORD8", VType::Word8},
      {"WORD16", VType::Word16}, {"WORD32", VType::Word32}, {"REAL48", VType::Real48},
      {"REAL32", VType::Real32}, {"REAL64", VType::Real64}, {"MSREAL32", VType::MsReal32},
      {"ASCII", VType::Ascii},   {"TWOC12", VType::TwoC},   {"TWOC16", VType::TwoC}};
  for (const auto& [n, t] : kTypes)
    if (name == n) return t;
  return VType::Unknown;
}

std::size_t WidthOf(VType t) {
  switch (t) {
    case VType::Int16: return 2;
    case VType::Int32: return 4;
    case VType::Word8: return 1;
    case VType::Word16: return 2;
    case VType::Word32: return 4;
    case VType::Real48: return 6;
    case VType::Real32: return 4;
    case VType::Real64: return 8;
    case VType::MsReal32: return 4;
    default: return 0;
  }
}

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

float Real32(const uint8_t* p) {
  const uint32_t u = U32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// The double form of a scaling, and the bound on how far a result in double
// can be from the exact one: |v * factor| * k + c (see ExtendedScale).
struct DoubleScale {
  double factor, offset, k, c;
};

// Scales n values, value(j) for j < n, in double into out; nonzero when some
// result may round otherwise than in extended precision. A result d lies
// within e = bound(v * factor) of the exact value; when d - e and d + e round
// to the same float, so does everything between them, d and the exact value
// included, and that float is the result.
template <class Value, class Bound>
[[gnu::always_inline]] inline uint32_t ScaleSure(Value value, Bound bound, int64_t n, float* out,
                                                 const DoubleScale& s) {
  uint32_t unsure = 0;
  for (int64_t j = 0; j < n; ++j) {
    const double p = value(j) * s.factor;
    const double d = p + s.offset;
    const double e = bound(p);
    const float lo = static_cast<float>(d - e), hi = static_cast<float>(d + e);
    unsure |= std::bit_cast<uint32_t>(lo) ^ std::bit_cast<uint32_t>(hi);
    out[j] = lo;
  }
  return unsure;
}

// The kernel built for wider vectors too, over the sources it is used with:
// decoded values in a staging array, REAL32 values side by side in the file
// (decoded on the way, so they pass through memory once), and the indices
// of an implicit channel.
#define ZEN_SCALE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

// The error bound of each value on its own.
struct ValueBound {
  const DoubleScale& s;
  double operator()(double p) const { return std::fabs(p) * s.k + s.c; }
};

ZEN_SCALE_CLONES uint32_t ScaleDoubles(const double* v, int64_t n, float* out, const DoubleScale& s) {
  return ScaleSure([v](int64_t j) { return v[j]; }, ValueBound{s}, n, out, s);
}

ZEN_SCALE_CLONES uint32_t ScaleReal32s(const uint8_t* p, int64_t n, float* out, const DoubleScale& s) {
  return ScaleSure([p](int64_t j) { return static_cast<double>(Real32(p + 4 * j)); }, ValueBound{s}, n, out, s);
}

ZEN_SCALE_CLONES uint32_t ScaleIndices(int64_t first, int64_t n, float* out, const DoubleScale& s) {
  // A run is short, so its own indices convert as 32-bit integers, which
  // vector units do.
  const double base = static_cast<double>(first);
  // |index * factor| is largest at one end of the run (rounding keeps the
  // order), so that end's bound holds for the whole run.
  const ValueBound each{s};
  const double e = std::max(each(base * s.factor), each(static_cast<double>(first + n - 1) * s.factor));
  return ScaleSure([base](int64_t j) { return base + static_cast<double>(static_cast<int32_t>(j)); },
                   [e](double) { return e; }, n, out, s);
}

#undef ZEN_SCALE_CLONES

// value * factor + offset in extended precision, rounded once to float: the
// result channel files have always had. The extended unit has no vector form,
// so each value is first done in double together with a bound on how far that
// can be from the exact value; where the whole interval rounds to one float,
// so does the extended result, which lies inside it. Only runs holding a value
// next to a float rounding boundary (about one value in a million) take the
// extended path. Every decoded value is exact in double.
class ExtendedScale {
 public:
  ExtendedScale(long double factor, long double offset) : f_(factor), o_(offset) {
    s_.factor = static_cast<double>(factor);
    s_.offset = static_cast<double>(offset);
    const double fErr = static_cast<double>(std::fabs(factor - static_cast<long double>(s_.factor)));
    const double oErr = static_cast<double>(std::fabs(offset - static_cast<long double>(s_.offset)));
    // How far the double result can be from the exact one: two roundings in
    // double and the factor's own rounding to double, relative to |v * fd|;
    // the offset's rounding; and a floor for results far below the float
    // range. Both constants are generous, so rounding in them cannot matter.
    s_.k = (0x1p-50 + fErr / std::fabs(s_.factor)) * (1 + 0x1p-20);
    s_.c = (std::fabs(s_.offset) * 0x1p-50 + oErr) * (1 + 0x1p-20) + 0x1p-1000;
    fast_ = s_.factor != 0 && std::isfinite(s_.factor) && std::isfinite(s_.offset) && std::isfinite(s_.k) &&
            std::isfinite(s_.c);
  }
  float Exact(double v) const { return static_cast<float>(static_cast<long double>(v) * f_ + o_); }
  float Offset() const { return static_cast<float>(o_); }
  // Scales n values into out: `kernel(s)` runs one of the kernels above over
  // them, and value(j) is the j-th value for the extended path.
  template <class Kernel, class Value>
  void Run(int64_t n, float* out, Kernel kernel, Value value) const {
    if (!fast_ || kernel(s_) != 0)
      for (int64_t j = 0; j < n; ++j) out[j] = Exact(value(j));
  }

 private:
  long double f_, o_;
  DoubleScale s_{};
  bool fast_ = false;
};

// Values go through the kernels this many at a time: few enough to stage in
// the first-level cache, and few enough that a run redone on the extended
// path costs little.
constexpr int64_t kScaleChunk = 1024;

// Fills an array front to back, a run at a time, reusing what an earlier read
// left in it: those values are overwritten, not cleared first, and beyond
// them the array grows by one run at a time, so the zeros a resize writes
// are still in the cache when the run replaces them. However the read ends,
// the array then holds exactly the values handed out.
template <class Floats>
class RunFiller {
 public:
  explicit RunFiller(Floats& out) : out_(out) {}
  RunFiller(const RunFiller&) = delete;
  RunFiller& operator=(const RunFiller&) = delete;
  ~RunFiller() { out_.resize(filled_); }
  // Room for n values in all, before the first run.
  void Reserve(std::size_t n) { out_.reserve(n); }
  // The next m values, which the caller writes before asking for more.
  float* Next(std::size_t m) {
    if (out_.size() < filled_ + m) {
      // An array that can grow without zeros does.
      if constexpr (requires { out_.resize_for_overwrite(m); })
        out_.resize_for_overwrite(filled_ + m);
      else
        out_.resize(filled_ + m);
    }
    float* run = out_.data() + filled_;
    filled_ += m;
    return run;
  }

 private:
  Floats& out_;
  std::size_t filled_ = 0;
};

// Scales `rows` values, one every `stride` bytes, decoded by `decode`. The
// type is chosen once per run, not per value.
template <int Width, class Decode>
void ScaleRun(const uint8_t* p, int64_t rows, int64_t stride, float* out, const ExtendedScale& scale, Decode decode) {
  double v[kScaleChunk];
  for (int64_t k0 = 0; k0 < rows; k0 += kScaleChunk) {
    const int64_t n = std::min(kScaleChunk, rows - k0);
    const uint8_t* q = p + k0 * stride;
    // Values side by side (channel layout) decode with a fixed step.
    if (stride == Width)
      for (int64_t j = 0; j < n; ++j) v[j] = decode(q + j * Width);
    else
      for (int64_t j = 0; j < n; ++j) v[j] = decode(q + j * stride);
    scale.Run(
        n, out + k0, [&](const DoubleScale& s) { return ScaleDoubles(v, n, out + k0, s); },
        [&](int64_t j) { return v[j]; });
  }
}

// REAL32 values side by side need no staging.
void ScaleReal32Run(const uint8_t* p, int64_t rows, float* out, const ExtendedScale& scale) {
  for (int64_t k0 = 0; k0 < rows; k0 += kScaleChunk) {
    const int64_t n = std::min(kScaleChunk, rows - k0);
    const uint8_t* q = p + k0 * 4;
    scale.Run(
        n, out + k0, [&](const DoubleScale& s) { return ScaleReal32s(q, n, out + k0, s); },
        [&](int64_t j) { return static_cast<double>(Real32(q + 4 * j)); });
  }
}

void ScaleValues(VType t, const uint8_t* p, int64_t rows, int64_t stride, float* out, const ExtendedScale& scale) {
  switch (t) {
    case VType::Int16:
      return ScaleRun<2>(p, rows, stride, out, scale,
                         [](const uint8_t* q) { return static_cast<double>(int16_t(uint16_t(q[0] | q[1] << 8))); });
    case VType::Word16:
      return ScaleRun<2>(p, rows, stride, out, scale,
                         [](const uint8_t* q) { return static_cast<double>(uint16_t(q[0] | q[1] << 8)); });
    case VType::Word8:
      return ScaleRun<1>(p, rows, stride, out, scale, [](const uint8_t* q) { return static_cast<double>(q[0]); });
    case VType::Int32:
      return ScaleRun<4>(p, rows, stride, out, scale,
                         [](const uint8_t* q) { return static_cast<double>(static_cast<int32_t>(U32(q))); });
    case VType::Word32:
      return ScaleRun<4>(p, rows, stride, out, scale, [](const uint8_t* q) { return static_cast<double>(U32(q)); });
    case VType::Real48:
      return ScaleRun<6>(p, rows, stride, out, scale, [](const uint8_t* q) { return DecodeReal48(q); });
    case VType::Real32:
    case VType::MsReal32:
      if (stride == 4) return ScaleReal32Run(p, rows, out, scale);
      return ScaleRun<4>(p, rows, stride, out, scale,
                         [](const uint8_t* q) { return static_cast<double>(Real32(q)); });
    case VType::Real64:
      return ScaleRun<8>(p, rows, stride, out, scale, [](const uint8_t* q) {
        const uint64_t u = uint64_t(U32(q)) | uint64_t(U32(q + 4)) << 32;
        double v;
        std::memcpy(&v, &u, 8);
        return v;
      });
    default:
      for (int64_t k = 0; k < rows; ++k) out[k] = scale.Offset();
  }
}

float Scale(long double raw, const TDiaChannelHeader& h) { return static_cast<float>(raw * h.Factor + h.Offset); }

// The data file in the header's folder; a name whose case differs from the
// one on disk is found too.
fs::path FindDataFile(const fs::path& folder, const std::string& name) {
  const fs::path exact = folder / name;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  const std::string want = Upper(name);
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec))
    if (Upper(it->path().filename().string()) == want) return it->path();
  return exact;
}

const char* kFileNotFound = "File not found";
const char* kReadError = "Read beyond end of file";

// The message of a failed channel, in the words each type's reader uses.
void ReportFailure(VType t, bool block, const std::string& err, const std::string& path, bool missing,
                   int64_t index, int32_t firstValue, LoadResult& r, const std::string& file) {
  std::string m;
  if (missing && (t == VType::Real32 || t == VType::MsReal32)) r.error("File does not exist", path, 0);
  if (!block) {
    switch (t) {
      case VType::Int16: m = "Dia Error  INT16 {CW} " + err; break;
      case VType::Int32: m = "Dia Error  int32 {CW} " + err; break;
      case VType::Word8: m = "Dia Error  word8 {CW}" + err; break;
      case VType::Word16: m = "Dia Error word16 {CW} " + err; break;
      case VType::Word32: m = "Dia Error word32 {CW}" + err; break;
      case VType::Real48: m = "Dia Error  REAL48 {CW}: " + err; break;
      case VType::Real32:
      case VType::MsReal32: m = "Dia Error  REAL32 {CW}: " + err + "::" + path; break;
      case VType::Real64: m = "Dia Error REAL64 {CW}: " + err + "::" + path; break;
      default: m = err; break;
    }
  } else {
    const std::string idx = std::to_string(index);
    switch (t) {
      case VType::Int16: m = "Dia Error Int16 {BW}: " + err; break;
      case VType::Word8: m = "Dia Error Word8 {BW}: " + err; break;
      case VType::Word16: m = "Dia Error word16 {BW}: " + err; break;
      case VType::Word32: m = "Dia Error word32 {BW}: " + err; break;
      case VType::Int32: m = "Dia Error Int32 {BW}: " + path; break;
      case VType::Real32:
      case VType::MsReal32: m = "Error Reading R32 {BW} : " + path; break;
      case VType::Real48:
        m = "Dia Error Real48 {BW}: " + err + "Rowcounter : 0counter : " + idx +
            "ChannelDataIndex : " + std::to_string(firstValue);
        break;
      case VType::Real64: m = "Dia Error Real64 {BW}: " + err + "\n\rRowcounter : 0\n\rcounter : " + idx; break;
      case VType::Ascii: m = "Dia Error ASCII {BW}: " + err + idx; break;
      default: m = err; break;
    }
  }
  r.error(m, file, 0);
}

void ReportShort(int64_t held, int64_t wanted, const std::string& path, LoadResult& r) {
  r.error("short data file : " + std::to_string(held) + " of " + std::to_string(wanted) + " values", path, 0);
}

// One field of a text row: what follows the (column - 1)-th separator, up to
// the next one. Text that is no number, and a missing field, give -1.
float AsciiFieldValue(std::string_view line, int32_t column, char separator) {
  std::size_t pos = 0;
  for (int32_t k = 1; k < column; ++k) {
    const std::size_t s = line.find(separator, pos);
    if (s == std::string_view::npos) return -1.0f;
    pos = s + 1;
  }
  const std::size_t end = line.find(separator, pos);
  const ValFloatResult v = valFloat(line.substr(pos, end == std::string_view::npos ? line.size() - pos : end - pos));
  return v.ok() ? static_cast<float>(v.value) : -1.0f;
}

template <class Floats>
bool ReadAsciiBlock(const fs::path& folder, const TDiaChannelHeader& h, RunFiller<Floats>& out, LoadResult& r) {
  const fs::path path = FindDataFile(folder, h.DataFile);
  const std::optional<std::string> text = Slurp(path, kMaxTextDataBytes);
  if (!text) {
    std::error_code ec;
    ReportFailure(VType::Ascii, true, fs::exists(path, ec) ? kReadError : kFileNotFound, path.string(),
                  !fs::exists(path, ec), 0, h.FirstValue, r, path.string());
    return false;
  }
  if (h.FirstValue < 1) {
    r.error("invalid first value : " + std::to_string(h.FirstValue), path.string(), 0);
    return false;
  }
  // Count the rows first, so the array never exceeds what the file holds.
  Lines lines(*text, true);
  std::string_view line;
  int64_t skipped = 0;
  while (skipped < h.FirstValue - 1 && lines.next(line)) ++skipped;
  Lines counter = lines;
  int64_t held = 0;
  while (held < h.ValueCount && counter.next(line)) ++held;
  float* values = out.Next(static_cast<std::size_t>(held));
  const int32_t column = std::max<int32_t>(1, h.AsciiColumn);
  for (int64_t i = 0; i < held; ++i) {
    lines.next(line);  // counted above, so it is there
    values[i] = Scale(AsciiFieldValue(line, column, h.AsciiSeparator), h);
  }
  if (held < h.ValueCount) {
    r.error("overshoot", path.string(), 0);
    return false;
  }
  return true;
}

// Binary data, channel or block layout, read in large pieces: a channel is one
// run of values; a block row holds one value of every channel and the
// channel's column is kept.
template <class Floats>
bool ReadBinary(const fs::path& folder, const TDiaChannelHeader& h, VType t, bool block, RunFiller<Floats>& out,
                LoadResult& r) {
  const fs::path path = FindDataFile(folder, h.DataFile);
  const std::string p = path.string();
  std::error_code ec;
  const bool exists = fs::is_regular_file(path, ec);
  const std::uintmax_t size = exists ? fs::file_size(path, ec) : 0;
  std::ifstream in;
  if (exists && !ec) in.open(path, std::ios::binary);
  if (!exists || ec || !in) {
    ReportFailure(t, block, exists ? kReadError : kFileNotFound, p, !exists, 0, h.FirstValue, r, p);
    return false;
  }
  const int64_t width = static_cast<int64_t>(WidthOf(t));
  const int64_t records = static_cast<int64_t>(size / static_cast<std::uintmax_t>(width));
  if (h.FirstValue < 1) {
    r.error("invalid first value : " + std::to_string(h.FirstValue), p, 0);
    return false;
  }
  const int64_t stride = block ? h.ChannelCount : 1;
  if (block && (h.ChannelCount < 1 || h.FirstValue > h.ChannelCount)) {
    r.error("column " + std::to_string(h.FirstValue) + " beyond the channel count " + std::to_string(h.ChannelCount),
            p, 0);
    return false;
  }
  const int64_t first = h.FirstValue - 1;
  const int64_t held = records > first ? (records - first - 1) / stride + 1 : 0;
  const int64_t n = std::min<int64_t>(h.ValueCount, held);
  out.Reserve(static_cast<std::size_t>(n));
  const ExtendedScale scale(h.Factor, h.Offset);

  const int64_t rowBytes = stride * width;
  const int64_t rowsPerPiece = std::max<int64_t>(1, (int64_t(1) << 18) / rowBytes);
  std::vector<uint8_t> buf;
  for (int64_t row = 0; row < n;) {
    const int64_t rows = std::min(rowsPerPiece, n - row);
    // From the channel's first value in this row to its value in the last row.
    const int64_t from = (first + row * stride) * width;
    const int64_t bytes = (rows - 1) * rowBytes + width;
    buf.resize(static_cast<std::size_t>(bytes));
    in.seekg(from);
    in.read(reinterpret_cast<char*>(buf.data()), bytes);
    if (in.gcount() != bytes) {
      ReportFailure(t, block, kReadError, p, false, row, h.FirstValue, r, p);
      return false;
    }
    for (int64_t k0 = 0; k0 < rows; k0 += kScaleChunk) {
      const int64_t m = std::min(kScaleChunk, rows - k0);
      ScaleValues(t, buf.data() + k0 * rowBytes, m, rowBytes, out.Next(static_cast<std::size_t>(m)), scale);
    }
    row += rows;
  }
  if (n < h.ValueCount) {
    ReportShort(held, h.ValueCount, p, r);
    return false;
  }
  return true;
}

// Sizes and fills one channel's array; false (with a diagnostic) when the
// channel could not be read completely.
template <class Floats>
bool ReadChannel(const fs::path& folder, const TDiaChannelHeader& h, Floats& array, LoadResult& r,
                 const std::string& file) {
  RunFiller<Floats> out(array);
  const std::string who = " (" + h.Name + ")";
  if (h.ValueCount < 0) {
    r.error("invalid value count " + std::to_string(h.ValueCount) + who, file, 0);
    return false;
  }
  if (!IEquals(h.ChannelType, "EXPLICIT")) {
    if (h.ChannelType != "IMPLICIT") {
      r.error("channel type not supported : " + h.ChannelType + who, file, 0);
      return false;
    }
    if (h.ValueCount > kMaxGeneratedValues) {
      r.error("channel too large : " + std::to_string(h.ValueCount) + who, file, 0);
      return false;
    }
    // Value k is the index k, scaled.
    const int64_t count = h.ValueCount;
    out.Reserve(static_cast<std::size_t>(count));
    const ExtendedScale scale(h.Factor, h.Offset);
    for (int64_t k0 = 0; k0 < count; k0 += kScaleChunk) {
      const int64_t n = std::min(kScaleChunk, count - k0);
      float* run = out.Next(static_cast<std::size_t>(n));
      scale.Run(
          n, run, [&](const DoubleScale& s) { return ScaleIndices(k0, n, run, s); },
          [&](int64_t j) { return static_cast<double>(k0 + j); });
    }
    return true;
  }
  const bool block = IEquals(h.Storage, "BLOCK");
  if (!block && !IEquals(h.Storage, "CHANNEL")) {
    r.error("storage not supported : " + h.Storage + who, file, 0);
    return false;
  }
  const VType t = TypeOf(h.DataType);
  if (t == VType::TwoC || t == VType::Unknown) {
    r.error("data type not supported : " + h.DataType + who, file, 0);
    return false;
  }
  if (t == VType::Ascii) {
    if (!block) {
      r.error("ASCII data in channel layout not supported" + who, file, 0);
      return false;
    }
    return ReadAsciiBlock(folder, h, out, r);
  }
  return ReadBinary(folder, h, t, block, out, r);
}

template <class Floats>
bool GenerateEGVTime(const TDiaChannelHeader& h, Floats& array, LoadResult& r, const std::string& file) {
  RunFiller<Floats> x(array);
  const double step = static_cast<double>(h.TimeStep);
  const double start = static_cast<double>(h.TimeStart);
  std::string problem;
  if (h.ValueCount < 0 || h.ValueCount > kMaxGeneratedValues)
    problem = "invalid value count " + std::to_string(h.ValueCount);
  else if (!std::isfinite(step) || !std::isfinite(start))
    problem = "invalid time step or start";
  if (!problem.empty()) {
    r.error("Error in GenerateEGVTime : " + problem, file, 0);
    return false;
  }
  const int64_t count = h.ValueCount;
  x.Reserve(static_cast<std::size_t>(count));
  for (int64_t k0 = 0; k0 < count; k0 += kScaleChunk) {
    const int64_t n = std::min(kScaleChunk, count - k0);
    float* run = x.Next(static_cast<std::size_t>(n));
    for (int64_t j = 0; j < n; ++j) run[j] = static_cast<float>(static_cast<double>(k0 + j) * step + start);
  }
  return true;
}

}  // namespace

namespace {

template <class Floats>
LoadResult ReadChannelPair(const fs::path& headerFile, const TDiaChannelHeader& timeHeader,
                           const TDiaChannelHeader& valueHeader, Floats& x, Floats& y, int32_t timeUnit,
                           bool generateTime) {
  LoadResult r;
  const std::string file = headerFile.string();
  const fs::path folder = headerFile.parent_path();
  // Each read replaces its array's values (and reuses its memory).
  bool timeOk;
  if (generateTime) {
    timeOk = GenerateEGVTime(timeHeader, x, r, file);
    if (!timeOk) {
      y.clear();
      r.error("Error GettingEGV Time", file, 0);
      r.code = -1;
      return r;
    }
  } else {
    timeOk = ReadChannel(folder, timeHeader, x, r, file);
  }
  if (timeUnit == 1)
    for (float& v : x) v = static_cast<float>(static_cast<double>(v) / 1000.0);
  const bool valueOk = ReadChannel(folder, valueHeader, y, r, file);
  if (x.size() < y.size()) {
    if (timeOk)
      r.warn("time channel shorter than the value channel: cut to " + std::to_string(x.size()) + " values", file, 0);
    y.resize(x.size());
  } else {
    x.resize(y.size());
  }
  if (!timeOk || !valueOk) r.code = -1;
  return r;
}

}  // namespace

LoadResult ReadDiaChannelData(const fs::path& headerFile, const TDiaChannelHeader& timeHeader,
                              const TDiaChannelHeader& valueHeader, std::vector<float>& x, std::vector<float>& y,
                              int32_t timeUnit, bool generateTime) {
  return ReadChannelPair(headerFile, timeHeader, valueHeader, x, y, timeUnit, generateTime);
}

LoadResult ReadDiaChannelData(const fs::path& headerFile, const TDiaChannelHeader& timeHeader,
                              const TDiaChannelHeader& valueHeader, PrefixedFloats& x, PrefixedFloats& y,
                              int32_t timeUnit, bool generateTime) {
  return ReadChannelPair(headerFile, timeHeader, valueHeader, x, y, timeUnit, generateTime);
}

PrefixedFloats::~PrefixedFloats() { std::free(block_); }

void PrefixedFloats::reserve(std::size_t n) {
  if (n <= capacity_) return;
  if (n > (SIZE_MAX - kPrefix) / sizeof(float)) throw std::bad_alloc();
  auto* grown = static_cast<unsigned char*>(std::realloc(block_, kPrefix + n * sizeof(float)));
  if (!grown) throw std::bad_alloc();
  block_ = grown;
  capacity_ = n;
}

void PrefixedFloats::resize(std::size_t n) {
  if (n > capacity_) reserve(std::max(n, capacity_ * 2));
  if (n > size_) std::memset(values() + size_, 0, (n - size_) * sizeof(float));
  size_ = n;
}

void PrefixedFloats::resize_for_overwrite(std::size_t n) {
  if (n > capacity_) reserve(std::max(n, capacity_ * 2));
  size_ = n;
}

void PrefixedFloats::assign(std::size_t n, float v) {
  clear();
  reserve(n);
  std::fill_n(values(), n, v);
  size_ = n;
}

unsigned char* PrefixedFloats::release() {
  unsigned char* b = size_ ? block_ : nullptr;
  if (!size_) std::free(block_);
  block_ = nullptr;
  size_ = capacity_ = 0;
  return b;
}

}  // namespace zen
