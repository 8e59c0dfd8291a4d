// The recording object and the raw image file over synthetic recordings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "VsffGen.h"
#include "object/QxIVSFF.h"
#include "object/RawFile.h"
#include "object/Recording.h"
#include "sections/VqPlay.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace {

struct Scratch : zen::test::ScratchDir {
  Scratch() : ScratchDir("zen_recording") {}
};

using zen::test::ReadAll;
using zen::test::WriteAll;

// Absolute offset of a section's payload.
uint64_t SectionOffset(const std::string& path, const char* tag) {
  // The CRC check is off, so the directory can also be read from a file whose payload was edited.
  IVSFF f(path, false);
  for (const auto& s : f.Directory())
    if (s.tag == VsffTag(tag)) return s.offset;
  ADD_FAILURE() << "no section " << tag;
  // ADD_FAILURE does not stop the test, so a caller goes on with offset 0, the start of the file.
  return 0;
}

// Edits the payload of a section in place (files written without CRCs).
void Patch(const std::string& path, const char* tag,
           const std::function<void(uint8_t* payload)>& edit) {
  // The directory keeps the old CRC. A file written with CRCs therefore fails its check after a
  // Patch, which OpenFailures uses on purpose; the other tests set o.crc to false first.
  const uint64_t off = SectionOffset(path, tag);
  auto b = ReadAll(path);
  edit(b.data() + off);
  WriteAll(path, b);
}

// The generator's frame n: its index, then a formula of (n, k).
std::vector<uint8_t> GenFrame(uint64_t n, uint64_t length) {
  // Needs a length of at least 4 for the big-endian index. Frame 1 starts with 0, 0, 0, 1 and has
  // (7 * 1 + 4) % 251 = 11 at byte 4, so neighbouring frames differ in their pixels as well as in
  // the index.
  std::vector<uint8_t> f(length);
  zen::store_be32(f.data(), uint32_t(n));
  for (uint64_t k = 4; k < length; ++k) f[k] = uint8_t((7 * n + k) % 251);
  return f;
}

std::string Make(const Scratch& t, const std::string& name, VsffGenOptions o) {
  const std::string p = t.Path(name);
  WriteSyntheticVsff(p, o);
  return p;
}

// Returns a copy of the exception, so that a test can check its code, line and message one by one.
// If nothing is thrown, the test is marked as failed and goes on with an empty exception.
template <typename F>
kzvException Catch(F&& f) {
  try {
    f();
  } catch (const kzvException& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return kzvException(0, "", 0, "", 0);
}

// Opens one file per series with the CRC check on and compares whole frames with the generator's
// formula. The name column shows that "vq1" reports itself as "vq" and "vd6" as "jo".
TEST(Recording, EverySeriesOpensAndReadsEveryFrame) {
  Scratch t;
  struct Case { const char* series; int blocks; const char* name; };
  const Case cases[] = {{"qx", 3, "qx"}, {"t3", 2, "t3"}, {"vq", 2, "vq"}, {"vq1", 1, "vq"},
                        {"z8", 1, "z8"}, {"jo", 1, "jo"}, {"vd6", 1, "jo"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.series);
    VsffGenOptions o;
    o.series = c.series;
    o.blocks = c.blocks;
    o.frames = 12;
    // With PLY0 in the file, a null GetSavedPlay means that the series does not read the section,
    // not that the section is absent.
    o.ply0 = true;
    const std::string p = Make(t, std::string(c.series) + ".vsf", o);
    QxIVSFF r(p, true);
    EXPECT_STREQ(r.SeriesName(), c.name);
    ASSERT_TRUE(r.IsLoaded());
    BasePlay& play = *r.GetPlay();
    EXPECT_EQ(play.GetTotalFrames(), 12);
    // Counts frames through the whole file while f restarts with each block's own range. With
    // three blocks of four frames, block 1 begins at n = 4, so a wrong block offset shows up as a
    // wrong picture.
    uint64_t n = 0;
    for (std::size_t b = 0; b < r.GetBlockCount(); ++b) {
      const auto& range = r.GetBlockIndex(int32_t(b)).PlayRange();
      for (int32_t f = range.First(); f <= range.Last(); ++f, ++n) {
        const uint8_t* data = r.ReadFrame(int32_t(b), f);
        const auto want = GenFrame(n, r.GetFrameLength());
        ASSERT_EQ(std::memcmp(data, want.data(), want.size()), 0) << b << " " << f;
        EXPECT_EQ(r.GetCurrentFrame(), f);
      }
    }
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(r.IsVqFirstRevision(), std::string(c.series) == "vq1");
    // Defect objects: Qx and T3 always, Z8 only with a section, others none.
    const std::string s = c.series;
    EXPECT_EQ(r.GetDefect() != nullptr, s == "qx" || s == "t3");
    if (r.GetDefect()) { EXPECT_EQ(r.GetDefect()->GetCount(), 0); }
    // Saved conditions: every series but Jo reads PLY0 when present.
    EXPECT_EQ(r.GetSavedPlay() != nullptr, c.name != std::string("jo"));
  }
}

TEST(Recording, FrameOutsidePlayRangeIsAReadError) {
  Scratch t;
  VsffGenOptions o;
  o.frames = 10;
  const std::string p = Make(t, "q.vsf", o);
  QxIVSFF r(p, true);
  const auto& range = r.GetBlockIndex(0).PlayRange();
  // The pairs cover one frame past either end of the range, a negative block, the first block
  // number past the end and a number too large for 16 signed bits. They must end in the same
  // error, down to the source name and line it carries.
  for (auto [block, frame] : {std::pair{0, range.Last() + 1}, {0, range.First() - 1}, {-1, 0},
                              {1, 0}, {40000, 0}}) {
    kzvException e = Catch([&] { r.ReadFrame(block, frame); });
    EXPECT_EQ(e.GetCode(), 3);
    EXPECT_STREQ(e.GetSourceFile(), "VsffLap");
    EXPECT_EQ(e.GetLine(), 1243);
  }
}

// In trigger mode 4 the blocks continue one frame numbering, so a frame number can identify its
// block. The patch gives block 0 the frames -2 to 1, block 1 the frames 2 to 5 and block 2 the
// frames 6 to 9.
TEST(Recording, TriggerMode4SharesOneNumbering) {
  Scratch t;
  VsffGenOptions o;
  o.blocks = 3;
  o.framesPerBlock = 4;
  o.crc = false;
  const std::string p = Make(t, "tm4.vsf", o);
  // Blocks i from 4i - 2 to 4i + 1; trigger word bit 15.
  Patch(p, "PLAY", [](uint8_t* pl) {
    zen::store_be16(pl + 162, 0x8000);
    for (int i = 0; i < 3; ++i) {
      uint8_t* e = pl + 272 + 64 * i;
      // Offset 4 holds the recorded range and offset 12 the play range. Both get the same values,
      // so no recorded frame lies outside the play ranges.
      for (int off : {4, 12}) {
        zen::store_be32(e + off, uint32_t(4 * i - 2));
        zen::store_be32(e + off + 4, uint32_t(4 * i + 1));
      }
    }
  });
  QxIVSFF r(p, false);
  ASSERT_TRUE(r.GetPlay()->IsTriggerMode4());
  const uint8_t* f = r.ReadFrame(0, 9);  // frame 9 lies in block 2 (6..9)
  // The picture is the last of block 2: two blocks of four frames precede it and it is number 3 in
  // its own, so its index is 2 * 4 + 3 = 11.
  EXPECT_EQ(zen::load_be32(f), 11u);
  EXPECT_EQ(r.GetCurrentBlock(), 2);
  int32_t b = 0, fr = 9;
  EXPECT_TRUE(r.ResolveFramePosition(b, fr));
  EXPECT_EQ(b, 2);
  b = 1;
  EXPECT_FALSE(r.ResolveFramePosition(b, 9));
  EXPECT_EQ(Catch([&] { r.ReadFrame(1, 9); }).GetLine(), 1231);
  b = 0;
  fr = 10;  // beyond every record range: unchanged
  EXPECT_TRUE(r.AdvanceToPlayRange(b, fr));
  b = 0;
  fr = 9;  // inside the last play block: no later one
  EXPECT_FALSE(r.AdvanceToPlayRange(b, fr));
  // Frame -2 is the first frame of the first block, so there is nothing earlier to step back to.
  fr = -2;
  EXPECT_FALSE(r.RetreatToPlayRange(b, fr));
  // Frame 3 lies in block 1, so stepping back lands on the last play frame before that block,
  // frame 1 of block 0.
  fr = 3;
  EXPECT_TRUE(r.RetreatToPlayRange(b, fr));
  EXPECT_EQ(b, 0);
  EXPECT_EQ(fr, 1);
}

TEST(Recording, TruncatedFilesKeepTheWholeFramesPresent) {
  Scratch t;
  VsffGenOptions o;
  o.blocks = 2;
  o.frames = 10;  // 5 + 5, frame length 64 x 16 x 10 / 8 = 1280
  const std::string full = Make(t, "full.vsf", o);
  const uint64_t fram = SectionOffset(full, "FRAM");
  struct Case { uint64_t cut; int32_t total; int32_t block1; };
  // The first cut leaves six and a half frames, and the half is dropped. The last one leaves 5000
  // bytes after the tenth frame, room for three more frames of 1280 bytes, which must not raise
  // the total above the ten recorded.
  const Case cases[] = {
      {fram + 6 * 1280 + 640, 6, 1},  // split 5 + 1
      {fram + 5 * 1280, 5, 0},        // exactly at the block boundary: block 1 empty
      {fram - 10, 0, 0},              // inside the gap before the frame data
      {fram + 10 * 1280 + 5000, 10, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    const std::string p = t.Path("cut.vsf");
    // Every case starts again from the whole file, as the cut of the case before has already
    // shortened this copy.
    fs::copy_file(full, p, fs::copy_options::overwrite_existing);
    fs::resize_file(p, c.cut);
    // The CRC check is on, so these opens also show that missing frame data is not taken for a
    // damaged section.
    QxIVSFF r(p, true);
    EXPECT_EQ(r.GetPlay()->GetTotalFrames(), c.total);
    const auto& b1 = r.GetBlockIndex(1).PlayRange();
    // An empty range is tested first, because its ends are not used to count frames.
    EXPECT_EQ(b1.IsEmpty() ? 0 : b1.Last() - b1.First() + 1, c.block1);
    if (c.total == 0) { EXPECT_TRUE(r.GetBlockIndex(0).PlayRange().IsEmpty()); }
  }
}

TEST(Recording, AlignmentGapHoldsNoFrames) {
  // 32 x 2 frames of 80 bytes: a cut 520 bytes into the frame data holds 6.
  Scratch t;
  // Each frame has 32 * 2 * 10 / 8 = 80 bytes, and 520 / 80 = 6.5 leaves six whole ones. Small
  // frames matter here: with 1280-byte frames a gap of a few hundred bytes would not add up to a
  // frame and a wrong count could go unseen.
  VsffGenOptions o;
  o.width = 32;
  o.height = 2;
  o.blocks = 2;
  o.frames = 20;
  o.fpnPlanes = 2;
  const std::string p = Make(t, "small.vsf", o);
  const uint64_t fram = SectionOffset(p, "FRAM");
  fs::resize_file(p, fram + 520);
  QxIVSFF r(p, true);
  EXPECT_EQ(r.GetFrameLength(), 80u);
  EXPECT_EQ(r.GetPlay()->GetTotalFrames(), 6);
}

// Blocks of 4 and 6 frames (the generator splits evenly; the PLAY entries are
// rewritten), cut at hand-computed points.
TEST(Recording, TruncationOfFourPlusSixBlocks) {
  // The uneven split tells apart code that uses the blocks' own ranges from code that divides the
  // total by the number of blocks. With an even split, five frames each, both would give the same
  // answer.
  Scratch t;
  struct Geometry { int width, height; uint64_t frame; };
  for (const Geometry g : {Geometry{64, 16, 1280}, Geometry{32, 2, 80}}) {
    SCOPED_TRACE(g.frame);
    VsffGenOptions o;
    o.width = g.width;
    o.height = g.height;
    o.blocks = 2;
    o.frames = 10;
    o.fpnPlanes = 2;
    o.crc = false;
    const std::string full = Make(t, "full.vsf", o);
    Patch(full, "PLAY", [](uint8_t* pl) {
      // The ranges -2 to 1 and -3 to 2 hold 4 and 6 frames, which keeps the total of 10 that the
      // generator wrote. They go into both the recorded and the play range.
      const int32_t ranges[2][2] = {{-2, 1}, {-3, 2}};
      for (int i = 0; i < 2; ++i)
        for (int off : {4, 12}) {
          zen::store_be32(pl + 272 + 64 * i + off, uint32_t(ranges[i][0]));
          zen::store_be32(pl + 272 + 64 * i + off + 4, uint32_t(ranges[i][1]));
        }
    });
    const uint64_t fram = SectionOffset(full, "FRAM");
    if (g.frame == 80) {
      // The sections end at 3344; the frame data starts at 3584, after a
      // 240-byte gap that holds no frames.
      ASSERT_EQ(fram, 3584u);
    }
    // For 32 x 2 the first cut is 520 bytes into the frame data (a 4104-byte
    // file): counting the gap as frame data would make that (4104 - 3344) / 80 = 9.
    struct Case { uint64_t size; int32_t total, block0, block1; };
    // Frames fill block 0 before block 1. For 80-byte frames the first cut is 6 * 80 + 40 = 520
    // bytes into the data: six whole frames, four for block 0 and two for block 1.
    const Case cases[] = {
        {fram + 6 * g.frame + g.frame / 2, 6, 4, 2},
        {fram + 4 * g.frame, 4, 4, 0},
        {fram - 10, 0, 0, 0},
        {fram + 10 * g.frame, 10, 4, 6}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.size);
      const std::string p = t.Path("cut.vsf");
      fs::copy_file(full, p, fs::copy_options::overwrite_existing);
      fs::resize_file(p, c.size);
      // The check is on although PLAY was edited; a file written with o.crc false still passes it.
      QxIVSFF r(p, true);
      EXPECT_EQ(r.GetPlay()->GetTotalFrames(), c.total);
      auto count = [&](int b) {
        const auto& range = r.GetBlockIndex(b).PlayRange();
        return range.IsEmpty() ? 0 : range.Last() - range.First() + 1;
      };
      EXPECT_EQ(count(0), c.block0);
      EXPECT_EQ(count(1), c.block1);
    }
  }
}

// One differing attribute word is enough to end the first-revision verdict, while the series stays
// Vq.
TEST(Recording, MixedVqAttributeWordsAreALaterRevision) {
  Scratch t;
  VsffGenOptions o;
  o.series = "vq1";
  o.crc = false;
  const std::string p = Make(t, "mixed.vsf", o);
  auto b = ReadAll(p);
  // The word at byte 44 gives the count n. The attribute words follow 68 bytes and n entries of 16
  // bytes, four bytes apiece: with n = 5 the first would be at 68 + 80 = 148.
  const uint32_t n = zen::load_be32(&b[44]);
  // Stops the test if the layout has shifted, before the next line could overwrite something other
  // than an attribute word.
  ASSERT_EQ(zen::load_be32(&b[68 + 16 * n]), 0x00030000u);
  zen::store_be32(&b[68 + 16 * n], 0x00030001u);  // the first entry's attribute word
  WriteAll(p, b);
  QxIVSFF r(p, false);
  EXPECT_TRUE(r.IsVqSeries());
  EXPECT_FALSE(r.IsVqFirstRevision());
  EXPECT_STREQ(r.SeriesName(), "vq");
}

// The series test looks past the first entry: the first word here is still the generator's and the
// second alone is foreign.
TEST(Recording, ForeignWordAmongJoEntriesIsNotJo) {
  Scratch t;
  VsffGenOptions o;
  o.series = "jo";
  o.crc = false;
  const std::string p = Make(t, "jo.vsf", o);
  auto b = ReadAll(p);
  const uint32_t n = zen::load_be32(&b[44]);
  zen::store_be32(&b[68 + 16 * n + 4], 0x00010000u);  // the second entry's word: Qx
  WriteAll(p, b);
  // The Qx loader runs, and cannot use the Jo sections: no frame length.
  kzvException e = Catch([&] { QxIVSFF r(p, false); });
  EXPECT_EQ(e.GetCode(), 209);
  EXPECT_EQ(e.GetLine(), 347);
}

TEST(Recording, OpenFailures) {
  Scratch t;
  {
    VsffGenOptions o;
    o.series = "jo";
    const std::string p = Make(t, "jo.vsf", o);
    // Flips one bit of PLAY and leaves the stored CRC as it was. With the check on, the Jo open
    // ends in the general code 209 and a message that joins the class name and the path without a
    // space; with the check off the same file opens.
    Patch(p, "PLAY", [](uint8_t* pl) { pl[300] ^= 1; });
    kzvException e = Catch([&] { QxIVSFF r(p, true); });
    EXPECT_EQ(e.GetCode(), 209);
    EXPECT_EQ(e.GetLine(), 580);
    EXPECT_EQ(e.GetMessage(), "Can't create object QxIVSFF" + p);
    EXPECT_NO_THROW(QxIVSFF(p, false));
  }
  {
    VsffGenOptions o;
    const std::string p = Make(t, "qx.vsf", o);
    Patch(p, "PLAY", [](uint8_t* pl) { pl[300] ^= 1; });
    // For Qx the same damage comes out as code 4, the CRC error itself, not the general 209 that
    // Jo gives.
    EXPECT_EQ(Catch([&] { QxIVSFF r(p, true); }).GetCode(), 4);
    EXPECT_NO_THROW(QxIVSFF(p, false));
  }
  {
    VsffGenOptions o;
    o.crc = false;
    const std::string p = Make(t, "len0.vsf", o);
    Patch(p, "FSZP", [](uint8_t* pl) { zen::store_be32(pl + 96, 0); });
    kzvException e = Catch([&] { QxIVSFF r(p, false); });
    EXPECT_EQ(e.GetCode(), 209);
    EXPECT_EQ(e.GetLine(), 347);
  }
  {
    // Z8 without its saved conditions: rename the PLY0 directory entry.
    VsffGenOptions o;
    o.series = "z8";
    o.crc = false;
    const std::string p = Make(t, "z8.vsf", o);
    auto b = ReadAll(p);
    bool renamed = false;
    // Looks for the tag in either byte order, as the file may store it reversed. Both branches
    // change the character '0', which turns PLY0 into PLYX both times. The search stays in the
    // first 1024 bytes, where the directory is expected, and goes on after a hit.
    for (std::size_t i = 0; i + 4 <= 1024 && i + 4 <= b.size(); ++i) {
      if (std::memcmp(&b[i], "PLY0", 4) == 0) {
        b[i + 3] = 'X';
        renamed = true;
      } else if (std::memcmp(&b[i], "0YLP", 4) == 0) {
        b[i] = 'X';
        renamed = true;
      }
    }
    // Without a renamed entry the open below would succeed and the test would blame the wrong
    // code.
    ASSERT_TRUE(renamed);
    WriteAll(p, b);
    kzvException e = Catch([&] { QxIVSFF r(p, false); });
    EXPECT_EQ(e.GetCode(), 209);
    EXPECT_EQ(e.GetLine(), 749);
    EXPECT_EQ(e.GetMessage(), "Can't create object QxIVSFF" + p);
  }
}

TEST(Recording, HalfLineDevices) {
  Scratch t;
  VsffGenOptions o;
  o.device = "qxm3";
  o.height = 250;
  o.frames = 2;
  QxIVSFF r(Make(t, "tov.vsf", o), true);
  EXPECT_EQ(r.GetFrameLength(), 64u * 250 * 10 / 8);
  // Ten lines of 64 * 10 / 8 = 80 bytes, so the first line starts 800 bytes into a frame of 20000.
  // At a height of 200 the same device is refused when opened.
  EXPECT_EQ(r.GetFsz()->GetFirstLineOffset(), 10 * 64 * 10 / 8);
  o.height = 200;
  const std::string p = Make(t, "short.vsf", o);
  EXPECT_EQ(Catch([&] { QxIVSFF r2(p, true); }).GetCode(), 209);
}

// Writes a Vq file whose version and flags decide about time stamps. The tests below expect them
// after the image for 0x00010001 with 0x5, before it for 0x00010001 with 0x1, and none for version
// 0x00010000.
std::string VqStampFile(const Scratch& t, uint32_t version, uint16_t flags) {
  VsffGenOptions o;
  o.series = "vq";
  o.device = "vq2 ";
  o.pixelBits = 12;
  o.version = version;
  o.word36 = flags;
  o.word38 = 4;
  o.word40 = 3 << 4;
  o.frames = 4;
  o.crc = false;
  const std::string p = Make(t, "stamp.vsf", o);
  // These two words are patched after writing, which is why the file is made without CRCs.
  Patch(p, "PLAY", [](uint8_t* pl) {
    zen::store_be16(pl + 160, 2 << 4);  // head kind 2
    zen::store_be16(pl + 162, 1);        // camera serial number
  });
  return p;
}

TEST(Recording, StampsAfterTheImage) {
  Scratch t;
  const std::string p = VqStampFile(t, 0x00010001, 0x5);
  QxIVSFF r(p, false);
  ASSERT_EQ(r.HasTimeStamps(), 1);
  EXPECT_EQ(r.GetTimeStampSize(), 96u);
  // The stamp area takes 384 bytes, four slots of 96, out of the frame length, so the image is
  // shorter than the stored frame.
  EXPECT_EQ(r.GetImageLength(), r.GetFrameLength() - 384);
  const auto& range = r.GetBlockIndex(0).PlayRange();
  const auto want = GenFrame(1, r.GetFrameLength());
  const uint8_t* img = r.ReadFrame(0, range.First() + 1);
  EXPECT_EQ(std::memcmp(img, want.data(), r.GetImageLength()), 0);
  // Slot 3 of the 384-byte area, interleaved by 4.
  const uint8_t* src = want.data() + r.GetFrameLength() - 384 + 3 * 96;
  std::vector<uint8_t> rec(96);
  // Undoes the interleaving by hand: of each 8 bytes the first four go to the record's first half
  // and the other four to its second. For k = 1, source bytes 8 to 11 become 4 to 7, and 12 to 15
  // become 52 to 55.
  for (int k = 0; k < 12; ++k) {
    std::memcpy(&rec[4 * k], src + 8 * k, 4);
    std::memcpy(&rec[48 + 4 * k], src + 8 * k + 4, 4);
  }
  auto s = r.GetTimeStamp(0, range.First() + 1);
  ASSERT_EQ(s.size(), 96u);
  EXPECT_TRUE(std::equal(s.begin(), s.end(), rec.begin()));
  // Outside the play range: none; then a stored client record answers.
  EXPECT_TRUE(r.ReadTimeStamp(0, range.Last() + 5).empty());
  // The first record stored for a frame wins: the second write returns 0, and the read below still
  // finds rec. The frame number may lie outside the play range.
  EXPECT_EQ(r.WriteTimeStamp(0, range.Last() + 5, 96, rec.data()), 1);
  EXPECT_EQ(r.WriteTimeStamp(0, range.Last() + 5, 96, want.data()), 0);
  EXPECT_EQ(r.WriteTimeStamp(0, 0, 95, want.data()), 0);
  auto stored = r.ReadTimeStamp(0, range.Last() + 5);
  ASSERT_EQ(stored.size(), 96u);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), rec.begin()));
  // A block that does not exist gives an empty stamp, not an exception.
  for (int b : {-1, 1, 17}) EXPECT_TRUE(r.GetTimeStamp(b, 0).empty());
}

// Stamps asked again, in any order, are those a fresh open reads.
TEST(Recording, StampsAskedAgainEqualAFreshRead) {
  Scratch t;
  for (uint16_t word36 : {0x1, 0x5}) {
    SCOPED_TRACE(word36);
    const std::string p = VqStampFile(t, 0x00010001, word36);
    QxIVSFF r(p, false);
    const auto& range = r.GetBlockIndex(0).PlayRange();
    // Runs forwards and then backwards, so the last frame is asked for twice in a row and the
    // others after different neighbours. An object that kept a stamp under the wrong frame would
    // differ from the fresh one.
    std::vector<int32_t> order;
    for (int32_t f = range.First(); f <= range.Last(); ++f) order.push_back(f);
    for (int32_t f = range.Last(); f >= range.First(); --f) order.push_back(f);
    for (int32_t f : order) {
      QxIVSFF fresh(p, false);
      const auto want = fresh.GetTimeStamp(0, f);
      const auto got = r.GetTimeStamp(0, f);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << f;
    }
  }
}

TEST(Recording, StampsBeforeTheImageAndNoStamps) {
  Scratch t;
  {
    QxIVSFF r(VqStampFile(t, 0x00010001, 0x1), false);
    const auto want = GenFrame(0, r.GetFrameLength());
    const uint8_t* img = r.ReadFrame(0, r.GetBlockIndex(0).PlayRange().First());
    // With the stamps in front, the image starts 384 bytes into the stored frame, and ReadFrame
    // must return a pointer past them.
    EXPECT_EQ(std::memcmp(img, want.data() + 384, r.GetImageLength()), 0);
  }
  EXPECT_EQ(QxIVSFF(VqStampFile(t, 0x00010000, 0x1), false).HasTimeStamps(), 0);
  VsffGenOptions o;
  o.version = 0x00010001;
  o.word36 = 1;
  // Version and word36 are the ones that give a Vq file its stamps; for Qx they have no such
  // effect and the image fills the whole frame.
  QxIVSFF q(Make(t, "qxs.vsf", o), true);
  EXPECT_EQ(q.HasTimeStamps(), 0);
  EXPECT_EQ(q.GetImageLength(), q.GetFrameLength());
}

// Builds the 256-byte header of a raw file: the tag, the byte order mark at 8, the device at 20
// and six words from 24 on. The "IIII" branch copies the number as it lies in memory, so it gives
// little-endian words on a little-endian host.
std::vector<uint8_t> RawHeader(uint32_t dataStart, uint32_t first, uint32_t count, uint32_t width,
                               uint32_t height, uint32_t frameLength, bool big = true) {
  std::vector<uint8_t> h(256, 0);
  std::memcpy(h.data(), "vemRAWIM", 8);
  std::memcpy(h.data() + 8, big ? "MMMM" : "IIII", 4);
  std::memcpy(h.data() + 20, "raw1", 4);
  auto put = [&](std::size_t off, uint32_t v) {
    if (big) zen::store_be32(&h[off], v);
    else std::memcpy(&h[off], &v, 4);
  };
  put(24, dataStart);
  put(28, first);
  put(32, count);
  put(36, width);
  put(40, height);
  put(44, frameLength);
  h[49] = 2;
  return h;
}

TEST(RawFile, HeaderFramesAndFailures) {
  Scratch t;
  const std::string p = t.Path("r.raw");
  // The width word is 0x00010400, but the reader must give 1024 = 0x0400, the low 16 bits. The
  // first frame is numbered 100, so 50 frames end at 149.
  auto b = RawHeader(512, 100, 50, 0x00010400, 8, 16);
  b.resize(512);
  for (int f = 0; f < 50; ++f)
    for (int k = 0; k < 16; ++k) b.push_back(uint8_t(f * 3 + k));
  WriteAll(p, b);
  {
    vemRowFile r(p);
    EXPECT_EQ(r.GetPlay()->GetBlockRange(0), Range<int32_t>(100, 149));
    EXPECT_EQ(r.GetFsz()->GetWidth(), 1024);
    EXPECT_EQ(r.GetGen()->GetDeviceType(), "raw1");
    EXPECT_EQ(r.GetPlay()->GetColorType(), 2);
    // Frame 101 is the second one stored, f = 1, so its bytes run from 1 * 3 + 0 = 3 to 1 * 3 + 15
    // = 18.
    const uint8_t* f = r.ReadFrame(101);
    EXPECT_EQ(f[0], 3);
    EXPECT_EQ(f[15], 18);
    for (int bad : {99, 150, -5}) EXPECT_EQ(Catch([&] { r.ReadFrame(bad); }).GetCode(), 3);
  }
  {
    // Little-endian words as stored; frames trimmed to those present.
    auto le = RawHeader(256, 0, 10, 4, 4, 16, false);
    // The header promises ten frames, but 53 bytes of data hold three of 16 bytes with 5 left
    // over, so the range ends at 2.
    le.resize(256 + 3 * 16 + 5);
    WriteAll(p, le);
    vemRowFile r(p);
    EXPECT_EQ(r.GetFsz()->GetWidth(), 4);
    EXPECT_EQ(r.GetPlay()->GetBlockRange(0), Range<int32_t>(0, 2));
    EXPECT_EQ(Catch([&] { r.ReadFrame(3); }).GetCode(), 3);
  }
  auto tag = b;
  // One letter in the other case is enough to fail the tag check.
  tag[0] = 'V';
  WriteAll(p, tag);
  kzvException e = Catch([&] { vemRowFile r(p); });
  EXPECT_EQ(e.GetCode(), 6);
  EXPECT_EQ(e.GetMessage(), "RawFile tag check error ");
  // 200 bytes are fewer than the 256-byte header needs.
  WriteAll(p, std::vector<uint8_t>(b.begin(), b.begin() + 200));
  e = Catch([&] { vemRowFile r(p); });
  EXPECT_EQ(e.GetCode(), 3);
  EXPECT_EQ(e.GetLine(), 47);
  // In turn: a frame length of zero, data that would start at 1 MiB in a 256-byte file, and a
  // length that would turn negative as a signed 32-bit number.
  for (auto h : {RawHeader(256, 0, 1, 4, 4, 0), RawHeader(1 << 20, 0, 1, 4, 4, 16),
                 RawHeader(256, 0, 1, 4, 4, 0x80000000u)}) {
    WriteAll(p, h);
    EXPECT_EQ(Catch([&] { vemRowFile r(p); }).GetCode(), 3);
  }
  EXPECT_EQ(Catch([&] { vemRowFile r(t.Path("missing")); }).GetCode(), 1);
  // A frame longer than the whole file is refused before a buffer is sized
  // from it, with the file and both sizes.
  WriteAll(p, RawHeader(256, 0, 1, 4, 4, 825307441));
  e = Catch([&] { vemRowFile r(p); });
  EXPECT_EQ(e.GetCode(), 3);
  EXPECT_EQ(e.GetMessage(), p + ": the frame length 825307441 is larger than the whole file (256 bytes)");
}

TEST(OpenRecording, PicksTheReader) {
  Scratch t;
  VsffGenOptions o;
  const std::string v = Make(t, "q.vsf", o);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<QxIVSFF>>(openRecording(v, true)));
  const std::string p = t.Path("r.raw");
  auto b = RawHeader(256, 0, 1, 4, 1, 4);
  // The header and one frame of 4 bytes, the least this header needs to be a whole recording.
  b.resize(260);
  WriteAll(p, b);
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<vemRowFile>>(openRecording(p, true)));
  // Read-write opens do not fall back.
  EXPECT_THROW(openRecording(p, true, 3), VSFFException);
  // A damaged VSFF file reports its own error.
  Patch(v, "PLAY", [](uint8_t* pl) { pl[300] ^= 1; });
  // Code 4 is the CRC error of the VSFF reader. Had the raw reader been tried and its error
  // reported, it would be the tag error, code 6.
  EXPECT_EQ(Catch([&] { openRecording(v, true); }).GetCode(), 4);
}

}  // namespace
