// Decoded pictures against Pillow's decode of fixtures it wrote itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zen/imagefile/imagefile.h"

using namespace zen::imagefile;
namespace fs = std::filesystem;

// Runs the fixture script into a folder named after the process id, so that parallel runs do not
// meet, then holds what load() decodes against the .raw file beside each picture.
TEST(ImageFileOracle, EqualsPillow) {
  fs::path dir = fs::temp_directory_path() / ("zen_image_oracle_" + std::to_string(::getpid()));
  std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/make_image_fixtures.py '" +
                    dir.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // tiffinfo confirms the layouts the fixtures claim.
  struct { const char* file; const char* needle; } layouts[] = {
      {"grey16.tif", "Bits/Sample: 16"}, {"lzw.tif", "LZW"}, {"palette.tif", "palette"},
  };
  for (auto l : layouts) {
    std::string out = (dir / (std::string(l.file) + ".info")).string();
    // std::system gives back only an exit status, so the output goes to a file. It lands in the
    // fixture folder, which is why the loop below skips .info.
    ASSERT_EQ(std::system(("tiffinfo '" + (dir / l.file).string() + "' > '" + out + "' 2>&1").c_str()), 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(l.needle), std::string::npos) << l.file << "\n" << text;
  }
  int checked = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".raw" || e.path().extension() == ".info") continue;
    std::ifstream in(e.path().string() + ".raw", std::ios::binary);
    std::vector<uint8_t> ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadResult r = load(e.path().string());
    ASSERT_TRUE(r.ok()) << e.path() << ": " << r.error;
    // total() counts pixels, hence the 3. This must hold before the next line, as that Mat borrows
    // ref's memory and a short buffer would be read past its end.
    ASSERT_EQ(r.image.total() * 3, ref.size()) << e.path();
    cv::Mat want(r.image.rows, r.image.cols, CV_8UC3, ref.data());
    EXPECT_EQ(cv::norm(r.image, want, cv::NORM_INF), 0) << e.path();
    ++checked;
  }
  // Without the count, an empty folder would pass.
  EXPECT_EQ(checked, 12);
  fs::remove_all(dir);
}
