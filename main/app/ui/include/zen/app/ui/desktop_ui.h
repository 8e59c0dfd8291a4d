// Desktops in the program: Save and Load Desktop over the main window's
// windows, the "Export Desktop" dialog, snapping the main window to a
// standard size, the screen grab of the main window and the export loop.
#pragma once

#include <optional>

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <opencv2/core.hpp>

#include "zen/app/desktop_commands.h"
#include "zen/app/desktop_export.h"

class QButtonGroup;
class QMenu;

namespace zen::app {

class MainWindow;

// "Export Desktop": a stay-on-top tool window; it starts nothing by itself.
class ExportDesktopDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ExportDesktopDialog(QWidget* parent);
  QButtonGroup* desktopSize() const { return desktopSize_; }
  QButtonGroup* outputSize() const { return outputSize_; }
  int outputIndex() const;

 signals:
  // A "Desktop Size" item was chosen: -1, -1 for "Automatic".
  void snapRequested(int width, int height);
  void goPressed(int outputIndex);

 private:
  QButtonGroup* desktopSize_;
  QButtonGroup* outputSize_;
};

class DesktopUi : public QObject, public DesktopWindows {
  Q_OBJECT
 public:
  explicit DesktopUi(MainWindow& mw);
  ~DesktopUi() override;

  DesktopCommands& commands() { return commands_; }
  // Tests replace its capture; by default CaptureMainWindow.
  DesktopExport& exporter() { return export_; }
  ExportDesktopDialog* dialog() const { return dialog_; }

  // The main window's commands.
  void showExportDesktop();
  void snapMainWindow(int width, int height);
  // After GO: the save dialog, then the export over the marked range.
  int exportDesktop(int outputIndex);
  // Without the save dialog.
  int exportDesktopTo(const std::string& path, int outputIndex);
  // The screen area of the main window, windows above it included.
  cv::Mat CaptureMainWindow() const;

  // DesktopWindows.
  WindowGeometry videoGeometry(const VideoWindowCore& w) const override;
  void setVideoGeometry(VideoWindowCore& w, const WindowGeometry& g) override;
  void placeNextVideo(const WindowGeometry* g) override;
  // The place the next video window is to open at, or null.
  const WindowGeometry* pendingVideoPlace() const { return pending_ ? &*pending_ : nullptr; }
  int graphCount() const override;
  DesktopGraphOut graphEntry(int index) const override;
  void addGraph(const DesktopGraph& graph) override;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  ExportSchedule schedule() const;
  void setExporting(bool on);

  MainWindow& mw_;
  DesktopCommands commands_;
  DesktopExport export_;
  QPointer<ExportDesktopDialog> dialog_;
  QString caption_;
  std::optional<WindowGeometry> pending_;
};



}  // namespace zen::app
