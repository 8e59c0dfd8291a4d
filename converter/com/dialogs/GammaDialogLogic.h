// The Gamma dialog without its window. It carries a slider, a curve plot
// and a coefficient field but changes no conversion setting: its own tone
// curve is never given parameters, so the plot stays empty.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/SliderModel.h"

namespace qxfc_dialogs {

// What the dialog reads of its curve object.
struct GammaCurveParams {
  uint16_t inMax = 0, outMin = 0, outMax = 0;
  float coefficient = 0.0f;
  const int16_t* table = nullptr;
};

class GammaDialogLogic {
 public:
  GammaDialogLogic();
  void InitDialog(const GammaCurveParams& curve);

  // The plot's ranges and table.
  int PlotMin() const { return plotMin_; }
  int PlotMaxX() const { return plotMaxX_; }
  int PlotMaxY() const { return plotMaxY_; }
  const int16_t* PlotTable() const { return table_; }

  // OK reads the coefficient field; a text that is no number is refused
  // with the message and the dialog stays.
  const char* OnOk(const std::string& text);
  float Coefficient() const { return coefficient_; }
  std::string CoefficientText() const;

  SliderModel slider;

 private:
  float coefficient_ = 0.45f;
  int plotMin_ = 0, plotMaxX_ = 0, plotMaxY_ = 0;
  const int16_t* table_ = nullptr;
};

}  // namespace qxfc_dialogs
