// Tone curves: a gamma segment with a linear toe, a knee segment and the
// dynamic-range expansion table, plus in-place shift and stretch.
#pragma once

#include <cstdint>
#include <vector>

class CGamma {
 public:
  CGamma() = default;
  virtual ~CGamma() = default;
  virtual bool Rebuild();
  virtual void SetCoefficient(float c) {
    if (c != 0) gammaCoef = c;
  }
  virtual void SetGammaType(int) {}
  virtual void SetKneeType(int) {}
  virtual void SetDRange(int m) { dRangeMode = uint8_t(m); }
  virtual void SetDRangeGammaType(int t) { dRangeGammaType = t; }
  virtual void SetGainType(int t) { gainType = t; }
  virtual void SetLutType(int t) { lutType = t; }

  bool SetGammaParam(uint16_t inMin, uint16_t inMax, uint16_t outMin, uint16_t outMax, float coef);
  void SetKneeParam(uint16_t inMax, uint16_t outMax, float coef);
  void GetGammaParam(uint16_t& inMax, uint16_t& outMin, uint16_t& outMax, float& coef) const;
  void Shift(int offset);
  void Stretch(int numerator, int denominator);

  int32_t size() const { return int32_t(table.size()); }
  const uint16_t* data() const { return table.data(); }

  std::vector<uint16_t> table;
  float gammaCoef = 0;
  uint16_t gInMin = 0, gInMax = 0, gOutMin = 0, gOutMax = 0;
  float kneeCoef = 0;
  uint16_t kInMin = 0, kInMax = 0, kOutMin = 0, kOutMax = 0;
  uint8_t dRangeMode = 0;
  int32_t dRangeGammaType = 0;
  int32_t lutType = 4;
  int32_t gainType = 2;

 protected:
  void BuildGamma();
  void BuildKnee();
  void BuildDRange();
};

class T3QxGamma : public CGamma {
 public:
  void SetCoefficient(float c) override { customCoef = c; }
  void SetGammaType(int type) override;
  void SetKneeType(int type) override;
  float customCoef = 0;
  int32_t gammaType = 0;
  int32_t kneeType = 0;

 protected:
  virtual float CoefFor(int type) const;
  virtual uint16_t OutMax() const { return 940; }
  virtual float KneeFor(int type) const { return type == 2 ? 0.164f : 1.0f; }
};

class JoGamma : public T3QxGamma {
 protected:
  float CoefFor(int type) const override;
  uint16_t OutMax() const override { return 832; }
  float KneeFor(int type) const override;
};

// Tone tables of the raw-image library's development, built on the host for
// the converters that apply them elsewhere: 1024 entries at depth 10, 4096 at
// depth 12, selected by LUT, gamma, knee, gain and D-range settings.
class KRDGamma : public CGamma {
 public:
  explicit KRDGamma(int depth);
  bool Rebuild() override;
  void SetGammaType(int t) override;
  void SetKneeType(int t) override;
  void SetDRange(int m) override;
  void SetGainType(int t) override;
  void SetLutType(int t) override;

  int32_t gammaType = 1;
  int32_t kneeType = 1;
  int32_t depth = 12;
  uint8_t out24 = 1;
  float customGamma = 1.0f;
  uint16_t customLower = 0;
  uint16_t customUpper = 4000;

 private:
  void BuildExpansion(int mode);
  void BuildLinear();
  void BuildCustom();
  void BuildGain();
  void BuildDRangeKnee(int mode);
};
