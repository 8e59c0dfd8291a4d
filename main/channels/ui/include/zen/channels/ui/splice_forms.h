// The splice monitor's windows: thin widgets over SpliceMonitorCore.
#pragma once

#include <QDialog>

#include "zen/channels/splice.h"

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace zen::channels {

// The user's short date and long time formats.
SpliceDateFormat LocaleDateFormat();

// The form owns its core by value, so the monitor's state ends with the window. Construction and
// start() are separate steps: a form that has just been constructed has not yet run the show step.
class TRLXMainForm : public QDialog {
  Q_OBJECT
 public:
  TRLXMainForm(const shell::Settings& s, shell::UiServices& ui, SpliceHost& host, const std::string& customer,
               QWidget* parent = nullptr);
  // Destroyed before the QWidget base class deletes the child widgets, so nothing that runs while
  // a child is being destroyed may still use the core.
  SpliceMonitorCore core;

  QDateEdit *StartDatePick = nullptr, *EndDatePick = nullptr;
  QComboBox *MachineCombo = nullptr, *ProcessCombo = nullptr;
  QLabel *Preview = nullptr, *ItemSelected = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QLabel *TotalInRange = nullptr, *TotalOk = nullptr, *TotalNg = nullptr, *Rate = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *PrintBut = nullptr;
  QPushButton *BitBtn8 = nullptr, *AddBut = nullptr, *StatusBut = nullptr, *DeleteRecBut = nullptr,
              *DeleteMoviesBut = nullptr, *DeletePassedBut = nullptr, *PrefsBut = nullptr;

  // Runs the show step (fills the lists and refreshes).
  void start();
  void refresh();
  void showRows();
  void addImport();
  void updateStatus();
  void login();

 private:
  void showSelection();
};

// Without Q_OBJECT this class and the two after it cannot declare signals or slots of their own;
// connections have to use lambdas or plain methods.
class TRLXAddFrm : public QDialog {
 public:
  TRLXAddFrm(const std::vector<std::string>& machines, const std::vector<std::string>& processes,
             QWidget* parent = nullptr);
  QDateTimeEdit* DatePick = nullptr;
  QComboBox *Mcombo = nullptr, *Scombo = nullptr, *PCombo = nullptr, *SRCombo = nullptr;
  QSpinBox* TZSpin = nullptr;
  QLineEdit* DataFileEdit = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Browse"
  QLabel* Preview = nullptr;
  // Gives the request in the core's own type, so the dialog needs no core: its constructor gets
  // just the machine and process names.
  SpliceMonitorCore::AddRequest request() const;
  void showPreview();
};

class TRLXAutoForm : public QDialog {
 public:
  explicit TRLXAutoForm(QWidget* parent = nullptr);
  QLineEdit* Password = nullptr;
};

class TRLXStatForm : public QDialog {
 public:
  TRLXStatForm(int64_t id, int64_t status, QWidget* parent = nullptr);
  // Four slots, index 0 to 3, null until the buttons are made.
  QRadioButton* choices[4] = {};
  int chosen() const;
};

}  // namespace zen::channels
