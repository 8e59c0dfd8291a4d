/*
 * Converts recordings of the pfed device, whose frames are plain 16-bit samples, through the
 * library functions in t. The constructor and destructor open and close the library side, while
 * init() checks device and frame size, opens the handle and sends the settings. SetImage() then
 * copies each frame into raw with a mirrored border, and conv() or conv2() produces the output. No
 * unpacker takes part on this path.
 */
#include <chrono>
#include <cstring>
#include <memory>

#include "KRDOps.h"
#include "TraceFormat.h"
#include "pipeline/KRDFc.h"
#include "sections/Defect.h"

KRDFC_DEFINE_COMMON(Z8KRDFc)

Z8KRDFc::Z8KRDFc(const BaseGen* g, const BasePlay* p, const BaseFsz* z, BaseDefect* def)
    : BaseFc(g, p, nullptr, nullptr, z, def, 1) {
  kind = 15;
  KRDOps::Open(*this, 39);
}

Z8KRDFc::~Z8KRDFc() { KRDOps::Close(*this); }

// Types 1 and 3 both give pattern 1, and a type outside 1 to 5 gives -1.
int Z8KRDFc::FilterPattern(int colorType) {
  switch (colorType) {
    case 1: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 4;
    case 5: return 2;
    default: return -1;
  }
}

void Z8KRDFc::init() {
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  KRDOps::InitContext(*this, 97, list.get());
  // The whole string is compared, so a longer name that merely starts with pfed is refused too.
  if (!gen || gen->GetDeviceType() != std::string("pfed", 4))
    throw BaseFcException(213, "Not support Device Type!", 0, kName, 105);
  KRDOps::OpenHandle(*this, 10, 110);
  const int colorType = play ? play->GetColorType() : 0;
  const int colour = colorType == 1 ? 3 : 1;
  // The frame is width x height host-order samples; the plane holds no more.
  const int W = fsz->GetWidth(), H = fsz->GetLineCount();
  if (W < 2 || W > 8192) FailGeometry(kName, "width", W);
  if (H < 2 || H > 8192) FailGeometry(kName, "height", H);
  // SetImage() copies W x H x 2 bytes with no length test of its own, so the size has to be
  // settled here. A 1280 x 720 frame needs 1,843,200 bytes after the first-line offset.
  const int64_t avail = int64_t(fsz->GetFrameLength()) - fsz->GetFirstLineOffset();
  if (avail < int64_t(W) * H * 2) FailGeometry(kName, "frame length", avail);
  BaseFc::init();
  KRDOps::SetupFrame(*this, colour);
  t.sdp_set_filter_ptn(handle, FilterPattern(colorType));
  if (t.sdp_set_dres) t.sdp_set_dres(handle, 0);
  KRDOps::InitOutHeader(*this);
  KRDOps::InitialWB(*this);
  if (defectSec && defectSec->GetCount() > 0 && t.sdp_set_defect) {
    // Both reference sides must be nonzero to count; if either is 0, the table takes the picture
    // size for both.
    const bool ref = defectSec->GetRefWidth() != 0 && defectSec->GetRefHeight() != 0;
    KRDOps::SendDefects(*this, MakeDefectTable(uint16_t(defectSec->GetParam1()), defectSec->GetParam2(),
                                               defectSec->GetParam3(),
                                               ref ? defectSec->GetRefWidth() : uint16_t(width),
                                               ref ? defectSec->GetRefHeight() : uint16_t(height),
                                               defectSec->GetPoints()));
  }
  // The processor's own defect filter never runs here.
  defect.correctType = 0;
  initialised = true;
}

// The pointer is also kept in current, where LoadRawFrame() reads it, so the frame must stay valid
// until the next SetImage().
void Z8KRDFc::SetImage(const uint8_t* frame) {
  Log("Z8KRDFc::SetImage()\n");
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, kName, __LINE__);
  const auto t0 = std::chrono::steady_clock::now();
  current = frame;
  const int W = width, H = height;
  uint16_t* f = raw.data() + W + 1;
  std::memcpy(f, frame, size_t(W) * H * 2);
  std::memcpy(raw.data() + 1, f + W, size_t(W) * 2);
  std::memcpy(f + size_t(H) * W, f + size_t(H - 2) * W, size_t(W) * 2);
  // Each end sample repeats the one two places inward, again the same colour. For W = 4 and H = 2,
  // raw[17] takes raw[15].
  raw[0] = raw[2];
  raw[size_t(H + 2) * W + 1] = raw[size_t(H + 2) * W - 1];
  if (enableFpn) {
    fpnFilter->Apply(f, f, H, W, fpnBlackOffset);
    // Splitting the literal keeps the F of FPN out of the hex escape before it.
    fctrace::Tracef("<<<B\x95\xfb\x8e\xae" "FPN>>> %lu(ms)\n",
                    static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - t0)
                                                   .count()));
  }
}

void Z8KRDFc::conv(uint8_t* out) {
  Log("Z8KRDFc::conv()\n");
  Log("        sdp_sd2dib()\n");
  KRDOps::DevelopInto(*this, out);
  Logf("        sdp_sd2dib(bmp.nX=%d, bmp.nY=%d)\n", convW, convH);
}

int Z8KRDFc::conv2(uint8_t* out, int16_t type) { return KRDOps::Conv2(*this, out, type, false); }

// Range 0 agrees with the 0 that init() sends through sdp_set_dres.
void Z8KRDFc::CreateGamma() {
  for (auto& g : gammaCurves) {
    auto c = std::make_unique<T3QxGamma>();
    c->SetDRange(0);
    g = std::move(c);
  }
}

// The plane handed over begins two lines into yPlane, at element 2560 for a width of 1280.
void Z8KRDFc::CreateEnhance() {
  enhance = std::make_unique<T3QxEnhance>();
  enhance->SetPlane(yPlane.data() + 2 * width, width, height);
  enhance->SizeTables(5);
}

// Gamma 2 and 4 select types 2 and 3, other values type 1; knee 1 selects type 2, other values
// type 1. Empty curve slots are skipped, so this has an effect only after CreateGamma().
void Z8KRDFc::MakeLut() {
  const int gType = gamma == 2 ? 2 : (gamma == 4 ? 3 : 1);
  const int kType = knee == 1 ? 2 : 1;
  for (auto& c : gammaCurves) {
    if (!c) continue;
    c->SetGammaType(gType);
    c->SetKneeType(kType);
  }
}

// Hands out the samples as recorded, without the FPN filter. With no current frame, buffer stays
// untouched.
void Z8KRDFc::LoadRawFrame(uint16_t* buffer) {
  if (current) std::memcpy(buffer, current, size_t(width) * height * 2);
}

void Z8KRDFc::SetAwbFrame2() { KRDOps::SetAwbFrame2(*this, "not support sdp_get_frame_wb2"); }
int16_t Z8KRDFc::SetLutSel(int16_t sel) { return KRDOps::SetLutSel(*this, sel); }
bool Z8KRDFc::SetCustomLut(int16_t u, int16_t l, int16_t g) { return SetCustomLutLib(u, l, g); }
bool Z8KRDFc::GetCustomLut(int16_t& u, int16_t& l, int16_t& g) const { return GetCustomLutLib(u, l, g); }
