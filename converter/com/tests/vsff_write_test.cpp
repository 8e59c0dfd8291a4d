// The defect-point, pixel-probe and VSFF-copy members of the converter
// object.
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakeFc.h"
#include "ObjectTestSupport.h"
#include "QxVsffFc.h"
#include "VsffGen.h"
#include "geometry.h"
#include "pipeline/C5281Fc.h"
#include "vsff/IVSFF.h"
#include "zen/base/byteorder.h"

using namespace zen::com;
using namespace zen::qxfc;
using qxfc_impl::CQxVsffFc;

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that the bytes compare exactly; a file that cannot be opened gives an
// empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a directory of its own in which a recording is generated, opened through the
// converter object and, where the test copies it, read back with QxIVSFF. Going back through the
// file checks what was really written, not what the object remembers.
class VsffWrite : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshTestDir("qxfc-write-"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Make(const std::string& name, VsffGenOptions o) {
    const std::string path = (dir_ / name).string();
    WriteSyntheticVsff(path, o);
    return path;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // CodeOf answers -1 for a call that goes through, as with the accepted copies below. The check
  // is an EXPECT because the fatal ASSERT macros only work in functions returning void.
  ObjectPtr Opened(const std::string& path) {
    ObjectPtr obj = NewObject();
    BSTR p = BstrFromUtf8(path);
    EXPECT_EQ(CodeOf([&] { obj->Open(p); }), -1) << path;
    SysFreeString(p);
    return obj;
  }
  // Counts the entries directly in the directory, so a leftover temporary file would show as well.
  std::size_t Files() const {
    return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

// A converter whose probes answer the point they are given.
class EchoFc : public FakeFc {
 public:
  using FakeFc::FakeFc;
  // Packs both coordinates into one number, unambiguous while y stays from 0 to 99: (3, 4) gives
  // 304. The FPN probe answers the negative, -304, so a mix-up of the two probes is visible too.
  int16_t GetRawPixel(int16_t x, int16_t y) const override { return int16_t(x * 100 + y); }
  int16_t GetFpnPixel(int16_t x, int16_t y) const override { return int16_t(-(x * 100 + y)); }
  // The low bits of x and y give a phase from 0 to 3; (3, 4) gives 1 + 2 * 0 = 1.
  int16_t GetPixelColor(int16_t x, int16_t y) const override { return int16_t((x & 1) + 2 * (y & 1)); }
};

// Starts from (0, 0), so an answer of (-1, -1) must have been written by the call.
std::pair<int16_t, int16_t> Point(CQxVsffFc& obj, int16_t i) {
  int16_t x = 0, y = 0;
  EXPECT_EQ(obj.GetDefectPoint(i, &x, &y), S_OK);
  return {x, y};
}

TEST_F(VsffWrite, DefectPointsAreReportedInFrameCoordinates) {
  VsffGenOptions o;
  o.series = "qx";
  o.width = 1280;
  o.height = 1024;
  o.frames = 1;
  o.defects = {{100, 50}};
  // The defect map is 8 larger than the frame each way, so the frame sits centred with a margin of
  // 4. The map point (100, 50) is therefore reported as (96, 46).
  o.defectRef = std::array<int, 2>{1288, 1032};
  ObjectPtr obj = Opened(Make("big.vsf", o));
  int16_t n = 0;
  ASSERT_EQ(obj->get_NumDefectPoints(&n), S_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Point(*obj, 0), std::make_pair(int16_t(96), int16_t(46)));
  // An index past the end or below zero still returns S_OK; the point (-1, -1) is what tells the
  // caller there is none.
  EXPECT_EQ(Point(*obj, 1), std::make_pair(int16_t(-1), int16_t(-1)));
  EXPECT_EQ(Point(*obj, -1), std::make_pair(int16_t(-1), int16_t(-1)));
}

TEST_F(VsffWrite, AddedPointsComeBackAsGivenAndOutsidePointsAreIgnored) {
  VsffGenOptions o;
  o.series = "qx";
  ObjectPtr obj = Opened(Make("q.vsf", o));
  const int16_t dw = int16_t(obj->GetFszRecord()->GetDispWidth());
  const int16_t dh = int16_t(obj->GetFszRecord()->GetDispHeight());
  int16_t n = -1;
  obj->get_NumDefectPoints(&n);
  EXPECT_EQ(n, 0);
  // Valid coordinates end at width - 1 and height - 1, so these two points are the first ones
  // outside. They are dropped with S_OK, and only the unchanged count shows it.
  EXPECT_EQ(obj->AddDefectPoint(dw, 0), S_OK);
  EXPECT_EQ(obj->AddDefectPoint(0, dh), S_OK);
  obj->get_NumDefectPoints(&n);
  EXPECT_EQ(n, 0);
  // A point left of the frame is kept and handed back unchanged, so x = -1 alone does not mean a
  // missing point.
  obj->AddDefectPoint(-1, 0);
  obj->AddDefectPoint(int16_t(dw - 1), int16_t(dh - 1));
  obj->get_NumDefectPoints(&n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Point(*obj, 0), std::make_pair(int16_t(-1), int16_t(0)));
  EXPECT_EQ(Point(*obj, 1), std::make_pair(int16_t(dw - 1), int16_t(dh - 1)));
  // The converter's own list must follow each addition without the recording being opened again.
  EXPECT_EQ(obj->Converter()->defect.points.size(), 2u);
}

TEST_F(VsffWrite, CopiedFramesCarryTheAddedPointsZeroedAndListed) {
  VsffGenOptions o;
  o.series = "qx";
  o.frames = 3;
  o.defects = {{20, 9}, {40, 12}};
  // The map exceeds the 64 x 16 frame by 8 each way, a margin of 4. The listed points (20, 9) and
  // (40, 12) thus lie at (16, 5) and (36, 8) in the frame, while the point added at (10, 5) is
  // stored as (14, 9).
  o.defectRef = std::array<int, 2>{72, 24};
  const std::string src = Make("q.vsf", o);
  const std::string dst = Path("c.vsf");
  ObjectPtr obj = Opened(src);
  ASSERT_EQ(obj->AddDefectPoint(10, 5), S_OK);
  // Stored moved by the map's centring, as the correction reads it.
  EXPECT_EQ(obj->GetDefect()->GetPoints().back().x, 14);
  EXPECT_EQ(obj->GetDefect()->GetPoints().back().y, 9);
  BSTR d = BstrFromUtf8(dst);
  // The same range drives the copy and the comparison loop, so each copied frame is checked.
  const Range<int32_t> all = obj->GetPlay()->GetBlockRange(-1);
  EXPECT_EQ(CodeOf([&] { obj->WriteVsff(d, all.First(), all.Last()); }), -1);
  SysFreeString(d);

  QxIVSFF copy(dst, true, 1);
  QxIVSFF source(src, true, 1);
  ASSERT_EQ(copy.GetDefect()->GetCount(), 3);
  const auto& pts = copy.GetDefect()->GetPoints();
  EXPECT_EQ(std::make_pair(pts[2].x, pts[2].y), std::make_pair(14, 9));
  EXPECT_EQ(copy.GetDefect()->GetRefWidth(), 72);
  C5281Fc unpack;
  unpack.SetWidth(64);
  unpack.SetHeight(16);
  for (int32_t f = all.First(); f <= all.Last(); ++f) {
    std::vector<uint16_t> a(64 * 16), b(64 * 16);
    unpack.DecompressPlain(a.data(), copy.ReadFrameRaw(0, f));
    unpack.DecompressPlain(b.data(), source.ReadFrameRaw(0, f));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) {
        // Frame coordinates of the two generated defects and of the added point, after the margin
        // of 4 is taken off.
        const bool marked = (x == 16 && y == 5) || (x == 36 && y == 8) || (x == 10 && y == 5);
        const std::size_t i = std::size_t(y) * 64 + x;
        // Samples away from the three points must match the source exactly, so unpacking, marking
        // and packing again may not disturb their neighbours.
        EXPECT_EQ(a[i], marked ? 0 : b[i]) << f << " " << x << "," << y;
      }
  }
}

TEST_F(VsffWrite, RefusedRangesWriteNothing) {
  VsffGenOptions o;
  o.series = "qx";
  o.blocks = 2;
  o.frames = 15;  // block 0 holds -3..3, block 1 -4..3
  o.ply0 = true;
  const std::string src = Make("q2.vsf", o);
  const auto original = ReadAll(src);
  // The target exists beforehand with known content; a call that truncated it before checking its
  // arguments would be caught.
  const std::string dst = Path("c.vsf");
  { std::ofstream(dst) << "kept"; }
  ObjectPtr obj = Opened(src);
  BSTR d = BstrFromUtf8(dst), self = BstrFromUtf8(src);
  // An empty message means that only the code is compared.
  struct Case {
    const char* name;
    std::function<void()> call;
    int code;
    std::string message;
  };
  // Over both blocks the frames run from -4 to 3. A start of -5 fails that overall check with 215,
  // while -4 passes it and fails later with 3, because block 0 begins at -3. Valid block numbers
  // are 0 and 1, and frame 5 lies beyond the last frame of block 0.
  const Case cases[] = {
      {"first below the range", [&] { obj->WriteVsff(d, -5, 0); }, 215, "WriteVsff range error."},
      {"end block = block count", [&] { obj->WriteVsff2(d, 0, 0, 2, 0); }, 215,
       "WriteVsff2 block range error."},
      {"blocks 1 and 0", [&] { obj->WriteVsff2(d, 1, 0, 0, 0); }, 215,
       "WriteVsff2 block range error."},
      {"frame outside its block", [&] { obj->WriteVsff2(d, 0, 5, 1, 0); }, 215,
       "WriteVsff2 frame range error."},
      {"the recording itself", [&] { obj->WriteVsff(self, 0, 1); }, 1, ""},
      {"past block 0", [&] { obj->WriteVsff(d, -4, 0); }, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    EXPECT_EQ(CodeOf(c.call, &message), c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
  }
  // A reversed range raises the range type's own exception, so it is checked apart from the
  // numbered errors.
  EXPECT_THROW(obj->WriteVsff(d, 3, 1), Range<int32_t>::illegal);
  // Freed only here, because the lambdas in the table refer to both strings until the loop has
  // run.
  SysFreeString(d);
  SysFreeString(self);
  // Just the source and the prepared target: a refused call may not leave a partial file behind.
  EXPECT_EQ(Files(), 2u);
  EXPECT_EQ(ReadAll(dst), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  EXPECT_EQ(ReadAll(src), original);
}

TEST_F(VsffWrite, TriggerMode4RangeThroughWriteVsff2) {
  VsffGenOptions o;
  o.series = "qx";
  o.blocks = 2;
  o.framesPerBlock = 10;
  o.trigger = 4;
  o.ply0 = true;
  const std::string src = Make("m4.vsf", o);
  const std::string dst = Path("c.vsf");
  ObjectPtr obj = Opened(src);
  // Makes sure the generated recording really is of this mode, or the copy below would exercise
  // another path.
  ASSERT_TRUE(obj->GetPlay()->IsTriggerMode4());
  BSTR d = BstrFromUtf8(dst);
  EXPECT_EQ(CodeOf([&] { obj->WriteVsff2(d, 0, -2, 1, 3); }), -1);
  SysFreeString(d);
  QxIVSFF copy(dst, true, 1);
  // Each block has ten frames, -5 to 4. Starting block 0 at -2 leaves -2 to 4, seven frames;
  // ending block 1 at 3 leaves -5 to 3, nine frames.
  EXPECT_EQ(copy.GetPlay()->GetTotalFrames(), 7 + 9);
  EXPECT_EQ(copy.GetBlockIndex(0).PlayRange().First(), -2);
  EXPECT_EQ(copy.GetBlockIndex(1).PlayRange().Last(), 3);
}

// Three objects over the same recording: the regular converter checked against independently
// unpacked samples, a fake whose probes give -1, and an echoing fake that shows which point
// arrives after the turn.
TEST_F(VsffWrite, ProbesReadTheFrameAndTurnPointsWithTheSensor) {
  VsffGenOptions o;
  o.series = "qx";
  o.frames = 2;
  const std::string src = Make("q.vsf", o);
  {
    ObjectPtr obj = Opened(src);
    QxIVSFF r(src, true, 1);
    C5281Fc unpack;
    unpack.SetWidth(64);
    unpack.SetHeight(16);
    std::vector<uint16_t> plane(64 * 16);
    unpack.DecompressPlain(plane.data(), r.ReadFrameRaw(0, 0));
    // Steps of 5 and 7 reach both far edges, row 15 and column 63, and being odd they visit even
    // and odd rows and columns in all four combinations.
    for (int16_t y = 0; y < 16; y += 5)
      for (int16_t x = 0; x < 64; x += 7) {
        int16_t v = 0, phase = 0;
        ASSERT_EQ(obj->GetVsffPixel(x, y, &v, &phase), S_OK);
        EXPECT_EQ(v, int16_t(plane[std::size_t(y) * 64 + x])) << x << "," << y;
        EXPECT_EQ(phase, obj->Converter()->GetPixelColor(x, y));
        // The corrected value is the converter's plane after its FPN step.
        ASSERT_EQ(obj->GetFpnPixel(x, y, &v, &phase), S_OK);
        EXPECT_EQ(v, int16_t(obj->Converter()->GetBayerBuf()[std::size_t(y) * 64 + x]));
      }
  }
  FakeFcSettings s;
  s.sensorAngle = 90;
  FakeFcCell cell(s);
  ObjectPtr fake = Opened(src);
  int16_t v = 0, phase = 0;
  // The call itself succeeds; the -1 in value and phase is the fake's answer passed through.
  ASSERT_EQ(fake->GetVsffPixel(3, 4, &v, &phase), S_OK);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(phase, -1);
  ASSERT_EQ(fake->GetFpnPixel(3, 4, &v, &phase), S_OK);
  EXPECT_EQ(v, -1);

  // A turned sensor: the point reaches the probe mirrored within the turned
  // frame, turned, and mirrored within the display frame (64 x 16).
  const auto previous = qxfc_impl::SetConverterMaker(
      qxfc_impl::Series::Qx, 1, [](const qxfc_impl::ConverterInputs& in) {
        return std::unique_ptr<BaseFc>(new EchoFc(in));
      });
  // Opened after the maker is swapped, so that this object is built around an EchoFc.
  ObjectPtr turned = Opened(src);
  // These are points of the turned frame, 16 wide and 64 high: (10, 60) would lie outside the 64 x
  // 16 display frame.
  for (const auto& [px, py] : {std::pair<int16_t, int16_t>{3, 4}, {10, 60}, {0, 0}}) {
    int16_t x = px, y = py;
    // The order matters: the first mirror works with the turned size 16 x 64, the last with the
    // display size 64 x 16, and the rotation between them swaps the axes.
    qxfc_impl::MirrorPoint(90, 16, 64, x, y);
    qxfc_impl::RotatePoint(90, x, y);
    qxfc_impl::MirrorPoint(0, 64, 16, x, y);
    ASSERT_EQ(turned->GetVsffPixel(px, py, &v, &phase), S_OK);
    EXPECT_EQ(v, int16_t(x * 100 + y)) << px << "," << py;
    EXPECT_EQ(phase, int16_t((x & 1) + 2 * (y & 1)));
    ASSERT_EQ(turned->GetFpnPixel(px, py, &v, &phase), S_OK);
    EXPECT_EQ(v, int16_t(-(x * 100 + y)));
  }
  turned.reset();
  // Puts the earlier maker back, since the replacement would otherwise outlast this test and reach
  // later ones in the same process.
  qxfc_impl::SetConverterMaker(qxfc_impl::Series::Qx, 1, previous);
}

}  // namespace

namespace {

// The generator's colour bars, converted: eight bars in order in both halves,
// in every colour layout the generator lays them out: the standard 10-bit
// groups, the J8 centre-out packing (Qx and T3) and the Vq quad head.
TEST_F(VsffWrite, GeneratedBarsDevelopIntoEightColours) {
  const struct {
    const char* series;
    uint16_t word34;
    int pixelBits;
  } layouts[] = {{"qx", 0, 12}, {"qx", 1, 12}, {"t3", 1, 12}, {"vq", 0, 10}, {"vq", 0, 12}};
  // Numbers the recordings so that each layout gets its own file in the shared directory.
  int n = 0;
  for (const auto& l : layouts) {
    SCOPED_TRACE(std::string(l.series) + " word34 " + std::to_string(l.word34) + " bits " +
                 std::to_string(l.pixelBits));
    VsffGenOptions o;
    o.series = l.series;
    o.word34 = l.word34;
    o.pixelBits = l.pixelBits;
    o.width = 320;
    o.height = 240;
    o.frames = 4;
    o.pattern = "bars";
    ObjectPtr obj = Opened(Make("bars" + std::to_string(n++) + ".vsf", o));
    ASSERT_EQ(obj->put_CurrentFrame(0), S_OK);
    int32_t size = 0;
    ASSERT_EQ(obj->GetConvImage(2, &size, nullptr), S_OK);
    std::vector<uint8_t> dib(std::size_t(size), 0);
    ASSERT_EQ(obj->ConvertDIBitmap(reinterpret_cast<int32_t*>(dib.data()), size), S_OK);
    // Width and height are little-endian fields at offsets 4 and 8 of the bitmap header.
    const int w = int(zen::load_le32(dib.data() + 4)), h = int(zen::load_le32(dib.data() + 8));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // Rows are padded to a multiple of 4 bytes; 320 * 3 = 960 already is one.
    const std::size_t stride = (std::size_t(w) * 3 + 3) / 4 * 4;
    // Mean B, G, R of a 9 x 9 patch around (x, y), y counted from the top.
    auto mean = [&](int x, int y) {
      std::array<double, 3> m{};
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
          // Rows are stored bottom up after the 40-byte header, so the top row, y = 0, is stored
          // row h - 1 = 239.
          const uint8_t* p = dib.data() + 40 + std::size_t(h - 1 - (y + dy)) * stride + 3 * (x + dx);
          for (int c = 0; c < 3; ++c) m[c] += p[c] / 81.0;
        }
      return m;
    };
    // Which of B, G, R each bar lights: white, yellow, cyan, green, magenta,
    // red, blue, black.
    const bool lit[8][3] = {{1, 1, 1}, {0, 1, 1}, {1, 1, 0}, {0, 1, 0},
                            {1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}};
    // Rows 60 and 180, the middle of the upper and the lower half.
    for (int y : {h / 4, 3 * h / 4})
      for (int bar = 0; bar < 8; ++bar) {
        // Bars are 40 pixels wide, so the centres run from 320 * 1 / 16 = 20 to 320 * 15 / 16 =
        // 300. The patch reaches 4 pixels either way and stays clear of the blended bar edges.
        const auto m = mean(w * (2 * bar + 1) / 16, y);
        for (int c = 0; c < 3; ++c) {
          // The means need not be exact after colour conversion, but a value from 100 to 200 fails
          // either way, so a washed-out or mixed channel is not accepted.
          if (lit[bar][c]) {
            EXPECT_GT(m[c], 200) << "bar " << bar << " channel " << c << " row " << y;
          } else {
            EXPECT_LT(m[c], 100) << "bar " << bar << " channel " << c << " row " << y;
          }
        }
      }
  }
}

}  // namespace
