// Copies of VSFF recordings: layout, cut block tables, frames, sections kept
// and refused ranges.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "kzvLib/Crc32.h"
#include "sections/FTime.h"
#include "writer/QxIVSFFW.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace {

// Checks that copies cut out of synthetic recordings hold the right sections, block tables and
// frames. The copying tests write a source into a CopyDir with Make, hand an open QxIVSFF reader
// to QxIVSFFW, and read the result back through IVSFF, QxIVSFF or Find. GenFrame recomputes a
// source frame from its number, so copied pixels can be compared without the source. The directory
// and its content go when the CopyDir ends.
class CopyDir {
 public:
  CopyDir() {
    // The process id keeps test programs running side by side apart, the counter directories
    // within one process, as the series test makes one per case.
    dir_ = fs::temp_directory_path() /
           ("zen_copy_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::create_directories(dir_);
  }
  ~CopyDir() { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Counts names starting with a dot too, so a leftover .c.vsf.tmp raises the number.
  std::size_t Count() const {
    return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

 private:
  static inline int counter_ = 0;
  fs::path dir_;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Make(const CopyDir& t, const std::string& name, VsffGenOptions o) {
  const std::string p = t.Path(name);
  WriteSyntheticVsff(p, o);
  return p;
}

struct Section {
  uint64_t offset = 0;
  uint32_t length = 0, crc = 0;
  std::vector<uint8_t> payload;
};
// Takes the first directory entry with the tag and cuts its bytes straight out of the file, as
// offset counts from the file's start. An absent tag gives zeros and an empty payload.
Section Find(const std::string& path, const char* tag) {
  IVSFF f(path, false);
  for (const auto& s : f.Directory()) {
    if (s.tag != VsffTag(tag)) continue;
    const auto all = ReadAll(path);
    return {s.offset, s.length, s.crc,
            std::vector<uint8_t>(all.begin() + std::ptrdiff_t(s.offset),
                                 all.begin() + std::ptrdiff_t(s.offset + s.length))};
  }
  return {};
}

// Bytes FF FF FF FF give -1. The caller keeps off + 4 within the buffer.
int32_t S32(const std::vector<uint8_t>& b, std::size_t off) {
  return int32_t(zen::load_be32(b.data() + off));
}

// The generator's frame n (frames counted over all blocks).
std::vector<uint8_t> GenFrame(uint64_t n, uint64_t length) {
  std::vector<uint8_t> f(length);
  // The number takes four bytes, so length must be at least 4. Byte 4 of frame 13 is (91 + 4) %
  // 251 = 95, and 102 in frame 14, so neighbouring frames differ beyond the number.
  zen::store_be32(f.data(), uint32_t(n));
  for (uint64_t k = 4; k < length; ++k) f[k] = uint8_t((7 * n + k) % 251);
  return f;
}

// Blocks run from frame -5 to 4, so frame fr of block b is the generator's frame 10 * b + fr + 5.
VsffGenOptions Qx4() {
  VsffGenOptions o;
  o.series = "qx";
  o.blocks = 4;
  o.framesPerBlock = 10;
  o.ply0 = true;
  return o;
}

TEST(VsffCopy, BlocksOfAFourBlockRecordingByHand) {
  CopyDir t;
  const std::string src = Make(t, "q4.vsf", Qx4());
  const std::string dst = t.Path("c.vsf");
  {
    QxIVSFF r(src, true, 1);
    QxIVSFFW w(dst);
    // Takes block 1 from frame -2 to its end at 4 and block 2 from its start at -5 to 3: 7 + 9 =
    // 16 frames.
    w.CopyBlocks(r, 1, -2, 2, 3);
  }
  const auto file = ReadAll(dst);
  EXPECT_EQ(file.size(), 30208u);
  IVSFF f(dst, true);
  std::vector<std::string> tags;
  uint64_t end = 0;
  for (const auto& s : f.Directory()) {
    tags.emplace_back(reinterpret_cast<const char*>(&s.tag), 4);
    if (tags.back() != "FRAM") end = s.offset + s.length;
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"GENP", "PLAY", "PLY0", "FSZP", "FSZ0", "FPNP",
                                             "DSPP", "FRAM"}));
  EXPECT_EQ(f.Header().headLength, 256u);
  EXPECT_EQ(end, 9232u);
  // Frame data starts at the next multiple of 256 after the other sections: 9232 rounds up to 37 *
  // 256 = 9472.
  EXPECT_EQ(Find(dst, "FRAM").offset, 9472u);
  EXPECT_EQ(Find(dst, "FRAM").length, 16u * 1280);
  EXPECT_EQ(Find(dst, "FPNP").length, 4224u);

  const auto play = Find(dst, "PLAY").payload;
  // First and last frame per block. Blocks left out stay in the table as 0 to -1, an empty range,
  // so blocks 1 and 2 keep their numbers.
  const int32_t want[4][2] = {{0, -1}, {-2, 4}, {-5, 3}, {0, -1}};
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(S32(play, 272 + 64 * b + 12), want[b][0]) << b;
    EXPECT_EQ(S32(play, 272 + 64 * b + 16), want[b][1]) << b;
  }
  EXPECT_EQ(Find(dst, "PLY0").payload, Find(src, "PLAY").payload);
  EXPECT_EQ(Find(dst, "FSZ0").payload, Find(dst, "FSZP").payload);

  // Every frame of the copy, placed by the copy's own table, is the source's.
  QxIVSFF c(dst, true, 1);
  // Block 2 follows the 7 frames of block 1: 9472 + 7 * 1280 = 18432.
  EXPECT_EQ(c.GetBlockIndex(2).DataOffset(), 18432u);
  for (int b = 1; b <= 2; ++b) {
    const auto r = c.GetBlockIndex(b).PlayRange();
    for (int32_t fr = r.First(); fr <= r.Last(); ++fr) {
      const uint8_t* p = c.ReadFrameRaw(b, fr);
      EXPECT_EQ(std::vector<uint8_t>(p, p + 1280), GenFrame(uint64_t(b * 10 + fr + 5), 1280))
          << b << " " << fr;
    }
  }
}

TEST(VsffCopy, FrameDataSplitAt32Bits) {
  // Pieces hold whole frames and stay below 2^32 bytes: 2621 frames of 1638400 make 4294246400,
  // the other 679 make 1112473600.
  EXPECT_EQ(SplitFrameData(3300ull * 1638400, 1638400),
            (std::vector<uint32_t>{4294246400u, 1112473600u}));
  EXPECT_EQ(SplitFrameData(1280, 1280), (std::vector<uint32_t>{1280}));
  EXPECT_EQ(SplitFrameData(0xFFFFFFFFull, 1), (std::vector<uint32_t>{0xFFFFFFFFu}));
  EXPECT_TRUE(SplitFrameData(0, 1280).empty());
}

TEST(VsffCopy, SectionsOfCopiesAcrossSeries) {
  struct Case {
    const char* name;
    VsffGenOptions options;
    int32_t bb, fb, be, lf;
    uint32_t frames;
  };
  VsffGenOptions single;
  single.series = "qx";
  single.ply0 = true;
  VsffGenOptions t3;
  t3.series = "t3";
  t3.ply0 = true;
  t3.ftim = true;
  VsffGenOptions vq;
  vq.series = "vq";
  vq.blocks = 3;
  vq.framesPerBlock = 6;
  vq.ply0 = true;
  VsffGenOptions jo;
  jo.series = "jo";
  VsffGenOptions z8;
  z8.series = "z8";
  const Case cases[] = {
      {"single frame", single, 0, 3, 0, 3, 1},
      {"t3 with frame times", t3, 0, -2, 0, 2, 5},
      {"vq blocks", vq, 0, -1, 1, 0, 8},  // -1..2 and -3..0
      {"jo", jo, 0, 0, 0, 4, 5},
      {"z8", z8, 0, 0, 0, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyDir t;
    const std::string src = Make(t, "s.vsf", c.options);
    const std::string dst = t.Path("c.vsf");
    uint32_t frameLength = 0;
    {
      QxIVSFF r(src, true, 1);
      frameLength = r.GetFrameLength();
      QxIVSFFW w(dst);
      w.CopyBlocks(r, c.bb, c.fb, c.be, c.lf);
    }
    EXPECT_EQ(Find(dst, "FRAM").length, c.frames * frameLength);
    QxIVSFF copy(dst, true, 1);  // opens with every CRC checked
    EXPECT_EQ(copy.GetPlay()->GetTotalFrames(), int32_t(c.frames));
    // Find gives an empty payload for a missing section, so this asks for PLY0 even where the case
    // does not set the ply0 option, as with jo and z8.
    EXPECT_EQ(Find(dst, "PLY0").payload.empty(), false);
    if (c.options.ftim) {
      const auto ftim = Find(dst, "FTIM");
      ASSERT_GE(ftim.payload.size(), 12u);
      // The section repeats its own length at byte 8; five frames make 80 + 12 * 5 = 140.
      EXPECT_EQ(ftim.length, zen::load_be32(ftim.payload.data() + 8));
      EXPECT_EQ(ftim.length, 80u + 12u * c.frames);
      // A copied frame keeps its time.
      QxIVSFF source(src, true, 1);
      ASSERT_TRUE(source.GetFTime() && copy.GetFTime());
      for (int32_t f = c.fb; f <= c.lf; ++f) {
        std::string s0, m0, e0, s1, m1, e1;
        source.GetFTime()->GetFrameTimeTexts(0, f, s0, m0, e0);
        copy.GetFTime()->GetFrameTimeTexts(0, f, s1, m1, e1);
        // Two empty texts would also compare equal below.
        EXPECT_FALSE(s0.empty());
        EXPECT_EQ(s0 + m0 + e0, s1 + m1 + e1) << f;
      }
    }
  }
}

TEST(VsffCopy, CopyOfACopyKeepsTheFirstRecordedSections) {
  CopyDir t;
  const std::string src = Make(t, "q4.vsf", Qx4());
  const std::string c1 = t.Path("c1.vsf"), c2 = t.Path("c2.vsf");
  {
    QxIVSFF r(src, true, 1);
    QxIVSFFW w(c1);
    w.CopyBlocks(r, 1, -2, 2, 3);
  }
  {
    QxIVSFF r(c1, true, 1);
    QxIVSFFW w(c2);
    w.CopyBlocks(r, 1, 0, 1, 2);
  }
  // The PLAY of c1 is already cut, so equality with src shows that PLY0 was carried over and not
  // rebuilt from c1.
  EXPECT_EQ(Find(c2, "PLY0").payload, Find(src, "PLAY").payload);
  EXPECT_EQ(Find(c2, "FSZ0").payload, Find(src, "FSZP").payload);
  QxIVSFF r(c2, true, 1);
  EXPECT_EQ(r.GetPlay()->GetTotalFrames(), 3);
}

TEST(VsffCopy, RefusedCopiesLeaveNoFileAndKeepAnExistingOne) {
  CopyDir t;
  const std::string src = Make(t, "q4.vsf", Qx4());
  const auto original = ReadAll(src);
  const std::string dst = t.Path("c.vsf");
  {
    std::ofstream keep(dst);
    keep << "keep me";
  }
  QxIVSFF r(src, true, 1);
  const std::size_t before = t.Count();
  // Block 1 to block 0 runs backwards, as does frame 3 to 2 within block 1 below; the thrown type
  // tells a block range from a frame range.
  EXPECT_THROW(QxIVSFFW(dst).CopyBlocks(r, 1, 0, 0, 0), Range<int16_t>::illegal);
  EXPECT_THROW(QxIVSFFW(dst).CopyBlocks(r, 1, 3, 1, 2), Range<int32_t>::illegal);
  // Past block 0 outside trigger mode 4: the copy read of line 1406.
  try {
    QxIVSFFW(dst).CopyFrames(r, 0, 6);
    ADD_FAILURE() << "no exception";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 3);
    EXPECT_EQ(e.GetLine(), 1406);
  }
  try {
    QxIVSFFW(src).CopyFrames(r, 0, 1);
    ADD_FAILURE() << "no exception";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 1);
  }
  // Still two entries, the source and the kept file: no refused copy left a temporary behind.
  EXPECT_EQ(t.Count(), before);
  EXPECT_EQ(ReadAll(dst), (std::vector<uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_EQ(ReadAll(src), original);
  // The source's current frame is not the copy's business.
  r.ReadFrameRaw(0, 2);
  QxIVSFFW(dst).CopyFrames(r, -5, 4);
  EXPECT_EQ(r.GetCurrentFrame(), 2);
}

TEST(VsffCopy, AKilledWritersTemporaryGoesWithTheNextCopy) {
  CopyDir t;
  const std::string src = Make(t, "q4.vsf", Qx4());
  const std::string dst = t.Path("c.vsf");
  // What a writer killed before its rename leaves: its temporary, unheld.
  { std::ofstream(t.Path(".c.vsf.tmp")) << "half written"; }
  QxIVSFF r(src, true, 1);
  QxIVSFFW(dst).CopyFrames(r, -5, 4);
  EXPECT_EQ(t.Count(), 2u);
  EXPECT_FALSE(fs::exists(t.Path(".c.vsf.tmp")));
  EXPECT_NO_THROW(QxIVSFF(dst, true, 1));
}

// Records every frame it is given and zeroes its first byte.
class FakeMarker : public DefectMarker {
 public:
  void Mark(uint8_t* frame, uint32_t, const std::vector<Point2D<int>>& points) const override {
    ++calls;
    seen = points.size();
    // GenFrame puts (7 * n + 5) % 251 here, which is not zero before n = 71, so a zero in the copy
    // shows that the marked frame was written.
    frame[5] = 0;
  }
  mutable int calls = 0;
  mutable std::size_t seen = 0;
};

TEST(VsffCopy, AddedDefectPointsAreMarkedAndListed) {
  CopyDir t;
  VsffGenOptions o;
  o.series = "qx";
  o.ply0 = true;
  const std::string src = Make(t, "q.vsf", o);
  const std::string dst = t.Path("c.vsf");
  FakeMarker marker;
  {
    QxIVSFF r(src, true, 1);
    // The point is added only to the open reader, so the copy has to take its list from there and
    // not from the source file.
    r.GetDefect()->AddPoint(Point2D<int>(14, 9, false));
    QxIVSFFW w(dst);
    w.SetDefectMarker(&marker);
    w.CopyFrames(r, -2, 1);
  }
  EXPECT_EQ(marker.calls, 4);
  EXPECT_EQ(marker.seen, 1u);
  IVSFF f(dst, true);
  std::vector<std::string> tags;
  for (const auto& s : f.Directory()) tags.emplace_back(reinterpret_cast<const char*>(&s.tag), 4);
  EXPECT_EQ(tags, (std::vector<std::string>{"GENP", "PLAY", "PLY0", "FSZP", "FSZ0", "FPNP",
                                             "DSPP", "DFCT", "FRAM"}));
  QxIVSFF c(dst, true, 1);
  ASSERT_EQ(c.GetDefect()->GetCount(), 1);
  EXPECT_EQ(c.GetDefect()->GetPoints()[0].x, 14);
  EXPECT_EQ(c.GetDefect()->GetPoints()[0].y, 9);
  EXPECT_EQ(c.ReadFrameRaw(0, -2)[5], 0);
}

}  // namespace
