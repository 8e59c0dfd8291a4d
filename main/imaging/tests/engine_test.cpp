/*
 * Runs adjustment steps on small synthetic frames and checks the reported result, the pixels and
 * the number of library calls made. The engine reaches the library through a table in its context,
 * and the fixture supplies one whose entries count a call before passing it on. Expected frames
 * are built by calling the library directly, which leaves the counters alone. Other tests compare
 * the logo reader with OpenCV's codecs, feed damaged kernel and template files to their readers,
 * and check the byte layout of a record.
 */
#include "zen/imaging/engine.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

#include "zen/base/record.h"
#include "zen/qlim/qlim.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace engine_test {

namespace {

using namespace zen;
namespace fs = std::filesystem;

// Global because the counting functions are static and have no object to keep a count in. SetUp
// clears both counters, and a test that checks several cases has to reset them itself.
int g_calls = 0;
// Rotations are counted here as well as in g_calls.
int g_rotations = 0;

template <auto F>
struct Counted;
// Matching on the function's own type recovers its result and parameter types, so call has the
// same signature as F and fits the same table entry.
template <typename R, typename... A, R (*F)(A...)>
struct Counted<F> {
  // Parameters that are references in F stay references here, so a function that changes a frame
  // in place still reaches the caller's Mat.
  static R call(A... a) {
    ++g_calls;
    return F(a...);
  }
};

// Written by hand because the template raises only one counter.
void countedRotate(cv::Mat& m, double a) {
  ++g_calls;
  ++g_rotations;
  QLIM_RotateAngle(m, a);
}

// The entries are matched to the table's members by position, so their order must follow
// QlimTable. Two functions with the same signature could be swapped without a compile error. The
// table is static, so the pointer kept in the context stays valid.
const QlimTable& countingTable() {
  static const QlimTable t{
      Counted<&QLIM_Brightness>::call,       Counted<&QLIM_Contrast>::call,
      Counted<&QLIM_SobelPrewittEdge>::call, Counted<&QLIM_Histogram>::call,
      Counted<&QLIM_HistoRamp>::call,        Counted<&QLIM_MedianFilter>::call,
      Counted<&QLIM_Gaussian>::call,         Counted<&QLIM_WeightedSharpener>::call,
      Counted<&QLIM_HighPass>::call,         Counted<&QLIM_LowPassVarFilter>::call,
      Counted<&QLIM_Wiener>::call,           Counted<&QLIM_Butterworth>::call,
      Counted<&QLIM_BinaryImg>::call,        Counted<&QLIM_WorkOutColours>::call,
      Counted<&QLIM_HistUpdate>::call,       Counted<&QLIM_InvertColour>::call,
      Counted<&QLIM_Solar>::call,            Counted<&QLIM_Sepia>::call,
      Counted<&QLIM_Greyscale>::call,        Counted<&QLIM_GaussianFreq>::call,
      Counted<&QLIM_CannyEdgeDetect>::call,  Counted<&QLIM_CannyEdgeDetect2>::call,
      Counted<&QLIM_AverageMask>::call,      countedRotate,
      Counted<&QLIM_CFE_EdgeDet>::call,      Counted<&QLIM_ExtractColour>::call,
      Counted<&QLIM_RGBBitmapToHSV>::call,   Counted<&QLIM_ShowImageFrequencies>::call,
      Counted<&QLIM_ShowImageFromFrequencies>::call, Counted<&QLIM_ExtractYIQ>::call,
      Counted<&QLIM_OverlayEarImage>::call,  Counted<&QLIM_Overlay_Mk2>::call,
  };
  return t;
}

// Drawing text is refused without a QGuiApplication. Qt keeps references to argc and argv, so they
// are static, and the object is left alive for the rest of the process because only one may exist.
// The offscreen platform is chosen only if the environment names none, which lets the tests run
// without a display.
void ensureGuiApp() {
  static int argc = 1;
  static char name[] = "zen_imaging_tests";
  static char* argv[] = {name, nullptr};
  if (!QGuiApplication::instance()) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(argc, argv);
  }
}

// Each channel follows its own formula, so a swapped channel or a mirrored frame changes the
// pixels. The pixel at x = 1, y = 0 is (37, 5, 3).
cv::Mat pattern(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b((x * 37 + y * 11) % 256, (x * 5 + y * 23) % 256, (x * y * 7 + 3) % 256);
  return m;
}

// Size and type are compared first because cv::norm throws on Mats that differ in either. A
// maximum difference of 0 then means that all bytes are equal.
bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Gives each test fresh counters, a batch state and a folder on disk. The process id in the folder
// name keeps test processes that run side by side from deleting each other's files.
struct EngineTest : ::testing::Test {
  void SetUp() override {
    ensureGuiApp();
    g_calls = g_rotations = 0;
    ctx.qlim = &countingTable();
    ctx.batch = &batch;
    dir = fs::temp_directory_path() / ("zen_engine_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ctx.templatesFolder = dir;
  }
  void TearDown() override { fs::remove_all(dir); }
  void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  // The context holds a pointer to this object, so a test can change the texts or the mode here
  // and the engine sees it at the next call.
  BatchTextState batch;
  AdjustContext ctx;
  fs::path dir;
};

// The numbers are spelled out, and the list includes codes that have no operation, such as 22, 31
// and 59.
const int32_t kAllOps[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  16,  17,   18,
                           19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,  35,  36,   37,
                           38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53,  54,  55,   56,
                           57, 58, 59, 60, 100, 101, 1000, 1055};

// The first loop disables steps whose parameters would otherwise give them work. The second leaves
// the steps enabled but uses codes without an operation. A call count of 0 at the end shows that
// neither kind reached the library.
TEST_F(EngineTest, DisabledStepsAndUnknownCodesPassThrough) {
  const cv::Mat src = pattern(17, 13);
  for (int32_t op : kAllOps) {
    TAdjustmentRec s;
    s.OpCode = op;
    s.IParam1 = 3, s.IParam2 = 2, s.IParam3 = 9, s.IParam4 = 8, s.IParam5 = 1;
    s.FParam1 = 0.5f, s.FParam2 = 4, s.DParam1 = 10, s.DParam2 = 20, s.DParam3 = 2;
    s.Text = "x";
    s.Disabled = 1;
    cv::Mat f = src.clone();
    EXPECT_EQ(ApplyAdjustment(f, s, ctx).result, StepResult::PassedThrough) << op;
    EXPECT_TRUE(same(f, src)) << op;
  }
  for (int32_t op : {22, 31, 59, 999, -1}) {
    TAdjustmentRec s;
    s.OpCode = op;
    s.IParam1 = 5;
    cv::Mat f = src.clone();
    EXPECT_EQ(ApplyAdjustment(f, s, ctx).result, StepResult::PassedThrough) << op;
    EXPECT_TRUE(same(f, src)) << op;
  }
  EXPECT_EQ(g_calls, 0);
}

// Passing through is accepted as well as applying, since the list has codes without an operation.
// The size may change, but the frame must stay 24-bit.
TEST_F(EngineTest, EveryCodeRunsOnAnOrdinaryFrame) {
  const cv::Mat src = pattern(24, 18);
  for (int32_t op : kAllOps) {
    TAdjustmentRec s;
    s.OpCode = op;
    s.IParam1 = 3, s.IParam2 = 2, s.IParam3 = 9, s.IParam4 = 8, s.IParam5 = 1;
    s.FParam1 = 0.5f, s.FParam2 = 4, s.DParam1 = 10, s.DParam2 = 20, s.DParam3 = 2;
    s.Text = "x";
    cv::Mat f = src.clone();
    const StepOutcome o = ApplyAdjustment(f, s, ctx);
    EXPECT_NE(o.result, StepResult::Refused) << op << ": " << o.message;
    EXPECT_EQ(f.type(), CV_8UC3);
  }
}

// A step that would change nothing has to report that it passed through and must not call the
// library at all. For gamma the neutral value is 1, not 0.
TEST_F(EngineTest, NeutralCompositeStepsChangeNothing) {
  const cv::Mat src = pattern(9, 7);
  TAdjustmentRec s;
  s.OpCode = opBrightContGamma;
  s.FParam1 = 1.0f;
  cv::Mat f = src.clone();
  EXPECT_EQ(ApplyAdjustment(f, s, ctx).result, StepResult::PassedThrough);
  EXPECT_EQ(g_calls, 0);
  EXPECT_TRUE(same(f, src));
  s.OpCode = opRotateFlip;
  s.FParam1 = 0.0f;
  EXPECT_EQ(ApplyAdjustment(f, s, ctx).result, StepResult::PassedThrough);
  EXPECT_TRUE(same(f, src));
  EXPECT_EQ(g_calls, 0);
  // One field set: exactly that call.
  s.OpCode = opBrightContGamma;
  // Only contrast differs from neutral now, so one call is expected, with none for brightness.
  s.IParam2 = 20;
  s.FParam1 = 1.0f;
  EXPECT_EQ(ApplyAdjustment(f, s, ctx).result, StepResult::Applied);
  EXPECT_EQ(g_calls, 1);
}

// Expected frames come from brightness, contrast and gamma applied in that order, skipping the
// first two when they are 0.
TEST_F(EngineTest, BrightnessContrastGammaEqualsTheThreeInTurn) {
  const cv::Mat src = pattern(31, 17);
  struct Case { int32_t b, c; float g; } cases[] = {{20, 30, 0.7f}, {-40, 0, 1.6f}, {0, -80, 0.3f}, {150, 150, 1.9f}};
  for (const auto& c : cases) {
    cv::Mat want = src.clone();
    if (c.b) QLIM_Brightness(want, c.b);
    if (c.c) QLIM_Contrast(want, c.c);
    PowerLut(want, c.g);
    TAdjustmentRec s;
    s.OpCode = opBrightContGamma, s.IParam1 = c.b, s.IParam2 = c.c, s.FParam1 = c.g;
    cv::Mat f = src.clone();
    // The counter has to be cleared for each case. Gamma does not go through the table, so {20,
    // 30, 0.7} counts 2 calls and {-40, 0, 1.6} counts 1.
    g_calls = 0;
    EXPECT_EQ(ApplyAdjustment(f, s, ctx).result, StepResult::Applied);
    EXPECT_EQ(g_calls, (c.b != 0) + (c.c != 0));
    EXPECT_TRUE(same(f, want)) << c.b << " " << c.c << " " << c.g;
  }
}

// In batch mode a step's own text serves as the prompt and is overwritten with the text that is
// drawn. The test first supplies the texts, then lets the engine ask for them, and finally leaves
// batch mode.
TEST_F(EngineTest, BatchTextsAreTakenInOrderAndAskedForOnce) {
  std::vector<TAdjustmentRec> list(2);
  for (auto& s : list) s.OpCode = opBatchText, s.Text = "prompt", s.FontSize = 12, s.FontColour = 0xFFFFFF;
  batch.batchMode = true;
  batch.texts = {"first", "second"};
  cv::Mat f = pattern(40, 30);
  EXPECT_NE(ApplyAdjustmentList(f, list, ctx).result, StepResult::Refused);
  EXPECT_EQ(list[0].Text, "first");
  EXPECT_EQ(list[1].Text, "second");
  // The counter moves on by one for each batch text step, not for each frame.
  EXPECT_EQ(batch.counter, 2u);

  // With no texts waiting, the engine has to ask. Its answers are appended to batch.texts, where
  // later frames find them.
  batch.texts.clear();
  int asked = 0;
  ctx.inputBox = [&](const std::string& title, const std::string& prompt, const std::string& def) {
    EXPECT_EQ(title, "Batch Annotation");
    EXPECT_EQ(def, "");
    ++asked;
    return "answer " + std::to_string(asked) + " to " + prompt;
  };
  // The first pass replaced the prompts, so they are set again.
  for (auto& s : list) s.Text = "who?";
  f = pattern(40, 30);
  ApplyAdjustmentList(f, list, ctx);
  EXPECT_EQ(asked, 2);
  ASSERT_EQ(batch.texts.size(), 2u);
  EXPECT_EQ(list[1].Text, "answer 2 to who?");
  f = pattern(40, 30);
  ApplyAdjustmentList(f, list, ctx);  // the next frame uses the answers
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(list[0].Text, "answer 1 to who?");

  batch.batchMode = false;  // outside batch mode the stored text is drawn
  list[0].Text = "stored";
  // The answers are still in batch.texts here, so an unchanged text shows that they are ignored
  // outside batch mode.
  ApplyAdjustmentList(f, list, ctx);
  EXPECT_EQ(list[0].Text, "stored");
}

// With a zoom of 100 percent and no angle, the overlay must equal one direct library call. The
// later parts add an angle and a zoom, then a zoom of 0.
TEST_F(EngineTest, VideoOverlayRotatesAndZoomsOnlyWhenAsked) {
  const cv::Mat base = pattern(8, 6), over = pattern(5, 4) + cv::Scalar::all(40);
  TAdjustmentRec rec;
  // IParam2, IParam4, IParam5 and IParam6 get different values, so passing them to the library in
  // the wrong order would change the picture.
  rec.IParam2 = 3, rec.IParam3 = 100, rec.IParam4 = 2, rec.IParam5 = 1, rec.IParam6 = -1;
  cv::Mat f = base.clone(), want;
  EXPECT_EQ(ApplyVideoOverlay(f, over, rec, ctx).result, StepResult::Applied);
  EXPECT_EQ(g_rotations, 0);
  QLIM_Overlay_Mk2(base, over, 1, -1, want, 2, 3);
  EXPECT_TRUE(same(f, want));
  // At 200 percent the 5 x 4 overlay grows to 10 x 8, larger than the 8 x 6 frame. The frame must
  // keep its size all the same.
  rec.FParam1 = 30;
  rec.IParam3 = 200;
  f = base.clone();
  EXPECT_EQ(ApplyVideoOverlay(f, over, rec, ctx).result, StepResult::Applied);
  EXPECT_EQ(g_rotations, 1);
  EXPECT_EQ(f.size(), base.size());
  rec.IParam3 = 0;  // zoomed to nothing: refused, frame kept
  f = base.clone();
  EXPECT_EQ(ApplyVideoOverlay(f, over, rec, ctx).result, StepResult::Refused);
  EXPECT_TRUE(same(f, base));
}

// Logo pictures are read without OpenCV's codecs; they must read as those
// codecs read them (colour as stored, alpha dropped, the high byte of 16-bit
// samples, a JPEG turned by its Exif orientation).
TEST_F(EngineTest, LogoFilesReadAsOpenCvReadsThem) {
  // A row of 13 pixels takes 39 bytes in colour, which is not a multiple of 4, so the padding at
  // the end of BMP rows is tested too.
  cv::Mat bgr(7, 13, CV_8UC3), bgra(7, 13, CV_8UC4), deep(7, 13, CV_16UC3), grey(7, 13, CV_8UC1),
      greyDeep(7, 13, CV_16UC1);
  // The fixed seed gives the same pixels on every run. The upper bound of fill is exclusive, so
  // 256 covers all byte values.
  cv::RNG rng(42);
  rng.fill(bgr, cv::RNG::UNIFORM, 0, 256);
  rng.fill(bgra, cv::RNG::UNIFORM, 0, 256);
  rng.fill(deep, cv::RNG::UNIFORM, 0, 65536);
  rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
  rng.fill(greyDeep, cv::RNG::UNIFORM, 0, 65536);
  // The tolerance is the largest difference allowed in any channel. It is 0 unless a case sets it.
  struct Case {
    const char* name;
    const cv::Mat* image;
    std::vector<int> params;
    double tolerance = 0;
  } cases[] = {
      {"bgr.png", &bgr, {}},          {"bgra.png", &bgra, {}},       {"deep.png", &deep, {}},
      {"grey.png", &grey, {}},        {"greydeep.png", &greyDeep, {}}, {"bgr.bmp", &bgr, {}},
      {"grey.bmp", &grey, {}},        {"bgr.tif", &bgr, {}},
      // The program's TIFF reader keeps the high byte of 16-bit samples, as
      // for the frames of a TIFF sequence; OpenCV rounds.
      {"deep.tif", &deep, {}, 1},
      {"bgr.ppm", &bgr, {}},          {"grey.pgm", &grey, {}},
      {"bgr.jpg", &bgr, {cv::IMWRITE_JPEG_QUALITY, 90}},
      {"low.jpg", &bgr, {cv::IMWRITE_JPEG_QUALITY, 40}},
      {"grey.jpg", &grey, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(cv::imwrite((dir / c.name).string(), *c.image, c.params));
    // IMREAD_COLOR turns each of these files into 8-bit BGR, the one form LoadLogoBitmap has to
    // return whatever the file holds.
    const cv::Mat want = cv::imread((dir / c.name).string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(want.empty());
    const cv::Mat got = LoadLogoBitmap(dir / c.name);
    ASSERT_EQ(got.type(), CV_8UC3);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_LE(cv::norm(got, want, cv::NORM_INF), c.tolerance);
  }
  // A JPEG whose Exif block says "turned a quarter clockwise" (orientation 6).
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", bgr, jpeg));
  const std::vector<uint8_t> exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                     1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  // The block goes in at offset 2, right behind the two-byte marker that starts a JPEG.
  jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
  writeFile("turned.jpg", jpeg);
  const cv::Mat want = cv::imread((dir / "turned.jpg").string(), cv::IMREAD_COLOR);
  // The 13 x 7 picture has to come out 7 wide and 13 high. This makes sure that OpenCV itself
  // followed the orientation, as the comparison below would otherwise prove nothing.
  ASSERT_EQ(want.size(), cv::Size(7, 13));
  const cv::Mat got = LoadLogoBitmap(dir / "turned.jpg");
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0);
  // Not a picture, and an empty file.
  writeFile("text.png", {'h', 'e', 'l', 'l', 'o'});
  writeFile("empty.png", {});
  // The reason is optional: the second call leaves the pointer out.
  std::string why;
  EXPECT_TRUE(LoadLogoBitmap(dir / "text.png", &why).empty());
  EXPECT_EQ(why, "not a picture this program reads");
  EXPECT_TRUE(LoadLogoBitmap(dir / "empty.png").empty());
}

// A logo that is missing, has an unknown corner or is scaled to 0 is passed over without a
// refusal. Corners 1 and 3 are the top right and the bottom right.
TEST_F(EngineTest, LogosPlaceClipOrPassThrough) {
  // One flat colour survives scaling unchanged and PNG is lossless, so the probe can ask for the
  // exact value.
  cv::Mat logo(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
  ASSERT_TRUE(cv::imwrite((dir / "logo.png").string(), logo));
  const cv::Mat src(10, 10, CV_8UC3, cv::Scalar::all(200));
  struct Case {
    std::string file;
    int corner, size;
    StepResult result;
    cv::Point probeIn;  // a pixel that must hold the logo when applied
  } cases[] = {
      {"missing.png", 0, 100, StepResult::PassedThrough, {}},
      {"logo.png", 4, 100, StepResult::PassedThrough, {}},
      {"logo.png", 0, 0, StepResult::PassedThrough, {}},
      {"logo.png", 3, 100, StepResult::Applied, {9, 9}},
      {"logo.png", 1, 100, StepResult::Applied, {9, 0}},
      {"logo.png", 3, 500, StepResult::Applied, {0, 0}},  // 30 x 20 logo, larger than the frame
  };
  for (const auto& c : cases) {
    TAdjustmentRec s;
    s.OpCode = opLogo;
    s.FileName = (dir / c.file).string();
    s.IParam2 = c.corner;
    s.IParam3 = 1;  // solid
    s.IParam4 = c.size;
    cv::Mat f = src.clone();
    EXPECT_EQ(ApplyAdjustment(f, s, ctx).result, c.result) << c.file << " " << c.corner;
    // Checking a single pixel is enough because the frame is a uniform 200 and the logo's colour
    // does not occur in it.
    if (c.result == StepResult::Applied) {
      EXPECT_EQ(f.at<cv::Vec3b>(c.probeIn), cv::Vec3b(1, 2, 3));
    } else {
      EXPECT_TRUE(same(f, src));
    }
  }
}

// Builds a side length of 4 bytes followed by the weights as 4-byte floats, so a 3 x 3 kernel
// takes 40 bytes. The length is not compared with the number of weights, which is what allows the
// damaged files below.
std::vector<uint8_t> kernelFile(int32_t n, std::vector<float> values) {
  std::vector<uint8_t> b(4 + 4 * values.size());
  RecordWriter w(b);
  w.i32(0, n);
  for (size_t i = 0; i < values.size(); ++i) w.f32(4 + 4 * i, values[i]);
  return b;
}

TEST_F(EngineTest, KernelFilesAreCheckedBeforeUse) {
  writeFile("ident.pkf", kernelFile(3, {0, 0, 0, 0, 1, 0, 0, 0, 0}));
  // A single weight of 2 must leave the picture alone, so the result has to be divided by the sum
  // of the weights.
  writeFile("QLAK00001.pkf", kernelFile(1, {2}));
  // The file has the right length for its side of 9, so it can only be refused for the size of the
  // kernel.
  writeFile("nine.pkf", kernelFile(9, std::vector<float>(81, 1)));
  writeFile("zero.pkf", kernelFile(0, {}));
  // Dropping one byte leaves 39 of the 40 that a 3 x 3 kernel needs. The file "long.pkf" has the
  // opposite fault, 12 bytes where 8 are due.
  auto trunc = kernelFile(3, std::vector<float>(9, 1));
  trunc.pop_back();
  writeFile("trunc.pkf", trunc);
  writeFile("long.pkf", kernelFile(1, {1, 1}));
  writeFile("nan.pkf", kernelFile(2, {1, NAN, 1, 1}));
  const cv::Mat src = pattern(12, 9);
  // A missing file passes through while a damaged one is refused. "qlak00001.PKF" must find the
  // file despite its different case. "../ident.pkf" must find the one inside the templates folder,
  // so the directory part of a name is ignored.
  struct Case {
    std::string name;
    StepResult result;
  } cases[] = {{"ident.pkf", StepResult::Applied},   {"qlak00001.PKF", StepResult::Applied},
               {"absent.pkf", StepResult::PassedThrough}, {"../ident.pkf", StepResult::Applied},
               {"nine.pkf", StepResult::Refused},    {"zero.pkf", StepResult::Refused},
               {"trunc.pkf", StepResult::Refused},   {"long.pkf", StepResult::Refused},
               {"nan.pkf", StepResult::Refused}};
  for (const auto& c : cases) {
    TAdjustmentRec s;
    s.OpCode = opCustomKernel;
    s.Text = c.name;
    cv::Mat f = src.clone();
    const StepOutcome o = ApplyAdjustment(f, s, ctx);
    EXPECT_EQ(o.result, c.result) << c.name;
    if (c.result == StepResult::Refused) {
      EXPECT_EQ(o.message, "kernel file invalid");
    }
    EXPECT_TRUE(same(f, src)) << c.name;  // every kernel here keeps the picture
  }
}

// Covers sizes and numbers that cannot be carried out. Each must give a message and leave the
// pixels alone.
TEST_F(EngineTest, RefusedStepsLeaveTheFrameAsItWas) {
  const cv::Mat src = pattern(10, 8);
  TAdjustmentRec cut;
  cut.OpCode = opCutOut, cut.IParam1 = 5, cut.IParam3 = 2, cut.IParam4 = 3;
  TAdjustmentRec resize;
  resize.OpCode = opResize, resize.IParam1 = 0, resize.IParam2 = 10;
  TAdjustmentRec huge;
  // 16384 x 16384 pixels at 3 bytes each would need 805,306,368 bytes.
  huge.OpCode = opResizeLanczos, huge.IParam1 = 16384, huge.IParam2 = 16384;
  TAdjustmentRec nanRot;
  nanRot.OpCode = opRotate, nanRot.FParam1 = NAN;
  TAdjustmentRec nanGauss;
  nanGauss.OpCode = opGaussian, nanGauss.IParam1 = 5, nanGauss.FParam1 = INFINITY;
  for (TAdjustmentRec* s : {&cut, &resize, &huge, &nanRot, &nanGauss}) {
    cv::Mat f = src.clone();
    const StepOutcome o = ApplyAdjustment(f, *s, ctx);
    EXPECT_EQ(o.result, StepResult::Refused) << s->OpCode;
    EXPECT_FALSE(o.message.empty());
    EXPECT_TRUE(same(f, src)) << s->OpCode;
  }
}

// Texts are stored as a length byte followed by CP1252 characters, so a text may come back shorter
// or with replaced characters. What was read once must then be written again without further
// change.
TEST(AdjustmentRecord, RoundTripsAndCutsTexts) {
  TAdjustmentRec r;
  r.OpCode = 19, r.IParam1 = -5, r.FParam1 = 1.5f, r.DParam2 = -2.25, r.Colour = 0x80FF0000u;
  r.Text = std::string(300, 'a');
  r.Caption = "Café €";
  r.FontName = "日本";  // not in the code page: question marks
  // Reserved bytes have to survive a round trip too.
  r.Reserved2209[7] = 9;
  r.FontColour = 0x123456;
  const std::vector<uint8_t> b = WriteAdjustmentRec(r);
  ASSERT_EQ(b.size(), kAdjustmentRecSize);
  // The 300 characters are cut to 255, the most a length byte can express.
  EXPECT_EQ(b[321], 255);
  // The length counts CP1252 characters: "Café €" has 6 of them, though it takes 9 bytes in UTF-8.
  EXPECT_EQ(b[645], 6);
  EXPECT_EQ(b[646 + 3], 0xE9);  // é in CP1252
  EXPECT_EQ(b[646 + 5], 0x80);  // € in CP1252
  const TAdjustmentRec back = ReadAdjustmentRec(b);
  EXPECT_EQ(back.Text, std::string(255, 'a'));
  EXPECT_EQ(back.Caption, "Café €");
  EXPECT_EQ(back.FontName, "??");
  EXPECT_EQ(back.Colour, 0x80FF0000u);
  EXPECT_EQ(back.Reserved2209, r.Reserved2209);
  EXPECT_EQ(WriteAdjustmentRec(back), b);
  TAdjustmentRec copy;
  CopyAdjustment(back, copy);
  EXPECT_EQ(copy, back);
  // 2464 bytes is one short of a full record.
  EXPECT_THROW(ReadAdjustmentRec(std::span<const uint8_t>(b.data(), 2464)), RecordError);
  // The limit counts bytes. The é takes two, so a cut after 2 bytes would split it, and the whole
  // character is dropped.
  EXPECT_EQ(CutUtf8("aé", 2), "a");
}

// Builds files by hand so that the counts in them can disagree with the bytes that follow. The
// template count sits at offset 4, behind the version.
TEST(TemplateFile, CountsAreCheckedAgainstTheBytesLeft) {
  std::vector<uint8_t> file(8);
  RecordWriter(file).i32(0, 1);
  // steps is the number written into the entry, and realSteps is how many records are really
  // appended.
  auto addEntry = [&](const std::string& name, int32_t steps, int32_t realSteps) {
    std::vector<uint8_t> e(260);
    RecordWriter w(e);
    w.shortText(0, 256, name, CodePage::CP1252);
    w.i32(256, steps);
    file.insert(file.end(), e.begin(), e.end());
    for (int i = 0; i < realSteps; ++i) {
      TAdjustmentRec r;
      r.OpCode = 23;
      const auto b = WriteAdjustmentRec(r);
      file.insert(file.end(), b.begin(), b.end());
    }
  };
  addEntry("A", 1, 1);
  addEntry("Empty", 0, 0);
  RecordWriter(file).i32(4, 2);
  TemplateFileResult ok = ParseTemplateFile(file);
  EXPECT_TRUE(ok.error.empty()) << ok.error;
  ASSERT_EQ(ok.templates.size(), 2u);
  EXPECT_EQ(ok.templates[1].name, "Empty");
  EXPECT_TRUE(ok.templates[1].steps.empty());

  // A million records would take 2,465,000,000 bytes, so the count must be checked against the
  // remaining bytes before it is relied on. The two entries in front are still returned.
  addEntry("Liar", 1000000, 1);
  RecordWriter(file).i32(4, 3);
  TemplateFileResult bad = ParseTemplateFile(file);
  EXPECT_EQ(bad.error, "template file truncated in entry 3");
  EXPECT_EQ(bad.templates.size(), 2u);

  RecordWriter(file).i32(4, -1);
  EXPECT_FALSE(ParseTemplateFile(file).error.empty());
  // Five bytes end inside the 8-byte header, before the template count is complete.
  EXPECT_FALSE(ParseTemplateFile(std::span<const uint8_t>(file.data(), 5)).error.empty());
}

}  // namespace

}  // namespace engine_test
