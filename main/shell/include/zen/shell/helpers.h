// Small helpers shared across the program.
#pragma once

#include <string>
#include <string_view>

namespace zen::shell {

// "-" for a negative value, zeros up to the wider of the bounds' digit
// counts, then the digits: (7, 0, 120) -> "007", (-7, 0, 120) -> "-007".
std::string FormatPaddedNumber(int value, int boundA, int boundB);

// Valid when the name part is 1..255 UTF-8 bytes without \ / : * ? " < > |,
// and the folder exists; with mustExist also the file itself.
bool IsValidFileName(std::string_view path, bool mustExist);

// Scale that fits a bitmap into a control (one pixel of margin); 1 for an
// empty bitmap and never below 0.01.
float FitScale(int controlWidth, int controlHeight, int bitmapWidth, int bitmapHeight);

// Adds one to the integer at the end of the text, as the integer parser
// reads it (sign, "$" or "0x" hexadecimal): clip007 -> clip8, frame-12 ->
// frame-11. A text without a trailing number stays as it is and gives false.
bool IncrementTrailingNumber(std::string& text);

}  // namespace zen::shell
