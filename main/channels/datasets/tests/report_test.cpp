/*
 * Checks what TMMEReport::Open makes of the data sets it can be given: MME files with key lines,
 * bare test folders, and DVR records with Paradox tables beside them. The tests write their input
 * under the fixture's dir first and open it afterwards, except for channel files, whose names are
 * looked up only when FileName() is called. Open answers 0 or -1, collects messages in a
 * Diagnostics and puts the reason for a failure into an optional string. MmeDir and ReportTables
 * build the input, and FakeDiaReader supplies DIAdem headers that are set up in the test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "fake_dia.h"
#include "fixture.h"
#include "zen/base/codepage.h"
#include "zen/datasets/report.h"
#include "zen/datasets/text_file.h"
#include "zen/paradox/writer.h"

namespace zen::datasets {
namespace {

using testing::DataSetDir;
using testing::FakeDiaReader;
using testing::KeyLine;
namespace fs = std::filesystem;

// The override is a velocity with its sign turned. The barrier rows take it from the second object
// ("13.9" gives -13.9), the pole row from the first ("50" gives -50, not -29). The impact side is
// matched ignoring case, as the "fr" row shows. A single object, a name like "Wall" or a velocity
// that is no number leaves the field at 0.
TEST(DeriveTestFlags, VelocityOverrideByImpactSideAndSecondObject) {
  struct Case {
    std::vector<std::array<std::string, 3>> objects;  // name, velocity, impact side
    float want;
  } cases[] = {
      {{{"Car", "50", "FR"}}, 0.0f},                                 // a single object
      {{{"Car", "50", "fr"}, {"mdb Barrier", "13.9", ""}}, -13.9f},  // right impact, barrier
      {{{"Car", "50", "RI"}, {"MOB", "10", ""}}, -10.0f},
      {{{"Car", "50", "LE"}, {"Pole", "29", ""}}, -50.0f},           // left impact, pole
      {{{"Car", "50", "FL"}, {"Sled BAR", "7", ""}}, -50.0f},        // left rule wins over barrier
      {{{"Car", "50", "FR"}, {"Barrier", "fast", ""}}, 0.0f},        // not a number: unchanged
      {{{"Car", "50", "FR"}, {"Wall", "13", ""}}, 0.0f},
      {{{"Car", "50", "LE"}, {"Barrier", "13", ""}}, 0.0f},
  };
  for (const auto& c : cases) {
    // A new report for each row, because rows that expect 0 rely on the field's initial value and
    // would otherwise see the previous row's override.
    TMMEReport r;
    for (const auto& o : c.objects) {
      TestObjectRec rec;
      rec[kObjName] = o[0];
      rec[kObjVelocity] = o[1];
      rec[kObjImpactSide] = o[2];
      r.TestObjects.push_back(rec);
    }
    r.DeriveTestFlags();
    // The last object's name labels a failure, since the first one is "Car" in every row.
    EXPECT_FLOAT_EQ(r.VelocityOverride, c.want) << c.objects.back()[0];
  }
}

struct MmeDir : DataSetDir {
  void writeMme(const std::string& name, bool refLine = true) {
    std::string t = KeyLine("Data format edition number", "1.6") + KeyLine("Title", "A test") +
                    KeyLine("Number of test objects", "2") + KeyLine("Name of test object 1", "Car") +
                    KeyLine("Type of test object 1", "1") + KeyLine("Ref. number of test object 1", "R1") +
                    KeyLine("Name of test object 2", "Other") + KeyLine("Type of test object 2", "2");
    // Object 2 keeps its name and type and the count still says 2, so a test that passes false
    // shows what this one line decides.
    if (refLine) t += KeyLine("Ref. number of test object 2", "R2");
    write(name, t);
  }
};

TEST_F(MmeDir, HeaderObjectsAndAMissingIndex) {
  writeMme("T1.mme", false);
  TMMEReport r;
  Diagnostics diag;
  std::string why;
  ASSERT_EQ(r.Open((dir / "T1.mme").string(), {}, diag, &why), 0) << why;
  EXPECT_EQ(r.Name, "T1");
  EXPECT_EQ(r.Header[0], "1.6");
  // Header values go to fixed slots whatever the order of the lines: the title to 16, the number
  // of test objects to 24.
  EXPECT_EQ(r.Header[16], "A test");
  EXPECT_EQ(r.Header[24], "2");
  ASSERT_EQ(r.TestObjects.size(), 1u);  // the second has no reference-number line
  EXPECT_EQ(r.TestObjects[0][kObjName], "Car");
  EXPECT_EQ(r.Folder, dir.string() + "/");
  EXPECT_TRUE(r.Channels.empty());
  // A missing channel index does not fail the open. It returned 0 above and leaves one entry of
  // level Message that names the path it looked for.
  ASSERT_EQ(diag.items.size(), 1u);
  EXPECT_EQ(diag.items[0].level, ReportDiagnostic::Level::Message);
  EXPECT_EQ(diag.items[0].text, "no channels : " + (dir / "Channel" / "T1.chn").string());
  EXPECT_TRUE(IsReportOpen({&r}, (dir / "T1.mme").string()));
  // Only the list passed in is searched. The report r still exists here, so leaving it out of the
  // list is what stands for closing it.
  EXPECT_FALSE(IsReportOpen({}, (dir / "T1.mme").string()));  // after the report is closed
}

// FindReportFile takes a folder in path and replaces it with the file it chose. "a.dvr" comes
// before "b.MME" by name, so the result shows that the extension decides. Open accepts the folder
// itself and reaches the same file.
TEST_F(MmeDir, AFolderWithMmeAndDvrOpensTheMme) {
  writeMme("b.MME");
  write("a.dvr", std::string(100, 'x'));
  std::string path = dir.string();
  ASSERT_TRUE(FindReportFile(path));
  EXPECT_EQ(path, (dir / "b.MME").string());
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open(dir.string(), {}, diag, nullptr), 0);
  EXPECT_EQ(r.Name, "b");
  // Kind is 0 for a report read from an MME file; one read from a DVR record has 4.
  EXPECT_EQ(r.Kind, 0);
}

TEST_F(MmeDir, IndexNamesFilesAndTrimsNames) {
  writeMme("T2.MME");
  // Folder and index are written as "channel/t2.CHN" for a report called "T2", so both must be
  // found ignoring case. The first entry parts code and name with " / ", the second with two
  // spaces, and neither separator may remain in Code or Name.
  write("channel/t2.CHN", KeyLine("Number of channels", "2") + KeyLine("Name of channel 1", "11HEAD0000H3ACXA / Head") +
                              KeyLine("Name of channel 2", "10SILL000000ACXP  Sill"));
  // Channel 1's file is found ignoring case; channel 2's exact name wins over
  // a name that differs only in case.
  write("channel/t2.001", "");
  // The two files that follow differ only in case, so this test needs a file system that tells
  // them apart.
  write("channel/t2.002", "");
  write("channel/T2.002", "");
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open((dir / "T2.MME").string(), {}, diag, nullptr), 0);
  ASSERT_EQ(r.Channels.size(), 2u);
  EXPECT_EQ(r.Channels[0]->Info.Code, "11HEAD0000H3ACXA");
  EXPECT_EQ(r.Channels[0]->Info.Name, "Head");
  EXPECT_EQ(r.Channels[1]->Info.Name, "Sill");
  EXPECT_EQ(r.Channels[1]->Info.Number, 2);
  EXPECT_EQ(r.Channels[0]->Info.FileName(), (dir / "channel" / "t2.001").string());
  EXPECT_EQ(r.Channels[1]->Info.FileName(), (dir / "channel" / "T2.002").string());
  EXPECT_EQ(r.Channels[1]->Info.TestName, "T2");
  // Three digits are a minimum width and not a limit: 7 is padded to "007", while 1000 keeps its
  // four digits.
  for (auto [n, want] : std::vector<std::pair<int, std::string>>{{0, "000"}, {7, "007"}, {12, "012"}, {100, "100"},
                                                                 {1000, "1000"}, {123456, "123456"}})
    EXPECT_EQ(ChannelFileSuffix(n), want) << n;
  std::string name = "T2.";
  // Appends to the string in place and adds no dot, so the caller's text must already end in one.
  AppendChannelFileSuffix(name, 9);
  EXPECT_EQ(name, "T2.009");
}

TEST_F(MmeDir, ChannelFilesAreFoundWhenFirstAskedFor) {
  // Opening lists no channel folder: a file that appears after the open, in
  // another case, is still found.
  writeMme("T6.MME");
  write("Channel/T6.chn", KeyLine("Number of channels", "1") + KeyLine("Name of channel 1", "11HEAD0000H3ACXA / Head"));
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open((dir / "T6.MME").string(), {}, diag, nullptr), 0);
  ASSERT_EQ(r.Channels.size(), 1u);
  // Created after Open has returned and before the first call of FileName(), which is when the
  // name is looked up.
  write("Channel/t6.001", "");
  EXPECT_EQ(r.Channels[0]->Info.FileName(), (dir / "Channel" / "t6.001").string());
}

TEST_F(MmeDir, PhotoListsAndMovieSetWarnings) {
  writeMme("T3.mme");
  write("Photo/T3.pho", KeyLine("Number of photos", "1") + KeyLine("ID-number 1", "1") +
                            KeyLine("Post-test / pre-test 1", "pre") + KeyLine("Description 1", "Front") +
                            KeyLine("Name of photo file 1", "a.jpg"));
  // Neither "fast" nor "x" is a number. The frame rate then falls back to opt.defVidFPS and the
  // time zero to 0, each with a warning, and the open still succeeds.
  write("Movie/T3.mii", KeyLine("Number of movies", "1") + KeyLine("ID-number  1", "1") +
                            KeyLine("Film Speed 1", "fast") + KeyLine("Time Zero 1", "x") +
                            KeyLine("Name of Movie File 1", "m.avi"));
  OpenOptions opt;
  opt.defVidFPS = 250;
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open((dir / "T3.mme").string(), opt, diag, nullptr), 0);
  ASSERT_EQ(r.Photos.size(), 1u);
  EXPECT_EQ(r.Photos[0]->Photo[kPhotoPrePost], "pre");
  // The list holds the bare name "a.jpg"; the record holds it joined to the folder of the list.
  EXPECT_EQ(r.Photos[0]->Photo[kPhotoFile], (dir / "Photo" / "a.jpg").string());
  ASSERT_EQ(r.CameraViews.size(), 1u);
  EXPECT_EQ(r.CameraViews[0]->View.FrameRate, 250);
  EXPECT_EQ(r.CameraViews[0]->View.TimeZero, 0);
  EXPECT_EQ(r.CameraViews[0]->View.Text[0], "");  // the ID-number is not kept
  EXPECT_TRUE(r.CameraViews[0]->Thumbnail.empty());  // the movie does not exist
  EXPECT_TRUE(diag.has("Warning : MMI file has invalid \"Frame Rate\" entry"));
  EXPECT_TRUE(diag.has("Warning : MMI file has invalid \"TZero\" entry"));

  // The same reader called directly. A list without a "Number of photos" line is refused with -1.
  // A count of 1 with no ID-number line is no error and yields no record, so the count alone
  // creates nothing.
  struct Case {
    std::string text;
    int rc;
    std::size_t photos;
  } cases[] = {
      {KeyLine("Photos", "1") + KeyLine("ID-number 1", "1"), -1, 0},  // "Bad Photo File"
      {KeyLine("Number of photos", "1") + KeyLine("Description 1", "x"), 0, 0},  // no ID-number line
      {KeyLine("Number of photos", "2") + KeyLine("ID-number 1", "1") + KeyLine("ID-number 2", "2"), 0, 2},
  };
  for (const auto& c : cases) {
    std::vector<PhotoRec> list;
    Diagnostics d;
    EXPECT_EQ(ReadPhotoList(list, write("p.pho", c.text), d), c.rc);
    EXPECT_EQ(list.size(), c.photos);
    EXPECT_EQ(d.has("Bad Photo File"), c.rc == -1);
  }
  std::vector<PhotoRec> none;
  Diagnostics d;
  // A missing list file counts as an empty list: the result is 0, not -1.
  EXPECT_EQ(ReadPhotoList(none, dir / "missing.pho", d), 0);
}

TEST_F(DataSetDir, TextLinesEndsCutsAndDecoding) {
  const std::string longLine(300, 'x');
  // Covers both line ends, a blank line, a line over the length limit, a byte outside ASCII and a
  // last line without an end.
  write("t.txt", "a\r\n\n" + longLine + "\r\ncaf\xE9\r\nlast");
  auto lines = ReadTextLines(dir / "t.txt");
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 5u);
  EXPECT_EQ((*lines)[0], "a");
  EXPECT_EQ((*lines)[1], "");
  // The 300 characters are cut to 255 and the other 45 are dropped. They do not become a line of
  // their own, as the next entry is already the following line.
  EXPECT_EQ((*lines)[2], longLine.substr(0, 255));
  EXPECT_EQ((*lines)[3], DecodeToUtf8("caf\xE9", SystemCodePage()));
  EXPECT_NE((*lines)[3], "caf\xE9");  // decoded, not passed through
  EXPECT_EQ((*lines)[4], "last");
  write("empty.txt", "");
  auto none = ReadTextLines(dir / "empty.txt");
  // An empty file gives a value with no lines in it, while no value at all means the file could
  // not be read. Callers must keep the two apart.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(ReadTextLines(dir / "missing.txt").has_value());
  // A folder, and a FIFO with no writer (whose open would wait for one), are
  // no text files; a reader that waits ends the test at the alarm.
  fs::create_directories(dir / "folder.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
  ::alarm(60);
  EXPECT_FALSE(ReadTextLines(dir / "folder.txt").has_value());
  // The alarm has to be cancelled after this line. It belongs to the whole process and would
  // otherwise end whichever later test is running 60 seconds on.
  EXPECT_FALSE(ReadTextLines(dir / "fifo.txt").has_value());
  ::alarm(0);
}

TEST_F(DataSetDir, TestFolderWithoutDiademFolderUsesTrace) {
  fs::create_directories(dir / "T9" / "trace");
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open((dir / "T9").string(), {}, diag, nullptr), 0);
  EXPECT_TRUE(r.IsTestFolder);
  EXPECT_TRUE(r.TraceChannels);
  EXPECT_TRUE(r.Channels.empty());
  EXPECT_EQ(r.Name, "T9");
  // No file here supplies a header, so Open fills these slots itself and takes the title in slot
  // 16 from the folder's name.
  EXPECT_EQ(r.Header[0], "1.x");
  EXPECT_EQ(r.Header[1], "VUR");
  EXPECT_EQ(r.Header[16], "T9");
  EXPECT_EQ(r.Header[17], "1/1");
  // FileName ends in a slash for a test folder, yet IsReportOpen below must also match the path
  // without one.
  EXPECT_EQ(r.FileName, (dir / "T9").string() + "/");
  EXPECT_TRUE(IsReportOpen({&r}, (dir / "T9").string()));
}

TEST_F(DataSetDir, TestFolderWithDiademChannelsThroughTheReader) {
  write("T7/Channel/Diadem/T7.dat", "header");
  write("T7/Channel/Diadem/T7_Processed.dat", "header");
  FakeDiaReader dia;
  dia.global.Header[16] = "From DAT";
  // Object fields are given by position. Left impact on the car with a pole as second object is a
  // pair from the DeriveTestFlags cases, so Open has to arrive at -50 from the car's "50".
  dia.global.TestObjects.push_back({"Car", "50", "", "", "LE", "1", "", "", ""});
  dia.global.TestObjects.push_back({"Pole", "0", "", "", "", "2", "", "", ""});
  // The fake looks headers up by bare file name, without the folder.
  dia.headersByFile["T7.dat"] = {FakeDiaReader::Channel("11HEAD0000H3ACXA", "Head"),
                                 FakeDiaReader::Channel("10SILL000000ACXP", "Sill")};
  dia.headersByFile["T7_Processed.dat"] = {FakeDiaReader::Channel("11HEAD0000H3ACXC", "Head filtered")};

  // Without a reader the set opens without channels and says why.
  {
    TMMEReport r;
    Diagnostics diag;
    ASSERT_EQ(r.Open((dir / "T7").string(), {}, diag, nullptr), 0);
    EXPECT_TRUE(r.Channels.empty());
    EXPECT_TRUE(diag.has("DIAdem channels: not supported in this build"));
  }
  OpenOptions opt;
  opt.dia = &dia;
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open((dir / "T7").string(), opt, diag, nullptr), 0);
  EXPECT_FALSE(r.TraceChannels);
  EXPECT_EQ(r.Header[16], "From DAT");
  EXPECT_FLOAT_EQ(r.VelocityOverride, -50.0f);
  ASSERT_EQ(r.Channels.size(), 3u);
  const auto& c0 = *r.Channels[0];
  const auto& c1 = *r.Channels[1];
  // The raw file's two channels come first, then the one from the "_Processed" file. Number starts
  // again in each file: c1 has 1 and c2 is back at 0.
  const auto& c2 = *r.Channels[2];
  EXPECT_EQ(c0.Info.Code, "11HEAD0000H3ACXA");
  EXPECT_EQ(c0.Info.Name, "Head");
  EXPECT_EQ(c0.Info.Kind, 0);
  // A group is the channels of one DAT file. Its first channel is the head and points to itself,
  // and the others point to that one.
  EXPECT_EQ(c0.GroupHead, &c0);
  EXPECT_EQ(c1.GroupHead, &c0);
  EXPECT_EQ(c1.Info.Number, 1);
  EXPECT_FALSE(c1.DiaHeader->GenerateTime);  // the raw file's time comes from its first channel
  EXPECT_TRUE(c2.Info.Processed);
  EXPECT_EQ(c2.GroupHead, &c2);
  EXPECT_TRUE(c2.DiaHeader->GenerateTime);
  EXPECT_EQ(c2.Info.Number, 0);
}

// A DVR report with its Paradox tables written through pxlib.
struct ReportTables : DataSetDir {
  // One key both scrambles the fields in writeDvr and is handed to Open by address, so it is a
  // member that lives as long as the test.
  DvrKey key = testing::TestKey();
  void writeDvr(const std::string& source, const std::string& channelFolder = "") {
    // The record starts as zeros at its full size, and each PutField call writes one field at a
    // byte offset with a fixed width. What is not put stays zero.
    std::vector<unsigned char> raw(TDVRRecord::kSize, 0);
    testing::PutField(raw, 8543, 21, "1", &key);
    testing::PutField(raw, 8564, 256, "Car", &key);
    testing::PutField(raw, 12589, 256, source, &key);
    testing::PutField(raw, 17239, 256, "T5", &key);
    // Skips two fields of 256 bytes, which makes the offset 12887 + 512 = 13399.
    testing::PutField(raw, 12887 + 256 * 2, 256, channelFolder, &key);
    write("T5.DVR", std::string(raw.begin(), raw.end()));
  }
  void table(const std::string& name, const std::string& spec, const std::vector<std::vector<std::string>>& rows) {
    fs::create_directories(dir / "db");
    // WriteTable returns an error text, empty on success. A failed ASSERT leaves only this helper
    // and not the calling test, which would go on without the table.
    ASSERT_EQ(paradox::WriteTable(dir / "db" / name, paradox::ParseFieldSpec(spec, nullptr), rows), "");
  }
  int open(TMMEReport& r, Diagnostics& diag, std::string* why) {
    OpenOptions opt;
    opt.key = &key;
    // The tables name pictures and movies that are never created, so there is nothing to make
    // thumbnails from.
    opt.thumbnails = false;
    return r.Open((dir / "T5.DVR").string(), opt, diag, why);
  }
};

TEST_F(ReportTables, ChannelStillsAndCameraTables) {
  // The stored folder is a drive path ending in "TRACE", while the one on disk is "trace" beside
  // the record. Only the last part is used, and its case is ignored.
  writeDvr("MTHIS", "C:\\Tests\\T5\\TRACE");
  fs::create_directories(dir / "trace");
  table("T5g.DB", "Location:A20,Description:A30,Filename:A20,HOST:A4",
        {{"Driver", "Head X", "h.thi", "D"}, {"Pass", "Chest", "c.thi", "P"}});
  table("T5s.DB", "Description:A20,File Name:A20,POSTTEST:L", {{"Front", "f.jpg", "True"}, {"Side", "s.jpg", "False"}});
  table("T5c.DB", "Camera View:A20,Camera Type:A20,Camera Number:I,Time Zero:I,SPEED:N,File Name:A20",
        {{"Left", "HS", "2", "100", "1000", "l.avi"}});
  // A lock file left in the table folder; the open must succeed regardless and remove it.
  write("db/PARADOX.LCK", "lock");
  TMMEReport r;
  Diagnostics diag;
  std::string why;
  ASSERT_EQ(open(r, diag, &why), 0) << why;
  EXPECT_EQ(r.Kind, 4);
  EXPECT_EQ(r.Name, "T5");
  EXPECT_EQ(r.Header[0], "n/a");
  EXPECT_EQ(r.DataSource, "MTHIS");
  EXPECT_FALSE(fs::exists(dir / "db" / "PARADOX.LCK"));
  EXPECT_EQ(r.Paths.Channels, (dir / "trace").string() + "/");  // a drive path found by its last folder
  // writeDvr sets no movie or document folder, so these are default names under the report's own
  // folder. Neither folder exists here, and the open does not require them.
  EXPECT_EQ(r.Paths.Movies, (dir / "Video").string() + "/");
  EXPECT_EQ(r.Paths.Documents, (dir / "report").string() + "/");
  ASSERT_EQ(r.Channels.size(), 2u);
  EXPECT_EQ(r.Channels[0]->Info.Name, "Driver : Head X");
  // This table has no ISOCHANNELCODE column, so a code of 16 characters is made up: a 1, then
  // zeros, with "H3" as characters 11 and 12 for the first row only.
  EXPECT_EQ(r.Channels[0]->Info.Code, "1000000000H30000");
  EXPECT_EQ(r.Channels[1]->Info.Code, "1000000000000000");
  EXPECT_EQ(r.Channels[0]->Info.Kind, 2);
  EXPECT_EQ(r.Channels[0]->Info.FileName(), (dir / "trace" / "h.thi").string());
  ASSERT_EQ(r.Photos.size(), 2u);
  // The logical column POSTTEST becomes text: True gives "POST" and False gives "PRE".
  EXPECT_EQ(r.Photos[0]->Photo[kPhotoPrePost], "POST");
  EXPECT_EQ(r.Photos[1]->Photo[kPhotoPrePost], "PRE");
  ASSERT_EQ(r.CameraViews.size(), 1u);
  EXPECT_EQ(r.CameraViews[0]->View.Text[kViewDescription], "T5 : Left");
  EXPECT_EQ(r.CameraViews[0]->View.CameraNumber, 2);
  EXPECT_EQ(r.CameraViews[0]->View.TimeZero, 100);
  EXPECT_EQ(r.CameraViews[0]->View.FrameRate, 1000);
  // The speed is kept twice, as the number 1000 and as text without decimals, although the column
  // is a floating-point one.
  EXPECT_EQ(r.CameraViews[0]->View.Text[kViewFilmSpeed], "1000");
}

TEST_F(ReportTables, IsoCodesAndTableFailures) {
  writeDvr("MTHIS");
  table("T5g.DB", "Location:A20,Description:A30,Filename:A20,ISOCHANNELCODE:A16",
        {{"Driver", "Head X", "h.thi", "11HEAD0000H3ACXA"}});
  {
    TMMEReport r;
    Diagnostics diag;
    ASSERT_EQ(open(r, diag, nullptr), 0);
    ASSERT_EQ(r.Channels.size(), 1u);
    // With an ISOCHANNELCODE column the code is taken from the row as it stands.
    EXPECT_EQ(r.Channels[0]->Info.Code, "11HEAD0000H3ACXA");
    EXPECT_TRUE(r.CameraViews.empty());  // no camera table: that part is empty
  }
  // A camera row whose "Time Zero" is no integer ends the open, naming it.
  table("T5c.DB", "Camera View:A20,Camera Number:I,Time Zero:A8,SPEED:I,File Name:A20", {{"Left", "1", "1o0", "500", "l.avi"}});
  {
    TMMEReport r;
    Diagnostics diag;
    std::string why;
    EXPECT_EQ(open(r, diag, &why), -1);
    // The column is text here and holds "1o0" with a letter o. The reason gives table, row and
    // field, with rows counted from 1.
    EXPECT_NE(why.find("T5c.DB, row 1, field \"Time Zero\""), std::string::npos) << why;
  }
  // A table that does not read ends it too.
  write("db/T5c.DB", std::string(300, '\x01'));
  {
    TMMEReport r;
    Diagnostics diag;
    std::string why;
    // A table that is present but unreadable is not treated like a missing one, which only left
    // the camera views empty above.
    EXPECT_EQ(open(r, diag, &why), -1);
    EXPECT_NE(why.find("T5c.DB"), std::string::npos) << why;
  }
}

TEST_F(ReportTables, DiaisoReportReadsDiademFilesAndUnknownSourcesReadNone) {
  writeDvr("DIAISO");
  // The record names no channel folder this time, and the DAT file is still found under "trace".
  write("trace/T5.dat", "header");
  FakeDiaReader dia;
  dia.headersByFile["T5.dat"] = {FakeDiaReader::Channel("10SILL000000ACXP", "Sill")};
  OpenOptions opt;
  opt.key = &key;
  opt.dia = &dia;
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open((dir / "T5.DVR").string(), opt, diag, nullptr), 0);
  ASSERT_EQ(r.Channels.size(), 1u);
  EXPECT_EQ(r.Channels[0]->Info.Kind, 0);
  // The DAT file's global header replaces the report block's test header.
  EXPECT_EQ(r.Header[0], "");

  // Only the source changes. The DAT file and the reader are still there, so the source alone
  // decides that no channels are read, and the open still succeeds.
  writeDvr("OTHER");
  TMMEReport r2;
  Diagnostics d2;
  ASSERT_EQ(r2.Open((dir / "T5.DVR").string(), opt, d2, nullptr), 0);
  EXPECT_TRUE(r2.Channels.empty());

  // Without a key the current DVR does not open at all.
  OpenOptions nokey;
  nokey.keyPath = "/cfg/dvr.key";
  TMMEReport r3;
  Diagnostics d3;
  std::string why;
  EXPECT_EQ(r3.Open((dir / "T5.DVR").string(), nokey, d3, &why), -1);
  // The diagnostics get the general message, while the reason string gives the cause together with
  // the key path from the options.
  EXPECT_TRUE(d3.has("Invalid File!"));
  EXPECT_EQ(why, "no scramble key: /cfg/dvr.key");
}

}  // namespace
}  // namespace zen::datasets
