// Checks against independent references: a numpy model of every tone table
// and of the colour adjustment, a numpy scene developed end to end through
// krd_develop and read back with Pillow, and ImageMagick / file(1) on the
// bitmaps krd_develop writes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "internal.hpp"
#include "krd_test_util.hpp"

namespace fs = std::filesystem;
using krdtest::Session;

namespace {

struct RunResult {
  int status;
  std::string out;
};

// Runs the command and returns its exit code with stdout and stderr joined in one string. Reading
// goes on to the end of the output before pclose waits for the child. A status of -1 means that it
// could not be started or did not exit normally, for instance on a signal.
RunResult Shell(const std::string& cmd) {
  RunResult r{-1, ""};
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The process id keeps test programs running side by side from sharing a file; names must still
// differ within one process.
fs::path Temp(const std::string& name) {
  return fs::temp_directory_path() / ("krd-" + std::to_string(::getpid()) + "-" + name);
}

const std::string kScript = std::string(ZEN_SOURCE_DIR) + "/rawconv/tests/tone_oracle.py";
const std::string kMosaic = std::string(ZEN_SOURCE_DIR) + "/rawconv/tools/krd_mosaic.py";

}  // namespace

// Writes each case as one text line and leaves the judging to the script, which recomputes the
// results with numpy. A T line holds the settings and then the table; a C line holds the input
// colour, the settings and limits, and then the results. The script depends on this order of
// fields.
TEST(KrdOracle, EveryToneTableAndColourCaseMatchesNumpy) {
  Session s;
  const fs::path file = Temp("tone.txt");
  std::ofstream out(file);
  int tables = 0;
  struct Custom { int lo, hi, gamma; };
  // Besides plain levels these cover equal and reversed ones, levels outside the signal range, and
  // gammas of zero and below, the inputs where the custom table's own limits come into play.
  const Custom customs[] = {{0, 1023, 100}, {500, 500, 100}, {1023, 1023, 45}, {800, 200, 220},
                            {300, 700, 0},  {-50, 2000, 150}, {4095, 4095, 100}, {100, 3000, -40}};
  for (int key : {1, 10, 3, 4}) {
    const int32_t h = s.Open(key);
    krd::Handle& hd = *krd::FindHandle(h);
    for (int depth : {10, 12}) {
      if (depth == 12 && (key == 3 || key == 4 || key == 10)) continue;
      ASSERT_EQ(sdp_set_depth(h, depth), depth);
      for (int out16 : {0, 1})
        for (int lut : {4, 7, 9})
          for (int dres : {0, 2, 3, 6})
            for (int gain : {0, 6, 12})
              for (int gamma : {0, 2, 4})
                for (int knee : {0, 1})
                  for (const Custom& c : customs) {
                    // The custom levels matter to lut 9 alone, so the other two run with the first
                    // entry only. That makes 1 + 1 + 8 = 10 runs for each combination of the other
                    // settings, and 7200 tables in all.
                    if (lut != 9 && &c != &customs[0]) continue;
                    sdp_set_lut(h, lut);
                    sdp_set_dres(h, dres);
                    sdp_set_gain(h, gain);
                    sdp_set_gamma(h, gamma);
                    sdp_set_knee(h, knee);
                    sdp_set_custom_lut(h, c.lo, c.hi, c.gamma);
                    const krd::ToneSpec spec = krd::MakeToneSpec(hd, out16 != 0);
                    out << "T " << key << ' ' << depth << ' ' << out16 << ' ' << lut << ' ' << dres << ' ' << gain
                        << ' ' << gamma << ' ' << knee << ' ' << c.lo << ' ' << c.hi << ' ' << c.gamma;
                    for (int k = 0; k < spec.entries; ++k) out << ' ' << krd::ToneEntry(spec, k);
                    out << '\n';
                    ++tables;
                  }
    }
    sdp_close(h);
  }
  // Colour adjustment: random tabled colours and settings on both scales.
  std::mt19937 rng(1234);
  // The seed is fixed, but the distribution's mapping differs between standard libraries, so the
  // colours may too; this does no harm, since the inputs travel in the file.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const krd::OutputLimits limits[] = {{255, 127, -128, 250, 230, 232}, {1096, 548, -548, 1080, 1000, 1008},
                                      {4159, 2079, -2080, 3814, 2156, 2176}};
  int cases = 0;
  for (int i = 0; i < 3000; ++i) {
    const krd::OutputLimits lim = limits[i % 3];
    // Neutral values (contrast 128, brightness 0, chroma 128, hue 0) are drawn more often than
    // chance would give, so runs with a step at rest are common. Key 9 is favoured as well, since
    // it clips differently from key 1.
    krd::ColourAdjust a{lim, pick(0, 3) == 0 ? 9 : pick(1, 10), pick(1, 2),
                        pick(0, 3) == 0 ? 128 : pick(0, 400), pick(0, 2) == 0 ? 0 : pick(-255, 255),
                        pick(0, 2) == 0 ? 128 : pick(0, 256), pick(0, 2) == 0 ? 0 : pick(-461, 460)};
    int32_t r = pick(0, lim.white), g = pick(0, lim.white), b = pick(0, lim.white);
    // Greys from just under the highlight level up to white, which random triples would rarely
    // hit.
    if (i % 7 == 0) r = g = b = pick(lim.highlight - 5, lim.white);
    const int32_t r0 = r, g0 = g, b0 = b;
    const int16_t kept = krd::AdjustColour(a, r, g, b);
    out << "C " << r0 << ' ' << g0 << ' ' << b0 << ' ' << a.key << ' ' << a.colourKind << ' ' << a.contrast << ' '
        << a.brightness << ' ' << a.chroma << ' ' << a.hue << ' ' << lim.white << ' ' << lim.chromaMax << ' '
        << lim.chromaMin << ' ' << lim.clip << ' ' << lim.highlight << ' ' << lim.fadeStart << ' ' << kept << ' '
        << r << ' ' << g << ' ' << b << '\n';
    ++cases;
  }
  // The script reads the file by name, so the stream must be closed and its buffer written out
  // first.
  out.close();
  const RunResult r = Shell(std::string(ZEN_PYTHON) + " " + kScript + " " + file.string());
  // The comparison covers stderr too, so a Python warning fails the test. The two counts show that
  // the script went through the whole file.
  EXPECT_EQ(r.out, "OK " + std::to_string(tables) + " " + std::to_string(cases) + "\n");
  fs::remove(file);
}

TEST(KrdOracle, IndependentSceneDevelopsWithinTwoLevels) {
  const fs::path raw = Temp("scene.s16"), bmp = Temp("scene.bmp");
  ASSERT_EQ(Shell(std::string(ZEN_PYTHON) + " " + kMosaic + " make " + raw.string()).status, 0);
  const RunResult dev = Shell(std::string(KRD_DEVELOP) + " --key 9 --w 640 --h 480 --in " + raw.string() +
                            " --lut 7 --gamma 0 --enh 0 --out " + bmp.string());
  ASSERT_EQ(dev.status, 0) << dev.out;
  const RunResult chk = Shell(std::string(ZEN_PYTHON) + " " + kMosaic + " check " + bmp.string());
  ASSERT_EQ(chk.status, 0) << chk.out;
  // std::stod takes the leading number of the output, so the script has to print the share before
  // any other text.
  const double share = std::stod(chk.out);
  EXPECT_GE(share, 0.99) << chk.out;
  fs::remove(raw);
  fs::remove(bmp);
}

TEST(KrdOracle, DevelopedBitmapsReadBackWithImageTools) {
  const fs::path bmp = Temp("k1.bmp");
  const RunResult dev = Shell(std::string(KRD_DEVELOP) + " --key 1 --synthetic bars --out " + bmp.string());
  ASSERT_EQ(dev.status, 0) << dev.out;
  EXPECT_EQ(Shell("identify -format '%m %w %h\\n' " + bmp.string()).out, "BMP3 1280 1024\n");
  const RunResult f = Shell("file -b " + bmp.string());
  // rfind with position 0 tests for a prefix, because file(1) may add further details after the
  // size.
  EXPECT_EQ(f.out.rfind("PC bitmap, Windows 3.x format, 1280 x 1024 x 24", 0), 0u) << f.out;
  fs::remove(bmp);
}

TEST(KrdOracle, DevelopToolErrors) {
  const fs::path raw = Temp("short.s16"), out = Temp("x.raw");
  { std::ofstream(raw, std::ios::binary) << std::string(100, '\0'); }
  // Sixteen by sixteen samples of two bytes need 512. The tool answers 2 for this and for an
  // unknown option, but 1 when the input is no regular file or the library refuses a key or code.
  RunResult r = Shell(std::string(KRD_DEVELOP) + " --key 9 --w 16 --h 16 --in " + raw.string() + " --out " + out.string());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("has 100 bytes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("needs 512"), std::string::npos) << r.out;
  // A folder given as the frame: said so, not an escaped stream failure.
  r = Shell(std::string(KRD_DEVELOP) + " --key 9 --w 16 --h 16 --in " + fs::temp_directory_path().string() +
            " --out " + out.string());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
  r = Shell(std::string(KRD_DEVELOP) + " --key 11 --synthetic ramp --out " + out.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("KRD_E_BAD_KEY"), std::string::npos) << r.out;
  r = Shell(std::string(KRD_DEVELOP) + " --key 9 --synthetic ramp --gamma 3 --out " + out.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("KRD_E_CODE"), std::string::npos) << r.out;
  r = Shell(std::string(KRD_DEVELOP) + " --key 9 --bogus");
  EXPECT_EQ(r.status, 2);
  // Packed output types and the measured gains.
  r = Shell(std::string(KRD_DEVELOP) + " --key 9 --synthetic flat:400 --btype 6 --wb frame --out " + out.string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("gains 1.000000 1.000000 1.000000 (0x00010000 0x00010000 0x00010000)"), std::string::npos)
      << r.out;
  EXPECT_EQ(fs::file_size(out), 640u * 480 * 6);
  fs::remove(raw);
  fs::remove(out);
}
