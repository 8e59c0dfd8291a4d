/*
 * Holds two dialogs over channel data: one calculates new channels from given ones, the other
 * shows the extreme points of a channel. The first copies its widgets into a SeriesMathModel with
 * readControls() before any text is built or result computed, so the widgets are the source and
 * the model a snapshot. On the "Calculate" page GO opens the result graphs itself; on the "Series
 * Maths" page it only validates and accepts, and the caller then fetches the result with
 * combined(). Signals caused by filling the controls are held off by building_ or by blocking
 * them.
 */
#include "zen/channels/ui/series_math_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"

namespace zen {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

QToolButton* Toggle(const QString& text, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setCheckable(true);
  b->setMinimumWidth(34);
  return b;
}

// Buttons of a group where at most one is down, and none may be.
void AllowAllUp(const std::vector<QToolButton*>& group) {
  // Each handler keeps its own copy of the list, since the vectors passed in are locals or
  // temporaries of the constructor and are gone by the time a user clicks.
  for (QToolButton* b : group)
    QObject::connect(b, &QToolButton::toggled, b, [group, b](bool on) {
      // Releasing the other buttons comes back into this handler with on false and stops here, so
      // the buttons cannot call each other in a circle.
      if (!on) return;
      for (QToolButton* o : group)
        if (o != b) o->setChecked(false);
    });
}
}  // namespace

SeriesMathDialog::SeriesMathDialog(GraphHost& host, QWidget* parent) : QDialog(parent), host_(host) {
  building_ = true;  // no control reads the others before all exist
  setWindowTitle("Calculate Channels");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(752, 394);
  auto* top = new QHBoxLayout(this);
  tabs_ = new QTabWidget(this);
  top->addWidget(tabs_, 3);

  // Page "Calculate".
  auto* calc = new QWidget;
  auto* grid = new QGridLayout(calc);
  auto* filt = new QGroupBox("Filter / Smooth", calc);
  auto* fl = new QHBoxLayout(filt);
  using F = SeriesMathModel::Filter;
  const std::pair<const char*, F> fdefs[] = {{"CFC 60", F::Cfc60},   {"CFC 180", F::Cfc180},
                                             {"CFC 600", F::Cfc600}, {"CFC 1000", F::Cfc1000},
                                             {"Custom CFC", F::CfcX}, {"Moving Average", F::MovingAverage}};
  std::vector<QToolButton*> fbuttons;
  for (auto [text, f] : fdefs) {
    QToolButton* b = Toggle(text, filt);
    fl->addWidget(b);
    filters_.emplace_back(b, f);
    fbuttons.push_back(b);
    // Uses clicked and not toggled: choosing another filter releases the old button through
    // setChecked, and that release must not run filterClicked() and reset the filter to None.
    connect(b, &QToolButton::clicked, this, [this, b, f = f] { filterClicked(b, f); });
  }
  AllowAllUp(fbuttons);
  grid->addWidget(filt, 0, 0, 1, 3);
  paramGroup_ = new QGroupBox("Filter Parameter", calc);
  auto* pl = new QHBoxLayout(paramGroup_);
  spinLabel_ = new QLabel("CFC", paramGroup_);
  spin_ = new QSpinBox(paramGroup_);
  spin_->setRange(0, 1000);
  pl->addWidget(spinLabel_);
  pl->addWidget(spin_);
  paramGroup_->setEnabled(false);
  grid->addWidget(paramGroup_, 1, 0);
  invert_ = Toggle("Invert", calc);
  integrate_ = Toggle("Integrate", calc);
  diff_ = Toggle("Diferenciate", calc);
  AllowAllUp({integrate_, diff_});
  constant_ = new QDoubleSpinBox(calc);
  constant_->setDecimals(3);
  constant_->setRange(-100, 100);
  auto* ops = new QHBoxLayout;
  ops->addWidget(invert_);
  ops->addWidget(integrate_);
  ops->addWidget(diff_);
  ops->addWidget(new QLabel("Integration Constant", calc));
  ops->addWidget(constant_);
  ops->addStretch();
  grid->addLayout(ops, 2, 0, 1, 3);
  auto* off = new QGroupBox("Offset", calc);
  auto* ol = new QGridLayout(off);
  ol->addWidget(new QLabel("Y Axis", off), 0, 0);
  std::vector<QToolButton*> yb, xb;
  int col = 1;
  for (char op : {'+', '-', '*', '/', '^'}) {
    QToolButton* b = Toggle(QString(QChar(op)), off);
    ol->addWidget(b, 0, col++);
    yOps_.emplace_back(b, op);
    yb.push_back(b);
  }
  yValue_ = new QDoubleSpinBox(off);
  yValue_->setDecimals(3);
  yValue_->setRange(-100, 100);
  ol->addWidget(yValue_, 0, col);
  ol->addWidget(new QLabel("X Axis", off), 1, 0);
  col = 1;
  for (char op : {'+', '-', '*', '/'}) {
    QToolButton* b = Toggle(QString(QChar(op)), off);
    ol->addWidget(b, 1, col++);
    xOps_.emplace_back(b, op);
    xb.push_back(b);
  }
  xValue_ = new QDoubleSpinBox(off);
  xValue_->setDecimals(3);
  xValue_->setRange(-100000, 100000);
  // The five Y operators fill columns 1 to 5 and leave the Y value in column 6. The X row has only
  // four, so column 6 is given outright to line both values up.
  ol->addWidget(xValue_, 1, 6);
  ol->addWidget(new QLabel("Units", off), 1, 7);
  xUnits_ = new QLineEdit(off);
  ol->addWidget(xUnits_, 1, 8);
  AllowAllUp(yb);
  AllowAllUp(xb);
  grid->addWidget(off, 3, 0, 1, 3);
  auto* units = new QHBoxLayout;
  units->addWidget(new QLabel("Y Units", calc));
  yUnits_ = new QLineEdit(calc);
  units->addWidget(yUnits_);
  units->addWidget(new QLabel("Rename", calc));
  renameEq_ = Toggle("=", calc);
  renamePlus_ = Toggle("+", calc);
  renamePlus_->setChecked(true);
  AllowAllUp({renameEq_, renamePlus_});
  units->addWidget(renameEq_);
  units->addWidget(renamePlus_);
  name_ = new QLineEdit(calc);
  units->addWidget(name_, 1);
  grid->addLayout(units, 4, 0, 1, 3);
  // addTab makes the page a descendant of the dialog. The findChildren call further down depends
  // on that to reach the page's buttons.
  tabs_->addTab(calc, "Calculate");

  // Page "Series Maths".
  auto* series = new QWidget;
  auto* sl = new QVBoxLayout(series);
  auto* mg = new QGroupBox("Series Method", series);
  auto* ml = new QHBoxLayout(mg);
  using M = SeriesMathModel::Method;
  for (auto [text, m] : {std::pair{"Sum", M::Sum}, std::pair{"Mean", M::Mean}, std::pair{"Subtract", M::Subtract},
                         std::pair{"Resultant", M::Resultant}}) {
    auto* r = new QRadioButton(text, mg);
    ml->addWidget(r);
    methods_.emplace_back(r, m);
    connect(r, &QRadioButton::toggled, this, [this] { refreshFormula(); });
  }
  // This fires toggled, which is already connected. building_ makes refreshFormula() return before
  // it touches list_ and the other widgets that do not exist yet.
  methods_.front().first->setChecked(true);
  sl->addWidget(mg);
  subGroup_ = new QGroupBox("Subtraction Channel Select", series);
  auto* gl = new QGridLayout(subGroup_);
  sub1Edit_ = new QLineEdit(subGroup_);
  sub2Edit_ = new QLineEdit(subGroup_);
  sub1Edit_->setReadOnly(true);
  sub2Edit_->setReadOnly(true);
  auto* b1 = new QPushButton("<-", subGroup_);
  auto* b2 = new QPushButton("<-", subGroup_);
  connect(b1, &QPushButton::clicked, this, [this] { chooseSubtraction(1); });
  connect(b2, &QPushButton::clicked, this, [this] { chooseSubtraction(2); });
  gl->addWidget(sub1Edit_, 0, 0);
  gl->addWidget(b1, 0, 1);
  gl->addWidget(sub2Edit_, 1, 0);
  gl->addWidget(b2, 1, 1);
  gl->addWidget(new QLabel("RULE= 1-2", subGroup_), 2, 0);
  // Hidden until refreshFormula() finds Subtract chosen, the one method that shows the two channel
  // fields.
  subGroup_->setVisible(false);
  sl->addWidget(subGroup_);
  seriesName_ = new QLineEdit("Sum", series);
  sl->addWidget(seriesName_);
  sl->addStretch();
  tabs_->addTab(series, "Series Maths");

  // Right: the channels and the buttons.
  auto* right = new QVBoxLayout;
  list_ = new QListWidget(this);
  list_->setObjectName("originalListBox");
  right->addWidget(list_, 1);
  auto* goButton = new QPushButton("GO", this);
  auto* close = new QPushButton("Close", this);
  right->addWidget(goButton);
  right->addWidget(close);
  top->addLayout(right, 1);
  connect(goButton, &QPushButton::clicked, this, &SeriesMathDialog::go);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { refreshFormula(); });
  connect(list_, &QListWidget::itemChanged, this, [this] { refreshFormula(); });
  connect(list_, &QListWidget::itemClicked, this, [this] { refreshFormula(); });
  // Every control of the "Calculate" page rebuilds the operation text.
  for (QToolButton* b : findChildren<QToolButton*>())
    connect(b, &QToolButton::toggled, this, [this] { refreshOperationText(); });
  // The text fields have no such connection. What is typed there reaches the model the next time
  // readControls() runs, at the latest on GO.
  for (QDoubleSpinBox* s : {yValue_, xValue_, constant_})
    connect(s, &QDoubleSpinBox::valueChanged, this, [this] { refreshOperationText(); });
  connect(spin_, &QSpinBox::valueChanged, this, [this] { refreshOperationText(); });
  building_ = false;
}

void SeriesMathDialog::SetChannels(const std::vector<const TABChannel*>& channels) {
  // Adding rows and setting their check marks fires itemChanged again and again. With building_
  // set, none of these calls reads a list that is only half filled.
  building_ = true;
  list_->clear();
  for (const TABChannel* c : channels) {
    auto* it = new QListWidgetItem(Q(c->Header.name()), list_);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Checked);
  }
  model_.SetChannels(channels);
  // The box must take the model's constant before refreshFormula() runs, because readControls()
  // copies the box back over the model.
  constant_->setValue(model_.integrationConstant);
  building_ = false;
  refreshFormula();
}

// Filter::None has no button, so asking for it gives nullptr.
QToolButton* SeriesMathDialog::filterButton(SeriesMathModel::Filter f) const {
  for (auto [b, ff] : filters_)
    if (ff == f) return b;
  return nullptr;
}
QToolButton* SeriesMathDialog::yOpButton(char op) const {
  for (auto [b, o] : yOps_)
    if (o == op) return b;
  return nullptr;
}
// The X row has no power button, so '^' gives nullptr here while yOpButton('^') finds one.
QToolButton* SeriesMathDialog::xOpButton(char op) const {
  for (auto [b, o] : xOps_)
    if (o == op) return b;
  return nullptr;
}
QRadioButton* SeriesMathDialog::methodButton(SeriesMathModel::Method m) const {
  for (auto [b, mm] : methods_)
    if (mm == m) return b;
  return nullptr;
}

void SeriesMathDialog::filterClicked(QToolButton* b, SeriesMathModel::Filter f) {
  // By the time clicked arrives the button has already changed state, so pressing the active
  // filter a second time finds it up and selects None.
  const SeriesMathModel::Filter chosen = b->isChecked() ? f : SeriesMathModel::Filter::None;
  model_.SetFilter(chosen);
  paramGroup_->setEnabled(SeriesMathModel::FilterParameterEnabled(chosen));
  spinLabel_->setText(SeriesMathModel::FilterParameterLabel(chosen));
  // The model's parameter after SetFilter goes into the box before the text is refreshed.
  // Otherwise readControls() would overwrite it with the value of the previous filter.
  spin_->setValue(model_.filterParameter);
  refreshOperationText();
}

void SeriesMathDialog::readControls() {
  // Each choice is first set to "none" and then taken from the button that is down. AllowAllUp
  // lets at most one be down, so the order of the loop does not matter.
  model_.filter = SeriesMathModel::Filter::None;
  for (auto [b, f] : filters_)
    if (b->isChecked()) model_.filter = f;
  model_.filterParameter = spin_->value();
  model_.invert = invert_->isChecked();
  model_.integrate = integrate_->isChecked();
  model_.differentiate = diff_->isChecked();
  model_.integrationConstant = constant_->value();
  model_.yOp = 0;
  for (auto [b, op] : yOps_)
    if (b->isChecked()) model_.yOp = op;
  model_.xOp = 0;
  for (auto [b, op] : xOps_)
    if (b->isChecked()) model_.xOp = op;
  model_.yValue = yValue_->value();
  model_.xValue = xValue_->value();
  model_.yUnits = yUnits_->text().toStdString();
  model_.xUnits = xUnits_->text().toStdString();
  // Appending is the default: with both rename buttons up the name is still appended, and only "="
  // replaces it.
  model_.renameAppend = !renameEq_->isChecked();
  model_.nameEdit = name_->text().toStdString();
  for (auto [r, m] : methods_)
    if (r->isChecked()) model_.method = m;
  // Row i stands for channel i, because SetChannels() fills the list from the same vector that it
  // hands to the model. go() relies on this when it indexes checked by channel.
  model_.checked.assign(static_cast<std::size_t>(list_->count()), false);
  for (int i = 0; i < list_->count(); ++i) model_.checked[static_cast<std::size_t>(i)] = list_->item(i)->checkState() == Qt::Checked;
  model_.seriesName = seriesName_->text().toStdString();
}

// Reads the widgets first, so the caller gets the current settings even if no refresh has run
// since the last edit.
const SeriesMathModel& SeriesMathDialog::model() {
  readControls();
  return model_;
}

void SeriesMathDialog::refreshOperationText() {
  if (building_) return;
  readControls();
  // Overwrites whatever stands in the name field, so a name typed by hand lasts only until the
  // next operator, value or filter change.
  name_->setText(Q(model_.BuildOperationText()));
}

void SeriesMathDialog::refreshFormula() {
  if (building_) return;
  readControls();
  subGroup_->setVisible(model_.method == SeriesMathModel::Method::Subtract);
  if (model_.CheckedCount() > 1) {
    // With several channels checked the rename mode is forced to append. Pressing this button also
    // releases "=" through AllowAllUp.
    renamePlus_->setChecked(true);
  }
  seriesName_->setText(Q(model_.SeriesFormulaText()));
}

// Takes the selected row as operand 1, or as operand 2 for any other value of which. The row
// number doubles as channel index, and with nothing selected the previous choice stays.
void SeriesMathDialog::chooseSubtraction(int which) {
  QList<QListWidgetItem*> sel = list_->selectedItems();
  if (sel.isEmpty()) return;
  const int row = list_->row(sel.front());
  (which == 1 ? model_.sub1 : model_.sub2) = row;
  (which == 1 ? sub1Edit_ : sub2Edit_)->setText(sel.front()->text());
  refreshFormula();
}

void SeriesMathDialog::go() {
  readControls();
  if (tabs_->currentIndex() == 0) {
    for (std::size_t i = 0; i < model_.channels.size(); ++i) {
      if (!model_.checked[i]) continue;
      std::string problem;
      TABChannel c = model_.CalculateChannel(*model_.channels[i], &problem);
      // A reported problem does not stop the loop: the returned channel still gets its graph, and
      // the remaining checked channels are calculated too.
      if (!problem.empty()) host_.Ui().Error(problem);
      NewChannelGraph(host_, std::make_unique<TABChannel>(std::move(c)));
    }
    raise();
    // The graphs are already open, so this page ends in reject(). Only the series page ends in
    // accept(), which tells the caller that there is something to combine.
    reject();
    return;
  }
  std::string warning;
  // An error keeps the dialog open so the settings can be corrected. A warning is put as a
  // question, and answering no also keeps it open.
  std::string error = model_.Validate(&warning);
  if (!error.empty()) {
    host_.Ui().Error(error);
    return;
  }
  if (!warning.empty() && !host_.Ui().Question(warning)) return;
  accept();
}

// Reads the controls once more, so the dialog object has to be alive still, though it may already
// be closed.
std::unique_ptr<TABChannel> SeriesMathDialog::combined(std::string* error) {
  readControls();
  return model_.Combine(error);
}

// ---------------------------------------------------------------------------

ChanInfoDialog::ChanInfoDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Graph Information");
  resize(421, 203);
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  combo_ = new QComboBox(this);
  range_ = new QCheckBox("Displayed Time Range Only", this);
  row->addWidget(combo_, 1);
  row->addWidget(range_);
  top->addLayout(row);
  auto* grid = new QGridLayout;
  const char* names[] = {"Max X", "Min X", "Max Y", "Min Y"};
  const char* parts[] = {"X", "Y", "Time (s)"};
  for (int p = 0; p < 3; ++p) grid->addWidget(new QLabel(parts[p], this), 0, p + 1);
  for (int e = 0; e < 4; ++e) {
    grid->addWidget(new QLabel(names[e], this), e + 1, 0);
    for (int p = 0; p < 3; ++p) {
      // The first index is the extreme, in the order of names, and the second the part, in the
      // order of parts. recompute() lists its points in the same order, so the two must change
      // together.
      fields_[e][p] = new QLineEdit(this);
      fields_[e][p]->setReadOnly(true);
      grid->addWidget(fields_[e][p], e + 1, p + 1);
    }
  }
  top->addLayout(grid);
  auto* ok = new QPushButton("OK", this);
  top->addWidget(ok, 0, Qt::AlignRight);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(combo_, &QComboBox::currentIndexChanged, this, [this] { recompute(); });
  connect(range_, &QCheckBox::toggled, this, [this] { recompute(); });
}

void ChanInfoDialog::setChannels(const std::vector<const TABChannel*>& channels, double start, double end) {
  // Only the pointers are copied. The channels have to outlive the dialog's use of them, since
  // each change of the combo or check box reads them again.
  channels_ = channels;
  start_ = start;
  end_ = end;
  // Clearing and refilling the combo would fire currentIndexChanged while the entries are still
  // changing. With signals blocked, the single recompute() at the end does the work once.
  combo_->blockSignals(true);
  combo_->clear();
  for (const TABChannel* c : channels) combo_->addItem(Q(c->Header.name()));
  combo_->setCurrentIndex(channels.empty() ? -1 : 0);
  combo_->blockSignals(false);
  recompute();
}

QString ChanInfoDialog::field(int e, int p) const { return fields_[e][p]->text(); }

void ChanInfoDialog::recompute() {
  const int k = combo_->currentIndex();
  // An empty combo has index -1; the fields are then left as they are.
  if (k < 0 || k >= static_cast<int>(channels_.size())) return;
  ChannelExtremes x = ChannelExtremes::Of(*channels_[static_cast<std::size_t>(k)], range_->isChecked(), start_, end_);
  // Each row shows a whole point and not just its extreme: the row "Max Y" holds the X, the Y and
  // the time of the point with the greatest Y.
  const ChannelExtremes::Point* pts[] = {&x.maxX, &x.minX, &x.maxY, &x.minY};
  for (int e = 0; e < 4; ++e) {
    fields_[e][0]->setText(Q(ChannelExtremes::Format(pts[e]->x)));
    fields_[e][1]->setText(Q(ChannelExtremes::Format(pts[e]->y)));
    fields_[e][2]->setText(Q(ChannelExtremes::Format(pts[e]->t)));
  }
}

}  // namespace zen
