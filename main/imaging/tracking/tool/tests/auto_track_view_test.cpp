// The Auto Tracking views offscreen: the list, the message panel, the zoom
// view and the editor follow the frame; screenshots of each window go to
// build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "zen/app/video_window_core.h"
#include "zen/channels/ui/graph_host.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/shell/scripted_ui.h"
#include "zen/tracking/defaults.h"
#include "zen/tracking/fake_tracking_window.h"
#include "zen/tracking/tool/auto_track_view.h"
#include "zen/tracking/track_channel.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/tracking/test_application.h"

namespace {

using namespace zen;
using namespace zen::tracking;
using namespace zen::tracking::tool;

// Checks that the tracking views and the frame behind them stay in step, in both directions:
// widgets are clicked and the frame is read, or the frame is driven and the widgets are read. Most
// of the frame tests use a fake window with synthetic pictures and a manual scheduler, so a run
// moves on when the test calls RunAll. The window must point at its frame and the frame must be
// loaded before a view is created on it. The parameter editor is tested without a frame, from a
// point and a bitmap, and the last test puts the frame on the program's own window core.
QApplication& app() { return zen::tracking::testing::TestApplication<zen::app::ZentaroApplication>("zen_tracking_tool_tests"); }

// mkpath also succeeds when the directory is already there, so each test can call this without
// checking.
QString shotDir() {
  const QString dir = QStringLiteral(ZEN_BINARY_DIR) + "/screenshots";
  QDir().mkpath(dir);
  return dir;
}

// Light spots on a dark textured field, drifting right and down.
std::vector<cv::Mat> SceneFrames(int n) {
  std::vector<cv::Mat> out;
  for (int t = 0; t < n; ++t) {
    // A new matrix for each frame matters because push_back copies only the header: a matrix
    // declared outside the loop would leave all entries sharing the last picture's pixels.
    cv::Mat m(120, 160, CV_8UC3);
    // Seeding again with the same number gives each frame the same background, so only the spots
    // move.
    cv::RNG rng(5);
    rng.fill(m, cv::RNG::UNIFORM, cv::Scalar::all(10), cv::Scalar::all(50));
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    for (const cv::Point2d c : {cv::Point2d(40, 40), cv::Point2d(100, 60), cv::Point2d(60, 90)}) {
      // By frame 9 the spot that starts at (100, 60) is at (107.2, 63.6).
      const cv::Point2d at(c.x + 0.8 * t, c.y + 0.4 * t);
      for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
          // The half moves from a pixel's index to its centre. A spot at x = 40 therefore lies on
          // the border between pixels 39 and 40, not in the middle of pixel 40.
          const double d2 = (x + 0.5 - at.x) * (x + 0.5 - at.x) + (y + 0.5 - at.y) * (y + 0.5 - at.y);
          cv::Vec3b& px = m.at<cv::Vec3b>(y, x);
          // A Gaussian with a sigma of 2.5 pixels: it adds 200 at the centre and about 121 at a
          // distance of 2.5.
          const double v = 200 * std::exp(-d2 / (2 * 2.5 * 2.5));
          // The cast rounds and clamps to 0..255, where a plain conversion would cut off the
          // fraction.
          for (int k = 0; k < 3; ++k) px[k] = cv::saturate_cast<uint8_t>(px[k] + v);
        }
    }
    out.push_back(m);
  }
  return out;
}

// Stands in for the program as the owner of graph windows. Opened graphs collect in a public list
// that the tests count, and whoever uses the fake must delete them. The time range is fixed at
// zero and there is no owner window.
class FakeGraphHost : public GraphHost {
 public:
  std::vector<TABgraph*>& GraphWindows() override { return graphs; }
  QWidget* OwnerWindow() override { return nullptr; }
  shell::UiServices& Ui() override { return ui; }
  void SetTime(double) override {}
  double RangeStart() const override { return 0; }
  double RangeEnd() const override { return 0; }
  void SetRange(double, double) override {}
  void UpdateTimeRange() override {}
  double MMETMinX() const override { return 0; }
  double MMETMaxX() const override { return 0; }
  int QVDLastFilter() const override { return 0; }
  void SetQVDLastFilter(int) override {}
  bool OpenExportedFiles() const override { return false; }
  std::vector<TABgraph*> graphs;
  shell::ScriptedUi ui;
};

// The order of the members matters: the frame is built from the window, the UI and the scheduler,
// so they are declared before it and destroyed after it.
struct ViewRig : ::testing::Test {
  FakeTrackingWindow window{SceneFrames(10)};
  shell::ScriptedUi ui;
  ManualScheduler sched;
  TAutoTRackFrame frame{&window, ui, sched};
  FakeGraphHost graphs;
  QWidget* view = nullptr;

  void SetUp() override {
    // Qt needs an application object before the first widget is created.
    app();
    CurrentTrackingDefaults() = TrackingDefaults();
    window.frame = &frame;
    frame.LoadFromWindow();
    view = CreateAutoTrackView(frame, &graphs, nullptr);
    ASSERT_NE(view, nullptr);
    view->resize(380, 640);
  }
  void TearDown() override {
    // The view goes first, while the frame and the graph host it was created with still exist; the
    // members are destroyed only after TearDown.
    delete view;
    for (TABgraph* g : graphs.graphs) delete g;
  }
  // The cast is not checked at run time. It relies on CreateAutoTrackView returning this type as a
  // plain QWidget pointer.
  TAutoTRackFrameView& v() { return *static_cast<TAutoTRackFrameView*>(view); }
  // Places a point near each of the three spots of frame 0, with clicks less than a pixel off
  // their centres, and leaves no add button down.
  void addThree() {
    frame.SetAddButton(2);
    for (const cv::Point2d c : {cv::Point2d(40.6, 39.7), cv::Point2d(100.4, 60.5), cv::Point2d(59.5, 90.6)})
      frame.ToolMouse(16, static_cast<float>(c.x), static_cast<float>(c.y));
    frame.SetAddButton(0);
  }
};

TEST_F(ViewRig, ListSelectorAndButtonsFollowTheFrame) {
  EXPECT_FALSE(v().resultButton("BitBtn5")->isEnabled());
  addThree();
  QTreeWidget* list = v().pointList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Point 1");
  EXPECT_EQ(list->topLevelItem(1)->text(5), "Ready");
  // The selector has one entry more than there are points. The first is not a point, so point i is
  // at entry i + 1, and the newest of the three is current at 3.
  EXPECT_EQ(v().selector()->count(), 4);
  EXPECT_EQ(v().selector()->currentIndex(), 3);
  EXPECT_TRUE(v().resultButton("BitBtn5")->isEnabled());
  // An unchecked row reads "Disabled..".
  list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  // Changing the check state in code makes the list emit its change signal at once, so the point
  // is already updated here without running the event loop.
  EXPECT_FALSE(window.points_[0]->Active);
  EXPECT_EQ(list->topLevelItem(0)->text(5), "Disabled..");
  list->topLevelItem(0)->setCheckState(0, Qt::Checked);
  // Editing a caption renames the point, its label and its selector entry.
  list->topLevelItem(2)->setText(0, "Hub");
  EXPECT_EQ(window.points_[2]->NameLabel.caption, "Hub");
  EXPECT_EQ(v().selector()->itemText(3), "Hub");
  // The add buttons are exclusive and may all be up.
  v().addButton(1)->click();
  v().addButton(3)->click();
  EXPECT_FALSE(v().addButton(1)->isChecked());
  EXPECT_EQ(frame.addButton(), 3);
  v().addButton(3)->click();
  // Clicking the button that is down releases it, and the frame then reports 0 for no button.
  EXPECT_EQ(frame.addButton(), 0);
}

TEST_F(ViewRig, RunHaltShowsTheMessagePanel) {
  addThree();
  // This mode makes the run halt and ask for the point to be confirmed, instead of going on to its
  // end.
  window.points_[1]->TrackMode = 1;
  v().autoTrackButton()->click();
  EXPECT_EQ(v().autoTrackButton()->text(), "Stop Tracking");
  sched.RunAll(frame);
  ASSERT_TRUE(frame.halted());
  // The view itself is never shown, so isVisible would be false for the panel in either state.
  // isVisibleTo tells whether it would appear once the view is shown.
  EXPECT_TRUE(v().messagePanel()->isVisibleTo(view));
  EXPECT_EQ(v().messagePanel()->findChild<QLabel*>("LabelMessage")->text(), "Point 1 needs to be Confirmed");
  // The halt also selects the point concerned: index 1 in the window is entry 2 in the selector.
  EXPECT_EQ(v().selector()->currentIndex(), 2);
  v().autoTrackButton()->click();
  EXPECT_FALSE(frame.running());
  EXPECT_FALSE(v().messagePanel()->isVisibleTo(view));
  // The run's hold on the window has to be given back when it is stopped from a halt, not only
  // when it finishes.
  EXPECT_EQ(window.busy, 0);
}

TEST(TrackingScreenshot, AutoTrackingPages) {
  app();
  FakeTrackingWindow window{SceneFrames(10)};
  shell::ScriptedUi ui;
  ManualScheduler sched;
  CurrentTrackingDefaults() = TrackingDefaults();
  TAutoTRackFrame frame{&window, ui, sched};
  window.frame = &frame;
  frame.LoadFromWindow();
  // Declared after the frame, so it is destroyed before it.
  std::unique_ptr<QWidget> view(CreateAutoTrackView(frame, nullptr, nullptr));
  view->resize(380, 660);
  frame.SetAddButton(2);
  for (const cv::Point2d c : {cv::Point2d(40.6, 39.7), cv::Point2d(100.4, 60.5), cv::Point2d(59.5, 90.6)})
    frame.ToolMouse(16, static_cast<float>(c.x), static_cast<float>(c.y));
  frame.SetAddButton(0);
  window.points_[2]->TrackMode = 1;
  frame.AutoTrackClick(true);
  sched.RunAll(frame);
  ASSERT_TRUE(frame.halted());
  auto& v = *static_cast<TAutoTRackFrameView*>(view.get());
  // The halted point is in the zoom view, its marker green on the spot.
  ASSERT_TRUE(frame.zoomView().visible);
  const QImage zoom = v.zoomView()->render();
  EXPECT_EQ(zoom.size(), QSize(154, 141));
  // Only the exact marker colour counts, and more than 40 such pixels are needed, so a few stray
  // ones cannot pass for a marker.
  int green = 0;
  for (int y = 0; y < zoom.height(); ++y)
    for (int x = 0; x < zoom.width(); ++x)
      if (zoom.pixelColor(x, y) == QColor(0, 128, 0)) ++green;
  EXPECT_GT(green, 40);
  const QImage tracking = view->grab().toImage();
  ASSERT_TRUE(tracking.save(shotDir() + "/auto_tracking_page_tracking.png"));
  // Stops the halted run before the page is changed.
  frame.AutoTrackClick(false);
  v.pages()->setCurrentIndex(1);
  const QImage results = view->grab().toImage();
  ASSERT_TRUE(results.save(shotDir() + "/auto_tracking_page_results.png"));
  // Equal pictures would mean that the page switch did not change what is drawn.
  EXPECT_NE(tracking, results);
}

TEST(TrackingScreenshot, AdjustParameterWithSpotPreview) {
  app();
  const cv::Mat bmp = SceneFrames(1)[0];
  TTrackingPoint p;
  p.TargetType = 1;
  SetTrackingDefaults(p, TrackingDefaults());
  // Half a pixel off the spot's true centre at (40, 40), so the preview starts close to the spot
  // but not exactly on it.
  p.ShownX = p.SearchX = p.ConfirmedX = 40.5;
  p.ShownY = p.SearchY = p.ConfirmedY = 40.5;
  TAdjustParamForm form(1, p, bmp, 320, 320);
  form.LoadFromPoint();
  form.Preview();
  form.CentreView();
  TAdjustParamFormView dlg(form);
  dlg.resize(640, 420);
  const QImage view = dlg.renderView();
  // The spot's pixels within the threshold range are painted red.
  int red = 0;
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x)
      if (view.pixelColor(x, y) == QColor(255, 0, 0)) ++red;
  EXPECT_GT(red, 200);
  EXPECT_TRUE(dlg.findChild<QWidget*>("TSpotFrame")->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.findChild<QWidget*>("TQuadFrame")->isVisibleTo(&dlg));
  ASSERT_TRUE(dlg.grab().toImage().save(shotDir() + "/adjust_parameter_spot.png"));
}

// The editor's controls: names, captions, steps and kinds of its form.
TEST(AdjustParameter, TheFormsControls) {
  app();
  const cv::Mat bmp = SceneFrames(1)[0];
  TTrackingPoint p;
  p.TargetType = 1;
  SetTrackingDefaults(p, TrackingDefaults());
  p.Name = "Knee";
  p.ShownX = p.SearchX = p.ConfirmedX = 40.5;
  p.ShownY = p.SearchY = p.ConfirmedY = 40.5;
  TAdjustParamForm form(1, p, bmp, 320, 320);
  form.LoadFromPoint();
  form.Preview();
  form.CentreView();
  TAdjustParamFormView dlg(form);

  auto* name = dlg.findChild<QLineEdit*>("PointNameEdit");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Knee");
  EXPECT_TRUE(name->isReadOnly());

  QStringList groups;
  // Group boxes without a title are left out, as only the captions are compared.
  for (QGroupBox* g : dlg.findChildren<QGroupBox*>())
    if (!g->title().isEmpty()) groups << g->title();
  for (const char* g : {"Template", "Template Update", "Search Area", "Light/Dark Spot Parameter", "Threshold",
                        "Center of Gravity Calculation Method", "Quadrant Centering"})
    EXPECT_TRUE(groups.contains(g)) << g;

  struct SpinCase {
    const char* name;
    int lo, hi, step;
  };
  // Both template limits are odd, so steps of 2 from 3 pass through 5 and 7 and end exactly on
  // 999.
  for (const SpinCase& c : {SpinCase{"TemplateSpinX", 3, 999, 2}, SpinCase{"TemplateSpinY", 3, 999, 2},
                            SpinCase{"UpdateFrequencySpin", 1, 1000, 1}, SpinCase{"SearchAreaSizeSpin", 100, 999, 5},
                            SpinCase{"ThreshholdSpin", 1, 100, 5}, SpinCase{"ThrPercentSpin", 0, 100, 2},
                            SpinCase{"ThrMinSpin", 0, 255, 5}, SpinCase{"ThrMaxSpin", 0, 255, 5},
                            SpinCase{"QcentreSpin", 10, 100, 5}, SpinCase{"CentreMoveSpin", 0, 999, 5}}) {
    auto* s = dlg.findChild<QSpinBox*>(c.name);
    // Ends the test with the control's name in the message before the null pointer could be used.
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->minimum(), c.lo) << c.name;
    EXPECT_EQ(s->maximum(), c.hi) << c.name;
    EXPECT_EQ(s->singleStep(), c.step) << c.name;
  }
  struct TextCase {
    const char* name;
    const char* text;
  };
  for (const TextCase& c : {TextCase{"ForceSquareCheck", "Force square"}, TextCase{"PredSearchCheck", "Predictive Search"},
                            TextCase{"DynamicCheck", "Dynamic Search Area"}}) {
    auto* b = dlg.findChild<QCheckBox*>(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->text(), c.text);
  }
  // Captions are compared character by character, odd spacing included, as in "Adaptive (Relative
  // )".
  for (const TextCase& c : {TextCase{"ManualUpdateRadio", "Update"}, TextCase{"NoneUpdateRadio", "Use First"},
                            TextCase{"ThrDynamicRadio", "Adaptive (Relative )"},
                            TextCase{"ThrStaticRadio", "Fixed  (Absolute intensity range)"},
                            TextCase{"COGNormalRadio", "normal"}, TextCase{"COGWeightedRadio", "weighted with intensity"}}) {
    auto* b = dlg.findChild<QRadioButton*>(c.name);
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->text(), c.text);
  }

  // A template edge steps by 2 (an odd edge stays odd), and the square follows.
  auto* tx = dlg.findChild<QSpinBox*>("TemplateSpinX");
  tx->stepUp();
  EXPECT_EQ(form.values.templateX, p.TemplateWidth + 2);
  // Y is compared with the width, not the height, because the square makes it follow X.
  EXPECT_EQ(form.values.templateY, p.TemplateWidth + 2);
  // The radio pairs set the spot's kinds.
  dlg.findChild<QRadioButton*>("ThrStaticRadio")->click();
  dlg.findChild<QRadioButton*>("COGWeightedRadio")->click();
  EXPECT_FALSE(form.values.thrDynamic);
  EXPECT_TRUE(form.values.cogWeighted);
  // Each pair excludes only its own partner: choosing the weighted centroid after the fixed
  // threshold leaves the threshold choice in place.
  EXPECT_FALSE(dlg.findChild<QRadioButton*>("ThrDynamicRadio")->isChecked());
  EXPECT_FALSE(dlg.findChild<QRadioButton*>("COGNormalRadio")->isChecked());
  // The values are applied to a copy, so p keeps the settings the form was loaded from.
  TTrackingPoint out = p;
  form.ApplyTo(out);
  // The form holds these choices as booleans and the point as numbers: thrDynamic false becomes
  // threshold type 1, and cogWeighted true becomes centroid type 1.
  EXPECT_EQ(out.ThresholdType, 1);
  EXPECT_EQ(out.CentroidType, 1);
  EXPECT_EQ(out.Name, "Knee");

  // The zoom box shows the zoom's text; the hidden buttons stretch and undo.
  auto* zoom = dlg.findChild<QComboBox*>("zoompercent");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->currentText().toStdString(), form.zoomText());
  dlg.findChild<QToolButton*>("ZoomInBut")->click();
  EXPECT_EQ(zoom->currentText().toStdString(), form.zoomText());
  auto* stretch = dlg.findChild<QToolButton*>("StretchViewBut");
  auto* actual = dlg.findChild<QToolButton*>("ActualSizeBut");
  ASSERT_TRUE(stretch && actual);
  EXPECT_TRUE(stretch->isHidden());
  EXPECT_TRUE(actual->isHidden());
  // click() works on a hidden button as long as it is enabled, so the action can be tested without
  // showing it.
  stretch->click();
  // The width allows 320 / 160 = 2 and the height 320 / 120 = 2.67; the smaller factor is used so
  // that the whole picture fits.
  EXPECT_DOUBLE_EQ(form.zoom(), 2.0);  // 160 x 120 into 320 x 320
  EXPECT_EQ(zoom->currentText(), "200%");
  // At zoom 2 the picture is exactly as wide as the view, which leaves nothing to scroll sideways.
  EXPECT_EQ(form.scrollX(), 0);
  actual->click();
  EXPECT_EQ(form.zoom(), 1.0);
  EXPECT_EQ(zoom->currentText(), "100%");
}

// The view's marks: a blue X with 10-pixel arms at the point, a white plus
// with 4-pixel arms at the spot found.
TEST(AdjustParameter, CrossAndPlusArms) {
  app();
  cv::Mat bmp(120, 160, CV_8UC3, cv::Scalar::all(20));
  cv::circle(bmp, cv::Point(58, 48), 3, cv::Scalar::all(250), cv::FILLED);
  TTrackingPoint p;
  p.TargetType = 1;
  SetTrackingDefaults(p, TrackingDefaults());
  p.ShownX = p.SearchX = p.ConfirmedX = 58;
  p.ShownY = p.SearchY = p.ConfirmedY = 48;
  TAdjustParamForm form(1, p, bmp, 320, 320);
  form.LoadFromPoint();
  form.ChooseZoom(2);
  form.Preview();
  TAdjustParamFormView dlg(form);
  const QImage v = dlg.renderView();
  const AdjustOverlay o = form.Overlay();
  // The plus is looked for at the spot's position, which means something only if a spot was found.
  ASSERT_TRUE(o.spotFound);
  // Turns a picture position into a view pixel: take off the scroll, multiply by the zoom, then
  // round. With no scroll and a zoom of 2, x = 58 becomes 116.
  const auto at = [&](double x, double y) {
    return QPoint(static_cast<int>(std::lround((x - form.scrollX()) * form.zoom())),
                  static_cast<int>(std::lround((y - form.scrollY()) * form.zoom())));
  };
  const QPoint c = at(o.point.x, o.point.y);
  const QColor blue(0, 0, 255);
  // The offsets are added after the conversion, so the arms are measured in view pixels and do not
  // grow with the zoom. Both diagonals are checked, halfway along and at the tips.
  for (int d : {-10, -5, 5, 10}) {
    EXPECT_EQ(v.pixelColor(c + QPoint(d, d)), blue) << d;
    EXPECT_EQ(v.pixelColor(c + QPoint(d, -d)), blue) << d;
  }
  // Two pixels past the tips the colour must have ended, which gives the arms an upper limit as
  // well.
  for (int d : {-12, 12}) EXPECT_NE(v.pixelColor(c + QPoint(d, d)), blue) << d;
  const QPoint s = at(o.spot.x, o.spot.y);
  // The disc was drawn at 250, not 255, so its own pixels cannot be taken for the plus.
  const QColor white(255, 255, 255);
  for (int d : {-4, 4}) {
    EXPECT_EQ(v.pixelColor(s + QPoint(d, 0)), white) << d;
    EXPECT_EQ(v.pixelColor(s + QPoint(0, d)), white) << d;
  }
  for (int d : {-6, 6}) {
    EXPECT_NE(v.pixelColor(s + QPoint(d, 0)), white) << d;
    EXPECT_NE(v.pixelColor(s + QPoint(0, d)), white) << d;
  }
}

TEST(TrackingScreenshot, VelocityGraph) {
  // Borrows the fixture inside a plain TEST so that the test keeps its suite name. TestBody is
  // pure virtual in the base and needs a body, and SetUp and TearDown have to be called by hand
  // because the framework calls them only for the test it runs itself.
  struct Rig : ViewRig {
    void TestBody() override {}
  } r;
  r.SetUp();
  r.addThree();
  // Entry 1 is the first point.
  r.frame.ChooseSelector(1);
  r.v().autoTrackButton()->click();
  r.sched.RunAll(r.frame);
  ASSERT_EQ(r.frame.stopReason(), 4);
  // Calibration and unit are changed after the run and before the graph is opened from its
  // results.
  r.window.calib_ = 2;
  r.window.unit_ = 1;
  r.frame.ChooseSelector(1);
  r.v().resultButton("BitBtn5")->click();
  ASSERT_EQ(r.graphs.graphs.size(), 1u);
  TABgraph* g = r.graphs.graphs[0];
  g->resize(640, 400);
  g->show();
  // Delivers the events that showing the window has queued before its picture is taken.
  QApplication::processEvents();
  EXPECT_EQ(g->windowTitle().isEmpty(), false);
  ASSERT_TRUE(g->grab().toImage().save(shotDir() + "/tracking_velocity_graph.png"));
  r.TearDown();
}

// The tool host closes the frame at once and drops its view later.
TEST(AutoTrackTool, ViewMayOutliveItsFrame) {
  app();
  FakeTrackingWindow window{SceneFrames(2)};
  shell::ScriptedUi ui;
  ManualScheduler sched;
  // Kept on the heap so that it can be destroyed while the view is still there.
  auto frame = std::make_unique<TAutoTRackFrame>(&window, ui, sched);
  window.frame = frame.get();
  frame->LoadFromWindow();
  QWidget* view = CreateAutoTrackView(*frame, nullptr, nullptr);
  frame->CloseTool();
  // The window's pointer to the frame is cleared first, so it does not dangle after the reset.
  window.frame = nullptr;
  frame.reset();
  // By now the frame is gone, so the view's destructor must not reach for it.
  delete view;
}

// The program's window through tool 15's own frame: a run holds it, so it
// refuses to close until the run stops; the tool's bitmap follows its frames.
TEST(AutoTrackTool, RunHoldsTheProgramsWindow) {
  app();
  const std::vector<cv::Mat> frames = SceneFrames(5);
  app::VideoWindowCore w;
  // The state and the slider both describe frames 0 to 4, matching the five pictures made above.
  w.state.firstFrame = 0;
  w.state.lastFrame = 4;
  w.state.markIn = 0;
  w.state.markOut = 4;
  w.state.frameRate = 500;
  w.state.fileName = "/data/run/scene.avi";
  w.slider.setRange(0, 4);
  w.slider.setSubRange(0, 4);
  // A clone gives the window pixels of its own, so drawing on them would not alter the source
  // frame.
  w.picture = frames[0].clone();
  shell::ScriptedUi ui;
  CurrentTrackingDefaults() = TrackingDefaults();
  std::unique_ptr<TAutoTRackFrame> f = CreateAutoTrackFrame(&w, ui);
  ASSERT_NE(f, nullptr);
  // The callback holds a reference to the local pointer f and reads two floats, x and then y.
  w.mouse.callback = [&f](uint8_t mode, const float* xy) { f->ToolMouse(mode, xy[0], xy[1]); };
  f->LoadFromWindow();
  EXPECT_TRUE(w.trackingToolOpen);
  EXPECT_NE(w.trackingBitmap, nullptr);
  // Only the last part of the path is kept: "/data/run/scene.avi" becomes "scene.avi".
  EXPECT_EQ(f->Context().fileName, "scene.avi");
  f->SetAddButton(2);
  w.mouse.report(40.6f, 39.7f);
  w.mouse.mode = 16;
  f->ToolMouse(16, 40.6f, 39.7f);
  // After the reported click and the direct call at the same place, exactly one point must exist.
  ASSERT_EQ(w.trackingPoints.size(), 1u);
  EXPECT_TRUE(w.showPoints);
  f->AutoTrackClick(true);
  ASSERT_TRUE(f->running());
  EXPECT_FALSE(w.canClose());
  f->AutoTrackClick(false);
  EXPECT_TRUE(w.canClose());
  // Cleared before the tool closes, so no later mouse report can reach the frame through it.
  w.mouse.callback = nullptr;
  f->CloseTool();
  EXPECT_FALSE(w.trackingToolOpen);
  EXPECT_EQ(w.trackingBitmap, nullptr);
  // The points and their markers stay with the window.
  EXPECT_EQ(w.trackingPoints.size(), 1u);
}

}  // namespace
