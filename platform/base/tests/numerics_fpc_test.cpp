// Our Delphi-compatible numerics against a table of the Free Pascal
// runtime's answers (tools/fpc/make_table.py), limited to where the two
// runtimes agree.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zen/base/numerics.h"

namespace {

// Keeps empty parts, so the result has one element more than there are separators. A V row whose
// input text is empty still yields its four columns.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);
  return parts;
}

// Bit patterns carry the double exactly, with no decimal parsing in between: 3FF8000000000000 is
// 1.5.
double fromBits(const std::string& hex) { return std::bit_cast<double>(std::stoull(hex, nullptr, 16)); }

TEST(NumericsFpcTable, AgreesLineByLine) {
  std::ifstream in(std::string(ZEN_SOURCE_DIR) + "/platform/base/tests/data/fpc_numerics.tsv");
  ASSERT_TRUE(in) << "table missing";
  int lines = 0, mismatches = 0;
  int seen[256] = {};
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++lines;
    const char kind = line[0];
    ++seen[static_cast<unsigned char>(kind)];
    const auto tab = split(line, '\t');
    std::string ours, want;
    // Columns after the kind are the input text, the expected value and the expected error
    // position.
    if (kind == 'V' || kind == 'W') {
      ASSERT_EQ(tab.size(), 4u) << line;
      const auto r = kind == 'V' ? zen::valInt(tab[1]) : zen::valInt32(tab[1]);
      ours = std::to_string(r.value) + " " + std::to_string(r.errorPos);
      want = tab[2] + " " + tab[3];
    } else {
      ASSERT_EQ(tab.size(), 2u) << line;
      // The other rows hold a request and its answer. The request is the kind, the double's bits
      // and, for F and G, precision and digits, separated by blanks.
      const auto req = split(tab[0], ' ');
      const double v = fromBits(req[1]);
      want = tab[1];
      if (kind == 'R') ours = std::to_string(zen::roundHalfEven(v));
      else if (kind == 'T') ours = std::to_string(zen::delphiTrunc(v));
      else if (kind == 'F') ours = zen::formatFixed(v, std::stoi(req[2]), std::stoi(req[3]));
      else if (kind == 'G') ours = zen::formatGeneral(v, std::stoi(req[2]), std::stoi(req[3]));
      else FAIL() << "unknown line " << line;
    }
    // Only the first 25 differences are printed, but all of them are counted.
    if (ours != want && ++mismatches <= 25)
      ADD_FAILURE() << line << "\n  ours: " << ours << "\n  fpc:  " << want;
  }
  EXPECT_EQ(mismatches, 0) << "of " << lines;
  // Guards against a table that is cut short or lacks a kind, which would otherwise pass with few
  // or no comparisons.
  for (char k : {'F', 'G', 'R', 'T', 'V', 'W'}) EXPECT_GT(seen[static_cast<unsigned char>(k)], 20) << k;
}

}  // namespace
