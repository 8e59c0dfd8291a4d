// The turned outputs against numpy: a 64 x 50 recording converted through
// ConvertDIBitmap at 0, 90, 180 and 270 degrees, saved as .bmp, read back
// with PIL; the turned pictures must equal numpy.rot90 of the upright one
// (k = 3, 2, 1), and the image tool must report the turned size of the
// picture qxconv saves.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeFc.h"
#include "ObjectTestSupport.h"
#include "QxVsffFc.h"
#include "VsffGen.h"
#include "zen/dib/dib.h"

namespace fs = std::filesystem;
using namespace zen::com;
using namespace zen::qxfc;

namespace {

// numpy.rot90 turns counter-clockwise, so k = 3 is a quarter turn clockwise, the direction angle
// 90 stands for. The two asserts guard the comparison itself: a single-coloured picture would
// equal its own half turn and prove nothing. A mismatch or a failed assert ends with a non-zero
// exit code, and "ok" is printed only after the three turns have matched.
const char kStrideScript[] = R"PY(
import sys, numpy
from PIL import Image
d = sys.argv[1]
a0 = numpy.asarray(Image.open(d + "/r0.bmp").convert("RGB"))
assert a0.shape == (50, 64, 3), a0.shape
assert len(numpy.unique(a0.reshape(-1, 3), axis=0)) > 16, "flat picture"
for angle, k in ((90, 3), (180, 2), (270, 1)):
    a = numpy.asarray(Image.open(d + "/r%d.bmp" % angle).convert("RGB"))
    e = numpy.rot90(a0, k)
    if a.shape != e.shape or not numpy.array_equal(a, e):
        print("mismatch at", angle, a.shape, e.shape)
        sys.exit(1)
print("ok")
)PY";

// When popen fails, the result is empty and *code keeps the caller's value, which is why the tests
// start it at -1.
std::string Capture(const std::string& cmd, int* code) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the command and returns a wait status, not an exit code, so it has to be
  // decoded; a command ended by a signal counts as -1.
  const int rc = ::pclose(p);
  *code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Writes a new recording into a test directory before each test and removes the directory
// afterwards. 64 x 50 is not square, so a quarter turn must change the shape, and 50 pixels of 3
// bytes need row padding where 64 do not.
class StrideOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("qxfc-oracle-");
    VsffGenOptions o;
    o.series = "qx";
    o.width = 64;
    o.height = 50;
    o.frames = 4;
    rec_ = (dir_ / "qx64x50.vsf").string();
    WriteSyntheticVsff(rec_, o);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::string rec_;
};

TEST_F(StrideOracle, TurnedOutputsEqualNumpyRot90) {
  FakeFcCell cell({});
  IQxVsffFc* fc = nullptr;
  ASSERT_EQ(ComObject<qxfc_impl::CQxVsffFc>::CreateInstance(IID_IQxVsffFc, reinterpret_cast<void**>(&fc)), S_OK);
  BSTR p = BstrFromUtf8(rec_);
  fc->Open(p);
  SysFreeString(p);
  fc->put_CurrentFrame(1);
  for (int16_t angle : {int16_t(0), int16_t(90), int16_t(180), int16_t(270)}) {
    ASSERT_EQ(fc->put_ConvertAngle(angle), S_OK);
    int32_t size = 0;
    // A null buffer asks for the size alone; it is asked again at each angle because the turn
    // changes the row length.
    fc->GetConvImage(2, &size, nullptr);
    // A 40-byte header plus rows padded to 4 bytes. Upright, 64 * 3 = 192 needs no padding, giving
    // 40 + 9600 = 9640; turned, 50 * 3 = 150 becomes 152, giving 40 + 9728 = 9768.
    EXPECT_EQ(size, angle % 180 ? 40 + 152 * 64 : 40 + 192 * 50);
    std::vector<uint8_t> buf(static_cast<std::size_t>(size));
    ASSERT_EQ(fc->ConvertDIBitmap(reinterpret_cast<int32_t*>(buf.data()), size), S_OK);
    // Appended, not "r" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    zen::DibImage::Parse(buf).SaveBmp(dir_ / (std::string("r").append(std::to_string(angle)) + ".bmp"));
  }
  fc->Release();
  const fs::path script = dir_ / "oracle.py";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kStrideScript, f);
    std::fclose(f);
  }
  int code = -1;
  // stderr is merged in so that a Python traceback shows up in the failure message; it also means
  // that a stray warning breaks the exact match with "ok" below.
  const std::string out = Capture(std::string(ZEN_PYTHON) + " " + script.string() + " " + dir_.string() + " 2>&1", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

TEST_F(StrideOracle, ImageToolSeesTheTurnedPicture) {
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  int code = -1;
  // The registration and the qxconv run below are separate processes that inherit
  // ZENTARO_REGISTRY, so both get the same reg.db path inside the test directory.
  Capture(std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " 2>&1", &code);
  ASSERT_EQ(code, 0);
  const std::string out = (dir_ / "a.bmp").string();
  Capture(std::string(QXCONV) + " dump " + rec_ + " --angle 90 --out " + out + " 2>&1", &code);
  ASSERT_EQ(code, 0);
  // The doubled backslash leaves \n for identify itself to expand. The 64 x 50 recording has to
  // come out 50 wide and 64 high.
  EXPECT_EQ(Capture("identify -format '%w %h\\n' " + out, &code), "50 64\n");
  EXPECT_EQ(code, 0);
  ::unsetenv("ZENTARO_REGISTRY");
}

}  // namespace
