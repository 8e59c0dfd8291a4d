// Checks the .bmp files we write against independent readers: ImageMagick's
// identify, file(1) and Python's PIL.
#include "zen/dib/dib.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

// Runs a shell command and returns what it wrote to standard output, or an empty string when popen
// fails. The exit status is dropped, so a missing tool shows up only as a text mismatch in the
// caller.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ::pclose(p);
  return out;
}

}  // namespace

TEST(DibOracle, ThreeByTwoReadsBackEverywhere) {
  namespace fs = std::filesystem;
  zen::DibImage img(3, 2);
  const uint8_t src[2][9] = {{10, 20, 30, 40, 50, 60, 70, 80, 90}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  img.CopyFromTopDownBgr(&src[0][0], 9);
  ASSERT_EQ(img.packed().size(), 64u);
  const fs::path file = fs::temp_directory_path() / ("zen-dib-oracle-" + std::to_string(::getpid()) + ".bmp");
  img.SaveBmp(file);

  EXPECT_EQ(run("identify -format '%w %h %z' '" + file.string() + "'"), "3 2 8");
  const std::string f = run("file -b '" + file.string() + "'");
  // rfind with position 0 can match only at the very start, so this is a prefix test and whatever
  // file(1) adds after the size is ignored.
  EXPECT_EQ(f.rfind("PC bitmap, Windows 3.x format, 3 x 2 x 24", 0), 0u) << f;

  // PIL gives RGB top-down; ours is BGR.
  const std::string py = run(std::string(ZEN_PYTHON) +
                             " -c \"from PIL import Image; im = Image.open('" + file.string() +
                             "'); print(im.mode, list(im.getdata()))\"");
  // The first source pixel 10, 20, 30 is blue, green, red, so it must come back as (30, 20, 10).
  EXPECT_EQ(py,
            "RGB [(30, 20, 10), (60, 50, 40), (90, 80, 70), (3, 2, 1), (6, 5, 4), (9, 8, 7)]\n");
  fs::remove(file);
}

TEST(DibOracle, PilWrittenBmpParses) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("zen-dib-pil-" + std::to_string(::getpid()) + ".bmp");
  // 5 x 3, a width whose rows need padding.
  run(std::string(ZEN_PYTHON) + " -c \"from PIL import Image; im = Image.new('RGB', (5, 3)); "
      "im.putdata([(x * 10, y * 20, x + y) for y in range(3) for x in range(5)]); im.save('" +
      file.string() + "')\"");
  // run() hides a failed Python script, so a file that was never written is caught here.
  FILE* in = std::fopen(file.c_str(), "rb");
  ASSERT_TRUE(in);
  std::vector<uint8_t> bytes;
  int c;
  while ((c = std::fgetc(in)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(in);
  const zen::DibImage img = zen::DibImage::ParseBmpFile(bytes);
  ASSERT_EQ(img.width(), 5);
  ASSERT_EQ(img.height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // PIL stored pixel (x, y) as red 10x, green 20y, blue x + y, so pixel (4, 2) must read 6,
      // 40, 40 in B G R order.
      const uint8_t* p = img.row(y) + x * 3;
      EXPECT_EQ(p[0], x + y);
      EXPECT_EQ(p[1], y * 20);
      EXPECT_EQ(p[2], x * 10);
    }
  fs::remove(file);
}
