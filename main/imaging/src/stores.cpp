/*
 * Keeps adjustment templates and kernel presets as little-endian files in one folder. The encoders
 * append field after field to a growing buffer. The Load methods add what could be read to the
 * lists in memory and set a damage flag on an error; the Save methods write the whole list again,
 * first copying a file flagged as damaged. Single square kernels go to numbered files of their
 * own, apart from those lists.
 */
#include "zen/imaging/stores.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include "zen/base/record.h"
#include "zen/imagefile/imagefile.h"

namespace zen {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kNameSize = 256;

void putName(std::vector<uint8_t>& out, const std::string& name, CodePage cp) {
  // The offset is kept rather than a pointer because resize may move the buffer; the writer is
  // made afterwards for the same reason. The new field starts as zeros.
  const std::size_t off = out.size();
  out.resize(off + kNameSize, 0);
  RecordWriter(std::span<uint8_t>(out).subspan(off, kNameSize), Endian::Little).shortText(0, kNameSize, name, cp);
}

void putI32(std::vector<uint8_t>& out, int32_t v) {
  const std::size_t off = out.size();
  out.resize(off + 4);
  RecordWriter(std::span<uint8_t>(out).subspan(off, 4), Endian::Little).i32(0, v);
}

void putF32(std::vector<uint8_t>& out, float v) {
  const std::size_t off = out.size();
  out.resize(off + 4);
  RecordWriter(std::span<uint8_t>(out).subspan(off, 4), Endian::Little).f32(0, v);
}

}  // namespace

std::vector<uint8_t> EncodeTemplateFile(const std::vector<TAdjustTemplate>& templates) {
  const CodePage cp = SystemCodePage();
  std::vector<uint8_t> out;
  putI32(out, 1);
  putI32(out, static_cast<int32_t>(templates.size()));
  for (const TAdjustTemplate& t : templates) {
    putName(out, t.name, cp);
    putI32(out, static_cast<int32_t>(t.steps.size()));
    for (const TAdjustmentRec& s : t.steps) {
      const std::size_t off = out.size();
      out.resize(off + kAdjustmentRecSize);
      WriteAdjustmentRec(s, std::span<uint8_t>(out).subspan(off, kAdjustmentRecSize));
    }
  }
  return out;
}

// Layout: the number 1, the count, then for each preset a 256-byte name, a, b and the values. A 3
// x 3 kernel takes 256 + 8 + 36 = 300 bytes. values must hold a * b numbers, since
// ParseKernelStore finds the next entry by that product.
std::vector<uint8_t> EncodeKernelStore(const std::vector<TKernelPreset>& presets) {
  const CodePage cp = SystemCodePage();
  std::vector<uint8_t> out;
  putI32(out, 1);
  putI32(out, static_cast<int32_t>(presets.size()));
  for (const TKernelPreset& p : presets) {
    putName(out, p.name, cp);
    putI32(out, p.kernel.a);
    putI32(out, p.kernel.b);
    for (float v : p.kernel.values) putF32(out, v);
  }
  return out;
}

// On an error the entries read so far stay in presets, next to the message; an entry is added only
// when all its values have passed. Bytes after the last entry are ignored.
KernelStoreResult ParseKernelStore(std::span<const uint8_t> bytes) {
  KernelStoreResult res;
  if (bytes.size() < 8) {
    res.error = "kernel file truncated in its header";
    return res;
  }
  const RecordReader r(bytes, Endian::Little);
  const int32_t count = r.i32(4);
  if (count < 0) {
    res.error = "kernel file has a negative preset count";
    return res;
  }
  const CodePage cp = SystemCodePage();
  std::size_t off = 8;
  for (int32_t k = 0; k < count; ++k) {
    const std::string where = " in entry " + std::to_string(k + 1);
    // off never passes the end of bytes, so the unsigned difference cannot wrap.
    if (bytes.size() - off < kNameSize + 8) {
      res.error = "kernel file truncated" + where;
      return res;
    }
    TKernelPreset p;
    p.name = r.shortText(off, kNameSize, cp);
    const int32_t a = r.i32(off + kNameSize);
    const int32_t b = r.i32(off + kNameSize + 4);
    off += kNameSize + 8;
    // Checked before the product is formed: with sides of 1 to 7, n is at most 49.
    if (a < 1 || a > 7 || b < 1 || b > 7) {
      res.error = "kernel file has a kernel of " + std::to_string(a) + " x " + std::to_string(b) + where;
      return res;
    }
    const std::size_t n = static_cast<std::size_t>(a) * static_cast<std::size_t>(b);
    if (bytes.size() - off < 4 * n) {
      res.error = "kernel file truncated" + where;
      return res;
    }
    p.kernel.a = a;
    p.kernel.b = b;
    p.kernel.values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float v = r.f32(off + 4 * i);
      if (!std::isfinite(v)) {
        res.error = "kernel file has a value that is no number" + where;
        return res;
      }
      p.kernel.values[i] = v;
    }
    off += 4 * n;
    res.presets.push_back(std::move(p));
  }
  return res;
}

// An empty result means the kernel was refused; a valid one has at least 8 bytes, so the two
// cannot be confused.
std::vector<uint8_t> EncodeKernelFile(const Kernel& kernel) {
  if (kernel.a != kernel.b || kernel.a < 1 ||
      kernel.values.size() != static_cast<std::size_t>(kernel.a) * static_cast<std::size_t>(kernel.b))
    return {};
  std::vector<uint8_t> out;
  putI32(out, kernel.a);
  for (float v : kernel.values) putF32(out, v);
  return out;
}

// Pads to five digits and never cuts: 7 gives QLAK00007.pkf and 123456 gives QLAK123456.pkf.
std::string KernelFileName(uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return "QLAK" + digits + ".pkf";
}

// Appends to the list, so a second call would add the same templates again.
std::string AdjustmentStores::LoadTemplates() {
  const fs::path path = folder_ / kTemplateFileName;
  TemplateFileResult r = ReadTemplateFile(path);
  for (TAdjustTemplate& t : r.templates) templates.push_back(std::move(t));
  if (!r.error.empty()) templatesDamaged_ = true;
  return r.error;
}

std::string AdjustmentStores::LoadKernels() {
  const fs::path path = folder_ / kKernelStoreFileName;
  std::error_code ec;
  // A missing file is no error: kernels stays as it is and no message is returned.
  if (!fs::exists(path, ec)) return {};
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadWholeFile(path, bytes, &why)) {
    kernelsDamaged_ = true;
    return path.string() + ": cannot read kernel file: " + why;
  }
  KernelStoreResult r = ParseKernelStore(bytes);
  for (TKernelPreset& p : r.presets) kernels.push_back(std::move(p));
  if (r.error.empty()) return {};
  kernelsDamaged_ = true;
  return path.string() + ": " + r.error;
}

std::string AdjustmentStores::save(const char* fileName, const std::vector<uint8_t>& bytes, bool& damaged,
                                   const char* failText) {
  const fs::path path = folder_ / fileName;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // Must come before the write, which replaces the damaged file. Clearing the flag keeps a later
  // save from putting the new file over the .bak copy.
  if (damaged) {
    // The damaged file may hold more than we could read; keep it once.
    fs::copy_file(path, fs::path(path.string() + ".bak"), fs::copy_options::overwrite_existing, ec);
    damaged = false;
  }
  std::string error;
  if (!imagefile::writeFileAtomic(path.string(), bytes, &error)) return std::string(failText) + "\n" + error;
  return {};
}

std::string AdjustmentStores::SaveTemplates() {
  return save(kTemplateFileName, EncodeTemplateFile(templates), templatesDamaged_, "Error Writing Template file");
}

std::string AdjustmentStores::SaveKernels() {
  return save(kKernelStoreFileName, EncodeKernelStore(kernels), kernelsDamaged_, "Error Writing Kernel file");
}

void AdjustmentStores::FreeKernels() {
  for (TKernelPreset& p : kernels) FreeKernel(p);
  kernels.clear();
}

std::string AdjustmentStores::SaveKernelFile(const Kernel& kernel, std::string* error) {
  if (error) error->clear();
  const std::vector<uint8_t> bytes = EncodeKernelFile(kernel);
  if (bytes.empty()) {
    if (error) *error = "only square kernels can be saved";
    return {};
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  for (uint64_t n = 0;; ++n) {
    const std::string name = KernelFileName(n);
    const fs::path path = folder_ / name;
    // O_EXCL makes the test and the creation one step, so two writers cannot claim the same
    // number. An existing file leads to the next number; any other failure ends the search.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      if (error) *error = "Cannot create " + path.string() + ": " + std::strerror(errno);
      return {};
    }
    ::close(fd);
    // The name is ours; its bytes arrive whole or not at all.
    std::string why;
    if (!imagefile::writeFileAtomic(path.string(), bytes, &why)) {
      // Without this the empty file that reserved the name would stay behind.
      fs::remove(path, ec);
      if (error) *error = why;
      return {};
    }
    return name;
  }
}

}  // namespace zen
