// Small data sets written in place for the unit tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zen/datasets/dvr.h"

namespace zen::datasets::testing {

namespace fs = std::filesystem;

// Pads the key with spaces to 28 characters before the colon; a longer key is kept whole. "Film
// Speed 1" has 12 characters and gets 16 spaces.
inline std::string KeyLine(const std::string& key, const std::string& value) {
  std::string k = key;
  while (k.size() < 28) k += ' ';
  return k + ":" + value + "\r\n";
}

// Gives each test an empty directory, named after the process, suite and test so that equal test
// names in different suites do not collide.
struct DataSetDir : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zen_ds_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Creates missing parent folders. Binary mode keeps "\r\n" and zero bytes as given, and the file
  // is closed when the statement ends.
  fs::path write(const std::string& rel, const std::string& bytes) {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // A file that cannot be opened reads as an empty string.
  std::string read(const std::string& rel) const {
    std::ifstream in(dir / rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

// A made-up key: printable characters that vary along the key.
inline DvrKey TestKey() {
  DvrKey k;
  // The characters run from '!' (33) to 'z' (122) and repeat after 90.
  for (std::size_t i = 0; i < kDvrKeyLength; ++i) k.chars[i] = static_cast<unsigned char>('!' + (i * 7) % 90);
  return k;
}

// Puts a length-prefixed, scrambled string into a field of a raw record.
inline void PutField(std::vector<unsigned char>& raw, std::size_t off, std::size_t size, const std::string& text,
                     const DvrKey* key, int lengthByte = -1) {
  // Scrambling starts at the first key character for each field, whatever its offset.
  std::string s = key ? ScrambleDVRText(text, *key) : text;
  // A lengthByte of 0 or more replaces the true length, to build damaged fields. The text itself
  // is cut to size - 1 bytes, but the length is not.
  raw[off] = static_cast<unsigned char>(lengthByte >= 0 ? lengthByte : static_cast<int>(s.size()));
  for (std::size_t i = 0; i < s.size() && i + 1 < size; ++i) raw[off + 1 + i] = static_cast<unsigned char>(s[i]);
}

// Word-coded text field of the older DVR layout.
inline void PutWords(std::vector<unsigned char>& raw, int firstWord, const std::string& text) {
  auto put = [&](int w, unsigned v) {
    raw[static_cast<std::size_t>(w) * 2] = static_cast<unsigned char>(v & 0xff);
    raw[static_cast<std::size_t>(w) * 2 + 1] = static_cast<unsigned char>(v >> 8);
  };
  put(firstWord, static_cast<unsigned>(text.size()) * 3);
  // Position counts from 1: a 'B' in second place is stored as 66 * 5 = 330, the bytes 0x4a 0x01.
  for (std::size_t p = 1; p <= text.size(); ++p)
    put(firstWord + static_cast<int>(p), static_cast<unsigned char>(text[p - 1]) * static_cast<unsigned>(p + 3));
}

}  // namespace zen::datasets::testing
