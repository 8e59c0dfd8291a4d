// A file with the VSFF signature that does not open as a VSFF recording
// reports the VSFF reader's failure and its reason, never a raw-file error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "VsffGen.h"
#include "kzvLib/Crc32.h"
#include "object/Recording.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace {

class RefusalDir {
 public:
  RefusalDir() {
    dir_ = fs::temp_directory_path() / ("zen_refusal_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~RefusalDir() { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

using zen::test::ReadAll;
using zen::test::WriteAll;

// Sets a 16-bit word of a section and stores the section's CRC again in
// both header blocks, and the header CRC of the front block.
void EditWord(const std::string& path, const char* tag, std::size_t at, uint16_t value) {
  uint64_t offset = 0;
  uint32_t length = 0;
  std::size_t entry = 0, index = 0;
  uint32_t head = 0;
  {
    IVSFF f(path, false);
    head = f.Header().headLength;
    for (const auto& s : f.Directory()) {
      if (s.tag == VsffTag(tag)) offset = s.offset, length = s.length, entry = index;
      ++index;
    }
  }
  auto b = ReadAll(path);
  zen::store_be16(b.data() + offset + at, value);
  const uint32_t crc = Crc32(length, b.data() + offset);
  for (std::size_t block : {std::size_t(0), b.size() - head})
    zen::store_be32(b.data() + block + 48 + 16 * entry + 12, crc);
  zen::store_be32(b.data() + 4, Crc32(head - 8, b.data() + 8));
  WriteAll(path, b);
}

TEST(VsffRefusal, ShortHalfLineWindowGivesTheReaderFailureAndItsReason) {
  RefusalDir t;
  VsffGenOptions o;
  o.series = "vd6";
  const std::string p = t.Path("v.vsf");
  WriteSyntheticVsff(p, o);
  EditWord(p, "FSZP", 122, 16);
  for (int mode : {1, 3}) {
    try {
      openRecording(p, true, mode);
      ADD_FAILURE() << "opened";
    } catch (const kzvException& e) {
      EXPECT_EQ(e.GetCode(), 209);
      EXPECT_EQ(e.GetLine(), 580);
      EXPECT_EQ(e.GetMessage(), "Can't create object QxIVSFF" + p);
      const std::string why = RefusalReason(e);
      EXPECT_NE(why.find("16 lines"), std::string::npos) << why;
      EXPECT_NE(why.find("240 lines"), std::string::npos) << why;
    }
  }
}

TEST(VsffRefusal, AFrameLargerThanTheFileIsRefusedBeforeItsBufferIsTaken) {
  RefusalDir t;
  VsffGenOptions o;
  o.series = "qx";
  const std::string p = t.Path("big-frame.vsf");
  WriteSyntheticVsff(p, o);
  const uint64_t size = fs::file_size(p);
  // 791,687,474 bytes declared in a file of a few kilobytes.
  EditWord(p, "FSZP", 96, 0x2F30);
  EditWord(p, "FSZP", 98, 0x3132);
  try {
    openRecording(p, true, 1);
    ADD_FAILURE() << "opened";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 209);
    const std::string why = RefusalReason(e);
    EXPECT_NE(why.find(p), std::string::npos) << why;
    EXPECT_NE(why.find("791687474"), std::string::npos) << why;
    EXPECT_NE(why.find(std::to_string(size)), std::string::npos) << why;
  }
}

TEST(VsffRefusal, OtherFilesKeepTheirErrors) {
  RefusalDir t;
  VsffGenOptions o;
  o.series = "qx";
  const std::string p = t.Path("q.vsf");
  WriteSyntheticVsff(p, o);
  // A damaged PLAY with its CRC stored: the CRC error.
  {
    uint64_t offset = 0;
    {
      IVSFF f(p, false);
      for (const auto& s : f.Directory())
        if (s.tag == VsffTag("PLAY")) offset = s.offset;
    }
    auto b = ReadAll(p);
    b[offset + 300] ^= 0xFF;
    WriteAll(p, b);
  }
  try {
    openRecording(p, true, 1);
    ADD_FAILURE() << "opened";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 4);
  }
  // Neither "VSFF" nor a raw image: the raw reader's tag check.
  const std::string junk = t.Path("junk.bin");
  WriteAll(junk, std::vector<uint8_t>(8192, 0x41));
  try {
    openRecording(junk, true, 1);
    ADD_FAILURE() << "opened";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 6);
    EXPECT_TRUE(RefusalReason(e).empty());
  }
}

}  // namespace
