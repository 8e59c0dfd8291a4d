// The members that open the converter's parameter dialogs, and what those
// dialogs ask of the object while they are up. The dialogs themselves live
// behind the object's DialogHost: without a GUI host every member answers
// -1 and changes nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "members_support.h"
#include "pipeline/Defect.h"
#include "pipeline/Gamma.h"
#include "zen/base/trace.h"
#include "zen/qxfc/dispatch.h"
#include "zen/base/byteorder.h"
#include "zen/registry/registry.h"

namespace qxfc_impl {

using namespace zen::com;

namespace {

// Counts the object's running dialogs for the length of one.
class DialogUp {
 public:
  explicit DialogUp(int& n) : n_(n) { ++n_; }
  ~DialogUp() { --n_; }
  DialogUp(const DialogUp&) = delete;
  DialogUp& operator=(const DialogUp&) = delete;

 private:
  int& n_;
};

// Converters that offer the graphical tone curve: the library-bound and the
// GPU kinds.
bool HasCustomLutDialog(int kind) {
  return kind == 2 || kind == 6 || kind == 11 || kind == 12 || kind == 13 || kind == 15;
}

}  // namespace

void CQxVsffFc::RefuseWhileDialogUp(int line) const {
  if (dialogsUp_ > 0) throw kzvException(215, "dialog is open.", 0, "QxVsffFc", line);
}

// ------------------------------------------------------------ previews

bool CQxVsffFc::PreviewConvert() {
  try {
    EnsureFrame();
    ChengeFrame();
    return true;
  } catch (const VSFFException&) {
    return false;
  } catch (const BaseFcException&) {
    return false;
  }
}

bool CQxVsffFc::PreviewBrightnessContrast(int brightness, int contrast) {
  try {
    SetBrightnessContrast(brightness, contrast);
  } catch (const VSFFException&) {
    return false;
  } catch (const BaseFcException&) {
    return false;
  }
  return PreviewConvert();
}

bool CQxVsffFc::PreviewHueChroma(int hue, float chroma) {
  try {
    SetHueChroma(hue, chroma);
  } catch (const VSFFException&) {
    return false;
  } catch (const BaseFcException&) {
    return false;
  }
  return PreviewConvert();
}

bool CQxVsffFc::PreviewCustomLut(int upper, int lower, int gamma) {
  if (!fc_) return false;
  try {
    fc_->SetCustomLut(static_cast<int16_t>(upper), static_cast<int16_t>(lower), static_cast<int16_t>(gamma));
  } catch (const VSFFException&) {
    return false;
  } catch (const BaseFcException&) {
    return false;
  }
  return PreviewConvert();
}

int16_t CQxVsffFc::FpnBlackOffset() const { return fc_ ? static_cast<int16_t>(fc_->fpnBlackOffset) : 0; }

void CQxVsffFc::SetFpnBlackOffset(uint16_t offset) {
  if (!fc_) return;
  fc_->SetFpnBlackOffset(offset);
  // The offset acts when a frame is handed to the converter; the dialog's
  // preview reads the frame again so that it shows the new level.
  frameLoaded_ = false;
}

void CQxVsffFc::LoadRawFrame(std::vector<uint16_t>& plane, int& width, int& height) {
  plane.clear();
  width = height = 0;
  const BaseFsz* fsz = GetFszRecord();
  if (!fc_ || fsz == nullptr) return;
  const int w = fsz->GetWidth(), h = fsz->GetHeight();
  if (w <= 0 || h <= 0) return;
  // The converter unpacks its own frame size; the buffer holds whichever is
  // larger, so that it never writes past the end.
  const std::size_t own = std::size_t(std::max(fc_->width, 0)) * std::size_t(std::max(fc_->height, 0));
  plane.assign(std::max(std::size_t(w) * std::size_t(h), own), 0);
  EnsureFrame();
  fc_->LoadRawFrame(plane.data());
  plane.resize(std::size_t(w) * std::size_t(h));
  width = w, height = h;
}

uint16_t CQxVsffFc::GreenOutMax() const {
  if (!fc_ || !fc_->gammaCurves[1]) return 0;
  uint16_t inMax = 0, outMin = 0, outMax = 0;
  float coef = 0;
  fc_->gammaCurves[1]->GetGammaParam(inMax, outMin, outMax, coef);
  return outMax;
}

int CQxVsffFc::ShowMaxMinAve() const {
  // Only a DWORD of 1 or 9 switches anything; a value of another type or
  // size counts as 0 rather than being read as far as it goes.
  zen::HKEY key = nullptr;
  if (zen::RegOpenKeyEx(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", 0, zen::KEY_READ, &key) != 0)
    return 0;
  zen::DWORD type = 0, size = 4;
  zen::BYTE bytes[4] = {};
  const zen::LONG status = zen::RegQueryValueEx(key, "ShowMaxMinAve", nullptr, &type, bytes, &size);
  zen::RegCloseKey(key);
  if (status != 0 || type != zen::REG_DWORD || size != 4) return 0;
  const uint32_t v = zen::load_le32(bytes);
  return v == 1 || v == 9 ? static_cast<int>(v) : 0;
}

// ------------------------------------------------------------ launching members

HRESULT CQxVsffFc::CustomGainDlg(int32_t* val) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    qxfc_dialogs::GainDialogInput in;
    if (const BaseFsz* fsz = GetFszRecord()) {
      in.width = fsz->GetWidth();
      in.rows = fsz->GetLineCount();
    }
    in.plane = fc.GetYData();
    // The plane is the converter's own size; the dialog reads no further.
    in.planeSamples = in.plane != nullptr ? fc.GetYSamples() : 0;
    const int16_t lo = fc.GetYMin(), hi = fc.GetYMax();
    Range<int16_t> checked(lo, hi);  // an inverted range is refused
    in.yLower = static_cast<uint16_t>(checked.First());
    in.yUpper = static_cast<uint16_t>(checked.Last());
    float b = static_cast<float>(fc.brightness / 10.24);
    b = b >= 0 ? static_cast<float>(b + 0.555) : static_cast<float>(b - 0.555);
    in.brightness = static_cast<int>(std::trunc(b));
    in.contrast = fc.contrast;
    qxfc_dialogs::GainDialogResult out{in.brightness, in.contrast};
    int result = -1;
    {
      DialogUp up(dialogsUp_);
      result = Dialogs().GainDialog(in, *this, out);
    }
    if (val) *val = result;
    if (result == 1) SetBrightnessContrast(out.brightness, out.contrast);
    return S_OK;
  });
}

HRESULT CQxVsffFc::CustomChromaDlg(int32_t* val) {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    qxfc_dialogs::ChromaDialogInput in;
    in.enable = !fc.IsMonochrome();
    in.hue = fc.hue;
    in.chroma = static_cast<float>(fc.chroma / 100.0);
    qxfc_dialogs::ChromaDialogResult out{in.hue, in.chroma};
    int result = -1;
    {
      DialogUp up(dialogsUp_);
      result = Dialogs().ChromaDialog(in, *this, out);
    }
    if (val) *val = result;
    if (result == 1) SetHueChroma(out.hue, out.chroma);
    return S_OK;
  });
}

HRESULT CQxVsffFc::CustomGammaDlg(int32_t*) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    DialogUp up(dialogsUp_);
    Dialogs().GammaDialog();  // shows a curve; reports and applies nothing
    zen::qxfc::MarkOutLeftUnset();
    return S_OK;
  });
}

HRESULT CQxVsffFc::CustomFilterDlg(int32_t*) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    DialogUp up(dialogsUp_);
    Dialogs().FilterDialog();
    zen::qxfc::MarkOutLeftUnset();
    return S_OK;
  });
}

HRESULT CQxVsffFc::FpnBlackOffsetDlg(int32_t* val) {
  return WithConverter([&](BaseFc&) -> HRESULT {
    int result = -1;
    {
      DialogUp up(dialogsUp_);
      result = Dialogs().BlackLevelDialog(*this);
    }
    if (val) *val = result;
    return S_OK;
  });
}

HRESULT CQxVsffFc::ShowDefectFilter() {
  return WithConverter([&](BaseFc& fc) -> HRESULT {
    // The dialog edits the matrix of a copy; everything else of the filter
    // (correction kind, planes, sizes, points) travels back unchanged.
    qxfc_dialogs::FilterMatrix matrix;
    for (const MatrixFilter::filter& f : fc.defect.rowFilters) matrix.rows.push_back({f.coef, f.divisor});
    int result = -1;
    {
      DialogUp up(dialogsUp_);
      result = Dialogs().DefectFilterDialog(matrix);
    }
    if (result == 1) {
      CDefect edited = fc.defect;
      edited.rowFilters.assign(matrix.rows.size(), MatrixFilter::filter{});
      for (std::size_t i = 0; i < matrix.rows.size(); ++i) {
        edited.rowFilters[i].coef = matrix.rows[i].coef;
        edited.rowFilters[i].divisor = matrix.rows[i].divisor;
      }
      fc.defect = edited;
    }
    return S_OK;
  });
}

HRESULT CQxVsffFc::CustomLutDlg(int32_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal) *pVal = 0;
  if (!open_ || !fc_ || !HasCustomLutDialog(fc_->kind)) return S_OK;
  int16_t upper = static_cast<int16_t>(customLutUpper_), lower = static_cast<int16_t>(customLutLower_),
          gamma = static_cast<int16_t>(customLutGamma_);
  if (!fc_->GetCustomLut(upper, lower, gamma)) return S_OK;
  qxfc_dialogs::CustomLutInput in{upper, lower, gamma, fc_->depth12 == 1 ? 12 : 10};
  qxfc_dialogs::CustomLutResult out{upper, lower, gamma};
  int result = -1;
  {
    DialogUp up(dialogsUp_);
    result = Dialogs().CustomLutDialog(in, *this, out);
  }
  if (pVal) *pVal = result;
  if (result == 1 && fc_) {
    customLutUpper_ = out.upper;
    customLutLower_ = out.lower;
    customLutGamma_ = out.gamma;
    fc_->SetCustomLut(static_cast<int16_t>(out.upper), static_cast<int16_t>(out.lower),
                      static_cast<int16_t>(out.gamma));
  }
  return S_OK;
}

}  // namespace qxfc_impl
