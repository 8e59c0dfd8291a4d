/*
 * Both splitters scan the text once with the same two-state machine: a field is either open and
 * collecting characters, or closed and waiting for one that may start it. They append to the
 * caller's vector without clearing it, and a null or empty text appends nothing.
 */
#include "kzvLib/StrUtil.h"

std::string Int64ToString(int64_t v) { return std::to_string(v); }

void SplitString(std::vector<std::string>& out, const char* text, char separator, char terminator,
                 bool skipBlanks) {
  if (text == nullptr || *text == '\0') return;
  std::string token;
  bool open = false;
  for (const char* p = text; *p != '\0' && *p != terminator; ++p) {
    const char ch = *p;
    const auto u = static_cast<unsigned char>(ch);
    // Blanks go before the separator test, so with skipBlanks set a blank separator never splits.
    if (skipBlanks && ch == ' ') continue;
    if (open) {
      if (ch == separator) {
        out.push_back(token);
        token.clear();
        open = false;
      } else {
        token += ch;
      }
    } else {
      // This range test precedes the separator test: with a tab separator, "a\t\tb" gives "a" and
      // "b", whereas "a,,b" split at commas gives "a", "" and "b".
      if (u < 0x20 || u > 0x7E) continue;
      if (ch == separator) {
        out.push_back(token);
      } else {
        token.assign(1, ch);
        open = true;
      }
    }
  }
  out.push_back(token);
}

void SplitStringEx(std::vector<std::string>& out, const char* text, char separator,
                   char terminator, bool skipBlanks, bool omitSeparator, unsigned char low,
                   unsigned char high) {
  if (text == nullptr || *text == '\0') return;
  std::string token;
  bool open = false;
  for (const char* p = text; *p != '\0' && *p != terminator; ++p) {
    const char ch = *p;
    const auto u = static_cast<unsigned char>(ch);
    if (skipBlanks && ch == ' ') continue;
    if (open) {
      if (ch == separator) {
        if (!omitSeparator) token += ch;
        out.push_back(token);
        token.clear();
        open = false;
      } else {
        token += ch;
      }
    } else {
      if (u < low || u > high) continue;
      if (ch == separator) {
        // Keeping separators, "a,,b" gives "a,", "," and "b".
        if (!omitSeparator) token += ch;
        out.push_back(token);
        token.clear();
      } else {
        token.assign(1, ch);
        open = true;
      }
    }
  }
  // So "a," ends after one field here, while SplitString adds an empty second one.
  if (!token.empty()) out.push_back(token);
}
