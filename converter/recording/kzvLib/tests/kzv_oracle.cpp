// Cross-checks against independent implementations: Python's crcmod and a
// Python transcription of the blending formula (run by /usr/bin/python3),
// Boost.CRC, and OpenCV's rotate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/crc.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "kzvLib/Crc32.h"
#include "kzvLib/InterpolateFpn.h"
#include "kzvLib/RotateCopy.h"
#include "scratch_dir.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace {

// The test's own folder in the temporary directory, removed with it.
struct Scratch : zen::testing::ScratchDir {
  Scratch() : ScratchDir("kzvoracle.") {}
  fs::path operator/(const char* name) const { return path() / name; }
};

// Runs a Python script with arguments and returns its standard output.
std::string RunPython(const fs::path& script, const std::vector<std::string>& args) {
  // Single quotes keep a path with spaces in one argument; the arguments themselves must hold no
  // single quote.
  std::string cmd = std::string(ZEN_PYTHON) + " '" + script.string() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  FILE* p = popen(cmd.c_str(), "r");
  // An empty result fails the callers' final count check, so a script that never started cannot
  // pass unnoticed.
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The output is drained first, because a child blocked on a full pipe would never finish and
  // pclose waits for it.
  int rc = pclose(p);
  EXPECT_EQ(rc, 0) << "python failed: " << cmd;
  return out;
}

// The temporary stream closes at the end of the statement, so the text is on disk before a script
// opens it.
void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// The buffers go to Python in one file, as a length followed by that many bytes, and one checksum
// line per buffer comes back in the same order. Boost computes a second opinion in this process,
// so a mismatch with just one of them points at that side.
TEST(KzvCrcOracle, SeededBuffersAgainstCrcmodAndBoost) {
  Scratch tmp;
  std::mt19937 rng(20240601);
  std::uniform_int_distribution<size_t> length(0, 70000);
  std::vector<std::vector<uint8_t>> buffers(200);
  std::ofstream blob(tmp / "buffers.bin", std::ios::binary);
  for (size_t i = 0; i < buffers.size(); ++i) {
    size_t n = i < 2 ? i : length(rng);  // an empty and a one-byte buffer first
    buffers[i].resize(n);
    for (auto& b : buffers[i]) b = uint8_t(rng());
    char len[4];
    // The script unpacks this length as '<I', four bytes in little-endian order, so both sides
    // must change together.
    zen::store_le32(len, uint32_t(n));
    blob.write(len, 4);
    blob.write(reinterpret_cast<const char*>(buffers[i].data()), std::streamsize(n));
  }
  // Without the close, the tail of the data could still sit in the stream's buffer when Python
  // reads the file.
  blob.close();

  WriteText(tmp / "crc.py", R"PY(
import struct, sys
import crcmod.predefined
crc = crcmod.predefined.mkPredefinedCrcFun('crc-32-mpeg')
data = open(sys.argv[1], 'rb').read()
pos = 0
while pos < len(data):
    (n,) = struct.unpack_from('<I', data, pos)
    pos += 4
    reg = crc(data[pos:pos + n])
    pos += n
    # The stored checksum is the register with its bytes reversed.
    print('%08x' % int.from_bytes(reg.to_bytes(4, 'big'), 'little'))
)PY");
  std::istringstream lines(RunPython(tmp / "crc.py", {(tmp / "buffers.bin").string()}));
  size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    // Guards the index below in case the script prints more lines than there are buffers; the
    // check after the loop catches fewer.
    ASSERT_LT(i, buffers.size());
    const auto& b = buffers[i];
    const uint32_t ours = Crc32(b.size(), b.data());
    EXPECT_EQ(ours, uint32_t(std::stoul(line, nullptr, 16))) << "buffer " << i << " of " << b.size();
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> boostCrc;
    boostCrc.process_bytes(b.data(), b.size());
    // Crc32 returns the register with its bytes reversed: a register of 0x12345678 would come back
    // as 0x78563412. For the empty buffer the register keeps its start value 0xFFFFFFFF, which
    // reads the same both ways.
    EXPECT_EQ(ours, __builtin_bswap32(boostCrc.checksum())) << "buffer " << i;
  }
  EXPECT_EQ(i, buffers.size());
}

TEST(KzvInterpolateOracle, SeededInputsAgainstPythonReference) {
  Scratch tmp;
  std::mt19937 rng(4242);
  struct Input {
    int kind;  // 0: unsigned 12-bit, 1: signed 11-bit
    uint16_t x[4];
    int32_t a, b, c;
  };
  std::vector<Input> inputs(10000);
  // Mixes zero, small, moderate and extreme weights, since purely random 32-bit values would
  // hardly ever hit c = 0 or a tiny divisor. In case 4 the parity of i picks the extreme; as a, b
  // and c use i, i + 1 and i + 2, an even i can give INT32_MAX, INT32_MIN, INT32_MAX.
  auto weight = [&](int i) -> int32_t {
    switch (rng() % 6) {
      case 0: return 0;
      case 1: return int32_t(rng() % 9) - 4;                 // tiny, sign mixed
      case 2: return int32_t(rng() % 1024) - 512;             // the converters' range
      case 3: return int32_t(rng() % 200001) - 100000;
      case 4: return i % 2 ? INT32_MIN : INT32_MAX;
      default: return int32_t(rng());                         // anything
    }
  };
  std::ostringstream text;
  for (int i = 0; i < int(inputs.size()); ++i) {
    Input& in = inputs[i];
    in.kind = int(rng() % 2);
    // About a third of the samples stay within 12 bits; the rest use all 16, so out-of-range input
    // is covered too.
    for (auto& v : in.x) v = uint16_t(rng() % 3 == 0 ? rng() % 4096 : rng());
    in.a = weight(i);
    in.b = weight(i + 1);
    in.c = weight(i + 2);
    text << in.kind << ' ' << in.x[0] << ' ' << in.x[1] << ' ' << in.x[2] << ' ' << in.x[3] << ' '
         << in.a << ' ' << in.b << ' ' << in.c << '\n';
  }
  WriteText(tmp / "in.txt", text.str());
  // Python's // rounds down where C++ division truncates toward zero, hence tdiv: for -384 / 256
  // it gives -1, while // would give -2. With c = 0 the script prints x00 as it was stored,
  // without sign handling or clamping.
  WriteText(tmp / "fpn.py", R"PY(
import sys

def tdiv(n, d):
    q = abs(n) // abs(d)
    return q if (n >= 0) == (d > 0) else -q

def load(kind, v):
    if kind == 0:
        return v
    s = v - 0x10000 if v & 0x8000 else v
    if s & 0x400:
        s |= ~0x3FF
    return s

for line in open(sys.argv[1]):
    kind, x00, x01, x10, x11, a, b, c = map(int, line.split())
    if c == 0:
        print(x00)
        continue
    x00, x01, x10, x11 = (load(kind, v) for v in (x00, x01, x10, x11))
    u = x00 * 256 + a * (x01 - x00)
    v = x10 * 256 + a * (x11 - x10)
    w = tdiv(b * (v - u) + tdiv(c, 2), c)
    r = tdiv(w + u + 128, 256)
    if kind == 0:
        r = min(max(r, 0), 4095)
    else:
        r = min(max(r, -1024), 1023) & 0xFFFF
    print(r)
)PY");
  std::istringstream lines(RunPython(tmp / "fpn.py", {(tmp / "in.txt").string()}));
  size_t i = 0;
  int wide = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    ASSERT_LT(i, inputs.size());
    const Input& in = inputs[i];
    uint16_t out = 0xBEEF;
    // The two functions share a signature, so the kind can choose between them; single samples are
    // passed as tables of length 1.
    auto fn = in.kind == 0 ? InterpolateFpn12 : InterpolateFpnSigned11;
    ASSERT_EQ(fn(&out, &in.x[0], &in.x[1], &in.x[2], &in.x[3], 1, in.a, in.b, in.c), 0);
    // Widened before abs because the magnitude of INT32_MIN does not fit in 32 bits. Case 4 and
    // half of the default case qualify, about a quarter of the inputs, so the bound of 100 below
    // leaves ample room.
    wide += (std::abs(int64_t(in.b)) > (int64_t(1) << 30));
    ASSERT_EQ(out, uint16_t(std::stoul(line)))
        << "input " << i << ": kind " << in.kind << " x " << in.x[0] << " " << in.x[1] << " "
        << in.x[2] << " " << in.x[3] << " a " << in.a << " b " << in.b << " c " << in.c;
  }
  EXPECT_EQ(i, inputs.size());
  EXPECT_GT(wide, 100);  // the 128-bit path was exercised too
}

// cv::rotate's codes for our clockwise angles.
template <typename T, int CvDepth>
void CompareWithOpenCv(std::mt19937& rng, int group) {
  for (int trial = 0; trial < 25; ++trial) {
    const int cols = 1 + int(rng() % 300), rows = 1 + int(rng() % 300);
    // A third of the trials copy unchanged; the others add an offset that may wrap around.
    const T add = T(rng() % 3 == 0 ? 0 : rng());
    cv::Mat src(rows, cols, CV_MAKETYPE(CvDepth, group));
    // randu excludes its upper bound, so one is added to let the largest value of T occur.
    cv::randu(src, cv::Scalar::all(0), cv::Scalar::all(double(std::numeric_limits<T>::max()) + 1));
    const size_t n = size_t(rows) * cols * group;
    std::span<const T> in(src.ptr<T>(), n);
    for (int angle : {0, 90, 180, 270}) {
      cv::Mat want;
      switch (angle) {
        case 0: want = src.clone(); break;
        case 90: cv::rotate(src, want, cv::ROTATE_90_CLOCKWISE); break;
        case 180: cv::rotate(src, want, cv::ROTATE_180); break;
        case 270: cv::rotate(src, want, cv::ROTATE_90_COUNTERCLOCKWISE); break;
      }
      // The result is copied below as one run of n elements, which needs rows without padding
      // between them.
      ASSERT_TRUE(want.isContinuous());
      std::vector<T> expected(want.ptr<T>(), want.ptr<T>() + n);
      // The sum wraps to the width of T: for bytes, 250 + 10 gives 4.
      for (T& v : expected) v = T(v + add);
      std::vector<T> got(n);
      bool copied;
      // The branch is chosen at compile time, so a call whose element type does not fit T is never
      // instantiated.
      if constexpr (sizeof(T) == 2)
        copied = RotateCopy16(int16_t(angle), int16_t(cols), int16_t(rows), int16_t(group), in,
                              got, add);
      else
        copied = RotateCopyBytes(int16_t(angle), int16_t(cols), int16_t(rows), int16_t(group), in,
                                 got, add);
      ASSERT_TRUE(copied);
      ASSERT_EQ(got, expected) << "angle " << angle << " " << cols << "x" << rows << "x" << group;
    }
  }
}

TEST(KzvRotateOracle, RandomSizesMatchCvRotate) {
  std::mt19937 rng(31337);
  // cv::randu draws from OpenCV's own generator, so seeding rng alone would not make the pixels
  // repeatable.
  cv::theRNG().state = 31337;
  CompareWithOpenCv<uint16_t, CV_16U>(rng, 1);
  CompareWithOpenCv<uint16_t, CV_16U>(rng, 3);
  CompareWithOpenCv<uint8_t, CV_8U>(rng, 1);
  CompareWithOpenCv<uint8_t, CV_8U>(rng, 3);
}

}  // namespace
