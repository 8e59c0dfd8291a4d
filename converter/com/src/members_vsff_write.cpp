// Members that reach into the recording itself: the defect-pixel list of a
// VSFF file, the raw and FPN-corrected pixel probes, and copies of frame
// ranges into new VSFF files.
#include <algorithm>
#include <memory>
#include <string>

#include "QxVsffFc.h"
#include "geometry.h"
#include "kzvLib/Utility/kzvException.h"
#include "module.h"
#include "pipeline/C5281Fc.h"
#include "writer/QxIVSFFW.h"
#include "zen/base/codepage.h"
#include "zen/base/lasterror.h"

namespace qxfc_impl {

using namespace zen::com;

namespace {

// Marks defect points in the packed frame as the series' converter reads it:
// its unpacker from the frame-size object's first-line offset, or 16-bit
// samples (Z8). Points are in defect-map coordinates and are moved by the
// centring offset the correction applies; points outside the frame are left.
class FrameDefectMarker : public DefectMarker {
 public:
  // Takes ownership of the unpacker; a null one selects the 16-bit sample layout in Mark.
  FrameDefectMarker(std::unique_ptr<C5281Fc> unpacker, uint32_t firstLine, DefectCentring c)
      : unpacker_(std::move(unpacker)), firstLine_(firstLine), c_(c) {}

  void Mark(uint8_t* frame, uint32_t length,
            const std::vector<Point2D<int>>& points) const override {
    // Must come before the subtraction below, which is unsigned and would wrap to a huge size.
    if (firstLine_ > length) return;
    uint8_t* base = frame + firstLine_;
    const uint64_t available = length - firstLine_;
    // One test covers the whole packed frame, since the PutPixel calls below are given no length.
    // A frame that is too short is left entirely unmarked.
    if (unpacker_ && unpacker_->GetPackedSize() > available) return;
    for (const Point2D<int>& p : points) {
      // With dx = 8 and dy = 4, map point (108, 54) is frame pixel (100, 50). The tests that
      // follow also keep the values within what the frame holds before they are narrowed to 16
      // bits.
      const int64_t x = int64_t(p.x) - c_.dx, y = int64_t(p.y) - c_.dy;
      if (x < 0 || y < 0 || x >= c_.frameWidth || y >= c_.frameHeight) continue;
      if (unpacker_) {
        unpacker_->PutPixel(base, int16_t(x), int16_t(y), 0);
      } else {
        // Two bytes per sample in row order: x = 3, y = 2 in a frame 1024 wide starts at byte
        // 4102.
        const uint64_t at = (uint64_t(y) * uint64_t(c_.frameWidth) + uint64_t(x)) * 2;
        if (at + 2 <= available) base[at] = base[at + 1] = 0;
      }
    }
  }

 private:
  std::unique_ptr<C5281Fc> unpacker_;
  uint32_t firstLine_;
  DefectCentring c_;
};

}  // namespace

// Works out how far the frame lies inside the larger map the defect points refer to. The defect
// record's reference size is preferred, if both its sides are non-zero, then the FPN size; with
// neither, the frame's own size gives an offset of 0. GetDefectPoint, AddDefectPoint and the
// marker share this result, so they agree on which pixel a point means.
DefectCentring CQxVsffFc::DefectCentringNow() const {
  DefectCentring c;
  const BaseFsz* fsz = GetFszRecord();
  const BaseDefect* defect = GetDefect();
  const BaseFpn* fpn = GetFpn();
  if (!fsz) return c;
  c.frameWidth = fsz->GetWidth();
  c.frameHeight = fsz->GetLineCount();
  int sw = c.frameWidth, sh = c.frameHeight;
  if (defect && defect->GetRefWidth() != 0 && defect->GetRefHeight() != 0) {
    sw = defect->GetRefWidth();
    sh = defect->GetRefHeight();
  } else if (fpn) {
    sw = fpn->GetFpnWidth();
    sh = fpn->GetFpnHeight();
  }
  // Half the surplus lies on each side: a reference width of 1040 over a frame of 1024 gives dx =
  // 8. An odd surplus of 5 gives 2.
  c.dx = (sw - c.frameWidth) >> 1;
  c.dy = (sh - c.frameHeight) >> 1;
  return c;
}

// Returns null when points cannot be marked in the frames, which includes an object with no VSFF
// file open.
std::unique_ptr<DefectMarker> CQxVsffFc::MakeDefectMarker() const {
  if (!vsffFile_ || vsffFile_->IsJoSeries() || vsffFile_->IsVqSeries()) return nullptr;
  const BaseFsz* fsz = GetFszRecord();
  // A negative offset must be turned away here, as it is cast to unsigned when the marker is made.
  if (!fsz || fsz->GetFirstLineOffset() < 0) return nullptr;
  const DefectCentring c = DefectCentringNow();
  std::unique_ptr<C5281Fc> unpacker;
  if (!vsffFile_->IsZ8Series()) {
    const BaseGen* gen = GetGen();
    // This test comes ahead of the packing code, so a T3 recording with an extension record gets
    // C5281T3Fc even if its packing code is 1.
    if (vsffFile_->IsT3Series() && gen && gen->HasExtRecord())
      unpacker = std::make_unique<C5281T3Fc>(8);
    else if (fsz->GetPackingCode() == 1)
      unpacker = std::make_unique<C5281J8Fc>();
    else
      unpacker = std::make_unique<C5281Fc>();
    // The unpacker takes 16-bit sizes, and a width of 65536 would be cut to 0 by the casts below.
    // Without an unpacker the test is not needed, because Mark calculates in 64 bits and skips
    // every point of an empty frame.
    if (c.frameWidth <= 0 || c.frameHeight <= 0 || c.frameWidth > 0xFFFF ||
        c.frameHeight > 0xFFFF)
      return nullptr;
    unpacker->SetWidth(uint16_t(c.frameWidth));
    unpacker->SetHeight(uint16_t(c.frameHeight));
  }
  return std::make_unique<FrameDefectMarker>(std::move(unpacker),
                                             uint32_t(fsz->GetFirstLineOffset()), c);
}

// ------------------------------------------------------------ defect points

HRESULT CQxVsffFc::GetDefectPoint(int16_t nIndex, int16_t* pX, int16_t* pY) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pX == nullptr || pY == nullptr) return E_POINTER;
  *pX = *pY = -1;
  const BaseDefect* defect = GetDefect();
  // A missing list or an index past its end is no error: the call succeeds and both outputs stay
  // at -1.
  if (!defect) return S_OK;
  const auto& points = defect->GetPoints();
  // A negative index, taken as unsigned, lies beyond every list.
  if (uint32_t(int32_t(nIndex)) >= points.size()) return S_OK;
  const DefectCentring c = DefectCentringNow();
  const Point2D<int>& p = points[std::size_t(nIndex)];
  *pX = int16_t(p.x - c.dx);
  *pY = int16_t(p.y - c.dy);
  return S_OK;
}

HRESULT CQxVsffFc::get_NumDefectPoints(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  const BaseDefect* defect = GetDefect();
  *pVal = defect ? int16_t(defect->GetCount()) : 0;
  return S_OK;
}

HRESULT CQxVsffFc::AddDefectPoint(int16_t nX, int16_t nY) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  BaseDefect* defect = GetDefect();
  const BaseFsz* fsz = GetFszRecord();
  // A recording without a defect list, or a point beyond the display size, is passed over with
  // S_OK, so success does not prove that a point was added.
  if (!defect || !fsz) return S_OK;
  if (nX >= fsz->GetDispWidth() || nY >= fsz->GetDispHeight()) return S_OK;
  // Stored as the correction reads the list: in map coordinates, so that
  // the pixel repaired is the pixel given and GetDefectPoint gives it back.
  const DefectCentring c = DefectCentringNow();
  const Point2D<int> stored(nX + c.dx, nY + c.dy, false);
  // A point the list does not take is not handed to the converter either.
  if (!defect->AddPoint(stored)) return S_OK;
  // The converter has a defect object of its own, so the record's list alone would not reach it.
  // With no converter built, only the list changes.
  if (fc_) fc_->defect.LoadPoints({stored});
  return S_OK;
}

// ------------------------------------------------------------ pixel probes

HRESULT CQxVsffFc::ProbePixel(int16_t nX, int16_t nY, int16_t* pPixel, int16_t* pFilter,
                              bool corrected) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pPixel == nullptr || pFilter == nullptr) return E_POINTER;
  // An open recording is not enough here, since the pixels are read through the converter.
  if (!fc_) Throw(215, "not initialized", __LINE__);
  EnsureFrame();
  // Working copies, because the mapping below changes its arguments in place.
  int16_t x = nX, y = nY;
  const int a = fc_->sensorAngle;
  if (a != 0) {
    const BaseFsz* fsz = GetFszRecord();
    const int dw = fsz ? fsz->GetDispWidth() : 0, dh = fsz ? fsz->GetDispHeight() : 0;
    const bool turned = a == 90 || a == 270;
    // The same mirror, turn and mirror as ToSensor, so a probe reads the pixel a conversion
    // rectangle would address. The frame sides are exchanged for quarter turns: with dw = 1024 and
    // dh = 512 at 90 degrees, (4, 8) reads sensor pixel (8, 507).
    MirrorPoint(a, turned ? dh : dw, turned ? dw : dh, x, y);
    RotatePoint(a, x, y);
    MirrorPoint(0, dw, dh, x, y);
  }
  *pPixel = corrected ? fc_->GetFpnPixel(x, y) : fc_->GetRawPixel(x, y);
  *pFilter = fc_->GetPixelColor(x, y);
  return S_OK;
}

HRESULT CQxVsffFc::GetVsffPixel(int16_t nX, int16_t nY, int16_t* pPixel, int16_t* pFilter) {
  return ProbePixel(nX, nY, pPixel, pFilter, false);
}

// The flag affects only the pixel value; the filter is looked up in the same way for both probes.
HRESULT CQxVsffFc::GetFpnPixel(int16_t nX, int16_t nY, int16_t* pPixel, int16_t* pFilter) {
  return ProbePixel(nX, nY, pPixel, pFilter, true);
}

// ------------------------------------------------------------ VSFF copies

void CQxVsffFc::CopyToVsff(const std::string& path, int32_t bb, int32_t fb, int32_t be,
                           int32_t lf) {
  // Declared before the writer so that it is destroyed after it: the writer is given only a plain
  // pointer.
  const std::unique_ptr<DefectMarker> marker = MakeDefectMarker();
  QxIVSFFW writer(path);
  if (magazine_) {
    // A scene is copied by frame numbers alone; the block numbers and the marker are not used.
    writer.CopyScene(magazine_->Magazine(), magazine_->CurrentScene(), fb, lf);
    return;
  }
  writer.SetDefectMarker(marker.get());
  writer.CopyBlocks(*vsffFile_, bb, fb, be, lf);
}

HRESULT CQxVsffFc::WriteVsff(BSTR path, int32_t nBeg, int32_t nEnd) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  // VSFF recordings and magazine scenes can be copied; raw files cannot.
  if (!vsffFile_ && !magazine_) Throw(100, "Not support operation.", __LINE__);
  const std::string target = Utf8FromBstr(path);
  // Both frame numbers are tested against the range given for block -1, and the copy then gets
  // block 0 at either end.
  const Range<int32_t> all = GetPlay()->GetBlockRange(-1);
  if (nBeg < all.First() || nBeg > all.Last() || nEnd < all.First() || nEnd > all.Last())
    Throw(215, "WriteVsff range error.", __LINE__);
  // An inverted range is refused before any file is made.
  Range<int32_t>(nBeg, nEnd);
  CopyToVsff(target, 0, nBeg, 0, nEnd);
  return S_OK;
}

HRESULT CQxVsffFc::WriteVsff2(BSTR path, int16_t nBegBlk, int32_t nBegFrm, int16_t nEndBlk,
                              int32_t nEndFrm) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (!vsffFile_ && !magazine_) Throw(100, "Not support operation.", __LINE__);
  int32_t bb = nBegBlk, fb = nBegFrm, be = nEndBlk, lf = nEndFrm;
  // Must run before the range tests, which judge the values left in these four locals. Magazine
  // scenes go to the tests with the numbers as given.
  if (vsffFile_) (void)vsffFile_->NormalizeRange(bb, fb, be, lf);
  const std::string target = Utf8FromBstr(path);
  const BasePlay* play = GetPlay();
  const int32_t n = play->GetNumPlayBlocks();
  // Blocks count from 0, so three blocks allow 0 to 2, and a recording with none refuses every
  // number. This has to precede GetBlockRange(bb), where -1 would select a range of its own.
  if (bb < 0 || bb > n - 1 || be < bb || be > n - 1)
    Throw(215, "WriteVsff2 block range error.", __LINE__);
  Range<int32_t> r0 = play->GetBlockRange(bb), r1 = play->GetBlockRange(be);
  // In this mode both ends are measured against the range for block -1 instead of those of their
  // own blocks.
  if (play->IsTriggerMode4()) r0 = r1 = play->GetBlockRange(-1);
  // Each end is held to its own block: if the last block ends at frame 50, lf = 80 is refused even
  // when the first block reaches 99.
  if (fb < r0.First() || fb > r0.Last() || lf < r1.First() || lf > r1.Last())
    Throw(215, "WriteVsff2 frame range error.", __LINE__);
  CopyToVsff(target, bb, fb, be, lf);
  return S_OK;
}

}  // namespace qxfc_impl
