/*
 * Checks three helpers: padding a number to the width of its range, judging a file name before
 * saving, and scaling a picture to fit an area.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "zen/shell/helpers.h"

using namespace zen::shell;

// The longer bound sets the number of digits, and the sign comes on top: 120 has three, so -7
// becomes -007, while -1000 has four, so 5 becomes 0005. Longer numbers are not cut.
TEST(Helpers, FormatPaddedNumber) {
  struct { int v, a, b; const char* want; } cases[] = {
      {7, 0, 120, "007"}, {-7, 0, 120, "-007"}, {1234, 0, 120, "1234"},
      {0, 0, 9, "0"},     {5, -1000, 3, "0005"}, {-2147483647 - 1, 0, 1, "-2147483648"},
  };
  for (auto c : cases) EXPECT_EQ(FormatPaddedNumber(c.v, c.a, c.b), c.want);
}

TEST(Helpers, IsValidFileName) {
  auto dir = std::filesystem::temp_directory_path().string();
  EXPECT_TRUE(IsValidFileName(dir + "/ok.avi", false));
  EXPECT_FALSE(IsValidFileName(dir + "/ok.avi", true) && !std::filesystem::exists(dir + "/ok.avi"));
  EXPECT_FALSE(IsValidFileName(dir + "/a:b.avi", false));
  EXPECT_FALSE(IsValidFileName(dir + "/", false));
  EXPECT_FALSE(IsValidFileName("/no/such/folder/x.avi", false));
  EXPECT_TRUE(IsValidFileName(dir + "/" + std::string(255, 'a'), false));
  // The limit of 255 counts bytes of the last path part, not characters.
  EXPECT_FALSE(IsValidFileName(dir + "/" + std::string(256, 'a'), false));
  // 85 three-byte characters are 255 bytes; one more is too long.
  std::string e;
  for (int i = 0; i < 86; ++i) e += "\xe3\x81\x82";
  EXPECT_FALSE(IsValidFileName(dir + "/" + e, false));
  EXPECT_TRUE(IsValidFileName(dir + "/" + e.substr(3), false));
}

TEST(Helpers, FitScale) {
  // The smaller ratio wins, taken from sizes less one: 400 / 800 = 0.5 against 300 / 300 = 1. An
  // empty picture gives 1, and the result does not go below 0.01.
  EXPECT_FLOAT_EQ(FitScale(401, 301, 800, 300), 0.5f);
  EXPECT_FLOAT_EQ(FitScale(401, 301, 0, 0), 1.0f);
  EXPECT_FLOAT_EQ(FitScale(2, 2, 10000, 10000), 0.01f);
}
