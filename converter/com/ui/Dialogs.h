// The converter's Brightness - Contrast and Chroma dialogs as Qt dialogs
// over their logic classes, and the host that runs them modally.
#pragma once

#include <QDialog>
#include <exception>
#include <memory>

#include "dialogs/ChromaDialogLogic.h"
#include "dialogs/DialogHost.h"
#include "dialogs/GainDialogLogic.h"
#include "ui/Widgets.h"

class QLabel;
class QPushButton;

namespace qxfc_ui {

// No exception may leave a Qt event handler: one that a handler does not
// expect ends the dialog at once (previews are not restored) and is thrown
// again by the host once the dialog is gone.
class GuardedDialog : public QDialog {
 public:
  using QDialog::QDialog;
  std::exception_ptr Failure() const { return failure_; }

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

 private:
  void SyncFields();
  qxfc_dialogs::ChromaDialogLogic logic_;
  CCustomSlider* hueSlider_ = nullptr;
  CCustomSlider* chromaSlider_ = nullptr;
  CHueEdit* hue_ = nullptr;
  CChromaEdit* chroma_ = nullptr;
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

 private:
  bool CanShow(const char* member) const;
  bool up_ = false;
};

}  // namespace qxfc_ui
