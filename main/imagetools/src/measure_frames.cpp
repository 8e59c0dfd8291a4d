/*
 * Runs the on-picture tools for measuring, calibrating and reading pixel colours, and edits the
 * window's camera data. Button handlers that need the mouse send a mode number through Command;
 * the host stores it in the window, and later mouse events bring it back to choose the step to
 * run. Preview(nullptr) repaints the frame and wipes earlier marks, so it has to come before
 * drawing on the displayed image. Calibration stores pixels per unit in the window's state, and
 * the measuring code divides by that value. LoadFromWindow comes first, because it fills the
 * fields and labels the handlers rely on.
 */
#include "zen/imagetools/measure_frames.h"

#include <algorithm>
#include <cmath>

#include "zen/base/numerics.h"
#include "zen/imaging/routines.h"

namespace zen::imagetools {

namespace {
// Values show fixed with 2 decimals and at most 5 significant digits.
std::string measured(float v) {
  // NaN comes from an angle with a leg of zero length, for example when the same spot was clicked
  // twice.
  if (std::isnan(v)) return "N/A";
  return formatFixed(v, 5, 2);
}
}  // namespace

void TLAAFrame::LoadFromWindow() {
  const std::string label = UnitLabel(window_->state.calibUnit);
  LAADistanceLabel = label;
  LAAAreaLabel = label + "\xC2\xB2";
  // Forgetting the path makes the next save ask for a file, so rows for a newly loaded window
  // don't continue the earlier file.
  csvFile.clear();
  changed();
}

void TLAAFrame::AddPoint(int mode, float x, float y) {
  if (mode != 13) return;
  // A NaN or infinite coordinate would spoil every later sum and has no integer pixel position.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  points.push_back(MeasurePoint::At(x, y));
  Recompute();
  // Sends the same mode again, so the next click adds another point to the same measurement.
  Command(13);
}

void TLAAFrame::LengthButtonClick(Measure m, bool pressed) {
  if (pressed) {
    down = m;
    // Each press starts a new measurement; points left from another kind would otherwise be taken
    // as its first corners.
    points.clear();
    Command(13);
  } else {
    // A release that belongs to a different button must not cancel the measure now chosen.
    if (down == m) down = None;
    Command(0);
  }
  changed();
}

void TLAAFrame::Recompute() {
  // One point measures nothing, so the value shown before stays until a second one arrives.
  if (points.size() < 2) return;
  // The refresh takes the earlier drawing away.
  Preview(nullptr);
  float scale = window_->state.calibScale;
  // Written as a negated comparison so that NaN is caught too. With the fallback of 1, results
  // come out in pixels.
  if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
  const int deg = DegRadioButton ? 1 : 0;
  switch (down) {
    case Length:
      DistanceEdit = measured(PolylineLength(points, scale));
      DrawMeasure(1);
      break;
    case Area:
      AreaEdit = measured(PolygonArea(points, scale));
      DrawMeasure(2);
      break;
    case Angle3:
      // Only the first three points enter the angle, so further clicks repaint it without changing
      // its value.
      if (points.size() > 2) {
        Angle1Edit = measured(Angle3Points(points, deg));
        DrawMeasure(3);
      }
      break;
    case Angle4:
      if (points.size() > 3) {
        Angle2Edit = measured(Angle4Points(points, deg));
        DrawMeasure(4);
      }
      break;
    case None:
      break;
  }
  changed();
}

// Darkens each of the three colour bytes by 120, but leaves those at 120 or below as they are,
// since unsigned subtraction would wrap round. 0x0064FF becomes 0x006487: FF drops to 87 and 64
// stays. Bits above the third byte are dropped.
uint32_t TLAAFrame::DarkerColour(uint32_t c) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t b = (c >> shift) & 0xFF;
    if (b > 120) b -= 120;
    out |= b << shift;
  }
  return out;
}

void TLAAFrame::DrawMeasure(int kind) {
  if (!window_->displayed) return;
  cv::Mat* shown = window_->displayed();
  // The drawing code handles 8-bit, three-channel images only. On any other image the value is
  // still reported, just without marks.
  if (!shown || shown->empty() || shown->type() != CV_8UC3) return;
  cv::Mat& m = *shown;
  const std::size_t n = points.size();
  auto line = [&](std::size_t a, std::size_t b, uint32_t colour) {
    DrawLine(m, points[a].ix, points[a].iy, points[b].ix, points[b].iy, colour, 1);
  };
  std::size_t marks = n;
  // The checkbox governs only the connecting lines; the point markers below are drawn either way.
  if (SticksCheckBox) {
    switch (kind) {
      case 1:
      case 2:
        for (std::size_t i = 1; i < n; ++i) line(i - 1, i, LinesColorBox);
        // The side that closes the polygon was not clicked by the user, so it gets a darker shade.
        // With two points it would merely cover the existing line.
        if (kind == 2 && n > 2) line(n - 1, 0, DarkerColour(LinesColorBox));
        break;
      case 3:
        if (n > 2) {
          line(0, 1, LinesColorBox);
          line(0, 2, LinesColorBox);
        }
        break;
      case 4:
        if (n > 1) line(0, 1, LinesColorBox);
        if (n > 3) line(2, 3, LinesColorBox);
        break;
      default:
        break;
    }
  }
  // Clicks beyond the points an angle uses get no marker, so the picture shows just what was
  // measured.
  if (kind == 3) marks = std::min<std::size_t>(n, 3);
  if (kind == 4) marks = std::min<std::size_t>(n, 4);
  for (std::size_t i = 0; i < marks; ++i) {
    // The larger cross tells where a length or an outline starts.
    const int arm = (i == 0 && (kind == 1 || kind == 2)) ? 4 : 2;
    DrawPlusMarker(m, points[i].ix, points[i].iy, arm, PointsColorBox);
  }
  if (window_->displayedChanged) window_->displayedChanged();
}

void TLAAFrame::reset(std::string& box) {
  points.clear();
  // Moved in from a built string: assigning the literal makes GCC 12 warn
  // falsely (-Wstringop-overflow) about the copy it inlines.
  box = std::string("0");
  Preview(nullptr);
  changed();
}

void TLAAFrame::setAngleUnit(bool degrees) {
  DegRadioButton = degrees;
  Angle1Label = Angle2Label = degrees ? "Degrees" : "Radians";
  // Measures again from the stored points instead of converting the text, which avoids adding
  // rounding. A current angle of 180 degrees becomes about 3.14.
  Recompute();
  changed();
}

// Describes the source and its calibration once at the top of the file. The last line names six
// columns, and CsvRow has to write its fields in that same order.
std::vector<std::string> TLAAFrame::CsvHeader() const {
  const video::VideoState& s = window_->state;
  auto pt = [](float v) { return formatFixed(v, 7, 3); };
  return {
      CsvMakerLine(),
      "# Zentaro 2009",
      "# Measurement Meta Data",
      "Source Filename," + s.fileName,
      "Frame Rate," + std::to_string(s.frameRate),
      "Image Width," + std::to_string(s.width),
      "Image Height," + std::to_string(s.height),
      "Calibration Units," + LAADistanceLabel,
      "Calibration point 1,x,y",
      "Calibration point 1," + pt(s.calibPoints[0]) + "," + pt(s.calibPoints[1]),
      "Calibration point 2,x,y",
      "Calibration point 2," + pt(s.calibPoints[2]) + "," + pt(s.calibPoints[3]),
      "Calibration Factor," + formatFixed(s.calibScale, 7, 7) + ", Pixels per " + LAADistanceLabel,
      "# *****************************************",
      "Note,Frame No,Time [s],Type,Value, Units",
  };
}

// Takes the value text as it is displayed, so file and screen agree. Frame 50 with a period of
// 0.04 s is written as 2 s. With no measure selected, the row ends after the time and its comma.
std::string TLAAFrame::CsvRow() const {
  const video::VideoState& s = window_->state;
  // The file has always given the time from frame 0, not from T-zero.
  const float t = static_cast<float>(s.currentFrame) * s.period;
  std::string row = CSVNoteEdit + "," + std::to_string(s.currentFrame) + "," + formatFixed(t, 7, 7) + ",";
  switch (down) {
    case Length: row += "Length," + DistanceEdit + "," + LAADistanceLabel; break;
    case Area: row += "Area," + AreaEdit + "," + LAAAreaLabel; break;
    case Angle3: row += "Angle [3 point]," + Angle1Edit + "," + Angle1Label; break;
    case Angle4: row += "Angle [4 point]," + Angle2Edit + "," + Angle2Label; break;
    case None: break;
  }
  return row;
}

bool TLAAFrame::StartCSV() {
  if (!ctx_.ui) return false;
  shell::FileDialog d;
  d.title = "Save Measurement to File";
  d.filter = "Comma Seperate File| *.csv";
  const std::optional<std::string> chosen = ctx_.ui->SaveFile(d);
  if (!chosen || chosen->empty()) return false;
  const std::string path = WithCsvExtension(*chosen);
  std::string why;
  // Writes without appending, so a file already at the chosen path is replaced by the new header.
  if (!WriteCsvLines(path, CsvHeader(), false, &why)) {
    ctx_.ui->Error("Cannot write " + path + ": " + why);
    return false;
  }
  // Set only once the header is written: after a cancel or an error the path stays empty and the
  // next save asks again.
  csvFile = path;
  return true;
}

bool TLAAFrame::AppendCSVRow() {
  std::string why;
  if (!WriteCsvLines(csvFile, {CsvRow()}, true, &why)) {
    if (ctx_.ui) ctx_.ui->Error("Cannot write " + csvFile + ": " + why);
    return false;
  }
  return true;
}

void TLAAFrame::SAveDataButClick() {
  // The first save picks the file and writes the header; later ones go straight to adding a row.
  if (csvFile.empty() && !StartCSV()) return;
  AppendCSVRow();
}

}  // namespace zen::imagetools

namespace zen::imagetools {

// ---- Calibration -------------------------------------------------------------

std::string TCalibrateFrame::PointText(float x, float y) {
  return "X:" + formatFixed(x, 15, 2) + " - Y:" + formatFixed(y, 15, 2);
}

void TCalibrateFrame::LoadFromWindow() {
  const video::VideoState& s = window_->state;
  pt1[0] = s.calibPoints[0];
  pt1[1] = s.calibPoints[1];
  pt2[0] = s.calibPoints[2];
  pt2[1] = s.calibPoints[3];
  pos1Box = PointText(pt1[0], pt1[1]);
  pos2Box = PointText(pt2[0], pt2[1]);
  // An index outside the unit table falls back to 6, the pixel entry, which CalibUnitOf also uses
  // for bad indexes.
  calunitSelect = (s.calibUnit >= 0 && s.calibUnit < kCalibUnitCount) ? s.calibUnit : 6;
  distperunitlabel = "Pixels per " + UnitLabel(calunitSelect);
  unitsperpixelstatic = formatGeneral(s.calibScale, 4, 0);
  relabel();
  changed();
}

void TCalibrateFrame::relabel() {
  const std::string l = UnitLabel(calunitSelect);
  gridSizeLabel = "Grid Size in " + l;
  realDistLabel = "Real distance between points in " + l;
  rulerLabel = "Distance in " + l;
}

// Changes only the selection and its labels. The window keeps its unit until workoutcalClick
// stores unit and scale together, so the two can't disagree.
void TCalibrateFrame::calunitSelectChange(int index) {
  if (index < 0 || index >= kCalibUnitCount) return;
  calunitSelect = index;
  relabel();
  changed();
}

// Starts the two-click sequence: mode 1 takes the first point and switches to 2, which takes the
// second and ends with 0.
void TCalibrateFrame::selPointsClick(bool down) {
  selPoints = down;
  if (down) {
    pointStatusVisible = true;
    pointStatus = "Please Select 1st Point";
    Command(1);
  } else {
    Command(0);
  }
  changed();
}

// Acts as a small state machine in which the mode names the click being waited for: 1 then 2 for
// the calibration points, 3 for the grid origin, 4 then 5 for the ruler. Mode 5 keeps itself, so
// further events go on moving the ruler's end. Unknown modes change nothing.
void TCalibrateFrame::ToolMouse(int mode, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  switch (mode) {
    case 1:
      pt1[0] = x;
      pt1[1] = y;
      pos1Box = PointText(x, y);
      pointStatus = "Please Select 2nd Point";
      Command(2);
      break;
    case 2:
      pt2[0] = x;
      pt2[1] = y;
      pos2Box = PointText(x, y);
      pointStatus = "Set Units and Click Calculate";
      selPoints = false;
      Command(0);
      break;
    case 3:
      origin[0] = x;
      origin[1] = y;
      GridPosSpeed = false;
      Command(0);
      GRidSpeedClick();
      break;
    case 4:
      // Must run before the end points are overwritten, since erasing inverts the line along the
      // stored ones.
      eraseRuler();
      rulerStart[0] = rulerEnd[0] = x;
      rulerStart[1] = rulerEnd[1] = y;
      Command(5);
      break;
    case 5: {
      eraseRuler();
      rulerEnd[0] = x;
      rulerEnd[1] = y;
      drawRuler();
      float scale = window_->state.calibScale;
      if (!(scale > 0.0f)) scale = 1.0f;
      const float dx = rulerEnd[0] - rulerStart[0], dy = rulerEnd[1] - rulerStart[1];
      // From (0,0) to (30,40) is 50 pixels; at 10 pixels per unit the ruler reads 5.
      measureDist = formatFixed(std::sqrt(dx * dx + dy * dy) / scale, 15, 2);
      break;
    }
    default:
      return;
  }
  changed();
}

// Divides the pixel distance between the two points by the real distance typed in: 300 pixels for
// 150 mm gives 2 pixels per mm. The window's state is written only after all checks have passed,
// so a rejected entry leaves the old calibration in force.
void TCalibrateFrame::workoutcalClick() {
  const ValFloatResult v = valFloat(realDist);
  // Zero, negative or non-finite distances would store a scale that is
  // meaningless while the unit claims to be real.
  if (!v.ok() || !std::isfinite(v.value) || !(v.value > 0.0)) {
    if (ctx_.ui) ctx_.ui->Error("Invalid Distance");
    if (focusDistance) focusDistance();
    return;
  }
  // An x of -1 marks a point not yet picked. Two equal points would give a distance, and so a
  // scale, of 0.
  if (pt1[0] == -1.0f || pt2[0] == -1.0f || (pt1[0] == pt2[0] && pt1[1] == pt2[1])) {
    if (ctx_.ui) ctx_.ui->Error("Select two different calibration points");
    return;
  }
  const float real = static_cast<float>(v.value);
  // The distance also becomes the grid size, held to the grid's range: 250 is used as 100.
  spinsize = std::clamp(v.value, 0.0, 100.0);
  float pixels;
  if (pt1[1] == pt2[1]) {
    pixels = std::fabs(pt2[0] - pt1[0]);
  } else {
    const float dx = pt2[0] - pt1[0], dy = pt2[1] - pt1[1];
    pixels = std::sqrt(dx * dx + dy * dy);
  }
  float scale = pixels / real;
  // A tiny distance such as 1e-50 passes the check above as a double but turns into 0 as a float,
  // and the division then gives infinity.
  if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
  video::VideoState& s = window_->state;
  s.calibScale = scale;
  s.calibUnit = calunitSelect;
  s.calibPoints = {pt1[0], pt1[1], pt2[0], pt2[1]};
  distperunitlabel = "Pixels per " + UnitLabel(calunitSelect);
  unitsperpixelstatic = formatGeneral(scale, 4, 0);
  pointStatusVisible = false;
  changed();
}

void TCalibrateFrame::GridPosSpeedClick(bool down) {
  GridPosSpeed = down;
  Command(down ? 3 : 0);
  changed();
}

// Releasing a button clears the grid only if that kind is still the chosen one, so switching
// between the kinds works whichever event comes first.
void TCalibrateFrame::gridButton(GridKind kind, bool down) {
  if (down)
    grid = kind;
  else if (grid == kind)
    grid = NoGrid;
  GRidSpeedClick();
  changed();
}

// Every change to the grid's settings ends here. The step is rebuilt from the current fields and
// previewed, or the preview is removed when no grid is chosen.
void TCalibrateFrame::GRidSpeedClick() {
  if (grid == NoGrid) {
    Preview(nullptr);
    return;
  }
  // Starting from a fresh record keeps values of an earlier preview out of the fields not set
  // below.
  rec = TAdjustmentRec();
  rec.OpCode = grid;
  rec.IParam2 = RotateDisplay;
  rec.FParam1 = static_cast<float>(spinsize);
  rec.Disabled = 0;
  rec.ImageIndex = 27;
  rec.IParam5 = static_cast<int32_t>(roundHalfEven(origin[0]));
  rec.IParam6 = static_cast<int32_t>(roundHalfEven(origin[1]));
  // The grid size is in calibrated units, so the pixels per unit have to travel with it.
  rec.FParam2 = window_->state.calibScale;
  rec.Caption = grid == Square ? "Grid" : "Polar Grid";
  Preview(&rec);
}

void TCalibrateFrame::spinsizeChange(double v) {
  if (!std::isfinite(v)) return;
  // Rounds to tenths before limiting, so 12.34 becomes 12.3. NaN was refused above because clamp
  // would let it through.
  spinsize = std::clamp(std::round(v * 10.0) / 10.0, 0.0, 100.0);
  GRidSpeedClick();
  changed();
}

void TCalibrateFrame::rotate(int delta) {
  // Stops at the ends and doesn't wrap: 85 plus 10 gives 89. A square grid looks the same again at
  // 90 degrees.
  RotateDisplay = std::clamp(RotateDisplay + delta, 0, 89);
  GRidSpeedClick();
  changed();
}

void TCalibrateFrame::measureRulerClick(bool down) {
  measureRuler = down;
  Command(down ? 4 : 0);
  changed();
}

void TCalibrateFrame::pointBoxHover(int point, bool inside) {
  // Works on a copy, and the window takes it over through setMarker at the end.
  app::VideoWindowCore::OwnMarker m = window_->marker;
  const float* p = point == 1 ? pt1 : point == 2 ? pt2 : nullptr;
  if (!inside || !p || p[0] == -1.0f || !std::isfinite(p[0]) || !std::isfinite(p[1])) {
    // Nothing to hide, so the window isn't bothered.
    if (!m.shown) return;
    m.shown = false;
  } else {
    // Limited to half the int range so that taking off half the marker's size below can't
    // overflow.
    const int64_t x = std::clamp<int64_t>(roundHalfEven(p[0]), INT32_MIN / 2, INT32_MAX / 2);
    const int64_t y = std::clamp<int64_t>(roundHalfEven(p[1]), INT32_MIN / 2, INT32_MAX / 2);
    m.rect = cv::Rect(static_cast<int>(x) - m.rect.width / 2, static_cast<int>(y) - m.rect.height / 2, m.rect.width,
                      m.rect.height);
    m.shown = true;
  }
  window_->setMarker(m);
}

// Draws the ruler by inverting pixels and keeps a copy of the area it covers. eraseRuler compares
// that copy with the screen to learn whether the line is still there.
void TCalibrateFrame::drawRuler() {
  if (!window_->displayed) return;
  cv::Mat* shown = window_->displayed();
  if (!shown || shown->empty() || shown->type() != CV_8UC3) return;
  const int64_t x0 = roundHalfEven(rulerStart[0]), y0 = roundHalfEven(rulerStart[1]);
  const int64_t x1 = roundHalfEven(rulerEnd[0]), y1 = roundHalfEven(rulerEnd[1]);
  InvertLine(*shown, x0, y0, x1, y1);
  // The far corner of a cv::Rect is exclusive, hence the + 1: a line from column 10 to 20 needs a
  // width of 11. Clamping to the image leaves an empty box when the line lies wholly outside.
  const cv::Rect box = cv::Rect(cv::Point(static_cast<int>(std::clamp<int64_t>(std::min(x0, x1), 0, shown->cols)),
                                          static_cast<int>(std::clamp<int64_t>(std::min(y0, y1), 0, shown->rows))),
                                cv::Point(static_cast<int>(std::clamp<int64_t>(std::max(x0, x1) + 1, 0, shown->cols)),
                                          static_cast<int>(std::clamp<int64_t>(std::max(y0, y1) + 1, 0, shown->rows))));
  rulerBox_ = box;
  // Copied after the inversion, because the comparison needs the pixels with the line on them.
  rulerPixels_ = box.area() > 0 ? (*shown)(box).clone() : cv::Mat();
  rulerShown_ = true;
  if (window_->displayedChanged) window_->displayedChanged();
}

void TCalibrateFrame::eraseRuler() {
  if (!rulerShown_) return;
  // Cleared before the checks, so whichever way this returns, the same ruler is never inverted a
  // second time.
  rulerShown_ = false;
  if (!window_->displayed) return;
  cv::Mat* shown = window_->displayed();
  if (!shown || shown->empty() || shown->type() != CV_8UC3) return;
  // A frame painted since took the line away: inverting again would draw it.
  if ((rulerBox_ & cv::Rect(0, 0, shown->cols, shown->rows)) != rulerBox_) return;
  // The largest difference is 0 only if the area still looks as drawRuler left it. The bounds test
  // has to come first, as OpenCV throws on a region outside the image.
  if (rulerBox_.area() > 0 && cv::norm((*shown)(rulerBox_), rulerPixels_, cv::NORM_INF) != 0) return;
  InvertLine(*shown, roundHalfEven(rulerStart[0]), roundHalfEven(rulerStart[1]), roundHalfEven(rulerEnd[0]),
             roundHalfEven(rulerEnd[1]));
  if (window_->displayedChanged) window_->displayedChanged();
}

}  // namespace zen::imagetools

namespace zen::imagetools {

// ---- Camera information --------------------------------------------------------

const std::vector<TCamInfoFrame::TextField>& TCamInfoFrame::TextFields() {
  using namespace video;
  // The order fixes which entry of texts belongs to which field, for loading and storing alike. A
  // number of -1 marks the description, which is held outside the camera array.
  static const std::vector<TextField> fields = {
      {"ImagerMakeEdit", kImagerMake},      {"ImagerModelEdit", kImagerModel},
      {"DescribLabelEdit", -1},             {"OriginLabelEdit", kOrigin},
      {"LensFLLabelEdit", kLensFocalLength}, {"ShutterLabelEdit", kShutter},
      {"AppertureLAbelEdit", kAperture},    {"TVFLabelEdit", kTimeVectorFile},
      {"RefSysLabelEdit", kReferenceSystem}, {"LocXLabEdit", kLocationX},
      {"LocYLabelEdit", kLocationY},        {"LocZLabelEdit", kLocationZ},
      {"ThXLabelEdit", kThetaX},            {"ThYLabelEdit", kThetaY},
      {"TheZLabelEdit", kThetaZ},           {"MMICOmmemtLabelEdit", kComments},
      {"MMIFNLabeledEdit", kMiiFileName},
  };
  return fields;
}

void TCamInfoFrame::LoadFromWindow() {
  const video::VideoState& s = window_->state;
  texts.clear();
  for (const TextField& f : TextFields())
    texts.push_back(f.cameraText < 0 ? s.description : s.camera[static_cast<std::size_t>(f.cameraText)]);
  fpscombo = std::to_string(s.frameRate);
  TzeroEdit = std::to_string(s.tzero);
  changed();
}

namespace {
// Cut to 255 bytes at a character boundary, as the state's fields hold them.
std::string cut255(const std::string& s) {
  if (s.size() <= 255) return s;
  // s[n] is the first byte to be dropped; while it continues a UTF-8 character, the cut moves
  // back. A two-byte character at bytes 254 and 255 is left out whole, giving 254 bytes.
  std::size_t n = 255;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}
}  // namespace

void TCamInfoFrame::ImagerMakeEditExit() {
  video::VideoState& s = window_->state;
  // Every text first, so a bad number below loses none of them.
  const auto& fields = TextFields();
  // The second bound covers a texts list that is still shorter than the table, as before loading.
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) {
    std::string& target = fields[i].cameraText < 0 ? s.description : s.camera[static_cast<std::size_t>(fields[i].cameraText)];
    target = cut255(texts[i]);
  }
  // The rate is only checked here and the box restored if it is bad; fpscomboChange is what stores
  // a new one.
  const ValIntResult rate = valInt32(fpscombo);
  if (!rate.ok() || rate.value <= 0) {
    if (ctx_.ui) ctx_.ui->Error("Frame rate must be a whole number above 0");
    fpscombo = std::to_string(s.frameRate);
  }
  const ValIntResult tz = valInt32(TzeroEdit);
  if (!tz.ok()) {
    if (ctx_.ui) ctx_.ui->Error("T-zero must be a whole number");
    TzeroEdit = std::to_string(s.tzero);
  } else {
    s.tzero = static_cast<int32_t>(tz.value);
  }
  changed();
}

// Stretches the clock's range to cover this window's frames, never shrinking it. Frames 0 to 250
// with T-zero at 50 and 25 frames per second need -2 s to 8 s.
void TCamInfoFrame::widenMasterRange() {
  const video::VideoState& s = window_->state;
  if (!ctx_.clock || s.frameRate <= 0) return;
  const double rate = s.frameRate;
  ctx_.clock->widenRange(std::min<double>(ctx_.clock->rangeStart(), (s.firstFrame - s.tzero) / rate),
                         std::max<double>(ctx_.clock->rangeEnd(), (s.lastFrame - s.tzero) / rate));
  if (ctx_.updateTimeRange) ctx_.updateTimeRange();
}

void TCamInfoFrame::fpscomboChange(const std::string& text) {
  fpscombo = text;
  const ValIntResult v = valInt32(text);
  // A rate of 0 or less would put infinities into the clock.
  if (!v.ok() || v.value <= 0) {
    if (ctx_.ui) ctx_.ui->Error("Frame rate must be a whole number above 0");
    fpscombo = std::to_string(window_->state.frameRate);
    changed();
    return;
  }
  // The window leaves the clock until "Synchronize" binds it again.
  window_->release();
  video::VideoState& s = window_->state;
  s.frameRate = static_cast<int32_t>(v.value);
  // The period has to follow the rate: 25 frames per second gives 0.04 s. The clock and range
  // updates below read the new values, so they come last.
  s.period = 1.0f / static_cast<float>(s.frameRate);
  if (ctx_.clock) ctx_.clock->lowerStepTo(s.period);
  widenMasterRange();
  changed();
}

// Makes the current frame the zero of time. At frame 120 and 30 frames per second, frame 0 moves
// to -4 s, so the clock's range may have to grow.
void TCamInfoFrame::tzeroinbutClick() {
  window_->release();
  video::VideoState& s = window_->state;
  s.tzero = s.currentFrame;
  TzeroEdit = std::to_string(s.tzero);
  widenMasterRange();
  changed();
}

}  // namespace zen::imagetools

namespace zen::imagetools {

// ---- Colour peek ----------------------------------------------------------------

void TColorPeekFrame::PixRGBButClick(Show s, bool pressed) {
  if (pressed) {
    down = s;
    Command(19);
    // With a pixel already fixed, its surroundings are read at once, without waiting for the
    // mouse. -1 means none is fixed.
    if (fixedX != -1) FillPixelDecodeTables(fixedX, fixedY);
  } else {
    if (down == s) down = None;
    Command(0);
  }
  changed();
}

void TColorPeekFrame::ToolMouse(int mode, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // The 64-bit value must be brought into int range before the cast, or a far-off coordinate could
  // land somewhere else.
  const int ix = static_cast<int>(std::clamp<int64_t>(roundHalfEven(x), INT32_MIN / 2, INT32_MAX / 2));
  const int iy = static_cast<int>(std::clamp<int64_t>(roundHalfEven(y), INT32_MIN / 2, INT32_MAX / 2));
  if (mode == 19) {
    FillPixelDecodeTables(ix, iy);
  } else if (mode == 20) {
    // Mode 19 follows the mouse, while mode 20 pins this pixel and ends the tracking. Remembering
    // it lets a later button press return to it.
    fixedX = ix;
    fixedY = iy;
    FillPixelDecodeTables(ix, iy);
    down = None;
    Command(0);
    changed();
  }
}

// Reads the 9 x 9 pixels around a point into the table and frames them on screen. The cells are
// filled before the frame is inverted, so they hold colours from before the marking.
void TColorPeekFrame::FillPixelDecodeTables(int x, int y) {
  // The refresh takes the previous rectangle away.
  Preview(nullptr);
  const cv::Mat& pic = window_->picture;
  if (pic.empty() || pic.type() != CV_8UC3) return;
  // Where the picture is smaller than 9 x 9 the centre stays inside it and
  // the cells past its edges stay empty.
  const int cx = std::clamp(std::min(std::max(x, 4), pic.cols - 5), 0, pic.cols - 1);
  // Keeps four pixels on either side inside the picture: with 480 rows, y = 478 is moved to 475
  // and the table covers rows 471 to 479.
  const int cy = std::clamp(std::min(std::max(y, 4), pic.rows - 5), 0, pic.rows - 1);
  centreX = cx;
  centreY = cy;
  for (int i = 0; i < 9; ++i) {
    xs[static_cast<std::size_t>(i)] = cx - 4 + i;
    ys[static_cast<std::size_t>(i)] = cy - 4 + i;
  }
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      const int px = cx - 4 + c, py = cy - 4 + r;
      auto& cell = cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      if (px >= 0 && py >= 0 && px < pic.cols && py < pic.rows)
        cell = pic.at<cv::Vec3b>(py, px);
      else
        cell.reset();
    }
  if (window_->displayed) {
    cv::Mat* shown = window_->displayed();
    if (shown && !shown->empty() && shown->type() == CV_8UC3) {
      InvertRect(*shown, cx - 4, cy - 4, cx + 5, cy + 5);
      if (window_->displayedChanged) window_->displayedChanged();
    }
  }
  changed();
}

// Serves a 10 x 10 table whose row 0 and column 0 hold the coordinates, which is why the data
// indexes are one lower. It gives nothing for the corner, for cells outside the picture or before
// the first fill.
std::vector<std::string> TColorPeekFrame::CellLines(int col, int row) const {
  if (centreX < 0 || col < 0 || row < 0 || col > 9 || row > 9) return {};
  if (row == 0 && col == 0) return {};
  if (row == 0) return {std::to_string(xs[static_cast<std::size_t>(col - 1)])};
  if (col == 0) return {std::to_string(ys[static_cast<std::size_t>(row - 1)])};
  const auto& cell = cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
  if (!cell) return {};
  const cv::Vec3b v = *cell;
  switch (down) {
    // OpenCV keeps the channels as blue, green, red, so index 2 is red.
    case RGB: return {std::to_string(v[2]), std::to_string(v[1]), std::to_string(v[0])};
    case Red: return {std::to_string(v[2])};
    case Green: return {std::to_string(v[1])};
    case Blue: return {std::to_string(v[0])};
    case None: break;
  }
  return {};
}

}  // namespace zen::imagetools
