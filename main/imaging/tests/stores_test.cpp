// The template and kernel stores: exact bytes, free names, damaged files and
// failed writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "zen/base/replace_file.h"
#include "zen/imaging/stores.h"

using namespace zen;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder of its own. The process number and the test's name are in the
// path, so tests running side by side don't meet in one folder.
struct StoresTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zen_stores_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes what an earlier run with the same process number may have left, since the tests
    // count on which file names are free.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // One test takes away write permission and may stop before giving it back; without this the
    // folder could not be emptied. The error_code forms keep a failed clean-up from throwing.
    fs::permissions(dir, fs::perms::owner_all, ec);
    fs::remove_all(dir, ec);
  }
  std::vector<uint8_t> bytes(const fs::path& p) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(ReadWholeFile(p, b)) << p;
    return b;
  }
  void write(const fs::path& p, const std::vector<uint8_t>& b) {
    // The stream is a temporary, so the file is closed at the end of the statement and can be read
    // right after it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
};

Kernel Square(int n, float first = 0) {
  Kernel k;
  k.a = k.b = n;
  // Counts upwards row by row, so value [i][j] is first + i * n + j. Each value is different, and
  // a swap of rows and columns would show.
  for (int i = 0; i < n * n; ++i) k.values.push_back(first + static_cast<float>(i));
  return k;
}

// Two steps that differ in what they set, so a round trip covers filled fields as well as those
// left at their defaults.
TAdjustTemplate Night() {
  TAdjustTemplate t;
  t.name = "Night";
  TAdjustmentRec a, b;
  a.OpCode = opBrightContGamma;
  a.IParam1 = 20;
  a.FParam1 = 0.7f;
  a.Caption = "Bright / Cont / Gamma)";
  b.OpCode = opWeightedSharpener;
  b.FParam1 = 1.0f;
  t.steps = {a, b};
  return t;
}

}  // namespace

TEST_F(StoresTest, TemplatesSaveExactBytesAndReadBack) {
  AdjustmentStores s(dir);
  ASSERT_EQ(s.SaveTemplates(), "");
  // An empty store is still a file of eight bytes: the 32-bit numbers 1 and 0, low byte first.
  EXPECT_EQ(bytes(dir / "QLTemplate.ptf"), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
  s.templates = {Night(), TAdjustTemplate{"Empty", {}}};
  ASSERT_EQ(s.SaveTemplates(), "");
  const std::vector<uint8_t> b = bytes(dir / "QLTemplate.ptf");
  ASSERT_EQ(b.size(), 5458u);
  EXPECT_EQ(b[8], 5);
  // Text is stored as a length byte, here 5 at offset 8, followed by the characters at 9 to 13.
  EXPECT_EQ(std::string(b.begin() + 9, b.begin() + 14), "Night");
  EXPECT_EQ(b[14], 0);  // after the text: zero
  AdjustmentStores t(dir);
  ASSERT_EQ(t.LoadTemplates(), "");
  ASSERT_EQ(t.templates.size(), 2u);
  EXPECT_EQ(t.templates[0].name, "Night");
  EXPECT_EQ(t.templates[0].steps, Night().steps);
  EXPECT_EQ(t.templates[1].name, "Empty");
  EXPECT_TRUE(t.templates[1].steps.empty());
  // Loading adds to the list in memory, so it has to be emptied first when a fresh copy is wanted.
  t.FreeTemplates();
  EXPECT_TRUE(t.templates.empty());
  // A second load appends.
  ASSERT_EQ(t.LoadTemplates(), "");
  ASSERT_EQ(t.LoadTemplates(), "");
  EXPECT_EQ(t.templates.size(), 4u);
  // Missing files are no error.
  AdjustmentStores none(dir / "nowhere");
  EXPECT_EQ(none.LoadTemplates(), "");
  EXPECT_EQ(none.LoadKernels(), "");
  EXPECT_TRUE(none.templates.empty());
  // Folders under the stores' names are refused, not read.
  const fs::path folders = dir / "folders";
  fs::create_directories(folders / kTemplateFileName);
  fs::create_directories(folders / kKernelStoreFileName);
  AdjustmentStores f(folders);
  EXPECT_EQ(f.LoadTemplates(), (folders / kTemplateFileName).string() + ": cannot read template file: not a regular file");
  EXPECT_EQ(f.LoadKernels(), (folders / kKernelStoreFileName).string() + ": cannot read kernel file: not a regular file");
}

TEST_F(StoresTest, KernelPresetsSaveInFirstIndexOrderAndReadBack) {
  AdjustmentStores s(dir);
  s.kernels.push_back({"Blur5", Square(5, -3)});
  ASSERT_EQ(s.SaveKernels(), "");
  const std::vector<uint8_t> b = bytes(dir / "QLKernal.ptf");
  // 8 bytes of header, 256 for the name, two sides of 4 bytes each and 25 floats: 8 + 256 + 8 +
  // 100 = 372. The sides therefore start at 8 + 256 = 264 and the values at 272.
  ASSERT_EQ(b.size(), 372u);
  EXPECT_EQ(b[4], 1);
  EXPECT_EQ(b[264], 5);
  EXPECT_EQ(b[268], 5);
  // Value [1][2] is the eighth of the values.
  float v;
  // Copied as bytes, because a position in a byte vector need not be aligned for a float. The
  // index is 1 * 5 + 2 = 7, and counting from -3 gives 4.
  std::memcpy(&v, &b[272 + 4 * (1 * 5 + 2)], 4);
  EXPECT_EQ(v, -3.0f + 7);
  AdjustmentStores t(dir);
  ASSERT_EQ(t.LoadKernels(), "");
  ASSERT_EQ(t.kernels.size(), 1u);
  EXPECT_EQ(t.kernels[0].name, "Blur5");
  EXPECT_EQ(t.kernels[0].kernel.values, Square(5, -3).values);
  EXPECT_EQ(t.kernels[0].kernel.at(1, 2), 4.0f);
  t.FreeKernels();
  EXPECT_TRUE(t.kernels.empty());
}

TEST_F(StoresTest, SingleKernelFilesTakeTheFirstFreeName) {
  AdjustmentStores s(dir);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.SaveKernelFile(Square(3, static_cast<float>(i))), KernelFileName(static_cast<uint64_t>(i)));
  EXPECT_EQ(KernelFileName(0), "QLAK00000.pkf");
  EXPECT_EQ(KernelFileName(2), "QLAK00002.pkf");
  // Five digits are the least width, not a limit; longer numbers are written out in full.
  EXPECT_EQ(KernelFileName(123456), "QLAK123456.pkf");
  // Nine floats take 36 bytes, which leaves 4 for the rest of the file.
  EXPECT_EQ(fs::file_size(dir / "QLAK00002.pkf"), 40u);
  // Opens a gap between 0 and 2. The next save fills it, and the one after that has to pass 0, 1
  // and 2 to reach 3.
  fs::remove(dir / "QLAK00001.pkf");
  EXPECT_EQ(s.SaveKernelFile(Square(3, 9)), "QLAK00001.pkf");
  EXPECT_EQ(s.SaveKernelFile(Square(7)), "QLAK00003.pkf");
  // What is written is what the engine reads.
  Kernel k;
  ASSERT_EQ(LoadKernelFile(dir, "QLAK00001.pkf", k), KernelLoad::Loaded);
  EXPECT_EQ(k.values, Square(3, 9).values);
  ASSERT_EQ(LoadKernelFile(dir, "QLAK00003.pkf", k), KernelLoad::Loaded);
  EXPECT_EQ(k.a, 7);
  // Not square, or a folder we cannot write: no name, a reason.
  Kernel bad = Square(3);
  // The two sides now disagree, 3 and 2, although nine values are present.
  bad.b = 2;
  std::string error;
  EXPECT_EQ(s.SaveKernelFile(bad, &error), "");
  EXPECT_FALSE(error.empty());
  // The superuser may write in spite of the permissions, so the check would fail there for no
  // fault of the store.
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(s.SaveKernelFile(Square(3), &error), "");
    EXPECT_NE(error.find("Cannot create"), std::string::npos);
    // Given back at once, as the next step writes into the same folder.
    fs::permissions(dir, fs::perms::owner_all);
  }
  std::ofstream(dir / "file") << "x";
  // A plain file stands where the store expects its folder, a failure that does not depend on who
  // runs the test.
  AdjustmentStores inFile(dir / "file");
  EXPECT_EQ(inFile.SaveKernelFile(Square(3), &error), "");
  EXPECT_FALSE(error.empty());
}

TEST_F(StoresTest, DamagedStoresKeepTheEntriesBeforeTheFaultAndAreKeptAside) {
  AdjustmentStores s(dir);
  s.templates = {Night(), TAdjustTemplate{"Two", {}}, Night()};
  s.kernels = {{"a", Square(3)}, {"b", Square(5)}, {"c", Square(3)}};
  ASSERT_EQ(s.SaveTemplates(), "");
  ASSERT_EQ(s.SaveKernels(), "");
  std::vector<uint8_t> t = bytes(dir / "QLTemplate.ptf");
  t.resize(t.size() - 100);  // inside entry 3
  write(dir / "QLTemplate.ptf", t);
  std::vector<uint8_t> k = bytes(dir / "QLKernal.ptf");
  // Five bytes reach into the last two floats of "c", so the third preset is incomplete and the
  // two before it stay.
  k.resize(k.size() - 5);
  write(dir / "QLKernal.ptf", k);
  AdjustmentStores r(dir);
  // The message is more than a report: the store also remembers the damage, and the next save acts
  // on it.
  const std::string tm = r.LoadTemplates();
  EXPECT_EQ(r.templates.size(), 2u);
  EXPECT_NE(tm.find("QLTemplate.ptf"), std::string::npos);
  EXPECT_NE(tm.find("entry 3"), std::string::npos);
  const std::string km = r.LoadKernels();
  EXPECT_EQ(r.kernels.size(), 2u);
  EXPECT_NE(km.find("QLKernal.ptf"), std::string::npos);
  // The damaged files are copied aside before they are first written over.
  ASSERT_EQ(r.SaveTemplates(), "");
  ASSERT_EQ(r.SaveKernels(), "");
  // Compared with the damaged bytes, so the copy must have been made before the new file took the
  // old one's place.
  EXPECT_EQ(bytes(dir / "QLTemplate.ptf.bak"), t);
  EXPECT_EQ(bytes(dir / "QLKernal.ptf.bak"), k);
  fs::remove(dir / "QLTemplate.ptf.bak");
  ASSERT_EQ(r.SaveTemplates(), "");
  // The first save left a sound file, so a second one has nothing to set aside; the copy is made
  // once per damaged load.
  EXPECT_FALSE(fs::exists(dir / "QLTemplate.ptf.bak"));
}

TEST(KernelStore, FaultsInTheBytes) {
  // Version and count as 32-bit numbers, the eight bytes a store begins with.
  auto header = [](int32_t version, int32_t count) {
    std::vector<uint8_t> b(8);
    std::memcpy(&b[0], &version, 4);
    std::memcpy(&b[4], &count, 4);
    return b;
  };
  auto entry = [](int32_t a, int32_t b, float v) {
    // 256 bytes for the name, here of length 1, then the two sides. Unlike the stores' own
    // writers, this builds impossible sizes too.
    std::vector<uint8_t> e(264, 0);
    e[0] = 1;
    e[1] = 'k';
    std::memcpy(&e[256], &a, 4);
    std::memcpy(&e[260], &b, 4);
    // With a zero side, as in 0 x 3, no value follows the sizes.
    for (int i = 0; i < std::max(0, a * b); ++i) {
      e.resize(e.size() + 4);
      std::memcpy(&e[e.size() - 4], &v, 4);
    }
    return e;
  };
  auto cat = [](std::vector<uint8_t> x, const std::vector<uint8_t>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  // kept is the number of presets read before the fault; error tells whether a reason must be
  // given. Both are needed, since presets can be kept and a fault reported from the same bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::size_t kept;
    bool error;
  } cases[] = {
      {"empty", {}, 0, true},
      {"no presets, any version", header(7, 0), 0, false},
      {"negative count", header(1, -1), 0, true},
      {"count beyond the bytes", cat(header(1, 2), entry(3, 3, 1)), 1, true},
      {"2 x 9", cat(header(1, 1), entry(2, 9, 1)), 0, true},
      {"0 x 3", cat(header(1, 1), entry(0, 3, 1)), 0, true},
      {"not square is read", cat(header(1, 1), entry(2, 3, 1)), 1, false},
      {"NaN", cat(cat(header(1, 2), entry(3, 3, 1)), entry(3, 3, std::numeric_limits<float>::quiet_NaN())), 1, true},
      {"infinite", cat(header(1, 1), entry(1, 1, std::numeric_limits<float>::infinity())), 0, true},
  };
  for (const Case& c : cases) {
    // Parses from memory, so the faults can be tried one by one without touching the disk.
    const KernelStoreResult r = ParseKernelStore(c.bytes);
    EXPECT_EQ(r.presets.size(), c.kept) << c.what;
    EXPECT_EQ(!r.error.empty(), c.error) << c.what << ": " << r.error;
  }
}

TEST_F(StoresTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  AdjustmentStores s(dir);
  s.templates = {Night()};
  s.kernels = {{"a", Square(3)}};
  ASSERT_EQ(s.SaveTemplates(), "");
  ASSERT_EQ(s.SaveKernels(), "");
  const auto before = bytes(dir / "QLTemplate.ptf");
  const auto kbefore = bytes(dir / "QLKernal.ptf");
  // The temporary names are taken by folders that are not empty: nothing can
  // be written, and a stale temporary of this kind is not removed.
  fs::create_directories(zen::ReplaceFile::TempNameFor(dir / "QLTemplate.ptf") / "x");
  fs::create_directories(zen::ReplaceFile::TempNameFor(dir / "QLKernal.ptf") / "x");
  // The lists are emptied so that a save that did go through would change the files and be noticed
  // below.
  s.templates.clear();
  s.kernels.clear();
  const std::string tm = s.SaveTemplates();
  // Searching backwards from position 0 can match only at the start, so this tests the message's
  // first line.
  EXPECT_EQ(tm.rfind("Error Writing Template file\n", 0), 0u) << tm;
  EXPECT_NE(tm.find("QLTemplate.ptf"), std::string::npos);
  const std::string km = s.SaveKernels();
  EXPECT_EQ(km.rfind("Error Writing Kernel file\n", 0), 0u) << km;
  EXPECT_EQ(bytes(dir / "QLTemplate.ptf"), before);
  EXPECT_EQ(bytes(dir / "QLKernal.ptf"), kbefore);
}
