/*
 * Holds the state shared by the converters: the recording's sections, the window, the picture
 * settings, the work planes and the helpers for FPN, Bayer, defects and white balance. init()
 * reads the frame geometry, allocates the planes, loads the parameters and then applies the stored
 * settings, an order that matters because later steps use pointers and values set by earlier ones.
 * Setters change settings, and some of them rebuild the tables through MakeLut while others wait
 * for the next rebuild. Window rows are given in display rows and kept in sensor rows. The output
 * functions at the end turn a finished picture into a bottom-up DIB, rotated, line-doubled or
 * stretched.
 */
#include "pipeline/BaseFc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "kzvLib/Utility/WinRegs.h"
#include "sections/Defect.h"
#include "sections/Dsp.h"
#include "sections/Fpn.h"
#include "sections/Fsz.h"
#include "sections/Gen.h"
#include "sections/Play.h"
#include "TraceFormat.h"
#include "zen/base/trace.h"

namespace {
constexpr const char* kSettingsKey = "SOFTWARE\\Vem\\QX_VSFF_FC";

// A kzvException counts as a missing value, so callers fall back to their defaults instead of
// failing.
bool ReadDword(const char* name, uint32_t& out) {
  try {
    CRreg key(kSettingsKey, zen::HKEY_LOCAL_MACHINE);
    return key.QueryDword(name, out) == 0;
  } catch (const kzvException&) {
    return false;
  }
}
}  // namespace

BaseFc::BaseFc() = default;

// Reads nothing from the sections; that work waits for init().
BaseFc::BaseFc(const BaseGen* gen_, const BasePlay* play_, const BaseDsp* dsp_, const BaseFpn* fpn_,
               const BaseFsz* fsz_, BaseDefect* defect_, int convClass_)
    : convClass(convClass_), gen(gen_), play(play_), dsp(dsp_), fpn(fpn_), fsz(fsz_),
      defectSec(defect_) {}

BaseFc::~BaseFc() {
  if (hBitmap) zen::DeleteObject(hBitmap);
  // The next converter of this geometry takes these planes (cleared or as
  // they are, as it needs them). The white-balanced planes stay out: few
  // frames ever touch their pages.
  PlanePool<uint8_t>::Give(dib);
  PlanePool<uint8_t>::Give(rgb);
  PlanePool<uint16_t>::Give(raw);
  PlanePool<uint16_t>::Give(yPlane);
  PlanePool<uint16_t>::Give(planesBuf);
  PlanePool<uint16_t>::Give(planes2);
  PlanePool<uint16_t>::Give(workA);
}

// Makes a new bitmap on each call and does not remember it, so the caller has to delete it.
// Returns 0 when the image cannot be made.
zen::BitmapId BaseFc::GetHBitmap() const {
  BitmapInfoHeader h;
  GetBitmapInfo(h);
  try {
    zen::DibImage img(h.biWidth, h.biHeight);
    auto px = img.pixels();
    // The DIB buffer has room for either orientation and can be larger than the image, so the
    // smaller size limits the copy.
    std::memcpy(px.data(), dib.data(), std::min(px.size(), dib.size()));
    return zen::CreateDibBitmap(std::move(img));
  } catch (const zen::DibError&) {
    return 0;
  }
}

// The converter keeps this handle: it stays valid until the next call or the destructor, which
// delete it.
zen::BitmapId BaseFc::ConvertToHBitmap() {
  conv(dib.data());
  if (hBitmap) zen::DeleteObject(hBitmap);
  hBitmap = GetHBitmap();
  return hBitmap;
}

// hardware_concurrency may report 0 when the count is unknown; the clamp turns that into 1 and
// caps large machines at 8.
int BaseFc::DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return int(std::clamp(n, 1u, 8u));
}

// One thread or fewer means no pool at all. A pool that already has n threads is kept, which
// avoids restarting its workers.
void BaseFc::SetThreads(int n) {
  if (n <= 1) pool.reset();
  else if (!pool || pool->Threads() != n) pool = std::make_unique<RowPool>(n);
}

// Without a play section the recording counts as colour.
bool BaseFc::IsMonochrome() const { return play && play->GetColorType() == 1; }

// Nothing is checked against the frame here; CheckWindow does that.
void BaseFc::SetConvOffs(int16_t x, int16_t y) {
  convX = x;
  convY = int16_t(fsz ? fsz->DispToSensor(y) : y);
}

void BaseFc::SetConvSize(int16_t w, int16_t h) {
  convW = w;
  convH = int16_t(fsz ? fsz->DispToSensor(h) : h);
  // The stacked planes carry a replicated border row above and below, so the
  // whole 3 x convH rows are filtered.
  if (!planesBuf.empty()) lpf.Init(Planes() + convW, convW, 3 * convH);
  if (enhance && !yPlane.empty()) {
    // Enhancement starts two rows into the luma plane, which is allocated with four rows more than
    // the picture.
    enhance->SetPlane(yPlane.data() + 2 * std::max<int>(convW, 0), convW, convH);
    enhance->SizeTables(5);
  }
  // The planes are packed to the window width, so a new size moves every row and the white-balance
  // helpers need the new layout.
  ResetAwbGeometry();
}

// Accepts the four right angles exactly; 360 or -90 is refused and the old angle stays.
bool BaseFc::SetSensorAngle(int16_t a) {
  if (a != 0 && a != 90 && a != 180 && a != 270) return false;
  sensorAngle = a;
  return true;
}

bool BaseFc::SetConvertAngle(int16_t a) {
  if (a != 0 && a != 90 && a != 180 && a != 270) return false;
  convertAngle = a;
  return true;
}

// Needs the fsz section; the others may be null. Running it a second time is allowed.
void BaseFc::init() {
  const auto t0 = std::chrono::steady_clock::now();
  initialised = true;
  width = convW = int16_t(fsz->GetWidth());
  height = convH = int16_t(fsz->GetLineCount());
  SetDepth(fsz->GetPixelBitLength() == 12 ? 1 : 0);
  // Comes before the filters, enhancement and samplers, since they keep pointers into these
  // planes.
  AllocBuffers();
  CreateGamma();
  CreateEnhance();
  // Must precede SetWB, SetGain and the other settings below, because they work from the presets
  // and parameters loaded here.
  InitParam();
  lpf.Init(Planes() ? Planes() + width : nullptr, width, 3 * height);
  if (IsMonochrome()) {
    // Set directly, because SetChromaSel and SetWB ignore monochrome recordings. Set 7 has all
    // gains at 1.0.
    chroma = chromaSel = 0;
    wbType = 7;
  } else {
    SetChromaSel(play ? play->GetChroma() : int16_t(100));
    SetWB(play ? play->GetWhiteBalance() : 0);
  }
  SetGain(play ? play->GetGain() : 0);
  SetGamma(play ? play->GetGamma() : 0);
  SetKnee(play ? play->GetKnee() : 0);
  SetLutSel(play ? play->GetLutSel() : 0);
  SetEnh(play ? play->GetEnhance() : 0);

  fpnNotice.clear();
  if (fpn && fpn->GetFpnType() < 0)
    fpnNotice = "no FPN correction: the FPN type word " + std::to_string(fpn->GetStoredFpnType()) +
                " names no type the converter knows";
  fpnFilter = CreateFpnFilter(fpn ? fpn->GetFpnType() : 0);
  fpnFilter->Setup(fpn, play, depth12 == 1 ? 12 : 10);
  fpnFilter->fpnLevel = fsz->GetFpnBlackLevel();
  fpnFilter->rowOffset = fsz->GetFpnOffsetY();
  fpnFilter->colOffset = fsz->GetFpnOffsetX();
  // Runs after the section and the offsets are in place, so the coverage is judged with the final
  // setup.
  CheckFpnFilter();

  bayer.Init(GetBayerBuf(), width, height, convClass, !IsMonochrome());
  bayer.phaseX = params.sensorOffsX;
  bayer.phaseY = params.sensorOffsY;

  // Type 0 stays when the recording has no defect section.
  defect.correctType = 0;
  if (defectSec) {
    defect.correctType = 2;
    SetupDefectGeometry();
    defect.LoadPoints(defectSec->GetPoints());
  }

  SetConvertAngle(0);
  SetConvOffs(0, 0);
  // The height goes in as display rows, since SetConvSize converts it to sensor rows.
  SetConvSize(int16_t(width), int16_t(fsz->GetDispHeight()));
  // A matrix that cannot be set up costs the correction, not the whole init.
  try {
    SetMatrixCorrect(matrixCorrect);
  } catch (const kzvException& e) {
    zen::Trace(e.GetMessage());
    matrixCorrect = 0;
  }
  // Comes last: it needs the preset in set 5 and the window just set.
  InitAwb();
  fctrace::Tracef("  BaseFC init() expire time = %lld\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - t0)
                                             .count()));
}

// Picks the size the defect points refer to: the defect section's own if both sides are non-zero,
// else the FPN table's, else the frame's.
void BaseFc::SetupDefectGeometry() {
  int sw = 0, sh = 0;
  if (defectSec && defectSec->GetRefWidth() != 0 && defectSec->GetRefHeight() != 0) {
    sw = defectSec->GetRefWidth();
    sh = defectSec->GetRefHeight();
  } else if (fpn) {
    sw = fpn->GetFpnWidth();
    sh = fpn->GetFpnHeight();
  } else {
    sw = width;
    sh = height;
  }
  defect.Setup(GetBayerBuf(), sw, sh, width, height, 5, 1);
}

void BaseFc::CheckFpnFilter() {
  std::string why;
  if (fpnFilter && !fpnFilter->Covers(height, width, why)) {
    zen::Trace("FPN correction off: " + why + "\n");
    fpnNotice = "FPN correction off: " + why;
    // A plain filter replaces one that does not cover the frame. The black level and depth are
    // carried over, so the caller never meets a null filter.
    auto pass = std::make_unique<FpnFilter>();
    pass->fpnLevel = fpnFilter->fpnLevel;
    pass->depth = fpnFilter->depth;
    fpnFilter = std::move(pass);
  } else if (fpnFilter) {
    // Correction stays on: say what it leaves out (rows the table does not
    // reach) and what of the section it leaves unread (a padded section).
    std::string note = fpnFilter->CoverageNote(height, width);
    if (const std::string extra = fpn ? fpn->GeometryNotice() : std::string(); !extra.empty())
      note += (note.empty() ? "" : "; ") + extra;
    if (!note.empty()) {
      zen::Trace(note + "\n");
      fpnNotice = note;
    }
  }
}

// Applies setup, then gain times white balance, then offset. Shift and stretch do not commute, so
// another order would give other curves. A gain of 200 over 100 with a balance of 1.5 stretches by
// 300 / 100.
void BaseFc::ShapeColourCurves(CGamma* const curves[3]) const {
  const WBParam& wb = wbGains[std::clamp(wbType, 0, 7)];
  const double wbc[3] = {wb.r, wb.g, wb.b};
  const int setup[3] = {params.setupR, params.setupG, params.setupB};
  const int offs[3] = {offsetR, offsetG, offsetB};
  for (int c = 0; c < 3; ++c) {
    curves[c]->Shift(setup[c]);
    const double prod = std::trunc(double(dbGainNum) * wbc[c]);
    // The product is limited before the cast, because converting a double beyond the int range is
    // undefined.
    curves[c]->Stretch(prod > 2e9 ? 2000000000 : (prod < -2e9 ? -2000000000 : int(prod)), dbGainDenom);
    curves[c]->Shift(offs[c]);
  }
}

// Converts the picture settings to integers with 128 for 1.0. With equal Y gain and denominator,
// contrast 110 gives Yk = int(140.8) = 140; chroma 100 gives Ck = 128.
BaseFc::ColourFactors BaseFc::GetColourFactors() const {
  ColourFactors k{};
  const double yg = params.yGainDenom ? double(params.yGain) / double(params.yGainDenom) : 0.0;
  // Brightness is divided by the Y gain. With a zero gain it is dropped, leaving the setup value.
  k.Yoff = int(std::trunc((yg != 0 ? double(brightness) / yg : 0.0) + params.setupY));
  const int32_t num = int32_t(contrast) * params.yGain;
  const int32_t den = params.yGainDenom * 100;
  k.Yk = den ? int(std::trunc(128.0 * double(num) / double(den))) : 0;
  k.Ck = chroma * 128 / 100;
  k.CrK = params.crGain * 128 / 100;
  k.CbK = params.cbGain * 128 / 100;
  // The short value of pi shows in the truncated results: hue 90 gives S = -127, where a more
  // exact pi would give -128. Changing it alters output values.
  const float pi = 3.1415f;
  const double theta = -double(hue) / 180.0 * double(pi);
  k.S = int(std::trunc(std::sin(theta) * 128));
  k.C = int(std::trunc(std::cos(theta) * 128));
  return k;
}

// Gains of the active set with 128 for 1.0, so 1.5 becomes 192. The values are kept to 16 bits.
void BaseFc::GetWbWeights(int& r, int& g, int& b) const {
  const WBParam& wb = wbGains[std::clamp(wbType, 0, 7)];
  r = uint16_t(int64_t(std::trunc(128 * wb.r)));
  g = uint16_t(int64_t(std::trunc(128 * wb.g)));
  b = uint16_t(int64_t(std::trunc(128 * wb.b)));
}

// Throws 215 unless the window holds at least one pixel and lies wholly inside the frame. Rows are
// sensor rows, also in the message.
void BaseFc::CheckWindow() const {
  if (convX < 0 || convY < 0 || convW < 1 || convH < 1 || convX + convW > width ||
      convY + convH > height) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "conversion window %d,%d %dx%d outside the %dx%d frame", convX,
                  convY, convW, convH, width, height);
    throw BaseFcException(215, msg, 0, "BaseFc", __LINE__);
  }
}

void BaseFc::InitParam() {
  auto preset = [&](int i, WBParam& w) {
    if (!play) return;
    w.Update(play->GetWBPresetR(i), play->GetWBPresetG(i), play->GetWBPresetB(i),
             play->GetWBPresetG(i));
  };
  // Sets 0 and 5 both start from preset 2, so the manual and the automatic balance begin at the
  // same point as set 2.
  preset(2, wbGains[0]);
  preset(1, wbGains[1]);
  preset(2, wbGains[2]);
  preset(3, wbGains[3]);
  preset(4, wbGains[4]);
  preset(2, wbGains[5]);
  wbGains[7].r = wbGains[7].g = wbGains[7].b = 1.0;
  params.Read(gen ? gen->GetDeviceType() : std::string());
  // The file's gain denominator is the one the gain steps are meant for.
  dbGainDenom = int16_t(params.dbGainDenom);
  ResetAwbSample(width, height);
}

// Sizes all planes for the full frame, so a smaller window later needs no new memory. With
// cpuPlanes off, the colour planes are not allocated here.
void BaseFc::AllocBuffers() {
  const size_t W = size_t(std::max(width, 0)), H = size_t(std::max(height, 0));
  const size_t outW = size_t(std::max({fsz->GetWidth(), fsz->GetDispWidth(), 0}));
  const size_t outH = size_t(std::max({fsz->GetHeight(), fsz->GetDispHeight(), 0}));
  // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
  auto up4 = [](size_t v) { return (v + 3) & ~size_t(3); };
  // The DIB has room for either orientation at the padded stride. Planes
  // every frame touches whole come cleared from the pool when a closed
  // converter left one of their size; the others as zero pages, faulted in
  // only where a stage writes, so what no stage uses stays unmapped.
  TakeCleared(dib, up4(std::max(outW, W)) * up4(std::max(outH, H)) * 3);
  TakeCleared(raw, (H + 2) * W + 2);
  TakeCleared(yPlane, (H + 4) * W + 4);
  // The scratch and work planes a converter's own passes write before they
  // read them come with whatever they held: from this converter's last
  // frame, or from a closed converter of the same geometry.
  planesForWriting = PlanesWrittenBeforeRead();
  if (planesForWriting)
    TakeForWriting(rgb, W * H * 3);
  else
    TakeZeroed(rgb, W * H * 3);
  if (cpuPlanes) {
    if (planesForWriting) {
      TakeForWriting(planesBuf, (H + 2) * W * 3 + 2);
      TakeForWriting(planes2, (H + 2) * W * 3);
      TakeForWriting(workA, W * H * 3);
      // The ends of the stacked planes no stage writes, read as zeros by
      // the filters that reach one sample past a row.
      std::fill(planesBuf.begin(), planesBuf.begin() + ptrdiff_t(W + 1), uint16_t(0));
      // With W 4 and H 2 the buffer has 50 samples: 0 to 4 and 33 to 49 are cleared, and 5 to 32
      // are left to the stages.
      std::fill(planesBuf.begin() + ptrdiff_t(3 * W * H + 2 * W + 1), planesBuf.end(), uint16_t(0));
    } else {
      TakeCleared(planesBuf, (H + 2) * W * 3 + 2);
      TakeZeroed(planes2, (H + 2) * W * 3);
      TakeCleared(workA, W * H * 3);
    }
    TakeZeroed(workB, W * H * 3);
  }
  // Tells ClearUnsetPlanes that the planes hold no picture yet.
  planesUnset = true;
  // A request left from before would describe the old planes.
  deferredWb.pending = false;
}

// Zeros the window's three planes if they came uncleared and no picture has been put in them.
// Readers that may run before the first conversion call this first. The flag stays set here.
void BaseFc::ClearUnsetPlanes() {
  if (planesUnset && planesForWriting && Planes())
    std::fill_n(Planes(), size_t(std::max<int>(convW, 0)) * size_t(std::max<int>(convH, 0)) * 3, uint16_t(0));
}

void BaseFc::SetInGainR(int v) { if (!IsMonochrome()) params.inGainR = v; }
void BaseFc::SetInGainG(int v) { if (!IsMonochrome()) params.inGainG = v; }
void BaseFc::SetInGainB(int v) { if (!IsMonochrome()) params.inGainB = v; }
// This value is a divisor, so zero is refused and the old one stays.
void BaseFc::SetInGainDenom(int v) {
  if (IsMonochrome()) return;
  if (v == 0) {
    zen::Trace("input gain denominator 0 refused\n");
    return;
  }
  params.inGainDenom = v;
}

// Rebuilds the tables once, after all four values are in; the single setters above do not rebuild
// them.
void BaseFc::SetInputGain(int r, int g, int b, int d) {
  SetInGainR(r);
  SetInGainG(g);
  SetInGainB(b);
  SetInGainDenom(d);
  MakeLut();
}

// The value reaches the active gain at once when the gain code is -1. Under any other code it is
// just stored in the parameters.
int16_t BaseFc::SetDbGainNum(int v) {
  params.dbGainNum = v;
  if (gainCode == -1) dbGainNum = int16_t(v);
  return int16_t(v);
}

void BaseFc::SetDbGainDenom(int v) {
  if (v == 0) {
    zen::Trace("gain denominator 0 refused\n");
    return;
  }
  dbGainDenom = int16_t(v);
}

void BaseFc::SetGainYDenom(int v) {
  if (v == 0) {
    zen::Trace("Y gain denominator 0 refused\n");
    return;
  }
  params.yGainDenom = v;
}

void BaseFc::SetSetupR(int v) { if (!IsMonochrome()) params.setupR = v; }
void BaseFc::SetSetupG(int v) { if (!IsMonochrome()) params.setupG = v; }
void BaseFc::SetSetupB(int v) { if (!IsMonochrome()) params.setupB = v; }
// Changes both the parameter and the active offset. The active one lasts until SetGain selects
// code 0, 6 or 12, which brings back the file's offsets.
void BaseFc::SetOffsetR(int v) { if (!IsMonochrome()) offsetR = int16_t(params.offsetR = v); }
void BaseFc::SetOffsetG(int v) { if (!IsMonochrome()) offsetG = int16_t(params.offsetG = v); }
void BaseFc::SetOffsetB(int v) { if (!IsMonochrome()) offsetB = int16_t(params.offsetB = v); }
void BaseFc::SetCrGain(int v) { if (!IsMonochrome()) params.crGain = v; }
void BaseFc::SetCbGain(int v) { if (!IsMonochrome()) params.cbGain = v; }
void BaseFc::SetCrClip(int v) { if (!IsMonochrome()) params.crClip = v; }
void BaseFc::SetCbClip(int v) { if (!IsMonochrome()) params.cbClip = v; }

// Types outside 0 to 5 become 6, so a caller cannot select set 7, which init() uses for
// monochrome.
void BaseFc::SetWB(int type) {
  if (IsMonochrome()) return;
  wbType = (type >= 0 && type <= 5) ? type : 6;
  MakeLut();
}

namespace {
// Writes to set 5 while the automatic balance is selected, otherwise to the manual set 0. With
// another set active the value is stored without a rebuild, as the picture does not depend on it.
template <typename F>
void WriteWb(BaseFc& fc, F set) {
  if (fc.IsMonochrome()) return;
  const int target = fc.wbType == 5 ? 5 : 0;
  set(fc.wbGains[target]);
  if (fc.wbType == 0 || fc.wbType == 5) fc.MakeLut();
}
}  // namespace

void BaseFc::SetWBGainR(double v) { WriteWb(*this, [v](WBParam& w) { w.r = v; }); }
void BaseFc::SetWBGainG(double v) { WriteWb(*this, [v](WBParam& w) { w.g = v; }); }
void BaseFc::SetWBGainB(double v) { WriteWb(*this, [v](WBParam& w) { w.b = v; }); }

// This and SetChromaGain drive the same chroma value, so the later call wins.
void BaseFc::SetChromaSel(int16_t v) {
  if (IsMonochrome()) return;
  chromaSel = chroma = v;
}
void BaseFc::SetChromaGain(int16_t v) {
  if (IsMonochrome()) return;
  chromaGain = chroma = v;
}
void BaseFc::SetHue(int16_t v) {
  if (IsMonochrome()) return;
  // The remainder keeps its sign: 725 becomes 5 and -370 becomes -10.
  hue = hueSet = int16_t(v % 360);
}

// Codes 0, 6 and 12 load a gain and the file offsets from the parameters. Any other code leaves
// the current gain and offsets as they are, but the tables are still rebuilt.
void BaseFc::SetGain(int code) {
  gainCode = code;
  if (code == 0 || code == 6 || code == 12) {
    dbGainNum = int16_t(code == 0 ? params.dbGain0 : (code == 6 ? params.dbGain6 : params.dbGain12));
    offsetR = int16_t(params.fileOffsetR);
    offsetG = int16_t(params.fileOffsetG);
    offsetB = int16_t(params.fileOffsetB);
  }
  MakeLut();
}

// The tables are not rebuilt here, and colours without a curve are skipped.
void BaseFc::SetGammaCoef(float c) {
  for (auto& g : gammaCurves)
    if (g) g->SetCoefficient(c);
}

int BaseFc::GetAwbKind() const {
  uint32_t v = 0;
  return ReadDword("AWBKind", v) && v == 1 ? 1 : 0;
}

// Zero, a missing value or one that is negative as a signed number falls back to 16.
int BaseFc::GetMaxOpenCount() {
  uint32_t v = 0;
  if (ReadDword("MaxOpenCount", v) && int32_t(v) > 0) return int32_t(v);
  return 16;
}

// Gives display rows, converting back from the sensor rows that SetConvOffs stored.
void BaseFc::GetConvOffs(int16_t& x, int16_t& y) const {
  x = convX;
  y = int16_t(fsz ? fsz->SensorToDisp(convY) : convY);
}

void BaseFc::GetConvSize(int16_t& w, int16_t& h) const {
  w = convW;
  h = int16_t(fsz ? fsz->SensorToDisp(convH) : convH);
}

void BaseFc::GetCurrentWBGain(double& r, double& g, double& b) const {
  const WBParam& w = wbGains[std::clamp(wbType, 0, 7)];
  r = w.r;
  g = w.g;
  b = w.b;
}

// ---- output -----------------------------------------------------------------

void BaseFc::GetBitmapInfo(BitmapInfoHeader& out) const {
  // A quarter turn swaps width and height; the bitmap has 24 bits per pixel.
  const int rot = GetOutputAngle();
  if (rot == 90 || rot == 270)
    InitBitmapInfoHeader(out, convH, convW, 0, 1, 24, 0, 0, 0, 0, 0);
  else
    InitBitmapInfoHeader(out, convW, convH, 0, 1, 24, 0, 0, 0, 0, 0);
}

size_t BaseFc::OutputStride() const {
  BitmapInfoHeader h;
  GetBitmapInfo(h);
  return DibStride(h.biWidth);
}

int BaseFc::DisplayRows() const { return fsz ? fsz->SensorToDisp(convH) : convH; }

namespace {
// Writes a W x R image (rows of src stride) rotated into out, rows of the
// stride of the rotated width; padding is zeroed.
void WriteRotated(uint8_t* out, const uint8_t* src, size_t srcStride, int W, int R, int rot) {
  const bool turned = rot == 90 || rot == 270;
  const int outW = turned ? R : W, outH = turned ? W : R;
  const size_t stride = DibStride(outW);
  // Padding bytes belong to no pixel, so the copy below would leave whatever the buffer held.
  for (int y = 0; y < outH; ++y) std::memset(out + size_t(y) * stride + size_t(outW) * 3, 0, stride - size_t(outW) * 3);
  for (int k = 0; k < R; ++k)
    for (int x = 0; x < W; ++x) {
      int oy, ox;  // row and column in memory order of the bottom-up buffer
      // Memory row 0 is the bottom of the picture. For W 3 and R 2, angle 90 sends the bottom-left
      // pixel (k 0, x 0) to row 2, column 0, the top left: a clockwise turn.
      switch (rot) {
        case 90: oy = W - 1 - x; ox = k; break;
        case 180: oy = R - 1 - k; ox = W - 1 - x; break;
        case 270: oy = x; ox = R - 1 - k; break;
        default: oy = k; ox = x; break;
      }
      std::memcpy(out + size_t(oy) * stride + size_t(ox) * 3, src + size_t(k) * srcStride + size_t(x) * 3, 3);
    }
}
}  // namespace

void BaseFc::CopyRotated(uint8_t* buffer) const {
  const int rot = GetOutputAngle();
  if (rot == 0) return;
  const int W = convW, R = DisplayRows();
  const size_t srcStride = DibStride(W);
  // The rotation would overwrite pixels it has yet to read, so it works from a copy.
  std::vector<uint8_t> tmp(buffer, buffer + srcStride * size_t(R));
  WriteRotated(buffer, tmp.data(), srcStride, W, R, rot);
}

// The two buffers must not overlap. Unlike CopyRotated, this also writes the output at angle 0.
void BaseFc::CopyRotatedFrom(uint8_t* out, const uint8_t* src) const {
  WriteRotated(out, src, DibStride(convW), convW, DisplayRows(), GetOutputAngle());
}

// Doubles the rows of a source packed without padding. Each neighbouring pair yields the first row
// and then a repeat of it for classes 0 and 1, or the mean of both otherwise: 10 and 20 give 10
// and 15. Four rows become 2 * 3 = 6; fewer than two write nothing.
void BaseFc::OutputLineDoubled(uint8_t* out, const uint8_t* src) const {
  const int W = convW, H = convH;
  if (H < 2) return;
  const int R = 2 * (H - 1);
  const size_t rowBytes = size_t(W) * 3;
  std::vector<uint8_t> img(size_t(R) * rowBytes);
  for (int k = 0; k + 1 < H; ++k) {
    const uint8_t* a = src + size_t(k) * rowBytes;
    const uint8_t* b = a + rowBytes;
    std::memcpy(img.data() + size_t(2 * k) * rowBytes, a, rowBytes);
    uint8_t* o = img.data() + size_t(2 * k + 1) * rowBytes;
    for (size_t i = 0; i < rowBytes; ++i) o[i] = (convClass == 0 || convClass == 1) ? a[i] : uint8_t((a[i] + b[i]) >> 1);
  }
  WriteRotated(out, img.data(), rowBytes, W, R, convertAngle % 360);
}

// Stretches the height by 128/80 about the middle row with linear interpolation. The source has no
// row padding.
void BaseFc::OutputStretched(uint8_t* out, const uint8_t* src) const {
  const int W = convW, H = convH;
  if (W <= 0 || H <= 0) return;
  // 480 rows give E = 768 and half = 384.
  const int E = (128 * H) / 80, half = E / 2;
  const size_t rowBytes = size_t(W) * 3;
  std::vector<uint8_t> first(size_t(E + 2) * rowBytes, 0), second(size_t(E + 2) * rowBytes, 0);
  // Centres the source in the taller buffer: for 480 rows, top = 384 - 240 = 144, so it fills rows
  // 144 to 623.
  const int top = half - H / 2;
  for (int k = 0; k < H; ++k)
    if (top + k >= 0 && top + k < E + 2)
      std::memcpy(first.data() + size_t(top + k) * rowBytes, src + size_t(k) * rowBytes, rowBytes);
  // The last copied source row; interpolation never reads past it.
  const int lastRow = top + H - 1;
  for (int i = -half; i < half; ++i) {
    // Each output row moves 0.625 of a source row. For i = 1, y is 0.625, so values 100 and 180
    // mix to 100 + 0.625 * 80 = 150.
    const float y = float(i) * 0.625f;
    // floor, not a cast, because rows below the middle are negative and a cast would round them
    // towards zero.
    const int l = int(std::floor(y));
    const float f = y - float(l);
    uint8_t* o = second.data() + size_t(i + half) * rowBytes;
    if (l < -half || l >= half) {
      std::memset(o, 0, rowBytes);
      continue;
    }
    const int ra = half + l;
    const int rb = ra + 1 <= lastRow ? ra + 1 : ra;
    const uint8_t* a = first.data() + size_t(ra) * rowBytes;
    const uint8_t* b = first.data() + size_t(rb) * rowBytes;
    for (size_t x = 0; x < rowBytes; ++x) {
      const float v = float(a[x]) - f * (float(a[x]) - float(b[x]));
      const int t = int(v);
      o[x] = uint8_t(std::clamp(t, 0, 255));
    }
  }
  // The output has no more rows than the display or the stretched buffer provides.
  const int R = std::min(DisplayRows(), E + 2);
  const int rot = convertAngle % 360;
  const bool turned = rot == 90 || rot == 270;
  const size_t stride = DibStride(turned ? R : W);
  std::memset(out, 0, stride * size_t(turned ? W : R));
  WriteRotated(out, second.data(), rowBytes, W, R, rot);
}

void BaseFc::AddFields(uint16_t* out, const uint16_t* a, const uint16_t* b, int x0, int y0, int w,
                       int h, int offset) const {
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const size_t i = size_t(y0 + r) * width + size_t(x0 + c);
      // The difference wraps in 16 bits, and a set top bit is taken as negative and written as 0:
      // 100 + 50 - 200 gives 0. Results from 32768 up become 0 as well. The inputs are full-width
      // frames, while out is packed to w.
      const uint16_t v = uint16_t(a[i] + b[i] - offset);
      out[size_t(r) * w + c] = (v & 0x8000) ? 0 : v;
    }
}

// Swaps rows from both ends towards the middle, in place; with an odd count the middle row stays.
void BaseFc::FlipRows16(uint16_t* frame, int rows, int width_) {
  std::vector<uint16_t> tmp(size_t(std::max(width_, 0)));
  for (int i = 0; i < rows / 2; ++i) {
    uint16_t* a = frame + size_t(i) * width_;
    uint16_t* b = frame + size_t(rows - 1 - i) * width_;
    std::memcpy(tmp.data(), a, tmp.size() * 2);
    std::memcpy(a, b, tmp.size() * 2);
    std::memcpy(b, tmp.data(), tmp.size() * 2);
  }
}
