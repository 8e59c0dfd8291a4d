// The plug-in's windows: the "Data Channel Select" dialog and the about box.
#pragma once

#include <QDialog>

#include "korxl_core.h"

class QCustomPlot;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace zen::korxl {

class TTHISSmart : public QDialog {
  Q_OBJECT
 public:
  TTHISSmart(std::string file, TChannelCallback callback, QWidget* parent = nullptr);
  // Fills the channel list from the file.
  void FillChannelList();
  ChannelSelectModel& model() { return model_; }
  QCustomPlot* graph() const { return PESGraph1; }

 private:
  void PreviewChannel();
  void LoadChannels();
  void SetTimeChannel();
  void ShowTimeChannel();
  bool calculatedTime() const;
  int32_t timeUnit() const;

  ChannelSelectModel model_;
  QListWidget* CheckListBox1;
  QPushButton* PreviewBut;
  QPushButton* LoadBut;
  QPushButton* Cancelbut;
  QPushButton* SetTimeBut;
  QCustomPlot* PESGraph1;
  QRadioButton* TUs;
  QRadioButton* TUms;
  QRadioButton* EGVChannel;
  QRadioButton* EGVCalculated;
  QLineEdit* TCNumEdit;
  QLineEdit* TCEdit;
};

// The about box, shown modally without an owner by AboutPlug.
class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
};

// Message boxes for the plug-in's texts, while a Qt application runs.
class BoxMessages final : public PlugMessages {
 public:
  void Error(const std::string& text) override;
  void Info(const std::string& text, const std::string& caption) override;
};

// Dialog mode: -2 after the dialog closed; -3 without a Qt application.
int32_t RunChannelSelect(const std::string& file, TChannelCallback callback);
void RunAbout();

}  // namespace zen::korxl
