/*
 * Checks the marker widget against real TTrackingPoint objects: its size and place after scaling,
 * its pixels, how it tells a click from a drag, and when it lets the mouse through. Input is sent
 * by QTest to a marker whose parent counts what reaches it, so both the point's callbacks and the
 * forwarding are seen. Each test calls app() first, because widgets need a QApplication.
 */
#include "zen/tracking/ui/marker_widget.h"
#include "zen/tracking/test_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <opencv2/core.hpp>

namespace {

using namespace zen;
using namespace zen::tracking;
using zen::tracking::ui::MarkerWidget;

QApplication& app() { return zen::tracking::testing::TestApplication<QApplication>("zen_tracking_gui_tests"); }

// Stands in for the view and records the events that the marker forwards, with the last position
// in its own coordinates.
class MoveCounter : public QWidget {
 public:
  int moves = 0, presses = 0;
  QPoint last;

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    ++moves;
    last = e->position().toPoint();
  }
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(MarkerWidget, FollowsTheScaledMarkerOfItsPoint) {
  app();
  QWidget parent;
  parent.resize(200, 200);
  struct Case {
    int tw, th;
    double zoom;
    QSize size;
  };
  // At zoom 1 the shorter side is expected to be 16 and the other to keep the proportion: 16 * 21
  // / 9 is 37 after truncation. At zoom 4 the template is large enough by itself, 9 * 4 = 36.
  for (const Case& c : {Case{9, 9, 1, {16, 16}}, Case{9, 21, 1, {16, 37}}, Case{21, 9, 1, {37, 16}},
                        Case{9, 9, 4, {36, 36}}}) {
    // Declared before the marker, so the point is still alive when the widget bound to it is
    // destroyed.
    TTrackingPoint p;
    p.TemplateWidth = c.tw;
    p.TemplateHeight = c.th;
    p.ScaleMarker(c.zoom, 50, 60);
    p.Marker.visible = true;
    MarkerWidget m(&parent);
    m.bindPoint(&p);
    EXPECT_EQ(m.size(), c.size) << c.tw << "x" << c.th;
    // QRect::center() rounds down for even widths, which the correction undoes. Width 16 from 52
    // has its centre at 59, plus 1 is 60; width 37 from 42 gives 60 with no net change.
    EXPECT_EQ(m.geometry().center().x() + 1 - c.size.width() % 2, 60) << c.tw << "x" << c.th;
  }
}

TEST(MarkerWidget, PaintsWhatDrawQelShapeDraws) {
  app();
  MarkerWidget m;
  m.resize(20, 14);
  for (TQELShapeType s : {TQELShapeType::stMPconfirm, TQELShapeType::stMPUnconfirm, TQELShapeType::stMPLost,
                          TQELShapeType::stMPVanish, TQELShapeType::stCircle}) {
    m.setShape(s);
    m.setColour(0x0000FF);
    const QImage img = m.render().convertToFormat(QImage::Format_ARGB32);
    cv::Mat want(14, 20, CV_8UC1, cv::Scalar(0));
    // The reference is a one-channel mask, so the comparison is about which pixels are inked; the
    // colour is checked apart, as opaque red from 0x0000FF.
    DrawQelShape(want, {0, 0, 20, 14}, s, cv::Scalar(255), 1);
    int differ = 0;
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 20; ++x) {
        const QRgb px = img.pixel(x, y);
        const bool inked = qAlpha(px) == 255 && qRed(px) == 255 && qBlue(px) == 0;
        differ += inked != (want.at<uchar>(y, x) == 255);
        if (!inked) differ += qAlpha(px) != 0;  // the rest stays transparent
      }
    EXPECT_EQ(differ, 0) << "shape " << static_cast<int>(s);
  }
  m.setShape(TQELShapeType::stDefault);
  EXPECT_EQ(m.shape(), TQELShapeType::stCircle);
}

TEST(MarkerWidget, ClickOrDragAndMovesReachTheView) {
  app();
  struct Case {
    int dx;
    bool click;
  };
  // The two cases sit on either side of the drag threshold: 2 pixels is still a click, 3 is a
  // drag.
  for (const Case& c : {Case{2, true}, Case{3, false}}) {
    MoveCounter view;
    view.resize(200, 200);
    TTrackingPoint p;
    p.ScaleMarker(1, 50, 50);
    p.Marker.visible = true;
    p.Marker.shape = TQELShapeType::stMPconfirm;
    int clicks = 0, dragStarts = 0, dragEnds = 0;
    p.OnMarkerClick = [&](TTrackingPoint&) { ++clicks; };
    p.OnDragStart = [&](TTrackingPoint&) { ++dragStarts; };
    p.OnDragEnd = [&](TTrackingPoint&) { ++dragEnds; };
    MarkerWidget m(&view);
    m.bindPoint(&p);
    view.show();
    const QPoint down(5, 5), up(5 + c.dx, 5);
    QTest::mousePress(&m, Qt::LeftButton, {}, down);
    QTest::mouseMove(&m, up);
    // The drag shows its shape at the first move that makes it one.
    EXPECT_EQ(m.shape(), c.click ? TQELShapeType::stMPconfirm : TQELShapeType::stMPUnconfirm) << c.dx;
    QTest::mouseRelease(&m, Qt::LeftButton, {}, m.mapFromParent(m.mapToParent(up)));
    EXPECT_EQ(clicks, c.click ? 1 : 0) << c.dx;
    EXPECT_EQ(dragStarts, c.click ? 0 : 1) << c.dx;
    EXPECT_EQ(dragEnds, c.click ? 0 : 1) << c.dx;
    EXPECT_EQ(view.presses, 0) << "presses stay with the marker";
    EXPECT_GE(view.moves, 1) << "moves pass through to the view";
    if (!c.click) {
      EXPECT_TRUE(p.Selected);
      // The marker starts at 42, eight pixels before its centre at 50, and the 3 pixel drag takes
      // it to 45.
      EXPECT_EQ(m.pos(), QPoint(42 + c.dx, 42));
    }
  }
}

TEST(MarkerWidget, UnboundMarkerLetsTheMouseThrough) {
  app();
  MarkerWidget m;
  EXPECT_TRUE(m.testAttribute(Qt::WA_TransparentForMouseEvents));
  TTrackingPoint p;
  m.bindPoint(&p);
  EXPECT_FALSE(m.testAttribute(Qt::WA_TransparentForMouseEvents));
  // This also leaves the marker without a pointer to p, which is destroyed before m.
  m.bindPoint(nullptr);
  EXPECT_TRUE(m.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
