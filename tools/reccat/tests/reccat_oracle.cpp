// recinfo and reccat as a user runs them, checked with identify, cmp and
// numpy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "oracle_support.h"
#include "vsff/IVSFF.h"
#include "zen/base/byteorder.h"

namespace {

// The prefix differs from the one recinfo's oracle uses, and the base adds the process id, so test
// processes running at the same time get separate folders. Tests in one process use the same path
// in turn, each removing it on leaving.
struct Dir : ScratchDir {
  Dir() : ScratchDir("zen_reccat_") {}
};

// Packs 32 samples into 40 bytes as eight interleaved 40-bit runs: run k joins samples k, 8+k,
// 16+k and 24+k, and its byte j lands at 8j + k of the group. The sample count must be a multiple
// of 32, because a last group is read in full; the 64 x 16 frames here make 32 groups, 1280 bytes.
std::vector<uint8_t> Pack10(const std::vector<uint16_t>& s) {
  std::vector<uint8_t> out((s.size() + 31) / 32 * 40, 0);
  for (std::size_t g = 0; g * 32 < s.size(); ++g)
    for (int k = 0; k < 8; ++k) {
      const uint64_t run = uint64_t(s[g * 32 + k]) << 30 | uint64_t(s[g * 32 + 8 + k]) << 20 |
                           uint64_t(s[g * 32 + 16 + k]) << 10 | s[g * 32 + 24 + k];
      // Byte j = 0 takes the top 8 bits of the 40. With sample k = 1020, (1020 << 30) >> 32 is
      // 255, and the sample's two low bits fall into byte j = 1.
      for (int j = 0; j < 5; ++j) out[40 * g + 8 * j + k] = uint8_t(run >> (32 - 8 * j));
    }
  return out;
}

// Dumps each stored frame of five series through the real program and compares it with the
// writer's formula, so a wrong block offset or frame length shows up as a wrong index or a shifted
// pattern.
TEST(Reccat, FramesMatchTheWriter) {
  Dir d;
  for (const char* series : {"qx", "t3", "vq", "z8", "jo"}) {
    SCOPED_TRACE(series);
    VsffGenOptions o;
    o.series = series;
    // Two series get two blocks of 3 frames and the others one block of 6, so the file holds six
    // frames either way and the total checked below is the same.
    o.blocks = std::string(series) == "qx" || std::string(series) == "vq" ? 2 : 1;
    o.frames = 6;
    const std::string f = d / (std::string(series) + ".vsf");
    WriteSyntheticVsff(f, o);
    // Frame n of the writer: its index, then (7n + k) mod 251.
    IVSFF v(f, false);
    // Counts stored frames through the whole file and is not reset per block: with two blocks,
    // frame -1 of block 1 is stored frame 3.
    uint64_t n = 0;
    const std::string info = d / "info.txt";
    ASSERT_EQ(Shell(std::string(RECINFO_BIN) + " " + f + " > " + info), 0);
    const std::string text = Slurp(info);
    for (int b = 0; b < o.blocks; ++b) {
      // Integer division puts frame 0 in the middle: 3 frames run from -1 to 1, and 6 frames from
      // -3 to 2.
      const int per = 6 / o.blocks, first = -(per / 2);
      for (int fr = first; fr < first + per; ++fr, ++n) {
        const std::string out = d / "frame.bin";
        ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " " + f + " " + std::to_string(b) + " " +
                      std::to_string(fr) + " > " + out),
                  0);
        const std::string got = Slurp(out);
        // Fatal, since the load below reads four bytes, which an empty or shorter output would not
        // have.
        ASSERT_GE(got.size(), 4u);
        EXPECT_EQ(zen::load_be32(got.data()), n);
        for (std::size_t k = 4; k < got.size(); ++k)
          ASSERT_EQ(uint8_t(got[k]), uint8_t((7 * n + k) % 251)) << k;
      }
    }
    EXPECT_NE(text.find("total_frames=6\n"), std::string::npos);
    // Outside the play range: code 3, line 1243.
    const std::string err = d / "err.txt";
    // A frame outside the range exits with 1, like other failures on a file; 2 is kept for bad
    // arguments, as the Usage test shows.
    EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " " + f + " 0 100 > /dev/null 2> " + err), 1);
    EXPECT_NE(Slurp(err).find("error 3 (VsffLap line 1243)"), std::string::npos);
  }
}

// Plants known samples in one stored frame and has two programs that share no code with reccat
// read the PGM: identify for the header, numpy for the pixels.
TEST(Reccat, PgmOfAQxFrame) {
  Dir d;
  VsffGenOptions o;
  o.frames = 5;
  const std::string f = d / "q.vsf";
  WriteSyntheticVsff(f, o);
  // Only the offset is kept: the temporary reader is gone at the end of this statement, before the
  // file is opened for writing.
  const uint64_t fram = IVSFF(f, false).FindSection(VsffTag("FRAM")).offset;
  // Frame 3 of the block (-2..2) is the fourth stored frame.
  std::vector<uint16_t> s(64 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) s[std::size_t(64 * y + x)] = uint16_t((x + 37 * y + 101 * 3) % 1024);
  const auto packed = Pack10(s);
  {
    // Opening with both in and out keeps the existing contents, where out alone would truncate the
    // file. The enclosing braces close the stream, so the bytes are on disk before reccat runs.
    std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
    // Five frames run from -2 to 2, so frame 2, the one asked for below, has stored index 4. Each
    // frame takes 64 * 16 * 10 / 8 = 1280 bytes.
    io.seekp(std::streamoff(fram + 4 * 1280));
    io.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
  }
  const std::string pgm = d / "f.pgm";
  ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " --pgm " + f + " 0 2 > " + pgm), 0);
  const std::string id = d / "id.txt";
  ASSERT_EQ(Shell("identify -format '%m %w %h' " + pgm + " > " + id), 0);
  EXPECT_EQ(Slurp(id), "PGM 64 16");
  // The split stops after three newlines, so a byte 0x0A among the pixels does not cut the data. A
  // maximum of 1023 needs two bytes per sample, which PGM stores high byte first, hence '>u2'.
  const std::string py =
      "import numpy as np,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "h=d.split(b'\\n',3)\n"
      "assert h[0]==b'P5' and h[1]==b'64 16' and h[2]==b'1023'\n"
      "a=np.frombuffer(h[3],dtype='>u2').reshape(16,64)\n"
      "y,x=np.mgrid[0:16,0:64]\n"
      "sys.exit(0 if (a==(x+37*y+101*3)%1024).all() else 1)\n";
  // The temporary stream closes at the end of the statement, so the script is complete when Python
  // starts.
  std::ofstream(d / "check.py") << py;
  EXPECT_EQ(Shell(std::string("/usr/bin/python3 ") + (d / "check.py") + " " + pgm), 0);
}

// Samples of a binary 16-bit PGM, after checking its header.
std::vector<uint16_t> PgmSamples(const std::string& pgm, const std::string& header) {
  if (pgm.compare(0, header.size(), header) != 0) {
    // A fatal assertion cannot be used in a function that returns a value. The empty result makes
    // the caller's own size or content check fail as well.
    ADD_FAILURE() << "header " << pgm.substr(0, 20);
    return {};
  }
  std::vector<uint16_t> s;
  // Takes whole pairs only, high byte first. The casts to uint8_t keep bytes of 0x80 and above
  // from being sign-extended into the other half.
  for (std::size_t i = header.size(); i + 1 < pgm.size(); i += 2)
    s.push_back(uint16_t(uint8_t(pgm[i]) << 8 | uint8_t(pgm[i + 1])));
  return s;
}

// Shows that the device name, not the series alone, picks how T3 samples are unpacked: both files
// have the same series, and only the device differs.
TEST(Reccat, PgmOfT3Frames) {
  Dir d;
  // "vqe3": one byte per sample, shown times 4; the first stored frame holds
  // 0 0 0 0, then (k mod 251).
  VsffGenOptions o;
  o.series = "t3";
  o.device = "vqe3";
  o.frames = 3;
  const std::string e3 = d / "vqe3.vsf";
  WriteSyntheticVsff(e3, o);
  const std::string pgm = d / "f.pgm";
  // Three frames run from -1 to 1, so -1 is the first stored frame, whose index bytes are all
  // zero.
  ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " --pgm " + e3 + " 0 -1 > " + pgm), 0);
  auto s = PgmSamples(Slurp(pgm), "P5\n64 16\n1023\n");
  ASSERT_EQ(s.size(), 64u * 16);
  // Sample 250 is shown as 1000 and sample 251 starts again at 0, so no value passes the header's
  // maximum of 1023.
  for (std::size_t k = 0; k < s.size(); ++k) ASSERT_EQ(s[k], k < 4 ? 0 : 4 * (k % 251)) << k;

  // Any other T3 device: standard 10-bit groups, like Qx.
  o.device = "t3  ";
  const std::string t3 = d / "t3.vsf";
  WriteSyntheticVsff(t3, o);
  const uint64_t fram = IVSFF(t3, false).FindSection(VsffTag("FRAM")).offset;
  std::vector<uint16_t> want(64 * 16);
  // The pattern wraps within the frame, sample 202 being 1021 and sample 203 being 2, so it
  // reaches the high and the low bits of the 10.
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = uint16_t((5 * i + 11) % 1024);
  const auto packed = Pack10(want);
  {
    std::fstream io(t3, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(std::streamoff(fram + 1280));  // stored frame 1 is frame 0 of the block
    io.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
  }
  ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " --pgm " + t3 + " 0 0 > " + pgm), 0);
  EXPECT_EQ(PgmSamples(Slurp(pgm), "P5\n64 16\n1023\n"), want);
}

// Sets one big-endian field of a section's payload and seals the section's
// and the header's CRCs anew, as a camera would have written them.
void SealedField(const std::string& path, const char* tag, std::size_t offset, int bytes, uint64_t value) {
  IVSFF v(path, false, 3);
  VsffSection rec = v.FindSection(VsffTag(tag));
  std::vector<uint8_t> payload;
  uint32_t attribute = 0;
  v.ReadSection(rec.tag, payload, attribute, false);
  // Keeps the loop below inside the payload. A fatal assertion leaves only this helper: the test
  // is marked failed, but its caller carries on with the file as it stands.
  ASSERT_LE(offset + bytes, payload.size()) << tag;
  // Writes the high byte first: 30000 (0x7530) in 2 bytes at offset 56 puts 0x75 at 56 and 0x30 at
  // 57.
  for (int i = 0; i < bytes; ++i) payload[offset + i] = uint8_t(value >> (8 * (bytes - 1 - i)));
  rec.crc = 0;
  // The order matters: the directory entry is updated from the new payload, then the payload is
  // written, and the header goes last so that it covers the changed entry.
  v.SetSection(rec, payload);
  ASSERT_EQ(v.WriteSectionData(rec, payload.data()), rec.length);
  ASSERT_NE(v.WriteHeader(0, 0, true), 0u);
}

// reccat tells what the reader corrected as recinfo does: the same warning
// lines, each naming the file, and the frame is still written.
TEST(Reccat, GivesTheReadersNotices) {
  Dir d;
  struct Row {
    const char* name;
    const char* tag;
    std::size_t offset;
    int bytes;
    uint64_t value;
    const char* says;
  };
  const Row rows[] = {
      {"defect count", "DFCT", 56, 2, 30000, "the defect section gives 30000 points; its data hold 2, which are read"},
      {"exposure records", "ETIM", 50, 2, 0xFFFF,
       "the exposure section gives 65535 records; its data hold 1, which are read"},
      {"frames beyond the file", "PLAY", 272 + 16, 4, 0x7FFFFFFF,
       "the PLAY section gives 2147483647 frames; the file holds 10 whole frames, which are read"},
      {"play block count", "PLAY", 186, 2, 0, "the PLAY section's play block count 0 (word at 186) is read as 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    VsffGenOptions o;
    // These two points and the single exposure record below are what the expected texts mean by
    // "hold 2" and "hold 1".
    o.defects = {{1, 2}, {3, 4}};
    o.etim = {{-5, 4, 1, 1000}};
    const std::string f = d / "case.vsf";
    WriteSyntheticVsff(f, o);
    SealedField(f, r.tag, r.offset, r.bytes, r.value);
    ASSERT_EQ(Shell(std::string(RECCAT_BIN) + " " + f + " 0 0 > " + (d / "frame.bin") + " 2> " + (d / "cat.txt")), 0);
    ASSERT_EQ(Shell(std::string(RECINFO_BIN) + " " + f + " > /dev/null 2> " + (d / "info.txt")), 0);
    const std::string cat = Slurp(d / "cat.txt"), info = Slurp(d / "info.txt");
    EXPECT_NE(cat.find("reccat: warning: " + f + ": " + r.says + "\n"), std::string::npos) << cat;
    // Line for line what recinfo says, under reccat's name.
    std::string expected = info;
    // The search resumes at the place just replaced. That cannot match again, as the new text does
    // not contain "recinfo: ", so the loop ends after the last line.
    for (std::size_t at = 0; (at = expected.find("recinfo: ", at)) != std::string::npos;)
      expected.replace(at, 9, "reccat: ");
    EXPECT_EQ(cat, expected);
    EXPECT_EQ(Slurp(d / "frame.bin").size(), 1280u);
  }
}

// A frame reccat cannot give whole is refused with the file and the field,
// as the converters refuse it; a frame the length holds is written as
// stored. "%" stands for the file.
TEST(Reccat, RefusesFramesTheFileCannotGive) {
  Dir d;
  struct Row {
    const char* name;
    int pixelBits;
    uint64_t frameLength;  // PLAY+1588 of a generated Vq file; 0 keeps it
    const char* fixture;   // a file of testdata/hostile instead
    int status;
    std::string says;
    std::size_t written;
  };
  // A 64 x 16 frame needs 1536 bytes at 12 bits and 1280 at 10. One byte less is refused; one byte
  // more passes, but ten frames of 1537 bytes no longer fit in the 15360 stored, which leaves 9.
  // In the fixture row, frame 0 lies 3072 bytes, two frames, after the start of the frame data.
  const Row rows[] = {
      {"12-bit frame one byte short", 12, 1535, nullptr, 1,
       "reccat: %: frame length 1535 (PLAY section) leaves 1535 bytes after the first line offset 0; the 64 x 16 "
       "frame of 12-bit samples needs 1536\n",
       0},
      {"10-bit frame one byte short", 10, 1279, nullptr, 1,
       "reccat: %: frame length 1279 (PLAY section) leaves 1279 bytes after the first line offset 0; the 64 x 16 "
       "frame of 10-bit samples needs 1280\n",
       0},
      {"12-bit frame one byte long", 12, 1537, nullptr, 0,
       "reccat: warning: %: the PLAY section gives 10 frames; the file holds 9 whole frames, which are read\n", 1537},
      {"12-bit frame as stored", 12, 0, nullptr, 0, "", 1536},
      {"FRAM data moved past the file", 12, 0, "vq-fram-gap-80000000.vsf", 1,
       "reccat: error 3 (VsffLap line 1254): %: frame 0 of block 0 (1536 bytes at byte 2147493632) runs past the "
       "end of the file (13312 bytes); the FRAM section's frame data begin at byte 2147490560 (directory)\n",
       0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string f = d / "case.vsf";
    // Without options, copy_file fails if its target exists, so the file of the previous row has
    // to go first.
    std::filesystem::remove(f);
    if (r.fixture) {
      std::filesystem::copy_file(std::filesystem::path(ZEN_SOURCE_DIR) / "testdata/hostile" / r.fixture, f);
    } else {
      VsffGenOptions o;
      o.series = "vq";
      o.pixelBits = r.pixelBits;
      WriteSyntheticVsff(f, o);
      if (r.frameLength) SealedField(f, "PLAY", 1588, 4, r.frameLength);
    }
    EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " " + f + " 0 0 > " + (d / "frame.bin") + " 2> " + (d / "cat.txt")),
              r.status);
    std::string says = r.says;
    if (const std::size_t at = says.find('%'); at != std::string::npos) says.replace(at, 1, f);
    const std::string err = Slurp(d / "cat.txt");
    // An empty text needs its own branch: find("") succeeds on any output and would let an
    // unexpected warning pass.
    if (says.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(says), std::string::npos) << err;
    }
    // The shell empties frame.bin before each run, so a size of 0 means this run wrote nothing,
    // not even part of a frame.
    EXPECT_EQ(Slurp(d / "frame.bin").size(), r.written);
  }
}

// Status 2 means the arguments were not understood, and 1 that a well-formed command failed on its
// file. The second case gives a frame number that is no number and gets 2, not a file error.
TEST(Reccat, Usage) {
  EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " 2>/dev/null"), 2);
  EXPECT_EQ(Shell(std::string(RECCAT_BIN) + " f 0 x 2>/dev/null"), 2);
  EXPECT_EQ(Shell(std::string(RECINFO_BIN) + " 2>/dev/null"), 2);
  EXPECT_EQ(Shell(std::string(RECINFO_BIN) + " /nonexistent 2>/dev/null"), 1);
}

}  // namespace
