/*
 * Carries out the program's requests for message boxes and for file, colour, font and print
 * dialogs with Qt. Message texts go through RunBox, which asks owner() for the window to belong to
 * and ExecBox to fit the box to its title and the screen. That choice of window rests on a shared
 * list of stay-on-top windows, kept in order of activation by FollowActivations. File dialogs
 * share one translation of '|' separated filters, in both directions. RunGuarded and
 * ZentaroApplication::notify catch exceptions and hand their text to one static handler.
 */
#include "zen/app/ui/qt_ui.h"

#include <QDesktopServices>
#include <QUrl>

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageLayout>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>
#include <QVBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

#include "zen/app/ui/owned_form.h"

namespace zen::app {

// Shared by RunGuarded and notify through Report. While it is empty, the text of a caught
// exception is dropped.
std::function<void(const std::string&)> ZentaroApplication::errorHandler;

// The cast also yields null for a null owner, so that throws too and a caller never receives a
// null pointer.
OwnerForm* RequireOwnerForm(QWidget* owner) {
  auto* o = dynamic_cast<OwnerForm*>(owner);
  if (!o) throw std::runtime_error("Owner of TOwnedFrom must be TOwnerForm");
  return o;
}

// Turns "Video|*.avi;*.mpg" into "Video (*.AVI *.avi *.MPG *.mpg)" and joins several entries with
// ";;", as Qt expects. Both cases are listed because file names can be case sensitive.
// PresetFilter and TakeFilter split this result again, so its entries must stay in the order of
// the input pairs.
QString QtFilter(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  // Parts are read in pairs of description and patterns. A last description without patterns is
  // ignored, and an empty filter gives an empty result.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList pats;
    for (QString p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p.isEmpty()) continue;
      // A pattern without letters, such as "*.*", is the same in both cases and is listed once.
      for (const QString& v : {p.toUpper(), p.toLower()})
        if (!pats.contains(v)) pats << v;
    }
    out << parts[i].trimmed() + " (" + pats.join(' ') + ")";
  }
  return out.join(";;");
}

QString DisplayText(const std::string& text) {
  // Only a line feed followed by a carriage return is replaced, so that the pair shows as one line
  // break.
  return QString::fromStdString(text).replace("\n\r", "\n");
}

// Adds an invisible row of no height, as wide as the title needs, so that a box with a short text
// does not cut off a long title.
void FitTitle(QMessageBox& box) {
  const QString title = box.windowTitle();
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (title.isEmpty() || !grid) return;
  // Title bars draw their text in a bold face, beside an icon and up to
  // three buttons.
  QFont font = box.font();
  font.setBold(true);
  constexpr int kTitleBarExtras = 140;
  // A title 200 pixels wide in the bold face asks for a row of 340 pixels.
  const int want = QFontMetrics(font).horizontalAdvance(title) + kTitleBarExtras;
  // rowCount() is the first row below the present content, and the spacer spans all columns so
  // that it widens the box and not one column.
  grid->addItem(new QSpacerItem(want, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                std::max(1, grid->columnCount()));
}

// Moves a text that is too tall into a scroll area in the same grid cell, so that the buttons stay
// on the screen. A text that fits is left as it was. The label is found by the name Qt itself
// gives it; if that fails, or the label is not directly in the grid, the box is not changed.
void FitScreen(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* label = box.findChild<QLabel*>("qt_msgbox_label");
  if (!grid || !label || grid->indexOf(label) < 0) return;
  // The box is not shown yet, so its parent, if there is one, tells which screen counts.
  QWidget* near = box.parentWidget() ? box.parentWidget() : &box;
  const QRect screen = near->screen()->availableGeometry();
  // The text may take three fifths of the screen's height: the rest is
  // room for the title bar, the margins and the buttons.
  const int maxHeight = screen.height() * 3 / 5;
  // An available area of 1920 by 1080 allows 600 by 648 pixels for the text; one 1000 pixels wide
  // allows a width of 500.
  const int maxWidth = std::min(screen.width() / 2, 600);
  const bool wrapped = label->wordWrap();
  // Without wrapping the size hint gives the width of the longest line. Wrapping must be on again
  // before heightForWidth can tell the height at the limited width.
  label->setWordWrap(false);
  const int width = std::min(label->sizeHint().width(), maxWidth);
  label->setWordWrap(true);
  if (label->heightForWidth(width) <= maxHeight) {
    label->setWordWrap(wrapped);
    return;
  }
  int row = 0, column = 0, rows = 1, columns = 1;
  // The cell has to be read before removeWidget, as the label has no position in the grid
  // afterwards.
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  grid->removeWidget(label);
  auto* scroll = new QScrollArea(&box);
  scroll->setObjectName("zen_msgbox_scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setBackgroundRole(QPalette::Window);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  // The scroll area becomes the label's parent here and deletes it together with itself.
  scroll->setWidget(label);
  scroll->viewport()->setAutoFillBackground(false);
  label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  const int bar = box.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
  // The scroll bar's width comes on top of the text's width; otherwise the bar would narrow the
  // label and the text would wrap into more lines than measured.
  scroll->setFixedSize(width + bar + 4, maxHeight);
  grid->addWidget(scroll, row, column, rows, columns);
}

namespace {
// A window of the program a box may belong to: shown, not minimised, not a
// menu, tooltip or splash screen.
bool CanOwn(QWidget* w) {
  // Child widgets are refused here as well; the caller has to pass the window itself.
  if (!w || !w->isWindow() || !w->isVisible() || w->isMinimized()) return false;
  const Qt::WindowType type = w->windowType();
  return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

bool StaysOnTop(QWidget* w) { return w && (w->windowFlags() & Qt::WindowStaysOnTopHint); }

// The program's stay-on-top windows, the one activated last at the end.
QList<QPointer<QWidget>>& OnTopActivations() {
  // A QPointer turns null when its window is destroyed, so windows need not take themselves off
  // the list.
  static QList<QPointer<QWidget>> list;
  return list;
}

// Connects once for the whole program. Without an application object it returns before setting the
// flag, so a later call from owner() can still make the connection.
void FollowActivations() {
  static bool following = false;
  if (following || !qApp) return;
  following = true;
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focus) {
    // The focus window is null when no window of the program has the focus; the order so far is
    // kept.
    if (!focus) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->windowHandle() != focus || !StaysOnTop(w)) continue;
      auto& list = OnTopActivations();
      // Dead entries go first, then the window's old place, so that it appears once and at the
      // end.
      list.removeAll(nullptr);
      list.removeAll(QPointer<QWidget>(w));
      list.append(w);
    }
  });
}
}  // namespace

QtUiServices::QtUiServices(QWidget* parent) : parent_(parent) { FollowActivations(); }

QWidget* QtUiServices::owner() const {
  FollowActivations();
  // A box opened from a modal dialog belongs to that dialog, so the window
  // manager keeps it above the window that raised it (a box below a modal
  // dialog blocks every click).
  if (QWidget* m = QApplication::activeModalWidget(); m && m->isVisible()) return m;
  QWidget* a = QApplication::activeWindow() ? QApplication::activeWindow()->window() : nullptr;
  // Clearing the pointer instead of returning lets the search for a stay-on-top window below still
  // run.
  if (!CanOwn(a)) a = nullptr;
  // A window that stays on top (the export and batch dialogs, the desktop
  // dialog, the picker, the series-math and data-set dialogs, the floating
  // Control bar, video windows) is in the window manager's upper layer: a
  // box that belongs to any other window maps below it, where it cannot be
  // seen or answered. While one is shown, a box belongs to the active window
  // if that stays on top, else to the stay-on-top window activated last
  // (the one whose work raised it: the batch dialog's completion box comes
  // when its run's video windows have closed and the main window is
  // active), else to any shown; as the box is then its transient, the window
  // manager stacks it above that window, in its layer.
  if (a && StaysOnTop(a)) return a;
  const QList<QPointer<QWidget>>& activated = OnTopActivations();
  // Read from the end, so the window activated last wins. A listed window may have been hidden or
  // minimised, or have lost its flag, since it was recorded, hence the two checks.
  for (auto it = activated.rbegin(); it != activated.rend(); ++it)
    if (QWidget* w = it->data(); CanOwn(w) && StaysOnTop(w)) return w;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (CanOwn(w) && StaysOnTop(w)) return w;
  // No stay-on-top window is shown, so the ordinary active window serves, and the parent from the
  // constructor is the last resort.
  return a ? a : parent_;
}

// Both steps change the layout, so they come before exec shows the box.
int QtUiServices::ExecBox(QMessageBox& box) {
  FitTitle(box);
  FitScreen(box);
  return box.exec();
}

namespace {
QMessageBox::StandardButton RunBox(QtUiServices& ui, QMessageBox::Icon icon, const QString& title, const QString& text,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton def = QMessageBox::NoButton) {
  // The owner is looked up anew for every box, as the active window may have changed since the
  // last one.
  QMessageBox box(icon, title, text, buttons, ui.owner());
  // With NoButton the choice of the default button is left to Qt.
  if (def != QMessageBox::NoButton) box.setDefaultButton(def);
  const int r = ui.ExecBox(box);
  return static_cast<QMessageBox::StandardButton>(r);
}
}  // namespace

void QtUiServices::Error(const std::string& text) {
  RunBox(*this, QMessageBox::Critical, "Zentaro", DisplayText(text), QMessageBox::Ok);
}
void QtUiServices::Warning(const std::string& text) {
  RunBox(*this, QMessageBox::Warning, "Zentaro", DisplayText(text), QMessageBox::Ok);
}
bool QtUiServices::OpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
void QtUiServices::Information(const std::string& text) {
  RunBox(*this, QMessageBox::Information, "Zentaro", DisplayText(text), QMessageBox::Ok);
}
bool QtUiServices::Question(const std::string& text) {
  return RunBox(*this, QMessageBox::Question, "Zentaro", DisplayText(text), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}
// Unlike Question it makes No the default, so pressing Enter at once declines.
bool QtUiServices::Confirm(const std::string& title, const std::string& text) {
  return RunBox(*this, QMessageBox::Warning, QString::fromStdString(title), DisplayText(text),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
// With Ok as the only button, Qt treats closing the box as Ok too, so the answer is then always
// true. In the two other forms Cancel or closing gives false.
bool QtUiServices::Ask(const std::string& title, const std::string& text, shell::AskButtons buttons) {
  QMessageBox::StandardButtons b = QMessageBox::Ok;
  if (buttons == shell::AskButtons::OkCancel) b = QMessageBox::Ok | QMessageBox::Cancel;
  if (buttons == shell::AskButtons::YesCancel) b = QMessageBox::Yes | QMessageBox::Cancel;
  const auto r = RunBox(*this, QMessageBox::Question, QString::fromStdString(title), DisplayText(text), b);
  return r == QMessageBox::Ok || r == QMessageBox::Yes;
}
void QtUiServices::Message(const std::string& text) {
  RunBox(*this, QMessageBox::NoIcon, "Zentaro", DisplayText(text), QMessageBox::Ok);
}
namespace {
// The filter the dialog opens with, and the index of the one chosen.
QString PresetFilter(const shell::FileDialog& d) {
  QStringList list = QtFilter(d.filter).split(";;");
  // filterIndex counts from 1. With 0 or a number past the list the result is empty, and the
  // dialog starts with its own first filter.
  return d.filterIndex >= 1 && d.filterIndex <= list.size() ? list[d.filterIndex - 1] : QString();
}
void TakeFilter(const shell::FileDialog& d, const QString& chosen) {
  // The second of three filters is found at index 1 and stored as 2. A text that is not in the
  // list leaves filterIndex alone. It can be written through the const reference only because the
  // member is mutable.
  int i = QtFilter(d.filter).split(";;").indexOf(chosen);
  if (i >= 0) d.filterIndex = i + 1;
}
}  // namespace

std::optional<std::string> QtUiServices::OpenFile(const shell::FileDialog& d) {
  QString selected = PresetFilter(d);
  QString f = QFileDialog::getOpenFileName(owner(), QString::fromStdString(d.title), QString::fromStdString(d.folder),
                                           QtFilter(d.filter), &selected);
  // This comes before the test for an empty name, so a cancelled dialog passes through it as well.
  TakeFilter(d, selected);
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}
// Cancelling gives an empty vector, not a separate value.
std::vector<std::string> QtUiServices::OpenFiles(const shell::FileDialog& d) {
  std::vector<std::string> r;
  QString selected = PresetFilter(d);
  for (const QString& f : QFileDialog::getOpenFileNames(owner(), QString::fromStdString(d.title),
                                                        QString::fromStdString(d.folder), QtFilter(d.filter),
                                                        &selected))
    r.push_back(f.toStdString());
  TakeFilter(d, selected);
  return r;
}
std::optional<std::string> QtUiServices::SaveFile(const shell::FileDialog& d) {
  QString start = QString::fromStdString(d.folder);
  // Folder "/data" and name "a.txt" start the dialog at "/data/a.txt", with the name already
  // filled in.
  if (!d.fileName.empty()) start += "/" + QString::fromStdString(d.fileName);
  QString selected = PresetFilter(d);
  QString f =
      QFileDialog::getSaveFileName(owner(), QString::fromStdString(d.title), start, QtFilter(d.filter), &selected);
  TakeFilter(d, selected);
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}
std::optional<std::string> QtUiServices::Folder(const std::string& title, const std::string& start) {
  QString f = QFileDialog::getExistingDirectory(owner(), QString::fromStdString(title), QString::fromStdString(start));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}
std::optional<std::string> QtUiServices::InputBox(const std::string& caption, const std::string& prompt,
                                                  const std::string& value) {
  bool ok = false;
  QString t = QInputDialog::getText(owner(), QString::fromStdString(caption), QString::fromStdString(prompt),
                                    QLineEdit::Normal, QString::fromStdString(value), &ok);
  // The flag tells Cancel from an empty text that was accepted; the latter is returned as an empty
  // string.
  if (!ok) return std::nullopt;
  return t.toStdString();
}
// Colours are packed with red in the lowest byte, then green, then blue: 0xFF8000 is red 0, green
// 128, blue 255. The top byte is ignored on the way in and zero on the way out.
std::optional<uint32_t> QtUiServices::ChooseColour(uint32_t initial) {
  const QColor start(static_cast<int>(initial & 0xFF), static_cast<int>((initial >> 8) & 0xFF),
                     static_cast<int>((initial >> 16) & 0xFF));
  const QColor c = QColorDialog::getColor(start, owner());
  // Qt reports a cancelled colour dialog as an invalid colour.
  if (!c.isValid()) return std::nullopt;
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}

namespace {
QColor FromBgr(uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}
uint32_t ToBgr(const QColor& c) {
  return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
         (static_cast<uint32_t>(c.blue()) << 16);
}
void PaintSwatch(QPushButton* b, const QColor& c) {
  // The caption is white on dark colours and black on light ones: silver (192, 192, 192) has
  // lightness 192 and gets black.
  b->setStyleSheet(QString("QPushButton { background: %1; color: %2; }")
                       .arg(c.name(), c.lightness() < 128 ? "white" : "black"));
}
}  // namespace

std::optional<shell::DefaultFont> QtUiServices::ChooseFont(const shell::DefaultFont& initial) {
  // Qt's font dialog has no colour; the annotation font carries one, so a
  // colour button sits under the embedded font chooser.
  QDialog dlg(owner());
  dlg.setWindowTitle("Font");
  auto* layout = new QVBoxLayout(&dlg);
  auto* fonts = new QFontDialog(&dlg);
  fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  // As a plain widget the font dialog sits inside the layout instead of opening as a window of its
  // own; this needs Qt's own dialog without buttons, as set above.
  fonts->setWindowFlags(Qt::Widget);
  QFont f(QString::fromStdString(initial.name));
  // Qt accepts only point sizes above zero, so an unset size becomes 10.
  f.setPointSize(initial.size > 0 ? initial.size : 10);
  f.setBold(initial.bold);
  f.setItalic(initial.italic);
  f.setUnderline(initial.underline);
  f.setStrikeOut(initial.strikeOut);
  fonts->setCurrentFont(f);
  layout->addWidget(fonts);
  QColor colour = FromBgr(initial.colour);
  auto* colourButton = new QPushButton("Colour...", &dlg);
  colourButton->setObjectName("FontColourButton");
  PaintSwatch(colourButton, colour);
  // Capturing the locals by reference works because the button can be clicked only while exec
  // below is running in this same scope.
  QObject::connect(colourButton, &QPushButton::clicked, &dlg, [&] {
    const QColor c = QColorDialog::getColor(colour, &dlg);
    if (!c.isValid()) return;
    colour = c;
    PaintSwatch(colourButton, colour);
  });
  layout->addWidget(colourButton);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(buttons);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  const QFont chosen = fonts->currentFont();
  // Starting from the initial font keeps whatever this dialog does not edit.
  shell::DefaultFont out = initial;
  out.name = chosen.family().toStdString();
  // A font sized in pixels reports -1 points, in which case the former size stays.
  if (chosen.pointSize() > 0) out.size = chosen.pointSize();
  out.bold = chosen.bold();
  out.italic = chosen.italic();
  out.underline = chosen.underline();
  out.strikeOut = chosen.strikeOut();
  out.colour = ToBgr(colour);
  return out;
}

bool QtUiServices::PrinterSetup() {
  QPrinter printer(QPrinter::HighResolution);
  QPageSetupDialog dlg(&printer, owner());
  return dlg.exec() == QDialog::Accepted;
}

std::optional<shell::PrintTarget> QtUiServices::PrintDialog() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, owner());
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  shell::PrintTarget t;
  // One of the two names is filled in: the file for PDF output, the printer otherwise.
  if (printer.outputFormat() == QPrinter::PdfFormat)
    t.pdfPath = printer.outputFileName().toStdString();
  else
    t.printerName = printer.printerName().toStdString();
  // The printable area without the margins, in device pixels. It goes with the dpi stored below: 8
  // inches at 600 dpi make a width of 4800.
  const QRect r = printer.pageLayout().paintRectPixels(printer.resolution());
  t.pageWidth = r.width();
  t.pageHeight = r.height();
  t.dpi = printer.resolution();
  return t;
}

namespace {
void Report(const std::string& message) {
  if (ZentaroApplication::errorHandler) ZentaroApplication::errorHandler(message);
}
}  // namespace

// Runs f and lets no exception out, so the caller goes on as if f had returned normally.
void RunGuarded(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("unknown exception");
  }
}

// Qt delivers events through this function, so an exception from a handler or slot ends here
// instead of unwinding through the event loop. The event then counts as not handled.
bool ZentaroApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("unknown exception");
  }
  return false;
}

}  // namespace zen::app
