// Small text helpers of the converter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Decimal text of v, with a minus sign when negative.
std::string Int64ToString(int64_t v);

// Splits text at separator up to its end or the first terminator, appending
// the fields to out. Outside a field only printable ASCII counts; a separator
// there yields an empty field, and the last field is always appended (even
// empty). With skipBlanks every blank is dropped, inside fields too.
void SplitString(std::vector<std::string>& out, const char* text, char separator, char terminator,
                 bool skipBlanks);

// As SplitString, but a field starts only with a character in [low, high]
// (unsigned), a separator outside a field counts only inside that range, the
// separator stays at the end of its field unless omitSeparator is set, and an
// empty last field is not appended.
void SplitStringEx(std::vector<std::string>& out, const char* text, char separator,
                   char terminator, bool skipBlanks, bool omitSeparator, unsigned char low,
                   unsigned char high);
