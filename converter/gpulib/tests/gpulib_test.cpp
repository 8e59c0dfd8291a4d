// The environment check over a stand-in runtime, the GPU converters' base
// (request wrappers, parameter writers, header, defect packing) over a
// recording proxy, and the class-4 converters' construction and model choice.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gpulib/GPUBaseFc.h"
#include "gpulib/GPUFc.h"
#include "gpulib/GpuEnvironment.h"
#include "pipeline/SyntheticSeries.h"
#include "zen/base/trace.h"
#include "zen/registry/registry.h"

namespace fs = std::filesystem;

namespace {

// The converter's module path is stored under this class root key. The check takes the folder of
// that path as the first place to find the runtime.
constexpr const char* kServer = "CLSID\\{5E3A1041-D236-4B11-80D3-087095C15695}\\InprocServer32";

// The ASSERT macros need a void function, and a failure returns from this helper but not from the
// test that called it.
void SetString(zen::HKEY root, const std::string& key, const char* name, const std::string& value) {
  zen::HKEY k = nullptr;
  ASSERT_EQ(zen::RegCreateKeyEx(root, key.c_str(), 0, nullptr, 0, zen::KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  // A REG_SZ length counts the terminating zero, hence the one added to the size.
  ASSERT_EQ(zen::RegSetValueEx(k, name, 0, zen::REG_SZ, reinterpret_cast<const zen::BYTE*>(value.c_str()),
                               zen::DWORD(value.size() + 1)),
            0);
  zen::RegCloseKey(k);
}

// A file that cannot be opened reads as an empty string, so a missing trace shows up as a failed
// search and not as an error of its own.
std::string ReadFile(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Linux lists the path of each mapped file here. The match is by substring, so a full path tests
// one library and a folder path tests whatever was loaded from that folder.
bool Mapped(const std::string& needle) { return ReadFile("/proc/self/maps").find(needle) != std::string::npos; }

// Turns a thrown kzvException into its code, and a normal return into 0. The optional outputs are
// written only when one is caught, so callers initialise them. Other exception types pass through
// and fail the test.
int Code(const std::function<void()>& f, std::string* message = nullptr, int* line = nullptr,
         std::string* source = nullptr) {
  try {
    f();
  } catch (const kzvException& e) {
    if (message) *message = e.GetMessage();
    if (line) *line = e.GetLine();
    if (source) *source = e.GetSourceFile();
    return e.GetCode();
  }
  return 0;
}

// A temporary registry and trace file for each test.
class GpuTest : public ::testing::Test {
 protected:
  // The process id and test name keep the folder apart from those of tests running at the same
  // time, and remove_all clears what a crashed run with the same id may have left.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("gpulib-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "conv");
    ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
    ::setenv("ZENTARO_TRACE", (dir_ / "trace.txt").c_str(), 1);
    // Called after the variable is set, so that the trace goes to this test's file and not to the
    // previous one.
    zen::TraceReconfigure();
  }
  // The environment, the check and the proxy maker are process-wide and would leak into the next
  // test. The maker may also hold a pointer to this fixture, so it has to be cleared before the
  // fixture is destroyed. Tracing is turned away from the folder before the folder is deleted.
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    ::unsetenv("ZEN_TEST_CUDA");
    ::setenv("ZENTARO_TRACE", "", 1);
    zen::TraceReconfigure();
    zen::gpu::SetEnvironmentCheck(nullptr);
    zen::gpu::SetProxyMaker({});
    fs::remove_all(dir_);
  }
  void Register() { SetString(zen::HKEY_CLASSES_ROOT, kServer, "", (dir_ / "conv" / "libqx_vsff_fc.so").string()); }
  void InstallRuntime(const char* from) {
    fs::copy_file(from, dir_ / "conv" / "libcudart.so.13", fs::copy_options::overwrite_existing);
  }
  std::string Trace() { return ReadFile(dir_ / "trace.txt"); }
  fs::path dir_;
};

using EnvironmentCheck = GpuTest;

// The check answers from the runtime in the converter's folder; its trace
// names the file and dumps every device, and the runtime is unloaded again.
TEST_F(EnvironmentCheck, ScriptedDevices) {
  Register();
  InstallRuntime(TEST_CUDART);
  const std::string lib = (dir_ / "conv" / "libcudart.so.13").string();
  // A script lists devices separated by commas, each as major.minor with an optional memory size
  // after a colon. The pair 9999.9999 marks a device that does not count, while 9999.0 is
  // accepted, so a major of 9999 alone is no reason to refuse. In "9999.9999,8.6" the second
  // device is enough for a yes.
  struct Case {
    const char* script;
    bool answer;
    const char* traced;  // a line the trace must hold
  } cases[] = {
      {"error", false, "GPU_CheckEnvironment::Faled cudaGetDeviceCount().\n"},
      {"", false, "GPU_CheckEnvironment::Not exist cudaDevice().\n"},
      {"9999.9999", false, "\n major = 9999 minor=9999"},
      {"7.5", true, "\n name = Test Device 0"},
      {"9999.0", true, "\n major = 9999 minor=0"},
      {"9999.9999,8.6", true, "\n device = 1"},
      {"7.5:6442450944", true, "\n totalGlobalMem = 6442450944"},
  };
  for (const Case& c : cases) {
    ::setenv("ZEN_TEST_CUDA", c.script, 1);
    // Starting without a trace file lets the position 0 test below speak for this case alone.
    fs::remove(dir_ / "trace.txt");
    EXPECT_EQ(GPU_CheckEnvironment(), c.answer) << c.script;
    const std::string t = Trace();
    // Searching backwards from position 0 can match only at the start, so the load line must be
    // the first thing traced.
    EXPECT_EQ(t.rfind("  Load Success " + lib + " library\n", 0), 0u) << c.script << ": " << t;
    EXPECT_NE(t.find(c.traced), std::string::npos) << c.script << ": " << t;
    EXPECT_FALSE(Mapped(lib)) << c.script;
  }
  // A device dumps its sixteen property lines in order.
  ::setenv("ZEN_TEST_CUDA", "9999.9999", 1);
  fs::remove(dir_ / "trace.txt");
  EXPECT_FALSE(GPU_CheckEnvironment());
  const std::string t = Trace();
  const char* lines[] = {"\n device = 0", "\n name = Test Device 0", "\n totalGlobalMem = 1073741824",
                         "\n sharedMemPerBlock = 49152", "\n regsPerBlock = 65536", "\n warpSize = 32",
                         "\n memPitch = 2147483647", "\n maxThreadsPerBlock = 1024",
                         "\n maxThreadsDim[0] = 1024, [1] = 1024, [2] = 64",
                         "\n maxGridSize[0] = 2147483647, [1] = 65535, [2] = 65535", "\n totalConstMem = 65536",
                         "\n major = 9999 minor=9999", "\n clockRate = 1590000", "\n textureAlignment = 512",
                         "\n deviceOverlap = 1", "\n multiProcessorCount = 40\n"};
  // Searching on from the last hit proves the order as well as the presence. One character past
  // the hit is enough, because each entry begins with the newline that ends the one before it.
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = t.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in " << t;
    at = found + 1;
  }
}

TEST_F(EnvironmentCheck, MissingLibraryOrFunction) {
  Register();
  // A runtime without cudaDeviceGetAttribute.
  InstallRuntime(TEST_CUDART_NOATTR);
  ::setenv("ZEN_TEST_CUDA", "7.5", 1);
  // The script describes a usable device, so the refusal can come only from the function that is
  // absent.
  EXPECT_FALSE(GPU_CheckEnvironment());
  EXPECT_NE(Trace().find("  Failed Load function.\n"), std::string::npos) << Trace();
  // The folder is the needle here, so a library left loaded from it under another name would be
  // noticed too.
  EXPECT_FALSE(Mapped((dir_ / "conv").string()));
  // No runtime in the folder and none by that name on the loader's path:
  // the bare name is tried. (A machine with the toolkit finds the real one,
  // which answers "no device" without a GPU.)
  fs::remove(dir_ / "conv" / "libcudart.so.13");
  fs::remove(dir_ / "trace.txt");
  const bool answer = GPU_CheckEnvironment();
  const std::string t = Trace();
  EXPECT_TRUE(t.rfind("  Load Success libcudart.so.13 library\n", 0) == 0 ||
              t.rfind("  Load Failed libcudart.so.13 library\n", 0) == 0)
      << t;
  // The answer is pinned only when loading failed. If a real runtime was found, it depends on the
  // machine.
  if (t.rfind("  Load Failed", 0) == 0) {
    EXPECT_FALSE(answer);
  }
}

// Without a registry entry the runtime is loaded by its bare name.
TEST_F(EnvironmentCheck, NoRegistryEntryLoadsTheBareName) {
  // The result is ignored because it depends on what the machine has installed; the trace is what
  // counts.
  GPU_CheckEnvironment();
  EXPECT_NE(Trace().find(" libcudart.so.13 library\n"), std::string::npos) << Trace();
  // No slash before the name means that no folder was put in front of it.
  EXPECT_EQ(Trace().find("/libcudart.so.13"), std::string::npos) << Trace();
}

// This machine (and CI) has the toolkit's runtime but no device: the real
// runtime's count fails and the check answers no.
TEST_F(EnvironmentCheck, RealRuntimeWithoutDevice) {
  if (!fs::exists("/usr/local/cuda/bin/nvcc")) GTEST_SKIP() << "no CUDA toolkit";
  if (fs::exists("/dev/nvidia0")) GTEST_SKIP() << "a device is present";
  EXPECT_FALSE(GPU_CheckEnvironment());
  const std::string t = Trace();
  // Nothing is registered in this test, so the load line carries the name without a folder.
  EXPECT_EQ(t.rfind("  Load Success libcudart.so.13 library\n", 0), 0u) << t;
  EXPECT_NE(t.find("GPU_CheckEnvironment::Faled cudaGetDeviceCount().\n"), std::string::npos) << t;
}

// The pipeline tool: class 4 on a machine without a device reports 222.
TEST_F(EnvironmentCheck, FcconvClass4WithoutDevice) {
  if (fs::exists("/dev/nvidia0")) GTEST_SKIP() << "a device is present";
  const std::string err = (dir_ / "err.txt").string();
  // The text is pasted into a shell command, which is how the first entry also brings in a device
  // option.
  for (const char* source : {"qx10:64x48:bars --device qx3", "vq10:64x48:bars"}) {
    const std::string cmd = std::string(FCCONV) + " --synthetic " + source + " --class 4 --out " +
                            (dir_ / "g.bmp").string() + " 2>" + err;
    // The result is a wait status, so the exit code has to be taken out with the macros below. The
    // redirection truncates the error file, so each pass reads its own message.
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1) << source;
    EXPECT_EQ(ReadFile(err), "fcconv: error 222: GPU not available.\n") << source;
    EXPECT_FALSE(fs::exists(dir_ / "g.bmp"));
  }
}

// ------------------------------------------------------------ base

// A proxy that records requests and answers with scripted results.
struct FakeProxy : CCudaProxy {
  explicit FakeProxy(const CudaProxySpec& spec) : CCudaProxy(spec) {}
  // Code 9999 is unlike any code the tests expect from init, so it would be noticed if it came
  // through unchanged.
  void Start() override {
    if (startThrows) throw kzvException(9999, "no worker", 0, "fake", 1);
  }
  int GetStatus() const override { return status; }
  // The kind and size are recorded before the outcome is decided, so failed requests appear in the
  // lists too.
  int Request(GpuRequest& r) override {
    kinds.push_back(r.kind);
    sizes.push_back(r.size);
    // The size counts 32-bit words here, not bytes. The words are copied so that they can be
    // checked after the caller's buffer is gone.
    if (r.kind == kReqSetDefects) {
      const auto* p = static_cast<const uint32_t*>(r.data);
      defects.assign(p, p + r.size);
    }
    if (r.kind == kReqGetAreaWB) window.assign(r.param, r.param + 4);
    if (r.gains) r.gains[0] = 0.5f, r.gains[1] = 1.0f, r.gains[2] = 2.0f;
    // The list already includes the current request. With failAt at 5, the fifth request still
    // succeeds and the sixth, which makes the count 6, returns 1. The default of -1 turns failing
    // off.
    if (failAt >= 0 && int(kinds.size()) > failAt) return 1;
    return 0;
  }
  CudaParams& Params() override { return params; }
  CudaParams params;
  std::vector<int> kinds;
  std::vector<uint32_t> sizes, defects;
  std::vector<int32_t> window;
  // With 2 init succeeds; the tests use 0 and 1 to make it fail.
  int status = 2;
  bool startThrows = false;
  int failAt = -1;  // requests after this many fail
};

// Makes the base usable by itself: the test fills in spec before init, in place of the model
// choice a real converter makes from its device type.
struct BaseUnderTest : GPUBaseFc {
  CudaProxySpec spec;
  bool CreateProxy() override {
    proxy = zen::gpu::MakeProxy(spec);
    return true;
  }
  // Valid only after init has created the proxy, and only while the maker installed by GpuBase is
  // in use, since the cast is unchecked.
  FakeProxy& Fake() { return static_cast<FakeProxy&>(*proxy); }
  using GPUBaseFc::wbKind;
};

class GpuBase : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // Lets converters be constructed on machines without a device.
    zen::gpu::SetEnvironmentCheck([] { return true; });
    // The maker copies status and startThrows when a proxy is created, so a test must set them
    // before init. It captures this, and the base TearDown removes it.
    zen::gpu::SetProxyMaker([this](const CudaProxySpec& s) {
      made.push_back(s);
      auto p = std::make_unique<FakeProxy>(s);
      p->status = status;
      p->startThrows = startThrows;
      return std::unique_ptr<CCudaProxy>(std::move(p));
    });
  }
  std::vector<CudaProxySpec> made;
  int status = 2;
  bool startThrows = false;
};

TEST_F(GpuBase, ConstructorRefusesWithoutDevice) {
  // Replaces the yes installed by SetUp. The check is asked during construction, so no init is
  // needed to see the refusal.
  zen::gpu::SetEnvironmentCheck([] { return false; });
  std::string msg, src;
  int line = 0;
  EXPECT_EQ(Code([] { BaseUnderTest b; }, &msg, &line, &src), 222);
  EXPECT_EQ(msg, "GPU not available.");
  EXPECT_EQ(line, 23);
  EXPECT_EQ(src, "GPUBaseFc");
  // The exception is not a converter-base one.
  try {
    // The BaseFcException handler stands first on purpose: were GPUFcException derived from it,
    // that handler would catch the exception and fail the test.
    BaseUnderTest b;
    FAIL();
  } catch (const BaseFcException&) {
    FAIL() << "caught as BaseFcException";
  } catch (const GPUFcException& e) {
    EXPECT_EQ(e.GetCode(), 222);
  }
}

TEST_F(GpuBase, InitFailuresAre220) {
  // Two bad statuses after a start that worked, then a start that throws although the status would
  // be good. All three must end in the same code, message and line.
  struct Case {
    int status;
    bool startThrows;
  } cases[] = {{1, false}, {0, false}, {2, true}};
  for (const Case& c : cases) {
    status = c.status;
    startThrows = c.startThrows;
    BaseUnderTest b;
    b.spec = MakeProxySpec(CudaModel::QxJ7, 640, 480, true, 10, 0);
    std::string msg;
    int line = 0;
    EXPECT_EQ(Code([&] { b.init(); }, &msg, &line), 220) << c.status;
    EXPECT_EQ(msg, "cuda init error!");
    EXPECT_EQ(line, 64);
  }
  // The device module missing: 220 as well.
  zen::gpu::SetProxyMaker({});
  // The registered folder is empty, so there is no device module to find once the maker is gone.
  Register();
  BaseUnderTest b;
  EXPECT_EQ(Code([&] { b.init(); }), 220);
}

TEST_F(GpuBase, InitReadsTheDeviceNameAndFillsTheHeader) {
  SetString(zen::HKEY_LOCAL_MACHINE, "SOFTWARE\\Vem\\QX_VSFF_FC", "GPUDevice", "Second Card");
  BaseUnderTest b;
  b.spec = MakeProxySpec(CudaModel::QxJ7, 330, 200, true, 10, 0);
  // A name that differs from the registry value, to show which of the two GetDeviceName returns.
  b.spec.deviceName = "x";
  ASSERT_EQ(Code([&] { b.init(); }), 0);
  EXPECT_EQ(b.GetDeviceName(), "Second Card");
  BitmapInfoHeader h;
  b.SetRect(0, 0, 330, 200);
  // The columns are the angle, the expected header width and height, then the rectangle. A quarter
  // turn swaps the sides and rounds the new width up to a multiple of four: 202 becomes 204 and
  // 200 stays. Upright, 330 is kept although it is not such a multiple.
  struct Case {
    int angle, w, h;
    int16_t rw, rh;
  } cases[] = {{0, 330, 200, 330, 200}, {180, 330, 200, 330, 200}, {90, 200, 330, 330, 200},
               {270, 200, 330, 330, 200}, {90, 204, 330, 330, 202}, {0, 330, 202, 330, 202}};
  for (const Case& c : cases) {
    b.SetRect(0, 0, c.rw, c.rh);
    b.SetRotation(c.angle);
    b.GetBitmapInfo(h);
    EXPECT_EQ(h.biWidth, c.w) << c.angle << " " << c.rh;
    EXPECT_EQ(h.biHeight, c.h) << c.angle << " " << c.rh;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biBitCount, 24);
  }
}

TEST_F(GpuBase, GainConversions) {
  double r, g, b;
  GPUBaseFc::RB2RGBGainD(1, 1, r, g, b);
  EXPECT_NEAR(r, 1.0, 1e-12);
  EXPECT_NEAR(g, 1.0, 1e-12);
  EXPECT_NEAR(b, 1.0, 1e-12);
  // Red and blue are ratios to green: with green at 0.9645, red is 2 times that, 1.929, and blue
  // is half of it, 0.48225.
  GPUBaseFc::RB2RGBGainD(2, 0.5, r, g, b);
  EXPECT_DOUBLE_EQ(r, 1.9289999999999998);
  EXPECT_DOUBLE_EQ(g, 0.9644999999999999);
  EXPECT_DOUBLE_EQ(b, 0.48224999999999996);
  // A zero ratio on either side must give gains that add up to exactly 3, the sum of three neutral
  // gains.
  for (auto [rg, bg] : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}}) {
    GPUBaseFc::RB2RGBGainD(rg, bg, r, g, b);
    EXPECT_EQ(r + g + b, 3.0);
  }
  double rg, bg;
  // Green is the divisor, so a zero green gives neutral ratios of 1. With green at 4 below, 2/4 is
  // 0.5 and 3/4 is 0.75.
  GPUBaseFc::RGB2RBGainD(2, 0, 3, rg, bg);
  EXPECT_EQ(rg, 1.0);
  EXPECT_EQ(bg, 1.0);
  GPUBaseFc::RGB2RBGainD(2, 4, 3, rg, bg);
  EXPECT_EQ(rg, 0.5);
  EXPECT_EQ(bg, 0.75);
}

TEST_F(GpuBase, DefectsArePackedInsideTheRecordedWindow) {
  // A 640x480 window centred on 1280x1024 starts at (320, 272) and ends at (959, 751). The first
  // two defects are those corners; the other four lie one pixel outside each side and are dropped.
  const std::vector<DefectXY> list = {{320, 272}, {959, 751}, {319, 300}, {960, 300}, {400, 271}, {400, 752}};
  // Positions are relative to the window, with x in the high half and y in the low half. The last
  // corner becomes 639 and 479, which is 0x027F and 0x01DF.
  EXPECT_EQ(PackDefects(list, 1280, 1024, 640, 480), (std::vector<uint32_t>{0u, 0x027F01DFu}));
  BaseUnderTest b;
  b.spec = MakeProxySpec(CudaModel::QxJ7, 640, 480, true, 10, 0);
  ASSERT_EQ(Code([&] { b.init(); }), 0);
  // An empty list sends no request at all.
  b.SetDefect({});
  EXPECT_TRUE(b.Fake().kinds.empty());
  b.SetDefect({{320, 272}, {319, 300}, {959, 751}});
  ASSERT_EQ(b.Fake().kinds, std::vector<int>{kReqSetDefects});
  // Two words, not three: the defect in the middle of the list is outside the window.
  EXPECT_EQ(b.Fake().sizes[0], 2u);
  EXPECT_EQ(b.Fake().defects, (std::vector<uint32_t>{0u, 0x027F01DFu}));
}

TEST_F(GpuBase, ParameterWriters) {
  BaseUnderTest b;
  b.spec = MakeProxySpec(CudaModel::QxJ7, 640, 480, true, 10, 0);
  ASSERT_EQ(Code([&] { b.init(); }), 0);
  // A reference into the proxy's own block, so each check sees what the writer just stored.
  CudaParams& p = b.Fake().params;
  b.SetRect(16, 8, 100, 50);
  // The rectangle is stored as inclusive corners: 16 + 100 - 1 is 115 and 8 + 50 - 1 is 57.
  EXPECT_EQ(std::vector<int32_t>(p.rect, p.rect + 4), (std::vector<int32_t>{16, 8, 115, 57}));
  b.SetBrightness(-7);
  EXPECT_EQ(p.brightness, -1);
  b.SetBrightness(7);
  EXPECT_EQ(p.brightness, 1);
  // Percentages are scaled differently: 150 gives a chroma of 1.5 * 128 = 192, but a contrast of
  // plain 1.5.
  b.SetChroma(150);
  EXPECT_FLOAT_EQ(p.chroma, 192.0f);
  b.SetContrast(150);
  EXPECT_FLOAT_EQ(p.contrast, 1.5f);
  // The hue is in degrees, and its sine is stored alongside.
  b.SetHue(90);
  EXPECT_EQ(p.hue, 90);
  EXPECT_NEAR(p.hueSin, 1.0f, 1e-6);
  b.SetDepth(12);
  EXPECT_EQ(p.depth, 12);
  EXPECT_EQ(p.clipMax, 4095);
  // The low byte of 0x10C is 12, so the clip limit stays at 4095, or 2^12 - 1. A depth of 1 is not
  // accepted and falls back to 10 bits, with a limit of 1023.
  b.SetDepth(0x10C);
  EXPECT_EQ(p.clipMax, 4095);
  b.SetDepth(1);
  EXPECT_EQ(p.depth, 10);
  EXPECT_EQ(p.clipMax, 1023);
  // Switches are stored as 0 or 1, whatever nonzero value is passed.
  b.SetMatrixCorrect(5);
  EXPECT_EQ(p.matrixOn, 1);
  b.SetEnableLPF(0x101);
  EXPECT_EQ(p.lpfOn, 1);
  // The limits are unpacked from the lowest byte up, four from the first argument and then two
  // from the second.
  b.SetWBLimits(0x04030201u, 0x0605);
  EXPECT_EQ(std::vector<uint8_t>(p.wbLimits, p.wbLimits + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // LUT kind and D-range.
  struct Step {
    char op;  // 'k' SetLutKind, 'd' SetDRange
    int value, kind;
  } steps[] = {{'k', 0x105, 5}, {'d', 0, 5}, {'d', 2, 3}, {'k', 1, 3}, {'d', 1, 2}, {'d', 7, 7}, {'k', 1, 1}};
  for (const Step& s : steps) {
    if (s.op == 'k') b.SetLutKind(s.value);
    else b.SetDRange(s.value);
    EXPECT_EQ(p.lutKind, s.kind) << s.op << s.value;
  }
}

TEST_F(GpuBase, RequestsAndStickyFailure) {
  BaseUnderTest b;
  b.spec = MakeProxySpec(CudaModel::QxJ7, 640, 480, true, 10, 0);
  ASSERT_EQ(Code([&] { b.init(); }), 0);
  float r, g, bl;
  b.GetFrameWB(r, g, bl);
  // Selects the second frame request; the call before it used the default kind and sent the first.
  b.wbKind = 2;
  b.GetFrameWB(r, g, bl);
  EXPECT_EQ(r, 0.5f);
  EXPECT_EQ(bl, 2.0f);
  // The negative start shows that the window reaches the proxy as given, without clamping.
  b.GetAreaWB(-1, 2, 30, 40, r, g, bl);
  EXPECT_EQ(b.Fake().window, (std::vector<int32_t>{-1, 2, 30, 40}));
  float s[3] = {}, l[11] = {};
  // The sizes are in bytes: 3 floats make 12 and 11 floats make 44. The vertical set is sent
  // before the horizontal one.
  b.SetEnhanceCoef(s, sizeof s, l, sizeof l);
  EXPECT_EQ(b.Fake().kinds, (std::vector<int>{kReqGetFrameWB, kReqGetFrameWB2, kReqGetAreaWB, kReqSetEnhCoefV,
                                              kReqSetEnhCoefH}));
  EXPECT_EQ(b.Fake().sizes[3], 12u);
  EXPECT_EQ(b.Fake().sizes[4], 44u);
  // A failing reply is 221 with the wrapper's line; both enhancement
  // requests go out before either result is looked at.
  b.Fake().failAt = int(b.Fake().kinds.size());
  uint8_t buf[16] = {};
  // The line differs from wrapper to wrapper and so tells which one threw. SetDefect is given a
  // defect inside the window, because an empty list would send nothing and could not fail.
  struct Case {
    std::function<void()> call;
    int line;
  } cases[] = {
      {[&] { b.SetImage(buf, 16); }, 131},       {[&] { b.conv(buf, 16); }, 139},
      {[&] { b.GetBayerBuf(buf, 16); }, 92},     {[&] { b.GetYData(buf, 16); }, 84},
      {[&] { b.SetDefect({{320, 272}}); }, 122}, {[&] { b.SetLut(nullptr, 0); }, 163},
      {[&] { b.SetFpn(buf, 4, 4); }, 171},       {[&] { b.GetFrameWB(r, g, bl); }, 231},
      {[&] { b.GetAreaWB(0, 0, 1, 1, r, g, bl); }, 239}, {[&] { b.SetEnhanceCoef(s, 12, l, 44); }, 271},
  };
  for (const Case& c : cases) {
    std::string msg;
    int line = 0;
    EXPECT_EQ(Code(c.call, &msg, &line), 221) << c.line;
    EXPECT_EQ(msg, "cuda runtime error!");
    EXPECT_EQ(line, c.line);
  }
  EXPECT_EQ(b.Fake().kinds.back(), kReqSetEnhCoefH);
}

// ------------------------------------------------------------ converters

synth::SeriesRecording Make(const std::string& series, const std::string& device, int w = 320, int h = 240) {
  synth::SeriesOptions o;
  o.series = series;
  o.width = w;
  o.height = h;
  o.device = device;
  synth::SeriesRecording rec;
  std::string err;
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
  // recording is returned as it is.
  EXPECT_TRUE(synth::MakeSeries(o, rec, err)) << err;
  return rec;
}

// The converter gets plain pointers into the recording, which keeps ownership. The recording must
// outlive the converter, so callers declare it first.
std::unique_ptr<BaseFc> MakeGpu(const synth::SeriesRecording& r) {
  if (r.series.rfind("vq", 0) == 0)
    return std::make_unique<VqGPUFc>(r.gen.get(), r.play.get(), r.dsp.get(), r.fpn.get(), r.fsz.get(), 4);
  return std::make_unique<QxGPUFc>(r.gen.get(), r.play.get(), r.dsp.get(), r.fpn.get(), r.fsz.get(),
                                   r.defect.get(), 1);
}

using GpuConverters = GpuBase;

// Linux keeps one entry here for each thread of the process.
size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(GpuConverters, NoDeviceRefusesConstruction) {
  // This machine's own check (no device here): 222 and no thread started.
  if (!fs::exists("/dev/nvidia0")) {
    // A null check brings back the real one in place of the yes from SetUp.
    zen::gpu::SetEnvironmentCheck(nullptr);
    auto rec = Make("qx10", "qx3 ");
    // Counted after the recording is made, so threads started for it would not be blamed on the
    // converter.
    const size_t before = Threads();
    std::string msg, src;
    int line = 0;
    EXPECT_EQ(Code([&] { MakeGpu(rec); }, &msg, &line, &src), 222);
    EXPECT_EQ(msg, "GPU not available.");
    EXPECT_EQ(src, "GPUBaseFc");
    EXPECT_EQ(line, 23);
    EXPECT_EQ(Threads(), before);
  }
  // From here on the refusal is forced, so this part also runs on a machine with a device.
  zen::gpu::SetEnvironmentCheck([] { return false; });
  for (const char* series : {"qx10", "vq10"}) {
    auto rec = Make(series, "");
    std::string msg;
    int line = 0;
    EXPECT_EQ(Code([&] { MakeGpu(rec); }, &msg, &line), 222) << series;
    EXPECT_EQ(msg, "GPU not available.");
    EXPECT_EQ(line, 23);
  }
}

TEST_F(GpuConverters, KindAndModelByDeviceType) {
  // Several device types share a model, such as qxj8 and qxj9. The full size is expected to follow
  // the model, and it differs from the size of the recording.
  struct Case {
    const char* series;
    const char* device;
    int kind;
    CudaModel model;
    int fullW, fullH;
  } cases[] = {
      {"qx10", "qx3 ", 13, CudaModel::QxJ7, 1280, 1024},   {"qx10", "qxl8", 13, CudaModel::Qx7300, 512, 512},
      {"qx10", "qxj8", 13, CudaModel::QxJ8, 1280, 1024},   {"qx10", "qxj9", 13, CudaModel::QxJ8, 1280, 1024},
      {"qx10", "qxn3", 13, CudaModel::QxLT3QD9, 640, 480}, {"vq10", "vq4 ", 12, CudaModel::Vq4, 1280, 1024},
      {"vq10", "vq6 ", 12, CudaModel::Vq4, 1280, 1024},    {"vq10", "vq9 ", 12, CudaModel::Vq4, 1280, 1024},
  };
  status = 0;  // the proxy never runs: init stops at 220 after creating it
  for (const Case& c : cases) {
    auto rec = Make(c.series, c.device, c.model == CudaModel::Qx7300 ? 256 : 320, 240);
    auto fc = MakeGpu(rec);
    EXPECT_EQ(fc->kind, c.kind);
    EXPECT_TRUE(fc->IsGPUConverter());
    EXPECT_FALSE(fc->cpuPlanes);
    // Drops the specs of earlier passes, so that the count below covers this init alone.
    made.clear();
    EXPECT_EQ(Code([&] { fc->init(); }), 220) << c.device;
    // An ASSERT, because the checks below read the first element.
    ASSERT_EQ(made.size(), 1u) << c.device;
    EXPECT_EQ(made[0].model, c.model) << c.device << " " << CudaProxyName(made[0].model);
    EXPECT_EQ(made[0].fullWidth, c.fullW) << c.device;
    EXPECT_EQ(made[0].fullHeight, c.fullH) << c.device;
    EXPECT_EQ(made[0].dispWidth, rec.fsz->GetDispWidth());
  }
  // Devices outside the groups: 213 before any proxy exists.
  for (auto [series, device] : {std::pair{"qx10", "qx4 "}, std::pair{"vq10", "vqe3"}}) {
    auto rec = Make(series, device);
    auto fc = MakeGpu(rec);
    made.clear();
    std::string msg;
    int line = 0;
    EXPECT_EQ(Code([&] { fc->init(); }, &msg, &line), 213) << device;
    EXPECT_EQ(msg, "Not support Device Type!");
    EXPECT_EQ(line, 67);
    EXPECT_TRUE(made.empty());
  }
}

}  // namespace
