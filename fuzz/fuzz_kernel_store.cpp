// Any bytes as a kernel-preset file: parsed, never read past the end, and
// every preset read writes back to bytes that parse to the same presets.
#include <cstdint>
#include <cstdlib>

#include "zen/imaging/stores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zen::KernelStoreResult r = zen::ParseKernelStore(std::span<const uint8_t>(data, size));
  size_t need = 8;
  for (const auto& p : r.presets) {
    if (p.kernel.a < 1 || p.kernel.a > 7 || p.kernel.b < 1 || p.kernel.b > 7) std::abort();
    need += 264 + 4 * p.kernel.values.size();
  }
  if (!r.presets.empty() && need > size) std::abort();
  const std::vector<uint8_t> back = zen::EncodeKernelStore(r.presets);
  const zen::KernelStoreResult again = zen::ParseKernelStore(back);
  if (!again.error.empty() || again.presets.size() != r.presets.size()) std::abort();
  for (size_t i = 0; i < r.presets.size(); ++i)
    if (again.presets[i].kernel.values != r.presets[i].kernel.values) std::abort();
  return 0;
}
