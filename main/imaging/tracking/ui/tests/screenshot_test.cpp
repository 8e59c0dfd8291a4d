// Renders the tracking widgets offscreen into build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "zen/tracking/search.h"
#include "zen/tracking/tracking_point.h"
#include "zen/tracking/ui/point_markers.h"
#include "zen/tracking/test_application.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace screenshot_test {

namespace {

using namespace zen::tracking;

QApplication& app() { return zen::tracking::testing::TestApplication<QApplication>("zen_tracking_gui_tests"); }

// Three light spots drifting right by 1.5 px a frame on a dark textured field.
cv::Mat sceneFrame(int t) {
  cv::Mat m(240, 320, CV_8UC3);
  cv::RNG rng(5);
  rng.fill(m, cv::RNG::UNIFORM, cv::Scalar::all(10), cv::Scalar::all(60));
  cv::GaussianBlur(m, m, cv::Size(0, 0), 2);
  for (const cv::Point2d c : {cv::Point2d(60, 60), cv::Point2d(160, 120), cv::Point2d(90, 180)})
    cv::circle(m, cv::Point(static_cast<int>(std::lround((c.x + 1.5 * t) * 16)), static_cast<int>(std::lround(c.y * 16))),
               6 * 16, cv::Scalar(200, 230, 250), cv::FILLED, cv::LINE_AA, 4);
  return m;
}

QImage toImage(const cv::Mat& bgr) {
  return QImage(bgr.data, bgr.cols, bgr.rows, static_cast<qsizetype>(bgr.step), QImage::Format_BGR888).copy();
}

TEST(TrackingScreenshot, VideoWindowWithThreeLabelledMarkers) {
  app();
  std::vector<std::unique_ptr<TTrackingPoint>> points;
  const std::vector<cv::Point2d> starts = {{61, 59}, {159.5, 121}, {91, 181}};
  for (size_t i = 0; i < starts.size(); ++i) {
    auto p = std::make_unique<TTrackingPoint>();
    p->Name = "Point " + std::to_string(i);
    p->TargetType = 1;
    p->TemplateWidth = p->TemplateHeight = 18;
    p->SearchWidth = p->SearchHeight = 32;
    p->ID = static_cast<int8_t>(i);
    p->Selected = i == 0;
    p->InitHistory(0, 9, 0, 50);
    p->SearchX = starts[i].x;
    p->SearchY = starts[i].y;
    points.push_back(std::move(p));
  }
  // A short run: a spot search per frame, each starting where the last ended.
  cv::Mat frame;
  for (int t = 0; t < 10; ++t) {
    frame = sceneFrame(t);
    for (auto& p : points) {
      p->CurrentFrame = t;
      SearchWide(frame, *p);
      ASSERT_TRUE(p->Found) << p->Name << " frame " << t;
      p->CurrentRecord()->Status = 1;
      p->AcceptPosition();
    }
  }
  EXPECT_NEAR(points[1]->SearchX, 160 + 13.5 + 0.5, 0.3);  // OpenCV draws about pixel centres

  QLabel viewport;
  viewport.setPixmap(QPixmap::fromImage(toImage(frame)));
  viewport.resize(frame.cols, frame.rows);
  zen::tracking::ui::PointMarkers markers(&viewport);
  std::vector<TTrackingPoint*> raw;
  for (auto& p : points) {
    p->UpdateMarker(false);
    raw.push_back(p.get());
  }
  markers.sync(raw, 1.0, 0, 0);
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_TRUE(markers.marker(raw[0])->isVisibleTo(&viewport));
  EXPECT_EQ(markers.label(raw[2])->text(), "Point 2");
  EXPECT_EQ(markers.marker(raw[0])->colour(), kClRed) << "the selected point";
  EXPECT_EQ(markers.marker(raw[1])->colour(), kClBlue);
  // A point that is gone loses its widgets.
  markers.sync({raw[0], raw[1]}, 1.0, 0, 0);
  EXPECT_EQ(markers.size(), 2u);
  markers.sync(raw, 1.0, 0, 0);

  const QString dir = QStringLiteral(ZEN_BINARY_DIR) + "/screenshots";
  QDir().mkpath(dir);
  const QImage shot = viewport.grab().toImage();
  ASSERT_TRUE(shot.save(dir + "/tracking_markers.png"));
  // The selected point's marker is drawn in red over the frame.
  const QRect g = markers.marker(raw[0])->geometry();
  const QColor corner = shot.pixelColor(g.topLeft());
  EXPECT_EQ(corner, QColor(255, 0, 0));
}

}  // namespace

}  // namespace screenshot_test
