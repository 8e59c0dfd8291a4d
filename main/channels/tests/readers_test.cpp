/*
 * Writes small ISO and T/HIS channel files into a per-test folder, loads them and compares the
 * header fields, the x and y values, the return code and the diagnostics. A return code and a
 * diagnostic are separate results here: a load can return 0 and still warn, so the tests check
 * both. Several cases run under a decimal comma as well, because files hold dots whatever
 * separator is in force. The separator override is state shared by the whole process and has to be
 * cleared between tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zen/channels/iso_keys.h"
#include "zen/channels/readers.h"

using namespace zen;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own and a fresh start for the decimal separator. TearDown
// also runs after a failed ASSERT, so a test that stops halfway leaves neither files nor a comma
// override behind.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id together keep apart tests that run at the same time in
    // different processes.
    dir_ = fs::temp_directory_path() /
           ("zen_channels_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + std::to_string(::getpid()));
    // Process ids are reused, so a folder left by a killed run could carry the same name; removing
    // it first keeps stale files out of the test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    SetDecimalSeparatorOverride(std::nullopt);
    fs::remove_all(dir_);
  }
  // Binary mode keeps "\r\n" and "\n" exactly as the test spells them. The stream is a temporary,
  // so the file is flushed and closed before the path is returned and a reader opens it. Writing
  // the same name again replaces the content, which the case loops use.
  fs::path write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // PadISOKey changes its argument in place, and the value is appended straight after it, so the
  // padded key must already end where a value begins.
  static std::string key(const std::string& k, const std::string& v) {
    std::string s = k;
    PadISOKey(s);
    return s + v + "\n";
  }
  fs::path dir_;
};

// The three samples come in awkward forms: leading blanks, an empty line between values, a CR LF
// ending, and a negative number with trailing blanks. The count is 3, so the empty line must not
// be taken for a sample.
const char* kSmallIso =
    "Channel code                :11HEAD0000H3ACXA\n"
    "Name of the channel         :Head acc X\n"
    "Transducer id               :T-77\n"
    "Sampling interval           :0.0001\n"
    "Unit                        :g\n"
    "Time of first sample        :-0.02\n"
    "Number of samples           :3\n"
    "    1.5\n"
    "\n"
    "2.5\r\n"
    "  -3.25  \n";

}  // namespace

TEST_F(ReaderTest, IsoFileFillsHeaderAndSamples) {
  // The file has decimal dots in both rounds. The parsed numbers must be equal under either
  // separator, while text made from them follows the separator in force.
  for (char sep : {'.', ','}) {
    SetDecimalSeparatorOverride(sep);
    TISOChannelHeader h;
    std::vector<float> x, y;
    LoadResult r = LoadISOChannelFile(write("t.001", kSmallIso), h, x, y);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.diagnostics.empty()) << r.describe();
    ASSERT_EQ(x.size(), 3u);
    // The x values are not in the file. They come from the first time plus index times interval:
    // -0.02, -0.02 + 0.0001 = -0.0199, -0.02 + 0.0002 = -0.0198.
    EXPECT_EQ(x, (std::vector<float>{-0.02f, -0.0199f, -0.0198f}));
    EXPECT_EQ(y, (std::vector<float>{1.5f, 2.5f, -3.25f}));
    EXPECT_EQ(h.name(), "Head acc X");
    EXPECT_EQ(h.channelCode(), "11HEAD0000H3ACXA");
    EXPECT_EQ(h.unit(), "g");
    EXPECT_EQ(h.sampleInterval(), 0.0001);
    EXPECT_EQ(h.timeOfFirst(), -0.02);
    EXPECT_EQ(h.sampleCount(), 3);
    EXPECT_EQ(h.xUnit(), "s");
    EXPECT_EQ(h.dataSource(), "ISOMME");
    EXPECT_EQ(h.sampleStep(), 1);
    EXPECT_EQ(h.xIsTime(), -1);
    EXPECT_EQ(h.timeGrid(), 1);
    EXPECT_EQ(h.text(316), sep == ',' ? "0,0001" : "0.0001");
  }
}

TEST_F(ReaderTest, IsoSampleCountMismatchesAndBadLines) {
  const std::string head = key("Sampling interval", "0.5") + key("Time of first sample", "0");
  struct Case {
    const char* name;
    std::string body;
    int code;
    std::vector<float> y;
    const char* diag;  // part of the one expected diagnostic, or nullptr
  } cases[] = {
      {"fewer lines", key("Number of samples", "4") + "1\n2\n", 0, {1, 2, 0, 0}, nullptr},
      {"more lines", key("Number of samples", "2") + "1\n2\n3\n4\n", 0, {1, 2}, "2 data lines beyond"},
      {"long first line", key("Number of samples", "1") + "1234567890123456789012345678999\n", 0,
       {1234567890123456789012345678.0f}, nullptr},
      {"word in the data", key("Number of samples", "3") + "1\nabc\n3\n", -1, {1, 0, 0}, "Invalid data value : abc"},
      {"no data", key("Number of samples", "2"), 0, {0, 0}, "no data lines"},
      {"negative count", key("Number of samples", "-1") + "1\n", -1, {}, "Invalid Number of samples : -1"},
      {"count beyond the file", key("Number of samples", "99999999") + "1\n", -1, {},
       "Invalid Number of samples : 99999999"},
      {"fractional count", key("Number of samples", "2.5") + "1\n", -1, {}, "Invalid Number of samples : 2.5"},
  };
  for (const Case& c : cases) {
    TISOChannelHeader h;
    // The 9 in each vector stands for data from an earlier load. A reader that appended, or left
    // the vectors alone on a refused count, would fail the comparisons below.
    std::vector<float> x{9}, y{9};
    LoadResult r = LoadISOChannelFile(write("c.001", head + c.body), h, x, y);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(y, c.y) << c.name;
    EXPECT_EQ(x.size(), y.size()) << c.name;
    if (c.diag) {
      // This has to be an ASSERT, since the next line indexes the first diagnostic.
      ASSERT_EQ(r.diagnostics.size(), 1u) << c.name << "\n" << r.describe();
      EXPECT_NE(r.diagnostics[0].text.find(c.diag), std::string::npos) << c.name << ": " << r.describe();
      EXPECT_NE(r.describe().find("c.001"), std::string::npos);
    } else {
      EXPECT_TRUE(r.diagnostics.empty()) << c.name << "\n" << r.describe();
    }
  }
  // "word in the data" names its line: line 4 of the file.
  TISOChannelHeader h;
  std::vector<float> x, y;
  LoadResult r = LoadISOChannelFile(write("w.001", head + key("Number of samples", "3") + "1\nabc\n"), h, x, y);
  ASSERT_FALSE(r.diagnostics.empty());
  EXPECT_EQ(r.diagnostics[0].line, 5);
}

TEST_F(ReaderTest, IsoBadIntervalKeepsTheFormerValueAndMissingFileChangesNothing) {
  TISOChannelHeader h;
  // The value is set before the load so that the test can tell "kept" from "reset to a default".
  // An interval that does not parse is a warning with code 0, not a failure.
  h.setSampleInterval(0.25);
  std::vector<float> x, y;
  LoadResult r = LoadISOChannelFile(
      write("b.001", key("Sampling interval", "fast") + key("Number of samples", "1") + "7\n"), h, x, y);
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.diagnostics.size(), 1u);
  EXPECT_EQ(r.diagnostics[0].text, "Invalid Sampling Interval : fast");
  EXPECT_EQ(h.sampleInterval(), 0.25);

  TISOChannelHeader fresh;
  std::vector<float> keepX{1}, keepY{2};
  // For this reader a missing file is no error: it returns 0 and touches neither the vectors nor
  // the header. Comparing the raw bytes with a new header catches a change to any field.
  r = LoadISOChannelFile(dir_ / "missing.001", fresh, keepX, keepY);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(keepY, std::vector<float>{2});
  EXPECT_EQ(fresh.bytes(), TISOChannelHeader().bytes());

  TPlugChannelHeader p;
  // The plug header reader differs on the same input and reports a missing file with -1, so
  // callers cannot treat the two codes alike.
  r = ReadISOChannelToPlugHeader(dir_ / "missing.001", p, keepX, keepY);
  EXPECT_EQ(r.code, -1);
}

TEST_F(ReaderTest, IsoIntoPlugHeaderKeepsReferenceSystem) {
  TPlugChannelHeader p;
  std::vector<float> x, y;
  // The insert works on a std::string copy, so the extra key becomes the first line of this file
  // and kSmallIso stays as it is.
  LoadResult r = ReadISOChannelToPlugHeader(
      write("p.001", std::string(kSmallIso).insert(0, key("Reference system", "VEHICLE"))), p, x, y);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(p.channelString(26), "VEHICLE");
  EXPECT_EQ(p.channelString(2), "Head acc X");
  EXPECT_EQ(p.numberOfSamples(), 3);
  EXPECT_EQ(p.samplingInterval(), 0.0001);
  EXPECT_EQ(p.textAt(TPlugChannelHeader::kXUnit), "s");
  EXPECT_EQ(y.size(), 3u);
}

// Follows one T/HIS file through the reader: three plain lines, then "$" keys, then the data after
// the marker. The rate of 10000 becomes an interval of 1 / 10000 = 0.0001, and group, location,
// direction and type are joined into the channel name. Data lines may be split by blanks or a tab,
// and empty ones do not count.
TEST_F(ReaderTest, THISHeaderAndData) {
  const std::string text =
      "Title line\n"
      "Time (msec)\n"
      "Force\n"
      "$GRP_Sled A\n"
      "$LOC_Pelvis\n"
      "$DIR_X\n"
      "$TYP_Load\n"
      "$MUN_kN\n"
      "$ISO_11PELV0000H3FOXA\n"
      "$NOS_3\n"
      "$SPS_10000\n"
      "$TOF_-0.5\n"
      "$T/HIS_DATA\n"
      "10 1.5\n"
      "\n"
      "20\t2.5\n"
      "0.5\n"
      "40 4.5\n"
      "50 5.5\n";
  TPlugChannelHeader p;
  std::vector<float> x, y;
  LoadResult r = ReadTHISChannel(write("s.dat", text), p, x, y);
  EXPECT_EQ(r.code, 0) << r.describe();
  EXPECT_EQ(p.textAt(TPlugChannelHeader::kXUnit), "s");
  EXPECT_EQ(p.samplingInterval(), 0.0001);
  EXPECT_EQ(p.channelString(15), "0.0001");
  EXPECT_EQ(p.timeOfFirst(), -0.5);
  EXPECT_EQ(p.numberOfSamples(), 3);
  EXPECT_EQ(p.channelString(2), "Sled A : Pelvis : X:Load");
  EXPECT_EQ(p.channelString(0), "1");
  EXPECT_EQ(p.channelString(5), "11PELV0000H3FOXA");
  EXPECT_EQ(p.channelString(10), "kN");
  EXPECT_EQ(p.textAt(TPlugChannelHeader::kTestName), "s.dat:Sled A : Pelvis : X:Load");
  // The "(msec)" in the second line of the file makes the reader convert x to seconds: 10 becomes
  // 0.01 and 20 becomes 0.02. The third data line has a single number, which is taken as y, so its
  // x stays 0. The lines for 40 and 50 lie beyond the count of 3 and are dropped.
  EXPECT_EQ(x, (std::vector<float>{0.01f, 0.02f, 0.0f}));
  EXPECT_EQ(y, (std::vector<float>{1.5f, 2.5f, 0.5f}));
}

TEST_F(ReaderTest, THISBadCountsAndMissingMarker) {
  auto file = [&](const std::string& nos, const std::string& sps) {
    return "t\nX\nY\n$NOS_" + nos + "\n$SPS_" + sps + "\n$T/HIS_DATA\n1 2\n";
  };
  // A bad count becomes 0 and a bad rate gives an interval of 0.0, while the other value is still
  // read: "1.5" with rate 100 yields no samples but 1 / 100 = 0.01. A count of 2000000000 has to
  // be refused before memory is taken for it.
  struct Case {
    const char* name;
    std::string text;
    int32_t count;
    double interval;
    bool warned;
  } cases[] = {
      {"good", file("1", "100"), 1, 0.01, false},
      {"fractional count", file("1.5", "100"), 0, 0.01, true},
      {"negative count", file("-4", "100"), 0, 0.01, true},
      {"count beyond the file", file("2000000000", "100"), 0, 0.01, true},
      {"zero rate", file("1", "0"), 1, 0.0, true},
      {"word rate", file("1", "fast"), 1, 0.0, true},
  };
  for (const Case& c : cases) {
    TPlugChannelHeader p;
    std::vector<float> x, y;
    LoadResult r = ReadTHISChannel(write("c.dat", c.text), p, x, y);
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(p.numberOfSamples(), c.count) << c.name;
    EXPECT_EQ(p.samplingInterval(), c.interval) << c.name;
    EXPECT_EQ(x.size(), static_cast<std::size_t>(c.count)) << c.name;
    EXPECT_EQ(!r.diagnostics.empty(), c.warned) << c.name;
    if (c.warned) {
      // The same text is expected for a bad rate as for a bad count, so the message alone does not
      // tell which key was at fault.
      EXPECT_EQ(r.diagnostics[0].text, "T/HIS File has invalid number of samples");
    }
  }
  TPlugChannelHeader p;
  std::vector<float> x, y;
  EXPECT_EQ(ReadTHISChannel(write("n.dat", "t\nX\nY\n$NOS_2\n1 2\n"), p, x, y).code, -1);
  // Without the data marker the load fails, but the header's count of 2 has already sized y, so
  // two zeros remain. Callers have to go by the code, not by whether y is empty.
  EXPECT_EQ(y, (std::vector<float>{0, 0}));
  EXPECT_EQ(ReadTHISChannel(dir_ / "none.dat", p, x, y).code, -1);
}

// Info.Kind picks the reader: 1 for ISO, 2 for T/HIS and 0 for a DIA channel, which needs a reader
// passed in. Whatever the source, the results end up in the same Header, X and Y.
TEST_F(ReaderTest, ReportChannelLoadsByKind) {
  TZETMMEChan iso;
  iso.Info.Kind = 1;
  iso.Info.SetFileName(write("r.001", kSmallIso).string());
  EXPECT_EQ(iso.LoadData().code, 0);
  ASSERT_TRUE(iso.Y.has_value());
  EXPECT_EQ(iso.Y->size(), 3u);
  EXPECT_EQ(iso.Header.sourcePath(), iso.Info.FileName());

  TZETMMEChan th;
  th.Info.Kind = 2;
  th.Info.SetFileName(
      write("r.dat", "t\nTime\nY\n$MUN_g\n$NOS_2\n$SPS_1000\n$TOF_-0.01\n$T/HIS_DATA\n-0.01 1\n-0.009 2\n").string());
  EXPECT_EQ(th.LoadData().code, 0);
  EXPECT_EQ(th.Header.dataSource(), "MTHIS");
  EXPECT_EQ(th.Header.unit(), "g");
  EXPECT_EQ(th.Header.sampleCount(), 2);
  EXPECT_EQ(th.Header.sampleInterval(), 0.001);
  EXPECT_EQ(th.Header.timeOfFirst(), -0.01);
  EXPECT_EQ(th.Header.timeGrid(), 1);
  EXPECT_EQ(*th.Y, (std::vector<float>{1, 2}));

  // Stands in for a real DIA reader and records what LoadData passes to it. A negative count fails
  // before the vectors are touched; otherwise x runs from -0.02 in steps of 0.0001 and y is the
  // index.
  struct FakeDia : DiaChannelReader {
    LoadResult ReadDiaGlobalHeader(const fs::path&, DiaGlobalHeader&) override { return {}; }
    LoadResult ReadDiaChannelHeaders(const fs::path&, std::vector<TDiaChannelHeader>&) override { return {}; }
    LoadResult ReadDiaChannelData(const fs::path&, const TDiaChannelHeader& t, const TDiaChannelHeader& v,
                                  std::vector<float>& x, std::vector<float>& y, int32_t, bool) override {
      timeName = t.Name;
      LoadResult r;
      if (v.ValueCount < 0) {
        r.code = -1;
        r.error("bad count", "", 0);
        return r;
      }
      x.assign(static_cast<std::size_t>(v.ValueCount), 0.0f);
      y.assign(x.size(), 0.0f);
      for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = static_cast<float>(-0.02 + 0.0001 * double(i));
        y[i] = static_cast<float>(i);
      }
      valueCount = v.ValueCount;
      return r;
    }
    std::string timeName;
    int32_t valueCount = 0;
  } fake;
  TZETMMEChan head, dia;
  head.DiaHeader->Name = "Time";
  dia.Info.Kind = 0;
  dia.Info.Name = "Chest";
  // The time channel belongs to the group head, not to the channel itself. Seeing "Time" in the
  // fake proves that LoadData took the head's DIA header as the time channel.
  dia.GroupHead = &head;
  dia.DiaHeader->ValueCount = 1000;
  dia.DiaHeader->Unit = "g";
  EXPECT_EQ(dia.LoadData(&fake).code, 0);
  EXPECT_EQ(fake.timeName, "Time");
  EXPECT_EQ(dia.X->size(), 1000u);
  EXPECT_EQ(dia.Header.sampleCount(), 1000);
  EXPECT_EQ(dia.Header.name(), "Chest");
  dia.DiaHeader->ValueCount = -5;
  // X still holds the 1000 values of the load before. Without the reset, the last check could not
  // show that a failed load stores nothing.
  dia.X.reset();
  EXPECT_EQ(dia.LoadData(&fake).code, -1);
  EXPECT_FALSE(dia.X.has_value());
}

TEST_F(ReaderTest, RealFormatFileReadsTheSameUnderACommaLocale) {
  const fs::path file = fs::path(ZEN_SOURCE_DIR) / "testdata/mme/test.001";
  TABChannel dot, comma;
  // Loaded before the override is set, this copy is the reference for the one read under a comma.
  ASSERT_EQ(LoadChannelFile(file, dot).code, 0);
  SetDecimalSeparatorOverride(',');
  LoadResult r = LoadChannelFile(file, comma);
  ASSERT_EQ(r.code, 0) << r.describe();
  EXPECT_TRUE(r.diagnostics.empty()) << r.describe();
  ASSERT_EQ(dot.size(), 6000u);
  EXPECT_EQ(dot.XValues, comma.XValues);
  EXPECT_EQ(dot.YValues, comma.YValues);
  // The comparison is exact: the last x must be computed from its index, -0.1 + 5999 * 0.0001 =
  // 0.4999, and rounded to float once. Adding up float steps would gather rounding errors over
  // 6000 samples.
  EXPECT_EQ(dot.XValues[5999], static_cast<float>(-0.1L + 5999 * 0.0001L));
  EXPECT_EQ(comma.Header.text(316), "0,0001");
  EXPECT_EQ(dot.Header.text(316), "0.0001");
  EXPECT_EQ(comma.Header.text(313), "Butterworth 4-pole");  // keys outside the list do not end the header
  EXPECT_EQ(comma.Header.text(315), "2000");
}

TEST_F(ReaderTest, AFolderOrATooLongNameIsNamedAsSuch) {
  // A folder opens as a stream whose size is no size: each reader says what
  // the name is instead of trying to take that much memory.
  const fs::path folder = dir_ / "folder.001";
  fs::create_directories(folder);
  // 300 characters are more than the 255 bytes that common Linux file systems allow for a name, so
  // the path fails because of its length and not because the file is absent.
  const fs::path tooLong = dir_ / std::string(300, 'x');
  struct Case {
    fs::path path;
    const char* why;
  };
  for (const Case& c : {Case{folder, "not a regular file"}, Case{tooLong, "file name too long"}}) {
    std::vector<float> x, y;
    TISOChannelHeader iso;
    TPlugChannelHeader plug;
    bool ms = false;
    TABChannel channel;
    // The ISO reader returns 0 for a file that is merely missing, yet -1 is wanted here from every
    // reader, with the reason as its first diagnostic.
    const LoadResult results[] = {LoadISOChannelFile(c.path, iso, x, y),
                                  ReadISOChannelToPlugHeader(c.path, plug, x, y), ReadTHISHeader(c.path, plug, ms),
                                  ReadTHISData(c.path, x, y, false), LoadChannelFile(c.path, channel)};
    for (const LoadResult& r : results) {
      EXPECT_EQ(r.code, -1) << c.path;
      ASSERT_FALSE(r.diagnostics.empty()) << c.path;
      EXPECT_EQ(r.diagnostics[0].text, c.why) << c.path;
    }
    EXPECT_FALSE(IsTHISFile(c.path));
  }
}
