// Text on frames: QPainter on a QImage that shares the cv::Mat's memory.
#include <QFont>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>

#include "zen/imaging/routines.h"

namespace zen {

namespace {

// The colour's lowest byte is red, then green, then blue, so 0x0000FF gives pure red. The top byte
// is dropped.
QColor toQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// A font whose cell (ascent + descent) is `cell` pixels high.
QFont cellFont(const TextStyle& style) {
  QFont f(QString::fromStdString(style.fontName));
  // The clamp also keeps cell * cell below at most 4,000,000, well inside an int.
  const int cell = std::clamp(style.size, 1, 2000);
  f.setPixelSize(cell);
  f.setBold(style.bold);
  f.setItalic(style.italic);
  f.setUnderline(style.underline);
  f.setStrikeOut(style.strikeOut);
  // Pixel size sets the em square, not ascent plus descent, so the font is measured once at the
  // wanted size and then scaled by the ratio. For a cell of 20 that measures 24 high, 20 * 20 / 24
  // rounds to 17.
  const double h = QFontMetricsF(f).height();
  if (h > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(cell * cell / h))));
  return f;
}

}  // namespace

void TextOutAngled(cv::Mat& bmp, int32_t x, int32_t y, bool whiteBox, float angle, const std::string& text,
                   const TextStyle& style) {
  // The type is tested before emptiness, so a default-constructed Mat, whose type is CV_8UC1, is
  // refused instead of being ignored.
  if (bmp.type() != CV_8UC3) throw AdjustRefused("bitmap is not 24-bit");
  if (!std::isfinite(angle)) throw AdjustRefused("text angle is not a number");
  if (bmp.empty() || text.empty()) return;
  if (!QGuiApplication::instance()) throw AdjustRefused("drawing text needs the application's font system");
  // Drawing goes to a copy that replaces the caller's Mat only at the end, so an exception on the
  // way leaves the frame as it was.
  cv::Mat work = bmp.clone();
  {
    // QImage only borrows these pixels. The inner block ends the painter and the image before the
    // copy is handed over.
    QImage img(work.data, work.cols, work.rows, static_cast<qsizetype>(work.step), QImage::Format_BGR888);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFont f = cellFont(style);
    p.setFont(f);
    const QFontMetricsF fm(f);
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Translating first makes (x, y) the pivot of the rotation, and the text cell's top left
    // corner stays there at every angle.
    p.translate(x, y);
    // Tenths of a degree, counter-clockwise on screen.
    p.rotate(-std::nearbyint(std::fmod(static_cast<double>(angle), 360.0) * 10.0) / 10.0);
    const QRectF cell(0, 0, fm.horizontalAdvance(s), fm.height());
    // whiteBox wins over the style's background. With neither 1 nor 2 set, the frame shows through
    // behind the letters.
    if (whiteBox || style.background == 2)
      p.fillRect(cell, Qt::white);
    else if (style.background == 1)
      p.fillRect(cell, Qt::black);
    p.setPen(toQColor(style.colour));
    // drawText expects the baseline, so the ascent moves the text down until its cell starts at 0.
    p.drawText(QPointF(0, fm.ascent()), s);
  }
  bmp = work;
}

void DrawMarkLabel(cv::Mat& bmp, const std::string& label, int32_t x, int32_t y) {
  if (bmp.type() != CV_8UC3) throw AdjustRefused("bitmap is not 24-bit");
  cv::Mat work = bmp.clone();
  // The 64-bit sums keep the arms from overflowing when a coordinate lies near the int32 limits.
  DrawLine(work, int64_t{x} - 3, y, int64_t{x} + 3, y, 0x0000FF);
  DrawLine(work, x, int64_t{y} - 3, x, int64_t{y} + 3, 0x0000FF);
  TextStyle style;
  style.colour = 0x0000FF;
  style.background = 2;  // a fresh canvas paints text on its white brush
  // Adding 5 can only pass the upper limit, so a clamp at INT32_MAX is enough.
  TextOutAngled(work, static_cast<int32_t>(std::min<int64_t>(int64_t{x} + 5, INT32_MAX)),
                static_cast<int32_t>(std::min<int64_t>(int64_t{y} + 5, INT32_MAX)), false, 0.0f, label, style);
  bmp = work;
}

}  // namespace zen
