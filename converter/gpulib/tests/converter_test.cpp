// The class-4 converters driven through a real worker whose CUDA converter
// is a recording fake: what init sends, the host tables, the parameters that
// reach the device and the failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gpulib/GPUFc.h"
#include "gpulib/GpuEnvironment.h"
#include "pipeline/Synthetic.h"
#include "pipeline/SyntheticSeries.h"
#include "sections/Fpn.h"

namespace {

// Checks what the class-4 converters ask of the device, without a device. The fixture replaces the
// environment check and the converter maker, so the maker hands out a RecordingFc that writes its
// calls into the fixture's Log as a kind number and a size. The tests build a converter on a
// synthetic recording, call its setters, and compare the log, the shared parameters and the
// host-side members. They read the log right after a call, so a request must be finished when the
// call returns. Setting fail in the log makes the next recorded request throw.
struct Log {
  std::vector<int> kinds;
  std::vector<uint32_t> sizes;
  std::vector<float> enhShort, enhLong;
  std::vector<int32_t> area;
  bool fail = false;
  std::vector<bool> fpnData;  // per SetFpn: whether planes came with it
};

// Keeps a reference to the fixture's log, so the records outlast the converter. The kind numbers 1
// to 14 passed to Note are what Count and LastSize search for.
struct RecordingFc : CCudaFc {
  explicit RecordingFc(Log& l) : log(l) {}
  // Records first and throws afterwards, so a failed request still appears in the log.
  void Note(int kind, uint32_t size) {
    log.kinds.push_back(kind);
    log.sizes.push_back(size);
    if (log.fail) throw CudaRuntimeException(221, "cuda runtime error!", 1, "fake", 1);
  }
  void SetLutYRGB(const void*, uint32_t n) override { Note(1, n); }
  // n counts bytes, so n / 4 is the number of floats: 44 bytes make the 11 long taps. Note comes
  // first, so a failing call leaves the previous table in the log.
  void SetEnhCoefH(const void* d, uint32_t n) override {
    Note(2, n);
    log.enhLong.assign(static_cast<const float*>(d), static_cast<const float*>(d) + n / 4);
  }
  void SetEnhCoefV(const void* d, uint32_t n) override {
    Note(3, n);
    log.enhShort.assign(static_cast<const float*>(d), static_cast<const float*>(d) + n / 4);
  }
  void SetLutU(const void*, uint32_t n) override { Note(4, n); }
  void SetLutV(const void*, uint32_t n) override { Note(5, n); }
  // Only the width is kept as the size. Whether planes came is pushed before Note, so it is
  // recorded even when Note throws.
  void SetFpn(const void* d, uint32_t w, uint32_t) override {
    log.fpnData.push_back(d != nullptr);
    Note(6, w);
  }
  void UploadFrame(const void*, uint32_t n) override { Note(7, n); }
  void Convert(void*, uint32_t n) override { Note(8, n); }
  void GetBayer1(void*, uint32_t n) override { Note(9, n); }
  void GetBayer2(void*, uint32_t n) override { Note(10, n); }
  void SetDefects(const uint32_t*, uint32_t n) override { Note(11, n); }
  void GetFrameWB(float* r, float* g, float* b) override {
    Note(12, 0);
    *r = 0.8f, *g = 1.0f, *b = 1.25f;
  }
  // Blue is 1.5 here and 1.25 in GetFrameWB, so a test can tell from the gain which statistic was
  // used.
  void GetFrameWB2(float* r, float* g, float* b) override {
    Note(13, 0);
    *r = 0.7f, *g = 1.0f, *b = 1.5f;
  }
  void GetAreaWB(int32_t x, int32_t y, int32_t w, int32_t h, float* r, float* g, float* b) override {
    Note(14, 0);
    // Keeps the window as it reaches the device, after the converter has cut it to the frame.
    log.area = {x, y, w, h};
    *r = 0.9f, *g = 1.0f, *b = 1.1f;
  }
  Log& log;
};

class GpuFcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the directories of tests running at the same time
    // apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("gpufc-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
    zen::gpu::SetEnvironmentCheck([] { return true; });
    // The lambda captures the fixture, so TearDown must remove it before the fixture is destroyed.
    zen::gpu::SetConverterMaker([this](const CudaProxySpec& s) -> std::unique_ptr<CCudaFc> {
      models.push_back(s.model);
      return std::make_unique<RecordingFc>(log);
    });
  }
  void TearDown() override {
    zen::gpu::SetEnvironmentCheck(nullptr);
    zen::gpu::SetConverterMaker({});
    ::unsetenv("ZENTARO_REGISTRY");
    std::filesystem::remove_all(dir_);
  }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed build
  // therefore still returns rec.
  synth::SeriesRecording Make(const std::string& series, const std::string& device, int w = 320, int h = 240) {
    synth::SeriesOptions o;
    o.series = series;
    o.width = w;
    o.height = h;
    o.device = device;
    synth::SeriesRecording rec;
    std::string err;
    EXPECT_TRUE(synth::MakeSeries(o, rec, err)) << err;
    return rec;
  }
  template <class Fc>
  std::unique_ptr<Fc> Build(const synth::SeriesRecording& r) {
    // get() leaves the sections owned by the recording, so the recording should outlive the
    // converter built from it.
    std::unique_ptr<Fc> fc;
    if constexpr (std::is_same_v<Fc, VqGPUFc>)
      fc = std::make_unique<VqGPUFc>(r.gen.get(), r.play.get(), r.dsp.get(), r.fpn.get(), r.fsz.get(), 4);
    else
      fc = std::make_unique<QxGPUFc>(r.gen.get(), r.play.get(), r.dsp.get(), r.fpn.get(), r.fsz.get(),
                                     r.defect.get(), 1);
    return fc;
  }
  size_t Count(int kind) const {
    size_t n = 0;
    for (int k : log.kinds) n += k == kind;
    return n;
  }
  // Searches from the newest entry. The test in i-- > 0 runs before the decrement takes effect, so
  // the unsigned index stops correctly at 0. A kind that was not sent gives 0.
  uint32_t LastSize(int kind) const {
    for (size_t i = log.kinds.size(); i-- > 0;)
      if (log.kinds[i] == kind) return log.sizes[i];
    return 0;
  }
  std::filesystem::path dir_;
  Log log;
  std::vector<CudaModel> models;
};

TEST_F(GpuFcTest, QxInitSendsTablesFpnAndAnswersFrames) {
  auto rec = Make("qx10", "qx3 ");
  auto fc = Build<QxGPUFc>(rec);
  ASSERT_NO_THROW(fc->init());
  EXPECT_EQ(models, std::vector<CudaModel>{CudaModel::QxJ7});
  EXPECT_GE(Count(1), 1u);
  EXPECT_EQ(LastSize(1), 2048u);  // every Qx recording: 1024 entries
  EXPECT_EQ(Count(6), 1u);
  EXPECT_EQ(fc->GetYMin(), 16);
  EXPECT_EQ(fc->GetYMax(), 255);
  EXPECT_EQ(fc->GetFpnPixel(1, 1), -1);
  // A frame: its packed bytes up, the picture down at the header's stride.
  fc->SetImage(rec.FrameData());
  EXPECT_EQ(LastSize(7), rec.fsz->GetFrameLength());
  fc->conv(fc->GetDib());
  // 230400 bytes: a row of 320 * 3 = 960 bytes is already a multiple of 4 and needs no padding.
  EXPECT_EQ(LastSize(8), 320u * 240u * 3u);
  fc->SetConvOffs(0, 0);
  // A turn by 90 degrees swaps the sides of the 330 x 202 window, and 202 comes back as 204, the
  // next multiple of 4.
  fc->SetConvSize(330 / 2 * 2, 202);
  ASSERT_TRUE(fc->SetConvertAngle(90));
  BitmapInfoHeader h;
  fc->GetBitmapInfo(h);
  EXPECT_EQ(h.biWidth, 204);
  EXPECT_EQ(h.biHeight, 330);
  // A refused angle must leave the earlier one in force, so the header still gives 204.
  EXPECT_FALSE(fc->SetConvertAngle(45));
  fc->GetBitmapInfo(h);
  EXPECT_EQ(h.biWidth, 204);
}

TEST_F(GpuFcTest, HostTablesAndParameters) {
  auto rec = Make("qx10", "qxl8", 256, 240);
  auto fc = Build<QxGPUFc>(rec);
  ASSERT_NO_THROW(fc->init());
  fc->SetEnh(4);
  ASSERT_EQ(log.enhShort, (std::vector<float>{-1.0f, 2.0f, -1.0f}));
  ASSERT_EQ(log.enhLong.size(), 11u);
  // Index 5 is the centre of the 11 taps.
  EXPECT_EQ(log.enhLong[5], 0.5625f);
  fc->SetEnh(3);
  EXPECT_EQ(log.enhShort, (std::vector<float>{0.0f, 0.0f, 0.0f}));
  fc->SetEnh(2);
  fc->SetEnh(11);  // level 4 keeps the tables of level 1
  EXPECT_EQ(log.enhShort, (std::vector<float>{-0.5f, 1.0f, -0.5f}));
  // The enhancement requests go out together: short (3) then long (2).
  EXPECT_EQ(log.kinds[log.kinds.size() - 2], 3);
  EXPECT_EQ(log.kinds.back(), 2);

  CudaParams& p = fc->GetProxy()->Params();
  // The member wraps, 370 - 360 = 10, while the device parameter takes the value as given. -30 is
  // not turned into 330.
  fc->SetHue(370);
  EXPECT_EQ(fc->hue, 10);
  EXPECT_EQ(p.hue, 370);
  fc->SetHue(-30);
  EXPECT_EQ(fc->hue, -30);
  fc->SetBrightness(-7);
  EXPECT_EQ(p.brightness, -1);
  fc->SetEnableDefect(2);
  EXPECT_EQ(p.defectMode2, 1);
  fc->SetEnableDefect(1);
  EXPECT_EQ(p.defectMode2, 0);
  // The selector, the host tone type and the device's table kind are three separate numberings:
  // selector 2 gives 9 and 5, selector 5 gives 4 and 0.
  fc->SetLutSel(2);
  EXPECT_EQ(fc->Tone()->lutType, 9);
  EXPECT_EQ(p.lutKind, 5);
  fc->SetLutSel(5);
  EXPECT_EQ(fc->Tone()->lutType, 4);
  EXPECT_EQ(p.lutKind, 0);
  fc->SetGain(12);
  EXPECT_EQ(fc->Tone()->gainType, 3);
  fc->SetGain(-1);
  EXPECT_EQ(fc->Tone()->gainType, 1);
  ASSERT_TRUE(fc->SetCustomLut(4095, 0, 45));
  int16_t up = 0, lo = 0, ga = 0;
  ASSERT_TRUE(fc->GetCustomLut(up, lo, ga));
  EXPECT_EQ(up, 4095);
  EXPECT_EQ(lo, 0);
  // A gamma of 45 reads back as 44: the round trip loses one step, and the test fixes that result.
  EXPECT_EQ(ga, 44);
  // White-balance gain while a header preset is selected: set 0 changes,
  // nothing reaches the device.
  fc->SetWB(2);
  const float before = p.wbGain[0];
  fc->SetWBGainR(1.7);
  EXPECT_EQ(fc->wbGains[0].r, 1.7);
  EXPECT_EQ(p.wbGain[0], before);
  // Frame statistics into set 5.
  fc->SetWB(5);
  fc->SetAwbFrame();
  // Either frame statistic is accepted. The log tells which one ran, and blue must be the value
  // that one returns.
  EXPECT_FLOAT_EQ(float(fc->wbGains[5].b), Count(12) ? 1.25f : 1.5f);
  EXPECT_FLOAT_EQ(p.wbGain[2], float(fc->wbGains[5].b));
  // The Qx sample window is cut at the frame edge too.
  fc->SetAwbSamplePos(10, 20);
  fc->SetAwbSampleRange(300, 16);
  // The frame is 256 wide, so 10 + 300 is cut to 256 - 10 = 246. The height fits, as 20 + 16 is
  // below 240.
  EXPECT_EQ(log.area, (std::vector<int32_t>{10, 20, 246, 16}));
}

TEST_F(GpuFcTest, VqModelsDepthRotationAndOutputTypes) {
  auto rec = Make("vq12", "vq6 ");
  auto fc = Build<VqGPUFc>(rec);
  ASSERT_NO_THROW(fc->init());
  EXPECT_EQ(models, std::vector<CudaModel>{CudaModel::Vq4});
  EXPECT_EQ(LastSize(1), 8192u);  // 12 bits: 4096 entries
  CudaParams& p = fc->GetProxy()->Params();
  EXPECT_EQ(p.depth, 12);
  fc->SetSensorAngle(90);
  ASSERT_TRUE(fc->SetConvertAngle(270));
  // The sensor's 90 degrees and the requested 270 add up to a full turn, so the device gets 0.
  EXPECT_EQ(p.angle, 0);
  // Output types: conv2 switches and rebuilds once; conv switches back.
  EXPECT_EQ(fc->conv2(nullptr, 1), 333);
  std::vector<uint8_t> out(size_t(320) * 240 * 6);
  // init has already sent tone tables, so the checks below count from here. The last conv finds
  // its output type already set and sends none.
  const size_t luts = Count(1);
  EXPECT_EQ(fc->conv2(out.data(), 4), 0);
  EXPECT_EQ(p.outputType, 2);
  EXPECT_EQ(Count(1), luts + 1);
  EXPECT_EQ(fc->Tone()->out24, 0);
  fc->conv(out.data());
  EXPECT_EQ(p.outputType, 3);
  EXPECT_EQ(Count(1), luts + 2);
  fc->conv(out.data());
  EXPECT_EQ(Count(1), luts + 2);
  // The sample window is cut at the frame edge.
  fc->SetAwbSamplePos(300, 200);
  fc->SetAwbSampleRange(64, 64);
  EXPECT_FLOAT_EQ(float(fc->wbGains[0].r), 0.9f);
  // In the 320 x 240 frame, 64 x 64 from (300, 200) is cut to 320 - 300 = 20 by 240 - 200 = 40.
  EXPECT_EQ(log.area, (std::vector<int32_t>{300, 200, 20, 40}));
}

TEST_F(GpuFcTest, FailedRequestIs221ThenAndAfter) {
  auto rec = Make("qx10", "qxn3", 320, 240);
  auto fc = Build<QxGPUFc>(rec);
  ASSERT_NO_THROW(fc->init());
  log.fail = true;
  // Gives the code of a kzvException, or 0 when nothing is thrown. Another exception type passes
  // through and fails the test.
  auto code = [&](const std::function<void()>& f) {
    try {
      f();
    } catch (const kzvException& e) {
      return e.GetCode();
    }
    return 0;
  };
  EXPECT_EQ(code([&] { fc->SetImage(rec.FrameData()); }), 221);
  log.fail = false;
  // The fake would succeed now, so 221 here shows that the converter keeps its first failure.
  EXPECT_EQ(code([&] { fc->conv(fc->GetDib()); }), 221);
  // A new converter gets a fresh worker.
  auto again = Build<QxGPUFc>(rec);
  ASSERT_NO_THROW(again->init());
  EXPECT_EQ(code([&] { again->SetImage(rec.FrameData()); }), 0);
}

}  // namespace

// The device gets the FPN planes only from a section that backs them: the
// processor's check decides, for every type's own sizes, and the user is
// told why the correction is off. A section that cannot back its planes
// sends neutral planes of the frame's size.
TEST_F(GpuFcTest, FpnPlanesReachTheDeviceOnlyFromASectionThatBacksThem) {
  const uint8_t none[5] = {0, 0, 0, 0, 0};
  // 1024 values, one for each pixel of the 64 x 16 frame built below.
  const std::vector<uint8_t> shading(64 * 16, 3);
  struct Case {
    const char* name;
    int type, w, h, planes;
    std::vector<uint8_t> data;
    bool sent;
    const char* notice;
  };
  // 32767 x 65535 is 2147385345, just below 2147483648, so the product still fits a signed 32-bit
  // integer and only the comparison with the 1024 bytes present can reject it.
  const Case cases[] = {
      {"shading table", 3, 64, 16, 1, shading, true, ""},
      {"plane count 0", 3, 64, 16, 0, shading, false, "FPN correction off: the FPN shading table holds 0 values"},
      {"width and height 32767 x 65535", 3, 32767, 65535, 1, shading, false,
       "FPN correction off: FPN plane 0 holds 1024 bytes where the FPN width 32767, height 65535"},
      {"width 0", 3, 0, 16, 1, shading, false, "FPN correction off: the FPN width 0 and height 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is shared by the cases. Without the reset, the check for exactly one SetFpn would
    // fail from the second case on.
    log = Log{};
    auto rec = Make("qx10", "qx3 ", 64, 16);
    const std::vector<uint8_t> record = synth::FpnRecord(c.type, c.w, c.h, c.planes, none, {c.data}, -1);
    // Must happen before Build, which passes on the raw pointer of the section.
    rec.fpn = std::make_unique<QxFpn>(record.data(), record.size());
    auto fc = Build<QxGPUFc>(rec);
    ASSERT_NO_THROW(fc->init());
    ASSERT_EQ(log.fpnData.size(), 1u);
    EXPECT_EQ(bool(log.fpnData[0]), c.sent);
    EXPECT_EQ(LastSize(6) & 0xFFFF, 64u);  // the table's width, or the neutral planes' (the frame's)
    // rfind from position 0 is a prefix test. An empty notice matches any text, so the next line
    // checks emptiness separately.
    EXPECT_EQ(fc->fpnNotice.rfind(c.notice, 0), 0u) << fc->fpnNotice;
    EXPECT_EQ(fc->fpnNotice.empty(), c.sent);
    // With or without the correction, a frame must still go through.
    fc->SetImage(rec.FrameData());
    fc->conv(fc->GetDib());
  }
}
