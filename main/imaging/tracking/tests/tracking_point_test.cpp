/*
 * Checks one tracking point on its own, with no video window: its per-frame history and the
 * queries on it, status codes and texts, the marker's look and place, accepting and undoing a
 * position, and mouse gestures. Tests that need positions build them from a pattern string, set
 * the current frame and call the method under test. Rows of the tables name their inputs on
 * failure, since the loops would otherwise hide which case broke.
 */
#include "zen/tracking/tracking_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zen;
using namespace zen::tracking;

// A point over frames 100..109 whose positions come from a pattern string:
// 'x' has a position, '.' none.
TTrackingPoint withHistory(const std::string& pattern, int current = 100) {
  TTrackingPoint p;
  // The last frame is inclusive, hence the - 1: ten characters give records 100 to 109.
  p.InitHistory(100, 100 + static_cast<int>(pattern.size()) - 1, 100, 50);
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] == 'x') {
      // The position tells its record: X = 13 can only come from index 3, frame 103.
      p.History[i].X = 10.0 + static_cast<double>(i);
      p.History[i].Y = 20.0 + static_cast<double>(i);
      p.History[i].Status = 1;
    }
  p.CurrentFrame = current;
  return p;
}

TEST(TrackingPoint, HistoryCoversTheLoadedRangeOnly) {
  TTrackingPoint p;
  p.InitHistory(5, 24, 10, 512);
  // Both ends count: 24 - 5 + 1 = 20.
  ASSERT_EQ(p.History.size(), 20u);
  EXPECT_EQ(p.History[0].FrameNo, 5);
  // Time is measured from the third argument and divided by the fourth: (5 - 10) / 512.
  EXPECT_DOUBLE_EQ(p.History[0].Time, -5.0 / 512);
  // Record() takes a frame number, not an index; 4 and 25 lie just outside either end.
  EXPECT_EQ(p.Record(4), nullptr);
  EXPECT_EQ(p.Record(25), nullptr);
  ASSERT_NE(p.Record(24), nullptr);
  // A frame outside has no record: a store there does nothing.
  p.CurrentFrame = 30;
  p.SearchX = p.SearchY = 3;
  p.StoreSearch();
  for (const auto& r : p.History) EXPECT_EQ(r.X, kNoPosition);
  p.CurrentFrame = 7;
  p.StoreSearch();
  EXPECT_EQ(p.Record(7)->X, 3);
  EXPECT_EQ(p.Record(7)->Status, 0) << "storing a search does not mark the record";
  p.Record(7)->Status = 1;
  p.Record(7)->Clear();
  EXPECT_EQ(p.Record(7)->X, kNoPosition);
  EXPECT_EQ(p.Record(7)->Status, 0);
}

TEST(TrackingPoint, HistoryQueries) {
  struct Case {
    std::string pattern;
    int current;
    int from, to, next;  // FindNextValid
    int nearest;         // NearestValid distance
    double nearestX;
  };
  // from, to and next are record indexes, while current is a frame number; -1 stands for nothing
  // found. The start index is searched too, as the second row shows with next = 0.
  const std::vector<Case> cases = {
      {"..........", 105, 0, 9, -1, -1, kNoPosition},
      {"x.........", 105, 0, 9, 0, 5, 10},
      {"...x.....x", 105, 9, 0, 9, 2, 13},   // backwards; 103 is nearer than 109
      {"....x.x...", 105, 5, 9, 6, 1, 14},   // a tie: the first in index order wins
      {"x.......x.", 104, 1, 7, -1, 4, 10},  // tie again
      {"x....x....", 109, 3, 3, -1, 4, 15},
  };
  for (const Case& c : cases) {
    TTrackingPoint p = withHistory(c.pattern, c.current);
    EXPECT_EQ(p.FindNextValid(c.from, c.to), c.next) << c.pattern;
    EXPECT_EQ(p.NearestValid(), c.nearest) << c.pattern;
    // NearestValid answers twice: it returns the distance in frames and leaves the position in
    // SearchX. In the third row frame 105 lies 2 from 103 and 4 from 109, so SearchX is 13.
    EXPECT_EQ(p.SearchX, c.nearestX) << c.pattern;
  }
  TTrackingPoint p = withHistory("xxx.xx");
  // The only hole is index 3, frame 103, and the last record is 105.
  EXPECT_FALSE(p.HasGap(100, 102));
  EXPECT_TRUE(p.HasGap(102, 104));
  EXPECT_TRUE(p.HasGap(104, 102)) << "either order";
  EXPECT_FALSE(p.HasGap(104, 105));
  EXPECT_TRUE(p.HasGap(105, 106)) << "a frame without a record is a gap";
}

TEST(TrackingPoint, StatusCodes) {
  struct Case {
    bool found, placed;
    double corr;
    int mode, status;
  };
  // With mode 0 and a placed point, the found flag and the 0.8 threshold choose between 0, 1, 2
  // and 3. The last row shows that mode 2 gives 9 even when everything else has failed too.
  const std::vector<Case> cases = {
      {true, true, 0.9, 0, 0},  {false, true, 0.9, 0, 2}, {true, true, 0.5, 0, 3},
      {false, true, 0.5, 0, 1}, {true, false, 0.9, 0, 7}, {true, true, 0.9, 1, 8},
      {false, false, 0.1, 2, 9},
  };
  for (const Case& c : cases) {
    TTrackingPoint p;
    p.Found = c.found;
    p.Placed = c.placed;
    p.LastCorrelation = c.corr;
    p.CorrThreshold = 0.8;
    p.TrackMode = static_cast<uint8_t>(c.mode);
    EXPECT_EQ(TrackingStatus(p), c.status) << c.found << c.placed << c.corr << c.mode;
  }
  EXPECT_EQ(TrackingStatusText(1, true), "Ready");
  EXPECT_EQ(TrackingStatusText(1, false), "Disabled..");
  EXPECT_EQ(TrackingStatusText(9), "Threshhold");
  EXPECT_EQ(TrackingStatusText(11), "");
}

TEST(TrackingPoint, MarkerFollowsTheCurrentRecord) {
  TTrackingPoint p = withHistory("xx..", 100);
  p.Name = "Point 0";
  p.Selected = true;
  p.UpdateMarker(true);
  EXPECT_TRUE(p.Marker.visible);
  EXPECT_EQ(p.Marker.shape, TQELShapeType::stMPconfirm);
  EXPECT_EQ(p.Marker.colour, kClRed);
  EXPECT_EQ(p.SearchX, 10);
  EXPECT_EQ(p.NameLabel.caption, "Point 0");

  // Status 0 hides the marker even with a position.
  p.Record(101)->Status = 0;
  p.CurrentFrame = 101;
  p.Selected = false;
  p.MarkerState = 3;
  p.UpdateMarker(false);
  // The position is still taken from the record, 10 + 1, although the marker stays hidden.
  EXPECT_EQ(p.ShownX, 11);
  EXPECT_FALSE(p.Marker.visible);
  EXPECT_EQ(p.Marker.shape, TQELShapeType::stMPVanish);
  EXPECT_EQ(p.Marker.colour, kClBlue);

  // A manual point not yet confirmed shows as lost.
  p.CurrentFrame = 100;
  p.TrackMode = 2;
  p.Confirmed = false;
  p.MarkerState = 0;
  p.UpdateMarker(false);
  EXPECT_EQ(p.Marker.shape, TQELShapeType::stMPLost);
}

TEST(TrackingPoint, ScaleMarkerKeepsSixteenPixelsAtLeast) {
  struct Case {
    int tw, th;
    double zoom;
    cv::Rect rect;
  };
  // The smaller side is raised to 16 and the other grows by the same factor: 9x21 gives 21 * 16 /
  // 9 = 37. The corner is the centre less half the size; 31.5 is expected as 32 and 34.5 as 34,
  // which fits rounding halves to even.
  const std::vector<Case> cases = {
      {9, 9, 1, {42, 42, 16, 16}},  {9, 21, 1, {42, 32, 16, 37}}, {21, 9, 1, {32, 42, 37, 16}},
      {9, 9, 2, {41, 41, 18, 18}},  {31, 31, 1, {34, 34, 31, 31}}, {3, 3, 0.25, {42, 42, 16, 16}},
  };
  for (const Case& c : cases) {
    TTrackingPoint p;
    p.TemplateWidth = c.tw;
    p.TemplateHeight = c.th;
    p.ScaleMarker(c.zoom, 50, 50);
    EXPECT_EQ(p.Marker.rect, c.rect) << c.tw << "x" << c.th << " at " << c.zoom;
    EXPECT_EQ(p.NameLabel.pos, cv::Point(c.rect.x + c.rect.width, c.rect.y - 10));
  }
}

TEST(TrackingPoint, AcceptCheckAndUndo) {
  TTrackingPoint p = withHistory("x...", 100);
  p.SearchX = 4.5;
  p.SearchY = 6.5;
  EXPECT_FALSE(p.CheckPlaced()) << "nothing shown, nothing confirmed";
  EXPECT_FALSE(p.Placed);
  p.ShownX = 1;
  // The call that accepts the position still returns false; the next one, finding the point
  // placed, returns true.
  EXPECT_FALSE(p.CheckPlaced());
  EXPECT_TRUE(p.Placed);
  EXPECT_TRUE(p.Confirmed);
  EXPECT_EQ(p.ConfirmedX, 4.5) << "accepts the working position";
  EXPECT_TRUE(p.CheckPlaced());
  p.MarkerState = 2;
  // Goes back to the record of frame 100, X 10 and Y 20, dropping the accepted 4.5.
  p.UndoToHistory();
  EXPECT_EQ(p.ConfirmedX, 10);
  EXPECT_EQ(p.ShownY, 20);
  EXPECT_EQ(p.MarkerState, 0);
}

TEST(TrackingPoint, MarkerMouse) {
  TTrackingPoint p;
  p.ScaleMarker(1, 50, 50);
  int clicks = 0, moves = 0;
  p.OnMarkerClick = [&](TTrackingPoint&) { ++clicks; };
  p.OnDragMove = [&](TTrackingPoint&) { ++moves; };
  // A release with a negative coordinate counts as a click however far away.
  p.MarkerPress(1, 0, 5, 5);
  EXPECT_TRUE(p.MarkerMove(6, 7)) << "moves pass on to the image";
  p.MarkerRelease(-1, 40);
  EXPECT_EQ(clicks, 1);
  // Ignored input changes nothing.
  p.IgnoreMouse = true;
  p.MarkerPress(1, 0, 5, 5);
  EXPECT_FALSE(p.MousePending);
  p.IgnoreMouse = false;
  // A drag moves the marker with the mouse.
  p.MarkerPress(1, 0, 5, 5);
  p.MarkerMove(5, 9);
  p.MarkerMove(7, 9);
  EXPECT_EQ(moves, 2);
  // Each move adds its whole offset from the press at 5, 5: first 0, 4 and then 2, 4.
  EXPECT_EQ(p.Marker.rect.tl(), cv::Point(42 + 2, 42 + 4 + 4));
  p.MarkerRelease(7, 9);
  EXPECT_FALSE(p.Dragging);
  EXPECT_EQ(clicks, 1);
}

TEST(TrackingPoint, Palette) {
  EXPECT_EQ(MarkerPaletteColour(0), 0x0000FFu);
  EXPECT_EQ(MarkerPaletteColour(15), 0xFFFFFFu);
  EXPECT_EQ(MarkerPaletteColour(17), 0xFF0000u);
  // Indexes outside 0 to 15 are valid input: -1 gives the same white as 15.
  EXPECT_EQ(MarkerPaletteColour(-1), 0xFFFFFFu);
}

}  // namespace
