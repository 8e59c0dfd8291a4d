// ISO 13499 ("MME") header lines: split a line into key and value, map a key
// to its keyword code by the kind of file, pad keys for writing, and parse
// numbers independently of the process locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zen {

inline constexpr std::size_t kIsoLineMax = 255;
inline constexpr int kIsoKeyUnknown = -999;
inline constexpr int kIsoKeyNumber = -998;

// Always true. Key before the first ':' (or the first 28 characters when there
// is none, dropping column 29), value after it; both trimmed of blanks and
// control characters and cut to 255 characters.
bool SplitKeyValue(std::string_view line, std::string& value, std::string& key);
// Always true. Key = characters 1-16, value = from character 19; untrimmed.
bool SplitFixedColumns(std::string_view text, std::string& key, std::string& value);
// Kind letters M, T, C, D, V, P, S; anything else gives -999.
int ISOKeywordCode(std::string_view key, char kind);
// Pads with blanks to at least 28 characters, then appends ':'.
void PadISOKey(std::string& text);

// The decimal separator FixDecimalSeparator uses: the C locale's (from
// localeconv) unless a test has set one.
char LocaleDecimalSeparator();
void SetDecimalSeparatorOverride(std::optional<char> sep);
// Replaces the first '.' with the decimal separator when that is not '.'.
void FixDecimalSeparator(std::string& text);
void FixDecimalSeparator(std::string& text, char sep);

// Whole-text decimal number, blanks around allowed, '.' or ',' as the point.
std::optional<double> ParseIsoNumber(std::string_view text);
// Whole-text integer, blanks around allowed.
std::optional<long long> ParseIsoInteger(std::string_view text);

std::string TrimBlanks(std::string_view s);  // blanks and control characters
std::string UpperAscii(std::string_view s);

}  // namespace zen
