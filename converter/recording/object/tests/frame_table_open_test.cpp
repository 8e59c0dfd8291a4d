// T3 recordings with a frame-time table: the table is dated at open, and a
// trigger date that is no date makes the open fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "object/QxIVSFF.h"

namespace {

std::string Generate(const std::string& extra) {
  const std::string path = std::string(ZEN_BINARY_DIR) + "/ftim_open_" +
                           std::to_string(::getpid()) + ".vsf";
  const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR +
                          "/tools/vsffgen.py --series t3 --frames 4 --ftim --no-crc " + extra +
                          " " + path;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return path;
}

// Sets the month of the table's trigger date.
void PatchMonth(const std::string& path, uint8_t month) {
  std::vector<uint8_t> d;
  {
    std::ifstream f(path, std::ios::binary);
    d.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  for (std::size_t i = 0; i + 64 < d.size(); ++i) {
    if (d[i] == 'F' && d[i + 1] == 'T' && d[i + 2] == 'I' && d[i + 3] == 'M' && d[i + 56] == 0x07 &&
        d[i + 57] == 0xE8) {
      d[i + 58] = month;
      std::ofstream f(path, std::ios::binary);
      f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
      return;
    }
  }
  ADD_FAILURE() << "no frame-time table in " << path;
}

TEST(FrameTableOpen, DatedAtOpen) {
  const std::string path = Generate("");
  {
    QxIVSFF r(path, false);
    ASSERT_NE(r.GetFTime(), nullptr);
    std::string s, m, e;
    r.GetFTime()->GetFrameTimeTexts(0, 0, s, m, e);
    EXPECT_EQ(s.substr(0, 10), "2024/01/02");
    EXPECT_FALSE(m.empty());
  }
  std::remove(path.c_str());
}

TEST(FrameTableOpen, UndatableTriggerDateFailsWith209) {
  const std::string path = Generate("");
  PatchMonth(path, 13);
  try {
    QxIVSFF r(path, false);
    ADD_FAILURE() << "opened";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 209);
    EXPECT_EQ(e.GetLine(), 493);
    // The reason names the file, the section, its words and their values.
    const std::string why = RefusalReason(e);
    EXPECT_EQ(why.rfind(path + ": the FTIM section's trigger date (words 56-63: year ", 0), 0u) << why;
    EXPECT_NE(why.find(", month 13, day "), std::string::npos) << why;
    EXPECT_NE(why.find(") is no calendar time (date error 0x80004005)"), std::string::npos) << why;
  }
  std::remove(path.c_str());
}

}  // namespace
