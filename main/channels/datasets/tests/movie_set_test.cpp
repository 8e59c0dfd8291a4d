/*
 * Checks appending an exported movie to an MII set and reading sets back. The sets are built as
 * text with KeyLine, changed by AppendMovieToMII and compared line by line, then loaded through
 * LoadMIIFile or MiiDialogModel. Files that must be refused are compared with their former bytes,
 * because a failed append may not alter them.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "zen/datasets/movie_set.h"
#include "zen/datasets/text_file.h"

namespace zen::datasets {
namespace {

using testing::DataSetDir;
using testing::KeyLine;

// Besides the keys an append writes for its own movie, each entry has a camera number and a lens
// type, to show that existing lines survive.
std::string TwoMovies() {
  std::string t = KeyLine("Number of movies  ", "2");
  for (int i = 1; i <= 2; ++i) {
    std::string n = std::to_string(i);
    t += KeyLine("ID-number  " + n, n) + KeyLine("Description " + n, "View " + n) +
         KeyLine("Film Speed " + n, "1000") + KeyLine("Time Zero " + n, std::to_string(10 * i)) +
         KeyLine("Name of Movie File " + n, "movie" + n + ".avi") + KeyLine("Camera ID-number " + n, "CAM" + n) +
         KeyLine("Lens type " + n, "wide");
  }
  return t;
}

// The export covers frames 400 to 800, which makes 401 frames. Time zero 500 therefore becomes 500
// - 400 = 100 when counted from the first exported frame.
video::VideoState Exported() {
  video::VideoState s = video::VideoState::NewWindow();
  s.tzero = 500;
  s.batchFirst = 400;
  s.batchLast = 800;
  s.frameRate = 2000;
  s.frameCount = 401;
  s.description = "Exported";
  s.camera[video::kBatchOutputFile] = "/out/dir/export.avi";
  s.reserved5706 = {-1, 0, 0};
  return s;
}

TEST_F(DataSetDir, AppendingKeepsEntriesAndRebasesTimeZero) {
  write("set.mii", TwoMovies());
  Diagnostics diag;
  ASSERT_EQ(AppendMovieToMII(dir / "set.mii", Exported(), diag), 0);
  const std::string out = read("set.mii");
  // rfind with position 0 matches at the start of the text only, so the count line must come
  // first, raised from 2 to 3.
  EXPECT_EQ(out.rfind("Number of movies            :3\r\n", 0), 0u) << out.substr(0, 60);
  EXPECT_NE(out.find("ID-number  3                :3\r\n"), std::string::npos);
  EXPECT_NE(out.find("Name of Movie File 1        :movie1.avi\r\n"), std::string::npos);
  EXPECT_NE(out.find("Name of Movie File 3        :export.avi\r\n"), std::string::npos);
  EXPECT_NE(out.find("Time Zero 3                 :100\r\n"), std::string::npos);
  // Entries already in the set keep their time zero; just the new one is rebased.
  EXPECT_NE(out.find("Time Zero 2                 :20\r\n"), std::string::npos);
  EXPECT_NE(out.find("Camera ID-number 2          :CAM2\r\n"), std::string::npos);
  EXPECT_NE(out.find("Lens type 1                 :wide\r\n"), std::string::npos);
  EXPECT_EQ(out.find("MIRA_X 3"), std::string::npos);  // written only when set
  EXPECT_EQ(out.find("\n\n"), std::string::npos);
  // No working copy may stay beside the set.
  EXPECT_FALSE(FileExists(dir / "set.mii~"));

  // The result reads back in the dialog.
  std::vector<TCameraViewRec> views;
  ASSERT_EQ(LoadMIIFile(dir / "set.mii", views, diag), 0);
  ASSERT_EQ(views.size(), 3u);
  // Views count from 0, so the appended third movie is views[2].
  EXPECT_EQ(views[2].TimeZero, 100);
  EXPECT_EQ(views[2].FrameRate, 2000);
  EXPECT_EQ(views[1].Text[30], "CAM2");
  EXPECT_EQ(views[0].Text[0], "1");
}

TEST_F(DataSetDir, AppendingCreatesOrRefuses) {
  Diagnostics diag;
  // A missing file is not an error: the append starts a new set with one movie.
  ASSERT_EQ(AppendMovieToMII(dir / "new.mii", Exported(), diag), 0);
  EXPECT_EQ(read("new.mii").rfind("Number of movies            :1\r\n", 0), 0u);

  // The first key is wrong, which makes the whole file invalid although the entry after it looks
  // normal.
  const std::string bad = KeyLine("Number of photos", "1") + KeyLine("ID-number  1", "1");
  write("bad.mii", bad);
  Diagnostics d2;
  EXPECT_EQ(AppendMovieToMII(dir / "bad.mii", Exported(), d2), -1);
  EXPECT_TRUE(d2.has("This is not a valid MII File"));
  EXPECT_EQ(read("bad.mii"), bad);

  // The count line is right here, but a film speed that is no number also stops the append.
  const std::string nonint = KeyLine("Number of movies", "1") + KeyLine("ID-number  1", "1") + KeyLine("Film Speed 1", "x");
  write("nonint.mii", nonint);
  Diagnostics d3;
  EXPECT_EQ(AppendMovieToMII(dir / "nonint.mii", Exported(), d3), -1);
  EXPECT_EQ(read("nonint.mii"), nonint);
}

// Loading for the dialog is more lenient than appending: a bad value ends the reading, and the
// views completed before it are kept with result 0.
TEST_F(DataSetDir, DialogModelKeepsViewsBeforeABadValue) {
  write("d.mii", KeyLine("Number of movies", "2") + KeyLine("ID-number  1", "7") + KeyLine("Description 1", "One") +
                     KeyLine("Name of Movie File 1", "a.avi") + KeyLine("Film Speed 1", "500") +
                     KeyLine("ID-number  2", "8") + KeyLine("Time Zero 2", "ten"));
  MiiDialogModel m;
  m.path = dir / "d.mii";
  Diagnostics diag;
  EXPECT_EQ(m.load(diag), 0);
  ASSERT_EQ(m.views.size(), 1u);
  ASSERT_EQ(diag.items.size(), 1u);
  // "Time Zero 2" is the seventh line of the file, and the second view it belongs to is dropped.
  EXPECT_NE(diag.items[0].text.find("line 7"), std::string::npos) << diag.items[0].text;
  EXPECT_EQ(m.selectedIndex, 0);
  EXPECT_EQ(m.Selected.FrameRate, 500);
  // The movie name is resolved against the folder of the set.
  EXPECT_EQ(m.selectedMoviePath(), dir / "a.avi");
  auto boxes = m.boxes();
  EXPECT_EQ(boxes.front(), std::make_pair(std::string("ID"), std::string("7")));
  EXPECT_EQ(boxes[3].second, "One");
  EXPECT_EQ(boxes.size(), 31u);

  write("x.mii", KeyLine("Number of photos", "1"));
  m.path = dir / "x.mii";
  Diagnostics d2;
  // The same model is loaded again, so a refused file must also clear the view left from the first
  // load.
  EXPECT_EQ(m.load(d2), -1);
  EXPECT_TRUE(d2.has("BAD MMI File"));
  EXPECT_TRUE(m.views.empty());
}

}  // namespace
}  // namespace zen::datasets
