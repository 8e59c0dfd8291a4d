// The rules of the dialogs' number fields, without a window: parsing the
// typed text, writing values back, clamping, and which '-' and '.' keys may
// be typed where.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace qxfc_dialogs {

// A leading sign and the digits up to the first other character ("12ab"
// gives 12). Answers false, leaving value, when the text holds no number.
// Values beyond the type saturate.
bool ParseInt(std::string_view text, int& value);
bool ParseFloat(std::string_view text, float& value);
std::string FormatInt(int value);
// Six significant digits, no trailing zeros: 1.5 is "1.5", 2.0 is "2".
std::string FormatFloat(float value);

// selStart..selEnd is the selection, caret the character index of the caret.
bool CanInsertMinus(std::string_view text, int selStart, int selEnd, int caret);
bool CanInsertPoint(std::string_view text, int selStart, int selEnd);

template <class T>
struct RangeRule {
  T min, max;
  bool outOfRange = false;

  // Reads text into value (0 when it holds no number); true when in range.
  bool GetValue(std::string_view text, T& value) {
    value = T(0);
    if constexpr (std::is_same_v<T, int>) ParseInt(text, value);
    else ParseFloat(text, value);
    outOfRange = !(value >= min && value <= max);
    return !outOfRange;
  }
  T Clamp(T v) const { return v < min ? min : (v > max ? max : (v == v ? v : min)); }
  // The clamped value, with the text rewritten to it.
  T ClampAndRewrite(std::string& text) {
    T v{};
    GetValue(text, v);
    v = Clamp(v);
    if constexpr (std::is_same_v<T, int>) text = FormatInt(v);
    else text = FormatFloat(v);
    return v;
  }
};

inline RangeRule<int> HueRule() { return {-180, 180}; }
inline RangeRule<float> ChromaRule() { return {0.0f, 2.0f}; }
inline RangeRule<int> FpnOffRule() { return {-205, 205}; }

}  // namespace qxfc_dialogs
