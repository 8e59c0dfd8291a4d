/*
 * Sets up three converters that turn recorded frames into 16-bit samples: VqFc for the Vq heads,
 * T3Fc for T3 recordings and RawFc for images of one byte per pixel. Each init() first holds the
 * frame geometry against the size section, then runs BaseFc::init() for the shared state, and only
 * then builds an unpacker. In VqFc and T3Fc, LoadRawFrame() later unpacks the current frame and
 * runs the FPN filter over the result. A geometry that does not fit ends in FailGeometry() before
 * an unpacker is built.
 */
#include "pipeline/VqFc.h"

#include <chrono>
#include <cstdio>

#include "kzvLib/Utility/WinRegs.h"
#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"
#include "sections/VqPlay.h"

// Raises code 219 with the offending value in the text and does not return, so each check below
// can rely on the earlier ones having passed. snprintf cuts the message to 159 characters.
void FailGeometry(const char* source, const char* what, long long value) {
  char msg[160];
  std::snprintf(msg, sizeof msg, "cannot convert this recording: %s %lld", what, value);
  throw BaseFcException(219, msg, 0, source, 0);
}

VqFc::VqFc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
           int cc)
    : QxFc(g, p, d, f, z, nullptr, cc) {
  kind = 10;
}

VqFc::VqFc(const BaseGen* g, const BasePlay* p, const BaseFpn* f, const BaseFsz* z, int cc)
    : QxFc(g, p, nullptr, f, z, nullptr, cc) {
  kind = 10;
}

// Reads the section values rather than width and height, as init() calls it ahead of
// BaseFc::init(). readoutWord must already hold its final value, because head kind 2 is judged by
// it.
void VqFc::CheckVqGeometry() const {
  const char* src = "VqFc";
  const auto* vplay = dynamic_cast<const VqPlay*>(play);
  // A play section of another class, or none, gives -1 and fails the head test, so the later tests
  // see only 0, 1 or 2.
  const int head = vplay ? vplay->GetHeadKind() : -1;
  const int bits = fsz->GetPixelBitLength();
  const int W = fsz->GetWidth(), H = fsz->GetLineCount();
  if (head < 0 || head > 2) FailGeometry(src, "head kind", head);
  if (bits != 8 && bits != 10 && bits != 12) FailGeometry(src, "pixel bit length", bits);
  if (head != 0 && bits == 12) FailGeometry(src, "12-bit data on head kind", head);
  if (W < 4 || W > 8192) FailGeometry(src, "width", W);
  if (H < 2 || H > 8192) FailGeometry(src, "height", H);
  if (head != 1 && W % 4 != 0) FailGeometry(src, "width", W);
  if (head != 1 && H % 16 != 0) FailGeometry(src, "height", H);
  const int64_t n = int64_t(W) * H;
  // Four 10-bit samples share five bytes and two 12-bit samples share three, so a count that
  // leaves a partial group is refused.
  if (bits == 10 && n % 4 != 0) FailGeometry(src, "pixel count", n);
  if (bits == 12 && n % 2 != 0) FailGeometry(src, "pixel count", n);
  // Head kind 2 needs all four low bits set: 0x1F passes, 0x17 fails.
  if (head == 2 && (readoutWord & 0xF) != 0xF) FailGeometry(src, "readout word", readoutWord);
  const int64_t packed = C5281VqFc::PackedBytes(bits, size_t(n));
  // The difference is signed, so an offset beyond the frame length turns negative and fails
  // instead of wrapping to a huge size. A 1920 x 1088 picture at 10 bits needs 2,611,200 bytes.
  const int64_t avail = int64_t(fsz->GetFrameLength()) - fsz->GetFirstLineOffset();
  if (avail < packed) FailGeometry(src, "frame length", avail);
}

void VqFc::init() {
  const auto t0 = std::chrono::steady_clock::now();
  initialised = true;
  lutSel = int16_t(GetLutCode());
  CheckVqGeometry();
  BaseFc::init();
  const auto* vplay = dynamic_cast<const VqPlay*>(play);
  unpacker = C5281VqNew(vplay ? vplay->GetHeadKind() : -1, fsz->GetPixelBitLength(), uint16_t(width),
                        uint16_t(height), depth12 == 1 ? 12 : 10, readoutWord);
  const auto* vgen = dynamic_cast<const VqGen*>(gen);
  SetupFpnFilter(vgen ? vgen->GetBlackLevel() : 0);

  if (fpn) {
    defect.correctType = 2;
    defect.Setup(GetBayerBuf(), fpn->GetFpnWidth(), fpn->GetFpnHeight(), width, height, 5, 1);
    if (const auto* vfpn = dynamic_cast<const VqFpn*>(fpn)) {
      // Flags outside the frame have nothing to repair.
      const int dx = (int(fpn->GetFpnWidth()) - width) >> 1, dy = (int(fpn->GetFpnHeight()) - height) >> 1;
      std::vector<Point2D<int>> inside;
      // The FPN plane is taken as centred on the picture, so a point is shifted by half the size
      // difference for this test, while the list keeps FPN coordinates. With a 2048-wide plane and
      // a 1920-wide picture dx is 64: x = 70 lands on column 6 and stays, x = 60 lands on -4 and
      // is dropped.
      for (const auto& p : vfpn->GetDefectPoints())
        if (p.x - dx >= 0 && p.x - dx < width && p.y - dy >= 0 && p.y - dy < height) inside.push_back(p);
      defect.LoadPoints(inside);
    }
  }

  if (convClassCopy != 1) {
    const auto* vdsp = dynamic_cast<const VqDsp*>(dsp);
    int32_t m[9];
    int16_t m16[9];
    // m is not initialised, so it may be used only when the getter reported success.
    auto apply = [&](bool ok) {
      if (!ok) return;
      for (int i = 0; i < 9; ++i) m16[i] = int16_t(m[i]);
      SetColourMatrix(bayer, m16, convClass);
    };
    // The first revision takes the DSP section's matrix whenever there is one. Otherwise the
    // second matrix is used, and only if the play section has matrix correction on.
    if (vqFirstRevision) {
      if (vdsp && vdsp->HasRgbMatrix()) apply(vdsp->GetRgbMatrix(m));
    } else {
      if (vdsp && play && play->IsMatrixCorrect()) apply(vdsp->GetRgbMatrix2(m));
      if (vplay && play->GetLutSel() == 2) {
        int16_t upper = 0, lower = 0, g = 0;
        vplay->GetCustomLut(upper, lower, g);
        // A zero gamma means no custom curve is set. For recordings that are not 12-bit both
        // bounds lose two bits, so 4095 becomes 1023.
        if (g != 0) {
          if (fsz->GetPixelBitLength() != 12) {
            lower = int16_t(lower >> 2);
            upper = int16_t(upper >> 2);
          }
          // The interface's order: upper, lower, gamma.
          SetCustomLut(upper, lower, g);
        }
      }
    }
  }

  // Type 2, an unknown type and a missing play section share the default phase (1, 0).
  // RawFc::init() falls back to (0, 0) instead, so the two tables are not interchangeable.
  switch (play ? play->GetColorType() : 2) {
    case 3: bayer.phaseX = 0; bayer.phaseY = 0; break;
    case 4: bayer.phaseX = 1; bayer.phaseY = 1; break;
    case 5: bayer.phaseX = 0; bayer.phaseY = 1; break;
    default: bayer.phaseX = 1; bayer.phaseY = 0; break;
  }
  if (gen && (gen->IsVq6Device() || gen->IsVq9Device())) SetSensorAngle(90);
  TraceInitTime("  QxFC init() expire time = %d\n", t0);
}

void VqFc::CreateGamma() {
  const uint8_t mode = play ? uint8_t(play->GetDresMode() & 0xFF) : 0;
  for (auto& g : gammaCurves) {
    auto c = std::make_unique<T3QxGamma>();
    c->SetDRange(mode);
    g = std::move(c);
  }
}

// Unpacks into buffer and then corrects it in place, so buffer needs room for width x height
// samples. Without a current frame or an unpacker it returns with buffer untouched.
void VqFc::LoadRawFrame(uint16_t* buffer) {
  if (!current || !unpacker) return;
  unpacker->Decompress(buffer, current);
  fpnFilter->Apply(buffer, buffer, height, width, 0);
}

// Gives 1 only if the value is read with status 0 and equals 1; a kzvException from the registry
// key also ends in 0.
int VqFc::GetAwbKind() const {
  try {
    CRreg key("SOFTWARE\\Vem\\QX_VSFF_FC", zen::HKEY_LOCAL_MACHINE);
    uint32_t v = 0;
    return key.QueryDword("AWBKindGX", v) == 0 && v == 1 ? 1 : 0;
  } catch (const kzvException&) {
    return 0;
  }
}

// ---- T3 -----------------------------------------------------------------------

T3Fc::T3Fc(const BaseGen* g, const BasePlay* p, const BaseDsp* d, const BaseFpn* f, const BaseFsz* z,
           BaseDefect* def, int cc)
    : QxFc(g, p, d, f, z, def, cc) {
  kind = 1;
}

// The layouts are tested in the same order as init() picks the unpacker: extension record, packing
// code 1, then the plain one. Keep both in step, or a frame is measured for one layout and read as
// another.
void T3Fc::CheckT3Geometry() const {
  const char* src = "T3Fc";
  const int W = fsz->GetWidth(), H = fsz->GetLineCount();
  if (W < 2 || W > 8192) FailGeometry(src, "width", W);
  if (H < 2 || H > 8192) FailGeometry(src, "height", H);
  int64_t packed;
  if (gen && gen->HasExtRecord()) {
    packed = int64_t(W) * H;
  } else if (fsz->GetPackingCode() == 1) {
    if ((int64_t(W) * H) % 512 != 0) FailGeometry(src, "J8 pixel count", int64_t(W) * H);
    if (H % 8 != 0) FailGeometry(src, "J8 height", H);
    if (W % 4 != 0) FailGeometry(src, "J8 width", W);
    // 640 x 480 gives 384,000 bytes here, against 307,200 with an extension record. The multiple
    // of 512 makes the division exact.
    packed = int64_t(W) * H * 10 / 8;
  } else {
    if (W % 32 != 0) FailGeometry(src, "width", W);
    packed = int64_t(W) * H * 10 / 8;
  }
  const int64_t avail = int64_t(fsz->GetFrameLength()) - fsz->GetFirstLineOffset();
  if (avail < packed) FailGeometry(src, "frame length", avail);
}

void T3Fc::init() {
  const auto t0 = std::chrono::steady_clock::now();
  initialised = true;
  CheckT3Geometry();
  BaseFc::init();
  const bool ext = gen && gen->HasExtRecord();
  if (ext)
    unpacker = std::make_unique<C5281T3Fc>(8);
  else if (fsz->GetPackingCode() == 1)
    unpacker = std::make_unique<C5281J8Fc>();
  else
    unpacker = std::make_unique<C5281Fc>();
  unpacker->SetWidth(uint16_t(width));
  unpacker->SetHeight(uint16_t(height));
  const auto* tgen = dynamic_cast<const T3Gen*>(gen);
  const int black = tgen ? tgen->GetBlackLevel() : 0;
  // The other two layouts leave fpnBlackOffset as it was, while SetupFpnFilter() gets the black
  // level for all three.
  if (ext) fpnBlackOffset = uint16_t(black);
  SetupFpnFilter(black);
  TraceInitTime("  QxFC init() expire time = %d\n", t0);
}

void T3Fc::LoadRawFrame(uint16_t* buffer) {
  if (!current || !unpacker) return;
  unpacker->Decompress(buffer, current);
  fpnFilter->Apply(buffer, buffer, height, width, 0);
}

// ---- raw image files ---------------------------------------------------------

RawFc::RawFc(const BaseGen* g, const BasePlay* p, const BaseFpn* f, const BaseFsz* z, int cc)
    : QxFc(g, p, nullptr, f, z, nullptr, cc) {
  kind = 1;
}

void RawFc::init() {
  const auto t0 = std::chrono::steady_clock::now();
  initialised = true;
  enableFpn = false;
  const int W = fsz->GetWidth(), H = fsz->GetLineCount();
  if (W < 2 || W > 8192) FailGeometry("RawFc", "width", W);
  if (H < 2 || H > 8192) FailGeometry("RawFc", "height", H);
  // At one byte per pixel, 640 x 480 needs a frame length of at least 307,200.
  if (int64_t(W) * H > int64_t(fsz->GetFrameLength())) FailGeometry("RawFc", "frame length", fsz->GetFrameLength());
  BaseFc::init();
  // One byte per pixel, 4 x byte on the 10-bit scale.
  unpacker = std::make_unique<C5281T3Fc>(8);
  unpacker->SetWidth(uint16_t(width));
  unpacker->SetHeight(uint16_t(height));
  switch (play ? play->GetColorType() : 0) {
    case 2: bayer.phaseX = 1; bayer.phaseY = 0; break;
    case 4: bayer.phaseX = 1; bayer.phaseY = 1; break;
    case 5: bayer.phaseX = 0; bayer.phaseY = 1; break;
    default: bayer.phaseX = 0; bayer.phaseY = 0; break;
  }
  TraceInitTime("  RawFc init() expire time = %d\n", t0);
}

void RawFc::LoadRawFrame(uint16_t* buffer) { fpnFilter->Apply(buffer, buffer, height, width, 0); }
