#include "zen/app/ui/qt_ui.h"

#include <QDesktopServices>
#include <QUrl>

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageLayout>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPrintDialog>
#include <QPrinter>

#include "zen/app/ui/owned_form.h"

namespace zen::app {

std::function<void(const std::string&)> ZentaroApplication::errorHandler;

OwnerForm* RequireOwnerForm(QWidget* owner) {
  auto* o = dynamic_cast<OwnerForm*>(owner);
  if (!o) throw std::runtime_error("Owner of TOwnedFrom must be TOwnerForm");
  return o;
}

QString QtFilter(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList pats;
    for (QString p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      p = p.trimmed();
      if (p.isEmpty()) continue;
      for (const QString& v : {p.toUpper(), p.toLower()})
        if (!pats.contains(v)) pats << v;
    }
    out << parts[i].trimmed() + " (" + pats.join(' ') + ")";
  }
  return out.join(";;");
}

QString DisplayText(const std::string& text) {
  return QString::fromStdString(text).replace("\n\r", "\n");
}

void QtUiServices::Error(const std::string& text) {
  QMessageBox::critical(parent_, "Zentaro", DisplayText(text));
}
void QtUiServices::Warning(const std::string& text) {
  QMessageBox::warning(parent_, "Zentaro", DisplayText(text));
}
bool QtUiServices::OpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
void QtUiServices::Information(const std::string& text) {
  QMessageBox::information(parent_, "Zentaro", DisplayText(text));
}
bool QtUiServices::Question(const std::string& text) {
  return QMessageBox::question(parent_, "Zentaro", DisplayText(text)) == QMessageBox::Yes;
}
bool QtUiServices::Confirm(const std::string& title, const std::string& text) {
  return QMessageBox::warning(parent_, QString::fromStdString(title), DisplayText(text),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
void QtUiServices::Message(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, "Zentaro", DisplayText(text), QMessageBox::Ok, parent_);
  box.exec();
}
namespace {
// The filter the dialog opens with, and the index of the one chosen.
QString PresetFilter(const shell::FileDialog& d) {
  QStringList list = QtFilter(d.filter).split(";;");
  return d.filterIndex >= 1 && d.filterIndex <= list.size() ? list[d.filterIndex - 1] : QString();
}
void TakeFilter(const shell::FileDialog& d, const QString& chosen) {
  int i = QtFilter(d.filter).split(";;").indexOf(chosen);
  if (i >= 0) d.filterIndex = i + 1;
}
}  // namespace

std::optional<std::string> QtUiServices::OpenFile(const shell::FileDialog& d) {
  QString selected = PresetFilter(d);
  QString f = QFileDialog::getOpenFileName(parent_, QString::fromStdString(d.title), QString::fromStdString(d.folder),
                                           QtFilter(d.filter), &selected);
  TakeFilter(d, selected);
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}
std::vector<std::string> QtUiServices::OpenFiles(const shell::FileDialog& d) {
  std::vector<std::string> r;
  QString selected = PresetFilter(d);
  for (const QString& f : QFileDialog::getOpenFileNames(parent_, QString::fromStdString(d.title),
                                                        QString::fromStdString(d.folder), QtFilter(d.filter),
                                                        &selected))
    r.push_back(f.toStdString());
  TakeFilter(d, selected);
  return r;
}
std::optional<std::string> QtUiServices::SaveFile(const shell::FileDialog& d) {
  QString start = QString::fromStdString(d.folder);
  if (!d.fileName.empty()) start += "/" + QString::fromStdString(d.fileName);
  QString selected = PresetFilter(d);
  QString f =
      QFileDialog::getSaveFileName(parent_, QString::fromStdString(d.title), start, QtFilter(d.filter), &selected);
  TakeFilter(d, selected);
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}
std::optional<std::string> QtUiServices::Folder(const std::string& title, const std::string& start) {
  QString f = QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title), QString::fromStdString(start));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}
std::optional<std::string> QtUiServices::InputBox(const std::string& caption, const std::string& prompt,
                                                  const std::string& value) {
  bool ok = false;
  QString t = QInputDialog::getText(parent_, QString::fromStdString(caption), QString::fromStdString(prompt),
                                    QLineEdit::Normal, QString::fromStdString(value), &ok);
  if (!ok) return std::nullopt;
  return t.toStdString();
}
std::optional<uint32_t> QtUiServices::ChooseColour(uint32_t initial) {
  const QColor start(static_cast<int>(initial & 0xFF), static_cast<int>((initial >> 8) & 0xFF),
                     static_cast<int>((initial >> 16) & 0xFF));
  const QColor c = QColorDialog::getColor(start, parent_);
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
  b->setStyleSheet(QString("QPushButton { background: %1; color: %2; }")
                       .arg(c.name(), c.lightness() < 128 ? "white" : "black"));
}
}  // namespace

std::optional<shell::DefaultFont> QtUiServices::ChooseFont(const shell::DefaultFont& initial) {
  // Qt's font dialog has no colour; the annotation font carries one, so a
  // colour button sits under the embedded font chooser.
  QDialog dlg(parent_);
  dlg.setWindowTitle("Font");
  auto* layout = new QVBoxLayout(&dlg);
  auto* fonts = new QFontDialog(&dlg);
  fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  fonts->setWindowFlags(Qt::Widget);
  QFont f(QString::fromStdString(initial.name));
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
  shell::DefaultFont out = initial;
  out.name = chosen.family().toStdString();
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
  QPageSetupDialog dlg(&printer, parent_);
  return dlg.exec() == QDialog::Accepted;
}

std::optional<shell::PrintTarget> QtUiServices::PrintDialog() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, parent_);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  shell::PrintTarget t;
  if (printer.outputFormat() == QPrinter::PdfFormat)
    t.pdfPath = printer.outputFileName().toStdString();
  else
    t.printerName = printer.printerName().toStdString();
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

void RunGuarded(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("unknown exception");
  }
}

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
