/*
 * Checks the way from scrambled bytes to a filled report. The first tests take the scrambling, the
 * word-coded fields and the key format by themselves. The DvrFiles tests then build raw records
 * with PutField and PutWords, write them to a temporary directory and load them. LoadDVRFile fills
 * a TDVRRecord, which DVRToReport turns into a TDV5Block and a list of objects; LoadDV5File
 * delivers those two directly, and FillReportFromDVR puts them into a TMMEReport. The byte offsets
 * used here must agree with the layout the readers expect.
 */
#include <gtest/gtest.h>

#include <variant>

#include "fixture.h"
#include "zen/datasets/dvr.h"
#include "zen/datasets/report.h"

namespace zen::datasets {
namespace {

using testing::DataSetDir;
using testing::PutField;
using testing::PutWords;
using testing::TestKey;
namespace fs = std::filesystem;

TEST(DvrScramble, IsItsOwnInverseAndWrapsAfter252) {
  const DvrKey key = TestKey();
  std::string text;
  // 300 characters are more than the key's 252, so the last 48 are scrambled with the start of the
  // key again.
  for (int i = 0; i < 300; ++i) text += static_cast<char>('A' + i % 26);
  const std::string s = ScrambleDVRText(text, key);
  // Text passed through unchanged would also be its own inverse, so the difference is checked
  // first.
  EXPECT_NE(s, text);
  EXPECT_EQ(ScrambleDVRText(s, key), text);
  // Character 253 uses key character 1 again.
  EXPECT_EQ(static_cast<unsigned char>(s[252]), static_cast<unsigned char>(text[252]) ^ key.chars[0]);
  // The last key character must still be used before the key starts over.
  EXPECT_EQ(static_cast<unsigned char>(s[251]), static_cast<unsigned char>(text[251]) ^ key.chars[251]);
  EXPECT_EQ(ScrambleDVRText("", key), "");
}

// Words are 16 bits, low byte first, so word 2 starts at byte 4. The character at position p,
// counted from 1, is stored times p + 3: 'A' is 65 * 4 = 260, and dividing by 4 gives it back.
TEST(DvrScramble, WordCodedFieldsHoldLengthTimesThree) {
  std::vector<unsigned char> raw(64, 0);
  PutWords(raw, 2, "ABCD");
  EXPECT_EQ(raw[4] | (raw[5] << 8), 12);  // word 0 is 12: four characters
  EXPECT_EQ((raw[6] | (raw[7] << 8)) / 4, 'A');
  EXPECT_EQ(DecodeWordField(raw, 2, 10), "ABCD");
  EXPECT_EQ(DecodeWordField(raw, 2, 3), "AB");  // clamped to the field's w - 1
  // Word 40 would start at byte 80 of a 64-byte buffer.
  EXPECT_EQ(DecodeWordField(raw, 40, 10), "");  // beyond the buffer reads as empty
}

// One line end after the key, "\n" or "\r\n", is accepted; a second one is not. The tab case has
// the right length of 252 and fails because a tab is not printable.
TEST(DvrKeyFile, ExactlyTwoHundredFiftyTwoPrintableCharacters) {
  const std::string good(252, 'k');
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {{good, true},           {good + "\n", true},         {good + "\r\n", true},
               {good + "\n\n", false}, {good.substr(1), false},     {good + "x", false},
               {std::string(251, 'k') + "\t", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(ParseDvrKey(c.bytes).has_value(), c.ok) << c.bytes.size();
  // The result holds either a key or the message that says why there is none.
  auto missing = LoadDvrKey("/nonexistent/dvr.key");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "no scramble key: /nonexistent/dvr.key");
}

struct DvrFiles : DataSetDir {
  DvrKey key = TestKey();

  // Builds a scrambled record of the current layout with a few fields set and the others zero,
  // which read as empty. The object count is text, so that tests can pass something that is no
  // number.
  std::vector<unsigned char> currentRecord(const std::string& count) {
    std::vector<unsigned char> raw(TDVRRecord::kSize, 0);
    PutField(raw, 5857, 256, "Lab", &key);
    PutField(raw, 6113, 21, "LABREF", &key);
    PutField(raw, 7435, 256, "Title", &key);
    PutField(raw, 8543, 21, count, &key);
    PutField(raw, 8564, 256, "Car", &key);
    PutField(raw, 11124, 21, "56", &key);
    // Object names lie 256 bytes apart. This one goes into the third slot and leaves the second
    // unnamed.
    PutField(raw, 8564 + 256 * 2, 256, "Barrier", &key);
    PutField(raw, 12589, 256, "MTHIS", &key);
    PutField(raw, 17239, 256, "T0815", &key);
    return raw;
  }
  fs::path writeRaw(const std::string& rel, const std::vector<unsigned char>& raw) {
    return write(rel, std::string(raw.begin(), raw.end()));
  }
};

TEST_F(DvrFiles, CurrentRecordDecodesWithTheKeyOnly) {
  fs::path f = writeRaw("T.DVR", currentRecord("2"));
  TDVRRecord rec;
  Diagnostics diag;
  std::string why;
  // A null key makes the load fail, and the path given beside it is the one the message names.
  ASSERT_FALSE(LoadDVRFile(f, nullptr, "/k/dvr.key", rec, diag, &why));
  EXPECT_EQ(why, "no scramble key: /k/dvr.key");
  ASSERT_TRUE(LoadDVRFile(f, &key, "", rec, diag, &why));
  TDV5Block block;
  std::vector<TestObjectRec> objects;
  ASSERT_TRUE(DVRToReport(rec, block, objects));
  // No field of the raw record holds this text; the conversion supplies it.
  EXPECT_EQ(block.Header[1], "n/a");
  EXPECT_EQ(block.Header[2], "Lab");
  EXPECT_EQ(block.Header[7], "LABREF");
  EXPECT_EQ(block.Header[17], "Title");
  EXPECT_EQ(block.Header[25], "2");
  EXPECT_EQ(block.Extra[5], "MTHIS");
  EXPECT_EQ(block.Extra[26], "T0815");
  // The count of 2 means named objects, not slots: "Barrier" is found although it sits in the
  // third slot.
  ASSERT_EQ(objects.size(), 2u);  // the unnamed second slot is skipped
  EXPECT_EQ(objects[0][0], "Car");
  EXPECT_EQ(objects[0][1], "56");
  EXPECT_EQ(objects[1][0], "Barrier");
}

TEST_F(DvrFiles, ANonIntegerObjectCountGivesNoObjects) {
  // The whole text must be an integer; "2x" is not read as 2.
  for (std::string count : {"two", "", "2x"}) {
    TDVRRecord rec;
    Diagnostics diag;
    ASSERT_TRUE(LoadDVRFile(writeRaw("T.DVR", currentRecord(count)), &key, "", rec, diag, nullptr));
    TDV5Block block;
    std::vector<TestObjectRec> objects;
    DVRToReport(rec, block, objects);
    EXPECT_TRUE(objects.empty()) << count;
  }
}

TEST_F(DvrFiles, LengthBytesAreClampedToTheirField) {
  auto raw = currentRecord("1");
  // The field is 21 bytes: one for the length and 20 for text. Trusting the 200 would read on into
  // the fields behind it.
  PutField(raw, 6113, 21, "ABCDEFGHIJKLMNOPQRST", &key, 200);  // S20 claiming 200 characters
  TDVRRecord rec;
  Diagnostics diag;
  ASSERT_TRUE(LoadDVRFile(writeRaw("T.DVR", raw), &key, "", rec, diag, nullptr));
  EXPECT_EQ(rec.text[6113], "ABCDEFGHIJKLMNOPQRST");
  // 6134 is 6113 + 21, the start of the following field, which was left empty.
  EXPECT_EQ(rec.text[6134], "");  // the next field is not read into it
}

// The older layout is word-coded and not scrambled, so a null key is enough. The record ends
// before a current one would, which leaves one diagnostic but is no failure.
TEST_F(DvrFiles, OlderRecordOpensWithoutAKey) {
  std::vector<unsigned char> raw(TDVRRecord::kOldSize, 0);
  PutWords(raw, 0, "HDR27");
  PutWords(raw, 10, "An older test name longer than twenty");
  PutWords(raw, 60, "Old Lab");
  fs::path f = writeRaw("old.dvr", raw);
  TDVRRecord rec;
  Diagnostics diag;
  ASSERT_TRUE(LoadDVRFile(f, nullptr, "", rec, diag, nullptr));
  ASSERT_EQ(diag.items.size(), 1u);
  EXPECT_EQ(diag.items[0].text, "Error reading DVR : end of file");
  TDV5Block block;
  std::vector<TestObjectRec> objects;
  DVRToReport(rec, block, objects);
  // Neither this value nor Header[25] was written to the raw record; the conversion fills them in.
  EXPECT_EQ(block.Header[18], "1");
  EXPECT_EQ(block.Header[25], "1");
  EXPECT_EQ(block.Header[27], "HDR27");
  EXPECT_EQ(block.Header[2], "Old Lab");
  EXPECT_EQ(block.Header[7], "An older test name l");  // cut to 20
  // The same name goes to two places: shortened in Header[7] and whole in Extra[26].
  EXPECT_EQ(block.Extra[26], "An older test name longer than twenty");
  EXPECT_EQ(block.Extra[5], "MTHIS");
  EXPECT_EQ(block.Extra[1], "none");

  // Shorter than an older record: no report.
  TDVRRecord none;
  Diagnostics d2;
  raw.resize(100);
  EXPECT_FALSE(LoadDVRFile(writeRaw("short.dvr", raw), nullptr, "", none, d2, nullptr));
  EXPECT_TRUE(d2.has("Error error Reading Old DVR info : end of file"));
}

TEST_F(DvrFiles, Dv5BlockObjectsAndFailures) {
  std::vector<unsigned char> raw(TDV5Block::kSize, 0);
  // Header counts from 1, so Header[7] starts at 256 * 6. Extra counts from 0, so Extra[5] starts
  // 256 * 5 after its base of 6932.
  PutField(raw, 256 * 6, 256, "LABREF", &key);  // Header[7]
  PutField(raw, 6932 + 256 * 5, 256, "DIAISO", &key);
  PutField(raw, 6932 + 256 * 26, 256, "TEST", &key);
  fs::path f = writeRaw("TEST.DV5", raw);
  // Room for two object records of 2304 bytes and an incomplete third of 100 bytes.
  std::vector<unsigned char> objs(2304 * 2 + 100, 0);
  PutField(objs, 0, 256, "Car", &key);
  PutField(objs, 5 * 256, 256, "1", &key);
  // The second record has no name.
  writeRaw("TEST.5DO", objs);
  EXPECT_EQ(DV5ObjectsFile(f), dir / "TEST.5DO");

  TDV5Block block;
  std::vector<TestObjectRec> objects;
  Diagnostics diag;
  // LoadDV5File returns 1 for a report and 0 for none.
  ASSERT_EQ(LoadDV5File(f, &key, "", block, objects, diag, nullptr), 1);
  EXPECT_EQ(block.Header[7], "LABREF");
  EXPECT_EQ(block.Extra[5], "DIAISO");
  // The nameless record is kept here, unlike an unnamed slot of a DVR record; FillReportFromDVR
  // names it by its position below.
  ASSERT_EQ(objects.size(), 2u);
  ASSERT_EQ(diag.items.size(), 1u);  // the 100-byte tail
  EXPECT_NE(diag.items[0].text.find("TEST.5DO"), std::string::npos);

  TMMEReport r;
  FillReportFromDVR(r, block, objects);
  EXPECT_EQ(r.Name, "TEST");
  ASSERT_EQ(r.TestObjects.size(), 2u);
  EXPECT_EQ(r.TestObjects[0][kObjType], "1");
  EXPECT_EQ(r.TestObjects[1][kObjName], "Vehicle 2");
  EXPECT_EQ(r.TestObjects[1][kObjType], "2");

  // Without a key, too short, or without objects: no report.
  Diagnostics d1, d2, d3;
  std::string why;
  EXPECT_EQ(LoadDV5File(f, nullptr, "/k", block, objects, d1, &why), 0);
  EXPECT_TRUE(d1.has("can't encode"));
  EXPECT_EQ(why, "no scramble key: /k");
  // 13000 bytes end before Extra[26], which starts at 6932 + 256 * 26 = 13588.
  raw.resize(13000);
  EXPECT_EQ(LoadDV5File(writeRaw("S.DV5", raw), &key, "", block, objects, d2, nullptr), 0);
  EXPECT_TRUE(d2.has("Error encoding file too short"));
  EXPECT_TRUE(d2.has("can't encode"));
  // The block in f is still complete, so the missing objects file alone makes this load fail.
  fs::remove(dir / "TEST.5DO");
  EXPECT_EQ(LoadDV5File(f, &key, "", block, objects, d3, nullptr), 0);
  EXPECT_TRUE(d3.has("can't read Objects"));
}

// The report takes its name from Extra[26] and falls back to Header[7] when that is empty. The
// third object is left as constructed and gets both its name and its type from its position.
TEST(DvrFill, NamesAndTypesOfReportObjects) {
  TDV5Block block;
  block.Extra[26] = "";
  block.Header[7] = "LAB7";
  std::vector<TestObjectRec> objs(3);
  objs[0][kObjName] = "Car";
  objs[0][kObjType] = "";      // an empty type stays empty
  objs[1][kObjName] = "Sled";
  objs[1][kObjType] = "ABC";   // longer than one character: the number
  TMMEReport r;
  FillReportFromDVR(r, block, objs);
  EXPECT_EQ(r.Name, "LAB7");
  EXPECT_EQ(r.TestObjects[0][kObjType], "");
  EXPECT_EQ(r.TestObjects[1][kObjType], "2");
  EXPECT_EQ(r.TestObjects[2][kObjName], "Vehicle 3");
  EXPECT_EQ(r.TestObjects[2][kObjType], "3");
}

}  // namespace
}  // namespace zen::datasets
