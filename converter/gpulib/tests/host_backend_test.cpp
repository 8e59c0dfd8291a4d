// The host backend and the CUDA converters over it: launch checks, the unpack
// steps against the processor converters' unpackers, the rotated download,
// the statistics' rules and, where the device module is built, the module
// over the real CUDA runtime of a machine without a device.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gpulib/CudaConverter.h"
#include "gpulib/GpuBackend.h"
#include "kzvLib/Utility/kzvException.h"
#include "pipeline/C5281Fc.h"
#include "pipeline/C5281VqFc.h"
#include "pipeline/SyntheticSeries.h"
#include "gpulib/GPUFc.h"
#include "gpulib/GpuEnvironment.h"
#include "sections/Gen.h"
#include "sections/VqPlay.h"
#include <algorithm>

using namespace zen::gpu;

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// GetBayer1 after a conversion with output type 0 (the unpack step only).
std::vector<uint16_t> DeviceBayer(const CudaProxySpec& spec, const std::vector<uint8_t>& packed) {
  auto fc = MakeHostConverter(spec);
  fc->SetFpn(nullptr, uint32_t(spec.dispWidth), uint32_t(spec.dispHeight));
  fc->params.outputType = 0;
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  std::vector<uint16_t> out(size_t(spec.dispWidth) * spec.dispHeight, 0xEEEE);
  fc->Convert(out.data(), uint32_t(out.size() * 2));
  return out;
}

}  // namespace

TEST(HostBackend, RefusesWhatADeviceRefuses) {
  auto be = MakeHostBackend();
  void* plane = nullptr;
  ASSERT_EQ(be->Malloc(&plane, 64), kGpuSuccess);
  uint16_t host[32] = {};
  // Block shapes above 1024 threads or 64 in z.
  Args_cuda_krd_copy_tmp_ a{static_cast<int16_t*>(plane), 32, 1, GpuTex{}};
  EXPECT_EQ(be->Launch(kK_cuda_krd_copy_tmp_, Dim3{1, 1, 1}, Dim3{1025, 1, 1}, &a), kGpuInvalidConfiguration);
  EXPECT_EQ(be->Launch(kK_cuda_krd_copy_tmp_, Dim3{1, 1, 1}, Dim3{1, 1, 65}, &a), kGpuInvalidConfiguration);
  EXPECT_EQ(be->Launch(kK_cuda_krd_copy_tmp_, Dim3{1, 70000, 1}, Dim3{1, 1, 1}, &a), kGpuInvalidConfiguration);
  // Copies in the wrong direction: a device pointer given as host memory.
  EXPECT_EQ(be->Memcpy(host, plane, 64, CopyKind::HostToDevice), kGpuInvalidMemcpyDirection);
  EXPECT_EQ(be->Memcpy(plane, host, 65, CopyKind::HostToDevice), kGpuInvalidMemcpyDirection);
  EXPECT_EQ(be->Memcpy(plane, host, 64, CopyKind::HostToDevice), kGpuSuccess);
  EXPECT_EQ(be->Free(host), kGpuInvalidDevicePointer);
  // A fetch past the texture's buffer: the launch fails and the error sticks.
  GpuTex tex{};
  ASSERT_EQ(be->CreateTexture(&tex, plane, 64, TexElement::S16), kGpuSuccess);
  a.tex_tmp = tex;
  a.pw = 33;  // one sample more than the buffer holds
  EXPECT_EQ(be->Launch(kK_cuda_krd_copy_tmp_, Dim3{2, 1, 1}, Dim3{32, 1, 1}, &a), kGpuIllegalAddress);
  EXPECT_EQ(be->Synchronize(), kGpuIllegalAddress);
  EXPECT_EQ(be->Free(plane), kGpuSuccess);
}

TEST(HostBackend, KernelNamesFollowTheTable) {
  EXPECT_STREQ(KernelName(kK_cuda_krd_blockA0_), "cuda_krd_blockA0_");
  EXPECT_STREQ(KernelName(kK_cuda_qxLT3QD9_blockBB_), "cuda_qxLT3QD9_blockBB_");
  EXPECT_EQ(int(kKernelCount), 48);
}

// The unpack steps give the processor converters' frames, sample for sample.
TEST(GpuUnpack, QxTenBitGroupsAndJ8Quarters) {
  const int w = 320, h = 64;
  const auto packed = RandomBytes(size_t(w) * h * 10 / 8, 3);
  C5281Fc j7;
  j7.SetWidth(w);
  j7.SetHeight(h);
  std::vector<uint16_t> cpu(size_t(w) * h);
  ASSERT_TRUE(j7.DecompressPlain(cpu.data(), packed.data()));
  for (CudaModel m : {CudaModel::QxJ7, CudaModel::Qx7300})
    EXPECT_EQ(DeviceBayer(MakeProxySpec(m, w, h, true, 10, 0), packed), cpu) << CudaProxyName(m);
  C5281J8Fc j8;
  j8.SetWidth(w);
  j8.SetHeight(h);
  std::vector<uint16_t> cpu8(size_t(w) * h, 0);
  ASSERT_TRUE(j8.DecompressPlain(cpu8.data(), packed.data()));
  EXPECT_EQ(DeviceBayer(MakeProxySpec(CudaModel::QxJ8, w, h, true, 10, 0), packed), cpu8);
}

TEST(GpuUnpack, LT3QD9RepeatsRowTwoAndColumnTwo) {
  const int w = 64, h = 32;
  const auto packed = RandomBytes(size_t(w) * h * 10 / 8, 5);
  C5281Fc qx;
  qx.SetWidth(w);
  qx.SetHeight(h);
  std::vector<uint16_t> cpu(size_t(w) * h);
  ASSERT_TRUE(qx.DecompressPlain(cpu.data(), packed.data()));
  std::memcpy(cpu.data(), cpu.data() + 2 * w, size_t(w) * 2);
  for (int r = 0; r < h; ++r) cpu[size_t(r) * w] = cpu[size_t(r) * w + 2];
  EXPECT_EQ(DeviceBayer(MakeProxySpec(CudaModel::QxLT3QD9, w, h, true, 10, 0), packed), cpu);
}

struct VqCase {
  int bits, head;  // head: 0 quad (Vq4), 1 N2R6, 2 D7T2
  uint16_t readout;
};

TEST(GpuUnpack, VqStreamsAndPlacements) {
  const int w = 64, h = 32;
  for (const VqCase c : {VqCase{8, 0, 0}, VqCase{10, 0, 0}, VqCase{12, 0, 0}, VqCase{10, 1, 0},
                         VqCase{8, 1, 0}, VqCase{10, 2, 0x1B0F}, VqCase{10, 2, 0xE40F}}) {
    const auto packed = RandomBytes(C5281VqFc::PackedBytes(c.bits, size_t(w) * h), uint32_t(c.bits * 10 + c.head));
    // 12-bit frames are processed at depth 12.
    auto cpuFc = C5281VqNew(c.head, c.bits, w, h, c.bits == 12 ? 12 : 10, c.readout);
    ASSERT_TRUE(cpuFc);
    std::vector<uint16_t> cpu(size_t(w) * h, 0);
    ASSERT_TRUE(cpuFc->Decompress(cpu.data(), packed.data())) << c.bits << " " << c.head;
    const CudaModel model = c.head == 0 ? CudaModel::Vq4 : CudaModel::Vq2;
    CudaProxySpec spec = MakeProxySpec(model, w, h, true, c.bits, c.head == 2 ? 4 : 0);
    spec.fileParam = c.readout;
    EXPECT_EQ(DeviceBayer(spec, packed), cpu) << "bits " << c.bits << " head " << c.head;
  }
}

TEST(GpuTables, EightToTenBitTable) {
  uint16_t t[256];
  BuildVq4Table(t);
  const std::pair<int, int> pts[] = {{127, 127}, {128, 128}, {191, 254}, {192, 256}, {223, 504}, {224, 512}, {255, 1008}};
  for (auto [i, v] : pts) EXPECT_EQ(t[i], v) << i;
  C5281Vq4Fc vq(8, 64, 32, 10, 0);
  ASSERT_EQ(vq.Lut().size(), 256u);
  EXPECT_TRUE(std::equal(t, t + 256, vq.Lut().begin()));
}

TEST(GpuTables, FpnWindowsAreCentred) {
  // 6 x 4 sensor, 2 x 2 frame: margins 2 and 1.
  std::vector<uint16_t> plane(24), two(48), vq(48);
  for (int i = 0; i < 24; ++i) {
    plane[size_t(i)] = uint16_t(i);
    two[size_t(i)] = uint16_t(100 + i);
    two[size_t(24 + i)] = uint16_t(0x8000 | (200 + i));
    vq[size_t(2 * i)] = uint16_t(0x8000 | (300 + i));
    vq[size_t(2 * i + 1)] = uint16_t(int16_t(-4 * i));
  }
  int16_t out[4];
  ExtractFpnPlane(out, plane.data(), 6, 4, 2, 2);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{8, 9, 14, 15}));
  int16_t offsets[4];
  uint16_t gains[4];
  ExtractFpnTwoPlanes(offsets, gains, two.data(), 6, 4, 2, 2);
  EXPECT_EQ(offsets[3], 115);
  EXPECT_EQ(gains[3], 215);
  ExtractFpnVq(gains, offsets, vq.data(), 6, 4, 2, 2, 10);
  EXPECT_EQ(gains[0], 308);
  EXPECT_EQ(offsets[0], -8);
  ExtractFpnVq(gains, offsets, vq.data(), 6, 4, 2, 2, 12);
  EXPECT_EQ(offsets[0], -32);
}

namespace {
// A converted bitmap of a random J7 frame.
std::vector<uint8_t> Convert(int w, int h, int angle, const int32_t rect[4], uint32_t bytes) {
  CudaProxySpec spec = MakeProxySpec(CudaModel::QxJ7, w, h, true, 10, 0);
  auto fc = MakeHostConverter(spec);
  fc->SetFpn(nullptr, uint32_t(w), uint32_t(h));
  std::vector<uint16_t> lut(1024);
  for (int i = 0; i < 1024; ++i) lut[size_t(i)] = uint16_t(i / 4);
  fc->SetLutYRGB(lut.data(), 2048);
  fc->params.angle = angle;
  std::memcpy(fc->params.rect, rect, sizeof(int32_t) * 4);
  const auto packed = RandomBytes(size_t(w) * h * 10 / 8, 9);
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  std::vector<uint8_t> out(bytes, 0xCC);
  fc->Convert(out.data(), bytes);
  return out;
}
size_t Stride(int width) { return size_t(width * 3 + 3) & ~size_t(3); }
}  // namespace

// 90, 180 and 270 degrees are the 0-degree picture turned clockwise, upside
// down and anticlockwise; a window is cut from the turned picture, rows at
// the stride of the reported bitmap (width rounded up to 4 when turned).
TEST(GpuDownload, RotationAndWindows) {
  const int w = 64, h = 36;
  const int32_t whole[4] = {0, 0, w - 1, h - 1};
  const auto a0 = Convert(w, h, 0, whole, uint32_t(Stride(w) * h));
  auto px = [&](const std::vector<uint8_t>& img, int width, int height, int x, int y) {  // top-down
    return img[size_t(height - 1 - y) * Stride(width) + size_t(x) * 3];
  };
  const auto a90 = Convert(w, h, 90, whole, uint32_t(Stride(h) * w));
  const auto a180 = Convert(w, h, 180, whole, uint32_t(Stride(w) * h));
  const auto a270 = Convert(w, h, 270, whole, uint32_t(Stride(h) * w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = px(a0, w, h, x, y);
      ASSERT_EQ(px(a90, h, w, h - 1 - y, x), v);
      ASSERT_EQ(px(a180, w, h, w - 1 - x, h - 1 - y), v);
      ASSERT_EQ(px(a270, h, w, y, w - 1 - x), v);
    }
  // A 30 x 22 window at (5, 7) at 90 degrees: 24 x 30 bitmap, the turned
  // window in its first 22 columns, the rest zero.
  const int32_t win[4] = {5, 7, 34, 28};
  const auto cut = Convert(w, h, 90, win, uint32_t(Stride(24) * 30));
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 24; ++c) {
      const uint8_t got = px(cut, 24, 30, c, r);
      if (c >= 22) {
        ASSERT_EQ(got, 0) << r << "," << c;
        continue;
      }
      // Turned picture pixel (row r, column c) is frame (x = r + 5, y = h - 1 - c - (h - 22 - 7)).
      const int x = 5 + r, y = 7 + 21 - c;
      ASSERT_EQ(got, px(a0, w, h, x, y)) << r << "," << c;
    }
}

TEST(GpuConverter, LaunchFailureFailsTheConversion) {
  CudaProxySpec spec = MakeProxySpec(CudaModel::QxJ7, 64, 32, true, 10, 0);
  auto fc = MakeHostConverter(spec);
  const auto packed = RandomBytes(64 * 32 * 10 / 8, 1);
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  std::vector<uint8_t> out(Stride(64) * 32);
  SetHostLaunchFailure(5);
  try {
    fc->Convert(out.data(), uint32_t(out.size()));
    ADD_FAILURE() << "no exception";
  } catch (const CudaRuntimeException& e) {
    EXPECT_EQ(e.GetCode(), kGpuLaunchFailure);
  }
  SetHostLaunchFailure(0);
  // A later launch error sticks on the converter's backend.
  EXPECT_THROW(fc->Convert(out.data(), uint32_t(out.size())), CudaRuntimeException);
}

TEST(GpuStatistics, MonochromeGivesUnitGainsAndAreaNeedsPositiveMeans) {
  CudaProxySpec spec = MakeProxySpec(CudaModel::QxJ7, 64, 32, false, 10, 0);
  auto fc = MakeHostConverter(spec);
  float r = 0, g = 0, b = 0;
  fc->GetFrameWB(&r, &g, &b);
  EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(g, 1.0f);
  EXPECT_EQ(b, 1.0f);
  std::vector<int16_t> R(64 * 64, 100), G(64 * 64, 300), B(64 * 64, 300), Y(64 * 64, 300);
  int32_t gains[3];
  AreaWBGains(WbPlanes{R.data(), G.data(), B.data(), Y.data(), 64, 64}, 0, 0, 16, 16, gains);
  EXPECT_EQ(gains[0], 128);  // red mean below the pedestal
  std::fill(R.begin(), R.end(), 200);
  AreaWBGains(WbPlanes{R.data(), G.data(), B.data(), Y.data(), 64, 64}, 0, 0, 16, 16, gains);
  EXPECT_EQ(gains[0], 172 * 128 / 72);
  EXPECT_EQ(gains[1], 128);
}

// A Vq recording of firmware 0x10D00 or later records the limits of the
// white-balance search: the class-4 converter takes them instead of its
// model's defaults. A monochrome frame's statistic gives unit gains, which
// land in set 5 like any other frame's.
TEST(GpuWhiteBalance, VqLimitsOfLaterFirmwareAndMonochromeFrameGains) {
  const auto check = SetEnvironmentCheck([] { return true; });
  const auto maker = SetConverterMaker(MakeHostConverter);
  const std::vector<uint8_t> recorded = {150, 240, 120, 205, 120, 140};
  auto put32 = [](std::vector<uint8_t>& r, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  const struct {
    uint32_t version;
    int colorType;
    bool takesRecorded;
  } cases[] = {{0x10C00, 2, false}, {0x10D00, 2, true}, {0x20100, 2, true}, {0x10D00, 1, true}};
  std::vector<uint8_t> defaults;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " colour type " << c.colorType);
    synth::SeriesOptions o;
    o.series = "vq10";
    o.width = 128;
    o.height = 64;
    synth::SeriesRecording rec;
    std::string err;
    ASSERT_TRUE(synth::MakeSeries(o, rec, err)) << err;
    std::vector<uint8_t> g(512, 0);
    std::memcpy(g.data(), "CmnH", 4);
    put32(g, 8, 512);
    std::memcpy(g.data() + 16, "GENP", 4);
    std::memcpy(g.data() + 80, "vq4 ", 4);
    put32(g, 64, c.version);
    rec.gen = std::make_unique<VqGen>(g.data(), g.size());
    std::vector<uint8_t> p(VqPlay::kRecordSize, 0);
    put32(p, 8, uint32_t(p.size()));
    p[161] = uint8_t(c.colorType);
    std::copy(recorded.begin(), recorded.end(), p.begin() + 1712);
    rec.play = std::make_unique<VqPlay>(p.data(), p.size());
    VqGPUFc fc(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(), 4);
    fc.SetFileParam(rec.readout);
    ASSERT_NO_THROW(fc.init());
    const CudaParams& params = fc.GetProxy()->Params();
    const std::vector<uint8_t> limits(params.wbLimits, params.wbLimits + 6);
    if (!c.takesRecorded) {
      defaults = limits;
      EXPECT_NE(defaults, recorded);
    } else {
      EXPECT_EQ(limits, recorded);
    }
    ASSERT_EQ(fc.IsMonochrome(), c.colorType == 1);
    if (c.colorType == 1) {
      fc.wbGains[5].r = fc.wbGains[5].g = fc.wbGains[5].b = 0.5;
      fc.SetImage(rec.FrameData());
      fc.SetAwbFrame();
      EXPECT_EQ(fc.wbGains[5].r, 1.0);
      EXPECT_EQ(fc.wbGains[5].g, 1.0);
      EXPECT_EQ(fc.wbGains[5].b, 1.0);
    }
  }
  EXPECT_FALSE(defaults.empty());
  SetConverterMaker(maker);
  SetEnvironmentCheck(check);
}

#ifdef GPU_MODULE
// The device module over the real CUDA 13 runtime: without a device the
// converter is refused with the runtime's error from cudaGetDeviceCount.
TEST(GpuModule, RealRuntimeWithoutDeviceRefusesTheConverter) {
  void* m = ::dlopen(GPU_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(m, nullptr) << ::dlerror();
  using Entry = CCudaFc* (*)(const CudaProxySpec*);
  auto entry = reinterpret_cast<Entry>(::dlsym(m, "zen_gpu_create_converter"));
  ASSERT_NE(entry, nullptr);
  const CudaProxySpec spec = MakeProxySpec(CudaModel::QxJ7, 64, 32, true, 10, 0);
  try {
    delete entry(&spec);
    ADD_FAILURE() << "a converter without a device";
  } catch (const CudaRuntimeException& e) {
    EXPECT_EQ(e.GetLine(), 161);
    EXPECT_NE(e.GetCode(), 0);
    EXPECT_EQ(e.GetMessage(), "!!!!! error !!!! cudaGetDeviceCount");
  }
}
#endif

// Every kernel of every model's sequences (unpack, both pipelines, the output
// packings, defects, the statistics' pre-pipeline) under the host
// backend's access audit: no byte is written by two threads of a launch, or
// written by one and read by another, so running the threads one at a time
// gives what the device gives in any order.
TEST(HostBackend, NoKernelDependsOnThreadOrder) {
  SetHostAccessAudit(true);
  struct Case {
    CudaModel model;
    int bits, alignment;
    bool colour;
  };
  const int w = 64, h = 32;
  for (const Case c : {Case{CudaModel::QxJ7, 10, 0, true}, Case{CudaModel::Qx7300, 10, 0, false},
                       Case{CudaModel::QxJ8, 10, 0, true}, Case{CudaModel::QxLT3QD9, 10, 0, true},
                       Case{CudaModel::Vq4, 8, 0, true}, Case{CudaModel::Vq4, 12, 0, false},
                       Case{CudaModel::Vq2, 10, 4, true}, Case{CudaModel::Vq2, 10, 0, true}}) {
    CudaProxySpec spec = MakeProxySpec(c.model, w, h, c.colour, c.bits, c.alignment);
    spec.fileParam = 0x1B0F;
    auto fc = MakeHostConverter(spec);
    fc->SetFpn(nullptr, w, h);
    const uint32_t defects[] = {(5u << 16) | 6u, (6u << 16) | 6u, (10u << 16) | 9u, (11u << 16) | 9u};
    fc->SetDefects(defects, 4);
    float coef[11] = {0, 0.1f, -0.2f, 0, 0.5f, 1, 0.5f, 0, -0.2f, 0.1f, 0};
    fc->SetEnhCoefH(coef, sizeof coef);
    fc->SetEnhCoefV(coef + 3, 12);
    const auto packed = RandomBytes(size_t(w) * h * size_t(c.bits) / 8, 17);
    fc->UploadFrame(packed.data(), uint32_t(packed.size()));
    std::vector<uint8_t> out(size_t(w) * h * 6);
    // Every packing once (J7), three for the other models.
    const std::vector<int> types = c.model == CudaModel::QxJ7 ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{2, 3, 5};
    for (int type : types) {
      fc->params.outputType = type;
      fc->params.matrixOn = uint8_t(type & 1);
      fc->params.lpfOn = uint8_t(type & 1);
      fc->params.angle = type == 3 ? 270 : 0;
      EXPECT_NO_THROW(fc->Convert(out.data(), uint32_t(out.size()))) << CudaProxyName(c.model) << " type " << type;
    }
    float r, g, b;
    EXPECT_NO_THROW(fc->GetFrameWB(&r, &g, &b)) << CudaProxyName(c.model);
  }
  SetHostAccessAudit(false);
}

// The audit sees a kernel that reads what another thread of its launch
// writes (a pair mean run in place).
TEST(HostBackend, AuditCatchesAnInPlaceNeighbourRead) {
  SetHostAccessAudit(true);
  auto be = MakeHostBackend();
  void* plane = nullptr;
  ASSERT_EQ(be->Malloc(&plane, 64 * 2), kGpuSuccess);
  GpuTex tex{};
  ASSERT_EQ(be->CreateTexture(&tex, plane, 64 * 2, TexElement::S16), kGpuSuccess);
  Args_cuda_krd_blockD7_ a{static_cast<int16_t*>(plane), 64, 1, 0, 0, tex};
  EXPECT_EQ(be->Launch(kK_cuda_krd_blockD7_, Dim3{4, 1, 1}, Dim3{16, 1, 1}, &a), kGpuLaunchFailure);
  SetHostAccessAudit(false);
  be->Free(plane);
}

// On an identity-matrix model a grey ramp cast by red x 1.3 and blue x 0.8
// gives frame gains within 3% of (1 / 1.3, 1, 1 / 0.8).
TEST(GpuStatistics, FrameGainsUndoACast) {
  const int w = 256, h = 128;
  std::vector<uint16_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double grey = 60 + 600.0 * x / w;
      const bool red = (x & 1) == 1 && (y & 1) == 0, blue = (x & 1) == 0 && (y & 1) == 1;  // phase (1, 0)
      px[size_t(y) * w + x] = uint16_t(grey * (red ? 1.3 : blue ? 0.8 : 1.0));
    }
  std::vector<uint8_t> packed(size_t(w) * h * 10 / 8);
  for (size_t g = 0; g < packed.size() / 40; ++g) C5281Fc::PackGroup(&packed[g * 40], &px[g * 32]);
  auto fc = MakeHostConverter(MakeProxySpec(CudaModel::QxLT3QD9, w, h, true, 10, 0));
  fc->SetFpn(nullptr, w, h);
  fc->params.matrixOn = 1;
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  float r = 0, g = 0, b = 0;
  fc->GetFrameWB(&r, &g, &b);
  EXPECT_NEAR(r, 1 / 1.3, 0.03 / 1.3);
  EXPECT_NEAR(g, 1.0, 0.03);
  EXPECT_NEAR(b, 1 / 0.8, 0.03 / 0.8);
}

// The GPU converters' unpack and FPN steps (request 9) against the processor
// converters' frames after unpack and FPN, on synthetic recordings with FPN
// data of the type each model's device stage applies (no defects).
TEST(GpuUnpack, FpnFramesEqualTheProcessorConverters) {
  const auto check = zen::gpu::SetEnvironmentCheck([] { return true; });
  const auto maker = zen::gpu::SetConverterMaker(MakeHostConverter);
  struct Case {
    const char* series;
    const char* device;
    int fpnType, head, alignment;
    bool j8;
  } cases[] = {{"qx10", "qx3 ", 3, 0, 0, false}, {"qx10", "qxl8", 3, 0, 0, false}, {"qx10", "qxn3", 3, 0, 0, false},
               {"qx10", "qxj8", 6, 0, 0, true},  {"vq10", "", 9, 0, 0, false},    {"vq8", "", 9, 0, 0, false},
               {"vq10", "vq2 ", 9, 2, 4, false}, {"vq10", "vq2 ", 9, 1, 0, false}};
  for (const Case& c : cases) {
    const std::string label = std::string(c.series) + " " + c.device + " fpn " + std::to_string(c.fpnType);
    synth::SeriesOptions o;
    o.series = c.series;
    o.width = 128;
    o.height = 64;
    o.device = c.device;
    o.head = c.head;
    o.fpnType = c.fpnType;
    o.j8 = c.j8;
    o.pattern = "ramp";
    synth::SeriesRecording rec;
    std::string err;
    ASSERT_TRUE(synth::MakeSeries(o, rec, err)) << label << ": " << err;
    auto cpu = rec.MakeConverter(1);
    ASSERT_TRUE(cpu) << label;
    std::unique_ptr<BaseFc> gpu;
    if (std::string(c.series).rfind("vq", 0) == 0) {
      auto vq = std::make_unique<VqGPUFc>(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(), 4);
      vq->SetFileParam(rec.readout);
      vq->SetAlignment(c.alignment);
      if (auto* v = dynamic_cast<VqFc*>(cpu.get())) v->SetFileParam(rec.readout);
      cpu->SetAlignment(c.alignment);
      gpu = std::move(vq);
    } else {
      gpu = std::make_unique<QxGPUFc>(rec.gen.get(), rec.play.get(), rec.dsp.get(), rec.fpn.get(), rec.fsz.get(),
                                      rec.defect.get(), 4);
    }
    try {
      cpu->init();
      gpu->init();
    } catch (const kzvException& e) {
      ADD_FAILURE() << label << ": " << e.GetCode() << " " << e.GetMessage();
      continue;
    }
    cpu->SetImage(rec.FrameData());
    gpu->SetImage(rec.FrameData());
    BitmapInfoHeader bih{};
    gpu->GetBitmapInfo(bih);
    std::vector<uint8_t> out(size_t((bih.biWidth * 3 + 3) & ~3) * size_t(std::abs(bih.biHeight)) + 64);
    gpu->conv(out.data());
    const uint16_t* a = cpu->GetBayerBuf();
    const uint16_t* b = gpu->GetBayerBuf();
    ASSERT_TRUE(a && b) << label;
    const std::vector<uint16_t> va(a, a + 128 * 64), vb(b, b + 128 * 64);
    EXPECT_EQ(va, vb) << label;
    EXPECT_NE(std::count(va.begin(), va.end(), va[0]), std::ptrdiff_t(va.size())) << label;
  }
  zen::gpu::SetConverterMaker(maker);
  zen::gpu::SetEnvironmentCheck(check);
}

// Each kernel of a colour conversion writes every sample of its area once and
// nothing outside it: the bytes each launch wrote, per buffer.
TEST(HostBackend, KernelsWriteTheirAreas) {
  const int w = 64, h = 32, pw = 96, ph = 64;  // pw = (w + 63) & ~31, ph = h + 32
  const size_t L = size_t(pw) * ph * 2, frame = size_t(w) * h * 2;
  auto fc = MakeHostConverter(MakeProxySpec(CudaModel::QxJ7, w, h, true, 10, 0));
  fc->SetFpn(nullptr, w, h);
  const auto packed = RandomBytes(size_t(w) * h * 10 / 8, 23);
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  fc->params.matrixOn = 1;
  std::vector<uint8_t> out(size_t(w) * h * 3);
  SetHostAccessAudit(true);
  (void)TakeHostLaunchLog();
  fc->Convert(out.data(), uint32_t(out.size()));
  const auto log = TakeHostLaunchLog();
  SetHostAccessAudit(false);
  // R and B sites of rows and columns 6 .. size - 7.
  size_t redBlue = 0;
  for (int y = 6; y <= ph - 7; ++y)
    for (int x = 6; x <= pw - 7; ++x) redBlue += ((x + y) & 1) == 0;
  struct Expect {
    KernelId kernel;
    size_t buffer, bytes;  // per buffer written
    int buffers;
  } expect[] = {
      {kK_cuda_qxJ7_blockBA_10bit_, frame, frame, 1},   {kK_cuda_qxJ7_blockBB_, frame, frame, 1},
      {kK_cuda_krd_blockA0_, L, frame, 1},              {kK_cuda_krd_blockA1_, L, size_t(ph - h) * pw * 2, 1},
      {kK_cuda_krd_blockA2_, L, size_t(ph) * (pw - w) * 2, 1}, {kK_cuda_krd_blockB_, L, L, 1},
      {kK_cuda_krd_blockC_, L, L, 3},                   {kK_cuda_krd_blockD2_, L, redBlue * 2, 1},
      {kK_cuda_krd_blockD4_, L, L, 1},                  {kK_cuda_krd_blockD6R_, L, L, 1},
      {kK_cuda_krd_blockD6B_, L, L, 1},                 {kK_cuda_krd_blockD7_, L, L, 1},
      {kK_cuda_krd_blockEP_, L, L, 3},                  {kK_cuda_krd_blockH1_, L, L, 1},
      {kK_cuda_krd_blockH2_, L, L, 1},                  {kK_cuda_krd_blockG_, L, L, 1},
      {kK_cuda_krd_blockQXRSTUV_, L, L, 4},             {kK_cuda_krd_blockK_dib24_, size_t(w) * h * 6, size_t(w) * h * 3, 1},
  };
  for (const Expect& e : expect) {
    int launches = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].kernel != e.kernel) continue;
      // A launch's records are consecutive: count its buffers.
      int buffers = 0;
      size_t j = i;
      for (; j < log.size() && log[j].kernel == e.kernel; ++j) {
        EXPECT_EQ(log[j].allocationBytes, e.buffer) << KernelName(e.kernel);
        EXPECT_EQ(log[j].bytesWritten, e.bytes) << KernelName(e.kernel);
        ++buffers;
      }
      // Consecutive launches of one kernel (D7, H1) each write one buffer.
      EXPECT_EQ(buffers % e.buffers, 0) << KernelName(e.kernel);
      launches += buffers / e.buffers;
      i = j - 1;
    }
    EXPECT_GE(launches, 1) << KernelName(e.kernel);
  }
}

// LT3QD9: the samples that are 0 after the first unpack become defects (the
// repair kernels run from then on); other models never repair on their own.
TEST(GpuConverter, LT3QD9RegistersItsBlindSamplesOnce) {
  const int w = 64, h = 32;
  std::vector<uint16_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(200 + i % 300);
  px[10 * w + 20] = 0;
  px[12 * w + 31] = 0;
  std::vector<uint8_t> packed(px.size() * 10 / 8);
  for (size_t g = 0; g < packed.size() / 40; ++g) C5281Fc::PackGroup(&packed[g * 40], &px[g * 32]);
  for (CudaModel m : {CudaModel::QxLT3QD9, CudaModel::QxJ7}) {
    auto fc = MakeHostConverter(MakeProxySpec(m, w, h, true, 10, 0));
    fc->SetFpn(nullptr, w, h);
    fc->UploadFrame(packed.data(), uint32_t(packed.size()));
    std::vector<uint8_t> out(size_t(w) * h * 3);
    SetHostAccessAudit(true);
    (void)TakeHostLaunchLog();
    fc->Convert(out.data(), uint32_t(out.size()));
    int repairs = 0;
    for (const auto& r : TakeHostLaunchLog())
      repairs += r.kernel == kK_cuda_krd_blockD1_ || r.kernel == kK_cuda_krd_blockD3_;
    SetHostAccessAudit(false);
    EXPECT_EQ(repairs, m == CudaModel::QxLT3QD9 ? 2 : 0) << CudaProxyName(m);  // one G and one R/B site
  }
}

// FPN data smaller than the frame gives neutral planes, and a frame buffer
// shorter than the packed size is refused: neither is read past its end.
TEST(GpuConverter, ShortInputsAreNotOverRead) {
  const int w = 64, h = 32;
  auto fc = MakeHostConverter(MakeProxySpec(CudaModel::QxJ7, w, h, true, 10, 0));
  std::vector<uint16_t> small(size_t(w - 4) * h, 7);
  fc->SetFpn(small.data(), w - 4, h);  // ASan would see an over-read
  const auto packed = RandomBytes(size_t(w) * h * 10 / 8, 4);
  EXPECT_THROW(fc->UploadFrame(packed.data(), uint32_t(packed.size() - 1)), CudaRuntimeException);
  fc->UploadFrame(packed.data(), uint32_t(packed.size()));
  fc->params.outputType = 0;
  std::vector<uint16_t> bayer(size_t(w) * h);
  fc->Convert(bayer.data(), uint32_t(bayer.size() * 2));
  C5281Fc qx;
  qx.SetWidth(w);
  qx.SetHeight(h);
  std::vector<uint16_t> cpu(size_t(w) * h);
  ASSERT_TRUE(qx.DecompressPlain(cpu.data(), packed.data()));
  EXPECT_EQ(bayer, cpu);  // neutral FPN
}

namespace {
// The host backend behind a scripted device list; records SetDevice.
class TwoDevices final : public GpuBackend {
 public:
  TwoDevices(std::vector<std::string> names, std::vector<int32_t>* selected, int32_t countError = 0)
      : inner_(MakeHostBackend()), names_(std::move(names)), selected_(selected), countError_(countError) {}
  int32_t GetDeviceCount(int32_t* n) override {
    *n = int32_t(names_.size());
    return countError_;
  }
  int32_t GetDeviceInfo(int32_t d, GpuDeviceInfo* info) override {
    *info = GpuDeviceInfo{};
    info->name = names_[size_t(d)];
    return 0;
  }
  int32_t SetDevice(int32_t d) override {
    selected_->push_back(d);
    return 0;
  }
  int32_t Malloc(void** p, size_t b) override { return inner_->Malloc(p, b); }
  int32_t Free(void* p) override { return inner_->Free(p); }
  int32_t MallocHost(void** p, size_t b) override { return inner_->MallocHost(p, b); }
  int32_t FreeHost(void* p) override { return inner_->FreeHost(p); }
  int32_t Memcpy(void* d, const void* s, size_t b, CopyKind k) override { return inner_->Memcpy(d, s, b, k); }
  int32_t Memset(void* p, int32_t v, size_t b) override { return inner_->Memset(p, v, b); }
  int32_t CreateTexture(GpuTex* t, const void* p, size_t b, TexElement e) override {
    return inner_->CreateTexture(t, p, b, e);
  }
  int32_t DestroyTexture(GpuTex* t) override { return inner_->DestroyTexture(t); }
  int32_t Launch(KernelId k, Dim3 g, Dim3 b, const void* a) override { return inner_->Launch(k, g, b, a); }
  int32_t Synchronize() override { return inner_->Synchronize(); }
  int32_t GetLastError() override { return inner_->GetLastError(); }

 private:
  std::unique_ptr<GpuBackend> inner_;
  std::vector<std::string> names_;
  std::vector<int32_t>* selected_;
  int32_t countError_;
};
}  // namespace

// Device selection: every device whose name equals GPUDevice is set in turn
// (the last one wins); no match keeps the default; a count error or no
// device refuses the converter.
TEST(GpuConverter, DeviceSelectionByName) {
  CudaProxySpec spec = MakeProxySpec(CudaModel::QxJ7, 64, 32, true, 10, 0);
  struct Case {
    std::vector<std::string> names;
    std::string wanted;
    std::vector<int32_t> selected;
  } cases[] = {{{"A", "B", "B"}, "B", {1, 2}}, {{"A", "B"}, "C", {}}, {{"A"}, "", {}}};
  for (const Case& c : cases) {
    std::vector<int32_t> selected;
    spec.deviceName = c.wanted;
    auto fc = MakeCudaConverter(spec, std::make_unique<TwoDevices>(c.names, &selected));
    EXPECT_EQ(selected, c.selected) << c.wanted;
  }
  std::vector<int32_t> selected;
  try {
    MakeCudaConverter(spec, std::make_unique<TwoDevices>(std::vector<std::string>{}, &selected));
    ADD_FAILURE() << "no device";
  } catch (const CudaRuntimeException& e) {
    EXPECT_EQ(e.GetLine(), 164);
    EXPECT_EQ(e.GetMessage(), "!!!!! error !!!! GPU not installed");
  }
  try {
    MakeCudaConverter(spec, std::make_unique<TwoDevices>(std::vector<std::string>{"A"}, &selected, 35));
    ADD_FAILURE() << "count error";
  } catch (const CudaRuntimeException& e) {
    EXPECT_EQ(e.GetLine(), 161);
    EXPECT_EQ(e.GetCode(), 35);
  }
}

// The repair kernels run for lists of 1 to 65535 entries only.
TEST(GpuConverter, DefectListsAboveTheLimitAreNotRepaired) {
  const int w = 64, h = 32;
  const auto packed = RandomBytes(size_t(w) * h * 10 / 8, 6);
  for (uint32_t n : {1u, 65535u, 65536u}) {
    auto fc = MakeHostConverter(MakeProxySpec(CudaModel::QxJ7, w, h, false, 10, 0));  // one list when monochrome
    fc->SetFpn(nullptr, w, h);
    std::vector<uint32_t> list(n, (5u << 16) | 7u);
    fc->SetDefects(list.data(), n);
    fc->UploadFrame(packed.data(), uint32_t(packed.size()));
    std::vector<uint8_t> out(size_t(w) * h * 3);
    SetHostAccessAudit(true);
    (void)TakeHostLaunchLog();
    fc->Convert(out.data(), uint32_t(out.size()));
    int repairs = 0;
    for (const auto& r : TakeHostLaunchLog()) repairs += r.kernel == kK_cuda_krd_blockMonoD_;
    SetHostAccessAudit(false);
    EXPECT_EQ(repairs, n <= 65535 ? 1 : 0) << n;
  }
}

// A tone table shorter than the device's is copied as it is (never read past
// its end); a longer one is refused. The enhancement table must be 11 floats.
TEST(GpuConverter, TableUploadSizes) {
  auto fc = MakeHostConverter(MakeProxySpec(CudaModel::QxJ7, 64, 32, true, 10, 0));
  std::vector<uint16_t> shortTable(100, 5);
  EXPECT_NO_THROW(fc->SetLutYRGB(shortTable.data(), 200));  // ASan would see an over-read
  std::vector<uint16_t> longTable(1025, 5);
  EXPECT_THROW(fc->SetLutYRGB(longTable.data(), 2050), CudaRuntimeException);
  float coef[12] = {};
  EXPECT_THROW(fc->SetEnhCoefH(coef, 48), CudaRuntimeException);
  EXPECT_NO_THROW(fc->SetEnhCoefH(coef, 44));
}

// Random windows at every turn equal the turned frame cropped, rows at the
// reported bitmap's stride with zero padding.
TEST(GpuDownload, RandomWindowsAtEveryTurn) {
  const int w = 64, h = 36;
  const int32_t whole[4] = {0, 0, w - 1, h - 1};
  const auto a0 = Convert(w, h, 0, whole, uint32_t(Stride(w) * h));
  auto frame = [&](int x, int y, int c) { return a0[size_t(h - 1 - y) * Stride(w) + size_t(x) * 3 + size_t(c)]; };
  std::mt19937 rng(12);
  for (int angle : {0, 90, 180, 270})
    for (int k = 0; k < 4; ++k) {
      const int L = int(rng() % 40), T = int(rng() % 20);
      const int RW = 1 + int(rng() % uint32_t(w - L)), RH = 1 + int(rng() % uint32_t(h - T));
      const int32_t rect[4] = {L, T, L + RW - 1, T + RH - 1};
      const bool turned = angle == 90 || angle == 270;
      const int bw = turned ? (RH + 3) / 4 * 4 : RW, bh = turned ? RW : RH;
      const auto img = Convert(w, h, angle, rect, uint32_t(Stride(bw) * bh));
      for (int r = 0; r < bh; ++r)
        for (int c = 0; c < bw; ++c) {
          const uint8_t* got = &img[size_t(bh - 1 - r) * Stride(bw) + size_t(c) * 3];
          const int pixels = turned ? RH : RW;
          if (c >= pixels) {
            ASSERT_EQ(got[0] | got[1] | got[2], 0) << angle << " " << r << "," << c;
            continue;
          }
          int x, y;
          switch (angle) {
            case 90: x = L + r, y = T + RH - 1 - c; break;
            case 180: x = L + RW - 1 - c, y = T + RH - 1 - r; break;
            case 270: x = L + RW - 1 - r, y = T + c; break;
            default: x = L + c, y = T + r; break;
          }
          for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(got[ch], frame(x, y, ch)) << angle << " window " << L << "," << T << " " << RW << "x" << RH;
        }
    }
}
