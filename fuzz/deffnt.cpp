// A default-font file of any length: the built-in font or a decoded one.
#include "zen/shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zen::shell::DefaultFont f;
  bool ok = f.decode(std::span<const uint8_t>(data, size));
  if (ok != (size >= zen::shell::DefaultFont::kSize)) __builtin_trap();
  if (f.encode().size() != zen::shell::DefaultFont::kSize) __builtin_trap();
  return 0;
}
