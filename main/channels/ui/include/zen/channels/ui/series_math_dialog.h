// "Calculate Channels" and "Graph Information", the graph window's two
// analysis dialogs, over SeriesMathModel and ChannelExtremes.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "zen/channels/series_math.h"
#include "zen/channels/ui/graph_host.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QGroupBox;

namespace zen {

class SeriesMathDialog : public QDialog {
  Q_OBJECT
 public:
  SeriesMathDialog(GraphHost& host, QWidget* parent);
  void SetChannels(const std::vector<const TABChannel*>& channels);

  // "GO". On the "Calculate" page every checked channel opens in a new graph
  // window and the dialog closes; on "Series Maths" it closes with OK only
  // when the choice is valid.
  void go();
  // The model as the controls say.
  const SeriesMathModel& model();
  std::unique_ptr<TABChannel> combined(std::string* error);

  QTabWidget* tabs() const { return tabs_; }
  QListWidget* channelList() const { return list_; }
  QToolButton* filterButton(SeriesMathModel::Filter f) const;
  QSpinBox* filterSpin() const { return spin_; }
  QLabel* filterLabel() const { return spinLabel_; }
  QToolButton* invertButton() const { return invert_; }
  QToolButton* integrateButton() const { return integrate_; }
  QToolButton* diffButton() const { return diff_; }
  QToolButton* yOpButton(char op) const;
  QToolButton* xOpButton(char op) const;
  QDoubleSpinBox* yValue() const { return yValue_; }
  QDoubleSpinBox* xValue() const { return xValue_; }
  QLineEdit* yUnits() const { return yUnits_; }
  QLineEdit* xUnits() const { return xUnits_; }
  QToolButton* renameReplace() const { return renameEq_; }
  QToolButton* renameAppend() const { return renamePlus_; }
  QLineEdit* nameEdit() const { return name_; }
  QRadioButton* methodButton(SeriesMathModel::Method m) const;
  QLineEdit* seriesName() const { return seriesName_; }
  // "<-" for channel 1 or 2: the first highlighted list item.
  void chooseSubtraction(int which);

 private:
  void readControls();
  void refreshOperationText();
  void refreshFormula();
  void filterClicked(QToolButton* b, SeriesMathModel::Filter f);

  GraphHost& host_;
  SeriesMathModel model_;
  QTabWidget* tabs_;
  QListWidget* list_;
  std::vector<std::pair<QToolButton*, SeriesMathModel::Filter>> filters_;
  QSpinBox* spin_;
  QLabel* spinLabel_;
  QGroupBox* paramGroup_;
  QToolButton *invert_, *integrate_, *diff_, *renameEq_, *renamePlus_;
  std::vector<std::pair<QToolButton*, char>> yOps_, xOps_;
  QDoubleSpinBox *yValue_, *xValue_, *constant_;
  QLineEdit *yUnits_, *xUnits_, *name_, *seriesName_, *sub1Edit_, *sub2Edit_;
  std::vector<std::pair<QRadioButton*, SeriesMathModel::Method>> methods_;
  QGroupBox* subGroup_;
  bool building_ = false;
};

class ChanInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ChanInfoDialog(QWidget* parent);
  // The channels (not owned) and the graph's displayed X range.
  void setChannels(const std::vector<const TABChannel*>& channels, double start, double end);
  QComboBox* channelBox() const { return combo_; }
  QCheckBox* rangeOnly() const { return range_; }
  // The twelve fields: max X, min X, max Y, min Y, each as x, y, t.
  QString field(int extreme, int part) const;
  void recompute();

 private:
  std::vector<const TABChannel*> channels_;
  double start_ = 0, end_ = 0;
  QComboBox* combo_;
  QCheckBox* range_;
  QLineEdit* fields_[4][3];
};

}  // namespace zen
