// The image tools' windows: the "Settings" host, the "Tools" palette and the
// views of the frames, and their link to the main window.
#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "zen/app/tools_link.h"
#include "zen/imagetools/host.h"
#include "zen/imagetools/tag_file.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace zen::app {
class MainWindow;
}

namespace zen::imagetools {

// Speed buttons of which at most one is down and all may be up (an
// exclusive QButtonGroup cannot release its checked button).
class SpeedGroup : public QObject {
 public:
  explicit SpeedGroup(QObject* parent = nullptr) : QObject(parent) {}
  // `toggled` runs with the new state after the others were released.
  void add(QAbstractButton* b, std::function<void(bool)> toggled);

 private:
  std::vector<QAbstractButton*> buttons_;
};

// Builds the widgets of a frame; null when the frame has none.
using ViewFactory = std::function<QWidget*(ToolFrame& frame, ToolContext& ctx, QWidget* parent)>;
using ViewRegistry = std::map<int, ViewFactory>;
// The views of this library's frames.
void RegisterBuiltInViews(ViewRegistry& views);
// The views of the measuring frames (length/area/angle).
void RegisterMeasureViews(ViewRegistry& views);
// Their views of more measurements, annotations and crop / resize.
void RegisterRecordViews(ViewRegistry& views);
// Their views of the camera-file settings (tool 16).
void RegisterCameraViews(ViewRegistry& views);

// The tag picker ("MII Picker"): a stay-on-top tool window beside the mouse
// with the stored phrases of one category. A phrase dragged onto a box that
// accepts tag drops fills it and closes the picker, which saves the file.
class TagPickerWindow : public QWidget {
  Q_OBJECT
 public:
  // Closes any open picker first.
  static TagPickerWindow* Open(const std::string& file, int32_t category, const std::string& hint,
                               shell::UiServices* ui, QWidget* owner);
  static TagPickerWindow* current();
  TMIIPicker& picker() { return picker_; }
  QListWidget* list() const { return list_; }
  QString selectedPhrase() const;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  TagPickerWindow(const std::string& file, int32_t category, const std::string& hint, shell::UiServices* ui,
                  QWidget* owner);
  void fill();
  void add();
  TMIIPicker picker_;
  shell::UiServices* ui_;
  QListWidget* list_ = nullptr;
  QLineEdit* edit_ = nullptr;
  bool saved_ = false;
};
// Lets `edit` take a phrase dragged from the open picker.
void AcceptTagDrops(QLineEdit* edit);

class ToolHostWindow : public QWidget {
  Q_OBJECT
 public:
  ToolHostWindow(TGenericToolFrm& host, const ViewRegistry& views, ToolContext& ctx, QWidget* owner);
  ~ToolHostWindow() override;
  QWidget* view() const { return view_; }
  QPushButton* applyButton() const { return apply_; }
  QLabel* statusLine() const { return status_; }
  // Follows the host's caption, "Apply", status line and visibility.
  void sync();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  TGenericToolFrm& host_;
  const ViewRegistry& views_;
  ToolContext& ctx_;
  QScrollArea* scroll_ = nullptr;
  QWidget* view_ = nullptr;
  QPushButton* apply_ = nullptr;
  QPushButton* close_ = nullptr;
  QLabel* status_ = nullptr;
  bool placed_ = false;  // given a place of its own once
  // The video window the host works on, when it is on the screen.
  QWidget* workedOn() const;
  // Moves the host beside `w` when there is room on either side; false when
  // there is none.
  bool placeBeside(QWidget* w);
};

class ToolPaletteWindow : public QWidget {
  Q_OBJECT
 public:
  ToolPaletteWindow(TNewTools& palette, QWidget* owner);
  // The palette's close box hides it.
  std::function<void()> closed;
  QToolButton* buttonFor(int tool) const;
  QToolButton* aboutButton() const { return about_; }
  // Buttons follow the palette's list and visibility.
  void rebuild();
  void sync();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  TNewTools& palette_;
  QToolButton* about_ = nullptr;
  std::map<int, QToolButton*> buttons_;
  QWidget* grid_ = nullptr;
};

// The tools of a program: made right after the main window, linked to it,
// gone before it.
class ImageToolsUi : public app::ToolsLink {
 public:
  explicit ImageToolsUi(app::MainWindow& main);
  ~ImageToolsUi() override;

  ToolContext& context() { return ctx_; }
  ToolsController& controller() { return *controller_; }
  ToolHostWindow* hostWindow() const { return host_; }
  ToolPaletteWindow* paletteWindow() const { return palette_; }
  // A tool of another library: its frame factory and its view.
  void registerTool(int tool, ToolFactory factory, bool takesMouse, ViewFactory view);
  // The hooks' buttons appear and go with them.
  void setShowAbout(std::function<void()> f);
  void setDuplicateAndProcess(std::function<void(app::VideoWindowCore*)> f);

  // ToolsLink.
  void windowActivated(app::VideoWindowCore* w) override;
  void windowClosing(app::VideoWindowCore* w) override;
  void overlayAttached(app::VideoWindowCore* target) override;
  void overlayRemoved(app::VideoWindowCore* target) override;
  void setPaletteVisible(bool visible) override;
  bool paletteVisible() const override;
  app::ToolsGeometry paletteGeometry() const override;
  void movePalette(int x, int y) override;

 private:
  app::MainWindow& main_;
  ToolContext ctx_;
  // The default annotation font, read once at start-up.
  shell::DefaultFont defaultFont_;
  ToolRegistry registry_;
  ViewRegistry views_;
  std::unique_ptr<ToolsController> controller_;
  ToolHostWindow* host_ = nullptr;
  ToolPaletteWindow* palette_ = nullptr;
};

}  // namespace zen::imagetools
