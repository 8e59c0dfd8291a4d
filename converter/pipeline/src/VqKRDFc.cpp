/*
 * Converts Vq recordings through the library functions in the table t. The constructor and
 * destructor pair KRDOps::Open() with Close(), and init() opens a handle, runs VqFc::init() for
 * the unpacker and FPN filter, then sends pattern, matrix, limits and defects to that handle. For
 * each frame SetImage() fills the bordered plane raw, and conv() or conv2() produces the output.
 * init() therefore has to come before SetImage(), and SetImage() before conv().
 */
#include <chrono>
#include <cstring>
#include <memory>

#include "KRDOps.h"
#include "TraceFormat.h"
#include "pipeline/KRDFc.h"
#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/VqPlay.h"

KRDFC_DEFINE_COMMON(VqKRDFc)

VqKRDFc::VqKRDFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z)
    : VqFc(g, p, d, f, z, 1) {
  Construct(50);
}

VqKRDFc::VqKRDFc(const BaseGen* g, const BasePlay* p, const BaseFpn* f, const BaseFsz* z)
    : VqFc(g, p, f, z, 1) {
  Construct(35);
}

// Runs in the constructor body, after VqFc has set kind to 10, so 11 is the value that remains.
void VqKRDFc::Construct(int line) {
  kind = 11;
  KRDOps::Open(*this, line);
}

VqKRDFc::~VqKRDFc() { KRDOps::Close(*this); }

// Picks the key that init() hands to OpenHandle(). Only a Vq2 device with head kind 1 gets 8; the
// other supported devices get 7. 0 stands for a missing general section or an unsupported device,
// and init() turns it into exception 213.
int VqKRDFc::KeyFor(const BaseGen* gen, const BasePlay* play) {
  if (!gen) return 0;
  if (gen->IsVq4Group()) return 7;
  if (gen->IsVq2Device()) {
    const auto* vplay = dynamic_cast<const VqPlay*>(play);
    return vplay && vplay->GetHeadKind() == 1 ? 8 : 7;
  }
  if (gen->IsVq6Device() || gen->IsVq9Device()) return 7;
  return 0;
}

void VqKRDFc::init() {
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  KRDOps::InitContext(*this, 93, list.get());
  const int k = KeyFor(gen, play);
  if (k == 0) throw BaseFcException(213, "Not support Device Type!", 0, kName, 115);
  KRDOps::OpenHandle(*this, k, 120);
  const int colorType = play ? play->GetColorType() : 0;
  const int colour = colorType == 1 ? 3 : 1;
  VqFc::init();
  // A failure here is traced and counts as matrix correction off, so it does not stop the setup.
  try {
    SetMatrixCorrect(play ? play->IsMatrixCorrect() : 0);
  } catch (const kzvException& e) {
    zen::Trace(e.GetMessage());
    matrixCorrect = 0;
  }
  KRDOps::SetupFrame(*this, colour);
  // Bayer order of the head.
  switch (colorType) {
    // Types 2, 3, 4 and 5 map to patterns 3, 1, 4 and 2; for other types no pattern is sent.
    case 2: t.sdp_set_filter_ptn(handle, 3); break;
    case 3: t.sdp_set_filter_ptn(handle, 1); break;
    case 4: t.sdp_set_filter_ptn(handle, 4); break;
    case 5: t.sdp_set_filter_ptn(handle, 2); break;
    default: break;
  }
  // Colour matrix by firmware.
  const uint32_t fw = gen->GetDrpVersion();
  int32_t m[9] = {};
  bool haveMatrix = false;
  if (fw >= 0x4D00) {
    const auto* vdsp = dynamic_cast<const VqDsp*>(dsp);
    // These two versions read the matrix from a VqDsp section. Later or intermediate versions, and
    // these two without such a section, take it from the play section; below 0x4D00 no matrix is
    // sent.
    if ((fw == 0x4D00 || fw == 0x4E00) && vdsp)
      haveMatrix = vdsp->GetRgbMatrix(m);
    else
      haveMatrix = play && play->GetRgbMatrixData(m);
  }
  if (haveMatrix && t.sdp_set_rgbmatdat) t.sdp_set_rgbmatdat(handle, m);
  if (fw >= 0x10D00) {
    uint8_t limits[8] = {};
    if (play && play->GetDspData(limits) && t.sdp_set_awblimit) t.sdp_set_awblimit(handle, limits);
  }
  if (t.sdp_set_dres) {
    // Modes 0, 1, 2 and 3 become 0, 2, 3 and 6. As mode is unsigned, a negative value turns large
    // and gets 0, like anything above 3.
    static const int kDres[4] = {0, 2, 3, 6};
    const unsigned mode = play ? play->GetDresMode() : 0;
    t.sdp_set_dres(handle, mode < 4 ? kDres[mode] : 0);
  }
  KRDOps::InitOutHeader(*this);
  KRDOps::InitialWB(*this);
  if (const auto* vfpn = dynamic_cast<const VqFpn*>(fpn); vfpn && t.sdp_set_defect) {
    const auto& src = vfpn->GetDefectPoints();
    if (!src.empty()) {
      std::vector<Point2D<int>> pts(src.begin(), src.end());
      KRDOps::SendDefects(*this, MakeDefectTable(uint16_t(fpn->GetFpnType()), fpn->GetFpnParamA(),
                                                 fpn->GetFpnParamC(), fpn->GetFpnWidth(), fpn->GetFpnHeight(),
                                                 pts));
    }
  }
  // The library repairs the listed pixels itself.
  defect.correctType = 0;
  initialised = true;
}

// raw holds a border line above and below the picture and one sample at each end, (H + 2) * W + 2
// samples in all. With W = 4 and H = 2 the picture lies at 5 to 12, the borders at 1 to 4 and 13
// to 16, and the ends at 0 and 17.
void VqKRDFc::SetImage(const uint8_t* frame) {
  Log("VqKRDFc::SetImage()\n");
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, kName, __LINE__);
  const auto t0 = std::chrono::steady_clock::now();
  current = frame;
  const int W = width, H = height;
  uint16_t* f = raw.data() + W + 1;
  // The unpackers take their layout from the readout word; the alignment is kept only.
  unpacker->Decompress(f, frame);
  // The borders repeat the second and the last but one line, not the outermost ones, because those
  // have the Bayer parity of the lines they stand in for.
  std::memcpy(raw.data() + 1, f + W, size_t(W) * 2);
  std::memcpy(f + size_t(H) * W, f + size_t(H - 2) * W, size_t(W) * 2);
  raw[0] = raw[2];
  raw[size_t(H + 2) * W + 1] = raw[size_t(H + 2) * W - 1];
  // The filter covers the H x W picture only; the border copies were taken before it.
  if (enableFpn) {
    fpnFilter->SetClamp(false);
    fpnFilter->Apply(f, f, H, W, fpnBlackOffset);
    // The literal is split because a hex escape swallows every hex digit after it, and the F of
    // FPN is one.
    fctrace::Tracef("<<<B\x95\xfb\x8e\xae" "FPN>>> %lu(ms)\n",
                    static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - t0)
                                                   .count()));
  }
}

void VqKRDFc::conv(uint8_t* out) {
  Log("VqKRDFc::conv()\n");
  Log("        sdp_sd2dib()\n");
  KRDOps::DevelopInto(*this, out);
  Logf("        sdp_sd2dib(bmp.nX=%d, bmp.nY=%d)\n", convW, convH);
}

int VqKRDFc::conv2(uint8_t* out, int16_t type) { return KRDOps::Conv2(*this, out, type, false); }
bool VqKRDFc::SetConvertAngle(int16_t a) { return KRDOps::SetConvertAngle(*this, a); }

// 12 needs all three: flag 1, a 12-bit recording and HasDepth(). Flag 1 on a 10-bit recording
// still gives 10, and depth12 and the library get the same answer.
void VqKRDFc::SetDepth(int16_t flag) {
  const int depth = (flag == 1 && fsz && fsz->GetPixelBitLength() == 12 && HasDepth()) ? 12 : 10;
  depth12 = depth == 12 ? 1 : 0;
  Log("VqKRDFc::SetDepth()\n");
  Logf("        input depth = %d\n", depth);
  if (t.sdp_set_depth) t.sdp_set_depth(handle, depth);
}

void VqKRDFc::SetAwbFrame2() { KRDOps::SetAwbFrame2(*this, "not support sdp_get_frame_wb2"); }
int16_t VqKRDFc::SetLutSel(int16_t sel) { return KRDOps::SetLutSel(*this, sel); }
bool VqKRDFc::SetCustomLut(int16_t u, int16_t l, int16_t g) { return SetCustomLutLib(u, l, g); }
bool VqKRDFc::GetCustomLut(int16_t& u, int16_t& l, int16_t& g) const { return GetCustomLutLib(u, l, g); }
bool VqKRDFc::RGB2RBGain(double r, double g, double b, double& rg, double& bg) const {
  return KRDOps::RGB2RB(*this, r, g, b, rg, bg);
}
bool VqKRDFc::RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const {
  return KRDOps::RB2RGB(*this, rg, bg, r, g, b);
}
