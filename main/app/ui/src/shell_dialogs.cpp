/*
 * Builds four dialogs in code and connects them to shell objects that hold the state behind them.
 * The preferences copy a model to their controls and back. The updater runs its connection and its
 * download one after the other on a worker thread, and handles each result on the window's thread.
 * The game window draws a board that a timer and the arrow keys move, and the About box shows
 * pictures, rolls credits and can open the game. Cancelling or destroying the updater must stop
 * its worker first, as the worker uses the window's members.
 */
#include "zen/app/ui/shell_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResource>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>

#include "zen/fetch/ftp.h"

#ifndef ZENTARO_UPDATE_URL
// The build may define its own address; this one applies otherwise, and the environment can still
// override it in DefaultServer.
#define ZENTARO_UPDATE_URL "ftp://update.zentaro.invalid/"
#endif
#ifndef ZENTARO_DOWNLOAD_URL
#define ZENTARO_DOWNLOAD_URL "https://www.zentaro.invalid/download"
#endif

namespace zen::app {

namespace {

// Red is the lowest byte: 0x000080 gives a dark red, not a dark blue.
QColor FromBgr(uint32_t c) {
  return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// Null widgets are left out, so the same helper makes rows of one, two or three. The layout has no
// parent yet; the layout or group it is added to takes it over.
QHBoxLayout* Row(QWidget* a, QWidget* b = nullptr, QWidget* c = nullptr) {
  auto* l = new QHBoxLayout;
  for (QWidget* w : {a, b, c})
    if (w) l->addWidget(w);
  return l;
}

QGroupBox* Group(const QString& title, QLayout* inner) {
  auto* g = new QGroupBox(title);
  g->setLayout(inner);
  return g;
}

// Gives for example "Arial, 10 pt, bold". Underline and strike-out are not named; showFont makes
// them visible in the label's own font.
QString FontText(const shell::DefaultFont& f) {
  QString t = QString::fromStdString(f.name) + ", " + QString::number(f.size) + " pt";
  if (f.bold) t += ", bold";
  if (f.italic) t += ", italic";
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// Preferences

PreferencesDialog::PreferencesDialog(shell::PreferencesModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  setWindowTitle("Preferences");
  setObjectName("preDialog");
  auto* top = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  top->addWidget(tabs_);

  // "General"
  auto* general = new QWidget;
  auto* g = new QGridLayout(general);
  // Controls made without a parent get one when their layout is set on the page, and the page goes
  // to the tab widget, so closing the dialog frees them all.
  PlaySpeedSpin = new QSpinBox;
  PlaySpeedSpin->setObjectName("PlaySpeedSpin");
  PlaySpeedSpin->setRange(shell::PreferencesModel::kMinSpeed, shell::PreferencesModel::kMaxSpeed);
  // The arrows only, as in the Control bar.
  PlaySpeedSpin->findChild<QLineEdit*>()->setReadOnly(true);
  SkipFrameCheck = new QCheckBox("Skip Frame to Maintain Speed");
  SkipFrameCheck->setObjectName("SkipFrameCheck");
  auto* speed = new QVBoxLayout;
  speed->addLayout(Row(PlaySpeedSpin, new QLabel("fps")));
  speed->addWidget(SkipFrameCheck);
  g->addWidget(Group("Main Play Speed", speed), 0, 0);
  DefFPSSPin = new QSpinBox;
  DefFPSSPin->setObjectName("DefFPSSPin");
  // The lower limit keeps a frame rate of zero from being entered.
  DefFPSSPin->setRange(1, 1000000);
  auto* fps = new QVBoxLayout;
  fps->addLayout(Row(DefFPSSPin, new QLabel("FPS")));
  g->addWidget(Group("Default FPS", fps), 0, 1);

  // Makes a path box with its "..." button and stores both through the references. The members are
  // therefore set only after this has run for them, which has to be before the connections below
  // and fromModel.
  auto folder = [](QLineEdit*& edit, QPushButton*& button, const char* editName, const char* buttonName) {
    edit = new QLineEdit;
    edit->setObjectName(editName);
    button = new QPushButton("...");
    button->setObjectName(buttonName);
    button->setFixedWidth(30);
    return Row(edit, button);
  };
  g->addWidget(Group("Default Directory", folder(path, Button1, "path", "Button1")), 1, 0, 1, 2);
  g->addWidget(Group("Template Directory", folder(Tpath, Button2, "Tpath", "Button2")), 2, 0, 1, 2);
  g->addWidget(Group("Temp Directory", folder(tempPathEdit, Button3, "tempPathEdit", "Button3")), 3, 0, 1, 2);
  auto* mme = new QGridLayout;
  mme->addWidget(new QLabel("MME Database"), 0, 0);
  mme->addLayout(folder(mmedbLE, mmedbButton, "mmedbLE", "mmedbButton"), 0, 1);
  mme->addWidget(new QLabel("MME Images"), 1, 0);
  mme->addLayout(folder(mmeipathLE, mmeipathButton, "mmeipathLE", "mmeipathButton"), 1, 1);
  g->addWidget(Group("MME Directories", mme), 4, 0, 1, 2);

  TimingsFrames = new QRadioButton("Frame Number");
  TimingsSeconds = new QRadioButton("Timings (Seconds)");
  // The group makes its buttons exclusive and belongs to the dialog, not to a layout.
  auto* timingsGroup = new QButtonGroup(this);
  timingsGroup->addButton(TimingsFrames);
  timingsGroup->addButton(TimingsSeconds);
  auto* units = new QVBoxLayout;
  units->addWidget(TimingsFrames);
  units->addWidget(TimingsSeconds);
  auto* timings = Group("Playback Units", units);
  timings->setObjectName("TimingsRB");
  g->addWidget(timings, 5, 0);
  AutoZoomOnLoad = new QCheckBox("Auto Zoom When Loading A File");
  AutoZoomOnLoad->setObjectName("AutoZoomOnLoad");
  auto* load = new QVBoxLayout;
  load->addWidget(AutoZoomOnLoad);
  g->addWidget(Group("Load File Options", load), 5, 1);

  VidBkColour = new QPushButton("Set Colour");
  VidBkColour->setObjectName("VidBkColour");
  BitBtn5 = new QPushButton("Default Font");
  BitBtn5->setObjectName("BitBtn5");
  DefFontSt = new QLabel;
  DefFontSt->setObjectName("DefFontSt");
  DefFontSt->setMinimumWidth(160);
  g->addLayout(Row(VidBkColour, new QLabel("Video Window Back Colour")), 6, 0);
  g->addLayout(Row(BitBtn5, DefFontSt), 6, 1);
  tabs_->addTab(general, "General");

  // "MME Preferences"
  auto* mmeTab = new QWidget;
  auto* m = new QVBoxLayout(mmeTab);
  defCLinebutton = new QPushButton("Line");
  DefCCrossbutn = new QPushButton("Cross");
  DefCboxbtn = new QPushButton("Box");
  // The cursor style is not a setting anywhere; the buttons show the choice
  // the graphs use and edit nothing.
  for (QPushButton* b : {defCLinebutton, DefCCrossbutn, DefCboxbtn}) b->setEnabled(false);
  defCLinebutton->setObjectName("defCLinebutton");
  DefCCrossbutn->setObjectName("DefCCrossbutn");
  DefCboxbtn->setObjectName("DefCboxbtn");
  auto* cursor = new QVBoxLayout;
  cursor->addWidget(new QLabel("Cursor Style"));
  cursor->addLayout(Row(defCLinebutton, DefCCrossbutn, DefCboxbtn));
  FixXCheck = new QCheckBox("Fix x-Axis Range");
  FixXCheck->setObjectName("FixXCheck");
  XMinFloatEdit = new QDoubleSpinBox;
  XMaxFloatEdit = new QDoubleSpinBox;
  XMinFloatEdit->setObjectName("XMinFloatEdit");
  XMaxFloatEdit->setObjectName("XMaxFloatEdit");
  for (QDoubleSpinBox* b : {XMinFloatEdit, XMaxFloatEdit}) {
    // The box rounds to three decimals, so 1.23456 from the model is shown, and later read back,
    // as 1.235.
    b->setDecimals(3);
    b->setRange(shell::PreferencesModel::kMinX, shell::PreferencesModel::kMaxX);
  }
  cursor->addWidget(FixXCheck);
  cursor->addLayout(Row(new QLabel("Min"), XMinFloatEdit));
  cursor->addLayout(Row(new QLabel("Max"), XMaxFloatEdit));
  m->addWidget(Group("Graph Defaults", cursor));
  ShowImToolCheck = new QCheckBox("Show  Image Tools");
  ShowImToolCheck->setObjectName("ShowImToolCheck");
  m->addWidget(ShowImToolCheck);
  chandispDescription = new QRadioButton("Description");
  chandispIso = new QRadioButton("ISO Code");
  auto* dispGroup = new QButtonGroup(this);
  dispGroup->addButton(chandispDescription);
  dispGroup->addButton(chandispIso);
  auto* disp = new QVBoxLayout;
  disp->addWidget(chandispDescription);
  disp->addWidget(chandispIso);
  auto* chandisp = Group("Display Channels as ", disp);
  chandisp->setObjectName("chandispRG");
  OrderAscending = new QRadioButton("Ascending");
  OrderDescending = new QRadioButton("Decending");
  OrderOriginal = new QRadioButton("Original");
  auto* orderGroup = new QButtonGroup(this);
  auto* order = new QVBoxLayout;
  for (QRadioButton* r : {OrderAscending, OrderDescending, OrderOriginal}) {
    orderGroup->addButton(r);
    order->addWidget(r);
  }
  auto* chanOrder = Group("Channel Order", order);
  chanOrder->setObjectName("ChanOrderRadio");
  auto* choices = new QHBoxLayout;
  choices->addWidget(chandisp);
  choices->addWidget(chanOrder);
  m->addLayout(choices);
  m->addStretch();
  tabs_->addTab(mmeTab, "MME Preferences");

  OKBtn = new QPushButton("OK");
  OKBtn->setObjectName("OKBtn");
  // Enter presses OK unless another button has the focus.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton("Cancel");
  CancelBtn->setObjectName("CancelBtn");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  top->addLayout(buttons);

  // Serves all five folder buttons. The model first receives what is in the controls, so
  // ChooseFolder works with the unsaved entries. It can change the text passed to it; the result
  // goes into the edit box and reaches the model with the next toModel.
  auto pick = [this](QLineEdit* edit) {
    toModel();
    std::string box = edit->text().toStdString();
    model_.ChooseFolder(box);
    edit->setText(QString::fromStdString(box));
  };
  // pick is copied into each connection, as the local variable is gone once the constructor
  // returns.
  connect(Button1, &QPushButton::clicked, this, [pick, this] { pick(path); });
  connect(Button2, &QPushButton::clicked, this, [pick, this] { pick(Tpath); });
  connect(Button3, &QPushButton::clicked, this, [pick, this] { pick(tempPathEdit); });
  connect(mmedbButton, &QPushButton::clicked, this, [pick, this] { pick(mmedbLE); });
  connect(mmeipathButton, &QPushButton::clicked, this, [pick, this] { pick(mmeipathLE); });
  // The colour, like the font below, is changed in the model itself and then read back for
  // display, so toModel has nothing to copy for either.
  connect(VidBkColour, &QPushButton::clicked, this, [this] {
    model_.ChooseBackColour();
    showColour();
  });
  connect(BitBtn5, &QPushButton::clicked, this, [this] {
    model_.ChooseFont();
    showFont();
  });
  // This signal comes only when the check mark changes, so fromModel sets the enabled state
  // itself.
  connect(FixXCheck, &QCheckBox::toggled, this, [this](bool on) {
    XMinFloatEdit->setEnabled(on);
    XMaxFloatEdit->setEnabled(on);
  });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Comes last, because it writes to every control made above.
  fromModel();
}

// The style names the button's object, so nothing else picks it up. The caption turns white on
// colours darker than the middle lightness.
void PreferencesDialog::showColour() {
  const QColor c = FromBgr(model_.c.vidBkColour);
  VidBkColour->setStyleSheet(QString("QPushButton#VidBkColour { background: %1; color: %2; }")
                                 .arg(c.name(), c.lightness() < 128 ? "white" : "black"));
}

void PreferencesDialog::showFont() {
  const shell::DefaultFont& f = model_.font();
  QFont font(QString::fromStdString(f.name));
  // Qt needs a point size above zero, so the sample is drawn at 10 points when none is set.
  font.setPointSize(f.size > 0 ? f.size : 10);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  DefFontSt->setFont(font);
  DefFontSt->setText(FontText(f));
  DefFontSt->setStyleSheet(QString("color: %1;").arg(FromBgr(f.colour).name()));
}

// Fills the controls from the model. In the radio groups an unknown number selects the first
// choice: a chanOrder of 7 shows Ascending, and toModel then writes 0. Checking one button clears
// the others of its group. Numbers outside a spin box's range are moved to its nearest limit.
void PreferencesDialog::fromModel() {
  const shell::PreferencesControls& c = model_.c;
  PlaySpeedSpin->setValue(c.playSpeed);
  SkipFrameCheck->setChecked(c.skipFrame);
  DefFPSSPin->setValue(c.defFps);
  path->setText(QString::fromStdString(c.path));
  Tpath->setText(QString::fromStdString(c.tpath));
  tempPathEdit->setText(QString::fromStdString(c.tempPath));
  mmedbLE->setText(QString::fromStdString(c.mmedb));
  mmeipathLE->setText(QString::fromStdString(c.mmeipath));
  (c.timings == 1 ? TimingsSeconds : TimingsFrames)->setChecked(true);
  AutoZoomOnLoad->setChecked(c.autoZoom);
  FixXCheck->setChecked(c.fixX);
  XMinFloatEdit->setValue(c.xMin);
  XMaxFloatEdit->setValue(c.xMax);
  // Needed although toggled is connected: a new check box is off, so setting it to off sends no
  // signal and the two boxes would stay enabled.
  XMinFloatEdit->setEnabled(c.fixX);
  XMaxFloatEdit->setEnabled(c.fixX);
  ShowImToolCheck->setChecked(c.showImTool);
  (c.chandisp == 1 ? chandispIso : chandispDescription)->setChecked(true);
  (c.chanOrder == 2 ? OrderOriginal : c.chanOrder == 1 ? OrderDescending : OrderAscending)->setChecked(true);
  showColour();
  showFont();
}

// The reverse of fromModel, and the numbers must match there: 2 for Original, 1 for Descending, 0
// for Ascending. New controls need a line in both functions.
void PreferencesDialog::toModel() {
  shell::PreferencesControls& c = model_.c;
  c.playSpeed = PlaySpeedSpin->value();
  c.skipFrame = SkipFrameCheck->isChecked();
  c.defFps = DefFPSSPin->value();
  c.path = path->text().toStdString();
  c.tpath = Tpath->text().toStdString();
  c.tempPath = tempPathEdit->text().toStdString();
  c.mmedb = mmedbLE->text().toStdString();
  c.mmeipath = mmeipathLE->text().toStdString();
  c.timings = TimingsSeconds->isChecked() ? 1 : 0;
  c.autoZoom = AutoZoomOnLoad->isChecked();
  c.fixX = FixXCheck->isChecked();
  c.xMin = XMinFloatEdit->value();
  c.xMax = XMaxFloatEdit->value();
  c.showImTool = ShowImToolCheck->isChecked();
  c.chandisp = chandispIso->isChecked() ? 1 : 0;
  c.chanOrder = OrderOriginal->isChecked() ? 2 : OrderDescending->isChecked() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Updater

namespace {

// There is no default case, so a compiler can warn when a new result is added. A value outside the
// list counts as a failed download.
shell::FetchResult Translate(fetch::FtpResult r) {
  switch (r) {
    case fetch::FtpResult::Ok: return shell::FetchResult::Ok;
    case fetch::FtpResult::NoSession: return shell::FetchResult::NoSession;
    case fetch::FtpResult::NoConnection: return shell::FetchResult::NoConnection;
    case fetch::FtpResult::DownloadFailed: return shell::FetchResult::DownloadFailed;
    case fetch::FtpResult::Cancelled: return shell::FetchResult::Cancelled;
  }
  return shell::FetchResult::DownloadFailed;
}

}  // namespace

UpdaterWindow::Server UpdaterWindow::DefaultServer() {
  Server s;
  const char* env = std::getenv("ZENTARO_UPDATE_URL");
  // An empty environment variable is treated like one that is not set.
  s.url = env && *env ? env : ZENTARO_UPDATE_URL;
  s.user = "zentaro";
  s.password = "quiver";
  s.downloadUrl = ZENTARO_DOWNLOAD_URL;
  return s;
}

UpdaterWindow::UpdaterWindow(shell::UiServices& ui, std::string programVersion, std::filesystem::path tempFolder,
                             Server server, QWidget* parent)
    : QDialog(parent), ui_(ui), version_(std::move(programVersion)), temp_(std::move(tempFolder)),
      server_(std::move(server)) {
  setWindowTitle("Zentaro Updater");
  setObjectName("UIpdaterForm");
  auto* l = new QVBoxLayout(this);
  UpdateMemo = new QPlainTextEdit(this);
  UpdateMemo->setObjectName("UpdateMemo");
  UpdateMemo->setReadOnly(true);
  UpdateMemo->setStyleSheet("QPlainTextEdit { background: silver; color: black; }");
  UpdateMemo->setMinimumSize(380, 200);
  l->addWidget(UpdateMemo);
  l->addWidget(new QLabel("This Feature requires an Internet Connection", this));
  GetUpdateBut = new QPushButton("Check For Update", this);
  GetUpdateBut->setObjectName("GetUpdateBut");
  CancelBut = new QPushButton("Cancel", this);
  CancelBut->setObjectName("CancelBut");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(GetUpdateBut);
  buttons->addStretch();
  buttons->addWidget(CancelBut);
  l->addLayout(buttons);
  connect(GetUpdateBut, &QPushButton::clicked, this, [this] { GetUpdateButClick(); });
  connect(CancelBut, &QPushButton::clicked, this, &UpdaterWindow::reject);
}

// The worker uses the window and its session, so it has to end before the members are destroyed;
// destroying a running std::thread would also end the program.
UpdaterWindow::~UpdaterWindow() { stopWorker(); }

// Cancelling comes before joining, otherwise the join would wait for the whole transfer. The
// calling thread is blocked until the worker returns. Without a session or a running worker
// nothing happens, so it may be called repeatedly.
void UpdaterWindow::stopWorker() {
  if (session_) session_->cancel();
  if (worker_.joinable()) worker_.join();
}

// Escape and closing the window arrive here as well as the Cancel button, since QDialog sends them
// through reject.
void UpdaterWindow::reject() {
  // Cancel aborts a running transfer before the window goes.
  stopWorker();
  // A result may already be waiting in the event queue; with busy_ off, work drops it instead of
  // continuing in a closed window.
  busy_ = false;
  QDialog::reject();
}

// Runs job on a new thread and afterwards calls then on the window's thread. The job must not
// touch widgets, whereas then may, and it may also call work again for the next step.
void UpdaterWindow::work(std::function<shell::FetchResult()> job, std::function<void(shell::FetchResult)> then) {
  // Assigning to a std::thread that is still joinable would end the program.
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this, job = std::move(job), then = std::move(then)] {
    const shell::FetchResult r = job();
    // The queued call moves to the thread of the window. Qt discards it if the window is destroyed
    // before it runs.
    QMetaObject::invokeMethod(this, [this, then, r] {
      // The thread has nothing left to do after posting this call, so the wait is short. It comes
      // before then, which may start the next thread.
      if (worker_.joinable()) worker_.join();
      if (busy_) then(r);
    }, Qt::QueuedConnection);
  });
}

// Each way out of a check that was not cancelled ends here; without it the button would stay
// disabled.
void UpdaterWindow::finish() {
  busy_ = false;
  GetUpdateBut->setEnabled(true);
}

// Runs one check in steps: open the session here, connect on the worker, then download on the
// worker. After opening and after connecting, check_ is told the result and its answer decides
// whether to go on. All changes to check_ and the memo happen on the window's thread; the worker
// only uses the session.
void UpdaterWindow::GetUpdateButClick() {
  if (busy_) return;
  busy_ = true;
  GetUpdateBut->setEnabled(false);
  // An earlier worker has to be gone before session_ is replaced below, because it holds a plain
  // pointer to the old session.
  stopWorker();
  check_ = std::make_unique<shell::UpdateCheck>(ui_, version_, temp_, server_.downloadUrl);
  check_->memo = [this](const std::string& line) { UpdateMemo->appendPlainText(QString::fromStdString(line)); };
  session_ = std::make_unique<fetch::FtpSession>(QApplication::applicationFilePath().toStdString());
  check_->BeginConnect();
  if (!check_->SessionOpened(session_->open())) return finish();
  // The pointer stays valid for both jobs: the session is replaced only in this function, which
  // returns at once while busy_ is set.
  fetch::FtpSession* s = session_.get();
  // The worker gets its own copies of the address and login, so it reads no member of the window.
  const Server server = server_;
  work([s, server] { return Translate(s->connect(server.url, server.user, server.password, true)); },
       [this, s](shell::FetchResult r) {
         if (!check_->Connected(r)) return finish();
         check_->BeginDownload();
         // Taken here, on the window's thread, so that the download job does not need check_.
         const std::filesystem::path local = check_->localCopy();
         work([s, local] { return Translate(s->download(shell::UpdateCheck::kRemoteFile, local)); },
              [this](shell::FetchResult d) {
                // A failed download is reported in the same way, and finish follows in either
                // case.
                check_->Downloaded(d);
                finish();
              });
       });
}

// ---------------------------------------------------------------------------
// Game

namespace {

// Indexed by the colour number of a cell. Entry 0 is black like the background; eventFilter skips
// board cells with that value.
const QColor kGameColours[11] = {Qt::black,          QColor(255, 0, 0),   QColor(255, 255, 0), QColor(0, 128, 128),
                                 QColor(0, 0, 255),  QColor(128, 0, 128), QColor(0, 255, 0),   QColor(255, 0, 255),
                                 QColor(0, 255, 255), QColor(128, 0, 0),  QColor(192, 192, 192)};

void PaintCell(QPainter& p, const QRect& r, int colour) {
  // Numbers outside the table are moved to its ends, so 12 is painted like 10.
  const QColor c = kGameColours[std::clamp(colour, 0, 10)];
  p.fillRect(r, c);
  // A bumped, soft edge: light above and left, dark below and right.
  p.setPen(c.lighter(160));
  // The corners of a QRect lie inside it, so the edges are drawn over the fill and do not reach
  // the neighbouring cell.
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(c.darker(180));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

GameWindow::GameWindow(uint32_t seed, QWidget* parent) : QDialog(parent), board_(seed) {
  setWindowTitle("All play and No work...");
  setObjectName("GameBoard");
  setStyleSheet("QDialog { background: black; } QLabel { color: white; }");
  auto* l = new QHBoxLayout(this);
  GameGrid = new QWidget(this);
  GameGrid->setObjectName("GameGrid");
  GameGrid->setFixedSize(203, 403);
  // The grid is a plain widget without a paint method of its own; eventFilter draws it, and the
  // preview too.
  GameGrid->installEventFilter(this);
  l->addWidget(GameGrid);
  auto* side = new QVBoxLayout;
  side->addWidget(new QLabel("Next:", this));
  PreviewGrid = new QWidget(this);
  PreviewGrid->setObjectName("PreviewGrid");
  PreviewGrid->setFixedSize(67, 67);
  PreviewGrid->installEventFilter(this);
  side->addWidget(PreviewGrid);
  LabScore = new QLabel(this);
  LabLine = new QLabel(this);
  lablevel = new QLabel(this);
  labEnd = new QLabel("Game Over", this);
  labEnd->setObjectName("labEnd");
  labEnd->setStyleSheet("color: red; font-weight: bold;");
  labEnd->hide();
  for (QLabel* lab : {LabScore, LabLine, lablevel, labEnd}) side->addWidget(lab);
  side->addStretch();
  l->addLayout(side);
  setFocusPolicy(Qt::StrongFocus);
  // The board reports its changes through this callback, so the timer and the keys only have to
  // move the piece and never repaint anything themselves.
  board_.changed = [this] { refresh(); };
  connect(&timer_, &QTimer::timeout, this, [this] {
    // The piece drops first, since that can end the game or change the level that the next two
    // lines look at.
    board_.Drop();
    if (board_.gameOver()) timer_.stop();
    // The pace follows the level.
    if (timer_.interval() != board_.delay()) timer_.setInterval(board_.delay());
  });
  timer_.setInterval(board_.delay());
  // The labels were made without text, and no change of the board has filled them yet.
  refresh();
  // Started from the event loop, once the window is up.
  QTimer::singleShot(0, this, [this] {
    // The window is the context of this call, so it does not run if the window has gone by then.
    if (!board_.gameOver()) timer_.start();
  });
}

void GameWindow::refresh() {
  LabScore->setText(QString("Score: %1").arg(board_.score()));
  LabLine->setText(QString("Lines: %1").arg(board_.lines()));
  lablevel->setText(QString("Level: %1").arg(board_.level()));
  labEnd->setVisible(board_.gameOver());
  // update only asks for a paint event, so several changes in a row can end in a single repaint.
  GameGrid->update();
  PreviewGrid->update();
}

// Draws the two grids when they are due for painting. Returning true keeps the event from the
// widget itself; all other events take the normal path.
bool GameWindow::eventFilter(QObject* o, QEvent* e) {
  if (e->type() != QEvent::Paint || (o != GameGrid && o != PreviewGrid)) return QDialog::eventFilter(o, e);
  auto* w = static_cast<QWidget*>(o);
  // Qt allows painting on a widget only during its paint event, which is the case here.
  QPainter p(w);
  p.fillRect(w->rect(), Qt::black);
  if (o == GameGrid) {
    p.setPen(Qt::red);
    // An outline drawn with a thin pen is one pixel larger than its rectangle. For the width of
    // 203 the reduced one puts the right line at x = 202, the last visible column.
    p.drawRect(w->rect().adjusted(0, 0, -1, -1));
    const int cw = w->width() / shell::GameBoard::kCols, ch = w->height() / shell::GameBoard::kRows;
    // A cell of 0 is empty and stays black; any other value is its colour number.
    for (int r = 0; r < shell::GameBoard::kRows; ++r)
      for (int c = 0; c < shell::GameBoard::kCols; ++c)
        if (int v = board_.cell(r, c)) PaintCell(p, QRect(c * cw + 1, r * ch + 1, 21 - 2, 21 - 2), v);
  } else {
    const auto& next = board_.next();
    const shell::GameBoard::Matrix& m = shell::GameBoard::Shape(next.shape, next.rotation);
    // The width of 67 gives cells of 16 pixels, each painted 15 wide after a gap of one: the last
    // column covers x = 49 to 63.
    const int cw = w->width() / 4;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        if (m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
          PaintCell(p, QRect(c * cw + 1, r * cw + 1, 17 - 2, 17 - 2), next.colour);
  }
  return true;
}

// The four game keys are accepted here. Others go to QDialog, so Escape still closes the window.
// The redraw follows through the board's changed callback.
void GameWindow::keyPressEvent(QKeyEvent* e) {
  using M = shell::GameBoard::Move;
  switch (e->key()) {
    case Qt::Key_Left: board_.MovePiece(M::Left); break;
    case Qt::Key_Right: board_.MovePiece(M::Right); break;
    case Qt::Key_Down: board_.MovePiece(M::Down); break;
    case Qt::Key_Space: board_.MovePiece(M::Rotate); break;
    default: QDialog::keyPressEvent(e); return;
  }
  e->accept();
}

// ---------------------------------------------------------------------------
// About box

namespace {

// Both pointers refer to string literals, so an entry owns nothing.
struct Credit {
  const char* name;
  const char* picture;
};
const Credit kCredits[3] = {{"Programming by the Zentaro team", ":/zetsares/CREDIT0"},
                            {"Pictures drawn for Zentaro", ":/zetsares/CREDIT1"},
                            {"Tested by everyone who reported a fault", ":/zetsares/CREDIT2"}};

// The plain pictures when the resource file is missing.
QPixmap Plain(int w, int h, const QColor& c, const QString& text) {
  QPixmap pm(w, h);
  pm.fill(c);
  QPainter p(&pm);
  p.setPen(Qt::white);
  p.drawText(pm.rect(), Qt::AlignCenter, text);
  return pm;
}

}  // namespace

// The window flags leave a title bar without a close button. The dialog works without its resource
// file too: an error is shown first, and plain pictures stand in.
AboutBox::AboutBox(shell::UiServices& ui, const std::string& versionText, QDate today, Links links,
                   const std::string& resourceFile, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), ui_(ui), links_(std::move(links)),
      resource_(resourceFile) {
  setWindowTitle("About Zentaro");
  setObjectName("Aboutform");
  // The file is registered only if it exists. The flag records success, and the destructor and
  // showCredit go by it.
  loaded_ = QFileInfo::exists(QString::fromStdString(resource_)) &&
            QResource::registerResource(QString::fromStdString(resource_));
  if (!loaded_) ui_.Error("Missing DLL - ZETSARES.DLL");

  auto* l = new QVBoxLayout(this);
  auto* panel = new QWidget(this);
  panel->setObjectName("BlackPanel");
  panel->setAutoFillBackground(true);
  panel->setStyleSheet("QWidget#BlackPanel { background: black; } QLabel { color: white; }");
  auto* pl = new QVBoxLayout(panel);
  Image1 = new QLabel(panel);
  Image1->setObjectName("Image1");
  // On 1 April, by the date passed in, another top picture is chosen; on all other days it is
  // ABOUTTOP.
  const bool april = today.month() == 4 && today.day() == 1;
  QPixmap top = loaded_ ? QPixmap(april ? ":/zetsares/FOOLEGG" : ":/zetsares/ABOUTTOP") : QPixmap();
  // The pixmap is also null when the resource file is registered but lacks this picture, so the
  // plain one covers both cases.
  Image1->setPixmap(top.isNull() ? Plain(360, 120, QColor(20, 30, 70), "Zentaro") : top);
  pl->addWidget(Image1, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  Image2 = new QLabel(panel);
  Image2->setObjectName("Image2");
  QPixmap lens = loaded_ ? QPixmap(":/zetsares/ABOUTLENS") : QPixmap();
  Image2->setPixmap(lens.isNull() ? Plain(64, 64, QColor(40, 40, 40), "") : lens);
  row->addWidget(Image2);
  auto* texts = new QVBoxLayout;
  Label1 = new QLabel("Version 5.0", panel);
  Label1->setObjectName("Label1");
  QFont big = Label1->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  Label1->setFont(big);
  BuildLab = new QLabel(QString::fromStdString(versionText), panel);
  BuildLab->setObjectName("BuildLab");
  Contact1 = new QLabel("If there are any requirements not fulfilled, please", panel);
  Contact2 = new QLabel("click here to contact us and discuss our future developments.", panel);
  Contact1->setObjectName("Contact1");
  Contact2->setObjectName("Contact2");
  Contact2->setCursor(Qt::PointingHandCursor);
  Contact2->setStyleSheet("color: #8fb4ff; text-decoration: underline;");
  for (QLabel* lab : {Label1, BuildLab, Contact1, Contact2}) texts->addWidget(lab);
  row->addLayout(texts);
  pl->addLayout(row);
  l->addWidget(panel);

  auto* creditPanel = new QWidget(this);
  creditPanel->setObjectName("CreditPanel");
  auto* cl = new QVBoxLayout(creditPanel);
  cl->addWidget(new QLabel("Graphing assisted by QCustomPlot", creditPanel));
  cl->addWidget(new QLabel("Imaging assisted by OpenCV and Qt", creditPanel));
  l->addWidget(creditPanel);

  auto* buttons = new QHBoxLayout;
  BitBtn3 = new QPushButton(this);
  BitBtn3->setObjectName("BitBtn3");
  // Reuses the lens picture, so Image2 must have its pixmap by now, be it the loaded or the plain
  // one.
  BitBtn3->setIcon(QIcon(Image2->pixmap()));
  BitBtn3->setIconSize(QSize(24, 24));
  BitBtn3->setToolTip(QString::fromStdString(links_.web));
  BitBtn1 = new QPushButton("OK", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  buttons->addWidget(BitBtn3);
  buttons->addStretch();
  buttons->addWidget(BitBtn1);
  l->addLayout(buttons);

  // A QLabel has no signal for a click, so eventFilter watches these three for the release of a
  // mouse button.
  for (QLabel* lab : {Image1, Label1, Contact2}) lab->installEventFilter(this);
  connect(BitBtn3, &QPushButton::clicked, this, [this] { ui_.OpenUrl(links_.web); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    // The timer would otherwise go on changing the labels after the dialog has closed, for as long
    // as the object exists.
    stopCredits();
    accept();
  });
  // The interval is set here, but the timer runs only from RunCredits on.
  credits_.setInterval(2000);
  connect(&credits_, &QTimer::timeout, this, [this] { showCredit(); });
}

AboutBox::~AboutBox() {
  // Only a successful registration is undone, under the same file name.
  if (loaded_) QResource::unregisterResource(QString::fromStdString(resource_));
}

// Turns the version and contact labels into the credits display; nothing here turns them back.
// Started again, it begins with the first entry.
void AboutBox::RunCredits() {
  Label1->setText("Role of Honour");
  Contact1->clear();
  Contact2->clear();
  BuildLab->hide();
  credit_ = 0;
  // The timer first fires after a full interval, so the first entry is shown directly.
  showCredit();
  // The next entry every two seconds, until OK.
  credits_.start();
}

void AboutBox::stopCredits() { credits_.stop(); }

void AboutBox::showCredit() {
  const Credit& c = kCredits[credit_];
  Contact2->setText(c.name);
  QPixmap pm = loaded_ ? QPixmap(c.picture) : QPixmap();
  Image1->setPixmap(pm.isNull() ? Plain(360, 120, QColor(30, 30, 30), c.name) : pm);
  // Runs 0, 1, 2 and back to 0. The 3 has to match the length of kCredits, or entries would be
  // skipped or read past the end.
  credit_ = (credit_ + 1) % 3;
}

// Passes clicks on the picture, together with the modifier keys held, to keys_. Its answer to a
// click on the version label decides whether the credits start. The event then continues to
// QDialog, so the labels still receive it.
bool AboutBox::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonRelease) {
    const Qt::KeyboardModifiers m = static_cast<QMouseEvent*>(e)->modifiers();
    const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier,
               meta = m & Qt::MetaModifier;
    if (o == Image1) keys_.PictureMouseUp(shift, ctrl, alt, meta);
    if (o == Label1 && keys_.VersionMouseUp(shift, ctrl, alt, meta)) RunCredits();
    // An empty mail address turns the click on this label off.
    if (o == Contact2 && !links_.mail.empty()) ui_.OpenUrl("mailto:" + links_.mail);
  }
  return QDialog::eventFilter(o, e);
}

void AboutBox::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  // Arrow and function keys have no text, and characters of 128 or more would not fit a plain
  // char, so only single ASCII characters reach keys_.
  if (t.size() == 1 && t[0].unicode() < 128 && keys_.KeyPress(static_cast<char>(t[0].unicode()))) {
    hide();
    // The clock's milliseconds, cut to 32 bits, seed the game. Its parent is this dialog's parent,
    // because the dialog itself is hidden meanwhile.
    GameWindow game(static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch()), parentWidget());
    // If runGame is set it takes the place of exec. The game is a local object, so the callee must
    // not keep the reference after returning.
    if (runGame)
      runGame(game);
    else
      game.exec();
    show();
    return;
  }
  // Keys that keys_ did not answer keep their usual effect in a dialog, such as Escape closing it.
  QDialog::keyPressEvent(e);
}

}  // namespace zen::app
