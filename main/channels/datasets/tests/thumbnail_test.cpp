// Photograph thumbnails and the one-eighth JPEG reader behind them, checked
// against libjpeg-turbo's own reduced-scale decode of the same files.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <opencv2/imgproc.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "fixture.h"
#include "zen/datasets/jpeg_eighth.h"
#include "zen/datasets/thumbnail.h"
#include "zen/imagefile/imagefile.h"

namespace zen::datasets {
namespace {

using testing::DataSetDir;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Colour ramps with a little texture, so that blocks differ and carry AC
// coefficients of every length. `spread` is how far each ramp runs over the
// picture: real photographs change colour slowly next to the 16-pixel
// blocks subsampled chroma is coded in.
cv::Mat Picture(int w, int h, int spread = 255) {
  cv::Mat m(h, w, CV_8UC3);
  cv::RNG rng(11);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>((x * spread / w + rng.uniform(0, 24)) & 255),
                                        static_cast<uchar>((y * spread / h + rng.uniform(0, 24)) & 255),
                                        static_cast<uchar>(((x + y) * spread / (w + h) + rng.uniform(0, 24)) & 255));
  return m;
}

struct Encoding {
  const char* name;
  int lumaH, lumaV;  // luma sampling against chroma 1 x 1; 0 = grey
  int restart;       // MCUs per restart interval, 0 = none
  bool progressive;
};

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

Bytes Encode(const cv::Mat& bgr, const Encoding& e, int quality = 90) {
  jpeg_compress_struct c{};
  JpegError err{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<JpegError*>(p->err)->jump, 1); };
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::free(buf);
    return {};
  }
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, &buf, &size);
  const bool grey = e.lumaH == 0;
  cv::Mat src = bgr;
  if (grey) cv::cvtColor(bgr, src, cv::COLOR_BGR2GRAY);
  c.image_width = static_cast<JDIMENSION>(src.cols);
  c.image_height = static_cast<JDIMENSION>(src.rows);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (!grey) {
    c.comp_info[0].h_samp_factor = e.lumaH;
    c.comp_info[0].v_samp_factor = e.lumaV;
  }
  c.restart_interval = static_cast<unsigned>(e.restart);
  if (e.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(src.ptr<uchar>(static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes out(buf, buf + size);
  std::free(buf);
  return out;
}

// libjpeg-turbo's decode at 1/8, BGR.
cv::Mat LibraryEighth(const Bytes& b) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  cv::Mat m;
  if (tjDecompressHeader3(tj, b.data(), b.size(), &w, &h, &sub, &cs) == 0) {
    const tjscalingfactor f{1, 8};
    m.create(TJSCALED(h, f), TJSCALED(w, f), CV_8UC3);
    if (tjDecompress2(tj, b.data(), b.size(), m.data, m.cols, static_cast<int>(m.step), m.rows, TJPF_BGR, 0) != 0) m.release();
  }
  tjDestroy(tj);
  return m;
}

double MeanDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  const cv::Scalar s = cv::mean(d);
  return (s[0] + s[1] + s[2]) / 3;
}

// Where the file's lowest coded rows begin: the entropy-coded data after the
// start of scan, found by its marker.
std::size_t ScanData(const Bytes& b) {
  for (std::size_t i = 2; i + 3 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xDA) return i + 2 + ((b[i + 2] << 8) | b[i + 3]);
  return 0;
}

TEST(JpegEighth, MatchesTheLibrarysEighthScale) {
  // Without subsampled chroma every output pixel is a block's DC value in
  // both decoders, so they agree exactly. With it, the library refines
  // chroma from a few AC coefficients of each chroma block and the DC reader
  // repeats the block's mean instead: close on a photograph-like picture.
  const Encoding cases[] = {
      {"grey", 0, 0, 0, false},     {"444", 1, 1, 0, false},      {"444 restart", 1, 1, 5, false},
      {"420", 2, 2, 0, false},      {"422", 2, 1, 0, false},      {"440", 1, 2, 0, false},
      {"420 restart", 2, 2, 3, false},
  };
  const cv::Size sizes[] = {{320, 240}, {203, 157}, {9, 7}};
  for (const auto& e : cases) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::string(e.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
      const bool exact = e.lumaH == e.lumaV && e.lumaH <= 1;
      const Bytes b = Encode(Picture(size.width, size.height, exact ? 255 : 40), e);
      ASSERT_FALSE(b.empty());
      const cv::Mat ours = detail::JpegEighth(b.data(), b.size());
      const cv::Mat lib = LibraryEighth(b);
      ASSERT_FALSE(lib.empty());
      ASSERT_EQ(ours.type(), CV_8UC3);
      ASSERT_EQ(ours.size(), lib.size());
      EXPECT_EQ(ours.cols, (size.width + 7) / 8);
      EXPECT_EQ(ours.rows, (size.height + 7) / 8);
      if (exact) {
        EXPECT_EQ(cv::norm(ours, lib, cv::NORM_INF), 0.0);
      } else if (size.width >= 64) {  // a picture within one chroma block has no mean to compare
        EXPECT_LT(MeanDiff(ours, lib), 1.5);
      }
    }
  }
}

TEST(JpegEighth, DeclinesWhatItDoesNotRead) {
  const cv::Mat pic = Picture(96, 64);
  const Bytes plain = Encode(pic, {"420", 2, 2, 0, false});
  const Bytes restarts = Encode(pic, {"420", 2, 2, 1, false});
  ASSERT_FALSE(detail::JpegEighth(plain.data(), plain.size()).empty());
  ASSERT_FALSE(detail::JpegEighth(restarts.data(), restarts.size()).empty());

  auto patched = [](Bytes b, std::uint8_t from0, std::uint8_t from1, std::uint8_t to1) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == from0 && b[i + 1] == from1) {
        b[i + 1] = to1;
        break;
      }
    return b;
  };
  const std::size_t scan = ScanData(plain);
  ASSERT_GT(scan, 0u);
  Bytes truncated(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(scan + (plain.size() - scan) / 2));
  Bytes tallClaim = plain;  // a few hundred bytes claiming 65535 rows
  for (std::size_t i = 2; i + 8 < tallClaim.size(); ++i)
    if (tallClaim[i] == 0xFF && tallClaim[i + 1] == 0xC0) {
      tallClaim[i + 5] = 0xFF;
      tallClaim[i + 6] = 0xFF;
      break;
    }
  Bytes badRestart = patched(restarts, 0xFF, 0xD3, 0xD5);  // intervals out of order
  Bytes adobe = plain;  // an Adobe segment leaves the colour transform open
  const std::uint8_t app14[] = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
  adobe.insert(adobe.begin() + 2, std::begin(app14), std::end(app14));

  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"progressive", Encode(pic, {"420", 2, 2, 0, true})},
      {"arithmetic-coded frame", patched(plain, 0xFF, 0xC0, 0xC9)},
      {"cut in the scan", truncated},
      {"height beyond the data", tallClaim},
      {"restart out of order", badRestart},
      {"Adobe transform", adobe},
      {"not a JPEG", Bytes{'B', 'M', 0, 0, 0, 0}},
      {"start marker only", Bytes{0xFF, 0xD8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(detail::JpegEighth(c.bytes.data(), c.bytes.size()).empty());
  }
}

TEST(JpegEighth, SurvivesDamagedScans) {
  // Bytes changed all over the coded data: whatever comes out, the reader
  // stays inside the buffer (the sanitizers watch) and any picture it
  // returns has the picture's size.
  const Bytes good = Encode(Picture(120, 88), {"420", 2, 2, 2, false});
  const std::size_t scan = ScanData(good);
  ASSERT_GT(scan, 0u);
  cv::RNG rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes b = good;
    for (int n = 0; n < 1 + trial % 4; ++n)
      b[scan + static_cast<std::size_t>(rng.uniform(0, static_cast<int>(b.size() - scan)))] = static_cast<std::uint8_t>(rng.uniform(0, 256));
    const cv::Mat m = detail::JpegEighth(b.data(), b.size());
    if (!m.empty()) {
      EXPECT_EQ(m.size(), cv::Size(15, 11));
    }
  }
}

struct PhotoThumbnailTest : DataSetDir {
  fs::path writeBytes(const std::string& name, const Bytes& b) {
    return write(name, std::string(b.begin(), b.end()));
  }
};

TEST_F(PhotoThumbnailTest, FitsTheBoxAndLooksLikeThePicture) {
  // 1600 x 1200 at one eighth covers a 120-pixel box, so the DC reader makes
  // it; the progressive copy goes through the library; the bitmap is
  // decoded whole. All three must agree with the picture shrunk directly.
  const cv::Mat pic = Picture(1600, 1200);
  cv::Mat expected;
  cv::resize(pic, expected, cv::Size(120, 90), 0, 0, cv::INTER_AREA);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"a.jpg", Encode(pic, {"420", 2, 2, 0, false})},
      {"b.jpg", Encode(pic, {"420", 2, 2, 0, true})},
  };
  std::vector<fs::path> files;
  for (const auto& c : cases) files.push_back(writeBytes(c.name, c.bytes));
  files.push_back(dir / "c.bmp");
  ASSERT_TRUE(imagefile::saveBmp24(files.back().string(), pic));
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    const cv::Mat t = PhotoThumbnail(f.string(), 120, 120);
    ASSERT_EQ(t.type(), CV_8UC3);
    ASSERT_EQ(t.size(), cv::Size(120, 90));
    EXPECT_LT(MeanDiff(t, expected), 4.0);
  }
  // A portrait picture keeps its aspect too.
  const cv::Mat tall = PhotoThumbnail(writeBytes("t.jpg", Encode(Picture(900, 1600), {"420", 2, 2, 0, false})).string(), 120, 120);
  EXPECT_EQ(tall.size(), cv::Size(67, 120));
}

TEST_F(PhotoThumbnailTest, SmallPicturesAndFailures) {
  const cv::Mat pic = Picture(60, 40);
  const cv::Mat small = PhotoThumbnail(writeBytes("s.jpg", Encode(pic, {"444", 1, 1, 0, false})).string(), 120, 120);
  ASSERT_EQ(small.size(), cv::Size(60, 40));  // never enlarged
  EXPECT_LT(MeanDiff(small, pic), 6.0);

  EXPECT_TRUE(PhotoThumbnail((dir / "missing.jpg").string(), 120, 120).empty());
  EXPECT_TRUE(PhotoThumbnail(write("junk.jpg", "\xFF\xD8 not really").string(), 120, 120).empty());
  EXPECT_TRUE(PhotoThumbnail(write("empty.jpg", "").string(), 120, 120).empty());
  // A folder, and a FIFO with no writer (whose open would wait for one);
  // a reader that waits ends the test at the alarm.
  fs::create_directories(dir / "folder.jpg");
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  ::alarm(60);
  EXPECT_TRUE(PhotoThumbnail((dir / "folder.jpg").string(), 120, 120).empty());
  EXPECT_TRUE(PhotoThumbnail((dir / "fifo.jpg").string(), 120, 120).empty());
  ::alarm(0);
}

}  // namespace
}  // namespace zen::datasets
