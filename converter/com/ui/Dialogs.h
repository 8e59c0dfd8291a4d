// The converter's Brightness - Contrast and Chroma dialogs as Qt dialogs
// over their logic classes, and the host that runs them modally.
#pragma once

#include <QDialog>
#include <exception>
#include <functional>
#include <memory>

#include "dialogs/BlackLevelDialogLogic.h"
#include "dialogs/ChromaDialogLogic.h"
#include "dialogs/CustomLutDialogLogic.h"
#include "dialogs/DefectFilterDialogLogic.h"
#include "dialogs/GammaDialogLogic.h"
#include "dialogs/DialogHost.h"
#include "dialogs/GainDialogLogic.h"
#include "ui/Widgets.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace qxfc_ui {

// No exception may leave a Qt event handler: one that a handler does not
// expect ends the dialog at once (previews are not restored) and is thrown
// again by the host once the dialog is gone.
class GuardedDialog : public QDialog {
 public:
  using QDialog::QDialog;
  std::exception_ptr Failure() const { return failure_; }
  // Marks the dialog as closing before it hides, so that the field losing
  // the focus then commits nothing (see ClosingWindow).
  void done(int r) override {
    setProperty(kClosingProperty, true);
    QDialog::done(r);
  }

 protected:
  template <class F>
  void Guard(F&& f) {
    if (failure_) return;
    try {
      f();
    } catch (...) {
      failure_ = std::current_exception();
      QDialog::done(QDialog::Rejected);
    }
  }

 private:
  std::exception_ptr failure_;
};

class CCustomGainDlg : public GuardedDialog {
 public:
  CCustomGainDlg(const qxfc_dialogs::GainDialogInput& in, qxfc_dialogs::DialogPreview& preview,
                 QWidget* parent = nullptr);
  qxfc_dialogs::GainDialogLogic& Logic() { return logic_; }

 protected:
  void reject() override;
  void accept() override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SyncFields();
  qxfc_dialogs::GainDialogLogic logic_;
  CCustomSlider* slider_ = nullptr;
  CHistgramWnd* histogram_ = nullptr;
  CIntEdit* brightness_ = nullptr;
  CIntEdit* contrast_ = nullptr;
};

class CCustomChromaDlg : public GuardedDialog {
 public:
  CCustomChromaDlg(const qxfc_dialogs::ChromaDialogInput& in, qxfc_dialogs::DialogPreview& preview,
                   QWidget* parent = nullptr);
  qxfc_dialogs::ChromaDialogLogic& Logic() { return logic_; }

 protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SyncFields();
  qxfc_dialogs::ChromaDialogLogic logic_;
  CCustomSlider* hueSlider_ = nullptr;
  CCustomSlider* chromaSlider_ = nullptr;
  CHueEdit* hue_ = nullptr;
  CChromaEdit* chroma_ = nullptr;
};

// The deferred preview's timer: one restartable single-shot QTimer.
class QtPreviewTimer : public qxfc_dialogs::PreviewTimer {
 public:
  explicit QtPreviewTimer(QObject* owner);
  void Restart(int id, int milliseconds) override;
  void Stop() override;
  int PendingId() const { return id_; }
  bool Active() const;
  QTimer* Timer() const { return timer_; }

 private:
  QTimer* timer_;
  int id_ = 0;
};

// "Custom LUT parameters": the tone curve drawn and dragged on the dialog
// itself, with fields, spins and the "Inv." box.
class CCustomLutDlg2 : public GuardedDialog {
 public:
  CCustomLutDlg2(const qxfc_dialogs::CustomLutInput& in, qxfc_dialogs::DialogPreview& preview,
                 QWidget* parent = nullptr);
  qxfc_dialogs::CustomLutDialogLogic& Logic() { return logic_; }
  QtPreviewTimer& PreviewTimer() { return timer_; }

 protected:
  void accept() override;
  void reject() override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;

 private:
  using Control = qxfc_dialogs::CustomLutDialogLogic::Control;
  void SyncFields();
  void Run(const std::function<void()>& f);
  QtPreviewTimer timer_;
  qxfc_dialogs::CustomLutDialogLogic logic_;
  CCommitEdit* upper_ = nullptr;
  CCommitEdit* lower_ = nullptr;
  CCommitEdit* gamma_ = nullptr;
  QCheckBox* inverted_ = nullptr;
};

// "Gamma": a slider, a curve plot and a coefficient; changes nothing.
class CCustomGammaDlg : public GuardedDialog {
 public:
  explicit CCustomGammaDlg(QWidget* parent = nullptr);
  qxfc_dialogs::GammaDialogLogic& Logic() { return logic_; }

 protected:
  void accept() override;

 private:
  qxfc_dialogs::GammaDialogLogic logic_;
  QLineEdit* coefficient_ = nullptr;
};

// "Filter": a size list and a 7 x 7 grid of coefficients; changes nothing.
class CCustomFiletrDlg : public GuardedDialog {
 public:
  explicit CCustomFiletrDlg(QWidget* parent = nullptr);
  static int FieldId(int row, int column) { return 212 + 8 * row + column; }
};

// "Defect Filter": the defect filter's matrix in a 9 x 9 grid.
class CDefectFilterDlg : public GuardedDialog {
 public:
  explicit CDefectFilterDlg(qxfc_dialogs::FilterMatrix& matrix, QWidget* parent = nullptr);
  qxfc_dialogs::DefectFilterDialogLogic& Logic() { return logic_; }

 protected:
  void accept() override;

 private:
  void Enable();
  qxfc_dialogs::DefectFilterDialogLogic logic_;
  QLineEdit* grid_[9][9] = {};
};

// "Input Black Level": the raw frame's histogram behind a slider, and the
// level field; every settled level is sent to the converter at once.
class CFPNOffsDlg : public GuardedDialog {
 public:
  explicit CFPNOffsDlg(qxfc_dialogs::DialogPreview& preview, QWidget* parent = nullptr);
  qxfc_dialogs::BlackLevelDialogLogic& Logic() { return logic_; }

 protected:
  void reject() override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SyncField();
  qxfc_dialogs::BlackLevelDialogLogic logic_;
  CCustomSlider* slider_ = nullptr;
  CHistgramWnd* histogram_ = nullptr;
  CFpnOffEdit* level_ = nullptr;
};

// The message that the raw-image library cannot select a tone table: one
// line, OK, and a Cancel button that stays hidden.
class CLutSelDlg : public QDialog {
 public:
  explicit CLutSelDlg(QWidget* parent = nullptr);
};

// Runs the dialogs modally over the application's active window. A dialog
// opens only under a QApplication, on its thread, and one at a time;
// otherwise the answer is -1.
class QtDialogHost : public qxfc_dialogs::DialogHost {
 public:
  int GainDialog(const qxfc_dialogs::GainDialogInput&, qxfc_dialogs::DialogPreview&,
                 qxfc_dialogs::GainDialogResult&) override;
  int ChromaDialog(const qxfc_dialogs::ChromaDialogInput&, qxfc_dialogs::DialogPreview&,
                   qxfc_dialogs::ChromaDialogResult&) override;
  int LutSelMessage() override;
  int GammaDialog() override;
  int FilterDialog() override;
  int BlackLevelDialog(qxfc_dialogs::DialogPreview&) override;
  int CustomLutDialog(const qxfc_dialogs::CustomLutInput&, qxfc_dialogs::DialogPreview&,
                      qxfc_dialogs::CustomLutResult&) override;
  int DefectFilterDialog(qxfc_dialogs::FilterMatrix&) override;

 private:
  bool CanShow(const char* member) const;
  bool up_ = false;
};

}  // namespace qxfc_ui
