/*
 * Drives the tracking tool through whole sessions without a real window, user or clock. Rig ties a
 * fake window, a scripted user and a hand-fired scheduler to one TAutoTRackFrame, so a test clicks
 * through ToolMouse, starts a run with AutoTrackClick and lets RunAll fire the shots that an event
 * loop would. Outcomes are read from the point histories, the messages, window.busy for the hold
 * on the window and sched.pending for the next shot. Answers to questions have to be queued before
 * the call that asks them.
 */
#include "zen/tracking/auto_track_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "zen/shell/scripted_ui.h"
#include "zen/tracking/defaults.h"
#include "zen/tracking/fake_tracking_window.h"
#include "zen/tracking/track_channel.h"

namespace {

using namespace zen;
using namespace zen::tracking;

// A light Gaussian spot (sigma 2.5, 200 over 20) moving half a pixel right
// and a third down per frame.
cv::Point2d SpotCentre(int t) { return {20.25 + 0.5 * t, 24.5 + t / 3.0}; }

// Draws frame t with its spot at SpotCentre(t); over 12 frames the spot goes from (20.25, 24.5) to
// about (25.75, 28.17), well inside the 64 pixel picture.
std::vector<cv::Mat> SpotFrames(int n) {
  std::vector<cv::Mat> frames;
  for (int t = 0; t < n; ++t) {
    cv::Mat f(64, 64, CV_8UC3);
    const cv::Point2d c = SpotCentre(t);
    for (int y = 0; y < f.rows; ++y)
      for (int x = 0; x < f.cols; ++x) {
        // Pixels are sampled at their middle, hence the 0.5; without it the drawn spot would sit
        // half a pixel away from SpotCentre, more than the 0.2 the tests allow.
        const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
        const double v = 20 + 200 * std::exp(-(dx * dx + dy * dy) / (2 * 2.5 * 2.5));
        f.at<cv::Vec3b>(y, x) = cv::Vec3b::all(cv::saturate_cast<uint8_t>(v));
      }
    frames.push_back(f);
  }
  return frames;
}

// Declaration order matters: frame takes the window, the user and the scheduler in its
// constructor, so they have to be built before it and outlive it.
struct Rig : ::testing::Test {
  FakeTrackingWindow window{SpotFrames(12)};
  shell::ScriptedUi ui;
  ManualScheduler sched;
  TAutoTRackFrame frame{&window, ui, sched};
  std::vector<int> modes;

  void SetUp() override {
    // The defaults are one object shared by the tests, so changes from an earlier test are wiped
    // before points are made.
    CurrentTrackingDefaults() = TrackingDefaults();
    // showFrame uses this link to send mode 17 back to the tool.
    window.frame = &frame;
    frame.SetCommandHandler([this](int m) { modes.push_back(m); });
    frame.LoadFromWindow();
  }
  // Clicks 0.6 and 0.4 pixels off the true centre by default, so a test can tell centring from
  // merely storing the click. The result is the window's last point, which is an older one if the
  // click added nothing.
  TTrackingPoint* addSpot(double dx = 0.6, double dy = -0.4) {
    frame.SetAddButton(2);
    const cv::Point2d c = SpotCentre(window.currentFrame());
    frame.ToolMouse(16, static_cast<float>(c.x + dx), static_cast<float>(c.y + dy));
    return window.points_.empty() ? nullptr : window.points_.back().get();
  }
  std::vector<std::string> askTexts() const {
    std::vector<std::string> v;
    for (const auto& s : ui.shown)
      if (s.kind == "ask text") v.push_back(s.text);
    return v;
  }
};

TEST_F(Rig, AddPointFindsTheSpotAndNamesIt) {
  TTrackingPoint* p = addSpot();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name, "Point 0");
  EXPECT_EQ(p->TargetType, 1);
  EXPECT_EQ(p->History.size(), 12u);
  EXPECT_NEAR(p->ConfirmedX, SpotCentre(0).x, 0.2);
  EXPECT_NEAR(p->ConfirmedY, SpotCentre(0).y, 0.2);
  EXPECT_EQ(frame.selected(), p);
  // The leading blank entry shifts the selector by one: point 0 is entry 1.
  EXPECT_EQ(frame.selectorItems(), (std::vector<std::string>{" ", "Point 0"}));
  EXPECT_EQ(frame.selectorIndex(), 1);
  EXPECT_TRUE(window.showDown_);
  EXPECT_TRUE(frame.resultsEnabled());
  EXPECT_EQ(frame.rowStatus(0), "Ready");
  EXPECT_EQ(modes.back(), 16);
  // The next point takes the smallest free ID.
  TTrackingPoint* q = addSpot(3, 3);
  EXPECT_EQ(q->Name, "Point 1");
  EXPECT_EQ(q->Colour, MarkerPaletteColour(1));
}

TEST_F(Rig, RunTracksTheSpotToTheEndOfTheRange) {
  TTrackingPoint* p = addSpot();
  frame.AutoTrackClick(true);
  ASSERT_TRUE(frame.running());
  EXPECT_EQ(frame.autoTrackCaption(), "Stop Tracking");
  // The first shot waits 500 ms, the one after it 0.
  EXPECT_EQ(sched.pending, 500);
  // The window is held for the whole run: it refuses to close.
  EXPECT_EQ(window.busy, 1);
  // One frame per shot.
  sched.pending = -1;
  // OnTimer is called directly here, so the test clears the pending shot itself, as RunAll does.
  frame.OnTimer();
  EXPECT_TRUE(frame.running());
  EXPECT_EQ(sched.pending, 0);
  EXPECT_EQ(window.busy, 1);
  sched.RunAll(frame);
  EXPECT_FALSE(frame.running());
  EXPECT_EQ(frame.stopReason(), 4);
  EXPECT_EQ(window.busy, 0);
  EXPECT_FALSE(frame.autoTrackDown());
  for (int t = 0; t < 12; ++t) {
    const TTrackHistoryRec* r = p->Record(t);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Status, 1) << t;
    EXPECT_NEAR(r->X, SpotCentre(t).x, 0.2) << t;
    EXPECT_NEAR(r->Y, SpotCentre(t).y, 0.2) << t;
  }
  // The end of the range keeps the last frame's correlation.
  EXPECT_GT(p->LastCorrelation, 0.9);
  EXPECT_EQ(p->Record(11)->Status, 1);
  // A second start has nothing to do.
  frame.AutoTrackClick(true);
  EXPECT_FALSE(frame.running());
  EXPECT_EQ(askTexts().back(), "Nothing to do! All points are tracked within the current range.");
}

TEST_F(Rig, StartRefusals) {
  frame.AutoTrackClick(true);
  EXPECT_EQ(askTexts().back(), "There are no Points to be tracked");
  EXPECT_FALSE(frame.running());
  EXPECT_EQ(ui.askButtons.back(), shell::AskButtons::Ok);

  TTrackingPoint* p = addSpot();
  // A dragged point that is not confirmed.
  ASSERT_TRUE(p->MarkerPress(1, 0, 10, 10) == p->ForwardClicks);
  // Ten pixels is past the drag threshold of 3, so the release ends a drag that needs confirming
  // and is not a click.
  p->MarkerMove(20, 20);
  p->MarkerRelease(20, 20);
  EXPECT_TRUE(frame.waiting());
  EXPECT_EQ(frame.rowStatus(0), "Need to Confirm");
  frame.AutoTrackClick(true);
  EXPECT_EQ(askTexts().back(), "Please confirm all the points before start tracking.");
  EXPECT_FALSE(frame.running());
  // A refused start must leave neither a hold on the window nor a shot behind.
  EXPECT_EQ(window.busy, 0);
  EXPECT_EQ(sched.pending, -1);
  // Confirmed, it starts.
  frame.ConfirmSelected();
  EXPECT_FALSE(frame.waiting());
  frame.AutoTrackClick(true);
  EXPECT_TRUE(frame.running());
  frame.AutoTrackClick(false);
  EXPECT_FALSE(frame.running());
  // Reason 1 is a stop through the button; the run that reached the end of its range gave 4.
  EXPECT_EQ(frame.stopReason(), 1);
  EXPECT_EQ(window.busy, 0);
  EXPECT_EQ(sched.pending, -1);
}

TEST_F(Rig, ManualPointHaltsEveryFrame) {
  TTrackingPoint* p = addSpot();
  p->TrackMode = 2;
  frame.AutoTrackClick(true);
  for (int k = 1; k <= 3; ++k) {
    // RunAll returns at the halt because no shot is pending then; ConfirmSelected later schedules
    // one 500 ms ahead, which the next round fires.
    sched.RunAll(frame);
    ASSERT_TRUE(frame.halted()) << k;
    EXPECT_TRUE(frame.running());
    EXPECT_EQ(frame.message().text, "Point 0 need to place");
    EXPECT_EQ(frame.message().colour, 0x008080u);
    EXPECT_EQ(frame.reportedPoint(), 0);
    EXPECT_EQ(window.sliderCurrent(), k);
    EXPECT_EQ(frame.rowStatus(0), "Need to Place");
    EXPECT_EQ(frame.message().frameText, "Auto Tracking Frame # " + std::to_string(k));
    // Integer division over the 11 steps between 12 frames: k = 2 gives 200 / 11 = 18.
    EXPECT_EQ(frame.message().percentText, std::to_string(k * 100 / 11) + "% (" + std::to_string(k) + " / 11)");
    // The user places it in the zoom view and confirms: the run goes on.
    frame.ZoomPress(70, 70);
    frame.ZoomRelease(77, 70);
    EXPECT_EQ(frame.zoomView().markerShape, TQELShapeType::stMPUnconfirm);
    frame.ConfirmSelected();
    EXPECT_EQ(sched.pending, 500);
    EXPECT_EQ(p->Record(k)->Status, 1);
  }
  frame.AutoTrackClick(false);
  EXPECT_EQ(window.busy, 0);
}

TEST_F(Rig, OneFrameRangeIsAllDone) {
  addSpot();
  window.setCurrent(1);
  window.showFrame(1);
  window.setRange(1, 1);
  // The point was placed on frame 0, outside the range 1..1, so the start asks about it.
  ui.answerQuestion(true);  // place the point on this frame
  frame.AutoTrackClick(true);
  sched.RunAll(frame);
  ASSERT_TRUE(frame.halted());
  // Last minus first is 0 here; the share is given as 100 instead of dividing by it.
  EXPECT_EQ(frame.message().percentText, "100% (0 / 0)");
  EXPECT_EQ(frame.message().percent, 100);
  frame.AutoTrackClick(false);
}

TEST_F(Rig, SemiAutomaticAndLostPointsReport) {
  struct Case {
    int mode, type;
    double threshold;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1, 1, 0.75, "Point 0 needs to be Confirmed"},
      // A quadrant target's ring search fails on a round spot: below the
      // threshold it is lost that way, above it the centre is missing.
      {0, 0, 1.5, "Point 0 is LOST (Below Threshold)"},
      {0, 0, -1, "Point 0 is LOST (Can't Find Centre)"},
      // A spot found below its threshold counts as tracked.
      {0, 1, 1.5, "Tracking"},
      // A correlation-only point below its threshold still counts as tracked.
      {0, 3, 1.5, "Tracking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    window.points_.clear();
    // Reloaded while the list is empty, so that nothing from the previous case is left when
    // showFrame calls back into the frame.
    frame.LoadFromWindow();
    window.setCurrent(0);
    window.showFrame(0);
    TTrackingPoint* p = addSpot(0, 0);
    // Changed after the click, so that the point is first placed as an ordinary spot and the case
    // starts from a good position.
    p->TrackMode = static_cast<uint8_t>(c.mode);
    p->TargetType = static_cast<uint8_t>(c.type);
    p->CorrThreshold = c.threshold;
    frame.AutoTrackClick(true);
    sched.pending = -1;
    frame.OnTimer();
    frame.OnTimer();
    EXPECT_EQ(frame.message().text, c.text);
    frame.AutoTrackClick(false);
  }
}

TEST_F(Rig, ListCommands) {
  TTrackingPoint* a = addSpot();
  TTrackingPoint* b = addSpot(5, 5);
  // A mix of checked and unchecked rows: all become checked.
  a->Active = false;
  frame.SelectRows({0, 1});
  EXPECT_EQ(frame.selected(), nullptr);
  frame.ToggleTracking();
  EXPECT_TRUE(a->Active);
  EXPECT_TRUE(b->Active);
  EXPECT_EQ(frame.rowStatus(0), "Ready");
  // All checked: all unchecked.
  frame.ToggleTracking();
  EXPECT_FALSE(a->Active);
  EXPECT_FALSE(b->Active);
  EXPECT_EQ(frame.rowStatus(1), "Disabled..");
  frame.ToggleTracking();

  frame.SetTrackMode(1);
  frame.SetTargetType(2);
  EXPECT_EQ(a->TrackMode, 1);
  EXPECT_EQ(b->TargetType, 2);

  // A rename reaches the label and the selector.
  frame.RenamePoint(1, "Wheel");
  EXPECT_EQ(b->NameLabel.caption, "Wheel");
  EXPECT_EQ(frame.selectorItems()[2], "Wheel");

  // Delete Tracked Data over a reversed range does nothing.
  window.subBeg_ = 5;
  window.subEnd_ = 2;
  a->Record(0)->X = 7;
  window.subBeg_ = 0;
  window.subEnd_ = 0;
  window.subBeg_ = 3;
  window.subEnd_ = 0;
  // The range is 3..0; were the ends swapped, frame 0 would be cleared and the 7 lost.
  frame.DeleteTrackedData();
  EXPECT_EQ(a->Record(0)->X, 7);
  window.subBeg_ = 0;
  frame.DeleteTrackedData();
  EXPECT_EQ(a->Record(0)->X, kNoPosition);

  // Deleting.
  frame.ChooseSelector(0);
  // The flags are cleared by hand so that the delete finds nothing to do.
  for (auto& p : window.points_) p->Selected = false;
  frame.DeleteSelectedPoints();
  EXPECT_TRUE(ui.sawText("No Points to delete selected"));
  frame.ChooseSelector(1);
  ui.answerQuestion(false);
  frame.DeleteSelectedPoints();
  EXPECT_EQ(window.points_.size(), 2u);
  EXPECT_EQ(ui.askButtons.back(), shell::AskButtons::OkCancel);
  ui.answerQuestion(true);
  frame.ChooseSelector(1);
  frame.DeleteSelectedPoints();
  ASSERT_EQ(window.points_.size(), 1u);
  EXPECT_EQ(window.points_[0].get(), b);
  EXPECT_EQ(frame.rows().size(), 1u);
  frame.ChooseSelector(1);
  ui.answerQuestion(true);
  frame.DeleteSelectedPoints();
  EXPECT_TRUE(window.points_.empty());
  EXPECT_FALSE(window.showDown_);
  EXPECT_FALSE(window.showVisible_);
  EXPECT_EQ(askTexts().back(), "Are you sure you want to delete ALL the selected Points?");

  frame.Settings();
  EXPECT_TRUE(ui.sawText("No Point Defined"));
}

TEST_F(Rig, MissingPointsAskAndCancelEndsTheTool) {
  addSpot();
  // Frame 6 lies in the range 5..9, but the point was placed on frame 0, which is what brings up
  // the question.
  window.setCurrent(6);
  window.showFrame(6);
  window.setRange(5, 9);
  ui.answerQuestion(false);
  frame.AutoTrackClick(true);
  EXPECT_EQ(askTexts().back(),
            "The Following points have no data within the current range:\n\rPoint 0\n\r\n\r"
            "Do you Want To define the points on the Current Frame?");
  EXPECT_EQ(ui.askButtons.back(), shell::AskButtons::YesCancel);
  EXPECT_FALSE(frame.running());
  EXPECT_FALSE(frame.toolActive());
  EXPECT_EQ(window.busy, 0);
  EXPECT_FALSE(window.toolOpen_);
  // The window copies pictures into this bitmap in showFrame, so the link must be cut when the
  // tool closes.
  EXPECT_EQ(window.bitmap_, nullptr);
  // The frame is deaf until opened again.
  frame.ToolMouse(16, 10, 10);
  frame.AutoTrackClick(true);
  EXPECT_EQ(window.points_.size(), 1u);
  // A drag on the marker must no longer reach the closed tool.
  EXPECT_EQ(window.points_[0]->OnDragStart, nullptr);

  // Yes places the point on the current frame and halts on it.
  frame.LoadFromWindow();
  ui.answerQuestion(true);
  frame.AutoTrackClick(true);
  ASSERT_TRUE(frame.running());
  TTrackingPoint& p = *window.points_[0];
  EXPECT_TRUE(p.Lost);
  EXPECT_EQ(p.Record(6)->Status, 1);
  sched.RunAll(frame);
  EXPECT_TRUE(frame.halted());
  EXPECT_EQ(frame.message().text, "Point 0 need to place");
  frame.AutoTrackClick(false);
}

// The result is the frame a run has to start from: the last one with a position before the
// trailing gap, since tracking steps on from a known place. "xxx....." has frames 0 to 2 and gives
// 2. A gap at the start does not count, so "..xx...." gives 3. With several points the smallest
// result wins, 4 and 1 giving 1. A point without a position gives the end of the range, 7, and a
// full history gives -1.
TEST(AutoTrack, FirstUntrackedOverHistories) {
  struct Case {
    std::vector<std::string> patterns;
    int expected;
  };
  // Frames 0..7; 'x' has a position.
  const std::vector<Case> cases = {
      {{"xxxxxxxx"}, -1},
      {{"xxx....."}, 2},
      {{"........"}, 7},
      {{"xxxxxxx."}, 6},
      {{"..xx...."}, 3},
      {{"xxxxx...", "xx......"}, 1},
      {{"xxxxxxxx", "........"}, 7},
  };
  for (const Case& c : cases) {
    // The eight entries share one pixel buffer, as copying a cv::Mat copies its header; the fake
    // window clones a frame before showing it.
    FakeTrackingWindow w(std::vector<cv::Mat>(8, cv::Mat(8, 8, CV_8UC3, cv::Scalar::all(0))));
    for (const std::string& s : c.patterns) {
      auto p = std::make_unique<TTrackingPoint>();
      p->InitHistory(0, 7, 0, 500);
      for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == 'x') {
          p->History[i].X = p->History[i].Y = 1;
          p->History[i].Status = 1;
        }
      w.points_.push_back(std::move(p));
    }
    shell::ScriptedUi ui;
    ManualScheduler sched;
    TAutoTRackFrame f(&w, ui, sched);
    EXPECT_EQ(f.FirstUntracked(0, 7), c.expected) << c.patterns[0];
  }
}

TEST_F(Rig, OriginAndResults) {
  frame.SetPlaceOrigin(true);
  EXPECT_EQ(modes.back(), 29);
  // One click uses up the mode: the button comes up and the mode returns to 0.
  frame.ToolMouse(29, 10.5f, 20.25f);
  EXPECT_EQ(frame.originText(), "X: 10.50:: Y: 20.25");
  EXPECT_FALSE(frame.placeOriginDown());
  EXPECT_EQ(modes.back(), 0);
  EXPECT_FALSE(frame.Graph(2));
  addSpot();
  frame.AutoTrackClick(true);
  sched.RunAll(frame);
  GraphSeries got;
  // Captures the series in place of drawing it; got is filled during the Graph call.
  frame.graph = [&](const GraphSeries& g) { got = g; };
  ASSERT_TRUE(frame.Graph(2));
  EXPECT_EQ(got.name, "scene.avi : Point 0 X Velocity");
  EXPECT_EQ(got.xs.size(), 12u);
  // Calibrated in millimetres, the channel says so; the ends have no velocity.
  window.calib_ = 2;
  window.unit_ = 1;
  ASSERT_TRUE(frame.Graph(2));
  const auto ch = GraphChannel(got);
  EXPECT_EQ(ch->Header.name(), "scene.avi : Point 0 X Velocity");
  EXPECT_EQ(ch->Header.unit(), "mm/sec");
  EXPECT_EQ(ch->Header.xUnit(), "s");
  EXPECT_EQ(ch->Header.sampleCount(), 12);
  // One sample per frame, so the interval is 1 / rate.
  EXPECT_DOUBLE_EQ(ch->Header.sampleInterval(), 1.0 / 500);
  EXPECT_EQ(ch->YValues.front(), kMissing);
  EXPECT_EQ(ch->YValues.back(), kMissing);
  EXPECT_NE(ch->YValues[5], kMissing);
  // A cancelled save writes nothing.
  ui.answerFile(std::nullopt);
  frame.ExportCsv();
  EXPECT_EQ(ui.lastDialog.filter, "Comma Seerated Variable File|*.csv");
}

}  // namespace
