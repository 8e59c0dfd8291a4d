/*
 * Tests the table writer and the reader against each other on real files in a scratch directory.
 * The fixture writes a small sample table; one test reads it back through ParadoxTable, another
 * alters bytes of its header or block chain and expects the reader to refuse it with a fitting
 * message. The field list parser is tested separately, without files.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <variant>

#include "zen/paradox/paradox.h"
#include "zen/paradox/writer.h"

namespace fs = std::filesystem;
using namespace zen::paradox;

namespace {

// Gives a test its own directory, named by process id and test name so that parallel runs do not
// collide.
struct ParadoxFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zen_px_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left; a missing directory is no
    // error.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes three rows chosen for their edges: ordinary values, a negative number beside text that
  // is no integer, and a row of nulls. Uses EXPECT because ASSERT macros cannot return from a
  // function with a non-void result.
  fs::path writeSample(const std::string& password = {}) {
    std::string err;
    auto fields = ParseFieldSpec("Location:A30,Description:A40,HOST:A4,Camera Number:I,SPEED:N,POSTTEST:L,Time Zero:A8",
                                 &err);
    EXPECT_EQ(fields.size(), 7u) << err;
    fs::path p = dir / "T0815g.DB";
    EXPECT_EQ(WriteTable(p, fields,
                         {{"Driver", "Head Acc X", "D", "3", "13.9", "True", "100"},
                          {"Passenger", "Chest", "", "-7", "1000", "False", "x1"},
                          {"", "", "", "", "", "", ""}},
                         password),
              "");
    return p;
  }
  static std::vector<unsigned char> bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void writeBytes(const fs::path& p, const std::vector<unsigned char>& b) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test opens it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

TEST_F(ParadoxFixture, RowsComeBackInTableOrderAsTextIntegersAndLogicals) {
  // Both passes write the same path, so the second also covers replacing an existing table, this
  // time with a password.
  for (std::string password : {"", "made-up"}) {
    auto r = ParadoxTable::open(writeSample(password));
    // The message is fetched only when the assertion fails, which is when the variant holds the
    // string.
    ASSERT_TRUE(std::holds_alternative<ParadoxTable>(r)) << std::get<std::string>(r);
    const auto& t = std::get<ParadoxTable>(r);
    ASSERT_EQ(t.rowCount(), 3);
    ASSERT_EQ(t.fields().size(), 7u);
    // Field lookup ignores case: the column was written as "Location".
    EXPECT_TRUE(t.hasField("location"));
    EXPECT_TRUE(t.hasField("CAMERA NUMBER"));
    EXPECT_FALSE(t.hasField("ISOCHANNELCODE"));
    EXPECT_EQ(t.text(0, "Location"), "Driver");
    EXPECT_EQ(t.text(0, "Description"), "Head Acc X");
    EXPECT_EQ(t.text(0, "HOST"), "D");
    EXPECT_EQ(t.text(0, "Camera Number"), "3");
    EXPECT_EQ(t.text(0, "SPEED"), "13.9");
    EXPECT_EQ(t.text(0, "POSTTEST"), "True");
    EXPECT_EQ(t.text(1, "POSTTEST"), "False");
    EXPECT_EQ(t.text(1, "SPEED"), "1000");
    EXPECT_EQ(t.toInt(1, "Camera Number"), -7);
    EXPECT_EQ(t.toInt(0, "Time Zero"), 100);      // text parsed as an integer
    EXPECT_FALSE(t.toInt(1, "Time Zero").has_value());  // "x1" does not convert
    EXPECT_EQ(t.toBool(0, "POSTTEST"), true);
    EXPECT_EQ(t.text(2, "Location"), "");  // nulls read as empty
    EXPECT_FALSE(t.toInt(2, "Camera Number").has_value()) << t.text(2, "Camera Number");
  }
}

TEST_F(ParadoxFixture, DamagedHeadersAreRefusedBeforePxlibSeesThem) {
  const fs::path good = writeSample();
  const auto orig = bytes(good);
  // One kind of damage: name also becomes the file name, mutate edits a copy of the good bytes,
  // and why is a fragment the message must contain. An empty why matches any text, leaving only
  // the path check.
  struct Case {
    const char* name;
    void (*mutate)(std::vector<unsigned char>&);
    const char* why;
  } cases[] = {
      {"short", [](std::vector<unsigned char>& b) { b.erase(b.begin() + 40, b.end()); }, "too short"},
      {"recsize", [](std::vector<unsigned char>& b) { b[0] = 0; b[1] = 0; }, "record size"},
      {"fields0", [](std::vector<unsigned char>& b) { b[0x21] = 0; b[0x22] = 0; }, "field count"},
      {"fields", [](std::vector<unsigned char>& b) { b[0x21] = 200; }, ""},
      {"block", [](std::vector<unsigned char>& b) { b[5] = 0; }, "block size"},
      {"hdrsize", [](std::vector<unsigned char>& b) { b[2] = 0xff; b[3] = 0xff; }, "header size"},
      {"type", [](std::vector<unsigned char>& b) { b[4] = 1; }, "not a data table"},
      {"truncated", [](std::vector<unsigned char>& b) { b.erase(b.end() - 100, b.end()); }, "blocks"},
      {"records", [](std::vector<unsigned char>& b) { b[6] = 0xff; b[7] = 0xff; b[8] = 0xff; }, "do not fit"},
  };
  for (const auto& c : cases) {
    // Start from the intact bytes each time, so a case shows its own damage alone.
    auto b = orig;
    c.mutate(b);
    fs::path p = dir / (std::string(c.name) + ".DB");
    writeBytes(p, b);
    auto r = ParadoxTable::open(p);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.name;
    const auto& why = std::get<std::string>(r);
    // The message must name the file as well as the reason.
    EXPECT_NE(why.find(p.string()), std::string::npos) << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
  }
  // A chain of data blocks that loops would keep pxlib reading for ever.
  {
    auto b = orig;
    // The header size is stored low byte first at offsets 2 and 3: bytes 0x00, 0x08 would give
    // 2048. The first data block starts right after the header, and its first two bytes hold the
    // number of the next block.
    const std::size_t hs = b[2] | (b[3] << 8);
    b[hs] = 1;  // block 1's next block: itself
    b[hs + 1] = 0;
    writeBytes(dir / "loop.DB", b);
    auto r = ParadoxTable::open(dir / "loop.DB");
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_NE(std::get<std::string>(r).find("block chain loops"), std::string::npos) << std::get<std::string>(r);
  }
  // A file that does not exist is reported the same way, as a string in the variant.
  auto missing = ParadoxTable::open(dir / "none.DB");
  EXPECT_TRUE(std::holds_alternative<std::string>(missing));
}

// Accepts each of the five type letters once, with a space inside a name, then checks that
// refusals return no fields and give a reason.
TEST(ParadoxSpec, FieldSpecsParseOrSayWhy) {
  std::string err;
  auto f = ParseFieldSpec("A b:A12,N:I,S:S,X:N,L:L", &err);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0].name, "A b");
  EXPECT_EQ(f[0].length, 12);
  // In order: no colon, unknown type, lengths below and above 1..255, and an empty list.
  for (const char* bad : {"Name", "Name:Q", "Name:A0", "Name:A300", ""}) {
    // Reset so that a message from the previous item cannot satisfy the check below.
    err.clear();
    EXPECT_TRUE(ParseFieldSpec(bad, &err).empty()) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

}  // namespace
