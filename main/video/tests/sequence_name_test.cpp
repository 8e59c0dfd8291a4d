/*
 * Checks how a path is split into a base, a signed first frame number, a digit width and an
 * extension, and how the frames of such a sequence are counted and named again. The result of
 * ParseSequenceName goes to CountSequence, which asks a predicate whether a file exists, and then
 * to SequenceFrameFile, which builds the path of one frame. The counting tests use a set of
 * strings in place of a disk, while the last test writes real bitmaps and reads one back through
 * an opened medium.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "zen/imagefile/imagefile.h"
#include "zen/video/media_open.h"
#include "zen/video/sequence_name.h"

using namespace zen::video;

TEST(SequenceName, Parse) {
  // The minus sign counts as a digit here: "-003" gives first -3 and digits 4. Where single is
  // true the other columns are fillers, since the loop compares them only for sequences.
  struct { const char* path; bool single; const char* base; int first, digits; } cases[] = {
      {"/d/shot0012.tif", false, "/d/shot", 12, 4},
      {"/d/shot-003.TIF", false, "/d/shot", -3, 4},
      {"/d/test-0012.jpg", false, "/d/test", -12, 5},
      {"/d/0007.bmp", false, "/d/", 7, 4},
      {"/d/ab1c23.bmp", false, "/d/ab1c", 23, 2},
      {"/d/img5.bmp", false, "/d/img", 5, 1},
      {"/d/cam2_final.TIF", true, "", 0, 1},
      {"/d/a-1-2.tif", true, "", 0, 1},
      {"/d/a-.tif", true, "", 0, 1},
      {"/d/a--1.tif", true, "", 0, 1},
      {"/d/noNumber.tif", true, "", 0, 1},
      {"/d/big99999999999.tif", true, "", 0, 1},
      {"/d/n2147483647.tif", false, "/d/n", 2147483647, 10},
      {"/d/n-2147483648.tif", false, "/d/n", -2147483647 - 1, 11},
      {"/d/shot0012.x.tif", false, "/d/shot", 12, 4},
      {"shot0012.tif", false, "shot", 12, 4},
      {"/0012.tif", false, "/", 12, 4},
  };
  for (auto c : cases) {
    auto r = ParseSequenceName(c.path, false);
    EXPECT_EQ(r.single, c.single) << c.path;
    if (!c.single) {
      EXPECT_EQ(r.base, c.base) << c.path;
      EXPECT_EQ(r.first, c.first) << c.path;
      EXPECT_EQ(r.digits, c.digits) << c.path;
    }
  }
  // With true as the second argument even a numbered name is taken as a single file.
  EXPECT_TRUE(ParseSequenceName("/d/shot0012.tif", true).single);
  EXPECT_EQ(ParseSequenceName("/d/shot0012.tif", false).extension, ".tif");
}

TEST(SequenceName, Pad) {
  // The width includes the sign, so -3 at width 4 is "-003", and a longer number is not cut.
  struct { long long n; int digits; const char* want; } cases[] = {
      {7, 3, "007"}, {-3, 4, "-003"}, {1000, 3, "1000"}, {-12, 2, "-12"}, {0, 1, "0"},
  };
  for (auto c : cases) EXPECT_EQ(PadFrameNumber(c.n, c.digits), c.want);
}

TEST(SequenceName, Count) {
  std::set<std::string> files;
  // Holds files by reference, so each new assignment to files below changes what the count finds.
  auto exists = [&](const std::string& p) { return files.count(p) > 0; };
  for (int i = 12; i <= 100; ++i) files.insert("/d/shot" + PadFrameNumber(i, 4) + ".tif");
  auto s = ParseSequenceName("/d/shot0012.tif", false);
  EXPECT_EQ(CountSequence(s, exists), 89);
  EXPECT_EQ(SequenceFrameFile(s, 13), "/d/shot0013.tif");  // extension as spelled

  files = {"/d/shot-003.TIF", "/d/shot-002.TIF", "/d/shot-001.TIF", "/d/shot000.TIF", "/d/shot001.TIF"};
  s = ParseSequenceName("/d/shot-003.TIF", false);
  EXPECT_EQ(CountSequence(s, exists), 5);
  // Parsing gave 4 with the sign counted; the count leaves 3, so -2 is written "-002" and 1 is
  // written "001".
  EXPECT_EQ(s.digits, 3);
  EXPECT_EQ(SequenceFrameFile(s, -2), "/d/shot-002.TIF");
  EXPECT_EQ(SequenceFrameFile(s, 1), "/d/shot001.TIF");

  files = {"/d/s-3.TIF", "/d/s-2.TIF"};  // stops below 0
  s = ParseSequenceName("/d/s-3.TIF", false);
  EXPECT_EQ(CountSequence(s, exists), 2);
  EXPECT_EQ(s.digits, 1);
  EXPECT_EQ(SequenceFrameFile(s, -3), "/d/s-3.TIF");

  files = {"/d/img998.bmp", "/d/img999.bmp", "/d/img1000.bmp", "/d/img1002.bmp"};  // a gap
  s = ParseSequenceName("/d/img998.bmp", false);
  // 998, 999 and 1000 are found; 1001 is missing, so 1002 is not reached.
  EXPECT_EQ(CountSequence(s, exists), 3);

  // Ends at the largest int32 without wrapping.
  s = ParseSequenceName("/d/n2147483646.tif", false);
  EXPECT_EQ(CountSequence(s, [](const std::string&) { return true; }), 2);
}

// The opened sequence keeps writing the frame texts into the state it was
// opened into; moving the opened medium must carry that along.
TEST(SequenceName, MovedOpenedMediumKeepsItsState) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zen_seq_move_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const cv::Mat img(8, 8, CV_8UC3, cv::Scalar(10, 20, 30));
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(zen::imagefile::saveBmp24((dir / ("seq000" + std::to_string(i) + ".bmp")).string(), img));

  OpenedMedia moved;
  {
    OpenedMedia m = OpenMediaFile((dir / "seq0001.bmp").string(), false, 25);
    ASSERT_TRUE(m.ok) << m.reason;
    // m dies at the end of this block, so a source still bound to its state would write into a
    // dead object in readFrame below.
    moved = std::move(m);
  }
  ASSERT_TRUE(moved.source);
  cv::Mat out;
  std::string err;
  ASSERT_TRUE(moved.source->readFrame(3, out, &err)) << err;
  EXPECT_EQ(moved.state.frameNumberText, "3");
  EXPECT_EQ(out.rows, 8);
  fs::remove_all(dir);
}
