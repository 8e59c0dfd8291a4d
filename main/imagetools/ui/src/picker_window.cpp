// The tag picker window: stored phrases of one category, dragged onto the
// text boxes that asked for them.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zen/app/ui/qt_ui.h"
#include "zen/imagetools/ui/tools_ui.h"

namespace zen::imagetools {

namespace {

// Lets the user drag a stored phrase from a small floating list onto a text box. AcceptTagDrops
// puts a DropFilter on a box; Open shows the one current picker, which loads its phrases, fills
// the list and saves them when it closes. On a drop the filter asks that picker for its selected
// phrase, writes it into the box as if typed, and closes the picker. The window and the filters
// share this pointer, and being a QPointer it turns null once the window is destroyed.
QPointer<TagPickerWindow> g_current;

// The list's own drag format.
constexpr char kListMime[] = "application/x-qabstractitemmodeldatalist";

class DropFilter : public QObject {
 public:
  explicit DropFilter(QLineEdit* edit) : QObject(edit), edit_(edit) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* d = static_cast<QDropEvent*>(e);
        // Other drags, or a drag with no picker open, return false and get the box's normal
        // handling.
        if (!g_current || !d->mimeData() || !d->mimeData()->hasFormat(kListMime)) return false;
        d->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (!g_current || !d->mimeData() || !d->mimeData()->hasFormat(kListMime)) return false;
        // The drag data is only tested for its format; the phrase itself comes from the picker's
        // current row.
        const QString phrase = g_current->selectedPhrase();
        d->acceptProposedAction();
        // Null means no row is current: the box keeps its text, yet the picker still closes.
        if (!phrase.isNull()) {
          edit_->setText(phrase);
          // setText emits only textChanged, so listeners for typed text need this signal sent by
          // hand.
          emit edit_->textEdited(phrase);
          // The field is saved as when the box is left.
          emit edit_->editingFinished();
        }
        g_current->close();
        return true;
      }
      default: return false;
    }
  }

 private:
  QLineEdit* edit_;
};

}  // namespace

TagPickerWindow::TagPickerWindow(const std::string& file, int32_t category, const std::string& hint,
                                 shell::UiServices* ui, QWidget* owner)
    : QWidget(owner ? owner->window() : nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), ui_(ui) {
  setObjectName("TMIIPicker");
  setAttribute(Qt::WA_DeleteOnClose);
  picker_.fileName = file;
  picker_.programFolder = QCoreApplication::applicationDirPath().toStdString();
  picker_.hint = hint;
  setWindowTitle(QString::fromStdString(picker_.caption));
  auto* lay = new QVBoxLayout(this);
  auto* label = new QLabel(QString::fromStdString(hint), this);
  label->setObjectName("Label1");
  label->setWordWrap(true);
  lay->addWidget(label);
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox1");
  list_->setDragEnabled(true);
  list_->setDragDropMode(QAbstractItemView::DragOnly);
  list_->installEventFilter(this);
  // edit_ is created further down, which works because the list is still empty and fill() blocks
  // its signals.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    picker_.ListBox1Click(row);
    if (edit_->text() != QString::fromStdString(picker_.Edit1)) edit_->setText(QString::fromStdString(picker_.Edit1));
  });
  lay->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  edit_ = new QLineEdit(this);
  edit_->setObjectName("Edit1");
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& t) { picker_.Edit1 = t.toStdString(); });
  connect(edit_, &QLineEdit::returnPressed, this, [this] { add(); });
  auto* plus = new QPushButton("+", this);
  plus->setObjectName("Button1");
  plus->setFixedWidth(30);
  connect(plus, &QPushButton::clicked, this, [this] { add(); });
  row->addWidget(edit_, 1);
  row->addWidget(plus);
  lay->addLayout(row);
  resize(220, 260);

  // A failed load is reported, and the window still opens. The category must be set before
  // FillList, and fill() then copies the result to the widget.
  if (!picker_.LoadTags() && ui_) ui_->Error(picker_.error);
  picker_.category = category;
  picker_.FillList();
  fill();
  // Beside the mouse, where the user just clicked "...".
  move(QCursor::pos() + QPoint(20, 0));
}

TagPickerWindow* TagPickerWindow::Open(const std::string& file, int32_t category, const std::string& hint,
                                       shell::UiServices* ui, QWidget* owner) {
  // close() runs closeEvent at once, so the old picker's phrases are saved before the new one
  // loads its file.
  if (g_current) g_current->close();
  QCoreApplication::processEvents();
  auto* w = new TagPickerWindow(file, category, hint, ui, owner);
  g_current = w;
  w->show();
  return w;
}

TagPickerWindow* TagPickerWindow::current() { return g_current; }

// Returns a null string, not merely an empty one, when no row is current; the drop code relies on
// that.
QString TagPickerWindow::selectedPhrase() const {
  const QListWidgetItem* it = list_->currentItem();
  return it ? it->text() : QString();
}

void TagPickerWindow::fill() {
  // Without the block, clearing the list could report a row change and overwrite the phrase in
  // Edit1.
  const QSignalBlocker b(list_);
  list_->clear();
  for (const std::string& s : picker_.ListBox1) list_->addItem(QString::fromStdString(s));
}

void TagPickerWindow::add() {
  app::RunGuarded([&] {
    picker_.Edit1 = edit_->text().toStdString();
    picker_.AddTag();
    fill();
  });
}

// Delete is swallowed here so the list never sees it; other events go on to the base class.
bool TagPickerWindow::eventFilter(QObject* o, QEvent* e) {
  if (o == list_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    app::RunGuarded([&] {
      picker_.selected = list_->currentRow();
      picker_.DeleteTag();
      fill();
    });
    return true;
  }
  return QWidget::eventFilter(o, e);
}

void TagPickerWindow::closeEvent(QCloseEvent* e) {
  // close() can be called again before the window is destroyed. The flag is set before saving, so
  // a second close event doesn't save twice.
  if (!saved_) {
    saved_ = true;
    if (!picker_.SaveTags() && ui_) ui_->Error(picker_.error);
  }
  QWidget::closeEvent(e);
}

void AcceptTagDrops(QLineEdit* edit) {
  edit->setAcceptDrops(true);
  // The filter is a child of the box and is destroyed with it.
  edit->installEventFilter(new DropFilter(edit));
}

}  // namespace zen::imagetools
