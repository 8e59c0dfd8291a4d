// Any bytes as a template file: parsed, never read past the end.
#include <cstdint>

#include "zen/imaging/adjustment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zen::TemplateFileResult r = zen::ParseTemplateFile(std::span<const uint8_t>(data, size));
  size_t steps = 0;
  for (const auto& t : r.templates) steps += t.steps.size();
  // Every step read needs its 2465 bytes in the file.
  if (steps * zen::kAdjustmentRecSize > size) __builtin_trap();
  return 0;
}
