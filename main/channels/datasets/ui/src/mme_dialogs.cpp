/*
 * Builds a toolbar and three dialogs that show the records of a test data set and let the user
 * pick from them. The dialogs create read-only boxes in a fixed order and later fill them by
 * position, so caption lists and record fields have to stay in step. Data enters through
 * ShowReport, LoadPhotos or LoadMIIFile, which refill a list and show its first entry; after that,
 * the list's selection signal drives the boxes. The toolbar holds no reports itself: it asks one
 * callback for their names and hands clicks to others.
 */
#include "zen/datasets/ui/mme_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "zen/avi/avi.h"
#include "zen/datasets/text_file.h"
#include "zen/datasets/thumbnail.h"

namespace zen::datasets {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLineEdit* Box(QWidget* parent, bool green) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  if (green) e->setStyleSheet("QLineEdit { background: black; color: #00ff00; }");
  return e;
}

// Returns the text of the first box with this caption, so captions within one dialog should
// differ. An unknown caption gives an empty string, which looks the same as an empty box.
QString Lookup(const std::vector<std::pair<QString, QLineEdit*>>& boxes, const QString& caption) {
  for (const auto& [c, e] : boxes)
    if (c == caption) return e->text();
  return {};
}

}  // namespace

QPixmap PixmapOf(const cv::Mat& bgr) {
  // Anything but an 8-bit, three-channel picture gives a null pixmap, which callers can still put
  // into an icon.
  if (bgr.empty() || bgr.type() != CV_8UC3) return {};
  // QImage only wraps the Mat's pixels here. The step is passed because rows may be padded beyond
  // three bytes per pixel, and copy() makes the result independent of the Mat, which callers let
  // go soon afterwards.
  QImage img(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step), QImage::Format_BGR888);
  return QPixmap::fromImage(img.copy());
}

// ---------------------------------------------------------------------------

MmeToolbar::MmeToolbar(QWidget* parent) : QToolBar("MME", parent) {
  setObjectName("mmetools");
  // Takes the address of the callback member, not its value, because the members are still empty
  // during construction and are assigned later. The click looks at the member's current content,
  // and a command that was not set does nothing.
  auto add = [&](const QString& text, std::function<void()>* target) {
    QAction* a = addAction(text);
    a->setToolTip(text);
    connect(a, &QAction::triggered, this, [target] {
      if (*target) (*target)();
    });
  };
  add("Open MME Report", &openReport);
  add("Close Report", &closeReport);
  box_ = new QComboBox(this);
  box_->setToolTip("Select Report");
  box_->setMinimumWidth(140);
  addWidget(box_);
  addSeparator();
  add("Select Camera View", &openMovies);
  add("Select Channel Data", &openChannels);
  add("Select Photo", &openPhoto);
  add("View Details", &showInfo);
}

void MmeToolbar::refill(int select) {
  // Clearing and refilling would announce passing indexes, -1 among them, to whoever listens to
  // the box. The final index is not announced either, so a caller that depends on it has to read
  // selected() afterwards.
  box_->blockSignals(true);
  box_->clear();
  if (reportNames)
    for (const auto& n : reportNames()) box_->addItem(Q(n));
  // An index past the end moves to the last report: with two names left, select 2 becomes 1. With
  // no names the result is -1, no selection.
  box_->setCurrentIndex(select < box_->count() ? select : box_->count() - 1);
  box_->blockSignals(false);
}

int MmeToolbar::selected() const { return box_->currentIndex(); }

void MmeToolbar::showEvent(QShowEvent* e) {
  QToolBar::showEvent(e);
  // Having no selection turns into the first report; otherwise the position is kept, not the name,
  // so the box may show another report if the list has changed meanwhile.
  refill(box_->currentIndex() < 0 ? 0 : box_->currentIndex());
}

// ---------------------------------------------------------------------------

MmeInfoDialog::MmeInfoDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("MME Information");
  resize(736, 436);
  auto* top = new QVBoxLayout(this);
  auto* title = Box(this, false);
  QFont f = title->font();
  f.setPointSize(17);
  title->setFont(f);
  // The title must be the first entry of boxes_, because ShowReport and showObject address the
  // boxes by index.
  boxes_.emplace_back("Title", title);
  top->addWidget(title);
  auto* grid = new QGridLayout;
  const char* captions[] = {"Format Edition",        "Laboratory Name",          "Laboratory Contact",
                            "Laboratory Phone No",   "Laboratory Fax No",        "Laboratory E.Mail",
                            "Laboratory Test No",    "Customer Name",            "Customer Test No",
                            "Customer Project No",   "Customer Order No",        "Customer Cost Unit",
                            "Customer Engineer",     "Customer Engineer Phone No", "Customer Engineer Fax No",
                            "Customer Engineer E Mail", "TimeStamp",             "Comments",
                            "Type of Test",          "Reference Temperature",    "Relative Air Humidity",
                            "Date of Test",          "Number of Test Objects"};
  int i = 0;
  for (const char* c : captions) {
    auto* e = Box(this, false);
    // Two caption and box pairs share a row: i = 5 lands in row 2, with the label in column 2 and
    // the box in column 3.
    grid->addWidget(new QLabel(c, this), i / 2, (i % 2) * 2);
    grid->addWidget(e, i / 2, (i % 2) * 2 + 1);
    boxes_.emplace_back(c, e);
    ++i;
  }
  top->addLayout(grid);
  auto* objs = new QGroupBox("Test Objects", this);
  auto* ol = new QGridLayout(objs);
  objects_ = new QComboBox(objs);
  ol->addWidget(new QLabel("Name", objs), 0, 0);
  ol->addWidget(objects_, 0, 1, 1, 3);
  const char* oc[] = {"Velocity", "Mass", "Driver Position", "Impact Side", "Type", "Class", "Code"};
  i = 0;
  for (const char* c : oc) {
    auto* e = Box(objs, false);
    // Rows start at 1 because the object selector takes row 0; the seventh box, i = 6, goes to row
    // 4 on the left.
    ol->addWidget(new QLabel(c, objs), 1 + i / 2, (i % 2) * 2);
    ol->addWidget(e, 1 + i / 2, (i % 2) * 2 + 1);
    boxes_.emplace_back(c, e);
    ++i;
  }
  top->addWidget(objs);
  auto* ok = new QPushButton("OK", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  top->addWidget(ok, 0, Qt::AlignRight);
  connect(objects_, &QComboBox::currentIndexChanged, this, [this](int k) { showObject(k); });
}

void MmeInfoDialog::ShowReport(const TMMEReport& r) {
  // Only the address is kept, since showObject reads the test objects again when the user picks
  // another one. The report therefore has to outlive its display in this dialog.
  report_ = &r;
  // Captions in code order: the title is code 17, the rest 1-16 and 19-25.
  const int codes[] = {17, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25};
  // The position in codes picks the box and the value picks the header field: k = 17 puts code 19,
  // Header[18], into the box captioned TimeStamp. The 24 entries are the title plus the 23
  // captions of the constructor.
  for (std::size_t k = 0; k < std::size(codes); ++k)
    boxes_[k].second->setText(Q(r.Header[static_cast<std::size_t>(codes[k] - 1)]));
  // Blocked so that clearing and adding do not run showObject for passing indexes; the call at the
  // end fills the boxes once.
  objects_->blockSignals(true);
  objects_->clear();
  for (const auto& o : r.TestObjects) objects_->addItem(Q(o[kObjName]));
  // This placeholder has no test object behind it, so showObject(0) finds index 0 out of range and
  // leaves the object boxes blank.
  if (r.TestObjects.empty()) objects_->addItem("Undefined Test Object");
  objects_->setCurrentIndex(0);
  objects_->blockSignals(false);
  showObject(0);
}

void MmeInfoDialog::showObject(int k) {
  // The title and 23 header captions make 24. A caption added to the header moves this offset and
  // also needs an entry in the codes of ShowReport.
  const std::size_t first = 24;  // the seven object boxes follow the header boxes
  // Clearing comes before the range check, so an invalid index shows blanks instead of the values
  // of the previous object.
  for (std::size_t i = 0; i < 7; ++i) boxes_[first + i].second->clear();
  if (!report_ || k < 0 || k >= static_cast<int>(report_->TestObjects.size())) return;
  const auto& o = report_->TestObjects[static_cast<std::size_t>(k)];
  // Field 0 is the name, already shown in the selector, so box i takes field i + 1: Velocity is
  // field 1 and Code is field 7.
  for (std::size_t i = 0; i < 7; ++i) boxes_[first + i].second->setText(Q(o[i + 1]));
}

QString MmeInfoDialog::box(const QString& caption) const { return Lookup(boxes_, caption); }

// ---------------------------------------------------------------------------

PhotoChooser::PhotoChooser(std::function<int(const std::string&)> open, std::function<void(const std::string&)> error,
                           QWidget* parent)
    : QDialog(parent), open_(std::move(open)), error_(std::move(error)) {
  setWindowTitle("Select Photo to View");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(818, 615);
  auto* top = new QHBoxLayout(this);
  auto* det = new QGroupBox("Photo Details", this);
  auto* form = new QFormLayout(det);
  const char* captions[] = {"ID",       "Test Object Number", "Camera Type", "Pre / Post Test", "Description",
                            "Direction", "Aperture",          "Exposure",    "Width",           "Height",
                            "Aspect Ratio", "Colour",         "Filename",    "Format",          "Compression",
                            "Comments"};
  // The captions follow the field order of a photo record, because showDetails copies field i into
  // box i. Inserting one in the middle would shift all the later values.
  for (const char* c : captions) {
    auto* e = Box(det, true);
    form->addRow(c, e);
    details_.emplace_back(c, e);
  }
  top->addWidget(det, 1);
  auto* mid = new QVBoxLayout;
  list_ = new QListWidget(this);
  mid->addWidget(list_, 1);
  auto* showThumbs = new QPushButton("Show Thumbnails", this);
  auto* load = new QPushButton("Load", this);
  auto* close = new QPushButton("Close", this);
  mid->addWidget(showThumbs);
  mid->addWidget(load);
  mid->addWidget(close);
  status_ = new QLabel(this);
  status_->hide();
  mid->addWidget(status_);
  top->addLayout(mid, 1);
  thumbs_ = new QListWidget(this);
  thumbs_->setViewMode(QListView::IconMode);
  thumbs_->setIconSize(QSize(120, 120));
  thumbs_->setResizeMode(QListView::Adjust);
  thumbs_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  top->addWidget(thumbs_, 2);
  connect(showThumbs, &QPushButton::clicked, this, &PhotoChooser::ShowThumbnails);
  connect(load, &QPushButton::clicked, this, &PhotoChooser::Load);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int k) { showDetails(k); });
  connect(thumbs_, &QListWidget::currentRowChanged, this, [this](int k) {
    // Moving the list's row shows the details through the list's own signal, but a row that is
    // already current sends none, so showDetails is called directly as well.
    list_->setCurrentRow(k);
    showDetails(k);
  });
  connect(thumbs_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* it) {
    int k = thumbs_->row(it);
    // Double-clicking a thumbnail ticks the photo with the same row number in the list and never
    // unticks it; opening waits for Load.
    if (k >= 0 && k < list_->count()) list_->item(k)->setCheckState(Qt::Checked);
  });
}

int PhotoChooser::LoadPhotos(const std::string& path, Diagnostics& diag) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Kept because ShowThumbnails and Load find the picture files relative to the folder of this
  // list file.
  path_ = path;
  photos_.clear();
  list_->clear();
  int r = ReadPhotoList(photos_, path, diag);
  QApplication::restoreOverrideCursor();
  if (r != 0) return r;
  for (const auto& p : photos_) {
    // One row per record in the same order: row i of the list stands for photos_[i], which the
    // details, the thumbnails and Load all depend on.
    auto* it = new QListWidgetItem(Q(p[kPhotoDescription]), list_);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only when an item has a check state, so the flag alone would not be
    // enough.
    it->setCheckState(Qt::Unchecked);
  }
  // Comes after the records are in place, because selecting the row runs showDetails, which reads
  // photos_.
  if (!photos_.empty()) list_->setCurrentRow(0);
  return 0;
}

void PhotoChooser::ShowThumbnails() {
  thumbs_->clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  status_->show();
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  for (std::size_t i = 0; i < photos_.size(); ++i) {
    status_->setText(QString("Loading...%1/%2").arg(i + 1).arg(photos_.size()));
    cv::Mat t = PhotoThumbnail(Locate(folder, photos_[i][kPhotoFile]).string(), 120, 120);
    // A null pixmap still gets an item with its description, so the thumbnail rows keep matching
    // the list rows.
    new QListWidgetItem(QIcon(PixmapOf(t)), Q(photos_[i][kPhotoDescription]), thumbs_);
    // The loop runs in the user interface thread; without this call the progress text and the new
    // thumbnails would not be painted until the end.
    QApplication::processEvents();
  }
  status_->hide();
  QApplication::restoreOverrideCursor();
}

void PhotoChooser::Load() {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  int n = 0;
  for (int i = 0; i < list_->count() && i < static_cast<int>(photos_.size()); ++i) {
    if (list_->item(i)->checkState() != Qt::Checked) continue;
    // Counts the ticked rows, not the photos that opened.
    ++n;
    if (open_) open_(Locate(folder, photos_[static_cast<std::size_t>(i)][kPhotoFile]).string());
  }
  // With nothing ticked the dialog stays open, so the user can choose and try again; accept() is
  // reached only when at least one row was ticked.
  if (n == 0) {
    if (error_) error_("No photos Selected");
    return;
  }
  accept();
}

void PhotoChooser::showDetails(int k) {
  // Row -1 can arrive when the list is emptied; the boxes then keep their last text.
  if (k < 0 || k >= static_cast<int>(photos_.size())) return;
  for (std::size_t i = 0; i < details_.size(); ++i)
    details_[i].second->setText(Q(photos_[static_cast<std::size_t>(k)][i]));
}

QString PhotoChooser::detail(const QString& caption) const { return Lookup(details_, caption); }

// ---------------------------------------------------------------------------

MiiDialog::MiiDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("MII Video Data Set");
  resize(799, 648);
  auto* top = new QVBoxLayout(this);
  auto* banner = new QLabel("MII Movie Selection", this);
  banner->setAlignment(Qt::AlignCenter);
  banner->setStyleSheet("QLabel { background: black; color: white; font-size: 16pt; padding: 6px; }");
  top->addWidget(banner);
  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* det = new QGroupBox("Details", this);
  auto* grid = new QGridLayout(det);
  // A blank record is set before boxes() is called, because at this point just the captions are
  // wanted and no view has been loaded.
  model_.Selected = TCameraViewRec{};
  int i = 0;
  for (const auto& [caption, value] : model_.boxes()) {
    (void)value;
    auto* e = Box(det, true);
    grid->addWidget(new QLabel(Q(caption), det), i / 2, (i % 2) * 2);
    grid->addWidget(e, i / 2, (i % 2) * 2 + 1);
    // Stored in the order of the model's boxes(), which showSelected uses again to match values to
    // boxes by index.
    boxes_.emplace_back(Q(caption), e);
    ++i;
  }
  left->addWidget(det);
  preview_ = new QLabel(this);
  preview_->setMinimumSize(240, 160);
  preview_->setAlignment(Qt::AlignCenter);
  left->addWidget(preview_, 1);
  row->addLayout(left, 3);
  list_ = new QListWidget(this);
  row->addWidget(list_, 1);
  top->addLayout(row, 1);
  auto* buttons = new QHBoxLayout;
  auto* load = new QPushButton("LOAD", this);
  load->setDefault(true);
  auto* close = new QPushButton("Close", this);
  buttons->addStretch();
  buttons->addWidget(load);
  buttons->addWidget(close);
  top->addLayout(buttons);
  connect(load, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QListWidget::currentRowChanged, this, [this](int k) { showSelected(k); });
}

int MiiDialog::LoadMIIFile(const std::string& path, Diagnostics& diag) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  model_.path = path;
  int r = model_.load(diag);
  // Without blocking, clearing and selecting would each run showSelected, which opens the movie
  // for a preview. The explicit call below does that work once, after the list is complete.
  list_->blockSignals(true);
  list_->clear();
  for (const auto& v : model_.views) list_->addItem(Q(v.Text[kViewDescription]));
  list_->setCurrentRow(model_.views.empty() ? -1 : 0);
  list_->blockSignals(false);
  // Also runs with -1 when there are no views, so a preview from an earlier file is removed. The
  // code from load() is returned after the display has been updated, whatever its value.
  showSelected(model_.views.empty() ? -1 : 0);
  QApplication::restoreOverrideCursor();
  return r;
}

void MiiDialog::showSelected(int index) {
  // Must come first, since the box values, the movie path and the time used below are all read
  // from the model afterwards.
  model_.select(index);
  auto b = model_.boxes();
  for (std::size_t i = 0; i < b.size() && i < boxes_.size(); ++i) boxes_[i].second->setText(Q(b[i].second));
  // Cleared before the early return and before the frame is read, so a view without a usable frame
  // never shows the picture of the previous one.
  preview_->clear();
  if (model_.selectedIndex < 0) return;
  cv::Mat frame = avi::frameBitmap(model_.selectedMoviePath().string(), model_.Selected.TimeZero);
  // Fits the frame inside the label without distortion: a 640 by 480 frame in a 240 by 160 label
  // becomes 213 by 160.
  if (!frame.empty()) preview_->setPixmap(PixmapOf(frame).scaled(preview_->size(), Qt::KeepAspectRatio));
}

QString MiiDialog::box(const QString& caption) const { return Lookup(boxes_, caption); }

}  // namespace zen::datasets
