/*
 * Converts t3 frames with the raw-image library doing the development. The constructor opens the
 * library and init creates its context and sends the settings. SetImage unpacks a frame into the
 * raw buffer, conv has it developed, and the destructor closes the library. The library calls sit
 * in KRDOps, so what matters here is their order.
 */
#include <cstring>
#include <memory>

#include "KRDOps.h"
#include "pipeline/KRDFc.h"
#include "sections/Defect.h"

KRDFC_DEFINE_COMMON(T3KRDFc)

T3KRDFc::T3KRDFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
                 BaseDefect* def)
    : T3Fc(g, p, d, f, z, def, 1) {
  kind = 2;
  KRDOps::Open(*this, 31);
}

T3KRDFc::~T3KRDFc() { KRDOps::Close(*this); }

// The context and the handle come before T3Fc::init, and the frame setup after it. A GEN section
// without its extended record ends in error 213.
void T3KRDFc::init() {
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  KRDOps::InitContext(*this, 73, list.get());
  if (!gen || !gen->HasExtRecord()) throw BaseFcException(213, "Not support Device Type!", 0, kName, 96);
  KRDOps::OpenHandle(*this, 6, 102);
  const int colour = play && play->GetColorType() == 1 ? 3 : 1;
  T3Fc::init();
  KRDOps::SetupFrame(*this, colour);
  KRDOps::InitOutHeader(*this);
  KRDOps::PresetsThroughLibrary(*this);
  KRDOps::InitialWB(*this);
  if (defectSec && defectSec->GetCount() > 0 && t.sdp_set_defect) {
    // The reference size counts only when both sides are nonzero; otherwise the points are taken
    // to refer to the current frame.
    const bool ref = defectSec->GetRefWidth() != 0 && defectSec->GetRefHeight() != 0;
    KRDOps::SendDefects(*this, MakeDefectTable(uint16_t(defectSec->GetParam1()), defectSec->GetParam2(),
                                               defectSec->GetParam3(),
                                               ref ? defectSec->GetRefWidth() : uint16_t(width),
                                               ref ? defectSec->GetRefHeight() : uint16_t(height),
                                               defectSec->GetPoints()));
  }
  defect.correctType = 0;
  initialised = true;
}

void T3KRDFc::SetImage(const uint8_t* frame) {
  Log("T3KRDFc::SetImage()\n");
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, kName, __LINE__);
  current = frame;
  const int W = width, H = height;
  // The frame starts one row and one sample into raw, which leaves a border row above and below
  // and one sample at either end.
  uint16_t* f = raw.data() + W + 1;
  unpacker->Decompress(f, frame);
  // The borders repeat the row two away, row 1 above and row H - 2 below, so that the mosaic's
  // colours keep alternating. They can be filled only after unpacking.
  std::memcpy(raw.data() + 1, f + W, size_t(W) * 2);
  std::memcpy(f + size_t(H) * W, f + size_t(H - 2) * W, size_t(W) * 2);
  raw[0] = raw[2];
  raw[size_t(H + 2) * W + 1] = raw[size_t(H + 2) * W - 1];
  if (enableFpn) fpnFilter->Apply(f, f, H, W, fpnBlackOffset);
}

void T3KRDFc::conv(uint8_t* out) {
  Log("T3KRDFc::conv()\n");
  Log("        sdp_sd2dib()\n");
  // Half-line frames are developed into rgb first, since their rows still have to be stretched on
  // the way to out. Other frames go there directly.
  if (fsz->IsHalfLineMode()) {
    KRDOps::Develop(*this, rgb.data());
    std::vector<uint8_t> tight;
    OutputStretched(out, KRDOps::TightRows(*this, tight));
  } else {
    KRDOps::DevelopInto(*this, out);
  }
  Logf("        sdp_sd2dib(bmp.nX=%d, bmp.nY=%d)\n", convW, convH);
}

bool T3KRDFc::SetConvertAngle(int16_t a) { return KRDOps::SetConvertAngle(*this, a); }
bool T3KRDFc::RGB2RBGain(double r, double g, double b, double& rg, double& bg) const {
  return KRDOps::RGB2RB(*this, r, g, b, rg, bg);
}
bool T3KRDFc::RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const {
  return KRDOps::RB2RGB(*this, rg, bg, r, g, b);
}
