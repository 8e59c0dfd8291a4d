// The Vq unpackers against an independent numpy decoder, and fcconv's series
// outputs checked with ImageMagick and Pillow.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "pipeline/C5281VqFc.h"

namespace fs = std::filesystem;

namespace {

const std::string kSeriesOracle = std::string(ZEN_SOURCE_DIR) + "/converter/pipeline/tests/oracle/";
const std::string kSeriesFcconv = std::string(ZEN_BINARY_DIR) + "/converter/pipeline/fcconv";

// Runs a command line through the shell and returns its output, with stderr merged in so that
// error texts can be searched. A wrong exit code is recorded as a failure but does not stop the
// test.
std::string SeriesShell(const std::string& cmd, int want = 0) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  // pclose returns a wait status, not the exit code, hence the macro. The message prints the raw
  // status, in which an exit code of 2 appears as 512.
  if (WEXITSTATUS(rc) != want) ADD_FAILURE() << cmd << " exited " << rc << "\n" << out;
  return out;
}

class SeriesOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/series_oracle.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(SeriesOracle, VqUnpackEqualsNumpyDecoder) {
  // head and kind name the same unpacker twice, once for the Python script and once for
  // C5281VqNew, so they must be changed together: vq4 is 0, n2r6 is 1 and d7t2 is 2.
  struct Case { const char* head; int kind, bits, w, h; uint16_t readout; };
  const Case cases[] = {{"vq4", 0, 8, 64, 48, 0},     {"vq4", 0, 10, 64, 48, 0},   {"vq4", 0, 12, 64, 48, 0},
                        {"n2r6", 1, 8, 40, 30, 0},    {"n2r6", 1, 10, 40, 30, 0},  {"d7t2", 2, 8, 64, 48, 0x1B0F},
                        {"d7t2", 2, 10, 64, 48, 0x1B0F}, {"d7t2", 2, 10, 32, 32, 0x72FF}};
  // The seed is fixed, so a failing case can be repeated. The generator runs on across the cases,
  // so adding one in the middle changes the input of those after it.
  std::mt19937 rng(7);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + " " + std::to_string(c.bits));
    auto u = C5281VqNew(c.kind, c.bits, uint16_t(c.w), uint16_t(c.h), 10, c.readout);
    ASSERT_TRUE(u);
    std::vector<uint8_t> packed(u->GetPackedSize());
    // Random bytes instead of a packed picture: both decoders have to agree on arbitrary bit
    // patterns, and no packer is needed whose own error could hide one in the unpacker.
    for (auto& b : packed) b = uint8_t(rng());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(P("in.bin"), std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    std::vector<uint16_t> mine(size_t(c.w) * c.h, 0);
    ASSERT_TRUE(u->Decompress(mine.data(), packed.data()));
    SeriesShell(std::string(ZEN_PYTHON) + " " + kSeriesOracle + "vq_decode.py " + c.head + " " + std::to_string(c.bits) + " " +
          std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.readout) + " 10 " + P("in.bin") + " " +
          P("out.bin"));
    std::ifstream in(P("out.bin"), std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked first so that the indexing below stays inside b.
    ASSERT_EQ(b.size(), mine.size() * 2);
    // The script's samples are little-endian pairs. The casts to uint8_t matter because char may
    // be signed, and a byte such as 0x90 would otherwise extend its sign into the upper bits.
    for (size_t i = 0; i < mine.size(); ++i)
      ASSERT_EQ(mine[i], uint16_t(uint8_t(b[2 * i]) | (uint8_t(b[2 * i + 1]) << 8))) << i;
  }
}

TEST_F(SeriesOracle, FcconvSeriesSizes) {
  struct Run { const char* args; const char* size; };
  // Sizes are those of the finished picture. Line doubling gives 2 * (217 - 1) = 432 rows, the
  // stretch gives 240 * 8 / 5 = 384, and a quarter turn then swaps the sides, so 640 x 240 at
  // angle 90 ends as 384 x 640.
  const Run runs[] = {
      {"--synthetic vq12:1024x1024:bars --head vq4", "1024 1024"},
      {"--synthetic vq10:640x480:bars --head vq4 --device vq6 --angle 270", "640 480"},
      {"--synthetic vq10:640x480:bars --head vq4 --device vq6", "480 640"},
      {"--synthetic vq8:64x64:ramp --head d7t2 --readout 0x1B0F", "64 64"},
      {"--synthetic vq10:96x64:bars --head n2r6", "96 64"},
      {"--synthetic tov10:640x240:bars --angle 90", "384 640"},
      {"--synthetic t3:640x480:bars --device vqe3", "640 480"},
      {"--synthetic t3:640x480:bars", "640 480"},
      {"--synthetic raw8:640x480:ramp --class 0", "640 480"},
      {"--synthetic jo8:572x217:bars", "572 432"},
      {"--synthetic jo8:640x240:bars --device VD6", "640 384"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.args);
    SeriesShell(kSeriesFcconv + " " + r.args + " --out " + P("o.bmp"));
    // The format string has no newline, so the output can be compared with the size text as it is.
    EXPECT_EQ(SeriesShell("identify -format '%w %h' " + P("o.bmp")), r.size);
  }
  // A head that cannot take the data is refused with the value named.
  const std::string msg = SeriesShell(kSeriesFcconv + " --synthetic vq8:64x64:ramp --head d7t2 --readout 0x1B0E --out " + P("x.bmp"), 2);
  EXPECT_NE(msg.find("readout"), std::string::npos) << msg;
}

TEST_F(SeriesOracle, GeneratedRecordingsOfEverySeries) {
  const std::string gen = std::string(ZEN_BINARY_DIR) + "/tools/vsffgen/vsffgen";
  // The generator is a separate tool, and a build without it skips this test instead of failing
  // it.
  if (!fs::exists(gen)) GTEST_SKIP() << "no vsffgen";
  struct Rec { const char* args; const char* size; };
  const Rec recs[] = {
      {"--series t3 --width 640 --height 480", "640 480"},
      {"--series t3 --device vqe3 --width 640 --height 480", "640 480"},
      {"--series vq --pixel-bits 8 --width 640 --height 480", "640 480"},
      {"--series vq --pixel-bits 10 --width 640 --height 480", "640 480"},
      {"--series vq --pixel-bits 12 --width 640 --height 480", "640 480"},
      {"--series vq1 --width 640 --height 480", "640 480"},
      {"--series jo --width 572 --height 217", "572 432"},
      {"--series vd6 --width 640 --height 240", "640 384"},
      {"--series qx --device qxm3 --width 640 --height 480", "640 384"},
  };
  for (const auto& r : recs) {
    SCOPED_TRACE(r.args);
    SeriesShell(gen + " " + r.args + " " + P("r.vsf"));
    // No head or device is passed here, unlike in the synthetic runs: the converter has to work
    // from the recording itself.
    SeriesShell(kSeriesFcconv + " " + P("r.vsf") + " --frame 0 --class 1 --out " + P("r.bmp"));
    EXPECT_EQ(SeriesShell("identify -format '%w %h' " + P("r.bmp")), r.size);
  }
  // A series the converter does not take must end with exit code 2 and be named in the message.
  SeriesShell(gen + " --series z8 --width 64 --height 64 " + P("z.vsf"));
  EXPECT_NE(SeriesShell(kSeriesFcconv + " " + P("z.vsf") + " --frame 0 --out " + P("z.bmp"), 2).find("z8"), std::string::npos);
}

TEST_F(SeriesOracle, RawImageFile) {
  // Header: tag, byte order, device, data start, first frame, count, width,
  // height, frame length (big-endian), colour type byte.
  const uint32_t W = 320, H = 240;
  std::vector<uint8_t> f(512, 0);
  std::memcpy(f.data(), "vemRAWIM", 8);
  std::memcpy(f.data() + 8, "MMMM", 4);
  std::memcpy(f.data() + 20, "raw1", 4);
  // Writes big-endian, highest byte first: 320 is stored as 00 00 01 40.
  auto put = [&](size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[off + i] = uint8_t(v >> (24 - 8 * i));
  };
  put(24, 512);
  put(28, 0);
  put(32, 2);
  put(36, W);
  put(40, H);
  put(44, W * H);
  f[49] = 2;
  // Both frames carry the same left-to-right ramp, from 0 to 319 * 255 / 320 = 254, which fits a
  // byte.
  for (uint32_t k = 0; k < 2 * W * H; ++k) f.push_back(uint8_t((k % W) * 255 / W));
  std::ofstream(P("r.raw"), std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  for (int cls : {0, 1}) {
    // Frames count from 0, so this is the second one. It starts at 512 + 320 * 240 = 77312, so the
    // data start and the frame length in the header both matter.
    SeriesShell(kSeriesFcconv + " " + P("r.raw") + " --frame 1 --class " + std::to_string(cls) + " --out " + P("r.bmp"));
    EXPECT_EQ(SeriesShell("identify -format '%w %h' " + P("r.bmp")), "320 240");
  }
}

TEST_F(SeriesOracle, SidewaysHeadTurnedBackEqualsUprightHead) {
  SeriesShell(kSeriesFcconv + " --synthetic vq10:640x480:bars --head vq4 --device vq6 --angle 270 --out " + P("vq6.bmp"));
  SeriesShell(kSeriesFcconv + " --synthetic vq10:640x480:bars --head vq4 --out " + P("vq4.bmp"));
  // Compares decoded pixels, not files, so header differences do not count. The sizes are compared
  // as well because 640 x 480 and 480 x 640 give equally long byte strings.
  const std::string r = SeriesShell(std::string(ZEN_PYTHON) +
                              " -c \"from PIL import Image; import sys; a=Image.open(sys.argv[1]).convert('RGB'); "
                              "b=Image.open(sys.argv[2]).convert('RGB'); print(a.size==b.size and a.tobytes()==b.tobytes())\" " +
                              P("vq6.bmp") + " " + P("vq4.bmp"));
  EXPECT_EQ(r, "True\n");
}

TEST_F(SeriesOracle, WhiteBalanceLoopGreysTheCast) {
  const std::string loop = SeriesShell(kSeriesFcconv + " --synthetic vq10:256x256:cast --head vq4 --awb 20 --out " + P("awb.bmp"));
  const std::string none = SeriesShell(kSeriesFcconv + " --synthetic vq10:256x256:cast --head vq4 --awb 0 --out " + P("awb0.bmp"));
  // The log has to show a first step and a stopped loop, while the run with --awb 0 must print no
  // step.
  EXPECT_NE(loop.find("awb frame 1: gains"), std::string::npos) << loop;
  EXPECT_NE(loop.find("running 0"), std::string::npos) << loop;
  EXPECT_EQ(none.find("awb frame"), std::string::npos) << none;
  // Mean |R-G| + |B-G| at the patch centres, by Pillow.
  const std::string py =
      " -c \"from PIL import Image; import sys\n"
      "def err(f):\n"
      "  p=Image.open(f).convert('RGB').load(); e=0\n"
      "  for cy in range(8):\n"
      "    for cx in range(8):\n"
      "      r,g,b=p[cx*32+16, cy*32+16]; e+=abs(r-g)+abs(b-g)\n"
      "  return e/64\n"
      "print(err(sys.argv[1]) < err(sys.argv[2]), err(sys.argv[2]) > 3)\" ";
  EXPECT_EQ(SeriesShell(std::string(ZEN_PYTHON) + py + P("awb.bmp") + " " + P("awb0.bmp")), "True True\n");
}

}  // namespace
