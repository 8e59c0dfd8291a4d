/*
 * Splits header lines into key and value texts, maps a key to an integer code for its kind of
 * header, and parses the numbers found in such files. A line normally goes through SplitKeyValue
 * first and its key then through ISOKeywordCode, which upper-cases it and hands it to the matcher
 * of the given kind. A 'D' key that matches no word but reads as a number gets kIsoKeyNumber,
 * which is how a reader notices that the header has ended and the samples begin. The decimal
 * separator override is the one piece of shared mutable state; it is atomic and affects the texts
 * changed by FixDecimalSeparator.
 */
#include "zen/channels/iso_keys.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cstring>
#include <initializer_list>

namespace zen {

namespace {

// 0 stands for "no override", so LocaleDecimalSeparator then asks the C locale.
std::atomic<int> gSeparatorOverride{0};

// The cast to unsigned keeps bytes above 127, such as accented letters, from counting as blanks
// where char is signed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

struct Entry {
  const char* word;
  int code;
  bool contains;
};

// The first matching entry wins, so list order matters as soon as one word can occur inside a key
// meant for another. Entries with `contains` set match anywhere in the key, the others need
// equality.
int Lookup(std::string_view key, std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) {
    if (e.contains ? key.find(e.word) != std::string_view::npos : key == e.word) return e.code;
  }
  return kIsoKeyUnknown;
}

int KindM(std::string_view k) {
  static const char* const kWords[] = {
      "DATA FORMAT EDITION NUMBER", "LABORATORY NAME", "LABORATORY CONTACT NAME", "LABORATORY CONTACT PHONE",
      "LABORATORY CONTACT FAX", "LABORATORY CONTACT EMAIL", "LABORATORY TEST REF. NUMBER", "CUSTOMER NAME",
      "CUSTOMER TEST REF. NUMBER", "CUSTOMER PROJECT REF. NUMBER", "CUSTOMER ORDER NUMBER", "CUSTOMER COST UNIT",
      "CUSTOMER TEST ENGINEER NAME", "CUSTOMER TEST ENGINEER PHONE", "CUSTOMER TEST ENGINEER FAX",
      "CUSTOMER TEST ENGINEER EMAIL", "TITLE", "MEDIUM NO./NUMBER OF MEDIA", "TIMESTAMP", "COMMENTS",
      "TYPE OF THE TEST", "REFERENCE TEMPERATURE", "RELATIVE AIR HUMIDITY", "DATE OF TEST",
      "NUMBER OF TEST OBJECTS", "SUBTYPE OF THE TEST", "REGULATION"};
  // The code is the position in the table plus one: "TITLE" is the 17th word and gives 17.
  // Inserting a word in the middle would shift the codes after it, and the loop bound must follow
  // the table length.
  for (int i = 0; i < 27; ++i)
    if (k == kWords[i]) return i + 1;
  // Matched as a substring, so a key with a number behind it, like "NAME OF TEST OBJECT 1", is
  // found too.
  if (k.find("NAME OF TEST OBJECT") != std::string_view::npos) return 101;
  return kIsoKeyUnknown;
}

int KindD(std::string_view k) {
  static const char* const kWords[] = {
      "TEST OBJECT NUMBER", "ERRORS OCCURED", "NAME OF THE CHANNEL", "LABORATORY CHANNEL CODE",
      "CUSTOMER CHANNEL CODE", "CHANNEL CODE", "LOCATION", "DIRECTION", "DIMENSION", "CHANNEL FREQUENCY CLASS",
      "UNIT", "TRANSDUCER TYPE", "PRE-FILTER TYPE", "CUT OFF FREQUENCY", "CHANNEL AMPLITUDE CLASS",
      "SAMPLING INTERVAL", "BIT RESOLUTION", "COMMENTS", "TIME OF FIRST SAMPLE", "NUMBER OF SAMPLES",
      "FIRST GLOBAL MAXIMUM VALUE", "TIME OF MAXIMUM VALUE", "FIRST GLOBAL MINIMUM VALUE", "TIME OF MINIMUM VALUE",
      "START OFFSET INTERVAL", "END OFFSET INTERVAL", "REFERENCE SYSTEM", "REFERENCE CHANNEL",
      "REFERENCE CHANNEL NAME", "DATA SOURCE", "DATA STATUS", "MIRA QA NUMBER"};
  // Codes run from 301 to 332 in table order, for example 316 for "SAMPLING INTERVAL" and 320 for
  // "NUMBER OF SAMPLES". ParseIsoFile tests these numbers directly, so the order must not change.
  for (int i = 0; i < 32; ++i)
    if (k == kWords[i]) return 301 + i;
  // Alternative spellings share the code of the table word.
  if (k == "ERRORS OCCURRED") return 302;
  if (k == "DATA SOURCES") return 330;
  // Words are tried before numbers. The copy is needed because FixDecimalSeparator edits its
  // argument, while k is a view.
  std::string num(k);
  FixDecimalSeparator(num);
  return ParseIsoNumber(num) ? kIsoKeyNumber : kIsoKeyUnknown;
}

int KindV(std::string_view k) {
  if (k == "NUMBER OF MOVIES") return 400;
  // The camera and lens keys also contain "ID-NUMBER". They are held back here so that the table
  // below can give them their own codes, 431 and 432.
  if (k.find("ID-NUMBER") != std::string_view::npos && k.find("CAMERA ID-NUMBER") == std::string_view::npos &&
      k.find("LENS ID-NUMBER") == std::string_view::npos)
    return 401;
  static const char* const kWords[] = {
      "ORIGIN", "CAMERA TYPE", "DESCRIPTION", "LENS FOCAL LENGTH", "NUMBER OF IMAGES", "FILM SPEED",
      "SHUTTER TIME", "APERTURE", "TIME ZERO", "TIME VECTOR FILENAME", "REFERENCE SYSTEM", "LOCATION X",
      "LOCATION Y", "LOCATION Z", "THETA X", "THETA Y", "THETA Z", "WIDTH OF IMAGE", "HEIGHT OF IMAGE",
      "ASPECT RATIO OF PIXELS", "COLOUR", "NAME OF MOVIE FILE", "FORMAT OF MOVIE FILE", "CODEC USED",
      "COMPRESSION", "COMMENTS", "MIRA_X", "MIRA_Y", "MIRA_D", "CAMERA ID-NUMBER", "LENS ID-NUMBER", "FOCUS",
      "KEYFRAMES", "DISTORTION INDEX", "MOVIE IMAGES CORRECTED", "IMAGE HISTORY FILENAME",
      "CORRECTION PARAMETER FILE", "LENS TYPE"};
  // Substring search in table order: a key containing two of the words gets the code of the
  // earlier one.
  for (int i = 0; i < 38; ++i)
    if (k.find(kWords[i]) != std::string_view::npos) return 402 + i;
  return kIsoKeyUnknown;
}

int KindP(std::string_view k) {
  if (k == "NUMBER OF PHOTOS") return 500;
  static const char* const kWords[] = {
      "ID-NUMBER", "TEST OBJECT NUMBER", "CAMERA TYPE", "POST-TEST / PRE-TEST", "DESCRIPTION", "DIRECTION",
      "APERTURE", "EXPOSURE TIME", "WIDTH OF IMAGE", "HEIGHT OF IMAGE", "ASPECT RATIO OF PIXELS", "COLOUR",
      "NAME OF PHOTO FILE", "FORMAT OF PHOTO FILE", "COMPRESSION", "COMMENTS"};
  for (int i = 0; i < 16; ++i)
    if (k.find(kWords[i]) != std::string_view::npos) return 501 + i;
  return kIsoKeyUnknown;
}

int KindS(std::string_view k) {
  if (k == "NUMBER OF MEASUREMENTS") return 600;
  static const char* const kWords[] = {"ID-NUMBER", "DESCRIPTION", "X PRE",  "Y PRE",   "Z PRE",
                                       "X POST",    "Y POST",      "Z POST", "COMMENTS"};
  for (int i = 0; i < 9; ++i)
    if (k.find(kWords[i]) != std::string_view::npos) return 601 + i;
  return kIsoKeyUnknown;
}

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string TrimBlanks(std::string_view s) { return std::string(TrimView(s)); }

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// The output order is value, then key, the reverse of SplitFixedColumns. Text after the first
// colon belongs to the value, further colons included: "A:B:C" gives key "A" and value "B:C".
bool SplitKeyValue(std::string_view line, std::string& value, std::string& key) {
  if (line.size() > kIsoLineMax) line = line.substr(0, kIsoLineMax);
  const std::size_t colon = line.find(':');
  std::string_view k, v;
  if (colon != std::string_view::npos) {
    k = line.substr(0, colon);
    v = line.substr(colon + 1);
  } else {
    // Without a colon the line is cut by columns: 28 characters of key, one skipped column where
    // PadISOKey puts its colon, and the value from index 29. A bare sample such as "0.125"
    // therefore ends up whole in the key, with an empty value.
    k = line.substr(0, std::min<std::size_t>(28, line.size()));
    v = line.size() > 29 ? line.substr(29) : std::string_view{};
  }
  // Assigned in place: callers that split line after line reuse the strings.
  key.assign(TrimView(k).substr(0, kIsoLineMax));
  value.assign(TrimView(v).substr(0, kIsoLineMax));
  return true;
}

bool SplitFixedColumns(std::string_view text, std::string& key, std::string& value) {
  // Columns 0 to 15 are the key, 16 and 17 are skipped, and the value starts at 18. Neither part
  // is trimmed, unlike in SplitKeyValue.
  key.assign(text.substr(0, std::min<std::size_t>(16, text.size())));
  if (text.size() > 18)
    value.assign(text.substr(18));
  else
    value.clear();
  return true;
}

int ISOKeywordCode(std::string_view key, char kind) {
  // Keys of split lines are at most 255 characters: they are upper-cased on
  // the stack, as this runs once for every line of every header.
  char buf[kIsoLineMax + 1];
  // Declared outside the branch because k may point into it until the switch is done.
  std::string heap;
  std::string_view k;
  if (key.size() <= sizeof buf) {
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char c = key[i];
      buf[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The buffer has no terminating zero; the view carries the length, so a key that fills it
    // completely still fits.
    k = std::string_view(buf, key.size());
  } else {
    heap = UpperAscii(key);
    k = heap;
  }
  switch (kind) {
    case 'M': return KindM(k);
    case 'T':
      return Lookup(k, {{"NAME OF TEST OBJECT", 101, true},
                        {"VELOCITY TEST OBJECT", 102, true},
                        {"MASS TEST OBJECT", 103, true},
                        {"DRIVER POSITION OBJECT", 104, true},
                        {"IMPACT SIDE TEST OBJECT", 105, true},
                        {"TYPE OF TEST OBJECT", 106, true},
                        {"CLASS OF TEST OBJECT", 107, true},
                        {"CODE OF TEST OBJECT", 108, true},
                        {"REF. NUMBER OF TEST OBJECT", 109, true}});
    case 'C':
      return Lookup(k, {{"SIGN CONVENTION", 201, false},
                        {"INSTRUMENTATION STANDARD", 202, false},
                        {"NUMBER OF CHANNELS", 203, false},
                        {"NAME OF CHANNEL", 204, true}});
    case 'D': return KindD(k);
    case 'V': return KindV(k);
    case 'P': return KindP(k);
    case 'S': return KindS(k);
    default: return kIsoKeyUnknown;
  }
}

// Pads to 28 characters so that the colon lands at index 28, matching the column split in
// SplitKeyValue. A longer key is not cut; its colon simply follows it.
void PadISOKey(std::string& text) {
  if (text.size() < 28) text.append(28 - text.size(), ' ');
  text.push_back(':');
}

char LocaleDecimalSeparator() {
  const int o = gSeparatorOverride.load();
  if (o != 0) return static_cast<char>(o);
  const std::lconv* lc = std::localeconv();
  // A separator of more than one byte cannot be returned as a char, so such a locale falls through
  // to '.'.
  if (lc && lc->decimal_point && lc->decimal_point[0] != '\0' && lc->decimal_point[1] == '\0')
    return lc->decimal_point[0];
  return '.';
}

void SetDecimalSeparatorOverride(std::optional<char> sep) { gSeparatorOverride.store(sep ? *sep : 0); }

void FixDecimalSeparator(std::string& text, char sep) {
  if (sep == '.') return;
  // Replaces the first point and no later one. With ',' as separator "1.5" becomes "1,5", which
  // ParseIsoNumber still reads as 1.5.
  const std::size_t p = text.find('.');
  if (p != std::string::npos) text[p] = sep;
}

void FixDecimalSeparator(std::string& text) { FixDecimalSeparator(text, LocaleDecimalSeparator()); }

std::optional<double> ParseIsoNumber(std::string_view text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  // Comma and point are both decimal separators, never grouping: "1,234.5" becomes "1.234.5", is
  // not consumed to its end and is refused.
  for (char& c : t)
    if (c == ',') c = '.';
  std::size_t b = 0;
  // from_chars does not accept a leading '+', so it is stepped over here. The next check keeps
  // "+-5" from passing as -5.
  if (t[0] == '+') b = 1;
  if (b < t.size() && (t[b] == '+' || t[b] == '-') && b == 1) return std::nullopt;
  double v = 0;
  const char* first = t.data() + b;
  const char* last = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  // The whole text must be used up, so "12 mm" is refused, as is a value outside the range of
  // double.
  if (ec != std::errc() || ptr != last) return std::nullopt;
  // from_chars takes "inf" and "nan"; a channel file never means them.
  for (const char* p = first; p < last; ++p)
    if ((*p >= 'a' && *p <= 'z' && *p != 'e') || (*p >= 'A' && *p <= 'Z' && *p != 'E')) return std::nullopt;
  return v;
}

std::optional<long long> ParseIsoInteger(std::string_view text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  std::size_t b = (t[0] == '+') ? 1 : 0;
  long long v = 0;
  const char* first = t.data() + b;
  const char* last = t.data() + t.size();
  // Refuses a lone "+" and "+-5". A text like "12.0" fails further down, as parsing stops at the
  // point.
  if (first == last || (b == 1 && *first == '-')) return std::nullopt;
  auto [ptr, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return v;
}

}  // namespace zen
