// Both decoders on arbitrary bytes: the output must be valid UTF-8 of at most
// three bytes per input byte, and encoding it back must not fail.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zen/base/codepage.h"

namespace {

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    int need;
    uint32_t cp;
    if (b < 0x80) { ++i; continue; }
    if (b >= 0xC2 && b <= 0xDF) { need = 1; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { need = 2; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF4) { need = 3; cp = b & 0x07; }
    else return false;
    if (i + need >= s.size()) return false;
    for (int k = 1; k <= need; ++k) {
      const auto c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((need == 2 && cp < 0x800) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += need + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (auto cp : {zen::CodePage::CP1252, zen::CodePage::CP932}) {
    bool replaced = false;
    const std::string out = zen::DecodeToUtf8(in, cp, &replaced);
    if (!validUtf8(out) || out.size() > 3 * size) std::abort();
    // Decoded text re-encodes; without replacements 1252 gives the input back.
    bool lost = false;
    const std::string back = zen::EncodeFromUtf8(out, cp, &lost);
    if (cp == zen::CodePage::CP1252 && back != in) std::abort();
    if (!replaced && cp == zen::CodePage::CP932 && back.size() > size) std::abort();
    // Arbitrary bytes as UTF-8: never more output than input.
    if (zen::EncodeFromUtf8(in, cp).size() > size) std::abort();
  }
  return 0;
}
