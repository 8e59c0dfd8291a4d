/*
 * Converts raw frames of one byte per pixel to bitmaps through the KRDOps calls. init opens the
 * context and handle, then sends frame setup, presets and white balance. SetImage widens a frame
 * into the plane raw and corrects it there, and conv develops into the caller's buffer, so
 * SetImage has to come first.
 */
#include <cstring>
#include <memory>

#include "KRDOps.h"
#include "pipeline/KRDFc.h"

KRDFC_DEFINE_COMMON(RawKRDFc)

RawKRDFc::RawKRDFc(const BaseGen* g, const BasePlay* p, const BaseFpn* f, const BaseFsz* z, int cc)
    : RawFc(g, p, f, z, cc) {
  kind = 9;
  KRDOps::Open(*this, 30);
}

RawKRDFc::~RawKRDFc() { KRDOps::Close(*this); }

void RawKRDFc::init() {
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  KRDOps::InitContext(*this, 72, list.get());
  KRDOps::OpenHandle(*this, 6, 77);
  // Colour type 1 gives 3; anything else, a missing play section included, gives 1.
  const int colour = play && play->GetColorType() == 1 ? 3 : 1;
  // Checks that the frame holds width x height bytes.
  RawFc::init();
  KRDOps::SetupFrame(*this, colour);
  KRDOps::InitOutHeader(*this);
  KRDOps::PresetsThroughLibrary(*this);
  KRDOps::InitialWB(*this);
  initialised = true;
}

void RawKRDFc::SetImage(const uint8_t* frame) {
  Log("RawKRDFc::SetImage()\n");
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, kName, __LINE__);
  current = frame;
  const size_t n = size_t(width) * size_t(height);
  uint16_t* f = raw.data() + width + 1;
  // Widens each byte by two bits, so 255 becomes 1020, and leaves room for a border row and pixel
  // in front.
  for (size_t i = 0; i < n; ++i) f[i] = uint16_t(frame[i] * 4);
  if (enableFpn) fpnFilter->Apply(f, f, height, width, fpnBlackOffset);
  // Runs on the host after the FPN step, so it works on levels that are already corrected.
  defect.Correct();
}

void RawKRDFc::conv(uint8_t* out) {
  Log("RawKRDFc::conv()\n");
  Log("        sdp_sd2dib()\n");
  KRDOps::DevelopInto(*this, out);
  Logf("        sdp_sd2dib(bmp.nX=%d, bmp.nY=%d)\n", convW, convH);
}

bool RawKRDFc::SetConvertAngle(int16_t a) { return KRDOps::SetConvertAngle(*this, a); }
void RawKRDFc::SetAwbFrame2() { KRDOps::SetAwbFrame2(*this, "not support frame_wb2"); }
bool RawKRDFc::RGB2RBGain(double r, double g, double b, double& rg, double& bg) const {
  return KRDOps::RGB2RB(*this, r, g, b, rg, bg);
}
bool RawKRDFc::RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const {
  return KRDOps::RB2RGB(*this, rg, bg, r, g, b);
}
