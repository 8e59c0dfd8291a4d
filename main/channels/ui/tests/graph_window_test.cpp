/*
 * Drives real graph windows and a plot view without a user and checks what they hold, show and
 * write. Most tests build a FakeHost and open windows on it with OpenChannelGraph or
 * NewChannelGraph. They then call window methods or click buttons, and read the outcome from the
 * channel model, the plot, the host's fields or the scripted dialogs. Windows enter and leave the
 * host's list themselves, so a test closes them before its local host goes out of scope. One test
 * runs the demo program as a separate process and inspects its picture; another compares a bare
 * PlotView with QCustomPlot's own scaling.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTableView>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "qcustomplot.h"
#include "zen/channels/readers.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/plot_view.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/channels/ui/series_math_dialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include "zen/shell/scripted_ui.h"

using namespace zen;
namespace fs = std::filesystem;

namespace {

// A name of this process's own in the temporary folder: tests of other
// processes (another build's, a second ctest) may run beside it.
fs::path GraphScratch(const std::string& name, const std::string& extension = "") {
  // The extension goes after the process number so that the file type survives: in process 4321
  // the name "zen_graph_demo" with ".png" becomes zen_graph_demo_4321.png.
  return fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + extension);
}

// The application lives in main(), so it is gone before Qt's own statics.
void App() { ASSERT_NE(QApplication::instance(), nullptr); }

// The application side of a graph window, reduced to plain fields that a test can set beforehand
// and read afterwards. It does not own the windows: the list holds raw pointers, and CloseAll gets
// rid of them.
class FakeHost : public GraphHost {
 public:
  // Handed out by reference because the windows edit this list: opening one adds an entry and an
  // accepted close takes it out.
  std::vector<TABgraph*>& GraphWindows() override { return graphs; }
  QWidget* OwnerWindow() override { return nullptr; }
  shell::UiServices& Ui() override { return ui; }
  // Stores the master time before telling the windows. The loop walks the live list, so a window
  // must not open or close from within SyncToTime.
  void SetTime(double t) override {
    time = t;
    for (TABgraph* g : graphs) g->SyncToTime(t);
  }
  double RangeStart() const override { return start; }
  double RangeEnd() const override { return end; }
  // Stores the range and tells no window; a request to refresh the range is counted separately in
  // UpdateTimeRange.
  void SetRange(double s, double e) override {
    start = s;
    end = e;
  }
  void UpdateTimeRange() override { ++rangeUpdates; }
  double MMETMinX() const override { return 0; }
  double MMETMaxX() const override { return 0; }
  int QVDLastFilter() const override { return qvd; }
  void SetQVDLastFilter(int v) override { qvd = v; }
  bool OpenExportedFiles() const override { return false; }

  std::vector<TABgraph*> graphs;
  // Answers are queued here before the call that asks for them, and the texts shown can be
  // searched afterwards with sawText.
  shell::ScriptedUi ui;
  double time = 0, start = 0, end = 0;
  int rangeUpdates = 0, qvd = 0;
};

// A failed load is reported with EXPECT because ASSERT needs a function returning void. The
// channel is returned even then, so the caller's own checks still run on it.
TABChannel TestChannel() {
  TABChannel c;
  LoadResult r = LoadChannelFile(fs::path(ZEN_SOURCE_DIR) / "testdata/mme/test.001", c);
  EXPECT_EQ(r.code, 0) << r.describe();
  return c;
}

// Builds a ramp of 20 samples, 1 ms apart, whose Y value equals the sample index. Expected values
// in the tests follow from that: at 0.007 s Y is 7, and the maximum is 19 at 0.019 s.
std::unique_ptr<TABChannel> Small(const std::string& name, const std::string& unit) {
  std::vector<float> x(20), y(20);
  for (int i = 0; i < 20; ++i) {
    x[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i);
    y[static_cast<std::size_t>(i)] = static_cast<float>(i);
  }
  auto c = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(x, y));
  c->Header.setName(name);
  c->Header.setUnit(unit);
  c->Header.setXUnit("s");
  c->Header.setSampleInterval(0.001);
  c->Header.setSampleCount(20);
  c->Header.setTimeGrid(1);
  // Nonzero marks X as time. With 0 the plot sorts the points by X, as the PlotView test's "X
  // values out of order" case expects.
  c->Header.setXIsTime(-1);
  return c;
}

void CloseAll(FakeHost& host) {
  // Walks a copy, since closing a window removes it from host.graphs and would invalidate the
  // iteration.
  for (TABgraph* g : std::vector<TABgraph*>(host.graphs)) {
    // Without this the window would ask for confirmation, and with no answer queued the close
    // could not be relied on.
    g->setAskOnClose(false);
    g->close();
  }
  QApplication::processEvents();
  // processEvents leaves deferred deletions pending when no event loop is running, so they are
  // delivered by hand. This destroys windows waiting for deletion while the caller's host still
  // exists.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(GraphWindow, OpenWidensTheRangeAndFollowsTheClock) {
  App();
  FakeHost host;
  host.start = 0;
  host.end = 0.05;
  const TABChannel c = TestChannel();
  TABgraph* g = OpenChannelGraph(host, c);
  ASSERT_EQ(host.graphs.size(), 1u);
  // The host keeps doubles and the channel floats, so the comparison is made in float precision.
  // The initial range of 0 to 0.05 lies inside the recording, so both ends have to move outwards.
  EXPECT_FLOAT_EQ(float(host.start), c.XValues.front());
  EXPECT_FLOAT_EQ(float(host.end), c.XValues.back());
  EXPECT_EQ(host.rangeUpdates, 1);
  EXPECT_EQ(g->windowTitle(), "Head CG acceleration X");
  EXPECT_EQ(g->model().Channels[0]->Colour, 0x0000FFu);

  host.SetTime(0.1);
  EXPECT_TRUE(g->plotView()->cursorVisible());
  EXPECT_NEAR(g->plotView()->cursorKey(), 0.1, 1e-6);
  EXPECT_TRUE(g->yReadout(0).startsWith("Y:"));
  EXPECT_EQ(g->xReadout(0), "X:0.100 s");
  // The recording starts at -0.1 s with a step of 0.0001 s, so 0.1 s is row (0.1 + 0.1) / 0.0001 =
  // 2000.
  EXPECT_EQ(g->listView()->currentIndex().row(), 2000);
  // One step before the first sample: no point belongs to this time, so both readouts must say
  // NULL instead of keeping the last value.
  host.SetTime(-0.1 - 0.0001);
  EXPECT_EQ(g->yReadout(0), "Y:NULL");
  EXPECT_EQ(g->xReadout(0), "X:NULL");

  // A click on a data point sets the master time to point x interval + first.
  g->resize(900, 560);
  // The window has to be shown and laid out, and the plot redrawn at its final size, before
  // coordToPixel gives positions that match where a click lands.
  g->show();
  QApplication::processEvents();
  g->plotView()->plot()->replot();
  QCPGraph* graph = g->plotView()->graph(0);
  const int point = 1500;  // t = 0.05, near the peak
  const auto it = graph->data()->constBegin() + point;
  // Cutting to whole pixels moves the click slightly off the point, which is why the time is
  // compared below with a tolerance of 0.0005 s, or five samples.
  const QPoint px(int(graph->keyAxis()->coordToPixel(it->key)), int(graph->valueAxis()->coordToPixel(it->value)));
  QTest::mouseClick(g->plotView()->plot(), Qt::LeftButton, Qt::NoModifier, px);
  EXPECT_NEAR(host.time, 0.05, 0.0005);  // within the click tolerance of the line
  // Bypasses the mouse and names the sample directly, so the time must be exact: 250 * 0.0001 -
  // 0.1 = -0.075 s.
  g->ClickPoint(0, 250);
  EXPECT_DOUBLE_EQ(host.time, 250 * 0.0001 + (-0.1));
  CloseAll(host);
}

TEST(GraphWindow, DropsCopyOrCrossPlotAndRefuse) {
  App();
  FakeHost host;
  TABgraph* a = NewChannelGraph(host, Small("a", "g"));
  TABgraph* b = NewChannelGraph(host, Small("b", "g"));
  b->AddChannel(Small("c", "kN"));
  // Pressing the legend entry picks the channel that the following drop carries, as the start of a
  // drag would.
  a->PressLegend(0, Qt::LeftButton);
  // With false the drop copies: b grows from two channels to three while a keeps its own. With
  // true it asks for a cross plot.
  b->DropFrom(a, false);
  ASSERT_EQ(b->model().Channels.size(), 3u);
  EXPECT_EQ(a->model().Channels.size(), 1u);
  EXPECT_EQ(b->windowTitle(), "Zentaro Graph");

  // b now holds three channels, so the cross plot is refused, and a refusal must leave both the
  // channel list and the CrossPlotted flag untouched.
  b->DropFrom(a, true);
  EXPECT_TRUE(host.ui.sawText("Cross plotting requires only one channel on the recieving graph"));
  EXPECT_EQ(b->model().Channels.size(), 3u);
  EXPECT_FALSE(b->model().CrossPlotted);

  a->DropFrom(a, false);
  EXPECT_TRUE(host.ui.sawText("You cannot drop a channel onto it's own graph"));

  // A fresh window with a single channel meets the condition that b failed, so the same drop
  // succeeds here.
  TABgraph* c = NewChannelGraph(host, Small("d", "mm"));
  c->DropFrom(a, true);
  EXPECT_TRUE(c->model().CrossPlotted);
  EXPECT_EQ(c->windowTitle(), "User Cross Plotted");

  // The trash can removes the selected channel of its own window.
  b->PressLegend(2, Qt::LeftButton);
  // The name is copied first because the drop takes the channel out of the model. Comparing names
  // afterwards shows that the selected channel went, not merely that the count fell.
  const std::string removed = b->model().Channels[2]->Header.name();
  b->DropOnTrash(b);
  ASSERT_EQ(b->model().Channels.size(), 2u);
  for (const auto& ch : b->model().Channels) EXPECT_NE(ch->Header.name(), removed);
  CloseAll(host);
}

TEST(GraphWindow, ClosingAsksFirst) {
  App();
  FakeHost host;
  TABgraph* g = NewChannelGraph(host, Small("a", "g"));
  QApplication::processEvents();
  // The answer must be queued before close(), which asks during the call. A "no" makes close()
  // return false and keeps the window in the host's list.
  host.ui.answerQuestion(false);
  EXPECT_FALSE(g->close());
  EXPECT_TRUE(host.ui.sawText("Are you sure you wish to UNLOAD this Graph window"));
  EXPECT_EQ(host.graphs.size(), 1u);
  host.ui.answerQuestion(true);
  EXPECT_TRUE(g->close());
  EXPECT_TRUE(host.graphs.empty());
  // The list is already empty, so CloseAll would find nothing to close; what remains is the
  // pending deletion, which must run before host is destroyed.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(GraphWindow, THISExportDialogs) {
  App();
  FakeHost host;
  TABgraph* g = NewChannelGraph(host, Small("a", "g"));
  g->AddChannel(Small("b", "g"));
  g->AddChannel(Small("c", "g"));
  const fs::path dir = GraphScratch("zen_graph_export");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // One answer per channel, used in channel order. A cancelled or refused save must not stop the
  // ones after it, and pending() being 0 below proves that three questions were asked.
  host.ui.answerFile(std::nullopt);                           // a: cancelled
  host.ui.answerFile((dir / "b.dat").string());               // b: written
  // The parent folders do not exist, so this file cannot be created and the error text must
  // appear.
  host.ui.answerFile((dir / "no/such/folder/c.dat").string());  // c: refused
  g->ExportTHIS();
  EXPECT_TRUE(host.ui.sawText("Save a as..."));
  EXPECT_TRUE(host.ui.sawText("Save of a Cancelled"));
  EXPECT_TRUE(fs::exists(dir / "b.dat"));
  EXPECT_TRUE(host.ui.sawText("Filename not valid"));
  EXPECT_EQ(host.ui.pending(), 0u);

  host.ui.answerFile((dir / "all.xlsx").string());
  g->ExportXL();
  EXPECT_TRUE(fs::exists(dir / "all.xlsx"));
  fs::remove_all(dir);
  CloseAll(host);
}

TEST(GraphWindow, QuickVelDispAddsTwoChannels) {
  App();
  FakeHost host;
  auto acc = Small("Acc", "G");
  TABgraph* g = NewChannelGraph(host, std::move(acc));
  EXPECT_TRUE(g->action("Quick Vel / Disp")->isEnabled());
  EXPECT_TRUE(g->action("Graph Information")->isEnabled());
  EXPECT_TRUE(g->action("Series Maths")->isEnabled());
  g->QuickVelDisp({0, 0.0f});
  // The source channel stays and two results join it, giving three. The command applies to a lone
  // channel, so it is disabled from here on.
  ASSERT_EQ(g->model().Channels.size(), 3u);
  EXPECT_FALSE(g->action("Quick Vel / Disp")->isEnabled());
  g->FilterButton(60);  // several channels, none selected: nothing filtered
  for (const auto& c : g->model().Channels) EXPECT_EQ(c->Header.name().find("CFC"), std::string::npos);
  CloseAll(host);
}

TEST(GraphWindow, SeriesMathsDialog) {
  App();
  FakeHost host;
  auto a = Small("Acc", "G");
  a->Header.setChannelCode("11HEAD0000H3ACXA");
  a->Header.setTestName("T1");
  TABgraph* g = NewChannelGraph(host, std::move(a));
  g->AddChannel(Small("Two", "G"));
  SeriesMathDialog d(host, nullptr);
  // The same channel is listed twice, which makes the sum easy to predict: sample 7 becomes 7 + 7
  // = 14. The pointers are borrowed from the window's model, so g must stay open while d uses
  // them.
  std::vector<const TABChannel*> list{g->model().Channels[0].get(), g->model().Channels[0].get()};
  d.SetChannels(list);
  EXPECT_EQ(d.windowTitle(), "Calculate Channels");
  // Operation text follows the controls.
  d.filterButton(SeriesMathModel::Filter::CfcX)->click();
  EXPECT_TRUE(d.filterSpin()->isEnabled());
  EXPECT_EQ(d.filterSpin()->value(), 400);
  // The filter buttons exclude one another, and the spin box changes its meaning with them: a CFC
  // value before, a width now.
  d.filterButton(SeriesMathModel::Filter::MovingAverage)->click();
  EXPECT_EQ(d.filterLabel()->text(), "Filter Width");
  EXPECT_FALSE(d.filterButton(SeriesMathModel::Filter::CfcX)->isChecked());
  d.invertButton()->click();
  d.yOpButton('*')->click();
  d.yValue()->setValue(2.5);
  // The name lists the steps in order: moving average of width 4, inversion, then the Y operation.
  // The width is not set by the test; it is what the dialog shows after the switch.
  EXPECT_EQ(d.nameEdit()->text(), "MA(4):inv:y*2.5");
  // Series page: the formula, refusals, and a channel summed with itself.
  d.tabs()->setCurrentIndex(1);
  EXPECT_EQ(d.seriesName()->text(), "T1 : Sum : +11HEAD0000H3ACXA+11HEAD0000H3ACXA");
  // Leaves one channel checked, so Sum is refused for having too few. Subtract, tried next in the
  // same state, has a refusal text of its own.
  d.channelList()->item(1)->setCheckState(Qt::Unchecked);
  d.go();
  EXPECT_TRUE(host.ui.sawText("Minimum TWO channels must be selected"));
  d.methodButton(SeriesMathModel::Method::Subtract)->setChecked(true);
  d.go();
  EXPECT_TRUE(host.ui.sawText("Channels for subtration not selected"));
  d.channelList()->item(1)->setCheckState(Qt::Checked);
  d.methodButton(SeriesMathModel::Method::Sum)->setChecked(true);
  d.go();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  std::string err;
  auto sum = d.combined(&err);
  ASSERT_NE(sum, nullptr) << err;
  EXPECT_FLOAT_EQ(sum->YValues[7], 14.0f);

  // Through the window: the runner accepts, the result opens in a new window.
  auto& runner = TABgraph::DialogRunner();
  // The runner is reached by reference and shared by the graph windows, so it is saved here and
  // put back at the end; otherwise later tests would run their dialogs through this lambda.
  auto saved = runner;
  // Takes the place of showing the dialog modally, which would wait for a user. It works the
  // controls and returns the dialog's result; 0, the value of QDialog::Rejected, makes other
  // dialogs count as cancelled.
  runner = [](QDialog& dlg) {
    auto* s = dynamic_cast<SeriesMathDialog*>(&dlg);
    if (!s) return 0;
    s->tabs()->setCurrentIndex(1);
    s->go();
    return s->result();
  };
  const std::size_t before = host.graphs.size();
  g->action("Series Maths")->trigger();
  EXPECT_EQ(host.graphs.size(), before + 1);
  runner = saved;
  CloseAll(host);
}

TEST(GraphWindow, GraphInformationShowsExtremesWithFourDecimals) {
  App();
  FakeHost host;
  TABgraph* g = NewChannelGraph(host, Small("Acc", "G"));
  ChanInfoDialog d(nullptr);
  // The limits lie halfway between samples, so float rounding of the times cannot move a sample
  // across them. Inside are the samples at 5 to 10 ms, whose Y values run from 5 to 10.
  d.setChannels({g->model().Channels[0].get()}, 0.0045, 0.0105);
  EXPECT_EQ(d.windowTitle(), "Graph Information");
  // Row 2 holds the maximum and row 3 the minimum, with Y in column 1 and its time in column 2.
  EXPECT_EQ(d.field(2, 1), "19.0000");  // max Y
  EXPECT_EQ(d.field(2, 2), "0.0190");   // at 19 ms
  EXPECT_EQ(d.field(3, 1), "0.0000");
  d.rangeOnly()->setChecked(true);      // 5 ms .. 10 ms only
  EXPECT_EQ(d.field(2, 1), "10.0000");
  EXPECT_EQ(d.field(3, 1), "5.0000");
  EXPECT_EQ(d.field(1, 0), "0.0050");
  CloseAll(host);
}

TEST(GraphWindow, CustomizationAppliesAndBecomesTheDefault) {
  App();
  const fs::path cfg = GraphScratch("zen_graph_cfg");
  fs::remove_all(cfg);
  // Redirects the settings folder before the first window is made, so that saving the default
  // layout writes into the scratch folder and not into the user's own settings.
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(cfg.string()));
  FakeHost host;
  TABgraph* g = NewChannelGraph(host, Small("a", "g"));
  GraphStyle st;
  st.lineWidth = 3;
  st.grid = false;
  st.background = "#102030";
  st.precision = 4;
  g->ApplyCustomization(st, {0x00FF00});
  EXPECT_EQ(g->model().Channels[0]->Colour, 0x00FF00u);  // the channel takes its series colour back
  EXPECT_EQ(g->plotView()->graph(0)->pen().color(), QColor(0, 255, 0));
  EXPECT_EQ(g->plotView()->graph(0)->pen().width(), 3);
  // Sample 2 of the ramp has the value 2, and a precision of 4 turns it into "2.0000".
  host.SetTime(0.002);
  EXPECT_EQ(g->yReadout(0), "Y:2.0000 g");
  ASSERT_TRUE(g->SaveDefaultLayout());
  EXPECT_TRUE(fs::exists(cfg / "zentaro/system/defgraph.json"));
  // No style is passed to this window, so the width, precision and background checked below can
  // come only from the saved default.
  TABgraph* h = NewChannelGraph(host, Small("b", "g"));
  EXPECT_EQ(h->plotView()->style().lineWidth, 3);
  EXPECT_EQ(h->model().Decimals, 4);
  EXPECT_EQ(h->plotView()->style().background, "#102030");
  qunsetenv("XDG_CONFIG_HOME");
  fs::remove_all(cfg);
  CloseAll(host);
}

// At the window's default size every command of its bar has a button that
// shows inside the window (the bar wraps to further rows; "Zoom Scrolling",
// "Graph Information", the CFC filters and the cursor styles hid in an
// overflow menu), the buttons work, the look-up by name finds each command,
// and the plot keeps most of the window's height.
TEST(GraphWindow, EveryCommandShowsAtTheDefaultSize) {
  App();
  FakeHost host;
  TABgraph* g = OpenChannelGraph(host, TestChannel());
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->size(), QSize(760, 480));
  // Lets the pending layout work finish; button positions read before it would not be the final
  // ones.
  QApplication::processEvents();
  ASSERT_TRUE(g->isVisible());
  const QList<QAction*> actions = g->toolBar()->actions();
  EXPECT_GE(actions.size(), 22);
  QList<int> rows;
  for (QAction* a : actions) {
    const std::string name = a->text().toStdString();
    // Compares the action itself, so two commands with the same text would fail here: the look-up
    // can return just one of them.
    ASSERT_EQ(g->action(a->text()), a) << name;
    QWidget* w = g->toolBar()->widgetForAction(a);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->isVisible()) << name;
    // The button's corner is converted to window coordinates, since its own position is relative
    // to its parent and could not be compared with the window's rectangle.
    const QRect inWindow(w->mapTo(g, QPoint(0, 0)), w->size());
    EXPECT_TRUE(g->rect().contains(inWindow))
        << name << " at " << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
        << inWindow.height();
    // Buttons with the same top edge count as one row, so the number of distinct values tells
    // whether the bar wrapped.
    if (!rows.contains(inWindow.y())) rows.append(inWindow.y());
  }
  EXPECT_GT(rows.size(), 1) << "760 pixels are too short for one row";
  EXPECT_GT(g->plotView()->height(), g->height() / 2);

  // A click on a button is the command's.
  for (const char* name : {"Zoom Scrolling", "Cross Hair", "Inverted Rectangle"}) {
    QAction* a = g->action(name);
    ASSERT_NE(a, nullptr) << name;
    ASSERT_FALSE(a->isChecked()) << name;
    QTest::mouseClick(g->toolBar()->widgetForAction(a), Qt::LeftButton);
    EXPECT_TRUE(a->isChecked()) << name;
  }
  EXPECT_FALSE(g->action("Cross Hair")->isChecked());  // the cursor styles exclude each other
  CloseAll(host);
}

TEST(GraphWindow, DemoScreenshotShowsTheChannelAndCursor) {
  const fs::path out = GraphScratch("zen_graph_demo", ".png");
  // A picture left from an earlier run must not pass for the output of this one.
  fs::remove(out);
  // The demo runs in a process of its own on Qt's offscreen platform, so it needs no display. The
  // single quotes keep paths with spaces in one piece.
  const std::string cmd = "QT_QPA_PLATFORM=offscreen '" + std::string(ZEN_BINARY_DIR) +
                          "/main/channels/ui/ztgraph-demo' '" + std::string(ZEN_SOURCE_DIR) +
                          "/testdata/mme/test.001' --time 0.1 --screenshot '" + out.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage img(QString::fromStdString(out.string()));
  ASSERT_FALSE(img.isNull());
  int red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width() * 8 / 10; ++x) {
      const QColor c = img.pixelColor(x, y);
      // The limits are loose so that pixels softened by antialiasing still count as part of the
      // red curve.
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
    }
  EXPECT_GT(red, 200);
  // The cursor: a dark vertical line inside the plot, away from the axes.
  int best = 0;
  // Searches the columns from 20 to 70 percent of the width and keeps the highest count of dark
  // pixels in one column. A vertical cursor piles them up in a single column, while the red curve
  // fails the limit on red and adds none.
  for (int x = img.width() / 5; x < img.width() * 7 / 10; ++x) {
    int dark = 0;
    for (int y = 0; y < img.height(); ++y) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() < 80 && c.green() < 80 && c.blue() < 80) ++dark;
    }
    best = std::max(best, dark);
  }
  EXPECT_GT(best, 100);
  fs::remove(out);
}

// What a plot draws is fixed by its points and its axis ranges: each graph
// holds the channel's points (gaps where X or Y is missing, sorted by key
// where X is not time), and the value axis of a group spans all of its
// series, as QCustomPlot's own rescaling of the same points gives it.
TEST(PlotView, GraphsHoldTheChannelsPointsAndTheValueAxisSpansTheGroup) {
  App();
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    int xIsTime;
    std::vector<float> x;
    std::vector<std::vector<float>> ys;
    std::vector<std::vector<std::pair<double, double>>> points;
  };
  const double gap = std::nan("");
  // In the second case the sample without a time keeps its place as a gap at the preceding key, 0,
  // so the line breaks there. A Y of -1 is expected as a gap too, while -5 and -2 elsewhere are
  // ordinary values. In the third case the keys 3, 1, 2 must come out as 1, 2, 3, with their
  // values moved along.
  const std::vector<Case> cases = {
      {"two series of one unit", -1, {0, 1, 2}, {{0, 20, 3}, {-5, 10, 2}},
       {{{0, 0}, {1, 20}, {2, 3}}, {{0, -5}, {1, 10}, {2, 2}}}},
      {"a missing time and a missing value", -1, {0, nan, 2, 3}, {{1, 2, -1, 7}},
       {{{0, 1}, {0, gap}, {2, gap}, {3, 7}}}},
      {"X values out of order", 0, {3, 1, 2}, {{1, 5, -2}}, {{{1, 5}, {2, -2}, {3, 1}}}},
      {"a constant series", -1, {0, 1, 2}, {{2.5f, 2.5f, 2.5f}}, {{{0, 2.5}, {1, 2.5}, {2, 2.5}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphModel m;
    for (const auto& y : c.ys) {
      auto ch = std::make_unique<TABChannel>(TABChannel::CreateFromSingle(c.x, y));
      ch->Header.setSampleCount(static_cast<int32_t>(c.x.size()));
      ch->Header.setXIsTime(c.xIsTime);
      // A common unit puts the series of a case into one group, so that they share the value axis
      // compared at the end.
      ch->Header.setUnit("g");
      ASSERT_FALSE(m.AddChannel(std::move(ch)));
    }
    PlotView view;
    view.build(m);
    ASSERT_EQ(view.graphCount(), static_cast<int>(c.ys.size()));

    // QCustomPlot's own rescaling of the expected points, series by series.
    QCustomPlot ref;
    for (std::size_t k = 0; k < c.points.size(); ++k) {
      QVector<QCPGraphData> pts;
      for (const auto& [key, value] : c.points[k]) pts.append(QCPGraphData(key, value));
      QCPGraph* g = ref.addGraph();
      // The true promises that the points are already sorted by key, so expected points must be
      // written in key order.
      g->data()->set(pts, true);
      // The first series sets the range and later ones may only enlarge it: 0 to 20 followed by -5
      // to 10 gives -5 to 20. A constant series has no height, so QCustomPlot keeps the axis's
      // present size and centres it on the value.
      g->rescaleValueAxis(k > 0);

      const QCPGraphDataContainer& got = *view.graph(static_cast<int>(k))->data();
      // Stops the test on a mismatch, because the loop below indexes both containers by the same
      // count.
      ASSERT_EQ(got.size(), pts.size());
      for (int i = 0; i < pts.size(); ++i) {
        const QCPGraphData& p = *(got.constBegin() + i);
        EXPECT_EQ(p.key, pts[i].key) << "point " << i;
        // NaN is unequal to itself, so a gap cannot be checked with EXPECT_EQ.
        if (std::isnan(pts[i].value))
          EXPECT_TRUE(std::isnan(p.value)) << "point " << i;
        else
          EXPECT_EQ(p.value, pts[i].value) << "point " << i;
      }
    }
    // The axis of the first graph stands for the whole group. The bounds are compared exactly, so
    // the view must arrive at the same numbers as the reference, not merely close ones.
    const QCPRange want = ref.yAxis->range(), have = view.graph(0)->valueAxis()->range();
    EXPECT_EQ(have.lower, want.lower);
    EXPECT_EQ(have.upper, want.upper);
  }
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Created after GoogleTest has taken its own flags out of argv, and before the tests run, since
  // widgets cannot be made without it.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
