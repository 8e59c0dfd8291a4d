/*
 * Builds the defect table for the processing library and runs a converter whose developing is done
 * through the KRDOps calls. The constructor opens the library side, and init picks a device key,
 * opens the handle and sends frame setup, presets, white balance and known defects. SetImage
 * unpacks a frame into the bordered plane raw, and conv develops a bitmap from it, so init,
 * SetImage and conv are called in that order. For the LT3QD9 group the defects come from a search
 * of the first frame instead of from the section.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "KRDOps.h"
#include "pipeline/KRDFc.h"
#include "sections/Defect.h"
#include "sections/Fpn.h"

std::vector<uint8_t> MakeDefectTable(uint16_t p1, uint16_t p2, uint16_t p3, uint16_t refW, uint16_t refH,
                                     const std::vector<Point2D<int>>& points) {
  // The count travels in 16 bits; the byte count of the points as well.
  const size_t n = std::min<size_t>(points.size(), 0xFFFF);
  // A 20-byte header is followed by four bytes per point. Three points give 32 bytes, with 12 at
  // offset 6, 3 at offset 8 and the second point's x at offset 24. Header bytes 16 to 19 stay
  // zero.
  std::vector<uint8_t> t(20 + 4 * n, 0);
  // Writes the low 16 bits with the low byte first, whatever the host's byte order: 0x1234 is
  // stored as 0x34, 0x12.
  auto put = [&](size_t off, uint32_t v) {
    t[off] = uint8_t(v & 0xFF);
    t[off + 1] = uint8_t((v >> 8) & 0xFF);
  };
  put(0, p1);
  put(2, p2);
  put(4, p3);
  // The byte count saturates instead of wrapping: 20000 points need 80000 bytes and are recorded
  // as 65535, while the count at offset 8 still says 20000.
  put(6, uint32_t(std::min<size_t>(4 * n, 0xFFFF)));
  put(8, uint32_t(n));
  put(10, refW);
  put(12, refH);
  put(14, 20);
  for (size_t i = 0; i < n; ++i) {
    put(20 + 4 * i, uint16_t(points[i].x));
    put(22 + 4 * i, uint16_t(points[i].y));
  }
  return t;
}

KRDFC_DEFINE_COMMON(QxKRDFc)

QxKRDFc::QxKRDFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
                 BaseDefect* def)
    : QxFc(g, p, d, f, z, def, 1) {
  kind = 2;
  KRDOps::Open(*this, 30);
}

QxKRDFc::~QxKRDFc() { KRDOps::Close(*this); }

// The first matching group decides. A null gen or an unlisted device returns false and leaves key
// as the caller set it, though colour has already become 1.
bool QxKRDFc::KeyFor(const BaseGen* gen, int& key, int& colour) {
  colour = 1;
  if (!gen) return false;
  if (gen->IsJ7Group()) key = 1;
  else if (gen->Is7300Group()) key = 2;
  else if (gen->IsTovDevice()) key = 4, colour = 2;
  else if (gen->IsQxj8Device() || gen->IsQxj9Device()) key = 5;
  else if (gen->IsLT3QD9Group()) key = 9;
  else return false;
  return true;
}

void QxKRDFc::init() {
  std::unique_ptr<int32_t[]> list(MakeDeviceList());
  KRDOps::InitContext(*this, 73, list.get());
  int k = 0, colour = 1;
  // This also stops a null gen, which is why the code further down uses gen without a test.
  if (!KeyFor(gen, k, colour)) throw BaseFcException(213, "Not support Device Type!", 0, kName, 92);
  KRDOps::OpenHandle(*this, k, 98);
  // Colour type 1 wins over the value from KeyFor, even over the 2 of a Tov device.
  if (play && play->GetColorType() == 1) colour = 3;
  QxFc::init();
  KRDOps::SetupFrame(*this, colour);
  if (gen->IsTovDevice())
    for (auto& c : gammaCurves) c = std::make_unique<JoGamma>();
  KRDOps::InitOutHeader(*this);
  KRDOps::PresetsThroughLibrary(*this);
  KRDOps::InitialWB(*this);
  // The LT3QD9 group is left out because SetImage sends a table of its own for it through
  // LoadDefect.
  if (!gen->IsLT3QD9Group() && defectSec && defectSec->GetCount() > 0 && t.sdp_set_defect) {
    // Both reference sizes must be set, or the frame's width and height replace the pair; one of
    // each would mix two scales.
    const bool ref = defectSec->GetRefWidth() != 0 && defectSec->GetRefHeight() != 0;
    KRDOps::SendDefects(*this, MakeDefectTable(uint16_t(defectSec->GetParam1()), defectSec->GetParam2(),
                                               defectSec->GetParam3(),
                                               ref ? defectSec->GetRefWidth() : uint16_t(width),
                                               ref ? defectSec->GetRefHeight() : uint16_t(height),
                                               defectSec->GetPoints()));
  }
  initialised = true;
}

int QxKRDFc::LoadDefect() {
  // The processor converter's search over the frame: its points, measured on
  // the sensor area it used, go to the library instead of the host filter.
  defect.points.clear();
  const int n = QxFc::LoadDefect();
  defect.correctType = 0;
  int sw = defectSec ? defectSec->GetRefWidth() : 0, sh = defectSec ? defectSec->GetRefHeight() : 0;
  if (sw == 0 || sh == 0) {
    sw = fpn ? fpn->GetFpnWidth() : width;
    sh = fpn ? fpn->GetFpnHeight() : height;
  }
  if (n > 0 && t.sdp_set_defect) {
    const uint16_t p1 = defectSec ? uint16_t(defectSec->GetParam1()) : 0;
    const uint16_t p2 = defectSec ? defectSec->GetParam2() : 0;
    const uint16_t p3 = defectSec ? defectSec->GetParam3() : 0;
    KRDOps::SendDefects(*this, MakeDefectTable(p1, p2, p3, uint16_t(sw), uint16_t(sh), defect.points));
  }
  return n;
}

void QxKRDFc::SetImage(const uint8_t* frame) {
  Log("QxKRDFc::SetImage()\n");
  if (!frame) throw BaseFcException(216, "no frame to convert", 0, kName, __LINE__);
  // Read before current is overwritten: it is true for the first frame only, so the defect search
  // is not repeated for each frame.
  const bool first = current == nullptr;
  current = frame;
  const int W = width, H = height;
  uint16_t* f = raw.data() + W + 1;
  unpacker->Decompress(f, frame);
  const bool lt3 = gen && gen->IsLT3QD9Group();
  if (lt3 && first) LoadDefect();
  // The row above the picture copies row 1 and the row below copies row H-2. Stepping two rows
  // keeps the colour pattern of the sensor in phase, which copying the nearest row would break.
  std::memcpy(raw.data() + 1, f + W, size_t(W) * 2);
  std::memcpy(f + size_t(H) * W, f + size_t(H - 2) * W, size_t(W) * 2);
  raw[0] = raw[2];
  raw[size_t(H + 2) * W + 1] = raw[size_t(H + 2) * W - 1];
  if (enableFpn) fpnFilter->Apply(f, f, H, W, fpnBlackOffset);
  if (lt3) {
    // Row 0 and then column 0 are replaced from two rows or columns further in, where the pattern
    // has the same colour.
    std::memcpy(f, f + 2 * size_t(W), size_t(W) * 2);
    for (int r = 0; r < H; ++r) f[size_t(r) * W] = f[size_t(r) * W + 2];
  }
}

void QxKRDFc::conv(uint8_t* out) {
  Log("QxKRDFc::conv()\n");
  Log("        sdp_sd2dib()\n");
  // Half-line frames need their rows stretched, so they are developed into rgb first and their row
  // padding is dropped; other frames go straight to out.
  if (fsz->IsHalfLineMode()) {
    KRDOps::Develop(*this, rgb.data());
    std::vector<uint8_t> tight;
    OutputStretched(out, KRDOps::TightRows(*this, tight));
  } else {
    KRDOps::DevelopInto(*this, out);
  }
  Logf("        sdp_sd2dib(bmp.nX=%d, bmp.nY=%d)\n", convW, convH);
}

int QxKRDFc::conv2(uint8_t* out, int16_t type) { return KRDOps::Conv2(*this, out, type, fsz->IsHalfLineMode()); }
bool QxKRDFc::SetConvertAngle(int16_t a) { return KRDOps::SetConvertAngle(*this, a); }
int16_t QxKRDFc::SetLutSel(int16_t sel) { return KRDOps::SetLutSel(*this, sel); }
bool QxKRDFc::SetCustomLut(int16_t u, int16_t l, int16_t g) { return SetCustomLutLib(u, l, g); }
bool QxKRDFc::GetCustomLut(int16_t& u, int16_t& l, int16_t& g) const { return GetCustomLutLib(u, l, g); }
bool QxKRDFc::RGB2RBGain(double r, double g, double b, double& rg, double& bg) const {
  return KRDOps::RGB2RB(*this, r, g, b, rg, bg);
}
bool QxKRDFc::RB2RGBGain(double rg, double bg, double& r, double& g, double& b) const {
  return KRDOps::RB2RGB(*this, rg, bg, r, g, b);
}
