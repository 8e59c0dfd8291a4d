// Our decoding of the state record against the independent Python reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "zen/video/video_state.h"

namespace fs = std::filesystem;
using namespace zen::video;

// Gives the fields running numbers, writes the encoded record to a temporary file, lets the Python
// reader dump it as name=value lines and compares those with the fields. As the numbers differ,
// two fields swapped on one side show up as a mismatch.
TEST(VideoStateOracle, PythonReaderAgrees) {
  VideoState s;
  int k = 1;
  // Appended, not "t" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
  auto text = [&](std::string& f) { f = std::string("t").append(std::to_string(k++)); };
  // The cast goes to the field's own type, so k has to stay within the range of the narrowest
  // field or values would wrap and could repeat.
  auto num = [&](auto& f) { f = static_cast<std::remove_reference_t<decltype(f)>>(k++); };
  // Both helpers advance the same k: fileName becomes "t1", sequenceBase "t2" and digitCount 3.
  text(s.fileName); text(s.sequenceBase); num(s.digitCount); num(s.sourceType); text(s.paddedFrameText);
  num(s.tzero); num(s.frameRate); text(s.description); num(s.frameCount); num(s.currentFrame);
  text(s.frameNumberText); s.period = 0.5f;
  num(s.gain); num(s.gamma); num(s.enhance); num(s.wbPreset); num(s.chroma); num(s.conversionClass); num(s.knee);
  num(s.frameOffset);
  for (auto& c : s.camera) text(c);
  num(s.batchFormat); num(s.batchQuality); num(s.batchCodec); num(s.batchFirst); num(s.batchLast);
  num(s.width); num(s.height);
  for (auto& r : s.reserved5706) num(r);
  num(s.calibUnit); num(s.wbSampleX); num(s.wbSampleY); num(s.bayerWbMode);
  num(s.bayerWhiteR); num(s.bayerWhiteG); num(s.bayerWhiteB);
  for (auto& f : s.flags) num(f);
  s.calibScale = 2.25f;
  num(s.hue); num(s.contrast); num(s.brightness); num(s.reserved5748); num(s.chromaGainNum); num(s.chromaGainDen);
  s.wbGainR = 1.125; s.wbGainG = -3.5; s.wbGainB = 1e-3;
  num(s.lowPass); num(s.reserved5782);
  for (auto& t : s.batchTexts) text(t);
  s.calibPoints = {10.5f, -1.0f, 3.25f, 4.0f};
  num(s.firstFrame); num(s.lastFrame); num(s.markIn); num(s.markOut); num(s.lutSelect); num(s.rgbMatrix);
  // The product wraps at 256, so byte 86 holds 258 - 256 = 2. As 3 and 256 share no factor, no
  // value repeats within 256 bytes, and a shifted read would show.
  for (size_t i = 0; i < s.reserved8126.size(); ++i) s.reserved8126[i] = uint8_t(i * 3);

  fs::path f = fs::temp_directory_path() / ("zen_vs_" + std::to_string(::getpid()) + ".bin");
  {
    auto b = s.encode();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the reader starts.
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  }
  fs::path out = f;
  out += ".txt";
  std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/videostate.py dump '" + f.string() +
                    "' > '" + out.string() + "'";
  // Stops here if the reader fails, as the comparisons below would then have nothing to work on.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Each line is split at its first '=', so a value may itself contain that sign.
  std::map<std::string, std::string> kv;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) kv[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  fs::remove(f);
  fs::remove(out);

  // Looking up a missing name yields an empty string, which fails against the non-empty value
  // expected.
  EXPECT_EQ(kv["file_name"], s.fileName);
  EXPECT_EQ(kv["sequence_base"], s.sequenceBase);
  EXPECT_EQ(kv["tzero"], std::to_string(s.tzero));
  EXPECT_EQ(kv["frame_rate"], std::to_string(s.frameRate));
  EXPECT_EQ(kv["description"], s.description);
  EXPECT_EQ(kv["period"], "0.5");
  EXPECT_EQ(kv["knee"], std::to_string(s.knee));
  EXPECT_EQ(kv["frame_offset"], std::to_string(s.frameOffset));
  EXPECT_EQ(kv["camera_imager_make"], s.camera[kImagerMake]);
  EXPECT_EQ(kv["camera_batch_file"], s.camera[kBatchOutputFile]);
  EXPECT_EQ(kv["calib_unit"], std::to_string(s.calibUnit));
  EXPECT_EQ(kv["reserved5706_2"], std::to_string(s.reserved5706[2]));
  EXPECT_EQ(kv["bayer_white_b"], std::to_string(s.bayerWhiteB));
  EXPECT_EQ(kv["flag3"], std::to_string(s.flags[3]));
  EXPECT_EQ(kv["calib_scale"], "2.25");
  EXPECT_EQ(kv["chroma_gain_den"], std::to_string(s.chromaGainDen));
  EXPECT_EQ(kv["wb_gain_g"], "-3.5");
  // Python's usual float text is this short only for a full double; 0.001 stored in four bytes
  // would read back as 0.0010000000474974513.
  EXPECT_EQ(kv["wb_gain_b"], "0.001");
  EXPECT_EQ(kv["reserved5782"], std::to_string(s.reserved5782));
  EXPECT_EQ(kv["batch_text8"], s.batchTexts[8]);
  EXPECT_EQ(kv["calib_point0"], "10.5");
  EXPECT_EQ(kv["calib_point1"], "-1.0");
  EXPECT_EQ(kv["mark_out"], std::to_string(s.markOut));
  EXPECT_EQ(kv["lut_select"], std::to_string(s.lutSelect));
  EXPECT_EQ(kv["rgb_matrix"], std::to_string(s.rgbMatrix));
  std::string hex;
  for (uint8_t b : s.reserved8126) {
    // Two hex digits and the closing zero.
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    hex += h;
  }
  EXPECT_EQ(kv["reserved8126"], hex);
  // Every numeric field that the Python reader names appears with a distinct value.
  std::map<std::string, int> seen;
  // Empty values are left out, since several unset names may share them.
  for (auto& [name, v] : kv)
    if (name.rfind("reserved8126", 0) != 0 && !v.empty()) ++seen[v];
  for (auto& [v, n] : seen) EXPECT_EQ(n, 1) << "value " << v << " appears " << n << " times";
}
