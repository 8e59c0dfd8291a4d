// The one text codec for every string inside records and files: Windows code
// pages 1252 and 932 to UTF-8 and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zen {

enum class CodePage : int { CP1252 = 1252, CP932 = 932 };

// 1252 unless ZENTARO_CODEPAGE=932 (read on every call; cheap).
CodePage SystemCodePage();

// True when b starts a two-byte character in cp (never for CP1252).
bool IsLeadByte(uint8_t b, CodePage cp);

// Decodes bytes in cp to UTF-8. Undecodable input becomes U+FFFD and sets
// *replaced (when given). Never reads outside `bytes`.
std::string DecodeToUtf8(std::string_view bytes, CodePage cp, bool* replaced = nullptr);

// Encodes UTF-8 into cp. A character the code page cannot hold (or invalid
// UTF-8) becomes '?' and sets *replaced (when given).
std::string EncodeFromUtf8(std::string_view utf8, CodePage cp, bool* replaced = nullptr);

}  // namespace zen
