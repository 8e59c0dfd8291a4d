/*
 * Exercises reading, dumping, rewriting and creating VSFF files, mostly on small synthetic files
 * that the tests generate, damage and open again. The fixture gives each test its own directory,
 * and the helpers move whole files between disk and memory so that they can be compared byte by
 * byte. Many expected offsets, lengths and messages follow from the sizes in QxOptions, so
 * changing those options means recalculating them. The later tests cover random damage, refused
 * rewrites and the generator's own checks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "kzvLib/Crc32.h"
#include "sections/Fsz.h"
#include "vsff/IVSFF.h"
#include "vsff/IVSFFW.h"
#include "vsff/SectionDump.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace {

// The process id and test name in the directory name keep parallel runs apart. SetUp also deletes
// the directory first, so leftovers of an aborted run with the same name can't affect the file
// counts that some tests make.
class VsffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vsff_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string Generate(const std::string& name, VsffGenOptions o = {}) {
    const std::string p = Path(name);
    WriteSyntheticVsff(p, o);
    return p;
  }

  // A file that can't be opened gives an empty vector, not an error.
  static std::vector<uint8_t> Bytes(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  static void Put(const std::string& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }

  fs::path dir_;
};

// A frame takes 64 x 16 x 10 / 8 = 1280 bytes, so ten frames make the 0x3200 bytes of FRAM that
// the tests expect.
VsffGenOptions QxOptions() {
  VsffGenOptions o;
  o.series = "qx";
  o.width = 64;
  o.height = 16;
  o.frames = 10;
  o.fpnPlanes = 2;
  return o;
}

// Returns a copy of the exception so that the caller can check code and message after the throw.
// An exception of an unrelated type passes through and fails the test. If nothing is thrown, the
// failure is recorded and a dummy with code 0 is returned, so the caller's own checks still run.
template <typename E, typename F>
E Catch(F f) {
  try {
    f();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << "no exception";
  return E(0, "", 0, "", 0);
}

TEST_F(VsffTest, GeneratedQxLayoutAndDump) {
  const std::string p = Generate("q.vsf", QxOptions());
  const auto bytes = Bytes(p);
  // FRAM starts at 0x1d00 and ends at 0x4f00, which is 20224; the 256-byte trailer after it brings
  // the file to 20480, or 0x5000.
  ASSERT_EQ(bytes.size(), 20480u);
  EXPECT_EQ(std::memcmp(bytes.data() + 20224, "VSFF", 4), 0);

  IVSFF v(p, true, 1);
  std::ostringstream out;
  v.Dump(out);
  const std::string d = out.str();
  const char* expected =
      "VSFF Header\n"
      "    m_fccTag\tVSFF\n";
  EXPECT_EQ(d.rfind(expected, 0), 0u) << d;
  // Offsets and lengths in the dump are hexadecimal without a prefix. Each section starts where
  // the one before it ends, plus its gap: GENP at 0x100 with 0x240 bytes puts PLAY at 0x340.
  for (const char* line :
       {"    m_Length\t05000\n", "    m_HeadLength\t100\n", "    m_fccByteOrder\tMMMM\n",
        "    m_Version\t10000\n", "    m_nSections\t6\n", "    Section Header\n",
        "        m_fccTag\tGENP\n        m_offset\t100\n        m_length\t240\n",
        "        m_offset\t340\n", "        m_offset\t9b0\n", "        m_offset\tb40\n",
        "        m_offset\t1bc0\n",
        "        m_fccTag\tFRAM\n        m_offset\t1d00\n        m_length\t3200\n        m_CRC\t0\n"})
    EXPECT_NE(d.find(line), std::string::npos) << line;

  // The trailer repeats the front block, its CRC field left at 0.
  const uint32_t H = 256;
  std::vector<uint8_t> front(bytes.begin(), bytes.begin() + H);
  std::vector<uint8_t> trailer(bytes.end() - H, bytes.end());
  EXPECT_EQ(zen::load_be32(trailer.data() + 4), 0u);
  EXPECT_EQ(zen::load_be32(front.data() + 4), Crc32(H - 8, front.data() + 8));
  // The checksum doesn't cover its own field, so clearing bytes 4 to 7 is enough to make the front
  // block equal to the trailer.
  std::memset(front.data() + 4, 0, 4);
  EXPECT_EQ(front, trailer);

  // Every section object of the series answers.
  std::ostringstream objs;
  DumpSectionObjects(v, objs);
  for (const char* line : {"GENP\tQxGen\n", "GetDeviceType\tqx4 \n", "FSZP\tQxFsz\n",
                           "GetWidth\t64\n", "GetFrameLength\t1280\n", "FPNP\tQxFpn\n",
                           "GetFpnPlanes\t2\n", "DSPP\tQxDsp\n"})
    EXPECT_NE(objs.str().find(line), std::string::npos) << line;
}

TEST_F(VsffTest, HeaderLengthGrowsWithSections) {
  // Eight sections still fit a 256-byte block with 84 + 160 = 244 bytes; the ninth raises this to
  // 264 and doubles the block.
  for (auto [n, expected] : {std::pair{8u, 256u}, {9u, 512u}, {1u, 256u}, {0u, 256u}}) {
    // Appended, not "n" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    const std::string p = Path(std::string("n").append(std::to_string(n)));
    IVSFFW w(p);
    for (uint32_t i = 0; i < n; ++i)
      w.SetSection(VsffTag("FRAM"), 0, 0, 0, 0, {}, false);
    EXPECT_EQ(w.WriteHeader(0, 0, true), expected) << n;
    EXPECT_EQ(w.Header().headLength, expected);
    // The sections have neither data nor gaps, so the file length is just the front block and the
    // trailer.
    EXPECT_EQ(w.Header().length, 2u * expected);
  }
}

TEST_F(VsffTest, SectionCrc) {
  const std::string p = Generate("q.vsf", QxOptions());
  std::vector<uint8_t> original;
  uint32_t attr = 0;
  {
    IVSFF v(p, true, 1);
    ASSERT_EQ(v.ReadSection(VsffTag("PLAY"), original, attr, true), 1648u);
    EXPECT_EQ(attr, 0x00010000u);
  }
  auto bytes = Bytes(p);
  // PLAY starts at 0x340, so this flips one bit in byte 100 of its payload and leaves the header
  // block intact.
  bytes[0x340 + 100] ^= 0x01;
  const std::string bad = Path("bad.vsf");
  Put(bad, bytes);
  {
    IVSFF v(bad, true, 1);
    // The buffer starts out filled, so that finding it empty after the failure shows that
    // ReadSection cleared it.
    std::vector<uint8_t> buf{1, 2, 3};
    const auto e = Catch<kzvException>([&] { v.ReadSection(VsffTag("PLAY"), buf, attr, true); });
    EXPECT_EQ(e.GetCode(), 4);
    // The message gives the tag as a number: 59414c50 is PLAY with its first letter in the lowest
    // byte.
    EXPECT_EQ(e.GetMessage(), "59414c50 Section data CRC Error.");
    EXPECT_TRUE(buf.empty());
    ASSERT_EQ(v.ReadSection(VsffTag("PLAY"), buf, attr, false), 1648u);
    EXPECT_EQ(buf[100], original[100] ^ 0x01);
  }
  // A stored CRC of 0 is never compared.
  VsffGenOptions o = QxOptions();
  o.crc = false;
  auto plain = Bytes(Generate("plain.vsf", o));
  plain[0x340 + 100] ^= 0x01;
  // Byte 300 lies in GENP, beyond the 256-byte header block. Damage there must affect neither the
  // opening nor the reading of PLAY.
  plain[300] ^= 0x01;
  Put(Path("plain.vsf"), plain);
  IVSFF v(Path("plain.vsf"), true, 1);
  std::vector<uint8_t> buf;
  EXPECT_EQ(v.ReadSection(VsffTag("PLAY"), buf, attr, true), 1648u);
}

TEST_F(VsffTest, HeaderFailures) {
  const std::string p = Generate("q.vsf", QxOptions());
  const auto good = Bytes(p);
  // Each case damages a fresh copy of a good file through change. The flag vsffException tells
  // which of the two exception types has to arrive; for a VSFFException only the start of the
  // message is compared, for the other type all of it.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    bool vsffException;
    int code;
    std::string message;  // prefix
  };
  // H is the header length at byte 16 and N the section count at byte 44. A count of 0x40000000
  // times 20 is a multiple of 2^32, so 32-bit arithmetic would come out at 84 and let it pass; the
  // check has to be done in 64 bits.
  const Case cases[] = {
      {"flipped", [](auto& b) { b[130] ^= 0x40; }, false, 4, "Headder CRC Error "},
      {"tag", [](auto& b) { b[3] = 'X'; }, true, 5, "VSFF Headder TAG error."},
      {"short", [](auto& b) { b.resize(40); }, true, 3, "Headder readed length != sizeof(VSFFHeadder)"},
      {"H beyond file", [](auto& b) { zen::store_be32(&b[16], 4096); b.resize(1000); }, true, 3,
       "VSFF header length 4096"},
      {"H small", [](auto& b) { zen::store_be32(&b[16], 60); }, true, 3, "VSFF header length 60"},
      {"H huge", [](auto& b) { zen::store_be32(&b[16], 0xFFFFFFFF); }, true, 3, "VSFF header length"},
      {"N huge", [](auto& b) { zen::store_be32(&b[44], 0x40000000); }, true, 3, "VSFF header length 256 cannot"},
  };
  for (const auto& c : cases) {
    auto b = good;
    c.change(b);
    const std::string f = Path("case.vsf");
    Put(f, b);
    // The handler for VSFFException must stand before the one for kzvException, which would
    // otherwise take both and make the distinction impossible.
    try {
      IVSFF v(f, true, 1);
      ADD_FAILURE() << c.name << " opened";
    } catch (const VSFFException& e) {
      EXPECT_TRUE(c.vsffException) << c.name;
      EXPECT_EQ(e.GetCode(), c.code) << c.name;
      EXPECT_EQ(e.GetMessage().rfind(c.message, 0), 0u) << c.name << ": " << e.GetMessage();
      EXPECT_STREQ(e.GetSourceFile(), "VSFF");
    } catch (const kzvException& e) {
      EXPECT_FALSE(c.vsffException) << c.name;
      EXPECT_EQ(e.GetCode(), c.code) << c.name;
      EXPECT_EQ(e.GetMessage(), c.message) << c.name;
    }
  }
  // With the check off a mismatching header CRC is accepted.
  auto b = good;
  b[130] ^= 0x40;
  Put(Path("flip.vsf"), b);
  EXPECT_NO_THROW(IVSFF(Path("flip.vsf"), false, 1));
  // No open mode empties a file that is being read.
  EXPECT_NO_THROW(IVSFF(p, true, 2));
  EXPECT_EQ(Bytes(p), good);
  // Missing files, in every mode, create nothing.
  for (int mode : {1, 2, 3}) {
    const auto e = Catch<kzvException>([&] { IVSFF v(Path("missing.vsf"), true, mode); });
    EXPECT_EQ(e.GetCode(), 1);
    EXPECT_EQ(e.GetMessage(), "can't open " + Path("missing.vsf") + ": No such file or directory");
    EXPECT_FALSE(fs::exists(Path("missing.vsf")));
  }
}

TEST_F(VsffTest, MissingTagsAndTruncation) {
  const std::string p = Generate("q.vsf", QxOptions());
  IVSFF v(p, true, 1);
  // The preset values show that a missing tag is reported by the return value 0 alone and leaves
  // buffer and attribute untouched. FindSection below throws for the same tag.
  std::vector<uint8_t> buf{7};
  uint32_t attr = 99;
  EXPECT_EQ(v.ReadSection(VsffTag("ETIM"), buf, attr, true), 0u);
  EXPECT_EQ(buf, std::vector<uint8_t>{7});
  EXPECT_EQ(attr, 99u);
  const auto e = Catch<VSFFException>([&] { v.FindSection(VsffTag("ETIM")); });
  EXPECT_EQ(e.GetCode(), 6);
  EXPECT_EQ(e.GetMessage(), "not found tag. The directory has no ETIM section.");
  EXPECT_EQ(v.FindSection(VsffTag("FSZP")).offset, 0x9b0u);

  // A truncated file still opens; a section past its end is refused before
  // anything is allocated.
  auto bytes = Bytes(p);
  // FPNP starts at 0xb40, so the file now ends 100 bytes into it. FSZP, from 0x9b0 to 0xb3f,
  // remains complete and readable.
  bytes.resize(0xb40 + 100);
  Put(Path("cut.vsf"), bytes);
  IVSFF cut(Path("cut.vsf"), true, 1);
  ASSERT_EQ(cut.Directory().size(), 6u);
  EXPECT_EQ(cut.ReadSection(VsffTag("FSZP"), buf, attr, true), 400u);
  const auto e8 = Catch<kzvException>([&] { cut.ReadSection(VsffTag("FPNP"), buf, attr, true); });
  EXPECT_EQ(e8.GetCode(), 8);
  EXPECT_EQ(e8.GetMessage(), "failed in reading the section data: the FPNP section (" +
                                 std::to_string(cut.FindSection(VsffTag("FPNP")).length) + " bytes at byte " +
                                 std::to_string(cut.FindSection(VsffTag("FPNP")).offset) +
                                 ") runs past the end of the file (" + std::to_string(0xb40 + 100) + " bytes)");
  // Unlike a missing tag, a refused read does empty the buffer.
  EXPECT_TRUE(buf.empty());
}

TEST_F(VsffTest, GapsAndLittleEndianContainer) {
  // Hand-built file with an "IIII" mark: little-endian container fields,
  // big-endian payloads, all gaps 0.
  std::vector<uint8_t> genp(576, 0), fszp(400, 0);
  std::memcpy(&genp[80], "qxj8", 4);
  zen::store_be16(&fszp[52], 640);
  const uint32_t H = 256;
  std::vector<uint8_t> file(H, 0);
  std::memcpy(&file[0], "VSFF", 4);
  // The header's own CRC and length fields stay 0, and the file still has to open with the check
  // switched on.
  zen::store_le32(&file[16], H);
  std::memcpy(&file[20], "IIII", 4);
  zen::store_le32(&file[24], 0x00010000);
  zen::store_le16(&file[40], 0x0030);
  zen::store_le32(&file[44], 2);
  const std::pair<const char*, const std::vector<uint8_t>*> secs[] = {{"GENP", &genp},
                                                                      {"FSZP", &fszp}};
  for (int i = 0; i < 2; ++i) {
    std::memcpy(&file[48 + 16 * i], secs[i].first, 4);
    zen::store_le32(&file[48 + 16 * i + 8], uint32_t(secs[i].second->size()));
    zen::store_le32(&file[48 + 16 * i + 12], Crc32(secs[i].second->size(), secs[i].second->data()));
    // Attributes don't sit in the 16-byte entries but in a table of their own, at 68 + 16 x 2 =
    // 100 for two sections.
    zen::store_le32(&file[68 + 32 + 4 * i], 0x00010000);
  }
  file.insert(file.end(), genp.begin(), genp.end());
  file.insert(file.end(), fszp.begin(), fszp.end());
  Put(Path("le.vsf"), file);

  IVSFF v(Path("le.vsf"), true, 1);
  EXPECT_FALSE(v.Header().IsBigEndian());
  EXPECT_EQ(v.Header().converterParam, 0x0030);
  ASSERT_EQ(v.Directory().size(), 2u);
  EXPECT_EQ(v.Directory()[0].offset, H);
  // With a gap of 0 the second section follows the first directly, at 256 + 576 = 832.
  EXPECT_EQ(v.Directory()[1].offset, H + 576);
  EXPECT_EQ(v.Directory()[1].attribute, 0x00010000u);
  std::vector<uint8_t> buf;
  uint32_t attr = 0;
  ASSERT_EQ(v.ReadSection(VsffTag("FSZP"), buf, attr, true), 400u);
  QxFsz f(buf.data(), buf.size());
  // The width was stored big-endian inside a little-endian container, so this fails if the payload
  // is read in the container's byte order.
  EXPECT_EQ(f.GetWidth(), 640);
}

TEST_F(VsffTest, InPlaceRewrite) {
  const std::string p = Generate("q.vsf", QxOptions());
  const auto before = Bytes(p);
  const uint64_t L = before.size(), H = 256;
  {
    // Mode 3 is the one these tests use for changing a file in place; an object opened with mode 1
    // refuses to write its header.
    IVSFF v(p, true, 3);
    EXPECT_EQ(v.WriteHeader(0, 0, true), H);
  }
  EXPECT_EQ(Bytes(p), before);
  {
    IVSFF v(p, true, 3);
    // Writing the trailer with a checksum may change only its bytes 4 to 7, which were 0 before.
    // The loop below skips exactly those four, and afterwards the trailer equals the front block.
    EXPECT_EQ(v.WriteHeader(L - H, 0, true), H);
  }
  const auto after = Bytes(p);
  for (std::size_t i = 0; i < L; ++i)
    if (i < L - H + 4 || i >= L - H + 8) {
      ASSERT_EQ(after[i], before[i]) << i;
    }
  EXPECT_TRUE(std::equal(after.end() - H, after.end(), after.begin()));

  // Same-length replacement of PLAY: contents and checksum change.
  std::vector<uint8_t> play;
  uint32_t attr = 0;
  {
    IVSFF v(p, true, 3);
    ASSERT_EQ(v.ReadSection(VsffTag("PLAY"), play, attr, true), 1648u);
    play[400] ^= 0xFF;
    VsffSection rec = v.FindSection(VsffTag("PLAY"));
    // A CRC of 0 asks SetSection to calculate the checksum from the payload. With the old value
    // left in place, the checked read below would fail.
    rec.crc = 0;
    // Has to come before WriteHeader, because the header block is built from the directory that
    // this call updates. The data and the trailer are then written separately, so both copies of
    // the directory match the new payload.
    v.SetSection(rec, play);
    EXPECT_EQ(v.WriteHeader(0, 0, true), H);
    EXPECT_EQ(v.WriteSectionData(rec, play.data()), 1648u);
    EXPECT_EQ(v.WriteHeader(L - H, 0, true), H);
  }
  {
    IVSFF v(p, true, 1);
    std::vector<uint8_t> back;
    ASSERT_EQ(v.ReadSection(VsffTag("PLAY"), back, attr, true), 1648u);
    EXPECT_EQ(back, play);
  }
  // A longer payload is refused and nothing is written.
  const auto edited = Bytes(p);
  {
    IVSFF v(p, true, 3);
    VsffSection rec = v.FindSection(VsffTag("PLAY"));
    rec.length += 1;
    rec.crc = 0;
    std::vector<uint8_t> longer(rec.length, 1);
    const auto e = Catch<kzvException>([&] { v.SetSection(rec, longer); });
    EXPECT_EQ(e.GetCode(), 7);
    EXPECT_EQ(e.GetMessage().rfind("VSFF write error ", 0), 0u);
    // The refused call must leave the directory as it was, not only the file.
    EXPECT_EQ(v.FindSection(VsffTag("PLAY")).length, 1648u);
  }
  EXPECT_EQ(Bytes(p), edited);
  // A read-only object cannot rewrite its header.
  IVSFF ro(p, true, 1);
  EXPECT_THROW(ro.WriteHeader(0, 0, true), kzvException);
  EXPECT_EQ(Bytes(p), edited);
}

TEST_F(VsffTest, AppendedSectionLandsAfterTheLast) {
  const std::string p = Generate("q.vsf", QxOptions());
  IVSFF v(p, true, 3);
  std::vector<uint8_t> seg(32, 5);
  // An offset of 0 with a tag not yet in the directory asks for a place behind the last section.
  // SetSection writes the chosen offset back into rec, here 0x4f00.
  VsffSection rec{VsffTag("SEGM"), 0, 32, 0, 0x00010000};
  v.SetSection(rec, seg);
  EXPECT_EQ(rec.offset, 0x1d00u + 0x3200u);
  ASSERT_EQ(v.Directory().size(), 7u);
  EXPECT_EQ(v.Directory().back().crc, Crc32(32, seg.data()));
}

TEST_F(VsffTest, WriterEntriesAndCommit) {
  const std::string p = Path("w.vsf");
  // An earlier file under the same name, to show that a writer which is never committed doesn't
  // replace it.
  Put(p, {1, 2, 3});
  {
    IVSFFW w(p);
    // Setting PLAY twice replaces its entry and keeps its place at the front, while a second FRAM
    // adds another entry. Four calls therefore leave three entries.
    w.SetSection(VsffTag("PLAY"), 0, 4, 0, 1, {1, 2, 3, 4}, true);
    w.SetSection(VsffTag("FRAM"), 0, 8, 0, 1, {}, false);
    w.SetSection(VsffTag("FRAM"), 0, 8, 0, 1, {}, false);
    w.SetSection(VsffTag("PLAY"), 4, 2, 0, 2, {9, 9}, true);
    ASSERT_EQ(w.Entries().size(), 3u);
    EXPECT_EQ(w.Entries()[0].length, 2u);
    EXPECT_EQ(w.Entries()[0].gap, 4u);
    EXPECT_EQ(w.Entries()[0].attribute, 2u);
    const uint8_t nine[2] = {9, 9};
    EXPECT_EQ(w.Entries()[0].crc, Crc32(2, nine));
    EXPECT_EQ(w.Entries()[1].tag, VsffTag("FRAM"));
    EXPECT_EQ(w.Entries()[2].tag, VsffTag("FRAM"));
    EXPECT_EQ(w.WriteSection(VsffTag("SEGM"), false), 0u);
    EXPECT_EQ(w.WriteSection(VsffTag("FRAM"), false), 0u);  // no data
    // Destroyed without Commit: the old file stays.
  }
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{1, 2, 3}));
  // Only the old file may remain; a count of 2 would mean that the writer left a working file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  {
    IVSFFW w(Path("none.vsf"));
  }
  EXPECT_FALSE(fs::exists(Path("none.vsf")));

  // Header words are carried, the packing code comes from the argument.
  {
    IVSFFW w(p);
    w.Header().version = 0x00010002;
    w.Header().word32[0] = 0xAB;
    w.Header().timeStampFlags = 0x1234;
    w.Header().timeStampInterleave = 7;
    w.Header().converterParam = 0x30;
    // This value must not reach the file: WriteHeader takes the packing code from its second
    // argument, 0x0001.
    w.Header().SetPackingCode(0x7777);
    w.SetSection(VsffTag("GENP"), 0, 4, 0, 3, {1, 2, 3, 4}, true);
    ASSERT_EQ(w.WriteHeader(0, 0x0001, true), 256u);
    ASSERT_EQ(w.WriteSection(VsffTag("GENP"), true), 4u);
    std::vector<uint8_t> zeros(248, 0);
    w.Write(zeros.data(), zeros.size());
    // The length is known only after the first WriteHeader: 2 x 256 + 4 = 516, rounded up to 768.
    // The trailer therefore goes to 512.
    ASSERT_EQ(w.WriteHeader(w.Header().length - 256, 0x0001, false), 256u);
    w.Commit();
  }
  const auto b = Bytes(p);
  ASSERT_EQ(b.size(), 768u);
  IVSFF v(p, true, 1);
  EXPECT_EQ(v.Header().version, 0x00010002u);
  EXPECT_EQ(v.Header().word32[0], 0xAB);
  EXPECT_EQ(v.Header().timeStampFlags, 0x1234);
  EXPECT_EQ(v.Header().timeStampInterleave, 7);
  EXPECT_EQ(v.Header().converterParam, 0x30);
  EXPECT_EQ(v.Header().PackingCode(), 1);
  // The two bytes show that the packing code is stored with its high byte first.
  EXPECT_EQ(b[34], 0);
  EXPECT_EQ(b[35], 1);
  EXPECT_EQ(v.Directory()[0].offset, 256u);
  std::vector<uint8_t> buf;
  uint32_t attr = 0;
  EXPECT_EQ(v.ReadSection(VsffTag("GENP"), buf, attr, true), 4u);
  EXPECT_EQ(attr, 3u);
}

// Seeded mutations of generated files of every series: each ends in a
// completed open or a converter exception, and every section object built
// from what opened answers every getter.
TEST_F(VsffTest, MutatedFilesNeverCrash) {
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* s : {"qx", "t3", "vq", "vq1", "z8", "jo", "vd6"}) {
    VsffGenOptions o;
    o.series = s;
    o.width = 32;
    o.frames = 3;
    if (std::string(s) == "vd6") o.height = 240;
    seeds.push_back(Bytes(Generate(std::string(s) + ".vsf", o)));
  }
  // The fixed seed makes each run produce the same mutations, so a failure can be repeated.
  std::mt19937 rng(12345);
  // Zero is listed twice because half of the zeros drawn are turned into the file size below. Each
  // of 0, 1, 0xFFFFFFFF and the size thus comes up about a quarter of the time.
  const uint32_t specials[] = {0, 1, 0xFFFFFFFF, 0};
  const std::string f = Path("m.vsf");
  int opened = 0;
  for (int iter = 0; iter < 2000; ++iter) {
    auto b = seeds[std::size_t(iter) % seeds.size()];
    const int kind = int(rng() % 6);
    auto field = [&](std::size_t off) {
      uint32_t v = specials[rng() % 4];
      if (v == 0 && rng() % 2) v = uint32_t(b.size());
      // Skips a field that would reach beyond the end of the file.
      if (off + 4 <= b.size()) zen::store_be32(&b[off], v);
    };
    // Taken from the undamaged copy, so the ranges below match the real directory.
    const uint32_t n = zen::load_be32(&b[44]);
    // In order: a bit in the 48-byte header, a bit in the 20 bytes per section after it, a bit
    // behind the first 256 bytes, the header length or section count, the gap or length of one
    // entry, and a cut to a shorter size that may be 0.
    switch (kind) {
      case 0: b[rng() % 48] ^= uint8_t(1u << (rng() % 8)); break;
      case 1: b[48 + rng() % (20 * n)] ^= uint8_t(1u << (rng() % 8)); break;
      case 2: b[256 + rng() % (b.size() - 256)] ^= uint8_t(1u << (rng() % 8)); break;
      case 3: field(rng() % 2 ? 16 : 44); break;
      case 4: field(48 + 16 * (rng() % n) + 4 + 4 * (rng() % 2)); break;
      case 5: b.resize(rng() % b.size()); break;
    }
    Put(f, b);
    // With the check off, damage that the header CRC would catch gets through to the section
    // classes.
    for (bool check : {true, false}) {
      try {
        IVSFF v(f, check, 1);
        ++opened;
        std::ostringstream sink;
        // An exception while dumping is an accepted outcome, just like a refused open.
        try {
          DumpSectionObjects(v, sink);
        } catch (const kzvException&) {
        }
      } catch (const kzvException&) {
      }
    }
  }
  // Guards against a test that proves nothing because nearly every file is turned away on opening.
  // Each of the 2000 files is tried twice, so at most 4000 can open.
  EXPECT_GT(opened, 500);
}

}  // namespace

namespace {

TEST_F(VsffTest, RewriteRefusesWhatTheBlockCannotHold) {
  const std::string p = Generate("q.vsf", QxOptions());
  const auto before = Bytes(p);
  {
    // A section moved in front of its predecessor gives a negative gap.
    IVSFF v(p, true, 3);
    std::vector<uint8_t> fszp;
    uint32_t attr = 0;
    ASSERT_EQ(v.ReadSection(VsffTag("FSZP"), fszp, attr, true), 400u);
    VsffSection rec = v.FindSection(VsffTag("FSZP"));
    // PLAY, the section before it, ends at 0x9b0, so the gap would have to be negative, which the
    // unsigned field can't hold. SetSection still accepts the record; WriteHeader is the one that
    // refuses and names the section.
    rec.offset = 0x100;
    v.SetSection(rec, fszp);
    const auto e = Catch<kzvException>([&] { v.WriteHeader(0, 0, true); });
    EXPECT_EQ(e.GetCode(), 7);
    EXPECT_NE(e.GetMessage().find("FSZP"), std::string::npos) << e.GetMessage();
  }
  {
    // Appending sections until the 256-byte block cannot hold the directory.
    IVSFF v(p, true, 3);
    std::vector<uint8_t> seg(4, 1);
    for (int i = 0; i < 3; ++i) {
      // The last letter of a tag is its highest byte, so adding i << 24 gives SEG0, SEG1 and SEG2:
      // three different tags and three new entries.
      VsffSection rec{VsffTag("SEG0") + uint32_t(i << 24), 0, 4, 0, 0x00010000};
      v.SetSection(rec, seg);
    }
    EXPECT_EQ(v.Directory().size(), 9u);  // 84 + 180 > 256
    const auto e = Catch<kzvException>([&] { v.WriteHeader(0, 0, true); });
    EXPECT_EQ(e.GetCode(), 7);
  }
  // Both refusals must happen before the first byte is written.
  EXPECT_EQ(Bytes(p), before);
}

TEST_F(VsffTest, GeneratorRefusesBadOptions) {
  // The text in why has to occur in the message, so a case can't pass by being refused for some
  // other reason. Values are picked to break one rule alone: 17 blocks come with 20 frames, enough
  // to give every block one.
  struct Case { std::vector<std::string> args; const char* why; };
  const Case cases[] = {
      {{"--series", "xx", "f"}, "unknown series"},
      {{"--series", "z8", "--blocks", "2", "f"}, "block count"},
      {{"--series", "qx", "--blocks", "17", "--frames", "20", "f"}, "block count"},
      {{"--series", "jo", "--width", "30", "f"}, "multiples of 4"},
      {{"--series", "qx", "--width", "0", "f"}, "width and height"},
      {{"--series", "qx", "--blocks", "3", "--frames", "2", "f"}, "every block"},
      {{"--series", "vq", "--width", "1", "--height", "1", "f"}, "at least 4 bytes"},
      {{"--series", "qx", "--pixel-bits", "17", "f"}, "pixel bits"},
      {{"--series", "qx", "--in-use", "65536", "f"}, "block words"},
      {{"--series", "qx", "--shutter", "-32769", "f"}, "block words"},
      {{"--series", "qx", "--area58", "256", "f"}, "area bytes"},
      {{"--series", "vq", "--vq-flags", "256", "f"}, "area bytes"},
  };
  for (const auto& c : cases) {
    std::string out;
    // Parsing and writing share one try block because either of them may be the one that refuses.
    try {
      const VsffGenOptions o = ParseVsffGenArgs(c.args, out);
      WriteSyntheticVsff(Path(out), o);
      ADD_FAILURE() << c.why;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
  std::string out;
  // These have to fail in the parser itself: a missing or non-numeric value, an unknown option,
  // two file names or none, four timing values, and numbers outside their range, such as
  // 0x100000000, which needs 33 bits.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--width"}, {"--width", "x", "f"}, {"--bogus", "f"}, {"a", "b"}, {},
        {"--series", "vq", "--timing", "1,2,3,4", "f"}, {"--series", "vq", "--timing", "1,2,3,4,65536", "f"},
        {"--series", "vq", "--hub-time", "-1", "f"}, {"--series", "vq", "--vq-rate", "0x100000000", "f"}})
    EXPECT_THROW(ParseVsffGenArgs(bad, out), std::invalid_argument);
  // No refused case may leave a file behind, not even an empty one.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(VsffTest, GeneratedBlocksAndFrames) {
  VsffGenOptions o;
  o.series = "qx";
  o.width = 32;
  o.height = 4;
  o.frames = 7;
  o.blocks = 3;
  const std::string p = Generate("b.vsf", o);
  IVSFF v(p, true, 1);
  std::vector<uint8_t> play, frames;
  uint32_t attr = 0;
  ASSERT_EQ(v.ReadSection(VsffTag("PLAY"), play, attr, true), 1648u);
  EXPECT_EQ(zen::load_be16(&play[184]), 3);
  EXPECT_EQ(zen::load_be16(&play[186]), 3);
  // Blocks of 2, 2 and 3 frames: ranges (-1, 0), (-1, 0), (-1, 1).
  const int32_t expect[3][2] = {{-1, 0}, {-1, 0}, {-1, 1}};
  for (int i = 0; i < 3; ++i) {
    // The block records start at byte 272 of PLAY and are 64 bytes apart.
    const uint8_t* e = &play[272 + 64 * i];
    EXPECT_EQ(zen::load_be16(e + 2), 1);
    EXPECT_EQ(int32_t(zen::load_be32(e + 4)), expect[i][0]);
    EXPECT_EQ(int32_t(zen::load_be32(e + 16)), expect[i][1]);
    EXPECT_EQ(e[32 + 7], 5 + i);  // start second
  }
  ASSERT_EQ(v.ReadSection(VsffTag("FRAM"), frames, attr, true), 7u * 160);  // 32 x 4 x 10 / 8
  EXPECT_EQ(v.FindSection(VsffTag("FRAM")).offset % 256, 0u);
  for (uint32_t n = 0; n < 7; ++n) {
    // Each frame starts with its number as a big-endian word, counted through the whole section
    // and not restarted per block. The bytes after it follow (7n + position) % 251, so byte 4 of
    // frame 2 is 18, and a frame read from the wrong place shows up.
    EXPECT_EQ(zen::load_be32(&frames[160 * n]), n);
    EXPECT_EQ(frames[160 * n + 4], (7 * n + 4) % 251);
    EXPECT_EQ(frames[160 * n + 159], (7 * n + 159) % 251);
  }
}

}  // namespace
