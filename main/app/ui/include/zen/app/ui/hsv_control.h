// "HSV Control": the recorder's remote control, its video preview and
// capture to AVI, and the serial port monitor.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>

#include "zen/capture/capture.h"
#include "zen/shell/ui_services.h"
#include "zen/video/recorder.h"
#include "zen/video/rs232.h"

class QButtonGroup;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

namespace zen::app {

// Timers of the recorder control on the window's thread; they die with it.
class QtScheduler : public video::Scheduler {
 public:
  explicit QtScheduler(QObject* context) : context_(context) {}
  void After(int ms, std::function<void()> fn) override;

 private:
  QObject* context_;
};

// The latest capture frame, painted through a QImage over its memory,
// stretched to the widget when scaling is on.
class CapturePreview : public QWidget {
 public:
  explicit CapturePreview(QWidget* parent = nullptr);
  void setFrame(const cv::Mat& bgr);
  void setScaling(bool on);
  bool scaling() const { return scaling_; }
  // Shown instead of a picture (no input).
  void setText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  cv::Mat frame_;
  bool scaling_ = true;
  QString text_;
};

// "Port Monitor - RS232.DLL": bytes of the last poll, its text and the last
// seven texts.
class PortMonitorWindow : public QWidget {
 public:
  static constexpr int kHistory = 7;
  explicit PortMonitorWindow(QWidget* parent = nullptr);
  void bytesRead(int n);
  void data(const std::string& text);
  QLabel* bytesLabel() const { return bytes_; }
  QPlainTextEdit* dataMemo() const { return data_; }
  QListWidget* history() const { return history_; }

 private:
  QLabel* bytes_;
  QPlainTextEdit* data_;
  QListWidget* history_;
};

class HsvControlWindow : public QWidget {
 public:
  // `captureDriver` is the capture driver connected at start (0 normally).
  HsvControlWindow(shell::UiServices& ui, QWidget* owner, int captureDriver = 0);
  ~HsvControlWindow() override;

  video::RecorderControl& control() { return *rc_; }
  video::TRS232& port() { return *port_; }
  capture::CaptureSession& capture() { return cap_; }
  CapturePreview* preview() const { return preview_; }
  QComboBox* portList() const { return ports_; }
  QPlainTextEdit* memo() const { return memo_; }
  QToolButton* button(video::RecorderCommand c) const { return buttons_.at(c); }
  QSlider* speedBar() const { return speed_; }
  QRadioButton* frameByFrame() const { return fbf_; }
  QRadioButton* continuous() const { return continuous_; }
  PortMonitorWindow* monitor() const { return monitor_; }
  bool connected() const { return cap_.isOpen(); }

  // The buttons, as a user reaches them; Shift for Record comes from the
  // keyboard unless given.
  void command(video::RecorderCommand c, bool shift);
  void startCapture();
  void stopCapture();
  void copyToClip();
  void selectCompression();
  void sourceDialog();
  void formatDialog();
  void displayDialog();
  void showMonitor();

 private:
  void refreshMemo();
  void showPressed(video::RecorderCommand c);
  void connectDriver(int n);
  void tick();

  shell::UiServices& ui_;
  QtScheduler timers_{this};
  std::unique_ptr<video::TRS232> port_;
  std::unique_ptr<video::RecorderControl> rc_;
  capture::CaptureSession cap_;
  capture::FormatRequest format_;
  int driver_ = 0;
  QTimer preview_timer_;
  CapturePreview* preview_ = nullptr;
  QComboBox* ports_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  size_t memoShown_ = 0;
  std::map<video::RecorderCommand, QToolButton*> buttons_;
  QSlider* speed_ = nullptr;
  QLabel* speedText_ = nullptr;
  QRadioButton* fbf_ = nullptr;
  QRadioButton* continuous_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPointer<PortMonitorWindow> monitor_;
  uint32_t handler_;
  int quality_ = 8500;
  bool continuousRunning_ = false;
};

}  // namespace zen::app
