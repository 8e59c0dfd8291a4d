/*
 * Develops the same frames as JoFc, but through the loaded library. The constructor loads and
 * binds it, and init opens a context and handle, then passes on the frame layout, gains and
 * parameter block. SetImage just prepares the raw plane; the development happens in conv, which
 * brings the library's picture through rgb to the caller's buffer.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "KRDOps.h"
#include "pipeline/KRDFc.h"
#include "sections/Fsz.h"

KRDFC_DEFINE_COMMON(JoKRDFc)

namespace {
bool IsJo(const BaseGen* g) { return g && g->GetDeviceType() == std::string("jo  ", 4); }
bool IsVd6(const BaseGen* g) { return g && g->GetDeviceType() == std::string("VD6 ", 4); }
}  // namespace

JoKRDFc::JoKRDFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z)
    : JoFc(g, p, d, f, z, 1) {
  // Replaces the 5 set by the JoFc constructor.
  kind = 6;
  // This converter's log lives in the current folder.
  KRDOps::Open(*this, 29, true);
}

JoKRDFc::~JoKRDFc() { KRDOps::Close(*this); }

void JoKRDFc::init() {
  // MakeDeviceList hands over the array, which is freed when init returns.
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  // The order matters: sdp_open takes the context, SetupFrame needs the size set by JoFc::init,
  // and InitialWB sends gains that PresetsThroughLibrary must already have converted.
  KRDOps::InitContext(*this, 66, list.get());
  int k = 0, pattern = 1;
  if (IsJo(gen)) {
    k = 3;
    const auto* jfsz = dynamic_cast<const JoFsz*>(fsz);
    const uint16_t mode = jfsz ? jfsz->GetModeWord() : 0;
    pattern = (mode == 1 || mode == 2 || fsz->GetFrameRate() == 1000) ? 2 : 1;
  } else if (IsVd6(gen)) {
    k = 4;
  } else {
    throw BaseFcException(213, "Not support Device Type!", 0, kName, 81);
  }
  KRDOps::OpenHandle(*this, k, 86);
  const int colour = play && play->GetColorType() == 1 ? 3 : 2;
  // Checks the frame's byte count against the plane.
  JoFc::init();
  sampleCount = JoFc::GetPackedFrameBytes();
  // The library takes the decompanded samples at twice the scale.
  post.outMax = short(std::min(int(post.outMax) * 2, 32767));
  for (short& e : post.table) e = short(std::clamp(int(e) * 2, int(post.outMin), int(post.outMax)));
  KRDOps::SetupFrame(*this, colour);
  t.sdp_set_filter_ptn(handle, pattern);
  KRDOps::InitOutHeader(*this);
  KRDOps::PresetsThroughLibrary(*this);
  KRDOps::InitialWB(*this);
  // The library may lack this entry point; the block is then not built.
  if (t.sdp_set_dsp_param) {
    sdp_dsp_param block;
    block.FillFromPlay(play);
    block.FillFromFsz(fsz);
    dspBlock.assign(block.bytes, block.bytes + sdp_dsp_param::kSize);
    t.sdp_set_dsp_param(handle, block.bytes);
  }
  initialised = true;
}

void JoKRDFc::SetImage(const uint8_t* frame) {
  Log("JoKRDFc::SetImage()\n");
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, kName, __LINE__);
  current = frame;
  uint16_t* f = raw.data() + width + 1;
  preDecomp.ApplyBytes(f, frame, sampleCount, 0);
  if (enableFpn) fpnFilter->Apply(f, f, height, width, fpnBlackOffset);
  // Unlike JoFc::SetImage there is no window development here.
  post.Apply(f, f, sampleCount, 0);
}

void JoKRDFc::conv(uint8_t* out) {
  Log("JoKRDFc::conv()\n");
  Log("        sdp_sd2dib()\n");
  const bool jo = IsJo(gen), vd6 = IsVd6(gen);
  if (!jo && !vd6) throw BaseFcException(213, "JoFc::Unknown Device Type.", 0, kName, 239);
  KRDOps::Develop(*this, rgb.data());
  // Must live as long as rows, which points either into it or into rgb.
  std::vector<uint8_t> tight;
  const uint8_t* rows = KRDOps::TightRows(*this, tight);
  if (jo)
    OutputLineDoubled(out, rows);
  else
    OutputStretched(out, rows);
}

bool JoKRDFc::SetConvertAngle(int16_t a) { return KRDOps::SetConvertAngle(*this, a); }
bool JoKRDFc::RGB2RBGain(double r, double g, double b, double& rg, double& bg) const {
  return KRDOps::RGB2RB(*this, r, g, b, rg, bg);
}
bool JoKRDFc::RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const {
  return KRDOps::RB2RGB(*this, rg, bg, r, g, b);
}
