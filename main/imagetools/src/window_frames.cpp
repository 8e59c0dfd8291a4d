/*
 * Carries out what the controls of four tool frames do: logos, a custom kernel, the video overlay
 * and the adjustment manager. A handler typically stores the new value in the frame and in the
 * data behind it, then has the controls or the picture brought up to date. Logos and kernels build
 * a step record and pass it to Preview, while a null pointer withdraws the preview. The overlay
 * frame writes straight into the window's overlay record, and the manager edits the window's list
 * of adjustments. Kernel presets and templates live in stores that may be absent, so they are
 * tested for null before use.
 */
#include "zen/imagetools/window_frames.h"

#include <algorithm>

#include "zen/base/numerics.h"
#include "zen/imaging/engine.h"
#include "zen/imaging/stores.h"

namespace zen::imagetools {

namespace {
// Without a user interface the message is dropped, so callers must still return by themselves
// after reporting.
void error(ToolContext& ctx, const std::string& m) {
  if (ctx.ui) ctx.ui->Error(m);
}
}  // namespace

// ---- Logos -------------------------------------------------------------------

void TLogoFRame::drawSlot() {
  // Paints the logo straight onto the picture on screen, without a step record. It does nothing
  // when the window offers no picture or the slot has no file.
  if (!window_->displayed) return;
  cv::Mat* shown = window_->displayed();
  if (!shown || shown->empty()) return;
  const app::LogoSlot& s = slot();
  if (!s.hasFile()) return;
  OverlayLogoImage(*shown, s.fileName, s.slot, s.sizePercent, s.method, s.corner, window_->adjustContext);
  if (window_->displayedChanged) window_->displayedChanged();
}

void TLogoFRame::follow() {
  // With the preview on, the record is rebuilt from the slot; otherwise the logo is only drawn on
  // the screen picture.
  if (PreviewDown)
    PreviewClick();
  else
    drawSlot();
}

void TLogoFRame::SlotChange(int s) {
  // Out-of-range slots are pulled to the nearest of 0 to 3, and the controls are then loaded from
  // that slot's stored values.
  SlotList = std::clamp(s, 0, 3);
  const app::LogoSlot& sl = slot();
  FileBox = sl.fileName;
  MethodList = sl.method;
  CornerRadio = sl.corner;
  SizeBox = std::to_string(sl.sizePercent);
  if (controlsChanged) controlsChanged();
  follow();
}

void TLogoFRame::SizeChange(const std::string& text) {
  // The box keeps whatever was typed, but the slot changes only for a valid size. After "1001" the
  // slot still has its previous percentage.
  SizeBox = text;
  const ValIntResult v = valInt32(text);
  // Zero would place nothing and a huge size would allocate a huge logo.
  if (!v.ok() || v.value < 1 || v.value > 1000) {
    error(ctx_, "Size must be a whole number from 1 to 1000");
    return;
  }
  slot().sizePercent = static_cast<int32_t>(v.value);
  follow();
}

void TLogoFRame::MethodChange(int method) {
  MethodList = method;
  slot().method = method;
  // Unlike a size or corner change, a new method draws nothing while the preview is off.
  if (PreviewDown) PreviewClick();
}

void TLogoFRame::CornerChange(int corner) {
  CornerRadio = corner;
  slot().corner = corner;
  follow();
}

void TLogoFRame::BrowseClick() {
  if (!ctx_.ui) return;
  shell::FileDialog d;
  d.title = "Open File To Overlay";
  d.filter = "Windows Bitmap|*.bmp;*.BMP";
  d.folder = ctx_.settings ? ctx_.settings->Defdir : std::string();
  // A dialog closed without a choice leaves the slot as it was.
  if (auto f = ctx_.ui->OpenFile(d)) setFile(*f);
}

void TLogoFRame::setFile(const std::string& path) {
  FileBox = path;
  // Drawing and the preview record take the name from the slot, not from the box.
  slot().fileName = CutUtf8(path, 255);
  if (controlsChanged) controlsChanged();
  drawSlot();
}

// Acts on the current state of PreviewDown, so that must be set before the call.
void TLogoFRame::PreviewClick() {
  if (!PreviewDown) {
    Preview(nullptr);
    return;
  }
  // A bare "C:\" counts as no file chosen.
  if (FileBox.empty() || FileBox == "C:\\") {
    error(ctx_, "Please select an image to display first");
    return;
  }
  const app::LogoSlot& s = slot();
  // Slots count from 0 but the caption counts from 1, so slot 0 becomes "Logo Image 1".
  rec = NewStep(opLogo, ("Logo Image " + std::to_string(s.slot + 1)).c_str(), 67);
  rec.FileName = s.fileName;
  rec.IParam1 = s.slot;
  rec.IParam2 = s.corner;
  rec.IParam3 = s.method;
  rec.IParam4 = s.sizePercent;
  Preview(&rec);
}

// ---- Custom kernel -----------------------------------------------------------

void TCustKFrame::ResetGrid() {
  const int n = N();
  // Zeros around a centre of 1 make a kernel that leaves the picture unchanged. With n = 5 the
  // centre is cell (2, 2).
  cells.assign(static_cast<std::size_t>(n * n), "0");
  // Moved in from a built string: assigning the literal makes GCC 12 warn
  // falsely (-Wstringop-overflow) about the copy it inlines.
  cell((n - 1) / 2, (n - 1) / 2) = std::string("1");
  selCol = selRow = 0;
  if (gridChanged) gridChanged();
}

void TCustKFrame::FillPresets() {
  // Entry 0 is "none", so list entry i stands for kernels[i - 1]. The other preset methods rely on
  // this shift.
  PresetList = {"none"};
  if (ctx_.stores)
    for (const TKernelPreset& p : ctx_.stores->kernels) PresetList.push_back(p.name);
  PresetIndex = 0;
  if (gridChanged) gridChanged();
}

void TCustKFrame::SizeChange(int radio) {
  SizeRadio = std::clamp(radio, 0, 2);
  // A new size discards the typed cells.
  ResetGrid();
  PreviewClick();
}

void TCustKFrame::PresetChange(int index) {
  PresetIndex = index;
  // An index equal to the number of kernels is valid, because entry 0 is not a kernel.
  if (index <= 0 || !ctx_.stores || index > static_cast<int>(ctx_.stores->kernels.size())) return;
  const Kernel& k = ctx_.stores->kernels[static_cast<std::size_t>(index - 1)].kernel;
  // The grid has 3, 5 or 7 cells a side; another kernel cannot be shown.
  if (k.a != k.b || (k.a != 3 && k.a != 5 && k.a != 7)) {
    error(ctx_, "Kernel preset size not supported");
    return;
  }
  // Turns the side into the radio index: 3 gives 0, 5 gives 1 and 7 gives 2. This comes before
  // ResetGrid, which lays out the cells for the new size.
  SizeRadio = (k.a - 3) / 2;
  ResetGrid();
  for (int c = 0; c < k.a; ++c)
    for (int r = 0; r < k.b; ++r) cell(c, r) = floatToStr(k.at(c, r));
  if (gridChanged) gridChanged();
  PreviewClick();
}

// Checks column by column and stops at the first bad cell, which it selects and reports. Whole
// numbers from -90 to 90 pass, so "91" is reported as out of range and "a" as invalid. A lone "-"
// fails without a message.
bool TCustKFrame::Validate() {
  const int n = N();
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) {
      const std::string& t = cell(c, r);
      // A number being typed is not yet wrong.
      if (t == "-") return false;
      const ValIntResult v = valInt32(t);
      if (!v.ok() || v.value < -90 || v.value > 90) {
        selCol = c;
        selRow = r;
        if (gridChanged) gridChanged();
        error(ctx_, v.ok() ? "Invalid Value ~~ Out Of Range :  " + t : "Invalid Value : " + t);
        return false;
      }
    }
  return true;
}

// Call only after Validate has passed, since the conversion result is not checked here. Values are
// stored column after column: in a 3 x 3 grid, cell (1, 2) lands at index 1 * 3 + 2 = 5.
Kernel TCustKFrame::gridKernel() {
  Kernel k;
  k.a = k.b = N();
  for (int c = 0; c < k.a; ++c)
    for (int r = 0; r < k.b; ++r) k.values.push_back(static_cast<float>(valInt32(cell(c, r)).value));
  return k;
}

void TCustKFrame::PreviewClick() {
  if (!PreviewDown) {
    Preview(nullptr);
    return;
  }
  // A failed check returns without calling Preview, so this call neither replaces nor withdraws an
  // earlier preview.
  if (!Validate() || !ctx_.stores) return;
  std::string why;
  // The record carries the name returned here and not the cell values; an empty name means that
  // saving failed.
  const std::string name = ctx_.stores->SaveKernelFile(gridKernel(), &why);
  if (name.empty()) {
    error(ctx_, why);
    return;
  }
  rec = NewStep(opCustomKernel, "Custom", 107);
  rec.Text = name;
  Preview(&rec);
}

void TCustKFrame::SaveAsPreset() {
  if (!Validate() || !ctx_.stores) return;
  if (NameEdit.empty()) {
    error(ctx_, "Please Specify a name for this kernel");
    return;
  }
  // Names are not compared, so a repeated name adds another entry.
  ctx_.stores->kernels.push_back({CutUtf8(NameEdit, 255), gridKernel()});
  FillPresets();
  // FillPresets has just gone back to "none"; the new kernel is the last entry, so it is selected
  // here.
  PresetIndex = static_cast<int>(PresetList.size()) - 1;
  if (gridChanged) gridChanged();
}

void TCustKFrame::DeletePreset() {
  if (PresetIndex <= 0 || !ctx_.stores) return;
  auto& ks = ctx_.stores->kernels;
  if (PresetIndex > static_cast<int>(ks.size())) return;
  // Must come before the erase, which ends the life of the element passed here.
  AdjustmentStores::FreeKernel(ks[static_cast<std::size_t>(PresetIndex - 1)]);
  ks.erase(ks.begin() + (PresetIndex - 1));
  FillPresets();
}

// ---- Video overlay -----------------------------------------------------------

void TAVIOverlayFrame::LoadFromWindow() {
  // Sets the controls and the window's record to the same defaults; nothing is read back from the
  // record.
  OffsetSpin = 0;
  MethodRadio = 3;
  StyleRadio = 1;
  AngleBox = 0.0;
  ZoomSpin = "100";
  ZoomTrack = 100;
  PanX = PanY = 0;
  TAdjustmentRec& r = window_->overlayRecord;
  r.IParam1 = OffsetSpin;
  r.IParam2 = MethodRadio;
  r.IParam3 = 100;
  r.FParam1 = static_cast<float>(AngleBox);
  r.IParam4 = StyleRadio;
  r.IParam5 = r.IParam6 = 0;
  if (controlsChanged) controlsChanged();
}

void TAVIOverlayFrame::changed() {
  if (controlsChanged) controlsChanged();
  // Withdrawing refreshes the window, which shows the overlay anew.
  Preview(nullptr);
}

// As in the other setters, the record is written before changed(), because the refresh it causes
// shows the overlay anew.
void TAVIOverlayFrame::setOffset(int v) {
  OffsetSpin = std::clamp(v, -99999, 99999);
  window_->overlayRecord.IParam1 = OffsetSpin;
  changed();
}
void TAVIOverlayFrame::setMethod(int v) {
  MethodRadio = v;
  window_->overlayRecord.IParam2 = v;
  changed();
}
void TAVIOverlayFrame::setStyle(int v) {
  StyleRadio = v;
  window_->overlayRecord.IParam4 = v;
  changed();
}
void TAVIOverlayFrame::setAngle(double v) {
  AngleBox = std::clamp(v, -90.0, 90.0);
  window_->overlayRecord.FParam1 = static_cast<float>(AngleBox);
  changed();
}

void TAVIOverlayFrame::setZoomText(const std::string& t) {
  ZoomSpin = t;
  const ValIntResult v = valInt32(t);
  // Takes whole numbers beyond the slider's range too: "900" puts 900 in the record while the
  // slider stays put. Text that is no number counts as 100.
  window_->overlayRecord.IParam3 = v.ok() ? static_cast<int32_t>(v.value) : 100;
  if (v.ok() && v.value >= 10 && v.value <= 800 && v.value != ZoomTrack) ZoomTrack = static_cast<int>(v.value);
  changed();
}

void TAVIOverlayFrame::setZoomTrack(int v) {
  ZoomTrack = std::clamp(v, 10, 800);
  // The text is rewritten only if it differs from the slider. The ok() test also replaces
  // unreadable text whose returned value happens to equal the slider's.
  if (valInt32(ZoomSpin).value != ZoomTrack || !valInt32(ZoomSpin).ok()) {
    setZoomText(std::to_string(ZoomTrack));
    return;
  }
  changed();
}

int TAVIOverlayFrame::step() const {
  const ValIntResult v = valInt32(PanStep);
  // An unreadable step counts as 1.
  return v.ok() ? static_cast<int>(v.value) : 1;
}

void TAVIOverlayFrame::pan(int dx, int dy) {
  PanX += dx;
  PanY += dy;
  window_->overlayRecord.IParam5 = PanX;
  window_->overlayRecord.IParam6 = PanY;
  changed();
}

void TAVIOverlayFrame::ResetPan() {
  PanX = PanY = 0;
  // Moving by nothing writes the zeros to the record and refreshes the window.
  pan(0, 0);
}

void TAVIOverlayFrame::RemoveOverlayClick() {
  // Last thing done: removing the overlay closes this frame.
  if (ctx_.removeOverlay)
    ctx_.removeOverlay(window_);
  else
    window_->detachOverlay();
}

// ---- Adjustment manager ------------------------------------------------------

void TAdjustmentsFrame::FillTree() {
  children.clear();
  // Children keep the order of the adjustments, so one index serves both lists.
  for (const TAdjustmentRec& s : window_->adjustments) children.push_back({s.Caption, s.ImageIndex});
  selected = -1;
  changed();
}

void TAdjustmentsFrame::FillTemplates() {
  TemplateCombo = {"none"};
  if (ctx_.stores)
    for (const TAdjustTemplate& t : ctx_.stores->templates) TemplateCombo.push_back(t.name);
  TemplateIndex = 0;
  changed();
}

void TAdjustmentsFrame::DeleteClick() {
  auto& list = window_->adjustments;
  if (selected >= 0 && !list.empty()) {
    const std::size_t i = static_cast<std::size_t>(position());
    if (i < list.size()) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      // Removes the same index from the tree to keep both lists in step.
      if (i < children.size()) children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      selected = -1;
    }
  }
  changed();
  // Runs even when nothing was selected, so the preview is withdrawn either way.
  Preview(nullptr);
}

void TAdjustmentsFrame::DeleteAllClick() {
  window_->adjustments.clear();
  children.clear();
  selected = -1;
  changed();
  Preview(nullptr);
}

void TAdjustmentsFrame::setDisabled(uint8_t d) {
  auto& list = window_->adjustments;
  if (selected >= 0 && !list.empty() && static_cast<std::size_t>(position()) < list.size())
    list[static_cast<std::size_t>(position())].Disabled = d;
  Preview(nullptr);
}

void TAdjustmentsFrame::SaveTemplateClick() {
  if (!ctx_.stores) return;
  const std::string name = CutUtf8(TemplateNameEdit, 255);
  auto& ts = ctx_.stores->templates;
  // Compares the name as cut for storing, so long names that differ only after the cut count as
  // equal.
  const bool exists = std::any_of(ts.begin(), ts.end(), [&](const TAdjustTemplate& t) { return t.name == name; });
  if (exists) {
    error(ctx_, "A template called : " + TemplateNameEdit + " already exists!\n\rPlease choose a different name");
  } else {
    TAdjustTemplate t;
    t.name = name;
    for (const TAdjustmentRec& s : window_->adjustments) {
      TAdjustmentRec c;
      CopyAdjustment(s, c);
      t.steps.push_back(std::move(c));
    }
    ts.push_back(std::move(t));
  }
  FillTemplates();
  // Selects the saved template, or the existing one if the name was taken. Starting at 1 skips the
  // fixed "none" entry.
  for (std::size_t i = 1; i < TemplateCombo.size(); ++i)
    if (TemplateCombo[i] == name) {
      TemplateIndex = static_cast<int>(i);
      break;
    }
  if (TemplateIndex == 0) TemplateIndex = -1;
  changed();
}

void TAdjustmentsFrame::ApplyTemplateClick() {
  if (TemplateIndex <= 0 || !ctx_.stores || TemplateIndex > static_cast<int>(ctx_.stores->templates.size())) {
    TemplateNameEdit.clear();
    changed();
    return;
  }
  const TAdjustTemplate& t = ctx_.stores->templates[static_cast<std::size_t>(TemplateIndex - 1)];
  TemplateNameEdit = t.name;
  // The steps are handed over for appending, and FillTree then rebuilds the tree from the window's
  // list, which also clears the selection.
  window_->AppendAdjustments(t.steps);
  FillTree();
}

void TAdjustmentsFrame::DeleteTemplateClick() {
  if (TemplateIndex <= 0 || !ctx_.stores || TemplateIndex > static_cast<int>(ctx_.stores->templates.size())) return;
  auto& ts = ctx_.stores->templates;
  ts.erase(ts.begin() + (TemplateIndex - 1));
  // Deleting a template also empties the window's adjustment list and withdraws the preview.
  DeleteAllClick();
  FillTemplates();
}

}  // namespace zen::imagetools
