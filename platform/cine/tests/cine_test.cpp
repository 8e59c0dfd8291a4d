// The cine reader and the C interface over generated files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <opencv2/imgproc.hpp>

#include "CineGen.h"
#include "TestPicture.h"
#include "zen/base/byteorder.h"
#include "zen/cine/cine_file.h"
#include "zen/cine/phfile.h"

namespace {

using namespace zen::cine;
namespace gen = zen::cinegen;

// Checks the cine reader against files built by the generator, first on CineReader directly over
// bytes in memory, then through the shared library over temporary files. Opts gives the common
// starting options, which tests adjust before building a file: three frames, with the first image
// numbered -1. Expected rebuilds the same pattern independently of the reader, so decoded pictures
// can be compared sample by sample. The damage tests patch bytes of a good file at fixed offsets
// and look for both the code and a piece of the reason text.
gen::Options Opts(gen::Kind kind, int bits, int w = 16, int h = 12, bool flip = false, bool packed = false) {
  gen::Options o;
  o.kind = kind;
  o.bits = bits;
  // Packed files claim 10 real bits, plain 16-bit files 12, and 8-bit files 0. The picture test
  // expects significantBits() to return 10, 12 and 8 for these.
  o.realBpp = packed ? 10 : bits == 16 ? 12 : 0;
  o.packed10 = packed;
  o.width = w;
  o.height = h;
  o.frames = 3;
  o.first = -1;
  o.flipV = flip;
  return o;
}

// The picture as the generator means it, top row first, at the sample depth.
cv::Mat Expected(const gen::Options& o, int f) {
  const int depth = o.bits == 8 ? CV_8U : CV_16U;
  const bool mosaic = o.kind == gen::Kind::Gbrg || o.kind == gen::Kind::Rggb;
  cv::Mat m(o.height, o.width, CV_MAKETYPE(depth, o.kind == gen::Kind::Bgr ? 3 : 1));
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x) {
      int rgb[3];
      gen::PatternRgb(o, x, y, f, rgb);
      // The pattern comes red first, while OpenCV pictures hold blue first. Single-channel
      // pictures use only v[0], which the next two lines replace for grey and mosaic kinds.
      int v[3] = {rgb[2], rgb[1], rgb[0]};
      if (o.kind == gen::Kind::Grey) v[0] = zen::testpicture::Grey(rgb);
      if (mosaic) v[0] = rgb[zen::testpicture::MosaicColour(o.kind == gen::Kind::Gbrg ? "GBRG" : "RGGB", x, y)];
      for (int k = 0; k < m.channels(); ++k) {
        if (depth == CV_8U) m.ptr<uint8_t>(y)[x * m.channels() + k] = uint8_t(v[k]);
        else m.ptr<uint16_t>(y)[x * m.channels() + k] = uint16_t(v[k]);
      }
    }
  if (mosaic) {
    cv::Mat bgr;
    // OpenCV names a Bayer layout by the second and third pixels of the second row. GBRG has R G R
    // there, hence GR; RGGB has G B G, hence BG.
    cv::cvtColor(m, bgr, o.kind == gen::Kind::Gbrg ? cv::COLOR_BayerGR2BGR : cv::COLOR_BayerBG2BGR);
    return bgr;
  }
  return m;
}

// Runs each kind through open and readPicture with both row orders and with odd sizes, where a
// mosaic ends in the middle of its 2 x 2 tile.
TEST(CineReader, PicturesOfEveryKindBottomRowFirst) {
  struct Case {
    gen::Kind kind;
    int bits, w, h;
    bool flip;
    bool packed = false;
  } cases[] = {
      {gen::Kind::Grey, 8, 16, 12, false}, {gen::Kind::Grey, 16, 5, 7, true},  {gen::Kind::Bgr, 8, 9, 5, false},
      {gen::Kind::Bgr, 16, 8, 6, true},    {gen::Kind::Gbrg, 8, 16, 12, false}, {gen::Kind::Gbrg, 16, 16, 11, false},
      {gen::Kind::Gbrg, 8, 15, 13, true},  {gen::Kind::Rggb, 8, 16, 12, true},  {gen::Kind::Rggb, 16, 10, 9, false},
      {gen::Kind::Grey, 8, 1, 1, false},
      // Packed samples: whole groups of four, groups running over row ends,
      // and a last group of one to three samples.
      {gen::Kind::Grey, 16, 16, 12, false, true}, {gen::Kind::Grey, 16, 6, 3, true, true},
      {gen::Kind::Grey, 16, 5, 7, false, true},   {gen::Kind::Grey, 16, 1, 1, false, true},
      {gen::Kind::Gbrg, 16, 15, 13, false, true}, {gen::Kind::Rggb, 16, 16, 11, true, true},
      {gen::Kind::Rggb, 16, 10, 9, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.bits << " " << c.w << "x" << c.h << " flip " << c.flip
                                    << " packed " << c.packed);
    gen::Options o = Opts(c.kind, c.bits, c.w, c.h, c.flip, c.packed);
    std::vector<uint8_t> file = gen::MakeCine(o);
    CineReader r;
    std::string why;
    ASSERT_EQ(r.open(MemorySource(file), &why), kOk) << why;
    const CineInfo& in = r.info();
    EXPECT_EQ(in.width, c.w);
    EXPECT_EQ(in.height, c.h);
    EXPECT_EQ(in.firstImage, -1);
    EXPECT_EQ(in.imageCount, 3u);
    // Packed images are top row first unless the flag is set.
    EXPECT_EQ(in.flipV, c.flip != c.packed);
    EXPECT_EQ(in.packed10, c.packed);
    if (c.packed) {
      // Samples are packed across the whole image and only its end is rounded up to a byte. For 5
      // x 7 that is 350 bits, so (350 + 7) / 8 = 44 bytes; rounding each row would give 49.
      EXPECT_EQ(in.storedImageBytes(), (uint64_t(c.w) * c.h * 10 + 7) / 8);
    }
    const bool colour = c.kind != gen::Kind::Grey;
    EXPECT_EQ(in.colour(), colour);
    // Sample depth and significant bits differ: packed and plain 16-bit files both deliver 16-bit
    // samples, but hold 10 and 12 meaningful bits.
    EXPECT_EQ(in.significantBits(), c.packed ? 10 : c.bits == 16 ? 12 : 8);
    for (int f = 0; f < 3; ++f) {
      std::vector<uint8_t> buf(size_t(in.deliveredImageBytes()));
      // Frame f of the generator is image f - 1, because numbering starts at -1.
      ASSERT_EQ(r.readPicture(f - 1, buf.data(), buf.size(), &why), kOk) << why;
      cv::Mat got(c.h, c.w, CV_MAKETYPE(c.bits == 8 ? CV_8U : CV_16U, colour ? 3 : 1), buf.data());
      cv::Mat shown;
      // Delivered pictures are bottom row first whatever the file's own order, while Expected is
      // top row first. The flip is therefore needed in both flip cases.
      cv::flip(got, shown, 0);
      cv::Mat want = Expected(o, f);
      // Interpolated mosaics agree with the reference wherever bilinear
      // interpolation sees whole neighbourhoods.
      const int m = (c.kind == gen::Kind::Gbrg || c.kind == gen::Kind::Rggb) ? 2 : 0;
      // The margin takes two pixels from each side: a 15 x 13 mosaic is compared over 11 x 9
      // pixels. Grey and BGR pictures are compared whole, which also keeps the 1 x 1 case valid.
      cv::Rect inner(m, m, c.w - 2 * m, c.h - 2 * m);
      EXPECT_EQ(cv::norm(shown(inner), want(inner), cv::NORM_INF), 0.0) << "frame " << f;
    }
    std::vector<uint8_t> buf(size_t(in.deliveredImageBytes()));
    // The images are -1, 0 and 1, so -2 and 2 are the nearest numbers outside on either side. The
    // last check is one byte short of the exact size.
    EXPECT_EQ(r.readPicture(-2, buf.data(), buf.size(), &why), kOutOfRange);
    EXPECT_EQ(r.readPicture(2, buf.data(), buf.size(), &why), kOutOfRange);
    EXPECT_EQ(r.readPicture(0, buf.data(), buf.size() - 1, &why), kBufferTooSmall);
  }
}

// readStored must return the samples as they lie in the file, without the row reordering or mosaic
// interpolation that readPicture applies.
TEST(CineReader, StoredSamplesAreTheFileBytes) {
  gen::Options o = Opts(gen::Kind::Gbrg, 16, 6, 4);
  // With a single frame nothing follows its samples, so they can be found by counting back from
  // the end of the file.
  o.frames = 1;
  std::vector<uint8_t> file = gen::MakeCine(o);
  CineReader r;
  std::string why;
  ASSERT_EQ(r.open(MemorySource(file), &why), kOk) << why;
  std::vector<uint8_t> raw(size_t(r.info().storedImageBytes()));
  ASSERT_EQ(r.readStored(0, raw.data(), raw.size(), &why), kOk);
  // The only image is the file's tail.
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), file.end() - long(raw.size())));
}

// Byte offsets of the generated layout.
constexpr size_t kBmih = 44, kSetup = 84, kTable = 84 + 5692;

// Each case spoils one property of a good 16-bit GBRG file, and open itself must refuse it. The
// text needs to match only in part, so wording around it may change.
TEST(CineReader, RefusesDamagedAndUnsupportedFiles) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    int code;
    const char* text;
  } cases[] = {
      {"short", [](auto& f) { f.resize(20); }, kNotCine, "44-byte"},
      {"mark", [](auto& f) { f[1] = 'X'; }, kNotCine, "CI"},
      {"version", [](auto& f) { zen::store_le16(&f[6], 2); }, kUnsupported, "version 2"},
      {"jpeg", [](auto& f) { zen::store_le16(&f[4], 1); }, kUnsupported, "JPEG"},
      {"no images", [](auto& f) { zen::store_le32(&f[20], 0); }, kDamaged, "no images"},
      {"bmih outside", [](auto& f) { zen::store_le32(&f[24], uint32_t(f.size() - 10)); }, kDamaged, "bitmap header"},
      {"setup outside", [](auto& f) { zen::store_le32(&f[28], 0xFFFFFFF0u); }, kDamaged, "setup block"},
      {"table outside", [](auto& f) { zen::store_le32(&f[20], 0x10000000u); }, kDamaged, "offset table"},
      {"planes", [](auto& f) { zen::store_le16(&f[kBmih + 12], 2); }, kDamaged, "planes"},
      // Packing of other widths than 10 bits has no description to read it by.
      {"packed 12-bit", [](auto& f) { zen::store_le32(&f[kBmih + 16], 1024); }, kUnsupported,
       "12-bit packed samples (bitmap compression 1024)"},
      {"packed RealBPP 12", [](auto& f) { zen::store_le32(&f[kBmih + 16], 256); }, kUnsupported,
       "packed samples of 12 bits"},
      {"packed 8 bits", [](auto& f) {
         // The file starts with 16 bits per pixel, so both fields must change. Setting the
         // compression alone gives the RealBPP case above.
         zen::store_le32(&f[kBmih + 16], 256);
         zen::store_le16(&f[kBmih + 14], 8);
       }, kUnsupported, "packed samples in 8 bits per pixel"},
      {"bitmap compression 3", [](auto& f) { zen::store_le32(&f[kBmih + 16], 3); }, kUnsupported,
       "bitmap compression 3"},
      {"bit count", [](auto& f) { zen::store_le16(&f[kBmih + 14], 12); }, kUnsupported, "12-bit"},
      {"width 0", [](auto& f) { zen::store_le32(&f[kBmih + 4], 0); }, kDamaged, "image size"},
      {"height 65536", [](auto& f) { zen::store_le32(&f[kBmih + 8], 65536); }, kDamaged, "image size"},
      {"100 megapixels", [](auto& f) {
         // Both sides are needed to reach the pixel limit: 20000 x 20000 is 400 million. A height
         // of 20000 alone passes that check and fails against the file length, as the next case
         // shows.
         zen::store_le32(&f[kBmih + 4], 20000);
         zen::store_le32(&f[kBmih + 8], 20000);
       }, kUnsupported, "pixels"},
      {"image larger than the file", [](auto& f) { zen::store_le32(&f[kBmih + 8], 20000); }, kDamaged, "images of"},
      {"setup mark", [](auto& f) { f[kSetup + 140] = 0; }, kDamaged, "setup mark"},
      {"setup length", [](auto& f) { zen::store_le16(&f[kSetup + 142], 5691); }, kDamaged, "5691"},
      {"cfa", [](auto& f) { f[kSetup + 808] = 5; }, kUnsupported, "colour filter array 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh file per case keeps one edit from hiding the effect of another.
    std::vector<uint8_t> file = gen::MakeCine(Opts(gen::Kind::Gbrg, 16));
    c.edit(file);
    CineReader r;
    std::string why;
    EXPECT_EQ(r.open(MemorySource(file), &why), c.code);
    EXPECT_NE(why.find(c.text), std::string::npos) << why;
  }
  // A 2 x 2 mosaic cannot be interpolated; a 2 x 2 grey image can be shown.
  CineReader r;
  std::string why;
  std::vector<uint8_t> small = gen::MakeCine(Opts(gen::Kind::Rggb, 8, 2, 2));
  EXPECT_EQ(r.open(MemorySource(small), &why), kUnsupported);
  EXPECT_EQ(why, "unsupported cine: Bayer image smaller than 3 x 3");
  // The same reader is opened again after a refusal, so a failed open must not spoil the next one.
  small = gen::MakeCine(Opts(gen::Kind::Grey, 8, 2, 2));
  EXPECT_EQ(r.open(MemorySource(small), &why), kOk);
}

// Damage to one image's table entry or annotation must not stop open or the reading of its
// neighbours. It shows only when that image is read.
TEST(CineReader, ADamagedImageFailsAlone) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, size_t image)> edit;
    const char* text;
  } cases[] = {
      {"offset past the end", [](auto& f, size_t) { zen::store_le64(&f[kTable + 8], f.size() + 1); }, "outside the file"},
      {"negative offset", [](auto& f, size_t) { zen::store_le64(&f[kTable + 8], uint64_t(-8)); }, "outside the file"},
      {"annotation 4", [](auto& f, size_t at) { zen::store_le32(&f[at], 4); }, "annotation size 4"},
      {"annotation huge", [](auto& f, size_t at) { zen::store_le32(&f[at], 0xFFFFFFF0u); }, "annotation runs past"},
      {"image size", [](auto& f, size_t at) { zen::store_le32(&f[at + 8], 7); }, "7 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gen::Options o = Opts(gen::Kind::Grey, 8);
    std::vector<uint8_t> file = gen::MakeCine(o);
    // Table entries are 8 bytes, so kTable + 8 belongs to the second image, number 0. Its position
    // is read before the edit, because the first two cases overwrite the entry itself.
    const size_t second = size_t(zen::load_le64(&file[kTable + 8]));
    c.edit(file, second);
    CineReader r;
    std::string why;
    ASSERT_EQ(r.open(MemorySource(file), &why), kOk) << why;
    std::vector<uint8_t> buf(size_t(r.info().deliveredImageBytes()));
    // The images before and after the damaged one must still read.
    EXPECT_EQ(r.readPicture(-1, buf.data(), buf.size(), &why), kOk);
    EXPECT_EQ(r.readPicture(0, buf.data(), buf.size(), &why), kDamaged);
    EXPECT_NE(why.find(c.text), std::string::npos) << why;
    EXPECT_EQ(r.readPicture(1, buf.data(), buf.size(), &why), kOk);
  }
  // A file cut inside its last image.
  std::vector<uint8_t> file = gen::MakeCine(Opts(gen::Kind::Grey, 8));
  // One byte less leaves the last image with 191 of its 192 sample bytes. The file still opens,
  // and only reading image 1 fails.
  file.resize(file.size() - 1);
  CineReader r;
  std::string why;
  ASSERT_EQ(r.open(MemorySource(file), &why), kOk);
  std::vector<uint8_t> buf(size_t(r.info().deliveredImageBytes()));
  EXPECT_EQ(r.readPicture(1, buf.data(), buf.size(), &why), kDamaged);
  EXPECT_NE(why.find("past the end"), std::string::npos) << why;
}

TEST(CineReader, SetupFields) {
  gen::Options o = Opts(gen::Kind::Gbrg, 16);
  // Too large for 16 bits (at most 65535), so the value expected below can only come from the
  // 32-bit rate field.
  o.rate = 100000;
  o.realBpp = 8;
  o.cfaHighBits = 0x80;  // a flag above the code
  std::vector<uint8_t> file = gen::MakeCine(o);
  CineReader r;
  std::string why;
  ASSERT_EQ(r.open(MemorySource(file), &why), kOk) << why;
  EXPECT_EQ(r.info().frameRate, 100000u);
  EXPECT_EQ(r.info().cfa, kCfaGbrg);
  EXPECT_EQ(r.info().significantBits(), 16);  // RealBPP 8 in 16-bit samples
  // Without the 32-bit rate the 16-bit one counts.
  zen::store_le32(&file[kSetup + 768], 0);
  zen::store_le16(&file[kSetup + 0], 500);
  // Opening again on the same reader must replace the earlier info, or the old rate of 100000
  // would remain.
  ASSERT_EQ(r.open(MemorySource(file), &why), kOk) << why;
  EXPECT_EQ(r.info().frameRate, 500u);
}

// A generated cine on disk for as long as the object lives. The process id keeps parallel test
// processes apart; within one process, objects alive together need different names.
class TempCine {
 public:
  explicit TempCine(const gen::Options& o, const std::string& name = "t.cine")
      : path_((std::filesystem::temp_directory_path() / ("zen_cine_" + std::to_string(::getpid()) + name)).string()) {
    gen::WriteCine(path_, o);
  }
  ~TempCine() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Goes through the built library as a client would, finding the functions by name, so the exports
// and the C signatures are tested along with the values.
TEST(CineLibrary, TheSixCalls) {
  // RTLD_NOW resolves function symbols at load, so a missing one fails here and not in a later
  // call. RTLD_LOCAL keeps the library's symbols out of global lookup.
  void* lib = dlopen(ZEN_CINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto create = reinterpret_cast<PhNewCineFromFileFn>(dlsym(lib, "PhNewCineFromFile"));
  auto destroy = reinterpret_cast<PhDestroyCineFn>(dlsym(lib, "PhDestroyCine"));
  auto range = reinterpret_cast<PhGetCineSaveRangeFn>(dlsym(lib, "PhGetCineSaveRange"));
  auto bmih = reinterpret_cast<PhGetCineBMIHFn>(dlsym(lib, "PhGetCineBMIH"));
  auto info = reinterpret_cast<PhGetCineInfoFn>(dlsym(lib, "PhGetCineInfo"));
  auto read = reinterpret_cast<PhReadCineImageFn>(dlsym(lib, "PhReadCineImage"));
  ASSERT_TRUE(create && destroy && range && bmih && info && read);
  // Nothing else of the reader is visible.
  EXPECT_EQ(dlsym(lib, "PhGetCineRange"), nullptr);

  // bitCount covers the whole delivered pixel, so 16-bit colour gives 3 x 16 = 48. levels is 2 to
  // the significant bits: 10 gives 1024. RealBPP 8 in 16-bit samples counts as 16 bits, hence
  // 65536.
  struct Case {
    gen::Kind kind;
    int bits, realBpp;
    uint32_t bitCount, levels, colour, wide;
    bool packed = false;
  } cases[] = {
      {gen::Kind::Grey, 16, 10, 16, 1024, 0, 1, true},  {gen::Kind::Rggb, 16, 10, 48, 1024, 1, 1, true},
      {gen::Kind::Grey, 8, 0, 8, 256, 0, 0},      {gen::Kind::Grey, 16, 12, 16, 4096, 0, 1},
      {gen::Kind::Gbrg, 16, 14, 48, 16384, 1, 1}, {gen::Kind::Rggb, 8, 0, 24, 256, 1, 0},
      {gen::Kind::Bgr, 16, 8, 48, 65536, 1, 1},
  };
  for (const Case& c : cases) {
    gen::Options o = Opts(c.kind, c.bits, 16, 12, false, c.packed);
    o.realBpp = c.realBpp;
    // Three frames from 7 make the range 7 to 9, so below image 8 is valid and 10 is the first one
    // past the end.
    o.first = 7;
    o.rate = 70000;
    TempCine t(o);
    CINEHANDLE h = nullptr;
    ASSERT_EQ(create(t.path().c_str(), &h), 0);
    int32_t first = 0, last = 0;
    ASSERT_EQ(range(h, &first, &last), 0);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(last, 9);
    uint8_t block[2048];
    EXPECT_EQ(bmih(h, block, 1000), kBufferTooSmall);
    ASSERT_EQ(bmih(h, block, sizeof block), 0);
    EXPECT_EQ(zen::load_le32(block + 4), 16u);
    EXPECT_EQ(zen::load_le32(block + 8), 12u);
    EXPECT_EQ(zen::load_le16(block + 14), c.bitCount);
    EXPECT_EQ(zen::load_le32(block + 36), c.levels);
    uint32_t v = 0;
    // Selectors are passed as plain numbers, so a changed value of a ZEN_CINE_INFO constant fails
    // here: 1 is the rate, 14 colour, 13 two-byte samples.
    ASSERT_EQ(info(h, 1, &v), 0);
    EXPECT_EQ(v, 70000u);
    ASSERT_EQ(info(h, 14, &v), 0);
    EXPECT_EQ(v, c.colour);
    ASSERT_EQ(info(h, 13, &v), 0);
    EXPECT_EQ(v, c.wide);
    EXPECT_EQ(info(h, 99, &v), kBadArgument);
    // The exact size, without row padding: 16 x 12 pixels at 48 bits make 1152 bytes. One byte
    // less must be refused.
    std::vector<uint8_t> buf(16 * 12 * c.bitCount / 8);
    EXPECT_EQ(read(h, 8, buf.data(), buf.size()), 0);
    EXPECT_EQ(read(h, 8, buf.data(), buf.size() - 1), kBufferTooSmall);
    EXPECT_EQ(read(h, 10, buf.data(), buf.size()), kOutOfRange);
    EXPECT_EQ(destroy(h), 0);
  }
  CINEHANDLE h = nullptr;
  EXPECT_EQ(create("/nonexistent/x.cine", &h), kCannotOpen);
  EXPECT_EQ(h, nullptr);
  gen::Options o = Opts(gen::Kind::Grey, 8);
  TempCine t(o);
  // Replaces the whole cine with 43 bytes of text, one short of the 44-byte header, which explains
  // the reason expected below. The temporary stream closes at the end of the statement, so the
  // text is written before create reads it.
  std::ofstream(t.path(), std::ios::binary | std::ios::trunc) << "not a cine at all, just some text in a file";
  EXPECT_EQ(create(t.path().c_str(), &h), kNotCine);
  // The reason of the last failure, beside the code.
  auto lastError = reinterpret_cast<ZenCineLastErrorFn>(dlsym(lib, "ZenCineLastError"));
  ASSERT_NE(lastError, nullptr);
  char text[80];
  const std::string why = "not a cine file: file shorter than the 44-byte header";
  EXPECT_EQ(lastError(text, sizeof text), why.size());
  EXPECT_EQ(text, why);
  // Room for 4 bytes holds three characters and the terminator, yet the full length still comes
  // back.
  EXPECT_EQ(lastError(text, 4), why.size());
  EXPECT_STREQ(text, "not");
  // t still exists and holds the default name, so this file needs its own.
  TempCine good(o, "good.cine");
  ASSERT_EQ(create(good.path().c_str(), &h), 0);
  // The successful open above has cleared the reason left by the failed one.
  EXPECT_EQ(lastError(text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  std::vector<uint8_t> buf(16 * 12);
  EXPECT_EQ(read(h, 5, buf.data(), buf.size()), kOutOfRange);
  // The comma operator makes the call fill text before text is compared.
  EXPECT_STREQ((lastError(text, sizeof text), text), "image number out of range: image 5");
  // The handle must go before dlclose, since the code that frees it lives in the library.
  EXPECT_EQ(destroy(h), 0);
  dlclose(lib);
}

}  // namespace
