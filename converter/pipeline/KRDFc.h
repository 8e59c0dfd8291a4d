// Class 2 converters: the series converters whose development runs in the
// raw-image conversion library. Each keeps its processor base's header
// handling, unpacking and FPN correction, and hands the bordered raw plane and
// every conversion parameter to the library.
#pragma once

#include <cstdint>
#include <vector>

#include "pipeline/QxFc.h"
#include "pipeline/TovFc.h"
#include "pipeline/VemFcDll.h"
#include "pipeline/VqFc.h"

// Converts raw camera frames with objects that have two parents each: a processor base for the
// recording side and KRDLibDll, the binding to the conversion library. A converter is built from
// the recording's sections, set up by init, given a frame by SetImage and then asked for the
// picture by conv. As conv takes no input frame, it depends on the SetImage before it. Parameter
// calls are declared alike in all six classes through one macro, so they differ only in what a
// class adds around it. The DSP block and defect table at the end are byte images for the library.
struct KRDOps;

// The parameter operations every class 2 converter forwards to the library.
// Declared once; each class's overrides call the shared bodies in KRDOps.
#define KRDFC_PARAM_OVERRIDES                                                             \
  void SetConvOffs(int16_t x, int16_t y) override;                                        \
  void SetConvSize(int16_t w, int16_t h) override;                                        \
  void GetBitmapInfo(BitmapInfoHeader& out) const override;                               \
  uint16_t* GetYData() override;                                                          \
  int16_t GetYMin() const override { return 16; }                                         \
  int16_t GetYMax() const override { return 255; }                                        \
  bool IsEnableFPN() const override { return enableFpn; }                                 \
  void SetContrast(int16_t v) override;                                                   \
  void SetBrightness(int16_t v) override;                                                 \
  void SetChromaSel(int16_t v) override;                                                  \
  void SetChromaGain(int16_t v) override;                                                 \
  void SetHue(int16_t v) override;                                                        \
  void SetGain(int code) override;                                                        \
  void SetGamma(int code) override;                                                       \
  void SetKnee(int code) override;                                                        \
  void SetEnh(int code) override;                                                         \
  void SetEnableLPF(bool on) override;                                                    \
  bool IsEnableLPF() const override;                                                      \
  void SetMatrixCorrect(int v) override;                                                  \
  void SetWB(int type) override;                                                          \
  void SetWBGainR(double g) override;                                                     \
  void SetWBGainG(double g) override;                                                     \
  void SetWBGainB(double g) override;                                                     \
  void SetAwbFrame() override;                                                            \
  void SetAwbSamplePos(int16_t x, int16_t y) override;                                    \
  void SetAwbSampleRange(int16_t w, int16_t h) override;                                  \
  friend struct KRDOps;

class QxKRDFc : public QxFc, public KRDLibDll {
 public:
  // kName and Proc are spelled the same in each converter, so a template over the converter type
  // can call the base's version, such as Proc::SetImage, without knowing the class.
  static constexpr const char* kName = "QxKRDFc";
  using Proc = QxFc;
  // The defect section is the only one passed without const, so this converter may change it.
  QxKRDFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, BaseDefect* defectSec);
  // Bases are destroyed in reverse order, KRDLibDll before QxFc, so this body is the last point
  // where the library binding and the processor state both still exist.
  ~QxKRDFc() override;
  // While the QxFc constructor runs, a virtual call to init reaches the base's version, so library
  // set-up placed here needs a call made after that constructor has finished.
  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  int conv2(uint8_t* out, int16_t outputType) override;
  bool SetConvertAngle(int16_t angle) override;
  int16_t SetLutSel(int16_t sel) override;
  // All three values are int16_t and upper comes first, so swapped arguments still compile.
  bool SetCustomLut(int16_t upper, int16_t lower, int16_t gamma) override;
  bool GetCustomLut(int16_t& upper, int16_t& lower, int16_t& gamma) const override;
  // Three gains become two values, so RB2RGBGain cannot in general return the r, g and b that went
  // in.
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override;
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override;
  int LoadDefect() override;
  // The library's camera key and colour kind for a device type; false when
  // the type has none.
  static bool KeyFor(const BaseGen* gen, int& key, int& colour);
  // The macro has no access label, so it must stay in the public part for its overrides to be
  // public. A new entry in it needs a matching virtual in a base of each of the six classes and a
  // definition for each class. The friend line at its end lets the shared bodies reach protected
  // members, inherited ones included.
  KRDFC_PARAM_OVERRIDES
};

// Sits directly on BaseFc, with no series class between, so it replaces the gamma, enhancement,
// table and raw-load steps itself; the other five converters do not override these.
class Z8KRDFc : public BaseFc, public KRDLibDll {
 public:
  static constexpr const char* kName = "Z8KRDFc";
  using Proc = BaseFc;
  Z8KRDFc(const BaseGen* gen, const BasePlay* play, const BaseFsz* fsz, BaseDefect* defectSec);
  ~Z8KRDFc() override;
  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  int conv2(uint8_t* out, int16_t outputType) override;
  void CreateGamma() override;
  void CreateEnhance() override;
  void MakeLut() override;
  void LoadRawFrame(uint16_t* buffer) override;
  void SetAwbFrame2() override;
  int16_t SetLutSel(int16_t sel) override;
  bool SetCustomLut(int16_t upper, int16_t lower, int16_t gamma) override;
  bool GetCustomLut(int16_t& upper, int16_t& lower, int16_t& gamma) const override;
  // Each sample takes a whole 16-bit word here, so 1920 x 1080 gives 4,147,200 bytes. Both factors
  // are cast first to keep the product in unsigned 32-bit arithmetic.
  uint32_t GetPackedFrameBytes() const override { return uint32_t(width) * uint32_t(height) * 2u; }
  // Filter pattern for a colour type; -1 where there is none.
  static int FilterPattern(int colorType);
  KRDFC_PARAM_OVERRIDES
 private:
  // Null in a new converter, so a frame must be set before anything reads through it.
  const uint8_t* current = nullptr;
};

class VqKRDFc : public VqFc, public KRDLibDll {
 public:
  static constexpr const char* kName = "VqKRDFc";
  using Proc = VqFc;
  VqKRDFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz);
  // The two forms differ only in dsp, and the argument count selects between them.
  VqKRDFc(const BaseGen* gen, const BasePlay* play, const BaseFpn* fpn, const BaseFsz* fsz);
  ~VqKRDFc() override;
  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  int conv2(uint8_t* out, int16_t outputType) override;
  bool SetConvertAngle(int16_t angle) override;
  // The other five converters do not override this, so depth handling changed here does not reach
  // them.
  void SetDepth(int16_t flag) override;
  void SetAwbFrame2() override;
  int16_t SetLutSel(int16_t sel) override;
  bool SetCustomLut(int16_t upper, int16_t lower, int16_t gamma) override;
  bool GetCustomLut(int16_t& upper, int16_t& lower, int16_t& gamma) const override;
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override;
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override;
  // Unlike QxKRDFc::KeyFor, this gives the key as its result, with no success flag beside it, and
  // also takes the play section. Being static, it can run before a converter exists.
  static int KeyFor(const BaseGen* gen, const BasePlay* play);
  KRDFC_PARAM_OVERRIDES
 private:
  void Construct(int line);
};

// Does not override conv2 or the custom LUT calls as QxKRDFc does, so a change made to those there
// has no counterpart here.
class T3KRDFc : public T3Fc, public KRDLibDll {
 public:
  static constexpr const char* kName = "T3KRDFc";
  using Proc = T3Fc;
  T3KRDFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz, BaseDefect* defectSec);
  ~T3KRDFc() override;
  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  bool SetConvertAngle(int16_t angle) override;
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override;
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override;
  KRDFC_PARAM_OVERRIDES
};

class RawKRDFc : public RawFc, public KRDLibDll {
 public:
  static constexpr const char* kName = "RawKRDFc";
  using Proc = RawFc;
  // Takes neither a DSP nor a defect section; the caller supplies convClass instead of leaving it
  // to be found from the sections.
  RawKRDFc(const BaseGen* gen, const BasePlay* play, const BaseFpn* fpn, const BaseFsz* fsz,
           int convClass);
  ~RawKRDFc() override;
  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  bool SetConvertAngle(int16_t angle) override;
  void SetAwbFrame2() override;
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override;
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override;
  KRDFC_PARAM_OVERRIDES
};

class JoKRDFc : public JoFc, public KRDLibDll {
 public:
  static constexpr const char* kName = "JoKRDFc";
  using Proc = JoFc;
  JoKRDFc(const BaseGen* gen, const BasePlay* play, const BaseDsp* dsp, const BaseFpn* fpn,
          const BaseFsz* fsz);
  ~JoKRDFc() override;
  void init() override;
  void SetImage(const uint8_t* frame) override;
  void conv(uint8_t* out) override;
  bool SetConvertAngle(int16_t angle) override;
  bool RGB2RBGain(double r, double g, double b, double& rg, double& bg) const override;
  bool RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const override;
  // The library binding, for the white-balance members that convert gains.
  KRDLibDll& Binding() { return *this; }
  // The DSP block handed to the library (empty before init or without the entry).
  const std::vector<uint8_t>& DspBlock() const { return dspBlock; }
  KRDFC_PARAM_OVERRIDES
 private:
  uint32_t sampleCount = 0;
  // Resizing may move the bytes, so a pointer taken from this vector earlier must not be used
  // afterwards.
  std::vector<uint8_t> dspBlock;
};

// The Jo DSP parameter block: 512 bytes, little-endian.
struct sdp_dsp_param {
  static constexpr size_t kSize = 512;
  // A plain byte array has no padding and no host byte order, so wider values must be stored low
  // byte first, one byte at a time.
  uint8_t bytes[kSize] = {};
  sdp_dsp_param();
  // Writes to the same 512 bytes as FillFromFsz, so where both set a byte the later call wins.
  void FillFromPlay(const BasePlay* play);
  void FillFromFsz(const BaseFsz* fsz);
};

// Fills a library defect table (20-byte header, then x, y words) for the
// points; reference size refW x refH. Counts beyond 65535 are cut there.
std::vector<uint8_t> MakeDefectTable(uint16_t p1, uint16_t p2, uint16_t p3, uint16_t refW, uint16_t refH,
                                     const std::vector<Point2D<int>>& points);
