// recinfo against the expected lines of the independent Python generator, and
// reccat --stamp on an interleaved, slotted time-stamp area.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "VsffGen.h"
#include "oracle_support.h"
#include "object/QxIVSFF.h"
#include "vsff/IVSFF.h"
#include "zen/base/byteorder.h"

namespace {

struct Dir : ScratchDir {
  Dir() : ScratchDir("zen_recinfo_") {}
};

const std::string kExpect = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/recinfo_expect.py";

TEST(Recinfo, MatchesTheIndependentGeneratorForEverySeries) {
  Dir d;
  ASSERT_EQ(Shell(kExpect + " --list > " + (d / "cases.txt")), 0);
  std::istringstream cases(Slurp(d / "cases.txt"));
  std::vector<std::string> names;
  for (std::string c; std::getline(cases, c);) names.push_back(c);
  // Every series the writer produces, T3 "vqe3", both Vq revisions, a raw
  // file and a Qx recording with auto-exposure records.
  ASSERT_EQ(names, (std::vector<std::string>{"jo", "qx", "qxetim", "raw", "t3", "t3vqe3", "vd6", "vq1",
                                             "vq2", "z8"}));
  for (const std::string& c : names) {
    SCOPED_TRACE(c);
    const std::string f = d / (c + ".rec");
    ASSERT_EQ(Shell(kExpect + " " + c + " " + f), 0);
    const std::string diff = d / (c + ".diff");
    EXPECT_EQ(Shell(std::string(RECINFO_BIN) + " " + f + " | diff - " + f + ".expected > " + diff),
              0)
        << Slurp(diff);
  }
}

// A PLY0 record start of 0x7FFFFFFF: the trigger column is the difference of
// the two record starts as the file gives them, beyond 32 bits.
TEST(Recinfo, TriggerColumnOfFarApartRecordStarts) {
  Dir d;
  const std::string f = std::string(ZEN_SOURCE_DIR) + "/testdata/hostile/recinfo-ubsan-ply0-276.vsf";
  int64_t play = 0, ply0 = 0;
  {
    QxIVSFF r(f, true, 1);
    ASSERT_NE(r.GetSavedPlay(), nullptr);
    play = r.GetPlay()->GetRecordStart(0);
    ply0 = r.GetSavedPlay()->GetRecordStart(0);
  }
  ASSERT_EQ(ply0, 0x7FFFFFFF);
  const int64_t trigger = play - ply0;
  ASSERT_LT(trigger, int64_t(INT32_MIN));  // a difference 32 bits cannot hold
  ASSERT_EQ(Shell(std::string(RECINFO_BIN) + " " + f + " > " + (d / "info.txt") + " 2> " + (d / "err.txt")), 0)
      << Slurp(d / "err.txt");
  const std::string info = Slurp(d / "info.txt");
  EXPECT_NE(info.find(" trigger " + std::to_string(trigger) + "\n"), std::string::npos) << info;
  EXPECT_EQ(Slurp(d / "err.txt"), "");
}

// The generator's Qx case: blocks of 3 frames, block 2 emptied in PLAY, so the
// twelve stored frames are read as blocks 0, 1 and 3 (stored frames 0-8).
TEST(Reccat, EveryFrameOfEveryPlayRangeWithAnEmptyBlock) {
  Dir d;
  const std::string f = d / "qx.rec";
  ASSERT_EQ(Shell(kExpect + " qx " + f), 0);
  const std::string out = d / "frame.bin", err = d / "err.txt";
  uint32_t n = 0;
  for (int b : {0, 1, 3}) {
    for (int fr = -1; fr <= 1; ++fr, ++n) {
      SCOPED_TRACE(std::to_string(b) + " " + std::to_string(fr));
      ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " " + f + " " + std::to_string(b) + " " +
                      std::to_string(fr) + " > " + out),
                0);
      const std::string got = Slurp(out);
      ASSERT_EQ(got.size(), 1280u);
      EXPECT_EQ(zen::load_be32(got.data()), n);
      for (std::size_t k = 4; k < got.size(); ++k)
        ASSERT_EQ(uint8_t(got[k]), uint8_t((7 * n + k) % 251)) << k;
    }
  }
  // The empty block, and a frame outside a play range: code 3, line 1243.
  for (const char* args : {" 2 0", " 2 -1", " 3 2", " 1 -2"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " " + f + args + " > /dev/null 2> " + err), 1);
    EXPECT_NE(Slurp(err).find("error 3 (VsffLap line 1243)"), std::string::npos) << Slurp(err);
  }
}

// Stamp record bytes planted in stored frame 0: (record byte, value).
constexpr std::pair<std::size_t, uint8_t> kPlanted[] = {
    {8, 0x12}, {9, 0x34}, {10, 0x56}, {11, 0x78},  // primary word
    {12, 0xBE}, {13, 0xEF},                        // status word
    {20, 0xCC}, {21, 0x8A}, {23, 0xA7}, {60, 0x42}};

// Vq later revision, head kind 2, 12-bit pixels: a 384-byte stamp area holds
// four 96-byte records, interleaved by 4 bytes; this recording's is slot 3.
std::string VqStampFile(const Dir& d, uint16_t flags) {
  VsffGenOptions o;
  o.series = "vq";
  o.device = "vq2 ";
  o.pixelBits = 12;
  o.version = 0x00010001;
  o.word36 = flags;
  o.word38 = 4;
  o.word40 = 3 << 4;
  o.frames = 4;
  o.crc = false;
  const std::string p = d / ("stamp" + std::to_string(flags) + ".vsf");
  WriteSyntheticVsff(p, o);
  uint64_t play = 0, fram = 0;
  {
    IVSFF v(p, false);
    play = v.FindSection(VsffTag("PLAY")).offset;
    fram = v.FindSection(VsffTag("FRAM")).offset;
  }
  std::string b = Slurp(p);
  zen::store_be16(&b[play + 160], 2 << 4);  // head kind 2
  zen::store_be16(&b[play + 162], 1);       // camera serial number
  // Stamp record fields of stored frame 0, placed where de-interleaving finds
  // them: record byte r of half h, unit k, lies at 8k + 4h + r % 4 of the slot.
  const std::size_t flen = 64 * 16 * 12 / 8, area = (flags & 4) ? flen - 384 : 0;
  const std::size_t slot = fram + area + 3 * 96;
  auto place = [&](std::size_t r, uint8_t v) {
    const std::size_t h = r / 48, k = (r % 48) / 4;
    b[slot + 8 * k + 4 * h + r % 4] = char(v);
  };
  for (const auto& [r, v] : kPlanted) place(r, v);
  std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
  return p;
}

TEST(Reccat, StampShowsTheSlotDeinterleaved) {
  Dir d;
  const std::string p = VqStampFile(d, 0x5);
  const std::string info = d / "info.txt";
  ASSERT_EQ(Shell(std::string(RECINFO_BIN) + " --no-crc " + p + " > " + info), 0);
  const std::string text = Slurp(info);
  EXPECT_NE(text.find("\nstamps=1\nstamp_size=96\n"), std::string::npos) << text;

  // Stored frame 0 is frame -2 of block 0.
  const std::string out = d / "stamp.txt";
  ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " " + p + " 0 -2 --stamp > " + out), 0);
  // The record in hex, 16 bytes a line, then the decoded fields. Record bytes
  // not planted come from the frame formula (7n + k) mod 251 at the source
  // offset that de-interleaving reads.
  std::string want;
  const std::size_t flen = 64 * 16 * 12 / 8, base = flen - 384 + 3 * 96;
  for (std::size_t r = 0; r < 96; ++r) {
    const std::size_t src = base + 8 * ((r % 48) / 4) + 4 * (r / 48) + r % 4;
    unsigned v = unsigned(src % 251);
    for (const auto& [at, val] : kPlanted)
      if (at == r) v = val;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", v);
    want += hex;
    want += (r % 16 == 15) ? "\n" : " ";
  }
  // 0x12345678: minute 4, second 35, 277 ms, 632 us; day-hour word 0xCC8A:
  // quarter 3, day 100, hour 10; status number: low nibble of byte 23.
  want += "primary=4 35 277 632\nday_hour=100 10 3\nstatus_word=0xbeef\nstatus_number=7\n";
  EXPECT_EQ(Slurp(out), want);

  // The image is the frame less the stamp area at its end.
  ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " " + p + " 0 -2 > " + (d / "img.bin")), 0);
  const std::string img = Slurp(d / "img.bin");
  ASSERT_EQ(img.size(), flen - 384);
  EXPECT_EQ(zen::load_be32(img.data()), 0u);
  for (std::size_t k = 4; k < img.size(); ++k) ASSERT_EQ(uint8_t(img[k]), k % 251) << k;
}

TEST(Reccat, StampBeforeTheImageAndMissingStamps) {
  Dir d;
  // Bit 2 clear: the stamp area leads the frame, and the image starts after it.
  const std::string p = VqStampFile(d, 0x1);
  const std::string out = d / "stamp.txt";
  ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " " + p + " 0 -2 --stamp > " + out), 0);
  EXPECT_NE(Slurp(out).find("primary=4 35 277 632\n"), std::string::npos) << Slurp(out);
  ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " " + p + " 0 -1 > " + (d / "img.bin")), 0);
  const std::string img = Slurp(d / "img.bin");
  ASSERT_EQ(img.size(), 64u * 16 * 12 / 8 - 384);
  for (std::size_t k = 0; k < img.size(); ++k)
    ASSERT_EQ(uint8_t(img[k]), (7 * 1 + k + 384) % 251) << k;

  // No stamps in the file, a raw image file, a block outside the recording.
  VsffGenOptions o;
  const std::string plain = d / "plain.vsf";
  WriteSyntheticVsff(plain, o);
  const std::string err = d / "err.txt";
  EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " " + plain + " 0 0 --stamp > /dev/null 2> " + err), 1);
  EXPECT_NE(Slurp(err).find("no time stamp"), std::string::npos);
  EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " " + p + " 5 0 --stamp > /dev/null 2> " + err), 1);
  ASSERT_EQ(Shell(kExpect + " raw " + (d / "r.raw")), 0);
  EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " " + (d / "r.raw") + " 0 100 --stamp > /dev/null 2> " +
                  err),
            1);
  EXPECT_NE(Slurp(err).find("no time stamps"), std::string::npos);
  EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " --stamp --pgm " + p + " 0 0 2> /dev/null"), 2);
}


// A Jo FPN section whose plane bytes contradict its geometry: recinfo
// describes the recording and warns, in the converters' words, that it
// develops without the correction; a sound one gets no warning. Magazine
// scenes are held to the same rule, for the scene described.
TEST(Recinfo, WarnsOfAJoFpnGeometryItsBytesContradict) {
  Dir d;
  const std::string hostile = std::string(ZEN_SOURCE_DIR) + "/testdata/hostile/";
  VsffGenOptions o;
  o.series = "jo";
  const std::string jo = d / "jo.vsf";
  WriteSyntheticVsff(jo, o);
  const std::string mag = d / "m.vsf";
  ASSERT_EQ(Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR +
                  "/tools/magzgen.py --scene jo,fpn=0x16 --scene jo --scene Jo,fpn=64x15 " + mag + " >/dev/null"),
            0);
  const struct {
    std::string path, args, warning;  // warning after "PATH: "; empty: none
  } rows[] = {
      {hostile + "jo-fpn-w63.vsf", "",
       "the FPN section holds 16 bytes past its width 63 x height 16 plane (1008 bytes): they are left unread"},
      {hostile + "jo-fpn-h0.vsf", "", "FPN correction off: the FPN height 0 is outside 1 to 32767"},
      {jo, "", ""},
      {mag, "", "FPN correction off: the FPN width 0 is outside 1 to 32767"},
      {mag, " --scene 1", ""},
      // The scene's FPN block holds what its geometry needs: a table of 15
      // rows is no fault of the section (the converter covers what it can).
      {mag, " --scene 2", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path + r.args);
    const std::string out = d / "out.txt", err = d / "err.txt";
    ASSERT_EQ(Shell(std::string(RECINFO_BIN) + " " + r.path + r.args + " > " + out + " 2> " + err), 0) << Slurp(err);
    EXPECT_EQ(Slurp(err), r.warning.empty() ? "" : "recinfo: warning: " + r.path + ": " + r.warning + "\n");
    EXPECT_NE(Slurp(out).find("width=64\n"), std::string::npos) << Slurp(out);
  }
}

}  // namespace
