/*
 * Draws the dialog controls and turns mouse and key input into model calls, signals or commit
 * callbacks. The slider and histogram hold references to models owned elsewhere, so those models
 * must outlive the widgets. A slider press goes to the model, drags then report values and the
 * release ends them, while painting reads back the geometry the model computes. The number and
 * text fields filter keys first and hand whatever passes to QLineEdit, and they commit on Enter.
 */
#include "ui/Widgets.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPolygon>
#include <QToolButton>

#include "dialogs/GammaGraph.h"

namespace qxfc_ui {

QPixmap ThumbIcon(int id) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Any id other than 206 or 207 gets the dark fill, so an unknown id still yields a visible
  // picture.
  const QColor fill = id == 206 ? QColor(235, 235, 235) : id == 207 ? QColor(150, 150, 150) : QColor(40, 40, 40);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill);
  // A pointer standing on the scale: tip up, flat foot.
  const QPolygon shape({QPoint(8, 0), QPoint(15, 7), QPoint(15, 15), QPoint(0, 15), QPoint(0, 7)});
  p.drawPolygon(shape);
  return pm;
}

// Looks at the top-level window, so a field nested in group boxes gets the dialog's answer. A
// window not yet shown also counts as closing.
bool ClosingWindow(const QWidget* w) {
  const QWidget* top = w->window();
  return !top->isVisible() || top->property(kClosingProperty).toBool();
}

// Horizontal units are quarters of the average character width, vertical ones eighths of the font
// height. Multiplying before dividing keeps precision: with a width of 6 and a height of 13, x =
// 10 gives 60 / 4 = 15 and y = 10 gives 130 / 8 = 16, the fraction dropped.
QRect DluRect(const QFont& font, int x, int y, int w, int h) {
  const QFontMetrics fm(font);
  const int cx = fm.averageCharWidth(), cy = fm.height();
  return QRect(x * cx / 4, y * cy / 8, w * cx / 4, h * cy / 8);
}

// ------------------------------------------------------------ slider

CCustomSlider::CCustomSlider(qxfc_dialogs::SliderModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setMouseTracking(false);
}

void CCustomSlider::SetThumbIcon(int thumb, int iconId) {
  if (thumb < 0) return;
  // Thumbs skipped over while growing get 206, the same default that painting uses for a thumb
  // without an entry.
  if (icons_.size() <= static_cast<std::size_t>(thumb)) icons_.resize(static_cast<std::size_t>(thumb) + 1, 206);
  icons_[static_cast<std::size_t>(thumb)] = iconId;
  update();
}

void CCustomSlider::resizeEvent(QResizeEvent*) { model_.SetClient({0, 0, width(), height()}); }

void CCustomSlider::paintEvent(QPaintEvent*) {
  // The model must know the current size before TrackRect, ValueToX and ThumbRect are asked for
  // positions.
  model_.SetClient({0, 0, width(), height()});
  // No background: the histogram behind the slider stays visible.
  QPainter p(this);
  const qxfc_dialogs::DlgRect t = model_.TrackRect();
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(t.left, t.top, t.left, t.bottom);
  p.drawLine(t.left, t.bottom, t.right, t.bottom);
  p.drawLine(t.right, t.bottom, t.right, t.top);
  p.setPen(QPen(Qt::black, 1));
  for (int v : model_.Ticks()) p.drawLine(model_.ValueToX(v), t.top, model_.ValueToX(v), t.bottom);
  // Markers are drawn before the thumbs, so a thumb at the same place covers its marker.
  for (const auto& m : model_.Markers()) {
    const qxfc_dialogs::DlgRect r = model_.ThumbRect(m);
    p.drawPixmap(r.left, r.top, ThumbIcon(m.icon));
  }
  for (std::size_t i = 0; i < model_.Thumbs().size(); ++i) {
    const qxfc_dialogs::DlgRect r = model_.ThumbRect(model_.Thumbs()[i]);
    p.drawPixmap(r.left, r.top, ThumbIcon(i < icons_.size() ? icons_[i] : 206));
  }
}

void CCustomSlider::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) model_.Press(e->position().toPoint().x(), e->position().toPoint().y());
}

void CCustomSlider::mouseMoveEvent(QMouseEvent* e) {
  // With mouse tracking off, moves arrive only while a button is held. An empty result means there
  // is nothing to redraw or report.
  const auto moved = model_.Drag(e->position().toPoint().x());
  if (!moved) return;
  // repaint draws at once, where update would only queue it, so the thumb is already at its new
  // place when slots of thumbMoved start their work.
  repaint();
  emit thumbMoved(moved->index, moved->Value());
}

void CCustomSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  if (model_.Release()) emit thumbReleased();
}

// ------------------------------------------------------------ histogram

CHistgramWnd::CHistgramWnd(qxfc_dialogs::HistogramModel& model, QWidget* parent) : QWidget(parent), model_(model) {}

void CHistgramWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const qxfc_dialogs::DlgRect plot{2, 2, width() - 2, height() - 2};
  p.setPen(QPen(Qt::white, 2));
  p.drawRect(QRect(plot.left, plot.top, plot.right - plot.left, plot.bottom - plot.top));
  int pen = 1;
  // Bars must run before the pen is built, because it receives the pen width as an argument and
  // the bars are drawn with that variable afterwards.
  const auto bars = model_.Bars(plot, pen);
  // A flat cap ends each bar at its end points; Qt's default square cap would lengthen it by half
  // the pen width.
  p.setPen(QPen(Qt::black, pen, Qt::SolidLine, Qt::FlatCap));
  for (const auto& b : bars)
    if (b.top < b.bottom) p.drawLine(b.x, b.bottom, b.x, b.top);
}

// ------------------------------------------------------------ number fields

template <class T>
void CRangeEdit<T>::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();  // never closes the dialog from a number field
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Clamping comes before the callback, so onCommit reads text that is already within the range.
    ClampAndRewrite();
    e->accept();  // commits without pressing a default button
    if (onCommit) onCommit();
    return;
  }
  const QString t = e->text();
  // Only single printable characters are filtered. Backspace, arrows and control shortcuts carry
  // no printable text and go on to QLineEdit.
  if (t.size() == 1 && t[0].isPrint()) {
    const QChar c = t[0];
    bool pass = c.isDigit();
    // The minus sign is considered only in integer fields and the point only in float fields;
    // elsewhere both are refused like letters.
    if constexpr (std::is_same_v<T, int>) {
      if (c == '-') pass = CanInsertMinus();
    } else {
      if (c == '.') pass = CanInsertPoint();
    }
    if (!pass) {
      e->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

void CCommitEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    e->accept();
    if (onCommit) onCommit();
    return;
  }
  const QString t = e->text();
  if (t.size() == 1 && t[0].isPrint()) {
    // Selected characters are about to be replaced, so they don't count. With a limit of 4,
    // "10.00" with nothing selected keeps 5 and refuses the key; with two characters selected it
    // keeps 3 and lets it in.
    const int kept = static_cast<int>(text().size()) - static_cast<int>(selectedText().size());
    if ((digitsOnly_ && !t[0].isDigit()) || kept >= typingLimit_) {
      e->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(e);
}

// ------------------------------------------------------------ up-down control

CSpinButton::CSpinButton(QWidget* parent) : QWidget(parent) {
  auto* up = new QToolButton(this);
  auto* down = new QToolButton(this);
  up->setObjectName("up");
  down->setObjectName("down");
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up, down}) {
    // Holding an arrow emits clicked again after 400 ms and then every 80 ms, so each repeat
    // becomes one more step.
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(400);
    b->setAutoRepeatInterval(80);
    // Clicking an arrow leaves the keyboard focus where it was, so it doesn't trigger a field's
    // commit on losing focus.
    b->setFocusPolicy(Qt::NoFocus);
  }
  connect(up, &QToolButton::clicked, this, [this] { emit stepped(1); });
  connect(down, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}

void CSpinButton::resizeEvent(QResizeEvent*) {
  const auto kids = findChildren<QToolButton*>();
  const int h = height() / 2;
  for (QToolButton* b : kids) {
    // Buttons are told apart by object name, not by child order. The lower one takes the odd
    // pixel: a height of 21 splits into 10 and 11.
    if (b->objectName() == "up") b->setGeometry(0, 0, width(), h);
    else b->setGeometry(0, h, width(), height() - h);
  }
}

// ------------------------------------------------------------ tone-curve graph

namespace {
// COLORREF order: red in the low byte.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
}  // namespace

void PaintGraph(QPainter& p, const qxfc_dialogs::GraphDisplayList& d) {
  const qxfc_dialogs::DlgRect& bg = d.background;
  p.fillRect(QRect(bg.left, bg.top, bg.right - bg.left, bg.bottom - bg.top), Qt::white);
  p.setBrush(Qt::NoBrush);
  // This start value lies outside the 24-bit colours, so the first line sets its pen; later lines
  // change it only when their colour differs.
  uint32_t colour = 0xFFFFFFFFu;
  for (const auto& l : d.lines) {
    if (l.colour != colour) p.setPen(QPen(FromColorRef(colour = l.colour), 1));
    p.drawLine(l.x1, l.y1, l.x2, l.y2);
  }
  if (d.curve.size() >= 2) {
    QPolygon poly(static_cast<int>(d.curve.size()));
    for (std::size_t i = 0; i < d.curve.size(); ++i) poly[static_cast<int>(i)] = QPoint(d.curve[i].x, d.curve[i].y);
    // Blue, since the red byte is lowest: 0xFF0000 has 0 in red and green and 255 in the third
    // byte.
    p.setPen(QPen(FromColorRef(0xFF0000), 1));
    p.drawPolyline(poly);
  }
  p.setPen(QPen(Qt::black, 1));
  const QFontMetrics fm(p.font());
  for (const auto& t : d.texts) {
    const QString s = QString::number(t.value);
    const QRect r = fm.boundingRect(s);
    // A left label ends 5 pixels before its anchor: at x = 40 with a width of 20 it starts at 15.
    // Other labels are centred on x and start 5 pixels below y.
    const QRect at = t.anchor == qxfc_dialogs::GraphDisplayList::Text::kLeftOf
                         ? QRect(t.x - 5 - r.width(), t.y - r.height() / 2, r.width(), r.height())
                         : QRect(t.x - r.width() / 2, t.y + 5, r.width(), r.height());
    p.drawText(at, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, s);
  }
  for (const auto& r : d.rects) {
    p.setPen(QPen(FromColorRef(r.colour), 1));
    p.setBrush(FromColorRef(r.colour));
    // A one-pixel outline adds a pixel to the width and height, hence the minus 1: left 10 and
    // right 16 cover columns 10 to 15, leaving the right edge exclusive.
    p.drawRect(QRect(r.r.left, r.r.top, r.r.right - r.r.left - 1, r.r.bottom - r.r.top - 1));
  }
  p.setBrush(Qt::NoBrush);
}

// ------------------------------------------------------------ curve plot

void CGraphWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QPen(Qt::black, 2));
  p.drawRect(QRect(2, 2, width() - 4, height() - 4));
  // The table is borrowed, not copied, and is passed on at every paint, so the array given to
  // SetRange must stay alive while the widget can paint. Until then the pointer is null and the
  // ranges are zero.
  const auto pts = qxfc_dialogs::CurvePlotPoints(width(), height(), min_, maxX_, maxY_, table_);
  if (pts.size() < 2) return;
  QPolygon poly;
  for (const auto& q : pts) poly << QPoint(q.x, q.y);
  p.setPen(QPen(Qt::black, 1));
  p.drawPolyline(poly);
}

// keyPressEvent is defined in this source, and the header declares both instantiations extern. A
// field of another type needs its own line here to link.
template class CRangeEdit<int>;
template class CRangeEdit<float>;

}  // namespace qxfc_ui
