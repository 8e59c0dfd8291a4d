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
// *replaced (when given). Never reads outside `bytes`; at most three output
// bytes per input byte.
// 1252: every byte decodes; 0x81, 0x8D, 0x8F, 0x90 and 0x9D give the C1
// control of the same value. 932: 0x80 gives U+0080, 0xA0 U+F8F0 and
// 0xFD-0xFF U+F8F1-U+F8F3; a lead byte whose pair is no character (or that
// ends the input) gives one U+FFFD and decoding resumes at the next byte.
std::string DecodeToUtf8(std::string_view bytes, CodePage cp, bool* replaced = nullptr);

// Encodes UTF-8 into cp. A character the code page cannot hold (or invalid
// UTF-8) becomes '?' and sets *replaced (when given). Each ill-formed UTF-8
// sequence (its maximal ill-formed part) is one '?'. The mappings above
// round-trip, so 1252 text survives decode and encode byte for byte.
std::string EncodeFromUtf8(std::string_view utf8, CodePage cp, bool* replaced = nullptr);

}  // namespace zen
