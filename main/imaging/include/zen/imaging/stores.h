// The program's named collections kept across runs: adjustment templates
// (QLTemplate.ptf), kernel presets (QLKernal.ptf) and the single-kernel files
// (QLAKnnnnn.pkf) that custom-kernel steps name. All lie in the templates
// folder; all numbers are little-endian.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "zen/imaging/adjustment.h"

namespace zen {

inline constexpr const char* kTemplateFileName = "QLTemplate.ptf";
inline constexpr const char* kKernelStoreFileName = "QLKernal.ptf";

// A named kernel; only square kernels of 1..7 are stored.
struct TKernelPreset {
  std::string name;
  Kernel kernel;
};

struct KernelStoreResult {
  std::vector<TKernelPreset> presets;  // those read before any fault
  std::string error;                   // empty when the whole file was sound
};

// Version 1, the count, then each template's 256-byte name, step count and
// steps. Names are cut to 255 bytes in the system code page.
std::vector<uint8_t> EncodeTemplateFile(const std::vector<TAdjustTemplate>& templates);
// Version 1, the count, then per preset the 256-byte name, both dimensions
// and the values [i][0..B-1] for each first index i.
std::vector<uint8_t> EncodeKernelStore(const std::vector<TKernelPreset>& presets);
// Any version word is read. Counts are checked against the bytes left,
// dimensions must be 1..7 and values finite.
KernelStoreResult ParseKernelStore(std::span<const uint8_t> bytes);
// N then N x N values; the kernel must be square (empty result otherwise).
std::vector<uint8_t> EncodeKernelFile(const Kernel& kernel);

// "QLAK" + n with at least five digits + ".pkf".
std::string KernelFileName(uint64_t n);

// The two lists and their files, owned by the main window for the life of
// the program. Load* append what they read; a damaged file keeps the entries
// before the fault and is copied to <name>.bak before it is first written
// over, so nothing the user had is lost silently.
class AdjustmentStores {
 public:
  AdjustmentStores() = default;
  explicit AdjustmentStores(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  void setFolder(std::filesystem::path folder) { folder_ = std::move(folder); }

  std::vector<TAdjustTemplate> templates;
  std::vector<TKernelPreset> kernels;

  // Each returns an empty string, or one message naming the file and why.
  std::string LoadTemplates();
  std::string LoadKernels();
  // Written to a temporary name and renamed; on failure the old file stays
  // and the message is "Error Writing Template file" (or "... Kernel file")
  // with a second line giving the path and the reason.
  std::string SaveTemplates();
  std::string SaveKernels();
  void FreeTemplates() { templates.clear(); }
  static void FreeKernel(TKernelPreset& preset) { preset.kernel = Kernel{}; }
  void FreeKernels();

  // Writes a square kernel to the first free single-kernel file and returns
  // its name without the folder; empty with `error` set when it cannot. The
  // name is claimed exclusively, so two programs never write the same file.
  std::string SaveKernelFile(const Kernel& kernel, std::string* error = nullptr);

 private:
  std::filesystem::path folder_;
  bool templatesDamaged_ = false;
  bool kernelsDamaged_ = false;
  std::string save(const char* fileName, const std::vector<uint8_t>& bytes, bool& damaged, const char* failText);
};

}  // namespace zen
