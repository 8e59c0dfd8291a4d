/*
 * Provides a form that lists splice records with totals and a movie preview, and three small
 * dialogs that ask it for a new record, a password or a status. The main form leaves the data to
 * core: a handler stores the user's choice there or calls an operation on it, and showRows() then
 * copies rows, totals and selection back into the widgets. Its constructor only builds and
 * connects the widgets, so start() has to be called to load the data and fill the two filter
 * combos.
 */
#include "zen/channels/ui/splice_forms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <filesystem>
#include <opencv2/core.hpp>

#include "zen/avi/avi.h"

namespace zen::channels {
namespace {

QString S(const std::string& s) { return QString::fromStdString(s); }

// The first frame of a movie, or the stock picture.
QPixmap MoviePicture(const std::string& path, QSize size) {
  // An empty path is not read at all, so callers pass one to ask for the stock picture.
  cv::Mat m = path.empty() ? cv::Mat() : avi::firstFrameBitmap(path);
  QImage img;
  // Only 8-bit frames with one or three channels are converted. The QImage merely wraps the memory
  // of m, so copy() is needed to keep the pixels after m is destroyed. Passing m.step covers rows
  // that are padded, and BGR888 matches OpenCV's channel order.
  if (!m.empty() && m.depth() == CV_8U && m.channels() == 1)
    img = QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_Grayscale8).copy();
  else if (!m.empty() && m.depth() == CV_8U && m.channels() == 3)
    img = QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_BGR888).copy();
  // Reached with an empty path, an empty frame or a pixel format not handled above.
  if (img.isNull())
    return QApplication::style()->standardIcon(QStyle::SP_MediaPlay).pixmap(64, 64);
  // Ignoring the aspect ratio makes the picture fill exactly the size asked for, at the price of
  // stretching it.
  return QPixmap::fromImage(img.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

SpliceDate FromQDate(const QDate& d) { return {d.year(), d.month(), d.day()}; }
// Numbers that form no real day, such as 30 February, give an invalid QDate.
QDate ToQDate(const SpliceDate& d) { return QDate(d.year, d.month, d.day); }

QLabel* Big(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet("QLabel { color: lime; background: black; font-size: 20pt; padding: 2px 8px; }");
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setMinimumWidth(90);
  return l;
}

}  // namespace

SpliceDateFormat LocaleDateFormat() {
  const QLocale l = QLocale::system();
  SpliceDateFormat f{l.dateFormat(QLocale::ShortFormat).toStdString(), l.timeFormat(QLocale::LongFormat).toStdString(),
                     {}, {}};
  // Qt counts months from 1 and the vectors from 0, so month m ends up at index m - 1: January at
  // 0 and December at 11.
  for (int m = 1; m <= 12; ++m) {
    f.shortMonths.push_back(l.monthName(m, QLocale::ShortFormat).toStdString());
    f.longMonths.push_back(l.monthName(m, QLocale::LongFormat).toStdString());
  }
  return f;
}

TRLXMainForm::TRLXMainForm(const shell::Settings& s, shell::UiServices& ui, SpliceHost& host,
                           const std::string& customer, QWidget* parent)
    : QDialog(parent), core(s, ui, host, LocaleDateFormat()) {
  core.customer = customer;
  setWindowTitle(S(core.caption()));
  auto* main = new QVBoxLayout(this);

  auto* title = new QHBoxLayout;
  auto* rlx = new QLabel("RLX", this);
  rlx->setStyleSheet("QLabel { color: teal; font-weight: bold; font-size: 20pt; }");
  title->addWidget(rlx);
  title->addWidget(new QLabel(S(customer), this));
  title->addStretch();
  main->addLayout(title);

  auto* top = new QHBoxLayout;
  auto* criteria = new QGroupBox("Display Criteria", this);
  auto* cl = new QGridLayout(criteria);
  StartDatePick = new QDateEdit(criteria);
  StartDatePick->setCalendarPopup(true);
  EndDatePick = new QDateEdit(criteria);
  EndDatePick->setCalendarPopup(true);
  MachineCombo = new QComboBox(criteria);
  ProcessCombo = new QComboBox(criteria);
  for (QComboBox* c : {MachineCombo, ProcessCombo}) {
    c->setStyleSheet("QComboBox { color: lime; background: black; }");
    c->setMinimumWidth(160);
  }
  cl->addWidget(new QLabel("Start Date", criteria), 0, 0);
  cl->addWidget(StartDatePick, 0, 1);
  cl->addWidget(new QLabel("End Date", criteria), 1, 0);
  cl->addWidget(EndDatePick, 1, 1);
  cl->addWidget(new QLabel("Machine", criteria), 2, 0);
  cl->addWidget(MachineCombo, 2, 1);
  cl->addWidget(new QLabel("Process", criteria), 3, 0);
  cl->addWidget(ProcessCombo, 3, 1);
  auto* status = new QGroupBox("Status", criteria);
  auto* sl = new QVBoxLayout(status);
  bool firstRadio = true;
  for (const char* t : {"All", "All Known", "Pass", "Fail", "Not Known"}) {
    auto* r = new QRadioButton(t, status);
    r->setChecked(firstRadio);
    firstRadio = false;
    sl->addWidget(r);
    connect(r, &QRadioButton::clicked, this, [this] { refresh(); });
  }
  status->setEnabled(false);
  cl->addWidget(status, 0, 2, 4, 1);
  top->addWidget(criteria);

  auto* previewBox = new QVBoxLayout;
  Preview = new QLabel(this);
  Preview->setFixedSize(277, 221);
  Preview->setAlignment(Qt::AlignCenter);
  Preview->setStyleSheet("QLabel { background: black; }");
  previewBox->addWidget(Preview);
  ItemSelected = new QLabel("Item Selected : ", this);
  previewBox->addWidget(ItemSelected);
  top->addLayout(previewBox);
  main->addLayout(top);

  ListView1 = new QTreeWidget(this);
  ListView1->setColumnCount(5);
  ListView1->setHeaderLabels({"id", "Machine", "Process", "Date", "Pass"});
  ListView1->header()->resizeSection(2, 200);
  ListView1->header()->resizeSection(3, 200);
  ListView1->header()->resizeSection(4, 100);
  ListView1->setRootIsDecorated(false);
  // Spares the view from measuring each row, which matters with long lists. It holds as long as
  // the rows have the same height.
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setAlternatingRowColors(true);
  main->addWidget(ListView1, 1);

  auto* totals = new QHBoxLayout;
  TotalInRange = Big("0", this);
  TotalOk = Big("0", this);
  TotalNg = Big("0", this);
  Rate = Big("0%", this);
  const std::pair<const char*, QLabel*> boxes[] = {
      {"Total in Range", TotalInRange}, {"Total OK", TotalOk}, {"Total NG", TotalNg}, {"Sucess Rate", Rate}};
  for (const auto& [text, label] : boxes) {
    auto* v = new QVBoxLayout;
    v->addWidget(new QLabel(text, this));
    v->addWidget(label);
    totals->addLayout(v);
  }
  totals->addStretch();
  auto* buttons = new QVBoxLayout;
  BitBtn1 = new QPushButton("View Selected", this);
  BitBtn2 = new QPushButton("Close", this);
  PrintBut = new QPushButton("Print", this);
  PrintBut->setEnabled(false);
  for (QPushButton* b : {BitBtn1, BitBtn2, PrintBut}) buttons->addWidget(b);
  totals->addLayout(buttons);
  auto* admin = new QGroupBox("Admin", this);
  auto* al = new QGridLayout(admin);
  BitBtn8 = new QPushButton("Admin Login", admin);
  AddBut = new QPushButton("Add/Import", admin);
  StatusBut = new QPushButton("Update Status", admin);
  DeleteRecBut = new QPushButton("Delete Selected Record", admin);
  DeleteMoviesBut = new QPushButton("Delete Selected Movies", admin);
  DeletePassedBut = new QPushButton("Delete Passed Movies", admin);
  PrefsBut = new QPushButton("Preferences", admin);
  // Fills two columns row by row: BitBtn8 is number 0 and goes to row 0, column 0, while
  // DeleteRecBut is number 3 and goes to row 1, column 1.
  int i = 0;
  for (QPushButton* b : {BitBtn8, AddBut, StatusBut, DeleteRecBut, DeleteMoviesBut, DeletePassedBut, PrefsBut})
    al->addWidget(b, i / 2, i % 2), ++i;
  // Of the admin buttons only the login is usable at first. login() enables AddBut, StatusBut and
  // DeleteRecBut.
  for (QPushButton* b : {AddBut, StatusBut, DeleteRecBut, DeleteMoviesBut, DeletePassedBut, PrefsBut})
    b->setEnabled(false);
  totals->addWidget(admin);
  main->addLayout(totals);

  StartDatePick->setDate(ToQDate(core.start));
  EndDatePick->setDate(ToQDate(core.end));
  // editingFinished comes when the user confirms or leaves the field, so the list is not refreshed
  // for every half-typed date.
  connect(StartDatePick, &QDateEdit::editingFinished, this, [this] {
    core.start = FromQDate(StartDatePick->date());
    refresh();
  });
  connect(EndDatePick, &QDateEdit::editingFinished, this, [this] {
    core.end = FromQDate(EndDatePick->date());
    refresh();
  });
  // activated reports only choices made by the user. Clearing and refilling the combos in start()
  // therefore does not run refresh().
  connect(MachineCombo, &QComboBox::activated, this, [this](int i) {
    core.machineIndex = i;
    refresh();
  });
  connect(ProcessCombo, &QComboBox::activated, this, [this](int i) {
    core.processIndex = i;
    refresh();
  });
  connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The item is null when the list no longer has a current row; the selection in core then stays
    // untouched.
    if (!item) return;
    // showRows() adds the rows in the order of core.rows, so the position in the list is the row
    // number that core expects.
    core.select(ListView1->indexOfTopLevelItem(item));
    showSelection();
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { core.viewSelected(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn8, &QPushButton::clicked, this, [this] { login(); });
  connect(AddBut, &QPushButton::clicked, this, [this] { addImport(); });
  connect(StatusBut, &QPushButton::clicked, this, [this] { updateStatus(); });
  connect(DeleteRecBut, &QPushButton::clicked, this, [this] {
    core.deleteSelected();
    showRows();
  });
  resize(900, 700);
}

void TRLXMainForm::start() {
  // Override cursors form a stack, so each one set needs exactly one restore. The catch block sees
  // to that when core.show() throws, and then passes the exception on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    core.show();
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  // The row number chosen in a combo goes back to core as machineIndex or processIndex, so the
  // entries must keep core's own order, without sorting or filtering.
  MachineCombo->clear();
  for (const std::string& m : core.machines) MachineCombo->addItem(S(m));
  ProcessCombo->clear();
  for (const std::string& p : core.processes) ProcessCombo->addItem(S(p));
  showRows();
}

void TRLXMainForm::refresh() {
  core.refresh();
  showRows();
}

void TRLXMainForm::showRows() {
  // Without the block, marking the current row below would fire currentItemChanged and call
  // core.select() while its selection is only being displayed.
  QSignalBlocker block(ListView1);
  ListView1->clear();
  // The items are created without a parent and handed over in one call, after which the tree owns
  // them. Their fields follow the order of the header labels.
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(core.rows.size()));
  for (const SpliceMonitorCore::Row& r : core.rows)
    items << new QTreeWidgetItem({S(r.id), S(r.machine), S(r.process), S(r.date), S(r.pass)});
  ListView1->addTopLevelItems(items);
  TotalInRange->setText(QString::number(core.totalInRange));
  TotalOk->setText(QString::number(core.totalOk));
  TotalNg->setText(QString::number(core.totalNg));
  Rate->setText(S(core.rate));
  // A negative index, or one past the end, marks no row.
  if (core.selected >= 0 && core.selected < ListView1->topLevelItemCount())
    ListView1->setCurrentItem(ListView1->topLevelItem(core.selected));
  // The handler that normally does this is blocked here, so the label and the preview have to be
  // updated by hand.
  showSelection();
}

void TRLXMainForm::showSelection() {
  ItemSelected->setText(S(core.itemSelected));
  // The first frame is read from the movie again on each call, so the picture follows
  // core.previewMovie even when the same row stays selected.
  Preview->setPixmap(MoviePicture(core.previewMovie, Preview->size()));
}

void TRLXMainForm::login() {
  TRLXAutoForm auth(this);
  if (auth.exec() != QDialog::Accepted) return;
  // core decides about the password. If it refuses, the buttons stay as they were and no message
  // is shown from here.
  if (core.login(auth.Password->text().toStdString()))
    for (QPushButton* b : {AddBut, StatusBut, DeleteRecBut}) b->setEnabled(true);
}

void TRLXMainForm::addImport() {
  TRLXAddFrm add(core.addMachines(), core.addProcesses(), this);
  if (add.exec() != QDialog::Accepted) {
    // Cancelling the dialog also refreshes the list, so it shows core's current rows in either
    // case.
    refresh();
    return;
  }
  // The wait cursor covers only core.add(). It is restored before start(), which sets and restores
  // its own, and also before an exception leaves this method.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    core.add(add.request());
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  // A full start() and not just refresh(), because the new record can name a machine or process
  // that the filter combos do not hold yet.
  start();
}

void TRLXMainForm::updateStatus() {
  if (core.selected < 0) return;
  // The selected row also indexes core.events, so events and rows have to run in parallel. The
  // dialog takes id and status by value, and the reference is not used after updateStatus(), which
  // may change the list.
  const SpliceEvent& e = core.events[static_cast<size_t>(core.selected)];
  TRLXStatForm stat(e.id, e.status, this);
  if (stat.exec() == QDialog::Accepted) core.updateStatus(stat.chosen());
  showRows();
}

TRLXAddFrm::TRLXAddFrm(const std::vector<std::string>& machines, const std::vector<std::string>& processes,
                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("RLX Add Record");
  auto* main = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* event = new QGroupBox("Event Info", this);
  auto* ef = new QFormLayout(event);
  DatePick = new QDateTimeEdit(QDateTime::currentDateTime(), event);
  DatePick->setCalendarPopup(true);
  // Only the display follows the system's locale. request() writes the date in a fixed form, so
  // the record does not depend on the user's settings.
  DatePick->setDisplayFormat(S(LocaleDateFormat().date + " " + LocaleDateFormat().time));
  // Machine, process and rate take typed text: the first event of an empty
  // database names its own.
  Mcombo = new QComboBox(event);
  Mcombo->setEditable(true);
  for (const std::string& m : machines) Mcombo->addItem(S(m));
  Scombo = new QComboBox(event);
  // The position is what request() passes on as status: Pass is 0, Fail 1 and Not Known 2.
  // TRLXStatForm uses the same numbers, so the entries must not be reordered.
  Scombo->addItems({"Pass", "Fail", "Not Known"});
  PCombo = new QComboBox(event);
  PCombo->setEditable(true);
  for (const std::string& p : processes) PCombo->addItem(S(p));
  ef->addRow("Date", DatePick);
  ef->addRow("Machine", Mcombo);
  ef->addRow("Status", Scombo);
  ef->addRow("Process", PCombo);
  row->addWidget(event);
  auto* media = new QGroupBox("Media Info", this);
  auto* mf = new QFormLayout(media);
  TZSpin = new QSpinBox(media);
  // A spin box runs from 0 to 99 by default and would refuse negative or larger values.
  TZSpin->setRange(INT_MIN, INT_MAX);
  SRCombo = new QComboBox(media);
  SRCombo->setEditable(true);
  SRCombo->addItems({"60", "125", "250", "500", "1000", "2000"});
  // Entries count from 0, so this selects "500". Other rates can be typed, as the box is editable.
  SRCombo->setCurrentIndex(3);
  mf->addRow("TZero", TZSpin);
  mf->addRow("FPS", SRCombo);
  row->addWidget(media);
  Preview = new QLabel(this);
  Preview->setFixedSize(160, 128);
  Preview->setAlignment(Qt::AlignCenter);
  Preview->setStyleSheet("QLabel { background: black; }");
  row->addWidget(Preview);
  main->addLayout(row);
  auto* file = new QHBoxLayout;
  file->addWidget(new QLabel("Data File", this));
  DataFileEdit = new QLineEdit(this);
  file->addWidget(DataFileEdit, 1);
  BitBtn1 = new QPushButton("Browse", this);
  file->addWidget(BitBtn1);
  main->addLayout(file);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  main->addWidget(buttons);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, "Data File", DataFileEdit->text(), "AVI (*.avi);;All (*)");
    // Cancelling the file dialog returns an empty string, and the path entered before is kept.
    if (!f.isEmpty()) DataFileEdit->setText(f);
    // Runs after a cancel too, which brings the preview in line with a path typed by hand, since
    // typing alone does not update it.
    showPreview();
  });
  showPreview();
}

void TRLXAddFrm::showPreview() {
  // With an error_code the file test answers false for a path it cannot examine, where the plain
  // overload would throw. Missing files and directories get the stock picture.
  std::error_code ec;
  const std::string f = DataFileEdit->text().toStdString();
  Preview->setPixmap(MoviePicture(!f.empty() && std::filesystem::is_regular_file(f, ec) ? f : std::string(),
                                  Preview->size()));
}

SpliceMonitorCore::AddRequest TRLXAddFrm::request() const {
  SpliceMonitorCore::AddRequest r;
  // HH counts the hours from 0 to 23, so three in the afternoon exactly is written as
  // 15:00:00.000. With its fixed width and the year first, the text sorts in order of time.
  r.dateTime = DatePick->dateTime().toString("yyyy-MM-dd HH:mm:ss.zzz").toStdString();
  r.machine = Mcombo->currentText().toStdString();
  r.process = PCombo->currentText().toStdString();
  r.status = Scombo->currentIndex();
  r.tzero = TZSpin->value();
  // The rate goes out as text with outer spaces removed, so a typed " 500 " becomes "500".
  // Machine, process and file name are passed on exactly as entered.
  r.fps = SRCombo->currentText().trimmed().toStdString();
  r.dataFile = DataFileEdit->text().toStdString();
  return r;
}

TRLXAutoForm::TRLXAutoForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Authorize");
  auto* main = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Password", this));
  // login() reads this field after exec() has returned, which works because the form is a local
  // variable there and still exists.
  Password = new QLineEdit(this);
  Password->setEchoMode(QLineEdit::Password);
  row->addWidget(Password);
  main->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  main->addWidget(buttons);
}

TRLXStatForm::TRLXStatForm(int64_t id, int64_t status, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Update Status");
  auto* main = new QVBoxLayout(this);
  main->addWidget(new QLabel(S("Status for Event : " + std::to_string(id)), this));
  auto* group = new QGroupBox("Change Status", this);
  auto* gl = new QVBoxLayout(group);
  const char* texts[4] = {"OK", "FAIL", "Not Known", "Exception"};
  // Button i stands for status i, so a record with status 1 opens with FAIL marked. A status
  // outside 0 to 3 leaves all four unmarked. Their common parent makes the buttons exclude each
  // other.
  for (int i = 0; i < 4; ++i) {
    choices[i] = new QRadioButton(texts[i], group);
    choices[i]->setChecked(status == i);
    gl->addWidget(choices[i]);
  }
  main->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  main->addWidget(buttons);
}

// Gives the number of the marked button, the same code the constructor took as status. The result
// is -1 when none is marked, as when the form opened with a status outside 0 to 3 and nothing was
// clicked.
int TRLXStatForm::chosen() const {
  for (int i = 0; i < 4; ++i)
    if (choices[i]->isChecked()) return i;
  return -1;
}

}  // namespace zen::channels
