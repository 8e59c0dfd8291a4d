#include "dialogs/GammaDialogLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qxfc_dialogs {

GammaDialogLogic::GammaDialogLogic() {
  // One thumb spanning the scale, so that the first layout moves a thumb
  // that exists.
  slider.SetScale(45, 100);
  slider.AddThumb(45);
}

std::string GammaDialogLogic::CoefficientText() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", double(coefficient_));
  return buf;
}

void GammaDialogLogic::InitDialog(const GammaCurveParams& curve) {
  coefficient_ = curve.coefficient;
  slider.SetScale(45, 100);
  // A thumb never sits outside its range: a coefficient of 0 puts it at the
  // scale's low end.
  slider.SetThumbValue(0, std::clamp(static_cast<int>(std::trunc(double(coefficient_) * 100.0)), 45, 100));
  plotMin_ = curve.outMin;
  plotMaxX_ = curve.inMax;
  plotMaxY_ = curve.outMax;
  table_ = curve.table;
}

const char* GammaDialogLogic::OnOk(const std::string& text) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  if (end == begin || end == nullptr || *end != '\0' || !std::isfinite(v)) return "Please enter a number.";
  coefficient_ = static_cast<float>(v);
  return nullptr;
}

}  // namespace qxfc_dialogs
