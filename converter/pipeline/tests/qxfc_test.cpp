// The Qx converter and the converter base over in-memory sections.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "pipeline/QxFc.h"
#include "TestSections.h"
#include "zen/registry/registry.h"

namespace fs = std::filesystem;
using namespace testsec;

namespace {

// Packs W x H samples into the standard layout.
std::vector<uint8_t> PackFrame(int W, int H, const std::vector<uint16_t>& px, bool j8 = false) {
  // Width and height come first because the packed size follows from them: 32 x 4 samples take 160
  // bytes, which is 10 bits a sample.
  std::unique_ptr<C5281Fc> u = j8 ? std::unique_ptr<C5281Fc>(new C5281J8Fc) : std::make_unique<C5281Fc>();
  u->SetWidth(uint16_t(W));
  u->SetHeight(uint16_t(H));
  std::vector<uint8_t> be(px.size() * 2), out(u->GetPackedSize());
  // Pack is fed big-endian byte pairs, whatever the host's byte order: 400 is 0x0190 and goes in
  // as 0x01, 0x90.
  for (size_t i = 0; i < px.size(); ++i) {
    be[2 * i] = uint8_t(px[i] >> 8);
    be[2 * i + 1] = uint8_t(px[i]);
  }
  u->Pack(out.data(), be.data());
  return out;
}

// Points the parameter folder lookup at a temporary directory of the test's own. The provider is
// set through a static call and would outlive the fixture, so TearDown takes it back before it
// deletes the directory.
class QxFcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/qxfc.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const std::string d = dir.string();
    T3QxFcParams::SetFolderProvider([d] { return std::vector<std::string>{d}; });
  }
  void TearDown() override {
    T3QxFcParams::SetFolderProvider(nullptr);
    fs::remove_all(dir);
  }
  fs::path dir;
};

// Owns the converter together with the objects it receives by pointer. Members are destroyed in
// reverse order, so fc must stay last: it then goes while gen, fsz, play, fpn and defect still
// exist.
struct Rig {
  QxGen gen;
  QxFsz fsz;
  Play play;
  std::unique_ptr<QxFpn> fpn;
  std::unique_ptr<Defect> defect;
  std::unique_ptr<QxFc> fc;
  Rig(int W, int H, const std::string& device = "qx10", int convClass = 1)
      : gen(MakeGen(device)), fsz(MakeFsz(W, H)) {
    (void)convClass;
  }
  // Builds the converter from the rig's present state, so a test changes fsz or play before
  // calling it. A second call destroys the previous converter, and references returned earlier
  // dangle from then on.
  QxFc& Make(int convClass = 1) {
    fc = std::make_unique<QxFc>(&gen, &play, nullptr, fpn.get(), &fsz, defect.get(), convClass);
    fc->init();
    return *fc;
  }
};

// Finds pixel (x, y), counted from the top left, in a bottom-up DIB with 3 bytes a pixel. With H =
// 32, y = 0 lies in storage row 31.
uint8_t* Px(std::vector<uint8_t>& out, size_t stride, int H, int x, int y) {
  return out.data() + size_t(H - 1 - y) * stride + size_t(x) * 3;
}

TEST_F(QxFcTest, WholePathHandComputed) {
  const int W = 64, H = 32;
  Rig rig(W, H);
  QxFc& fc = rig.Make();
  EXPECT_EQ(fc.dbGainNum, 10);
  EXPECT_EQ(fc.dbGainDenom, 10);
  auto frame = PackFrame(W, H, std::vector<uint16_t>(W * H, 400));
  fc.SetImage(frame.data());
  std::vector<uint8_t> out(DibStride(W) * H);
  fc.conv(out.data());
  // The steps of two visit the red sites, odd x on even rows. The frame is flat, so one expected
  // triple also serves the sites on the border.
  for (int y = 0; y < H; y += 2)
    for (int x = 1; x < W; x += 2) {
      const uint8_t* p = Px(out, DibStride(W), H, x, y);
      ASSERT_EQ(p[0], 191) << x << "," << y;
      ASSERT_EQ(p[1], 192);
      ASSERT_EQ(p[2], 188);
    }
}

TEST_F(QxFcTest, BitmapHandleHoldsTheDib) {
  // Counted before the rig exists and compared after the inner scope ends, so the converter's
  // destruction has to release the bitmap it still holds.
  const size_t live = zen::LiveBitmapCount();
  {
    Rig rig(64, 32);
    QxFc& fc = rig.Make();
    auto frame = PackFrame(64, 32, std::vector<uint16_t>(64 * 32, 400));
    fc.SetImage(frame.data());
    const zen::BitmapId a = fc.ConvertToHBitmap();
    ASSERT_NE(a, 0u);
    auto img = zen::LookupBitmap(a);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width(), 64);
    EXPECT_EQ(img->height(), 32);
    const uint8_t* p = img->row(0) + 3;  // (1, 0): a red site
    EXPECT_EQ(p[0], 191);
    EXPECT_EQ(p[1], 192);
    EXPECT_EQ(p[2], 188);
    const zen::BitmapId b = fc.ConvertToHBitmap();
    EXPECT_FALSE(zen::LookupBitmap(a));  // the previous one is released
    EXPECT_TRUE(zen::LookupBitmap(b));
  }
  EXPECT_EQ(zen::LiveBitmapCount(), live);
}

TEST_F(QxFcTest, RotationsTurnTheUprightPicture) {
  // With H = 6 the turned rows are 18 bytes long, not a multiple of 4, so the quarter turns
  // exercise row padding as well.
  const int W = 64, H = 6;
  Rig rig(W, H);
  QxFc& fc = rig.Make();
  std::vector<uint16_t> px(W * H);
  std::mt19937 rng(9);
  for (auto& v : px) v = uint16_t(rng() & 0x3FF);
  auto frame = PackFrame(W, H, px);
  fc.SetImage(frame.data());
  std::vector<uint8_t> up(DibStride(W) * H);
  fc.conv(up.data());
  auto D0 = [&](int r, int c) { return up.data() + size_t(H - 1 - r) * DibStride(W) + 3 * size_t(c); };
  for (int angle : {90, 180, 270}) {
    // The frame is not set again: a new angle has to take effect on the next conv with the samples
    // already loaded.
    ASSERT_TRUE(fc.SetConvertAngle(int16_t(angle)));
    const bool turned = angle != 180;
    const int ow = turned ? H : W, oh = turned ? W : H;
    const size_t stride = DibStride(ow);
    // The 0xEE fill exposes padding that conv leaves unwritten, which could otherwise pass as
    // zero.
    std::vector<uint8_t> out(stride * oh, 0xEE);
    fc.conv(out.data());
    for (int i = 0; i < oh; ++i)
      for (int j = 0; j < ow; ++j) {
        const uint8_t* p = out.data() + size_t(oh - 1 - i) * stride + 3 * size_t(j);
        // Maps an output pixel back to its upright source. At 90 the output's top left comes from
        // the upright bottom left, D0(5, 0), a clockwise turn; at 270 it comes from the top right,
        // D0(0, 63).
        const uint8_t* q = angle == 90 ? D0(H - 1 - j, i) : angle == 180 ? D0(H - 1 - i, W - 1 - j) : D0(j, W - 1 - i);
        ASSERT_EQ(std::memcmp(p, q, 3), 0) << angle << " " << i << "," << j;
      }
    // Padding is zero: 6 rows of 3 bytes are 18, padded to 20.
    if (turned) {
      for (int r = 0; r < oh; ++r) {
        ASSERT_EQ(out[size_t(r) * stride + 18], 0);
      }
    }
  }
}

TEST_F(QxFcTest, CoringAndInputGainClamp) {
  // Values within the threshold become 0 and larger ones move towards zero by the threshold, so
  // there is no jump at the edge: 10 gives 0 and 15 gives 5.
  EXPECT_EQ(QxFc::Coring(9, 10), 0);
  EXPECT_EQ(QxFc::Coring(10, 10), 0);
  EXPECT_EQ(QxFc::Coring(-15, 10), -5);
  EXPECT_EQ(QxFc::Coring(15, 10), 5);
  const int W = 32, H = 4;
  Rig rig(W, H);
  QxFc& fc = rig.Make(0);
  // Both ends of the clamp are hit. Red is 400 * 1000 / 100 = 4000 and stops at 2047; green is 400
  // * -100 / 100 = -400 and stops at 0, which the second plane, starting at p + N, shows.
  fc.SetInputGain(1000, -100, 100, 100);
  auto frame = PackFrame(W, H, std::vector<uint16_t>(W * H, 400));
  fc.SetImage(frame.data());
  const uint16_t* p = fc.GetPlanes();
  const size_t N = size_t(W) * H;
  // Class 0: R only at red sites (odd x, even rows).
  EXPECT_EQ(p[1], 2047);
  EXPECT_EQ(p[0], 0);
  for (size_t i = 0; i < N; ++i) ASSERT_EQ(p[N + i], 0);
  // Refused zero denominator keeps the previous one.
  fc.SetInGainDenom(0);
  EXPECT_EQ(fc.params.inGainDenom, 100);
}

TEST_F(QxFcTest, GeometryIsChecked) {
  struct Case { int w, h; uint32_t len; int packing; const char* what; };
  const Case cases[] = {
      {1000, 8, 0, 0, "width 1000"},
      {64, 1, 0, 0, "height 1"},
      {64, 8, 100, 0, "frame length 100"},
      {60, 8, 0, 1, "J8 pixel count"},
      {128, 12, 0, 1, "J8 height"},
  };
  for (const Case& c : cases) {
    Rig rig(c.w, c.h);
    // The bad length or packing must be in place before Make, since the checks run during
    // construction and init. The last column is text the exception message has to contain, so a
    // case refused for a different reason fails.
    rig.fsz = MakeFsz(c.w, c.h, c.len, c.packing);
    try {
      rig.Make();
      ADD_FAILURE() << c.what;
    } catch (const BaseFcException& e) {
      EXPECT_EQ(e.GetCode(), 219);
      EXPECT_NE(e.GetMessage().find(c.what), std::string::npos) << e.GetMessage();
    }
  }
}

TEST_F(QxFcTest, WindowOutsideTheFrameAndNullFrame) {
  Rig rig(32, 4);
  QxFc& fc = rig.Make();
  EXPECT_EQ(fc.GetPackedFrameBytes(), 160u);
  {
    // Before the first frame the zeroed planes develop: black through the curves.
    std::vector<uint8_t> first(DibStride(32) * 4, 0x77);
    fc.conv(first.data());
    EXPECT_EQ(first[0], first[3]);
    EXPECT_NE(first[0], 0x77);
    EXPECT_EQ(fc.GetRawPixel(0, 0), -1);
  }
  auto frame = PackFrame(32, 4, std::vector<uint16_t>(128, 1));
  EXPECT_THROW(fc.SetImage(nullptr), BaseFcException);
  // The setter accepts the offset; the window is checked against the frame in SetImage. A window
  // 32 wide shifted by 8 ends at 40 in a frame of 32.
  fc.SetConvOffs(8, 0);
  std::vector<uint8_t> out(DibStride(32) * 4, 0x55);
  try {
    fc.SetImage(frame.data());
    FAIL();
  } catch (const BaseFcException& e) {
    EXPECT_EQ(e.GetCode(), 215);
  }
  // After the refused frame conv throws too, and it does so before writing: the 0x55 fill must
  // survive.
  EXPECT_THROW(fc.conv(out.data()), BaseFcException);
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0x55));
  fc.SetConvOffs(0, 0);
  fc.SetConvSize(16, 2);
  // The frame has to be set again once the window fits; reaching the end without an exception is
  // the check.
  fc.SetImage(frame.data());
  fc.conv(out.data());
}

TEST_F(QxFcTest, Qxn3RepairsAndFirstFrameDefects) {
  const int W = 32, H = 8;
  Rig rig(W, H, "qxn3");
  QxFc& fc = rig.Make();
  EXPECT_EQ(fc.IsEnableDefect(), 0);
  std::vector<uint16_t> px(W * H, 300);
  px[3 * W + 9] = 0;  // a dead pixel in the first frame
  // Row 0 gets values unlike the rest, so the copy from row 2 is visible: column 5 held 705 and
  // must read 123 afterwards.
  for (int x = 0; x < W; ++x) px[x] = uint16_t(700 + x);
  px[2 * W + 5] = 123;
  auto frame = PackFrame(W, H, px);
  fc.SetImage(frame.data());
  EXPECT_EQ(fc.IsEnableDefect(), 2);
  ASSERT_EQ(fc.defect.points.size(), 1u);
  EXPECT_EQ(fc.GetFpnPixel(5, 0), 123);              // row 0 is a copy of row 2
  EXPECT_EQ(fc.GetFpnPixel(9, 3), 300);              // repaired from columns 7 and 11
  EXPECT_EQ(fc.GetFpnPixel(0, 4), fc.GetFpnPixel(2, 4));
  std::vector<uint16_t> px2(W * H, 300);
  // This zero comes in the second frame, after the defect list was built, so it is neither listed
  // nor repaired and reads back as 0.
  px2[5 * W + 20] = 0;
  auto frame2 = PackFrame(W, H, px2);
  fc.SetImage(frame2.data());
  EXPECT_EQ(fc.defect.points.size(), 1u);  // later frames add nothing
  EXPECT_EQ(fc.GetFpnPixel(20, 5), 0);
}

TEST_F(QxFcTest, Qx4LowerHalfReversedAndProbes) {
  const int W = 32, H = 8;
  Rig rig(W, H, "qx4 ");
  QxFc& fc = rig.Make();
  std::vector<uint16_t> px(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) px[y * W + x] = uint16_t(y * 10);
  auto frame = PackFrame(W, H, px);
  fc.SetImage(frame.data());
  // Rows 4 to 7 come from packed rows 7 to 4, that is row 11 - y. Row 5 therefore reads 60 here,
  // while the raw probe below still finds 50.
  const int expect[8] = {0, 10, 20, 30, 70, 60, 50, 40};
  for (int y = 0; y < H; ++y) EXPECT_EQ(fc.GetFpnPixel(3, int16_t(y)), expect[y]) << y;
  EXPECT_EQ(fc.GetRawPixel(3, 5), 50);  // the probe reads the packed frame as stored
  EXPECT_EQ(fc.GetRawPixel(32, 0), -1);
  EXPECT_EQ(fc.GetFpnPixel(-1, 0), -1);
  std::vector<uint16_t> loaded(W * H);
  fc.LoadRawFrame(loaded.data());
  for (int y = 0; y < H; ++y) EXPECT_EQ(loaded[y * W + 3], expect[y]);
}

TEST_F(QxFcTest, PixelColourTable) {
  Rig rig(32, 4);
  const int16_t expect[6][4] = {{2, 1, 4, 3}, {0, 0, 0, 0}, {2, 1, 4, 3}, {1, 2, 3, 4}, {4, 3, 2, 1}, {3, 4, 1, 2}};
  // Runs one past the table's six rows on purpose: type 6 has no pattern and must give -1, and the
  // ct <= 5 tests keep expect from being read out of bounds.
  for (int ct = 0; ct <= 6; ++ct) {
    rig.play.colorType = int16_t(ct);
    QxFc& fc = rig.Make();
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(fc.GetPixelColor(int16_t(k % 2), int16_t(k / 2)), ct <= 5 ? expect[ct][k] : -1) << ct;
    // Negative coordinates continue the 2 x 2 pattern, so (-1, -1) equals (1, 1), entry 3. A plain
    // % 2 would give -1 instead of 1.
    EXPECT_EQ(fc.GetPixelColor(-1, -1), ct <= 5 ? expect[ct][3] : -1);
  }
}

TEST_F(QxFcTest, SetterEdgeCases) {
  Rig rig(32, 4);
  QxFc& fc = rig.Make();
  EXPECT_FALSE(fc.SetSensorAngle(45));
  EXPECT_EQ(fc.sensorAngle, 0);
  EXPECT_FALSE(fc.SetConvertAngle(360));
  fc.SetHue(-30);
  EXPECT_EQ(fc.hue, -30);
  // Hue wraps by whole turns and keeps its sign: 400 becomes 40, while -30 stays as it is.
  fc.SetHue(400);
  EXPECT_EQ(fc.hue, 40);
  fc.SetWB(9);
  EXPECT_EQ(fc.wbType, 6);
  fc.SetWB(3);
  fc.SetWBGainR(1.5);
  EXPECT_EQ(fc.wbGains[0].r, 1.5);
  fc.SetGain(6);
  // The request and the value in effect are separate: params keeps 200 while the converter works
  // with 20. After SetGain(-1) a request of 30 is taken as it is.
  fc.SetDbGainNum(200);
  EXPECT_EQ(fc.dbGainNum, 20);
  EXPECT_EQ(fc.params.dbGainNum, 200);
  fc.SetGain(-1);
  fc.SetDbGainNum(30);
  EXPECT_EQ(fc.dbGainNum, 30);
  fc.SetDbGainDenom(0);
  EXPECT_EQ(fc.dbGainDenom, 10);
  EXPECT_EQ(fc.conv2(nullptr, 0), 333);
  EXPECT_EQ(QxFc::EnhanceKind(5), 0);
  EXPECT_EQ(QxFc::EnhanceKind(15), 7);
  fc.SetOffsetR(7);
  fc.SetGain(0);
  EXPECT_EQ(fc.offsetR, 0);  // the file's offset comes back
  // A preset with green 0 gives neutral gains.
  BaseFc::WBParam w(500, 0, 700, 0);
  EXPECT_EQ(w.r, 1.0);
  EXPECT_EQ(w.b, 1.0);

  // Colour type 1 is monochrome: white balance is fixed at 7, a value SetWB cannot reach on a
  // colour head because it stops at 6, and the colour setters have no effect. The earlier fc is
  // gone after this Make.
  rig.play.colorType = 1;
  QxFc& mono = rig.Make();
  EXPECT_EQ(mono.wbType, 7);
  mono.SetWB(2);
  mono.SetChromaGain(50);
  mono.SetOffsetR(9);
  EXPECT_EQ(mono.wbType, 7);
  EXPECT_EQ(mono.chroma, 0);
  EXPECT_EQ(mono.offsetR, 0);
}

TEST_F(QxFcTest, RegistrySettings) {
  const fs::path db = dir / "registry.db";
  // Sends registry access to a file in the test's directory. It has to precede the first read,
  // which expects the default of 16, and is unset at the end because the file is deleted with the
  // directory.
  setenv("ZENTARO_REGISTRY", db.c_str(), 1);
  EXPECT_EQ(BaseFc::GetMaxOpenCount(), 16);
  auto put = [](const char* name, uint32_t v) {
    zen::HKEY k = nullptr;
    ASSERT_EQ(zen::RegCreateKeyEx(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", 0, nullptr, 0,
                                  zen::KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
    ASSERT_EQ(zen::RegSetValueEx(k, name, 0, zen::REG_DWORD, reinterpret_cast<const zen::BYTE*>(&v), 4), 0);
    zen::RegCloseKey(k);
  };
  Rig rig(32, 4);
  QxFc& fc = rig.Make();
  // Zero and negative counts fall back to 16; the second value is the DWORD 0xFFFFFFFB, which
  // reads as -5 when signed.
  for (uint32_t v : {0u, uint32_t(-5)}) {
    put("MaxOpenCount", v);
    EXPECT_EQ(BaseFc::GetMaxOpenCount(), 16);
  }
  put("MaxOpenCount", 3);
  EXPECT_EQ(BaseFc::GetMaxOpenCount(), 3);
  put("AWBKind", 2);
  // The converter was made before this value was written, so the setting is read at the call and
  // not cached at construction.
  EXPECT_EQ(fc.GetAwbKind(), 0);
  put("AWBKind", 1);
  EXPECT_EQ(fc.GetAwbKind(), 1);
  unsetenv("ZENTARO_REGISTRY");
}

TEST_F(QxFcTest, OutputRowOperations) {
  Rig rig(32, 4);
  QxFc& fc = rig.Make();
  // Convert 90 with sensor 270: output rotation 0.
  fc.SetConvertAngle(90);
  fc.SetSensorAngle(270);
  std::vector<uint8_t> buf(DibStride(32) * 4);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = uint8_t(i);
  auto copy = buf;
  fc.CopyRotated(buf.data());
  EXPECT_EQ(buf, copy);
  BitmapInfoHeader h;
  fc.GetBitmapInfo(h);
  EXPECT_EQ(h.biWidth, 32);
  EXPECT_EQ(h.biHeight, 4);
  EXPECT_EQ(h.biSize, 40u);
  // A 5-row rotated output has a stride of 16 bytes.
  EXPECT_EQ(DibStride(5), 16u);
  // Line doubling: 4 source rows give 6.
  fc.SetConvertAngle(0);
  fc.SetSensorAngle(0);
  fc.convW = 4;
  fc.convH = 4;
  std::vector<uint8_t> src(4 * 4 * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(10 * (i / 12) + 1);
  // One row more than the doubling writes. Source rows 0, 1 and 2 appear twice each, and the
  // seventh row must keep its 0xAA.
  std::vector<uint8_t> out(DibStride(4) * 7, 0xAA);
  fc.OutputLineDoubled(out.data(), src.data());
  for (int r = 0; r < 6; ++r) EXPECT_EQ(out[size_t(r) * 12], 10 * (r / 2) + 1) << r;
  EXPECT_EQ(out[6 * 12], 0xAA);
  // AddFields: below the offset gives 0.
  const uint16_t a[4] = {5, 100, 0, 0}, b[4] = {5, 100, 0, 0};
  uint16_t sum[2];
  // The two fields are summed and the offset of 20 taken off, with a floor at 0: 5 + 5 - 20 gives
  // 0 and 100 + 100 - 20 gives 180.
  fc.AddFields(sum, a, b, 0, 0, 2, 1, 20);
  EXPECT_EQ(sum[0], 0);
  EXPECT_EQ(sum[1], 180);
  uint16_t rows[15];
  for (int i = 0; i < 15; ++i) rows[i] = uint16_t(i / 5);
  BaseFc::FlipRows16(rows, 3, 5);
  EXPECT_EQ(rows[0], 2);
  EXPECT_EQ(rows[5], 1);
  EXPECT_EQ(rows[14], 0);
}

TEST_F(QxFcTest, StretchedHalfLineOutput) {
  Rig rig(32, 240);
  rig.fsz.SetHalfLineMode();
  QxFc& fc = rig.Make();
  fc.convW = 8;
  fc.convH = 100;
  ASSERT_EQ(fc.DisplayRows(), 160);
  std::vector<uint8_t> src(8 * 100 * 3);
  for (int r = 0; r < 100; ++r)
    for (int i = 0; i < 24; ++i) src[size_t(r) * 24 + i] = uint8_t(2 * r + (i % 3));
  std::vector<uint8_t> out(DibStride(8) * 160);
  fc.OutputStretched(out.data(), src.data());
  // The 100 rows are stretched to 160, 8 output rows for 5 source rows, counted from the centre.
  // Where both grids meet the row must be an exact copy: m = -10 pairs row 0 with row 0, m = 9
  // pairs row 152 with row 95.
  for (int m = -10; m < 10; ++m)
    EXPECT_EQ(std::memcmp(out.data() + size_t(80 + 8 * m) * 24, src.data() + size_t(50 + 5 * m) * 24, 24), 0) << m;
}

}  // namespace
