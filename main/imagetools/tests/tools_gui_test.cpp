// The tools' windows offscreen: the main window's side, the views driven by
// their control names, and the screenshots of every frame.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QPalette>
#include <QRadioButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QListWidget>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QToolButton>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "zen/app/ui/image_view.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/owned_form.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/app/ui/video_window.h"
#include "zen/imagetools/fake_tool_window.h"
#include "zen/imagetools/filter_frames.h"
#include "zen/imagetools/measure_frames.h"
#include "zen/imagetools/camera_frames.h"
#include "zen/video/fake_converter.h"
#include "zen/video/frame_source.h"
#include "zen/imagetools/record_frames.h"
#include "zen/imagetools/ui/drive.h"
#include "zen/imagetools/ui/tools_ui.h"
#include "zen/imagetools/window_frames.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::imagetools;
namespace fs = std::filesystem;

namespace {

// Built on first use and kept for the life of the process, since Qt allows one application object
// at a time. The platform variable has to be set before the constructor runs, because Qt picks its
// platform plugin there; the 1 makes it override a value already in the environment. argc and argv
// are static because QApplication keeps referring to them after construction.
QApplication& App() {
  static int argc = 1;
  static char name[] = "zen_imagetools_gui_tests";
  static char* argv[] = {name, nullptr};
  static app::ZentaroApplication* a = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new app::ZentaroApplication(argc, argv);
  }();
  return *a;
}

// Runs the event loop until ms milliseconds have passed, even when the queue is already empty, so
// it costs at least that much time. Tests call it where shows, closes, deferred deletes or timers
// have to be delivered before the next check; without it they would look at the state before those
// events.
void Spin(int ms = 20) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One test's whole application: scratch directory, settings, scripted user and the two window
// owners. tools is declared after mw because it is built from *mw, so it is also destroyed first.
struct Gui {
  fs::path dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  std::unique_ptr<app::MainWindow> mw;
  std::unique_ptr<ImageToolsUi> tools;

  // App() comes first because widgets can't exist without an application object. The directory
  // name joins the process id and the running test's name, so parallel runs don't share files; it
  // also means a Gui can be made only inside a test body, where current_test_info() isn't null. A
  // second Gui in one test gets the same directory, emptied again. The registry variable and the
  // settings are in place before start() builds the main window.
  explicit Gui(bool showTools = true) {
    App();
    dir = fs::temp_directory_path() / ("zen_tools_gui_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("ZENTARO_REGISTRY", (dir / "registry.db").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.Tempfldr = (dir / "tmp").string();
    settings.Templates = (dir / "templates").string();
    settings.MMETShowTools = showTools;
    start();
  }
  // Separate from the constructor so that a test can call stop() and then start() over the same
  // directory and settings, as a second run of the program would. The constructor itself would
  // wipe the files.
  void start() {
    mw = std::make_unique<app::MainWindow>(settings, ui);
    tools = std::make_unique<ImageToolsUi>(*mw);
    mw->resize(1200, 800);
    mw->show();
    Spin();
  }
  // Closes the window while the tools still exist and lets the events run, then drops the tools
  // before the window they were built on. Afterwards mw is null, which the destructor uses to tell
  // that there is nothing left to stop.
  void stop() {
    mw->close();
    Spin();
    tools.reset();
    mw.reset();
  }
  // Works whether or not the test stopped the windows itself. The removal takes an error code, so
  // a file that can't be deleted doesn't throw out of the destructor.
  ~Gui() {
    if (mw) stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Writes generated frame n as a picture file, opens it the way a user's file is opened and takes
  // the last entry of the workspace's list as the new window. n also makes the file name, so a
  // second window in the same test needs another n or it overwrites the first one's picture. The
  // activation is called by hand instead of waiting for a focus change.
  app::VideoWindow* open(int w = 96, int h = 64, int n = 0) {
    const fs::path p = dir / ("pic" + std::to_string(n) + ".bmp");
    cv::imwrite(p.string(), test::GeneratedFrame(n, w, h));
    EXPECT_EQ(mw->dispatcher().OpenMedia(p.string()), 0);
    Spin();
    app::VideoWindow* v = mw->videoAt(static_cast<int>(mw->workspace().videos.size()) - 1);
    mw->VideoActivated(v);
    return v;
  }
  TGenericToolFrm& host() { return tools->controller().host; }
  // Loads through the palette's controller, not by a click on its button, so a test can reach a
  // tool whatever the palette shows.
  void load(int tool) {
    tools->controller().palette.LoadTools(tool);
    Spin();
  }
  template <class W = QWidget>
  W* find(const char* name) {
    // A missing control and one of another class both end as null here. That records a failure
    // naming the control but doesn't stop the test, so a caller that goes on to use the pointer
    // asserts on it first where the rest depends on it. The default QWidget is enough for checks
    // of visibility or enabling.
    auto* w = qobject_cast<W*>(FindControl(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
};

}  // namespace

TEST(ToolsWindow, PaletteFollowsTheSettingAndTheToolsItem) {
  // Both starting states go through one click on the menu item, which has to flip palette and tick
  // together: shown becomes hidden, hidden becomes shown. The second pass ends with the palette
  // open, so that pass can also check closing it by its own box.
  for (bool show : {true, false}) {
    Gui g(show);
    EXPECT_EQ(!g.tools->paletteWindow()->isHidden(), show);
    QAction* item = g.mw->toolsMenuItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->objectName(), "ToolsMenu1");
    EXPECT_EQ(item->isChecked(), show);
    g.mw->ToolsMenu1Click();
    EXPECT_EQ(!g.tools->paletteWindow()->isHidden(), !show);
    EXPECT_EQ(item->isChecked(), !show);
    if (!show) {
      // Closing the palette unticks the item.
      g.tools->paletteWindow()->close();
      Spin();
      EXPECT_TRUE(g.tools->paletteWindow()->isHidden());
      EXPECT_FALSE(item->isChecked());
    }
  }
}

TEST(ToolsWindow, StoresSurviveTwoMainWindowLifetimes) {
  Gui g;
  TAdjustmentRec r;
  r.OpCode = opInvert;
  // The template and the kernel are put straight into the main window's lists, without a tool.
  // What comes back after the restart can therefore only have passed through the files.
  g.mw->stores().templates.push_back({"Night", {r}});
  Kernel k;
  k.a = k.b = 3;
  k.values.assign(9, 2.0f);
  g.mw->stores().kernels.push_back({"twos", k});
  // The template file has to exist once stop() returns, and start() then builds a new main window
  // that must read it back. The same Gui is kept because its constructor would empty the directory
  // in between.
  g.stop();
  EXPECT_TRUE(fs::exists(fs::path(g.settings.Templates) / "QLTemplate.ptf"));
  g.start();
  ASSERT_EQ(g.mw->stores().templates.size(), 1u);
  EXPECT_EQ(g.mw->stores().templates[0].name, "Night");
  ASSERT_EQ(g.mw->stores().kernels.size(), 1u);
  EXPECT_EQ(g.mw->stores().kernels[0].kernel.values, k.values);
}

// The host takes each tool's size; a host at the screen's right edge that
// grows for a wider tool, shown or after it was closed, moves left so that
// all of it stays on the screen.
TEST(ToolsWindow, TheHostStaysInsideTheScreenWhenItsToolGrows) {
  // Pairs of tools where the second needs a wider host than the first. One pair is run twice, once
  // with the host closed in between, because showing it again and resizing it in place are
  // different situations.
  struct Case {
    int narrow, wide;
    bool closeFirst;
  } cases[] = {{5, 3, false}, {5, 3, true}, {5, 19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.narrow) + " then " + std::to_string(c.wide) + (c.closeFirst ? ", closed" : ""));
    Gui g;
    g.open();
    g.load(c.narrow);
    ToolHostWindow* hw = g.tools->hostWindow();
    ASSERT_TRUE(hw->isVisible());
    const QRect area = app::AvailableArea(*hw);
    ASSERT_TRUE(area.isValid());
    const int narrowWidth = hw->frameGeometry().width();
    // QRect::right() is the last column inside the rectangle, hence the + 1. With an area from 0
    // to 799 and a host 300 wide, x becomes 500 and the host covers 500 to 799, flush with the
    // edge. move() places the frame, so the frame's width is used and not the client area's.
    hw->move(area.right() + 1 - narrowWidth, area.top() + 10);
    Spin();
    ASSERT_TRUE(area.contains(hw->frameGeometry()));
    if (c.closeFirst) hw->close();
    g.load(c.wide);
    ASSERT_TRUE(hw->isVisible());
    // Guards the test itself: if the second tool weren't wider, the host would stay on the screen
    // without having to move and the next check would prove nothing.
    ASSERT_GT(hw->frameGeometry().width(), narrowWidth) << "not a wider tool";
    EXPECT_TRUE(area.contains(hw->frameGeometry()))
        << hw->frameGeometry().x() << "," << hw->frameGeometry().y() << " " << hw->frameGeometry().width() << "x"
        << hw->frameGeometry().height() << " on " << area.width() << "x" << area.height();
    // The correction is sideways only; the height the user chose for the window is kept.
    EXPECT_EQ(hw->frameGeometry().top(), area.top() + 10);
  }
}

TEST(ToolsWindow, HostApplyAndTheButtonsWiring) {
  Gui g;
  app::VideoWindow* v = g.open();
  g.load(2);
  ToolHostWindow* hw = g.tools->hostWindow();
  EXPECT_TRUE(hw->isVisible());
  EXPECT_EQ(hw->windowTitle(), "Edge Detection");
  EXPECT_FALSE(hw->applyButton()->isEnabled());
  // Apply follows the held record. Pressing a preview button gives the host a record and enables
  // Apply, changing an option while the button is down replaces that record at once, and a second
  // press takes it away and disables Apply again.
  ASSERT_TRUE(PressControl("PrevCanny"));
  Spin();
  EXPECT_TRUE(hw->applyButton()->isEnabled());
  EXPECT_EQ(g.host().held().OpCode, opCannyDouble);
  // The view shows what the host previewed.
  ASSERT_TRUE(SetControl("CannyTypeRadio", "1"));
  EXPECT_EQ(g.host().held().OpCode, opCannySingle);
  // A real mouse click, so the button's own signal path is tested and not just the host's method.
  // The window must receive the record as last changed, single and not double.
  QTest::mouseClick(hw->applyButton(), Qt::LeftButton);
  ASSERT_EQ(v->adjustments.size(), 1u);
  EXPECT_EQ(v->adjustments[0].OpCode, opCannySingle);
  // Releasing the button withdraws.
  ASSERT_TRUE(PressControl("PrevCanny"));
  EXPECT_FALSE(hw->applyButton()->isEnabled());
  // The palette opens tools; the host's close box hides it.
  QToolButton* b = g.tools->paletteWindow()->buttonFor(8);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->toolTip(), "Filters | Basic Smooth and Sharpen Filters");
  // The host window is reused: the same hw, taken before this click, gets the new tool's title.
  b->click();
  Spin();
  EXPECT_EQ(hw->windowTitle(), "Filters");
  hw->close();
  EXPECT_FALSE(hw->isVisible());
  EXPECT_FALSE(g.host().visible());
}

TEST(ToolsWindow, ControlsByNameBuildTheRecords) {
  Gui g;
  g.open();
  // Each row drives one tool and names the record it must leave in the host. Some rows set the
  // value and then press the button, others press first, so both reading at the press and updating
  // while pressed are covered. The gamma rows fit (20 - position) / 10: 1 gives 1.9 and 19 gives
  // 0.1. The Gaussian and median sizes are 2 * position + 1, which keeps them odd: 49 gives 99 and
  // 10 gives 21.
  struct Case {
    int tool;
    std::vector<std::pair<const char*, const char*>> sets;  // name, value ("" = press)
    int32_t op, i1;
    float f1;
  } cases[] = {
      {3, {{"GammaTRack", "1"}}, opBrightContGamma, 0, 1.9f},
      {3, {{"BrightTRack", "20"}, {"GammaTRack", "19"}}, opBrightContGamma, 20, 0.1f},
      {4, {{"DilateBut", ""}, {"EDSizeSpin", "7"}}, opErodeDilate, 7, 0},
      {5, {{"PreviewBut", ""}, {"FlipRadio", "2"}}, opRotateFlip, 2, 0},
      {7, {{"ChannelBut", ""}, {"ChannelRadio", "2"}}, opExtractColour, 0, 0},
      {7, {{"HsvBut", ""}, {"HAlter", "-40"}}, opHsv, -40, 0},
      {8, {{"GaussTrack", "49"}, {"GaussBut", ""}}, opGaussian, 99, static_cast<float>(1.0 / 49)},
      {8, {{"SharpBut", ""}}, opWeightedSharpener, 0, 1.0f},
      {9, {{"MedianTrack", "10"}, {"MedianBut", ""}}, opMedian, 21, 0},
      {9, {{"HighEdit", "30"}, {"FreqBut", ""}}, opGaussianFrequency, 0, 0},
      {10, {{"BlurSpin", "9"}, {"WienerBut", ""}}, opWiener, 9, 5.0f},
      {19, {{"KeepSpin", "90"}, {"ExpansionBut", ""}}, opHistogramExpansion, 90, 0},
      {19, {{"RampBut", ""}, {"SlopeRadio", "2"}}, opHistogramRamp, 1, 0},
  };
  for (const Case& c : cases) {
    g.load(c.tool);
    // The pairs are applied in the order written, with a short run of the event loop after each,
    // since a later setting may act on the record an earlier one made.
    for (auto [name, value] : c.sets) {
      QString err;
      const bool ok = *value ? SetControl(name, value, &err) : PressControl(name, &err);
      EXPECT_TRUE(ok) << err.toStdString();
      Spin(5);
    }
    EXPECT_TRUE(g.host().applyEnabled()) << c.tool;
    EXPECT_EQ(g.host().held().OpCode, c.op) << c.tool;
    EXPECT_EQ(g.host().held().IParam1, c.i1) << c.tool;
    // The floats are compared exactly. That is why the table computes 1.0 / 49 in double and
    // narrows it afterwards; working it out in another precision could differ in the last bit.
    EXPECT_EQ(g.host().held().FParam1, c.f1) << c.tool;
  }
  // The frequency pair's message reaches the user, not an error box.
  g.load(9);
  // Text that isn't a number is accepted by the edit box and refused at the press. The scripted
  // user records messages, so the test can look for the wording.
  SetControl("HighEdit", "abc");
  PressControl("FreqBut");
  EXPECT_TRUE(g.ui.sawText("Values in the frequency selector are invalid"));
}

TEST(ToolsWindow, KernelGridAndOverlayDrop) {
  Gui g;
  app::VideoWindow* base = g.open(96, 64, 0);
  g.load(18);
  auto* grid = g.find<QTableWidget>("KernelGrid");
  ASSERT_NE(grid, nullptr);
  // The grid starts as a 3 by 3 kernel with 1 in the middle. Choosing size 2 changes the number of
  // rows at once, without a press of the preview button.
  EXPECT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->item(1, 1)->text(), "1");
  SetControl("SizeRadio", "2");
  EXPECT_EQ(grid->rowCount(), 7);
  PressControl("KernelPreviewBut");
  EXPECT_EQ(g.host().held().OpCode, opCustomKernel);
  // The held record's Text names a file in the templates folder, and previewing must already have
  // written it, so the record refers to something that exists.
  EXPECT_TRUE(fs::exists(fs::path(g.settings.Templates) / g.host().held().Text));
  // Setting the item's text raises the grid's change signal, so the bad value is reported while
  // editing and not at the next preview.
  grid->item(0, 2)->setText("x");
  EXPECT_TRUE(g.ui.sawText("Invalid Value : x"));
  // An overlay drop opens tool 99 for the window dropped onto.
  app::VideoWindow* over = g.open(96, 64, 1);
  ASSERT_NE(over, nullptr);
  over->action("Allow Drag")->setChecked(true);
  // base receives the drop and over is the picture laid on it. Opening over made it the active
  // window, so the checks on base below show that the tool works for the window dropped onto and
  // not for the active one.
  ASSERT_TRUE(base->dropWindow(over));
  Spin();
  EXPECT_EQ(g.host().tool(), 99);
  EXPECT_TRUE(g.tools->hostWindow()->isVisible());
  EXPECT_FALSE(g.tools->paletteWindow()->buttonFor(99)->isHidden());
  ASSERT_TRUE(PressControl("PanLeftBut"));
  EXPECT_EQ(base->overlayRecord.IParam5, 5);
  ASSERT_TRUE(PressControl("RemoveOverlayBut"));
  Spin();
  // Removing the overlay has to undo everything the drop set up: the window's source is cleared,
  // the host hides and its frame is gone.
  EXPECT_EQ(base->overlaySource(), nullptr);
  EXPECT_FALSE(g.tools->hostWindow()->isVisible());
  EXPECT_EQ(g.host().frame(), nullptr);
}

// The screen picture stacks windows as a window manager does: each owned
// window over its owner however deep the chain (the converter's dialog is
// owned by a video window, which the main window owns), the modal dialog
// over a later window of another owner, stay-on-top windows over all. The
// application's list of windows has no order, so fresh windows are stacked
// a few times over.
TEST(ToolScreenshots, ScreenPictureStacksOwnedWindowsOverTheirOwners) {
  // The palette stays hidden here, as it would otherwise be one more window that could cover a
  // sampled point.
  Gui g(false);
  // The main window starts at the origin and is larger than the area the test windows take, so
  // they all lie over it.
  g.mw->setGeometry(0, 0, 700, 500);
  Spin();
  // Gives each window one flat colour through its palette, so a single pixel tells which window is
  // on top at that point. The owner is the Qt parent, which also deletes the window.
  auto make = [](QWidget* owner, Qt::WindowFlags flags, QRect at, QColor colour) {
    auto* w = new QWidget(owner, flags);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->setGeometry(at);
    return w;
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    QWidget* w1 = make(g.mw.get(), Qt::Window, {100, 100, 400, 300}, Qt::red);
    QWidget* w2 = make(w1, Qt::Window, {150, 150, 300, 200}, Qt::green);
    QWidget* w3 = make(w2, Qt::Window, {200, 200, 100, 60}, Qt::blue);
    QWidget* dlg = make(w2, Qt::Dialog, {320, 180, 100, 60}, Qt::yellow);
    dlg->setWindowModality(Qt::ApplicationModal);
    QWidget* later = make(g.mw.get(), Qt::Window, {380, 160, 200, 100}, Qt::magenta);
    QWidget* top = make(w1, Qt::Tool | Qt::WindowStaysOnTopHint, {140, 300, 80, 60}, Qt::cyan);
    // The dialog is shown last but belongs to w2, deeper in the chain than the later window, which
    // belongs to the main window. The stay-on-top window is shown before it and still has to win
    // where it overlaps others.
    for (QWidget* w : {w1, w2, w3, later, top, dlg}) w->show();
    Spin();
    // The expected order relies on the dialog being the active modal window; if it weren't, the
    // picture would be judged by the wrong rule.
    ASSERT_EQ(QApplication::activeModalWidget(), dlg);
    const QImage shot = GrabScreen();
    // The points are chosen where windows overlap. At (400, 200) the first window, the second, the
    // later one and the dialog all lie on top of each other, and yellow must win. At (160, 330)
    // the cyan window covers both the first and the second. (550, 200) is past the right edge of
    // the first window, so the later window shows there.
    const struct {
      QPoint at;
      QColor colour;
      const char* what;
    } expect[] = {{{120, 120}, Qt::red, "first owned window"}, {{170, 170}, Qt::green, "window of the first"},
                  {{210, 210}, Qt::blue, "window of the second"}, {{400, 200}, Qt::yellow, "modal dialog"},
                  {{550, 200}, Qt::magenta, "later window"}, {{160, 330}, Qt::cyan, "stay-on-top window"}};
    for (const auto& e : expect)
      EXPECT_EQ(shot.pixelColor(e.at).name().toStdString(), e.colour.name().toStdString()) << e.what;
    // The dialog has to go before w1. Deleting w1 also deletes its children w2 and top and,
    // through w2, w3 and the dialog, so deleting dlg afterwards would free it twice.
    delete dlg;
    delete later;
    delete w1;
    Spin();
  }
}

TEST(ToolScreenshots, PaletteAndEveryFrame) {
  Gui g;
  app::VideoWindow* base = g.open(160, 120, 0);
  // The pictures go under the build directory and not into the Gui's scratch directory, which is
  // removed when the test ends.
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots" / "tools";
  fs::create_directories(out);
  g.tools->setShowAbout([] {});
  Spin();
  ASSERT_TRUE(g.tools->paletteWindow()->grab().save(QString::fromStdString((out / "palette.png").string())));
  // press names a button to push before the picture is taken, so that the frame is shown at work;
  // null leaves the frame as it loads.
  struct Shot {
    int tool;
    const char* press;
  } shots[] = {{2, "PrevSobC"}, {3, nullptr}, {4, "ThreshBut"}, {5, "PreviewBut"}, {6, nullptr},
               {7, "SepiaBut"}, {8, "GaussBut"}, {9, "FreqBut"}, {10, "WienerBut"}, {17, nullptr},
               {18, "KernelPreviewBut"}, {19, "GraphBut"}, {99, nullptr}};
  for (const Shot& s : shots) {
    // The overlay tool is reached by dropping a window, as in use, and not by its number. It comes
    // last in the table because it opens a second window, which would become the active one for
    // the tools after it.
    if (s.tool == 99) {
      app::VideoWindow* over = g.open(160, 120, 1);
      over->action("Allow Drag")->setChecked(true);
      ASSERT_TRUE(base->dropWindow(over));
    } else {
      g.load(s.tool);
    }
    if (s.press) PressControl(s.press);
    Spin();
    ASSERT_NE(g.tools->hostWindow()->view(), nullptr) << s.tool;
    char name[32];
    // Two digits with a leading zero keep the files in the tools' order: tool 2 gives
    // host-tool-02.png, ahead of host-tool-10.png.
    std::snprintf(name, sizeof name, "host-tool-%02d.png", s.tool);
    const QPixmap pm = g.tools->hostWindow()->grab();
    EXPECT_GT(pm.width(), 100);
    EXPECT_TRUE(pm.save(QString::fromStdString((out / name).string())));
  }
}

TEST(ToolsWindow, ManagerAndLogoByName) {
  Gui g;
  app::VideoWindow* v = g.open();
  TAdjustmentRec inv;
  inv.OpCode = opInvert;
  inv.Caption = "Invert";
  v->addAdjustment(inv);
  g.load(6);
  ASSERT_TRUE(SetControl("TemplateNameEdit", "Night"));
  ASSERT_TRUE(PressControl("SaveTemplateBut"));
  ASSERT_EQ(g.mw->stores().templates.size(), 1u);
  EXPECT_EQ(g.find<QComboBox>("TemplateCombo")->currentText(), "Night");
  // Applying a template appends to what the window already has: the one invert plus the template's
  // one invert make two, and the tree must show both under its single root.
  ASSERT_TRUE(PressControl("ApplyTemplateBut"));
  EXPECT_EQ(v->adjustments.size(), 2u);
  auto* tree = g.find<QTreeWidget>("ActionTree");
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Original Image");
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  // The children of the root stand in the same order as the window's adjustments, so disabling
  // child 1 must mark adjustments[1].
  tree->setCurrentItem(tree->topLevelItem(0)->child(1));
  ASSERT_TRUE(PressControl("DisableBut"));
  EXPECT_EQ(v->adjustments[1].Disabled, 1);
  EXPECT_TRUE(g.find("DuplicateBut")->isHidden());
  // Besides whatever it does to the template, this press leaves the window without adjustments and
  // the tree's root without children.
  ASSERT_TRUE(PressControl("DeleteTemplateBut"));
  EXPECT_TRUE(v->adjustments.empty());
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);

  g.load(17);
  // Pressing without a file is a valid press, so PressControl succeeds; the refusal reaches the
  // user as a message.
  ASSERT_TRUE(PressControl("LogoPreviewBut"));
  EXPECT_TRUE(g.ui.sawText("Please select an image to display first"));
  ASSERT_TRUE(SetControl("SizeCombo", "abc"));
  EXPECT_TRUE(g.ui.sawText("Size must be a whole number from 1 to 1000"));
  const std::string logo = (g.dir / "logo.bmp").string();
  // cv::Mat takes rows before columns, so this is 8 wide and 6 high. OpenCV stores blue, green,
  // red, which makes the colour green, the one looked for at the picture's corner below.
  cv::imwrite(logo, cv::Mat(6, 8, CV_8UC3, cv::Scalar(0, 255, 0)));
  // The answer has to be queued before the press, because the file question is asked and answered
  // while the press is running.
  g.ui.answerFile(logo);
  ASSERT_TRUE(PressControl("BrowseBut"));
  EXPECT_EQ(g.find<QLineEdit>("FileEdit")->text().toStdString(), logo);
  EXPECT_EQ(v->logoSlots[0].fileName, logo);
  // Drawn on the picture on screen only.
  EXPECT_EQ(v->view()->picture().at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0));
  EXPECT_NE(v->picture.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0));
  // Slot 0 keeps its logo; moving to slot 1, which has none, must empty the edit box and not leave
  // the first slot's path standing.
  ASSERT_TRUE(SetControl("SlotList", "1"));
  EXPECT_TRUE(g.find<QLineEdit>("FileEdit")->text().isEmpty());
}

// The measuring frames' views by name, and their pictures for a look.
TEST(ToolsWindow, MeasureToolScreenshots) {
  Gui g;
  app::VideoWindow* v = g.open(160, 120, 0);
  // Set before the tool is loaded, because the frame's unit label is checked right after loading.
  v->state.calibUnit = 1;
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots" / "tools";
  fs::create_directories(out);

  g.load(13);
  auto* f = dynamic_cast<TLAAFrame*>(g.host().frame());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(g.find<QLabel>("LAADistanceLabel")->text().toStdString(), "mm");
  ASSERT_TRUE(PressControl("LengthButton"));
  EXPECT_EQ(v->mouse.mode, 13);
  // Three clicks make two segments: (10, 10) to (40, 50) is 50 long and (40, 50) to (40, 90) is
  // 40, so the box shows their sum, 90.
  for (auto [x, y] : {std::pair{10.f, 10.f}, std::pair{40.f, 50.f}, std::pair{40.f, 90.f}}) v->mouse.report(x, y);
  EXPECT_EQ(g.find<QLineEdit>("DistanceEdit")->text().toStdString(), "90.00");
  ASSERT_TRUE(PressControl("AreaButton"));
  EXPECT_FALSE(g.find<QToolButton>("LengthButton")->isChecked());
  EXPECT_EQ(f->down, TLAAFrame::Area);
  // A right-angled triangle with sides of 40 and 30, so the area is 40 * 30 / 2 = 600.
  for (auto [x, y] : {std::pair{20.f, 20.f}, std::pair{60.f, 20.f}, std::pair{60.f, 50.f}}) v->mouse.report(x, y);
  EXPECT_EQ(g.find<QLineEdit>("AreaEdit")->text().toStdString(), "600.00");
  ASSERT_TRUE(PressControl("RadRadioButton"));
  EXPECT_EQ(g.find<QLabel>("Angle1Label")->text().toStdString(), "Radians");
  ASSERT_TRUE(SetControl("SticksCheckBox", "0"));
  EXPECT_FALSE(f->SticksCheckBox);
  ASSERT_TRUE(SetControl("SticksCheckBox", "1"));
  ASSERT_TRUE(SetControl("CSVNoteEdit", "wing"));
  EXPECT_EQ(f->CSVNoteEdit, "wing");
  g.ui.answerColour(0x00FF00u);
  ASSERT_TRUE(PressControl("LinesColorBox"));
  EXPECT_EQ(f->LinesColorBox, 0x00FF00u);
  const std::string csv = (g.dir / "m.csv").string();
  g.ui.answerFile(csv);
  ASSERT_TRUE(PressControl("SAveDataBut"));
  EXPECT_TRUE(fs::exists(csv));
  // The reset belongs to the area alone; the length measured before stays. The three points are
  // then reported again so that the picture shows a measurement.
  ASSERT_TRUE(PressControl("AreaResetButton"));
  EXPECT_EQ(g.find<QLineEdit>("AreaEdit")->text().toStdString(), "0");
  EXPECT_EQ(g.find<QLineEdit>("DistanceEdit")->text().toStdString(), "90.00");

  for (auto [x, y] : {std::pair{20.f, 20.f}, std::pair{60.f, 20.f}, std::pair{60.f, 50.f}}) v->mouse.report(x, y);
  Spin();
  const QPixmap pm = g.tools->hostWindow()->grab();
  EXPECT_GT(pm.width(), 100);
  EXPECT_TRUE(pm.save(QString::fromStdString((out / "host-tool-13.png").string())));

  g.load(11);
  auto* c = dynamic_cast<TCalibrateFrame*>(g.host().frame());
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(PressControl("selPoints"));
  EXPECT_EQ(v->mouse.mode, 1);
  // The second point ends the selection and lets the button up. The two are 50 pixels apart (30,
  // 40, 50), and with a real distance of 5 the scale becomes 50 / 5 = 10 pixels per millimetre.
  v->mouse.report(0, 0);
  v->mouse.report(30, 40);
  EXPECT_EQ(g.find<QLineEdit>("pos2Box")->text().toStdString(), "X:30.00 - Y:40.00");
  EXPECT_FALSE(g.find<QToolButton>("selPoints")->isChecked());
  ASSERT_TRUE(SetControl("realDist", "abc"));
  ASSERT_TRUE(PressControl("workoutcal"));
  EXPECT_TRUE(g.ui.sawText("Invalid Distance"));
  ASSERT_TRUE(SetControl("realDist", "5"));
  ASSERT_TRUE(SetControl("calunitSelect", "Millimetres"));
  ASSERT_TRUE(PressControl("workoutcal"));
  EXPECT_EQ(v->state.calibScale, 10.0f);
  EXPECT_EQ(g.find<QLineEdit>("unitsperpixelstatic")->text().toStdString(), "10");
  EXPECT_EQ(g.find<QLabel>("distperunitlabel")->text().toStdString(), "Pixels per mm");
  ASSERT_TRUE(PressControl("rotClockBtn"));
  EXPECT_EQ(c->RotateDisplay, 1);
  EXPECT_TRUE(g.find<QToolButton>("rotClockBtn")->autoRepeat());
  // Grid and polar exclude each other: pressing the second releases the first and replaces the
  // held record. The size spin then changes the held record in place.
  ASSERT_TRUE(PressControl("GRidSpeed"));
  EXPECT_EQ(g.host().held().OpCode, 20);
  ASSERT_TRUE(PressControl("PolarSpeed"));
  EXPECT_FALSE(g.find<QToolButton>("GRidSpeed")->isChecked());
  EXPECT_EQ(g.host().held().OpCode, 21);
  ASSERT_TRUE(SetControl("spinsize", "2"));
  EXPECT_EQ(g.host().held().FParam1, 2.0f);
  ASSERT_TRUE(PressControl("measureRuler"));
  EXPECT_EQ(v->mouse.mode, 4);
  Spin();
  const QPixmap pc = g.tools->hostWindow()->grab();
  EXPECT_TRUE(pc.save(QString::fromStdString((out / "host-tool-11.png").string())));

  g.load(1);
  auto* ci = dynamic_cast<TCamInfoFrame*>(g.host().frame());
  ASSERT_NE(ci, nullptr);
  ASSERT_TRUE(SetControl("ImagerMakeEdit", "Acme"));
  EXPECT_EQ(v->state.camera[video::kImagerMake], "Acme");
  ASSERT_TRUE(SetControl("MMIFNLabeledEdit", "set.mii"));
  EXPECT_EQ(v->state.camera[video::kMiiFileName], "set.mii");
  ASSERT_TRUE(PressControl("tzeroinbut"));
  EXPECT_EQ(g.find<QLineEdit>("TzeroEdit")->text().toStdString(), std::to_string(v->state.tzero));
  auto* fps = g.find<QComboBox>("fpscombo");
  fps->setCurrentIndex(3);
  // Qt sends activated only when a user chooses an entry, not when code sets the index, so the
  // signal is emitted by hand for the frame to react.
  emit fps->activated(3);
  EXPECT_EQ(v->state.frameRate, 2000);
  Spin();
  const QPixmap pi = g.tools->hostWindow()->grab();
  EXPECT_TRUE(pi.save(QString::fromStdString((out / "host-tool-01.png").string())));

  g.load(22);
  ASSERT_TRUE(PressControl("PixRGBBut"));
  EXPECT_EQ(v->mouse.mode, 19);
  v->mouse.report(40, 30);
  auto* peek = dynamic_cast<TColorPeekFrame*>(g.host().frame());
  ASSERT_NE(peek, nullptr);
  EXPECT_EQ(peek->centreX, 40);
  ASSERT_TRUE(PressControl("PixRbut"));
  EXPECT_FALSE(g.find<QToolButton>("PixRGBBut")->isChecked());
  EXPECT_EQ(peek->down, TColorPeekFrame::Red);
  // Back to the mode that shows the channels, with a new pick, so that the picture has values in
  // it.
  ASSERT_TRUE(PressControl("PixRGBBut"));
  v->mouse.report(40, 30);
  Spin();
  ASSERT_NE(g.find("RChannel"), nullptr);
  const QPixmap pk = g.tools->hostWindow()->grab();
  EXPECT_TRUE(pk.save(QString::fromStdString((out / "host-tool-22.png").string())));
}

// More measurements, annotations and crop: views by name, and their pictures.
TEST(ToolsWindow, MeasureToolScreenshotsOfAnnotationCropAndMoreMeasurements) {
  Gui g;
  app::VideoWindow* v = g.open(320, 240, 0);
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots" / "tools";
  fs::create_directories(out);
  // Lets the pending layout and painting finish before grabbing. The width check catches a host
  // that never got its tool's size.
  auto shot = [&](const char* name) {
    Spin();
    const QPixmap pm = g.tools->hostWindow()->grab();
    EXPECT_GT(pm.width(), 100);
    EXPECT_TRUE(pm.save(QString::fromStdString((out / name).string())));
  };

  g.load(23);
  auto* m = dynamic_cast<TMeasure2Frame*>(g.host().frame());
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(PressControl("CountSpeed"));
  EXPECT_EQ(v->mouse.mode, 21);
  v->mouse.report(10, 10);
  EXPECT_EQ(g.find<QLineEdit>("CountEdit")->text().toStdString(), "1");
  // A second press ends counting, so that the next button starts from a frame with nothing active.
  ASSERT_TRUE(PressControl("CountSpeed"));
  ASSERT_TRUE(PressControl("Calline"));
  EXPECT_EQ(v->mouse.mode, 22);
  // The drag is fed to the frame directly, one mode number per stage: 22 at the start point, 23
  // and 24 at the end point. After the last stage the button must be up again.
  m->ToolMouse(22, 0, 0);
  m->ToolMouse(23, 30, 40);
  m->ToolMouse(24, 30, 40);
  EXPECT_EQ(g.find<QLineEdit>("distline1")->text().toStdString(), "10.0000");
  EXPECT_FALSE(g.find<QToolButton>("Calline")->isChecked());
  ASSERT_TRUE(PressControl("FirstPlus"));
  EXPECT_EQ(m->d1, 11);
  EXPECT_TRUE(g.find<QToolButton>("FirstPlus")->autoRepeat());
  ASSERT_TRUE(SetControl("NewMarkEdit", "Wing"));
  ASSERT_TRUE(PressControl("placingMarkBut"));
  EXPECT_EQ(v->mouse.mode, 26);
  v->mouse.report(50, 60);
  ASSERT_TRUE(PressControl("ApplyBut"));
  EXPECT_EQ(g.find<QComboBox>("MArkMeasureCombo")->currentText().toStdString(), "Wing");
  ASSERT_TRUE(PressControl("measuremarkbut"));
  EXPECT_FALSE(g.find<QToolButton>("placingMarkBut")->isChecked());
  // The mark was placed at (50, 60), so this point is 3 across and 4 down from it, a distance of
  // 5.
  m->ToolMouse(27, 53, 64);
  EXPECT_EQ(g.find<QLineEdit>("MarkDistanceEdit")->text().toStdString(), "5.0000");
  EXPECT_EQ(g.find<QLineEdit>("MarkVelocityEdit")->text().toStdString(), "N/A");
  shot("host-tool-23.png");

  g.load(12);
  auto* a = dynamic_cast<TAnnotateFrame*>(g.host().frame());
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(SetControl("AnnText", "Zentaro"));
  ASSERT_TRUE(SetControl("AnPosXSpin", "20"));
  ASSERT_TRUE(SetControl("AnPosYSpin", "30"));
  ASSERT_TRUE(PressControl("TextAnnSpeed"));
  EXPECT_EQ(g.host().held().OpCode, 19);
  EXPECT_EQ(g.host().held().IParam1, 20);
  // Changing the type while the annotation is held swaps the record's operation at once and hides
  // the text box, which this type doesn't use.
  ASSERT_TRUE(SetControl("AnnTypeRadio", "3"));
  EXPECT_TRUE(g.find("AnnText")->isHidden());
  EXPECT_EQ(g.host().held().OpCode, 28);
  ASSERT_TRUE(SetControl("AnnTypeRadio", "0"));
  ASSERT_TRUE(SetControl("BatchCheckBox", "1"));
  EXPECT_TRUE(g.find("BatchCheckInc")->isEnabled());
  ASSERT_TRUE(SetControl("BatchCheckInc", "1"));
  EXPECT_EQ(g.host().held().Caption, "BT : Zentaro {I}");
  // The increment option depends on batch mode, so switching batch off must also clear its tick
  // and not just disable it.
  ASSERT_TRUE(SetControl("BatchCheckBox", "0"));
  EXPECT_FALSE(g.find<QCheckBox>("BatchCheckInc")->isChecked());
  shell::DefaultFont font;
  font.name = "DejaVu Sans";
  font.size = 20;
  g.ui.answerFont(font);
  ASSERT_TRUE(PressControl("FontChange"));
  EXPECT_EQ(g.host().held().FontName, "DejaVu Sans");
  ASSERT_TRUE(PressControl("LineSpeed"));
  EXPECT_FALSE(g.find<QToolButton>("TextAnnSpeed")->isChecked());
  ASSERT_TRUE(PressControl("DrawLine"));
  EXPECT_EQ(v->mouse.mode, 9);
  // Both the colour and the line are set while LineSpeed is down. The three stages, 9 to 11, draw
  // from (10, 5) to (70, 41), and the held record must carry the queued colour.
  g.ui.answerColour(0x00FF00u);
  ASSERT_TRUE(PressControl("ColourChange"));
  a->ToolMouse(9, 10, 5);
  a->ToolMouse(10, 70, 41);
  a->ToolMouse(11, 70, 41);
  EXPECT_EQ(g.host().held().OpCode, 18);
  EXPECT_EQ(g.host().held().Colour, 0x00FF00u);
  shot("host-tool-12.png");

  g.load(14);
  auto* c = dynamic_cast<TCropFrame*>(g.host().frame());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(g.find<QLineEdit>("ResizeOriginal")->text().toStdString(), "320 x 240");
  // The other side follows the picture's proportions: 320 by 240 halved in width gives 160 by 120.
  ASSERT_TRUE(SetControl("newwidth", "160"));
  EXPECT_EQ(g.find<QLineEdit>("newheight")->text().toStdString(), "120");
  ASSERT_TRUE(SetControl("newheight", "12a"));
  EXPECT_TRUE(g.ui.sawText("You have entered a non-numeric value, please try again."));
  ASSERT_TRUE(SetControl("CutCombo", "7"));
  ASSERT_TRUE(PressControl("CutSetSpeed"));
  EXPECT_EQ(v->mouse.mode, 14);
  // The two corners are told apart by the mouse mode: the first click moves it from 14 to 15, and
  // the second click completes the cut.
  v->mouse.report(10, 10);
  EXPECT_EQ(v->mouse.mode, 15);
  v->mouse.report(60, 50);
  EXPECT_EQ(c->left, 50);
  Spin();
  ASSERT_TRUE(SetControl("DZCombo", "4x"));
  ASSERT_TRUE(PressControl("CutZoomSpin"));
  // 80 is a quarter of the picture's width of 320, matching the 4x zoom.
  EXPECT_EQ(c->right, 80);
  ASSERT_TRUE(PressControl("DZoomSpeed"));
  EXPECT_EQ(g.host().held().OpCode, 49);
  EXPECT_EQ(g.host().held().Caption, "Digital Zoom [4x]");
  ASSERT_TRUE(PressControl("CutOutSpeed"));
  EXPECT_FALSE(g.find<QToolButton>("DZoomSpeed")->isChecked());
  EXPECT_EQ(g.host().held().OpCode, 29);
  shot("host-tool-14.png");
}

namespace {
// A QKF reader's settings without a recording.
struct ShotQkf : video::QkfDevelopSettings {
  // These starting values are what the frame is checked against: a rotation of 90 has to show as
  // QKRot90ASpeed being down. The setters store what they are given, so the test can read back
  // exactly what the frame sent.
  int wb = 2, chroma = 100, gamma = 0, enhance = 2, rot = 90;
  bool built = true;
  std::array<int, 3> white{255, 255, 255};
  int whiteBalance() const override { return wb; }
  void setWhiteBalance(int p) override { wb = p; }
  bool tablesBuilt() const override { return built; }
  void setTablesBuilt(bool b) override { built = b; }
  std::array<int, 3> customWhite() const override { return white; }
  void setCustomWhite(int r, int g, int b) override { white = {r, g, b}; }
  int chromaPercent() const override { return chroma; }
  void setChromaPercent(int p) override { chroma = p; }
  int gammaPreset() const override { return gamma; }
  void setGammaPreset(int p) override { gamma = p; }
  int enhanceLevel() const override { return enhance; }
  void setEnhanceLevel(int l) override { enhance = l; }
  int rotation() const override { return rot; }
  void setRotation(int d) override { rot = d; }
};
}  // namespace

// Camera-file settings on converter, Bayer and QKF windows.
TEST(ToolsWindow, MeasureToolScreenshotsOfCameraSettings) {
  Gui g;
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots" / "tools";
  fs::create_directories(out);
  auto shot = [&](const char* name) {
    Spin();
    const QPixmap pm = g.tools->hostWindow()->grab();
    EXPECT_GT(pm.width(), 100);
    EXPECT_TRUE(pm.save(QString::fromStdString((out / name).string())));
  };

  // A converter recording of the scripted converter in a real window.
  app::VideoWindow* v = g.open(64, 32, 0);
  const fs::path rec = g.dir / "q.vsf";
  std::ofstream(rec) << "x";
  auto conv = std::make_unique<video::FakeConverter>();
  // The converter is moved into the window's source below, so this plain pointer is how the test
  // goes on changing and reading it. It stays valid as long as the window keeps that source.
  video::FakeConverter* fc = conv.get();
  fc->gain = 6;
  fc->whiteBalance = 0;
  v->source = std::make_unique<video::ConverterSource>(std::move(conv), 1);
  v->state.fileName = rec.string();
  // The window was opened on a picture, so after its source is exchanged the recording has to be
  // opened, the frame range set from it and a frame fetched, in that order. windowActivated then
  // makes the tools look at the window again, which brings up the button of tool 16.
  ASSERT_TRUE(v->source->open(v->state).ok);
  v->setupFrameRange(nullptr);
  v->refreshFrame();
  g.tools->windowActivated(v);
  ASSERT_NE(g.tools->paletteWindow()->buttonFor(16), nullptr);
  EXPECT_FALSE(g.tools->paletteWindow()->buttonFor(16)->isHidden());
  g.load(16);
  ASSERT_NE(dynamic_cast<TVSFFFrame*>(g.host().frame()), nullptr);
  EXPECT_TRUE(g.find<QRadioButton>("GainRadio_1")->isChecked());
  EXPECT_TRUE(g.find("SetCustomWBBut")->isEnabled());
  // The radio's index isn't the stored value: index 2 must give a gamma of 4.
  ASSERT_TRUE(SetControl("GammaRadio", "2"));
  EXPECT_EQ(v->state.gamma, 4);
  ASSERT_TRUE(SetControl("LUTRadio", "2"));
  EXPECT_FALSE(g.find("CustLutBut")->isHidden());
  ASSERT_TRUE(SetControl("colorSpin", "150"));
  EXPECT_EQ(fc->chroma, 150);
  ASSERT_TRUE(SetControl("VSFHueTrack", "40"));
  EXPECT_EQ(g.find<QLabel>("VSFHueST")->text().toStdString(), "40");
  ASSERT_TRUE(PressControl("SetCustomWBBut"));
  EXPECT_EQ(v->mouse.mode, 18);
  // The LUT dialog stays open for 600 ms; the timer's ticks refresh.
  fc->duringLutDlg = [&] {
    // Counts the conversions before and after 600 ms inside the dialog call. The bound is a
    // minimum of 2 and not an exact number, because the number of timer ticks depends on how busy
    // the machine is.
    const int reads = static_cast<int>(std::count(fc->calls.begin(), fc->calls.end(), "Convert"));
    Spin(600);
    EXPECT_GE(std::count(fc->calls.begin(), fc->calls.end(), "Convert") - reads, 2);
  };
  ASSERT_TRUE(PressControl("CustLutBut"));
  shot("host-tool-16-vsf.png");
  // Replaces the converter's frame while its window is still the active one, before the Bayer
  // window takes over.
  g.load(1);

  // A Bayer recording.
  std::vector<uint8_t> mosaic(video::kBayerBytes);
  // Fills exactly one frame with a repeating pattern between 40 and 189, so no byte is at either
  // end of the range: index 0 gives 40, index 1 gives 53 and index 12 wraps to 46.
  for (std::size_t i = 0; i < mosaic.size(); ++i) mosaic[i] = static_cast<uint8_t>(40 + (i * 13) % 150);
  const fs::path bay = g.dir / "shot.BAY";
  std::ofstream(bay, std::ios::binary).write(reinterpret_cast<const char*>(mosaic.data()),
                                             static_cast<std::streamsize>(mosaic.size()));
  ASSERT_EQ(g.mw->dispatcher().OpenMedia(bay.string()), 0);
  Spin();
  app::VideoWindow* b = g.mw->videoAt(static_cast<int>(g.mw->workspace().videos.size()) - 1);
  g.mw->VideoActivated(b);
  ASSERT_EQ(b->state.sourceType, video::kSourceBay);
  g.load(16);
  ASSERT_NE(dynamic_cast<TBayerFrame*>(g.host().frame()), nullptr);
  EXPECT_EQ(g.tools->hostWindow()->windowTitle().toStdString(), "Bayer Settings");
  EXPECT_FALSE(g.find("BAYAWBSpeed")->isEnabled());
  ASSERT_TRUE(SetControl("BayerWBModeRadio", "0"));
  EXPECT_TRUE(g.find("BAYAWBSpeed")->isEnabled());
  ASSERT_TRUE(PressControl("BAYAWBSpeed"));
  EXPECT_EQ(b->mouse.mode, 18);
  shot("host-tool-16-bay.png");

  // A QKF window over a fake reader.
  ShotQkf q;
  ViewRegistry views;
  RegisterCameraViews(views);
  // Replaces the maker of tool 16 so that it builds the QKF frame over q, with the view taken from
  // a registry filled for this purpose. The lambda holds q by reference, so the frame must be gone
  // before q is.
  g.tools->registerTool(
      16, [&q](ToolContext& c, app::VideoWindowCore* w) { return std::make_unique<TQKFFrame>(c, w, &q); }, true,
      views[16]);
  // Only the type is changed; the window still has its Bayer source behind it.
  b->state.sourceType = video::kSourceQkf;
  g.load(16);
  ASSERT_NE(dynamic_cast<TQKFFrame*>(g.host().frame()), nullptr);
  EXPECT_TRUE(g.find<QToolButton>("QKRot90ASpeed")->isChecked());
  ASSERT_TRUE(SetControl("QKChromaCombo", "150%"));
  emit g.find<QComboBox>("QKChromaCombo")->activated(6);
  EXPECT_EQ(q.chroma, 150);
  ASSERT_TRUE(PressControl("QKRot90CSpeed"));
  EXPECT_EQ(q.rot, 270);
  EXPECT_FALSE(g.find<QToolButton>("QKRot90ASpeed")->isChecked());
  shot("host-tool-16-qkf.png");
  // q is declared after g and so is destroyed before it. Loading another tool drops the frame that
  // points to q first, and the window's real type is put back before it closes.
  g.load(1);
  b->state.sourceType = video::kSourceBay;
}

// The tag picker: phrases added, dragged onto a camera text, the file kept.
TEST(ToolsWindow, MeasureToolScreenshotsOfThePickerAndItsDrop) {
  Gui g;
  // Sends the user's data directory into the scratch directory before the picker opens, so the
  // phrase file is written there and not into the real user's home.
  setenv("XDG_DATA_HOME", (g.dir / "data").c_str(), 1);
  app::VideoWindow* v = g.open(96, 64, 0);
  g.load(1);
  ASSERT_TRUE(PressControl("MiiDescBut2"));
  Spin();
  TagPickerWindow* p = TagPickerWindow::current();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->picker().category, 2);
  EXPECT_TRUE(p->windowFlags() & Qt::WindowStaysOnTopHint);
  for (const char* phrase : {"Phantom", "Falcon", "Phantom"}) {
    ASSERT_TRUE(SetControl("Edit1", phrase));
    ASSERT_TRUE(PressControl("Button1"));
  }
  ASSERT_EQ(p->list()->count(), 2);  // a duplicate is not added
  p->list()->setCurrentRow(1);
  Spin();
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots" / "tools";
  fs::create_directories(out);
  EXPECT_TRUE(p->grab().save(QString::fromStdString((out / "picker.png").string())));

  auto* edit = g.find<QLineEdit>("ImagerModelEdit");
  ASSERT_NE(edit, nullptr);
  // Takes the data from the list's own model, as a real drag does, without running Qt's drag loop.
  // The events keep only a pointer to it, so it has to outlive both.
  std::unique_ptr<QMimeData> mime(p->list()->model()->mimeData(p->list()->selectionModel()->selectedIndexes()));
  ASSERT_NE(mime, nullptr);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit, &drop);
  Spin();
  EXPECT_EQ(edit->text().toStdString(), "Falcon");
  EXPECT_EQ(v->state.camera[video::kImagerModel], "Falcon");
  // A drop finishes the job of the picker, which closes itself.
  EXPECT_EQ(TagPickerWindow::current(), nullptr);
  // Closing wrote the user's copy.
  std::vector<TagRecord> recs;
  std::string err;
  ASSERT_TRUE(ReadTagFile(g.dir / "data" / "zentaro" / "Plugins" / "miitags.vpf", recs, &err)) << err;
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].phrase, "Falcon");
  EXPECT_EQ(recs[1].category, 2);

  // The comment box of the length tool takes phrases from its own file,
  // in a picker of its own caption and hint.
  g.load(13);
  QWidget* pickComment = nullptr;
  // Searches by hand because several widgets may carry this name; the visible one belongs to the
  // frame now loaded.
  for (QWidget* w : QApplication::allWidgets())
    if (w->objectName() == "BitBtn1" && w->isVisible()) pickComment = w;
  ASSERT_NE(pickComment, nullptr);
  EXPECT_EQ(pickComment->toolTip(), "Pick Comment");
  ASSERT_TRUE(PressControl("BitBtn1"));
  Spin();
  TagPickerWindow* notes = TagPickerWindow::current();
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->picker().fileName, "laatags.vpf");
  EXPECT_EQ(notes->picker().category, 0);
  EXPECT_EQ(notes->windowTitle(), "Measurement Notes");
  ASSERT_NE(notes->findChild<QLabel*>("Label1"), nullptr);
  EXPECT_EQ(notes->findChild<QLabel*>("Label1")->text(),
            "Drap And Drop item from list to measurement comment Edit box. Use Edit Box to Add to the list");
  const fs::path shots = fs::path(ZEN_BINARY_DIR) / "screenshots" / "tools";
  fs::create_directories(shots);
  EXPECT_TRUE(notes->grab().save(QString::fromStdString((shots / "measurement-notes-picker.png").string())));
  notes->close();
  Spin();
  // The variable belongs to the whole process, so it is cleared before the directory it names is
  // removed and later tests run.
  unsetenv("XDG_DATA_HOME");
}

// The window's own marker is painted over the picture by a marker widget.
TEST(ToolsWindow, OwnMarkerOverThePicture) {
  Gui g;
  app::VideoWindow* v = g.open(160, 120, 0);
  QWidget* viewport = v->view()->viewport();
  // Finds the markers by class name at run time, so this test needs no header of theirs. The text
  // must match the full class name with its namespaces. Hidden markers aren't counted.
  auto visibleMarkers = [&] {
    int n = 0;
    for (QWidget* c : viewport->findChildren<QWidget*>())
      if (c->inherits("zen::tracking::ui::MarkerWidget") && c->isVisible()) ++n;
    return n;
  };
  EXPECT_EQ(visibleMarkers(), 0);
  // Starts from a copy of the window's marker so that the fields not named here keep their values.
  app::VideoWindowCore::OwnMarker m = v->marker;
  m.shown = true;
  m.rect = cv::Rect(30, 40, 20, 20);
  v->setMarker(m);
  Spin();
  ASSERT_EQ(visibleMarkers(), 1);
  g.tools->controller().context();
  v->release();
  EXPECT_FALSE(v->synchronised());
}
