/*
 * Turns stored adjustment steps, template files and convolution kernels into structures, and steps
 * back into bytes. ReadAdjustmentRec and WriteAdjustmentRec hold the record layout as two matching
 * lists of offsets, so a change to one needs the same change in the other. The list and template
 * parsers cut their input into record-sized slices and check lengths first, because
 * ReadAdjustmentRec throws on a short slice. They report damage in an error string beside whatever
 * was already parsed, while kernel loading answers with a status code.
 */
#include "zen/imaging/adjustment.h"

#include "zen/base/paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <iterator>

#include "zen/base/codepage.h"
#include "zen/base/record.h"
#include "zen/base/wholefile.h"

namespace zen {

namespace {

template <std::size_t N>
void readRaw(const RecordReader& r, std::size_t off, std::array<uint8_t, N>& out) {
  const auto s = r.raw(off, N);
  std::copy(s.begin(), s.end(), out.begin());
}

template <std::size_t N>
void writeRaw(RecordWriter& w, std::size_t off, const std::array<uint8_t, N>& in) {
  w.raw(off, std::span<const uint8_t>(in.data(), N));
}

}  // namespace

TAdjustmentRec ReadAdjustmentRec(std::span<const uint8_t> bytes) {
  // The span is cut with min because first() with a count above the size is undefined, and the
  // length test only follows on the next line.
  const RecordReader r(bytes.first(std::min(bytes.size(), kAdjustmentRecSize)), Endian::Little);
  if (bytes.size() < kAdjustmentRecSize) throw RecordError(0, kAdjustmentRecSize, bytes.size());
  const CodePage cp = SystemCodePage();
  TAdjustmentRec a;
  a.OpCode = r.i32(0);
  a.IParam1 = r.i32(4);
  a.IParam2 = r.i32(8);
  a.IParam3 = r.i32(12);
  a.FParam1 = r.f32(16);
  a.DParam1 = r.f64(20);
  a.DParam2 = r.f64(28);
  a.DParam3 = r.f64(36);
  a.Colour = r.u32(44);
  // Reserved bytes are carried along unread, so writing the record back puts them where they were.
  readRaw(r, 48, a.Reserved48);
  // A text field takes 256 bytes, here 56 to 311, which is why the next field starts at 312.
  a.FileName = r.shortText(56, 256, cp);
  a.IParam4 = r.i32(312);
  a.Disabled = r.u8(316);
  // 317..320: the tree link of the program that wrote it; meaningless here.
  a.Text = r.shortText(321, 256, cp);
  a.ImageIndex = r.i32(577);
  a.IParam5 = r.i32(581);
  a.IParam6 = r.i32(585);
  a.IParam7 = r.i32(589);
  a.Flag = r.u8(593);
  readRaw(r, 594, a.Reserved594);
  readRaw(r, 597, a.Reserved597);
  a.FParam2 = r.f32(605);
  readRaw(r, 609, a.Reserved609);
  a.Caption = r.shortText(645, 256, cp);
  readRaw(r, 901, a.ReservedText);
  readRaw(r, 1669, a.Reserved1669);
  readRaw(r, 1673, a.ReservedText4);
  a.CurrentFrame = r.i32(1929);
  a.IParam8 = r.i32(1933);
  readRaw(r, 1937, a.Reserved1937);
  a.FontSize = r.i32(1941);
  a.FontBold = r.u8(1945);
  a.FontItalic = r.u8(1946);
  a.FontUnderline = r.u8(1947);
  a.FontStrikeOut = r.u8(1948);
  a.FontColour = r.u32(1949);
  a.FontName = r.shortText(1953, 256, cp);
  readRaw(r, 2209, a.Reserved2209);
  return a;
}

void WriteAdjustmentRec(const TAdjustmentRec& a, std::span<uint8_t> bytes) {
  if (bytes.size() < kAdjustmentRecSize) throw RecordError(0, kAdjustmentRecSize, bytes.size());
  // Cleared first, so a byte that no write below sets ends as zero and not as the buffer's old
  // content. Bytes beyond the record stay as they were.
  std::fill(bytes.begin(), bytes.begin() + kAdjustmentRecSize, uint8_t{0});
  RecordWriter w(bytes.first(kAdjustmentRecSize), Endian::Little);
  const CodePage cp = SystemCodePage();
  w.i32(0, a.OpCode);
  w.i32(4, a.IParam1);
  w.i32(8, a.IParam2);
  w.i32(12, a.IParam3);
  w.f32(16, a.FParam1);
  w.f64(20, a.DParam1);
  w.f64(28, a.DParam2);
  w.f64(36, a.DParam3);
  w.u32(44, a.Colour);
  writeRaw(w, 48, a.Reserved48);
  w.shortText(56, 256, a.FileName, cp);
  w.i32(312, a.IParam4);
  w.u8(316, a.Disabled);
  // The reader skips these four bytes, so a record read and written again holds zero here whatever
  // it held before.
  w.u32(317, 0);
  w.shortText(321, 256, a.Text, cp);
  w.i32(577, a.ImageIndex);
  w.i32(581, a.IParam5);
  w.i32(585, a.IParam6);
  w.i32(589, a.IParam7);
  w.u8(593, a.Flag);
  writeRaw(w, 594, a.Reserved594);
  writeRaw(w, 597, a.Reserved597);
  w.f32(605, a.FParam2);
  writeRaw(w, 609, a.Reserved609);
  w.shortText(645, 256, a.Caption, cp);
  writeRaw(w, 901, a.ReservedText);
  writeRaw(w, 1669, a.Reserved1669);
  writeRaw(w, 1673, a.ReservedText4);
  w.i32(1929, a.CurrentFrame);
  w.i32(1933, a.IParam8);
  writeRaw(w, 1937, a.Reserved1937);
  w.i32(1941, a.FontSize);
  w.u8(1945, a.FontBold);
  w.u8(1946, a.FontItalic);
  w.u8(1947, a.FontUnderline);
  w.u8(1948, a.FontStrikeOut);
  w.u32(1949, a.FontColour);
  w.shortText(1953, 256, a.FontName, cp);
  writeRaw(w, 2209, a.Reserved2209);
}

std::vector<uint8_t> WriteAdjustmentRec(const TAdjustmentRec& rec) {
  std::vector<uint8_t> out(kAdjustmentRecSize);
  WriteAdjustmentRec(rec, out);
  return out;
}

void CopyAdjustment(const TAdjustmentRec& source, TAdjustmentRec& destination) { destination = source; }

// Shortens text to at most maxBytes without splitting a UTF-8 character. For "a" followed by a
// two-byte character (61 C3 A9) and a limit of 2, text[2] is a continuation byte, so n drops to 1,
// where C3 starts a character, and the result is "a".
std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t n = maxBytes;
  while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

RecordListResult ReadAdjustmentRecs(std::span<const uint8_t> bytes) {
  RecordListResult res;
  // Only whole records are counted. A file of two and a half records gives n = 2: two steps are
  // returned and the error names record 3.
  const std::size_t n = bytes.size() / kAdjustmentRecSize;
  for (std::size_t i = 0; i < n; ++i)
    res.steps.push_back(ReadAdjustmentRec(bytes.subspan(i * kAdjustmentRecSize, kAdjustmentRecSize)));
  if (bytes.size() % kAdjustmentRecSize != 0)
    res.error = "record file truncated in record " + std::to_string(n + 1);
  return res;
}

// Layout: an 8-byte header with the entry count at offset 4, then for each entry a 256-byte name,
// a step count and that many records. On an error the entries finished so far stay in the result
// and the one being read is dropped.
TemplateFileResult ParseTemplateFile(std::span<const uint8_t> bytes) {
  TemplateFileResult res;
  const RecordReader r(bytes, Endian::Little);
  if (bytes.size() < 8) {
    res.error = "template file truncated in its header";
    return res;
  }
  const int32_t count = r.i32(4);
  if (count < 0) {
    res.error = "template file has a negative template count";
    return res;
  }
  const CodePage cp = SystemCodePage();
  std::size_t off = 8;
  for (int32_t t = 0; t < count; ++t) {
    const std::string where = " in entry " + std::to_string(t + 1);
    // 260 is the name plus the 4-byte step count. The subtraction cannot wrap, since off starts at
    // 8 in a file of at least 8 bytes and moves on only after a length check.
    if (bytes.size() - off < 260) {
      res.error = "template file truncated" + where;
      return res;
    }
    TAdjustTemplate tpl;
    tpl.name = r.shortText(off, 256, cp);
    const int32_t steps = r.i32(off + 256);
    off += 260;
    if (steps < 0) {
      res.error = "template file has a negative step count" + where;
      return res;
    }
    // Multiplied in 64 bits because a damaged count can pass 32: two million records of over 2,209
    // bytes exceed 4,294,967,296. Testing the total here keeps every subspan in the loop below
    // within range.
    if (static_cast<uint64_t>(steps) * kAdjustmentRecSize > bytes.size() - off) {
      res.error = "template file truncated" + where;
      return res;
    }
    for (int32_t s = 0; s < steps; ++s) {
      tpl.steps.push_back(ReadAdjustmentRec(bytes.subspan(off, kAdjustmentRecSize)));
      off += kAdjustmentRecSize;
    }
    res.templates.push_back(std::move(tpl));
  }
  return res;
}

bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* why) {
  // The pointer as second argument selects the overload that returns an optional string. When that
  // fails, out is left unchanged.
  const std::optional<std::string> bytes = zen::ReadWholeFile(path, why);
  if (!bytes) return false;
  out.assign(bytes->begin(), bytes->end());
  return true;
}

TemplateFileResult ReadTemplateFile(const std::filesystem::path& path) {
  std::error_code ec;
  // An absent file is not an error: the caller gets no templates and an empty error text.
  if (!std::filesystem::exists(path, ec)) return {};
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadWholeFile(path, bytes, &why)) {
    TemplateFileResult res;
    res.error = path.string() + ": cannot read template file: " + why;
    return res;
  }
  TemplateFileResult res = ParseTemplateFile(bytes);
  if (!res.error.empty()) res.error = path.string() + ": " + res.error;
  return res;
}

KernelLoad ParseKernelFile(std::span<const uint8_t> bytes, Kernel& kernel) {
  if (bytes.size() < 4) return KernelLoad::Invalid;
  const RecordReader r(bytes, Endian::Little);
  const int32_t n = r.i32(0);
  if (n < 1 || n > 7) return KernelLoad::Invalid;
  // The size must match exactly, so trailing bytes are rejected too. For n = 3 that is 4 + 4 * 9 =
  // 40 bytes.
  if (bytes.size() != 4 + 4 * static_cast<std::size_t>(n) * n) return KernelLoad::Invalid;
  // Built in a local and moved out at the end, so a bad weight halfway leaves the caller's kernel
  // as it was.
  Kernel k;
  k.a = k.b = n;
  k.values.resize(static_cast<std::size_t>(n) * n);
  for (std::size_t i = 0; i < k.values.size(); ++i) {
    const float v = r.f32(4 + 4 * i);
    // Weights beyond a billion cannot be summed exactly over a 7x7 window.
    if (!std::isfinite(v) || std::abs(v) > 1e9f) return KernelLoad::Invalid;
    k.values[i] = v;
  }
  kernel = std::move(k);
  return KernelLoad::Loaded;
}

// Missing and Invalid are kept apart because the custom kernel step passes the frame through for
// the first and refuses for the second.
KernelLoad LoadKernelFile(const std::filesystem::path& folder, const std::string& name, Kernel& kernel) {
  // Windows paths from old steps use backslashes; only the file name counts.
  std::string leaf = name;
  const auto slash = leaf.find_last_of("/\\");
  if (slash != std::string::npos) leaf = leaf.substr(slash + 1);
  // A name that ends in a slash leaves an empty leaf. Dot names would point at a folder and not at
  // a kernel.
  if (leaf.empty() || leaf == "." || leaf == "..") return KernelLoad::Missing;
  const std::filesystem::path path = ResolveNoCase(folder, leaf);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return KernelLoad::Missing;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return KernelLoad::Invalid;
  return ParseKernelFile(bytes, kernel);
}

}  // namespace zen
