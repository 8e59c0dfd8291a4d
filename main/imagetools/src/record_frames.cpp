/*
 * Backs three tool panels for a video window: measuring, annotating and cropping. Button and edit
 * handlers set fields and choose a numbered mouse mode through Command; ToolMouse receives that
 * mode with a position and often moves on to the next one, so a drag runs as start, move and
 * finish modes. Guide lines, markers and the crop mask are painted onto the displayed image, so a
 * repaint of the frame removes them. Work meant to become an adjustment is gathered in a
 * TAdjustmentRec and passed to Preview, with null when there is nothing to show.
 */
#include "zen/imagetools/record_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zen/base/numerics.h"
#include "zen/imagetools/measure.h"
#include "zen/imaging/routines.h"

namespace zen::imagetools {

namespace {

// Whole pixels, kept far enough inside int32 that sums and offsets stay so.
int32_t px(double v) {
  // Converting NaN or infinity to an integer is undefined, so both become 0. The clamp also keeps
  // the difference of two results within about 2^30, which int32 can hold.
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(roundHalfEven(v), INT32_MIN / 4, INT32_MAX / 4));
}

// Gives null unless there is an 8-bit, three-channel image to paint on. Callers take null as
// nothing to draw and leave quietly.
cv::Mat* shownOf(app::VideoWindowCore* w) {
  if (!w || !w->displayed) return nullptr;
  cv::Mat* m = w->displayed();
  if (!m || m->empty() || m->type() != CV_8UC3) return nullptr;
  return m;
}

void shownChanged(app::VideoWindowCore* w) {
  if (w && w->displayedChanged) w->displayedChanged();
}

// Distances in pixels are divided by this value, so a zero, negative or non-finite calibration
// becomes 1 and results stay in pixels.
float scaleOf(const app::VideoWindowCore* w) {
  const float s = w->state.calibScale;
  return (s > 0.0f && std::isfinite(s)) ? s : 1.0f;
}

}  // namespace

// ---- Inverted lines ---------------------------------------------------------------

void InvertedLine::draw(app::VideoWindowCore* w, float x0, float y0, float x1, float y1) {
  cv::Mat* shown = shownOf(w);
  if (!shown) return;
  // The rounded ends are kept because erase must invert exactly the same pixels that were inverted
  // here.
  ends_[0] = px(x0);
  ends_[1] = px(y0);
  ends_[2] = px(x1);
  ends_[3] = px(y1);
  InvertLine(*shown, ends_[0], ends_[1], ends_[2], ends_[3]);
  const cv::Rect all(0, 0, shown->cols, shown->rows);
  // The ends may come in either order, hence min and max, and a Rect excludes its right and bottom
  // edge, hence the + 1. A line from (10, 5) to (3, 8) gives x 3 to 11 and y 5 to 9, a box of 8 by
  // 4. A line wholly off the image gives an empty box.
  box_ = cv::Rect(cv::Point(static_cast<int>(std::clamp<int64_t>(std::min(ends_[0], ends_[2]), 0, shown->cols)),
                            static_cast<int>(std::clamp<int64_t>(std::min(ends_[1], ends_[3]), 0, shown->rows))),
                  cv::Point(static_cast<int>(std::clamp<int64_t>(std::max(ends_[0], ends_[2]) + 1, 0, shown->cols)),
                            static_cast<int>(std::clamp<int64_t>(std::max(ends_[1], ends_[3]) + 1, 0, shown->rows)))) &
         all;
  // Copied after the inversion, and as a deep copy, so erase can tell whether the drawn line is
  // still what the image holds.
  pixels_ = box_.area() > 0 ? (*shown)(box_).clone() : cv::Mat();
  shown_ = true;
  shownChanged(w);
}

void InvertedLine::erase(app::VideoWindowCore* w) {
  if (!shown_) return;
  // Cleared before the early returns, so a line that cannot be erased now is not inverted into
  // some later image.
  shown_ = false;
  cv::Mat* shown = shownOf(w);
  if (!shown) return;
  // A frame painted since took the line away: inverting again would draw it.
  if ((box_ & cv::Rect(0, 0, shown->cols, shown->rows)) != box_) return;
  // The largest difference must be 0: a single changed pixel in the box means the image was
  // repainted, and it is left alone.
  if (box_.area() > 0 && cv::norm((*shown)(box_), pixels_, cv::NORM_INF) != 0) return;
  InvertLine(*shown, ends_[0], ends_[1], ends_[2], ends_[3]);
  shownChanged(w);
}

// ---- More measurements -------------------------------------------------------------

void TMeasure2Frame::LoadFromWindow() {
  counter = 0;
  // Moved in from a built string: assigning the literal makes GCC 12 warn
  // falsely (-Wstringop-overflow) about the copy it inlines.
  CountEdit = std::string("0");
  d1 = d2 = 10;
  UnitsLabel = mmdisunitslab = UnitLabel(window_->state.calibUnit);
  // The order matters: RefreshMarks rebuilds the list and sets markIndex to the last mark, which
  // the next call then loads. With no marks the index is -1, and that call only repaints the
  // frame.
  RefreshMarks();
  MArkMeasureComboChange(markIndex);
  changed();
}

void TMeasure2Frame::CloseTool() {
  centreLine_.forget();
  measure_.forget();
}

// Removes all overlays by repainting the frame. The two lines are forgotten first, since the
// repaint takes them away and a later erase has nothing left to undo.
void TMeasure2Frame::refresh() {
  centreLine_.forget();
  measure_.forget();
  window_->refreshFrame();
}

void TMeasure2Frame::CountSpeedClick(bool down) {
  CountSpeed = down;
  // The four tool buttons exclude one another, because the window follows one mouse mode at a
  // time. Every handler that presses one must release the other three.
  if (down) CallineDown = placingMarkBut = measuremarkbut = false;
  Command(down ? kCountMode : 0);
  changed();
}

void TMeasure2Frame::CountResetButClick() {
  counter = 0;
  // Moved in from a built string: assigning the literal makes GCC 12 warn
  // falsely (-Wstringop-overflow) about the copy it inlines.
  CountEdit = std::string("0");
  changed();
}

void TMeasure2Frame::BitBtn34Click() { refresh(); }

void TMeasure2Frame::CallineClick(bool down) {
  CallineDown = down;
  if (down) CountSpeed = placingMarkBut = measuremarkbut = false;
  // Without this, mode 25 would put the boundary lines back after the next painted frame even
  // though the tool is off.
  if (!down) linesShown = false;
  Command(down ? kCentreStartMode : 0);
  changed();
}

void TMeasure2Frame::pickColour(uint32_t& colour) {
  if (!ctx_.ui) return;
  // An empty result leaves the colour as it was. The mask keeps the low 24 bits, dropping whatever
  // the dialog put in the top byte.
  if (const std::optional<uint32_t> c = ctx_.ui->ChooseColour(colour)) colour = *c & 0xFFFFFF;
  changed();
}

void TMeasure2Frame::ChangeCalColourClick() { pickColour(calColour); }
void TMeasure2Frame::FirstlineLabClick() { pickColour(firstColour); }
void TMeasure2Frame::SecondLineClick() { pickColour(secondColour); }

// Moves one boundary line by delta pixels and redraws all three lines.
void TMeasure2Frame::stepDistance(int32_t& d, int delta) {
  d += delta;
  const cv::Mat& pic = window_->picture;
  const int32_t diagonal =
      static_cast<int32_t>(roundHalfEven(std::sqrt(double(pic.cols) * pic.cols + double(pic.rows) * pic.rows))) - 1;
  // The upper limit is applied first so the lower one wins when there is no picture: the diagonal
  // is then -1, and d still ends at 1. For 640 x 480 the diagonal is 800, so d stays within 1 to
  // 799.
  if (d > diagonal) d = diagonal;
  if (d < 1) d = 1;
  // The repaint has to come before the drawing, or the lines at the old distance would stay beside
  // the new ones.
  refresh();
  DrawBoundaryLines();
  changed();
}

void TMeasure2Frame::DrawBoundaryLines() {
  cv::Mat* shown = shownOf(window_);
  if (!shown) return;
  // Cases and angle come from the rounded ends, so ends less than half a
  // pixel apart count as the straight line they are drawn as.
  const int64_t x1 = px(centre[0]), y1 = px(centre[1]), x2 = px(centre[2]), y2 = px(centre[3]);
  const float scale = scaleOf(window_);
  double dist1, dist2;
  // A vertical centre line is handled apart, as the slope below would divide by zero. With x at
  // 100 and both distances 10, the boundaries stand at x 90 and 110, and the distances need no
  // recomputing.
  if (x1 == x2) {
    firstLine[0] = x1 - d1, firstLine[1] = y1, firstLine[2] = x2 - d1, firstLine[3] = y2;
    secondLine[0] = x1 + d2, secondLine[1] = y1, secondLine[2] = x2 + d2, secondLine[3] = y2;
    dist1 = d1, dist2 = d2;
  } else if (y1 == y2) {
    firstLine[0] = x1, firstLine[1] = y1 - d1, firstLine[2] = x2, firstLine[3] = y2 - d1;
    secondLine[0] = x1, secondLine[1] = y1 + d2, secondLine[2] = x2, secondLine[3] = y2 + d2;
    dist1 = d1, dist2 = d2;
  } else {
    // The angle lies strictly between -90 and 90 degrees, so the cosine is positive and the first
    // line is on the upper side whichever end was placed first. For (100, 100) to (130, 140) with
    // d1 = 10, sine is 0.8 and cosine 0.6, giving (108, 94) to (138, 134).
    const double theta = std::atan(double(y2 - y1) / double(x2 - x1));
    const double s = std::sin(theta), c = std::cos(theta);
    firstLine[0] = px(x1 + s * d1), firstLine[1] = px(y1 - c * d1);
    firstLine[2] = px(x2 + s * d1), firstLine[3] = px(y2 - c * d1);
    secondLine[0] = px(x1 - s * d2), secondLine[1] = px(y1 + c * d2);
    secondLine[2] = px(x2 - s * d2), secondLine[3] = px(y2 + c * d2);
    // The drawn (rounded) end's distance from the centre line.
    const double len = std::hypot(double(x2 - x1), double(y2 - y1));
    // Cross product over length gives the distance of the line's second end from the centre line;
    // len cannot be 0 because x1 and x2 differ here. For a centre line from (0, 0) to (100, 100)
    // and d1 = 10, the end rounds to (107, 93), so the readout is 1400 / 141.42 = 9.8995 and not
    // 10.
    auto perp = [&](const int64_t* l) {
      return std::fabs(double(y2 - y1) * (l[2] - x1) - double(x2 - x1) * (l[3] - y1)) / len;
    };
    dist1 = perp(firstLine);
    dist2 = perp(secondLine);
  }
  DrawLine(*shown, x1, y1, x2, y2, calColour, 1);
  DrawLine(*shown, firstLine[0], firstLine[1], firstLine[2], firstLine[3], firstColour, 1);
  DrawLine(*shown, secondLine[0], secondLine[1], secondLine[2], secondLine[3], secondColour, 1);
  // Pixels become calibrated units here: 10 pixels at a scale of 4 read as 2.5.
  distline1 = formatNumber(dist1 / scale, 7, 4);
  distline2 = formatNumber(dist2 / scale, 7, 4);
  shownChanged(window_);
  changed();
}

void TMeasure2Frame::placingMarkButClick(bool down) {
  placingMarkBut = down;
  if (down) CountSpeed = CallineDown = false;
  if (down) measuremarkbut = false;
  Command(down ? kPlaceMarkMode : 0);
  changed();
}

void TMeasure2Frame::measuremarkbutClick(bool down) {
  measuremarkbut = down;
  if (down) CountSpeed = CallineDown = placingMarkBut = false;
  measure_.forget();
  Command(down ? kMeasureMarkMode : 0);
  changed();
}

// Lists the marks alone, in the order of the window's adjustments, so a list index counts marks
// and is not a position in adjustments. The newest entry becomes the current one.
void TMeasure2Frame::RefreshMarks() {
  MArkMeasureCombo.clear();
  for (const TAdjustmentRec& r : window_->adjustments)
    if (r.OpCode == opMark) MArkMeasureCombo.push_back(r.Text);
  markIndex = MArkMeasureCombo.empty() ? -1 : static_cast<int>(MArkMeasureCombo.size()) - 1;
  changed();
}

void TMeasure2Frame::MArkMeasureComboChange(int index) {
  // Done before the index check, so the old measuring line goes away even when no mark can be
  // chosen.
  refresh();
  if (index < 0 || index >= static_cast<int>(MArkMeasureCombo.size())) return;
  markIndex = index;
  int n = 0;
  for (const TAdjustmentRec& r : window_->adjustments) {
    if (r.OpCode != opMark) continue;
    // Turns the list index back into a record by counting marks. With adjustments resize, mark A,
    // crop, mark B, index 1 skips A at n = 0 and stops at B.
    if (n++ != index) continue;
    markName = r.Text;
    markX = r.IParam1;
    markY = r.IParam2;
    markFrame = r.IParam3;
    // The measuring line starts as a single point on the mark, until MeasureToMark moves its
    // second end.
    measureLine[0] = measureLine[2] = static_cast<float>(markX);
    measureLine[1] = measureLine[3] = static_cast<float>(markY);
    break;
  }
  changed();
}

void TMeasure2Frame::PlaceMark(float x, float y) {
  // Placing is a one-shot action: the click releases the button and leaves the mouse mode before
  // the mark is recorded.
  placingMarkBut = false;
  Command(0);
  markName = NewMarkEdit;
  markX = px(x);
  markY = px(y);
  markFrame = window_->state.currentFrame;
  rec = TAdjustmentRec();
  rec.OpCode = opMark;
  // For a mark the first three parameters are x, y and frame number. MArkMeasureComboChange reads
  // them back in this order, so both places must change together.
  rec.IParam1 = markX;
  rec.IParam2 = markY;
  rec.IParam3 = markFrame;
  rec.Disabled = 0;
  rec.Text = markName;
  rec.ImageIndex = 73;
  rec.Caption = "Mark : " + markName;
  // The preview redraws the frame with the mark on it.
  centreLine_.forget();
  measure_.forget();
  Preview(&rec);
  measureLine[0] = measureLine[2] = static_cast<float>(markX);
  measureLine[1] = measureLine[3] = static_cast<float>(markY);
  changed();
}

void TMeasure2Frame::MeasureToMark(float x, float y) {
  // The previous line must go before its ends are overwritten and the new one is drawn, since
  // InvertedLine remembers one line only.
  measure_.erase(window_);
  measureLine[0] = static_cast<float>(markX);
  measureLine[1] = static_cast<float>(markY);
  measureLine[2] = x;
  measureLine[3] = y;
  measure_.draw(window_, measureLine[0], measureLine[1], x, y);
  const double dx = double(markX) - x, dy = double(markY) - y;
  const double d = std::sqrt(dx * dx + dy * dy) / scaleOf(window_);
  MarkDistanceEdit = formatNumber(d, 7, 4);
  // Widened to 64 bits before subtracting so the difference cannot overflow. The absolute value
  // lets the mark lie before or after the current frame.
  const int64_t n = std::llabs(int64_t{window_->state.currentFrame} - markFrame);
  const double period = window_->state.period;
  // Without elapsed time there is no speed. The negated test also catches a period that is NaN.
  if (n == 0 || !(period > 0.0)) {
    MarkVelocityEdit = "N/A";
  } else {
    // Distance over elapsed time: 30 units across 5 frames with a period of 0.04 is 30 / 0.2 = 150
    // per second. For unit 1 the switch then adds 0.15 Metres/s.
    const double v = d / (double(n) * period);
    std::string t = formatFixed(v, 7, 2) + " " + mmdisunitslab + "/s";
    // Only units with a larger companion get a second figure; others show the plain speed.
    switch (window_->state.calibUnit) {
      case 4: t += " (" + formatFixed(v / 12.0, 7, 2) + " Feet/s)"; break;
      case 1: t += " (" + formatFixed(v / 1000.0, 7, 2) + " Metres/s)"; break;
      case 2: t += " (" + formatFixed(v / 100.0, 7, 2) + " Metres/s)"; break;
      default: break;
    }
    MarkVelocityEdit = t;
  }
  changed();
}

void TMeasure2Frame::ToolMouse(int mode, float x, float y) {
  // Handled ahead of the finite check because this mode ignores the position, so the lines return
  // whatever x and y hold.
  if (mode == 25) {
    // A click, or the report after every painted frame: the lines go back on.
    if (linesShown) DrawBoundaryLines();
    return;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  switch (mode) {
    case 21: {
      // The counter lives on when a repaint removes the plus markers, so the number can exceed the
      // markers in view.
      ++counter;
      CountEdit = std::to_string(counter);
      if (cv::Mat* shown = shownOf(window_)) {
        DrawPlusMarker(*shown, px(x), px(y), 1, 0x0000FF);
        shownChanged(window_);
      }
      changed();
      break;
    }
    case 22:
      // Clears the earlier lines and switches off their redraw, so the drag starts from a plain
      // frame with both ends on the pressed point.
      refresh();
      linesShown = false;
      centre[0] = centre[2] = x;
      centre[1] = centre[3] = y;
      Command(23);
      break;
    case 23:
      centreLine_.erase(window_);
      centre[2] = x;
      centre[3] = y;
      centreLine_.draw(window_, centre[0], centre[1], centre[2], centre[3]);
      break;
    case 24:
      // The ends stay as the last move in mode 23 left them; x and y of this call are not used.
      // The button pops up, but linesShown stays on so that mode 25 can restore the lines after
      // each repaint.
      CallineDown = false;
      centreLine_.erase(window_);
      refresh();
      linesShown = true;
      DrawBoundaryLines();
      Command(25);
      changed();
      break;
    case 26: PlaceMark(x, y); break;
    case 27: MeasureToMark(x, y); break;
    default: break;
  }
}

// ---- Annotations ---------------------------------------------------------------------

TAnnotateFrame::TAnnotateFrame(ToolContext& ctx, app::VideoWindowCore* w) : ctx_(ctx), window_(w) {
  // The panel works on its own font value, so a later choice here does not alter the shared
  // default. With no default, font keeps its initial value.
  if (ctx_.defaultFont) font = *ctx_.defaultFont;
}

// Pressing one kind releases the other, while releasing one leaves the other as it is. BuildRecord
// then shows the chosen kind, or withdraws the preview when neither is down.
void TAnnotateFrame::TextAnnSpeedClick(bool text, bool down) {
  if (text) {
    TextAnnSpeed = down;
    if (down) LineSpeed = false;
  } else {
    LineSpeed = down;
    if (down) TextAnnSpeed = false;
  }
  BuildRecord();
  changed();
}

void TAnnotateFrame::BuildRecord() {
  if (!TextAnnSpeed && !LineSpeed) {
    Preview(nullptr);
    return;
  }
  // Starts from a blank record so nothing from the previous kind lingers. The numbered parameters
  // change meaning with OpCode: IParam5 is the thickness for a line but the stamp's kind for a
  // time stamp.
  rec = TAdjustmentRec();
  rec.Disabled = 0;
  rec.ImageIndex = 73;
  if (LineSpeed) {
    rec.OpCode = opLine;
    rec.IParam1 = px(line[0]);
    rec.IParam2 = px(line[1]);
    rec.IParam3 = px(line[2]);
    rec.IParam4 = px(line[3]);
    rec.Colour = currentColour;
    rec.IParam5 = LineThickSpin;
    rec.Caption = "Line Annotation";
  } else {
    // Text that does not parse as a 32-bit integer counts as 0, so building the record cannot fail
    // on a half-typed box.
    auto num = [](const std::string& s) {
      const ValIntResult v = valInt32(s);
      return v.ok() ? static_cast<int32_t>(v.value) : 0;
    };
    rec.IParam1 = num(AnPosXSpin);
    rec.IParam2 = num(AnPosYSpin);
    rec.IParam3 = num(TextAngleSpin);
    rec.IParam4 = txtBCRB;
    rec.FontSize = font.size;
    rec.FontBold = font.bold ? 1 : 0;
    rec.FontItalic = font.italic ? 1 : 0;
    rec.FontUnderline = font.underline ? 1 : 0;
    rec.FontStrikeOut = font.strikeOut ? 1 : 0;
    rec.FontColour = font.colour;
    rec.FontName = font.name;
    if (AnnTypeRadio == Text) {
      rec.OpCode = BatchCheckBox ? opBatchText : opText;
      rec.Text = AnnText;
      if (BatchCheckBox) {
        rec.Flag = BatchCheckInc ? 1 : 0;
        rec.Caption = "BT : " + AnnText + (BatchCheckInc ? " {I}" : "");
      } else {
        rec.Caption = AnnText;
      }
    } else {
      rec.OpCode = opTimeStamp;
      // The stamp kinds are stored from 0, so a radio value of 1 becomes 0 and 2 becomes 1.
      rec.IParam5 = AnnTypeRadio - 1;
      rec.IParam6 = DPSpin;
      rec.Caption = "Frame Number / Time";
    }
  }
  Preview(&rec);
}

void TAnnotateFrame::AnPosXSpinChange() {
  // While a box is being retyped it may be empty, which BuildRecord would read as 0 and so move
  // the annotation to the edge.
  if (AnPosXSpin.empty() || AnPosYSpin.empty()) return;
  BuildRecord();
}

void TAnnotateFrame::AnnTypeRadioClick(int index) {
  if (index < Text || index > Framing) return;
  AnnTypeRadio = index;
  // Batch numbering exists for plain text alone. AnnTypeRadio is already set here, and the flags
  // must be cleared before BuildRecord reads them.
  if (index != Text) BatchCheckBoxClick(false);
  BuildRecord();
  changed();
}

void TAnnotateFrame::BatchCheckBoxClick(bool checked) {
  // The flags nest: the increment needs batch, and batch needs the text type. Dropping the outer
  // one drops the inner one too.
  BatchCheckBox = checked && AnnTypeRadio == Text;
  if (!BatchCheckBox) BatchCheckInc = false;
  changed();
}

void TAnnotateFrame::BatchCheckIncClick(bool checked) {
  BatchCheckInc = checked && BatchCheckBox;
  changed();
}

void TAnnotateFrame::FontChangeClick() {
  if (ctx_.ui)
    if (const std::optional<shell::DefaultFont> f = ctx_.ui->ChooseFont(font)) font = *f;
  BuildRecord();
  changed();
}

void TAnnotateFrame::ColourChangeClick() {
  if (ctx_.ui)
    if (const std::optional<uint32_t> c = ctx_.ui->ChooseColour(currentColour)) currentColour = *c & 0xFFFFFF;
  BuildRecord();
  changed();
}

void TAnnotateFrame::DPSpinChange(int v) {
  DPSpin = v;
  BuildRecord();
  changed();
}

void TAnnotateFrame::setAnnPosClick(bool down) {
  setAnnPos = down;
  if (down) DrawLine = false;
  Command(down ? 7 : 0);
  changed();
}

void TAnnotateFrame::DrawLineClick(bool down) {
  DrawLine = down;
  if (down) setAnnPos = false;
  line_.forget();
  Command(down ? 9 : 0);
  changed();
}

void TAnnotateFrame::ToolMouse(int mode, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  switch (mode) {
    case 7:
      // A move that arrives after the button was released must not shift the annotation any more.
      if (!setAnnPos) return;
      AnPosXSpin = std::to_string(px(x));
      AnPosYSpin = std::to_string(px(y));
      BuildRecord();
      changed();
      break;
    case 8:
      setAnnPos = false;
      Command(0);
      changed();
      break;
    // Line drawing runs through modes 9, 10 and 11: press sets both ends, each move swaps the
    // inverted line for a new one, and release builds the record from the last ends.
    case 9:
      line_.forget();
      line[0] = line[2] = x;
      line[1] = line[3] = y;
      Command(10);
      break;
    case 10:
      line_.erase(window_);
      line[2] = x;
      line[3] = y;
      line_.draw(window_, line[0], line[1], line[2], line[3]);
      break;
    case 11:
      // The preview repaints the frame, which takes the dragged line away.
      line_.forget();
      BuildRecord();
      // Back to the starting mode, so another line can be drawn without pressing the button again.
      Command(9);
      break;
    default: break;
  }
}

// ---- Crop / resize --------------------------------------------------------------------

const std::vector<TCropFrame::CutSize>& TCropFrame::CutSizes() {
  // CutSetSpeedClick clamps its index to 0 to 9, matching these ten entries, so a change in their
  // number needs a change there.
  static const std::vector<CutSize> sizes = {
      {"640 x 512", 640, 512}, {"640 x 480", 640, 480},   {"512 x 512", 512, 512}, {"320 x 256", 320, 256},
      {"320 x 240", 320, 240}, {"256 x 256", 256, 256},   {"1280 x 720", 1280, 720}, {"100 x 100", 100, 100},
      {"1024 x 768", 1024, 768}, {"Custom", 384, 140},
  };
  return sizes;
}

const std::vector<std::string>& TCropFrame::ZoomEntries() {
  // The position carries the meaning: entry i stands for i + 1 doublings. CutZoomSpinClick and
  // BuildRecord both compute from it, so the order must stay.
  static const std::vector<std::string> z = {"2x", "4x", "8x", "16x"};
  return z;
}

// Repaints shown from the picture and tints all that lies outside the rectangle. ANDing with white
// keeps a pixel, while ANDing with (0, 0, 255) keeps only its red: B 40, G 80, R 120 becomes 0, 0,
// 120.
void CropMask(const cv::Mat& picture, cv::Mat& shown, cv::Mat& mask, int32_t left, int32_t top, int32_t right,
              int32_t bottom) {
  picture.copyTo(shown);
  if (shown.empty()) return;
  mask.create(shown.size(), shown.type());
  mask.setTo(cv::Scalar(0, 0, 255));
  // Inclusive, as the cut-out keeps it; the rectangle may lie partly
  // outside the picture while it is dragged.
  const int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
  // Adding 1 in 64 bits cannot overflow, and turns the inclusive edge into an exclusive one. With
  // left -10 and right 99 the clear part runs from 0 up to 100.
  const int64_t r = std::min<int64_t>(int64_t{right} + 1, shown.cols), b = std::min<int64_t>(int64_t{bottom} + 1, shown.rows);
  // A rectangle wholly off the picture clears nothing, so the whole image is tinted.
  if (r > l && b > t)
    mask(cv::Rect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)))
        .setTo(cv::Scalar(255, 255, 255));
  cv::bitwise_and(shown, mask, shown);
}

void TCropFrame::LoadFromWindow() {
  const cv::Mat& pic = window_->picture;
  const int W = pic.empty() ? window_->state.width : pic.cols;
  const int H = pic.empty() ? window_->state.height : pic.rows;
  mask_.create(std::max(H, 0), std::max(W, 0), CV_8UC3);
  ResizeOriginal = std::to_string(W) + " x " + std::to_string(H);
  newwidth = std::to_string(W);
  newheight = std::to_string(H);
  CutCombo = 0;
  changed();
}

void TCropFrame::clearPan() {
  panStartLeft = panStartTop = panEndLeft = panEndTop = panStartFrame = panEndFrame = 0;
}

// Keeps the corners inclusive: left 0 with width 640 gives right 639. It has to run after left,
// top, width or height is set, as the mask and the record use the corners.
void TCropFrame::follow() {
  right = left + width - 1;
  bottom = top + height - 1;
}

// Each call starts again from the untouched picture, so tints do not pile up during a drag.
void TCropFrame::ShowMask() {
  cv::Mat* shown = shownOf(window_);
  if (!shown || window_->picture.empty() || window_->picture.type() != CV_8UC3) return;
  CropMask(window_->picture, *shown, mask_, left, top, right, bottom);
  shownChanged(window_);
}

void TCropFrame::REsizeSpeedClick(Kind k, bool pressed) {
  if (pressed)
    down = k;
  else if (down == k)
    down = None;
  BuildRecord();
  changed();
}

void TCropFrame::INTERRGClick(int index) {
  INTERRG = index == 1 ? 1 : 0;
  BuildRecord();
  changed();
}

void TCropFrame::newwidthExit(bool widthEdited) {
  const int W = window_->picture.empty() ? window_->state.width : window_->picture.cols;
  const int H = window_->picture.empty() ? window_->state.height : window_->picture.rows;
  auto check = [&](std::string& text, int original, bool isWidth) {
    // Puts the original size back in the box, returns the focus to it and reports failure, so the
    // caller stops before using the bad value.
    auto refuse = [&](const std::string& message) {
      if (ctx_.ui) ctx_.ui->Information(message);
      text = std::to_string(original);
      if (focusEdit) focusEdit(isWidth);
      changed();
      return false;
    };
    if (text.find('.') != std::string::npos) return refuse("Not an integer, " + text + ". Please try again.");
    // An empty box holds no number either.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
      return refuse(isWidth ? "You have entered a non-numeric value please try again."
                            : "You have entered a non-numeric value, please try again.");
    // Digits alone can still be too large for 32 bits, such as 99999999999.
    if (!valInt32(text).ok()) return refuse(isWidth ? "You have entered a non-numeric value please try again."
                                                    : "You have entered a non-numeric value, please try again.");
    return true;
  };
  if (!check(newwidth, W, true) || !check(newheight, H, false)) return;
  if (AspectRatio && W > 0 && H > 0) {
    const double edited = static_cast<double>(valInt32(widthEdited ? newwidth : newheight).value);
    const double base = widthEdited ? W : H;
    const double f = std::fabs(edited - base) / base;
    // Both sizes are scaled from the original picture, so repeated edits do not drift. From 640 x
    // 480, a width of 320 gives k = 0.5 and 320 x 240; a width of 960 gives k = 1.5 and 960 x 720.
    const double k = edited < base ? 1.0 - f : 1.0 + f;
    newwidth = std::to_string(roundHalfEven(W * k));
    newheight = std::to_string(roundHalfEven(H * k));
  }
  if (down == Resize) BuildRecord();
  changed();
}

void TCropFrame::resizeresetClick() {
  newwidth = std::to_string(window_->picture.cols);
  newheight = std::to_string(window_->picture.rows);
  changed();
}

void TCropFrame::CutSetSpeedClick(bool pressedDown) {
  CutSetSpeed = pressedDown;
  // Pan ends were recorded for the previous rectangle and would not fit a newly set one.
  clearPan();
  if (!pressedDown) {
    changed();
    return;
  }
  const CutSize& s = CutSizes()[static_cast<std::size_t>(std::clamp<int>(CutCombo, 0, 9))];
  left = top = 0;
  width = s.width;
  height = s.height;
  follow();
  if (window_->picture.cols < s.width || window_->picture.rows < s.height) {
    if (ctx_.ui) ctx_.ui->Error("Cutout size is bigger than image");
    CutSetSpeed = false;
    changed();
    return;
  }
  ShowMask();
  Command(14);
  changed();
}

void TCropFrame::CutZoomSpinClick() {
  const auto& z = ZoomEntries();
  const auto it = std::find(z.begin(), z.end(), DZCombo);
  if (it == z.end()) return;
  // Index 2, "8x", gives 2 << 2 = 8.
  const int factor = 2 << (it - z.begin());
  clearPan();
  const int W = window_->picture.cols, H = window_->picture.rows;
  // The zoom rectangle starts at 1, not 0, as BuildRecord also ensures. With inclusive corners,
  // right equals width: 640 pixels at 4x run from 1 to 160.
  left = top = 1;
  right = width = W / factor;
  bottom = height = H / factor;
  ShowMask();
  Command(14);
  changed();
}

void TCropFrame::StartPanButClick() {
  // Records the rectangle's corner together with the frame on show, so both must be in place
  // before the click. EndPanButClick does the same for the other end.
  panStartFrame = window_->state.currentFrame;
  StartPanEdit = std::to_string(panStartFrame);
  panStartLeft = left;
  panStartTop = top;
  changed();
}

void TCropFrame::EndPanButClick() {
  panEndFrame = window_->state.currentFrame;
  EndPanEdit = std::to_string(panEndFrame);
  panEndLeft = left;
  panEndTop = top;
  changed();
}

void TCropFrame::ToolMouse(int mode, float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (mode == 14) {
    // Remembers where inside the rectangle it was gripped, so it does not jump to the pointer.
    // With left 100 and a press at 130 the offset is 30, and a move to 150 puts left at 120.
    grabX = px(x) - left;
    grabY = px(y) - top;
    Command(15);
  } else if (mode == 15) {
    left = px(x) - grabX;
    top = px(y) - grabY;
    follow();
    Command(15);
    ShowMask();
    changed();
  }
}

void TCropFrame::BuildRecord() {
  if (down == None) {
    Preview(nullptr);
    return;
  }
  rec = TAdjustmentRec();
  rec.Disabled = 0;
  rec.ImageIndex = 74;
  switch (down) {
    case Resize: {
      const ValIntResult w = valInt32(newwidth), h = valInt32(newheight);
      // A size that cannot be read withdraws the preview instead of leaving an outdated one on
      // show.
      if (!w.ok() || !h.ok() || newwidth.empty() || newheight.empty()) {
        if (ctx_.ui) ctx_.ui->Information("You have entered a non-numeric value, please try again.");
        Preview(nullptr);
        return;
      }
      rec.OpCode = INTERRG == 1 ? opResizeLanczos : opResize;
      rec.IParam1 = static_cast<int32_t>(w.value);
      rec.IParam2 = static_cast<int32_t>(h.value);
      rec.Caption = "Resize";
      break;
    }
    case CutOut: {
      int32_t stepX = 0, stepY = 0;
      if (PanCheck) {
        const int64_t n = std::llabs(int64_t{panEndFrame} - panStartFrame);
        // Equal frames give no per-frame step (and SET clears both).
        if (n == 0) {
          if (ctx_.ui) ctx_.ui->Error("Set different start and end frames for the pan");
          Preview(nullptr);
          return;
        }
        // The record describes the rectangle at the pan's start, so the panel returns there even
        // if it was dragged elsewhere since.
        left = panStartLeft;
        top = panStartTop;
        follow();
        // The travel is spread evenly as whole pixels per frame: from left 10 to 130 across 30
        // frames is a step of 4. A negative step pans the other way.
        stepX = static_cast<int32_t>(roundHalfEven(double(int64_t{panEndLeft} - panStartLeft) / double(n)));
        stepY = static_cast<int32_t>(roundHalfEven(double(int64_t{panEndTop} - panStartTop) / double(n)));
      }
      rec.OpCode = opCutOut;
      rec.IParam1 = left;
      rec.IParam2 = top;
      rec.IParam3 = right;
      rec.IParam4 = bottom;
      rec.Flag = PanCheck ? 1 : 0;
      rec.IParam5 = stepX;
      rec.IParam6 = panStartFrame;
      rec.IParam7 = panEndFrame;
      rec.IParam8 = stepY;
      rec.CurrentFrame = 0;
      rec.Caption = PanCheck ? "Cut-out [panning]" : "Cut-out";
      Command(0);
      break;
    }
    case DZoom: {
      const auto& z = ZoomEntries();
      const auto it = std::find(z.begin(), z.end(), DZCombo);
      // An unknown entry counts as one doubling, "2x". "8x" is index 2 and gives 3, since the
      // record holds doublings and not the factor.
      const int doublings = it == z.end() ? 1 : static_cast<int>(it - z.begin()) + 1;
      // Moves the rectangle by one pixel without changing its size, so 0 to 159 becomes 1 to 160.
      if (left == 0) {
        left = 1;
        ++right;
      }
      if (top == 0) {
        top = 1;
        ++bottom;
      }
      rec.OpCode = opDigitalZoom;
      rec.IParam1 = left;
      rec.IParam2 = top;
      rec.IParam3 = right;
      rec.IParam4 = bottom;
      rec.Flag = 0;
      rec.IParam5 = doublings;
      rec.IParam6 = panStartFrame;
      rec.IParam7 = panEndFrame;
      rec.IParam8 = 0;
      rec.Caption = "Digital Zoom [" + z[static_cast<std::size_t>(doublings - 1)] + "]";
      break;
    }
    case None: break;
  }
  Preview(&rec);
}

}  // namespace zen::imagetools
