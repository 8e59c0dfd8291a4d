// The converter loader and frame path against a scripted converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "zen/video/fake_converter.h"

namespace fs = std::filesystem;
using namespace zen::video;

namespace {

// Provides a file that exists, which the loader requires before it calls the converter. The path
// depends only on the process id, so two live at once would share it.
struct Rec {
  fs::path path;
  Rec() {
    path = fs::temp_directory_path() / ("zen_conv_" + std::to_string(::getpid()) + ".vsf");
    std::ofstream(path) << "x";
  }
  ~Rec() { fs::remove(path); }
};

// fake points into the object that source owns, so it is valid only as long as source is.
struct Opened {
  FakeConverter* fake;
  std::unique_ptr<ConverterSource> source;
  VideoState state = VideoState::NewWindow();
  OpenResult result;
};

// The script runs before the source is built and opened, so its values are what the loader reads.
// The raw pointer is taken before the move, which empties f. setting is the conversion class to
// try first.
Opened OpenWith(const std::string& path, int setting, const std::function<void(FakeConverter&)>& script) {
  auto f = std::make_unique<FakeConverter>();
  script(*f);
  Opened o;
  o.fake = f.get();
  o.source = std::make_unique<ConverterSource>(std::move(f), setting);
  o.state.fileName = path;
  o.result = o.source->open(o.state);
  return o;
}

// Compares whole entries: "Knee 1" does not count "Knee 10".
size_t CountCalls(const FakeConverter& f, const std::string& c) {
  return static_cast<size_t>(std::count(f.calls.begin(), f.calls.end(), c));
}

}  // namespace

TEST(ConverterSource, LoaderReadsTheRecordingBack) {
  Rec rec;
  // Open fails with the configured class and succeeds with class 2.
  auto o = OpenWith(rec.path, 1, [](FakeConverter& f) {
    f.failOpenForClass = {1};
    f.recordedBegin = 10;
    f.recordedEnd = 59;
    f.width = 64;
    f.height = 16;
    f.shutter = 4000;
    f.knee = -1;
    f.drpType = "QX9Z";
  });
  ASSERT_TRUE(o.result.ok) << o.result.error;
  // The class that worked replaces the configured one in the state, and the converter is left on
  // it too.
  EXPECT_EQ(o.state.conversionClass, 2);
  EXPECT_EQ(o.fake->conversionClass, 2);
  EXPECT_EQ(o.state.sourceType, kSourceVsf);
  EXPECT_EQ(o.state.width, 64);
  EXPECT_EQ(o.state.height, 16);
  EXPECT_EQ(o.state.firstFrame, 10);
  EXPECT_EQ(o.state.lastFrame, 59);
  EXPECT_EQ(o.state.markIn, 10);
  EXPECT_EQ(o.state.markOut, 59);
  EXPECT_EQ(o.state.batchLast, 59);
  EXPECT_EQ(o.state.frameRate, 500);
  EXPECT_EQ(o.state.camera[kShutter], "1/4000");
  EXPECT_EQ(o.state.camera[kImagerMake], "VEM Vistrom");
  EXPECT_EQ(o.state.camera[kImagerModel], "QX9Z");
  // A knee read as -1 is stored and written back as 1.
  EXPECT_EQ(o.state.knee, 1);
  // Exactly one write is expected, carrying the corrected value.
  EXPECT_EQ(CountCalls(*o.fake, "Knee 1"), 1u);
  EXPECT_EQ(CountCalls(*o.fake, "SetFwb"), 0u);
}

// SetFwb is expected only for preset 5 together with a sample x of -1. The other rows break one of
// the two conditions each, or both, and must not trigger it.
TEST(ConverterSource, WhiteBalanceAndClassRules) {
  Rec rec;
  struct Case {
    int16_t preset, sampleX;
    size_t fwbCalls;
  } cases[] = {{5, -1, 1}, {5, 0, 0}, {4, -1, 0}, {0, -1, 0}};
  for (const auto& c : cases) {
    auto o = OpenWith(rec.path, 1, [&](FakeConverter& f) {
      f.whiteBalance = c.preset;
      f.awbX = c.sampleX;
    });
    ASSERT_TRUE(o.result.ok);
    EXPECT_EQ(CountCalls(*o.fake, "SetFwb"), c.fwbCalls) << c.preset << " " << c.sampleX;
  }
  // Settings outside the converter's classes open with class 1 instead of
  // failing on the write.
  for (int setting : {-1, 5, 99}) {
    auto o = OpenWith(rec.path, setting, [](FakeConverter&) {});
    ASSERT_TRUE(o.result.ok) << setting;
    // front() also fixes the order: the class is written before Open. The fake throws for 5 and 99
    // but would accept -1, so for -1 only this check tells.
    EXPECT_EQ(o.fake->calls.front(), "ConversionClass 1");
  }
  auto o = OpenWith(rec.path, 3, [](FakeConverter&) {});
  EXPECT_EQ(o.fake->calls.front(), "ConversionClass 3");
}

TEST(ConverterSource, FailuresBecomeResults) {
  Rec rec;
  // Both opens fail: a result with the converter's code, no exception.
  auto o = OpenWith(rec.path, 1, [](FakeConverter& f) { f.failOpenForClass = {1, 2}; });
  // Class 2 is the retry after class 1, so both have to be listed for the open to fail.
  EXPECT_FALSE(o.result.ok);
  EXPECT_EQ(o.result.error, "code 10: cannot open for this class");
  // A missing file never reaches the converter.
  auto m = OpenWith(rec.path.string() + ".none", 1, [](FakeConverter&) {});
  EXPECT_FALSE(m.result.ok);
  // Not even the conversion class may have been set.
  EXPECT_TRUE(m.fake->calls.empty());
}

TEST(ConverterSource, FramesFollowTheOffsetAndKeepThePictureWithoutEvent) {
  Rec rec;
  auto o = OpenWith(rec.path, 1, [](FakeConverter& f) {
    f.recordedBegin = 10;
    f.recordedEnd = 59;
  });
  ASSERT_TRUE(o.result.ok);
  cv::Mat pic;
  std::string err;
  ASSERT_TRUE(o.source->readFrame(12, pic, &err)) << err;
  // Frame numbers are passed on as they are; recordedBegin is not subtracted from 12.
  EXPECT_EQ(o.fake->currentFrame, 12);
  // The fake's default size. It stores row y at height - 1 - y, so a picture left unflipped fails
  // below: pixel (5, 15), channel 2 must be 12 + 5 + 45 + 2 = 64.
  ASSERT_EQ(pic.size(), cv::Size(32, 16));
  // Row order, channel order: top-down BGR from a bottom-up DIB.
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {5, 15}})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pic.at<cv::Vec3b>(y, x)[c], FakeConverter::Value(12, x, y, c));

  VideoState s = o.state;
  s.frameOffset = 7;
  // The offset takes effect through this call and is added to the requested frame: 12 + 7 = 19.
  o.source->applySettings(s);
  ASSERT_TRUE(o.source->readFrame(12, pic, &err));
  EXPECT_EQ(o.fake->currentFrame, 19);

  cv::Mat kept = pic.clone();
  // Convert now returns normally without firing the event, so the source has to notice by itself
  // that no picture came.
  o.fake->deliver = false;
  EXPECT_FALSE(o.source->readFrame(13, pic, &err));
  EXPECT_EQ(err, "(frame 13 not converted)");
  EXPECT_EQ(cv::norm(pic, kept, cv::NORM_INF), 0);

  o.fake->deliver = true;
  // The header claims 17 rows of 96 bytes, 1632 in all, over a buffer of 1536.
  o.fake->badHeader = true;
  EXPECT_FALSE(o.source->readFrame(14, pic, &err));
  EXPECT_NE(err.find("header says"), std::string::npos) << err;
  EXPECT_EQ(cv::norm(pic, kept, cv::NORM_INF), 0);
}

TEST(ConverterSource, AReadPastTheEndNamesTheFileAndTheFrame) {
  Rec rec;
  // Frames 0 to 19 convert and 20 is the first to fail, so both sides of the limit are read below.
  auto o = OpenWith(rec.path, 1, [](FakeConverter& f) { f.framesInFile = 20; });
  ASSERT_TRUE(o.result.ok);
  cv::Mat pic;
  std::string err;
  EXPECT_TRUE(o.source->readFrame(19, pic, &err)) << err;
  EXPECT_FALSE(o.source->readFrame(20, pic, &err));
  EXPECT_EQ(err, "code 3: " + rec.path.string() + ": file ends before frame 20");
}

TEST(ConverterSource, CopyChecksTheBitmap) {
  std::vector<uint8_t> bytes(8 * 2, 0);
  // 2 x 2, 32 bits: stride 8, top-down because of the negative height.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  ConvertedBitmap b{2, -2, 32, bytes};
  cv::Mat out;
  ASSERT_TRUE(CopyConvertedBitmap(b, out, nullptr));
  // Pixel 1 starts at byte 4; its fourth byte, 7, is dropped.
  EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b(4, 5, 6));
  EXPECT_EQ(out.at<cv::Vec3b>(1, 0), cv::Vec3b(8, 9, 10));
  // In turn: an unsupported depth, a zero width, 24 bytes needed but 16 given, one byte short once
  // rows of 9 are padded to 12 (24 needed, 23 given), and a width far beyond its buffer.
  struct Bad {
    int w, h, bits;
    size_t size;
  } bad[] = {{2, 2, 8, 16}, {0, 2, 24, 16}, {2, 3, 32, 16}, {3, 2, 24, 23}, {70000, 1, 24, 16}};
  for (const auto& c : bad) {
    std::vector<uint8_t> buf(c.size);
    cv::Mat keep = out.clone();
    std::string err;
    EXPECT_FALSE(CopyConvertedBitmap({c.w, c.h, c.bits, buf}, out, &err)) << c.w << "x" << c.h;
    EXPECT_FALSE(err.empty());
    // A refused bitmap must leave the earlier picture as it was, size included.
    EXPECT_EQ(cv::norm(out, keep, cv::NORM_INF), 0);
  }
}
