#include "zen/imagetools/measure_frames.h"

#include <cmath>

#include "zen/base/numerics.h"
#include "zen/imaging/routines.h"

namespace zen::imagetools {

namespace {
// Values show fixed with 2 decimals and at most 5 significant digits.
std::string measured(float v) {
  if (std::isnan(v)) return "N/A";
  return formatFixed(v, 5, 2);
}
}  // namespace

void TLAAFrame::LoadFromWindow() {
  const std::string label = UnitLabel(window_->state.calibUnit);
  LAADistanceLabel = label;
  LAAAreaLabel = label + "\xC2\xB2";
  csvFile.clear();
  changed();
}

void TLAAFrame::AddPoint(int mode, float x, float y) {
  if (mode != 13) return;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  points.push_back(MeasurePoint::At(x, y));
  Recompute();
  Command(13);
}

void TLAAFrame::LengthButtonClick(Measure m, bool pressed) {
  if (pressed) {
    down = m;
    points.clear();
    Command(13);
  } else {
    if (down == m) down = None;
    Command(0);
  }
  changed();
}

void TLAAFrame::Recompute() {
  if (points.size() < 2) return;
  // The refresh takes the earlier drawing away.
  Preview(nullptr);
  float scale = window_->state.calibScale;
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
  if (!shown || shown->empty() || shown->type() != CV_8UC3) return;
  cv::Mat& m = *shown;
  const std::size_t n = points.size();
  auto line = [&](std::size_t a, std::size_t b, uint32_t colour) {
    DrawLine(m, points[a].ix, points[a].iy, points[b].ix, points[b].iy, colour, 1);
  };
  std::size_t marks = n;
  if (SticksCheckBox) {
    switch (kind) {
      case 1:
      case 2:
        for (std::size_t i = 1; i < n; ++i) line(i - 1, i, LinesColorBox);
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
  if (kind == 3) marks = std::min<std::size_t>(n, 3);
  if (kind == 4) marks = std::min<std::size_t>(n, 4);
  for (std::size_t i = 0; i < marks; ++i) {
    const int arm = (i == 0 && (kind == 1 || kind == 2)) ? 4 : 2;
    DrawPlusMarker(m, points[i].ix, points[i].iy, arm, PointsColorBox);
  }
  if (window_->displayedChanged) window_->displayedChanged();
}

void TLAAFrame::reset(std::string& box) {
  points.clear();
  box = "0";
  Preview(nullptr);
  changed();
}

void TLAAFrame::setAngleUnit(bool degrees) {
  DegRadioButton = degrees;
  Angle1Label = Angle2Label = degrees ? "Degrees" : "Radians";
  Recompute();
  changed();
}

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
  if (!WriteCsvLines(path, CsvHeader(), false, &why)) {
    ctx_.ui->Error("Cannot write " + path + ": " + why);
    return false;
  }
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
  if (csvFile.empty() && !StartCSV()) return;
  AppendCSVRow();
}

}  // namespace zen::imagetools
