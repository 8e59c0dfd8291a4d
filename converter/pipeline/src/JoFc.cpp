/*
 * Develops frames of one byte per sample for the "jo  " and "VD6 " device types. init checks the
 * geometry, sizes the planes and builds the tables and cell weights, so it must run before
 * SetImage. SetImage expands the bytes into the bordered raw plane, filters them and develops the
 * window; conv then hands over to the base class, with OutputRows choosing the row layout by
 * device.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "pipeline/TovFc.h"
#include "pipeline/VqFc.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/JoPlay.h"
#include "TraceFormat.h"

JoFc::JoFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
           int cc)
    : QxTovFc(g, p, d, f, z, cc) {
  kind = 5;
}

bool JoFc::IsJoDevice() const { return gen && gen->GetDeviceType() == std::string("jo  ", 4); }
bool JoFc::IsVd6Device() const { return gen && gen->GetDeviceType() == std::string("VD6 ", 4); }

// Applies the sign and halving bits of control, then scales by 64/256. Control 6 with magnitude
// 128 gives -32, then -8. The result stays within -63..63, so the int8_t cast in init loses
// nothing.
int JoFc::Weight(uint8_t control, uint8_t magnitude) {
  const int g = int(magnitude) * ((control & 0x04) ? -1 : 1) / (1 << (control % 4));
  return int(double(g) * 0.00390625 * 64);
}

void JoFc::CheckGeometry() const {
  const int W = fsz->GetWidth(), H = fsz->GetLineCount();
  if (W < 2 || W > 8192) FailGeometry("JoFc", "width", W);
  if (H < 2 || H > 8192) FailGeometry("JoFc", "height", H);
  const int64_t n = int64_t(fsz->GetFrameLength()) - fsz->GetFirstLineOffset();
  // Every byte becomes a sample of the W x H plane.
  if (n < 0 || n > int64_t(W) * H) FailGeometry("JoFc", "frame length", n);
  // The static_cast in init relies on this check having stopped other play types.
  const auto* jplay = dynamic_cast<const JoPlay*>(play);
  std::array<uint8_t, 24> w{};
  if (!jplay || !jplay->GetColourWeights(w)) FailGeometry("JoFc", "colour-weight mode", -1);
}

void JoFc::init() {
  initialised = true;
  CheckGeometry();
  samples = uint32_t(int64_t(fsz->GetFrameLength()) - fsz->GetFirstLineOffset());
  BaseFc::init();
  preDecomp.Build();
  const auto* jfsz = dynamic_cast<const JoFsz*>(fsz);
  post.Build(jfsz ? jfsz->GetPostStart() : 0);
  // Sized after BaseFc::init, with room for a row above and below the picture.
  m_pBayerImg2.assign(size_t(height + 2) * width + 2, 0);
  fctrace::Tracef("JoFc::m_pBayerImg2\t%d\n", int(m_pBayerImg2.size()));
  std::array<uint8_t, 24> cw{};
  static_cast<const JoPlay*>(play)->GetColourWeights(cw);
  int8_t weights[12];
  for (int i = 0; i < 12; ++i) weights[i] = int8_t(Weight(cw[2 * i], cw[2 * i + 1]));
  SetCellWeights(bayer, weights, convClass);
  bayer.phaseX = 0;
  const uint16_t mode = jfsz ? jfsz->GetModeWord() : 0;
  // JoKRDFc::init uses the same mode and rate test to choose its filter pattern.
  bayer.phaseY = (IsJoDevice() && (mode == 1 || mode == 2 || fsz->GetFrameRate() == 1000)) ? 0 : 1;
}

int JoFc::LumaOffset() const {
  const auto* jfsz = dynamic_cast<const JoFsz*>(fsz);
  return jfsz ? jfsz->GetLumaOffset() : 16;
}

void JoFc::SetImage(const uint8_t* frame) {
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, "JoFc", __LINE__);
  CheckWindow();
  // The pointer is kept for LoadRawFrame, so the frame must outlive that call.
  current = frame;
  uint16_t* f = raw.data() + width + 1;
  preDecomp.ApplyBytes(f, frame, samples, 0);
  if (enableFpn) fpnFilter->Apply(f, f, height, width, fpnBlackOffset);
  post.Apply(f, f, samples, 0);
  DevelopWindow();
}

void JoFc::conv(uint8_t* out) {
  if (!IsJoDevice() && !IsVd6Device())
    throw BaseFcException(213, "JoFc::Unknown Device Type.", 0, "JoFc", __LINE__);
  QxTovFc::conv(out);
}

void JoFc::OutputRows(uint8_t* out, const uint8_t* src) const {
  if (IsVd6Device())
    OutputStretched(out, src);
  else
    OutputLineDoubled(out, src);
}

// Gives the expanded samples without a border and without the post table. The filter runs here
// whatever enableFpn says; with no current frame the buffer is left untouched.
void JoFc::LoadRawFrame(uint16_t* buffer) {
  if (!current) return;
  preDecomp.ApplyBytes(buffer, current, samples, 0);
  fpnFilter->Apply(buffer, buffer, height, width, 0);
}
