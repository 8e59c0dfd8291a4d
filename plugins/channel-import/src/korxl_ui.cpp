/*
 * Shows the plug-in's channel dialog, about box and message boxes. The dialog does no reading
 * itself: it turns the selected row, the ticks and the radio buttons into calls on model_ and
 * displays what comes back, so list rows and model lines must keep the same order.
 * RunChannelSelect builds the dialog, fills its list and only then runs it modally, and the host's
 * callback is served from inside that modal loop. Both Run functions look for a QApplication
 * first, because Qt cannot create a widget without one.
 */
#include "korxl_ui.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "qcustomplot.h"
#include "zen/base/trace.h"

#ifndef ZENTARO_SUPPORT_EMAIL
#define ZENTARO_SUPPORT_EMAIL "support@zentaro.invalid"
#endif

namespace zen::korxl {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Hands the two buttons back through ra and rb. Both are children of the new box, so Qt makes them
// exclusive within it and independent of other pairs. The first one starts checked, which makes
// seconds and "Channel" the defaults.
QGroupBox* TwoColumnRadio(const QString& title, const QString& a, const QString& b, QRadioButton*& ra,
                          QRadioButton*& rb, QWidget* parent) {
  auto* g = new QGroupBox(title, parent);
  auto* l = new QHBoxLayout(g);
  ra = new QRadioButton(a, g);
  rb = new QRadioButton(b, g);
  ra->setChecked(true);
  l->addWidget(ra);
  l->addWidget(rb);
  return g;
}
}  // namespace

// Only builds the widgets; the list stays empty until FillChannelList runs. Every widget gets a
// parent and is deleted with the dialog. The object names are what the tests look widgets up by.
TTHISSmart::TTHISSmart(std::string file, TChannelCallback callback, QWidget* parent)
    : QDialog(parent), model_(std::move(file), callback) {
  setObjectName("TTHISSmart");
  setWindowTitle("Data Channel Select");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The children are placed by fixed coordinates, so the size must not change. The plot panel ends
  // at 281 + 510 = 791 and the parameter group at 286 + 196 = 482, each 8 pixels from the edge.
  setFixedSize(799, 490);

  CheckListBox1 = new QListWidget(this);
  CheckListBox1->setObjectName("CheckListBox1");
  CheckListBox1->setGeometry(8, 8, 265, 270);

  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(281, 8, 510, 400);
  auto* pl = new QVBoxLayout(panel);
  pl->setContentsMargins(2, 2, 2, 2);
  PESGraph1 = new QCustomPlot(panel);
  PESGraph1->setObjectName("PESGraph1");
  pl->addWidget(PESGraph1);
  // One black line on white; no zooming.
  PESGraph1->setBackground(Qt::white);
  // Graph 0 exists from here on; PreviewChannel replaces its data and never adds another.
  PESGraph1->addGraph();
  PESGraph1->graph(0)->setPen(QPen(Qt::black));
  PESGraph1->setInteractions(QCP::iNone);
  PESGraph1->xAxis->grid()->setVisible(false);
  PESGraph1->yAxis->grid()->setVisible(false);
  PESGraph1->xAxis->setNumberPrecision(3);
  PESGraph1->yAxis->setNumberPrecision(3);

  auto* group = new QGroupBox("DiaDem Parameters", this);
  group->setObjectName("DiaDemGroup");
  group->setGeometry(8, 286, 265, 196);
  auto* gl = new QVBoxLayout(group);
  // Created before the EGV pair. The tests take the second radio button by position as "ms", so
  // this order matters.
  auto* tu = TwoColumnRadio("Time Unit", "s", "ms", TUs, TUms, group);
  tu->setObjectName("TURadio");
  auto* egv = TwoColumnRadio("Time is", "Channel", "Calculated EGV", EGVChannel, EGVCalculated, group);
  egv->setObjectName("EGVRadio");
  gl->addWidget(tu);
  gl->addWidget(egv);
  auto* row = new QHBoxLayout();
  SetTimeBut = new QPushButton("Set Time Channel", group);
  SetTimeBut->setObjectName("SetTimeBut");
  TCNumEdit = new QLineEdit(group);
  TCNumEdit->setObjectName("TCNumEdit");
  TCNumEdit->setReadOnly(true);
  TCNumEdit->setMaximumWidth(36);
  TCEdit = new QLineEdit(group);
  TCEdit->setObjectName("TCEdit");
  TCEdit->setReadOnly(true);
  row->addWidget(SetTimeBut);
  row->addWidget(TCNumEdit);
  row->addStretch(1);
  gl->addLayout(row);
  // The time channel's name has the group's width to itself, so a channel
  // name ("Force \ Left", "Time \ Zeitachse") shows whole.
  gl->addWidget(TCEdit);
  gl->setSpacing(4);

  PreviewBut = new QPushButton("Preview", this);
  PreviewBut->setObjectName("PreviewBut");
  PreviewBut->setGeometry(281, 440, 100, 30);
  LoadBut = new QPushButton("Load", this);
  LoadBut->setObjectName("LoadBut");
  LoadBut->setGeometry(571, 440, 100, 30);
  Cancelbut = new QPushButton("Close", this);
  Cancelbut->setObjectName("Cancelbut");
  Cancelbut->setGeometry(683, 440, 100, 30);

  connect(PreviewBut, &QPushButton::clicked, this, [this] { PreviewChannel(); });
  connect(LoadBut, &QPushButton::clicked, this, [this] { LoadChannels(); });
  connect(Cancelbut, &QPushButton::clicked, this, &QDialog::reject);
  connect(SetTimeBut, &QPushButton::clicked, this, [this] { SetTimeChannel(); });
}

// Row i of the list is line i of the model, which is why rows and ticks can be passed on as
// zero-based channel numbers. Sorting or filtering the widget would break that.
void TTHISSmart::FillChannelList() {
  CheckListBox1->clear();
  QCoreApplication::processEvents();
  model_.Fill();
  for (const std::string& line : model_.lines()) {
    auto* item = new QListWidgetItem(Q(line), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Setting a state is what makes the check box appear; the flag above lets the user toggle it.
    item->setCheckState(Qt::Unchecked);
  }
  ShowTimeChannel();
}

bool TTHISSmart::calculatedTime() const { return EGVCalculated->isChecked(); }
int32_t TTHISSmart::timeUnit() const { return TUms->isChecked() ? 1 : 0; }

// Without a selection currentRow is -1; the model ignores that, and the display is refreshed with
// the old time channel.
void TTHISSmart::SetTimeChannel() {
  model_.SetTimeChannel(CheckListBox1->currentRow());
  ShowTimeChannel();
}

void TTHISSmart::ShowTimeChannel() {
  TCNumEdit->setText(Q(model_.timeNumberText()));
  TCEdit->setText(Q(model_.timeTitle()));
  // A name longer than the box shows from its start, whole in the tip.
  TCEdit->setCursorPosition(0);
  TCEdit->setToolTip(TCEdit->text());
}

void TTHISSmart::PreviewChannel() {
  PreviewData p;
  // When the model has nothing to show, for instance with no row selected, the previous plot stays
  // untouched.
  if (!model_.Preview(CheckListBox1->currentRow(), calculatedTime(), timeUnit(), p)) return;
  PESGraph1->xAxis->setLabel(Q(p.xLabel));
  PESGraph1->yAxis->setLabel(Q(p.yLabel));
  // A new plot has one layout row, the axes. The first preview inserts the title above it, moving
  // the axes to row 1; later previews find two rows and only change the text.
  if (PESGraph1->plotLayout()->rowCount() < 2) {
    PESGraph1->plotLayout()->insertRow(0);
    PESGraph1->plotLayout()->addElement(0, 0, new QCPTextElement(PESGraph1, QString(), QFont("sans", 10, QFont::Bold)));
  }
  if (auto* title = qobject_cast<QCPTextElement*>(PESGraph1->plotLayout()->element(0, 0))) title->setText(Q(p.title));
  // The final true tells QCustomPlot that x is already ascending, so it skips sorting.
  PESGraph1->graph(0)->setData(QVector<double>(p.x.begin(), p.x.end()), QVector<double>(p.y.begin(), p.y.end()),
                               true);
  PESGraph1->rescaleAxes();
  PESGraph1->replot();
}

// Collects the ticks from top to bottom, so the channels go out in list order and not in the order
// of ticking: rows 2 and 0 give {0, 2}. An empty selection is passed on too, and the model reports
// it.
void TTHISSmart::LoadChannels() {
  std::vector<int> ticked;
  for (int i = 0; i < CheckListBox1->count(); ++i)
    if (CheckListBox1->item(i)->checkState() == Qt::Checked) ticked.push_back(i);
  model_.Load(ticked, calculatedTime(), timeUnit());
  // The dialog stays open after a load, so it is brought forward again in case the callback
  // activated another window.
  activateWindow();
  raise();
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("KorXLAbout");
  setWindowTitle(QString::fromUtf8("DiaDem\u00ae Import Plugin"));
  setFixedSize(380, 300);
  auto* l = new QVBoxLayout(this);
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // A style sheet without a selector also applies to child widgets, so the picture's label turns
  // black as well.
  panel->setStyleSheet("background: black;");
  auto* pl = new QVBoxLayout(panel);
  // The picture: a channel trace over a time axis.
  QPixmap pic(120, 60);
  pic.fill(Qt::black);
  {
    // The enclosing block ends the painter before the pixmap is given to the label.
    QPainter p(&pic);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 0, 255), 2));
    QPolygonF trace;
    // A damped sine around y = 30. Pixel rows count downwards, hence the minus: at i = 14 the
    // value is about 17.4, which puts the point near y = 12.6. The curve stays above the axis line
    // at 55.
    for (int i = 0; i <= 110; ++i) trace << QPointF(5 + i, 30 - 22 * std::sin(i / 9.0) * std::exp(-i / 60.0));
    p.drawPolyline(trace);
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(5, 55, 115, 55);
  }
  auto* picture = new QLabel(panel);
  picture->setPixmap(pic);
  picture->setAlignment(Qt::AlignCenter);
  pl->addWidget(picture);
  auto* memo = new QTextEdit(panel);
  memo->setObjectName("AboutMemo");
  memo->setReadOnly(true);
  memo->setFrameStyle(QFrame::NoFrame);
  memo->setStyleSheet("background: black; color: fuchsia;");
  memo->setPlainText(QString::fromUtf8("DiaDem\u00ae Channel Plugin\n\nFor further information contact :\n") +
                     ZENTARO_SUPPORT_EMAIL);
  // Alignment belongs to each text block, and setPlainText makes one block per line, so every
  // block is visited. Starting from the block's own format keeps its other settings.
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
    QTextCursor c(b);
    QTextBlockFormat f = b.blockFormat();
    f.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(f);
  }
  pl->addWidget(memo);
  l->addWidget(panel);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("AboutOk");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  l->addWidget(ok, 0, Qt::AlignHCenter);
}

namespace {
// The plug-in's boxes belong to the window that raised them: the modal
// dialog that is up (the channel selection), else the active window. A box
// without an owner may open behind the stay-on-top dialog, where it blocks
// every click unseen.
QWidget* BoxOwner() {
  if (QWidget* m = QApplication::activeModalWidget(); m && m->isVisible()) return m;
  QWidget* a = QApplication::activeWindow();
  // Popups and tooltips are short-lived, so they are passed over as owners.
  if (a && a->isVisible() && a->windowType() != Qt::Popup && a->windowType() != Qt::ToolTip) return a;
  return nullptr;
}

// Room for the title in the window manager's title bar beside its buttons.
void FitTitle(QMessageBox& box) {
  // The grid is how Qt lays out a message box internally; if the cast fails, the box keeps its
  // normal width.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (box.windowTitle().isEmpty() || !grid) return;
  QFont font = box.font();
  font.setBold(true);
  const int want = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 140;
  // A spacer of no height in a new last row, across all columns, forces the width through the
  // layout. A title 200 pixels wide asks for 340. The layout owns the item.
  grid->addItem(new QSpacerItem(want, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                std::max(1, grid->columnCount()));
}
}  // namespace

void BoxMessages::Error(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QString(), Q(text), QMessageBox::Ok, BoxOwner());
  box.exec();
}

void BoxMessages::Info(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Information, Q(caption), Q(text), QMessageBox::Ok, BoxOwner());
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  FitTitle(box);
  box.exec();
}

int32_t RunChannelSelect(const std::string& file, TChannelCallback callback) {
  // The cast fails both for no application and for one without widgets, such as a plain
  // QCoreApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    Trace("KorXLPLUG: no application to show the channel selection in");
    return ZEN_PLUG_CANCELLED;
  }
  TTHISSmart dialog(file, callback);
  dialog.FillChannelList();
  dialog.exec();
  // Returned however the dialog was closed; the chosen channels have already gone out through the
  // callback.
  return ZEN_PLUG_DIALOG_DONE;
}

void RunAbout() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  AboutBox box;
  box.exec();
}

}  // namespace zen::korxl
