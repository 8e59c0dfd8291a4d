// mkdemo OUTDIR: writes the demo media into OUTDIR: demo.avi (200 frames of a
// moving pattern at 1000 fps with T-zero at frame 50) and a numbered TIFF
// series seq0001.tif .. seq0030.tif.
#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/imgproc.hpp>

#include "zen/avi/writer.h"
#include "zen/imagefile/imagefile.h"
#include "zen/video/video_state.h"
#include "zen/base/tool_main.h"

namespace {

// Draws picture n at w x h. Each channel wraps at 256, so the texture shifts as n grows. The
// disc's centre runs from x = 20 at n = 0 to w - 20 at n = 199, which is 300 for a width of 320; a
// larger n would carry it on towards the edge.
cv::Mat Pattern(int n, int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t((x + 2 * n) & 255), uint8_t((y + n) & 255), uint8_t(((x ^ y) + n) & 255));
  // A disc that crosses the picture once over the recording.
  cv::circle(m, cv::Point(20 + (w - 40) * n / 199, h / 2), 16, cv::Scalar(255, 255, 255), cv::FILLED);
  // The label counts from T-zero: picture 0 reads -50, picture 50 reads 0 and picture 199 reads
  // 149.
  cv::putText(m, std::to_string(n - 50), cv::Point(8, 24), cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(0, 0, 0), 2);
  return m;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkdemo OUTDIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  fs::path out = argv[1];
  std::error_code ec;
  // A directory that is already there is no error; ec is set only when none could be made.
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "mkdemo: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  const int w = 320, h = 240;
  zen::avi::AviWriter wr;
  zen::avi::WriterOptions o;
  o.width = w;
  o.height = h;
  o.rate = 1000;
  o.name = "mkdemo";
  std::string avi = (out / "demo.avi").string();
  if (uint32_t e = wr.create(avi, o); e != 0) {
    std::fprintf(stderr, "mkdemo: cannot create %s (%u)\n", avi.c_str(), e);
    return 1;
  }
  zen::video::VideoState s = zen::video::VideoState::NewWindow();
  // Must agree with the 50 that Pattern subtracts for its label, or the number in the picture and
  // the recorded T-zero differ.
  s.tzero = 50;
  s.frameRate = 1000;
  s.markIn = 0;
  s.description = "mkdemo moving pattern";
  auto chunk = zen::video::buildQlzt(s);
  if (wr.writeExtraChunk(zen::avi::FourCC("qlzt"), chunk) != 0) {
    std::fprintf(stderr, "mkdemo: cannot write the qlzt chunk\n");
    return 1;
  }
  for (int i = 0; i < 200; ++i)
    if (wr.writeFrame(i, Pattern(i, w, h)) != 0) {
      std::fprintf(stderr, "mkdemo: cannot write frame %d\n", i);
      return 1;
    }
  // A failed close counts as a failed run, even though every frame was accepted.
  if (wr.close() != 0) {
    std::fprintf(stderr, "mkdemo: cannot finish %s\n", avi.c_str());
    return 1;
  }
  // The series takes every sixth picture, n = 6 to 180, which stays within the 0 to 199 the disc's
  // path is laid out for.
  for (int i = 1; i <= 30; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "seq%04d.tif", i);
    std::string err;
    if (!zen::imagefile::saveTiff24((out / name).string(), Pattern(i * 6, 160, 120), &err)) {
      std::fprintf(stderr, "mkdemo: %s\n", err.c_str());
      return 1;
    }
  }
  std::printf("%s\n%s\n", avi.c_str(), (out / "seq0001.tif").c_str());
  return 0;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("mkdemo", [&] { return RunTool(argc, argv); });
}
