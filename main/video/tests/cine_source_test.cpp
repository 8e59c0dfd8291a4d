// The cine source over a table of fake entry points and over the built
// library.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "CineGen.h"
#include "zen/base/byteorder.h"
#include "zen/video/cine_source.h"
#include "zen/video/media_open.h"

namespace {

using namespace zen::video;

// What the fake library answers.
struct FakeCine {
  // Both ends are inclusive, so the defaults give four frames, 0 to 3. A test may also swap them,
  // because the source is expected to put them in order.
  int32_t first = 0, last = 3;
  int32_t width = 2, height = 1;
  uint16_t bitCount = 16;
  // rate answers selector 1, colour answers selector 14, and wide answers whatever other selector
  // is asked for.
  uint32_t levels = 4096, rate = 500, colour = 0, wide = 1;
  std::vector<uint8_t> image;  // delivered bytes of every image
  int openResult = 0, readResult = 0;
  // Counts released handles. It drops back to 0 whenever a test assigns g_fake = {}.
  int destroyed = 0;
} g_fake;

// The fake entry points ignore the handle, so a made-up non-null address is enough. It must not
// reach code that dereferences it.
ZenCine* const kHandle = reinterpret_cast<ZenCine*>(0x1234);

// The entries are matched to PhantomApi by position, so their order has to follow the struct. The
// lambdas capture nothing and look up their answers in g_fake at call time, which lets a test
// change the script after a source is open.
const PhantomApi kFakeApi = {
    [](const char*, CINEHANDLE* h) {
      *h = g_fake.openResult == 0 ? kHandle : nullptr;
      return g_fake.openResult;
    },
    [](CINEHANDLE) {
      ++g_fake.destroyed;
      return 0;
    },
    [](CINEHANDLE, int32_t* f, int32_t* l) {
      *f = g_fake.first;
      *l = g_fake.last;
      return 0;
    },
    [](CINEHANDLE, uint8_t* b, size_t n) {
      // Only four fields are filled in below; the other bytes keep what the caller had there.
      if (n < 1064) return -6;
      zen::store_le32(b + 4, uint32_t(g_fake.width));
      zen::store_le32(b + 8, uint32_t(g_fake.height));
      zen::store_le16(b + 14, g_fake.bitCount);
      zen::store_le32(b + 36, g_fake.levels);
      return 0;
    },
    [](CINEHANDLE, uint32_t sel, uint32_t* v) {
      *v = sel == 1 ? g_fake.rate : sel == 14 ? g_fake.colour : g_fake.wide;
      return 0;
    },
    [](CINEHANDLE, int32_t, uint8_t* buf, size_t n) {
      // A scripted failure returns before the copy, so the caller's buffer stays untouched.
      if (g_fake.readResult) return g_fake.readResult;
      if (n < g_fake.image.size()) return -6;
      std::copy(g_fake.image.begin(), g_fake.image.end(), buf);
      return 0;
    },
};

// Hands out the constant table, which outlives the sources built on it. The error string is left
// alone because this binder cannot fail.
CineSource::Binder FakeBinder() {
  return [](std::string*) { return &kFakeApi; };
}

// Holds a path and removes what lies there at the end of its scope, but does not create the file.
// The process id keeps parallel runs apart; two objects with the same name in one process would
// share a path.
class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : path_((std::filesystem::temp_directory_path() / ("zen_cs_" + std::to_string(::getpid()) + name)).string()) {}
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct CineFixture : testing::Test {
  void SetUp() override {
    // The script is global and outlives a test, so it is reset here to keep one test's answers out
    // of the next.
    g_fake = {};
    // The fake does not look at the content, but the file has to exist: open reports a missing
    // path before it gets as far as the library.
    std::ofstream(file.path()) << "x";
    state.fileName = file.path();
  }
  TempFile file{"a.cine"};
  VideoState state = VideoState::NewWindow();
};

// The level count gives the sample depth, and the top eight of those bits are shown. 4096 levels
// mean 12 bits, so 0x0800 >> 4 is 128; 512 levels mean 9 bits, so 0x100 >> 1 is 128. A count that
// is no power of two falls back to 16 bits: 0x8000 >> 8 is 128.
TEST_F(CineFixture, SignificantBitsFromTheLevelCount) {
  struct Case {
    uint32_t levels;
    uint16_t word;
    uint8_t shown;
  } cases[] = {{4096, 0x0FFF, 255}, {4096, 0x0800, 128}, {16384, 16383, 255}, {1024, 0x3FF, 255},
               {65536, 0x8000, 128}, {512, 0x100, 128},   {3000, 0x8000, 128}};  // 3000: taken as 16 bits
  for (const Case& c : cases) {
    g_fake.levels = c.levels;
    g_fake.width = 1;
    // Samples are little-endian, low byte first: 0x0FFF is delivered as FF 0F.
    g_fake.image = {uint8_t(c.word & 0xFF), uint8_t(c.word >> 8)};
    CineSource src(FakeBinder());
    ASSERT_TRUE(src.open(state).ok);
    cv::Mat out;
    ASSERT_TRUE(src.readFrame(0, out, nullptr));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b::all(c.shown)) << c.levels << " " << c.word;
  }
  // 8-bit samples are shown as they are.
  g_fake.wide = 0;
  // levels is still 3000 from the last case above, so an unchanged 200 also shows that the level
  // count has no say over 8-bit samples.
  g_fake.bitCount = 8;
  g_fake.width = 2;
  g_fake.image = {7, 200};
  CineSource src(FakeBinder());
  ASSERT_TRUE(src.open(state).ok);
  cv::Mat out;
  ASSERT_TRUE(src.readFrame(0, out, nullptr));
  EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b::all(200));
}

TEST_F(CineFixture, StateOfAnOpenedCine) {
  g_fake.first = 100;
  g_fake.last = 50;  // reversed
  // Too large for 16 bits, so a rate narrowed on its way into the state would show up below.
  g_fake.rate = 100000;
  CineSource src(FakeBinder());
  ASSERT_TRUE(src.open(state).ok);
  EXPECT_EQ(state.sourceType, kSourceCine);
  // The range is put in order first and counts both ends: 100 - 50 + 1 = 51.
  EXPECT_EQ(state.frameCount, 51);
  EXPECT_EQ(state.firstFrame, 50);
  EXPECT_EQ(state.lastFrame, 100);
  EXPECT_EQ(state.markIn, 50);
  EXPECT_EQ(state.batchLast, 100);
  EXPECT_EQ(state.frameRate, 100000);
  EXPECT_EQ(state.width, 2);
  EXPECT_EQ(state.height, 1);
  EXPECT_EQ(state.camera[kImagerMake], "Vision Research");
  EXPECT_EQ(state.camera[kImagerModel], "Phantom");
  EXPECT_EQ(state.tzero, 0);
}

TEST_F(CineFixture, FailuresSayWhy) {
  g_fake.openResult = -2;
  CineSource a(FakeBinder());
  OpenResult r = a.open(state);
  EXPECT_FALSE(r.ok);
  // The first line is the fixed title of the failed step, the second the text for code -2.
  EXPECT_EQ(r.error, "FAILED to Create From File\nnot a cine file");

  g_fake = {};
  g_fake.bitCount = 24;  // colour bits for a grey cine
  CineSource b(FakeBinder());
  r = b.open(state);
  EXPECT_FALSE(r.ok);
  // Checked while b is still alive, so the release has to come from the refused open and not from
  // the destructor.
  EXPECT_EQ(g_fake.destroyed, 1) << "a refused cine is released";

  // A frame that does not read keeps the previous picture.
  g_fake = {};
  g_fake.image = {0, 0x10, 0, 0x20};
  CineSource c(FakeBinder());
  ASSERT_TRUE(c.open(state).ok);
  cv::Mat out;
  ASSERT_TRUE(c.readFrame(1, out, nullptr));
  // A plain cv::Mat copy shares its pixels, so without clone the comparison below would hold the
  // picture against itself.
  cv::Mat before = out.clone();
  // Set only after one good read, so that there is a picture to keep.
  g_fake.readResult = -4;
  std::string why;
  EXPECT_FALSE(c.readFrame(2, out, &why));
  EXPECT_EQ(why, "frame 2: damaged cine");
  EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0);

  // A missing file: the hook is asked with the loader's title and filter.
  std::string asked;
  state.fileName = "/nonexistent/b.cine";
  // The second argument is asked for a replacement when the file is missing. The path it returns
  // is opened and also stored in state.fileName.
  CineSource d(FakeBinder(), [&](const zen::shell::FileDialog& dlg) -> std::optional<std::string> {
    asked = dlg.title + "|" + dlg.filter;
    return file.path();
  });
  g_fake = {};
  EXPECT_TRUE(d.open(state).ok);
  EXPECT_EQ(asked, "Cannot find associated CIN File....|Phantom Cine File|*.CIN; *.CINE");
  EXPECT_EQ(state.fileName, file.path());
  // The hook's answer has replaced the name, so the missing path is set again for a source without
  // a hook.
  state.fileName = "/nonexistent/b.cine";
  CineSource e(FakeBinder());
  EXPECT_EQ(e.open(state).error, "file not found: /nonexistent/b.cine");
}

// The steps share one binding and their order matters: two failures must leave it unbound and
// reusable, and after the success even a bad path returns true.
TEST(CineBinding, MissingAndIncompleteLibraries) {
  PhantomBinding b;
  EXPECT_FALSE(BindPhantomLibrary(b, "/nonexistent/libzen_cine.so"));
  EXPECT_FALSE(b.loaded());
  // rfind with position 0 can match only at the start, so this checks that the error begins with
  // the text.
  EXPECT_EQ(b.error().rfind(kPhantomMissingText, 0), 0u) << b.error();
  EXPECT_FALSE(BindPhantomLibrary(b, ZEN_CINE_INCOMPLETE));
  EXPECT_NE(b.error().find("Bad DLL Load"), std::string::npos) << b.error();
  EXPECT_NE(b.error().find("PhReadCineImage"), std::string::npos) << b.error();
  EXPECT_FALSE(b.loaded());
  // The next attempt with the right library binds.
  EXPECT_TRUE(BindPhantomLibrary(b, ZEN_CINE_LIBRARY));
  EXPECT_TRUE(b.loaded());
  EXPECT_TRUE(BindPhantomLibrary(b, "/nonexistent/again.so")) << "a bound library stays bound";
}

TEST_F(CineFixture, AMissingLibraryFailsTheOpenUntilItIsFound) {
  PhantomBinding b;
  std::string name = "/nonexistent/libzen_cine.so";
  // Captures name by reference, so changing it between the two opens is what makes the second one
  // find the library.
  auto binder = [&](std::string* error) -> const PhantomApi* {
    if (BindPhantomLibrary(b, name)) return &b.api();
    *error = b.error();
    return nullptr;
  };
  // The second open goes through the real library, so the fixture's one-byte file is overwritten
  // with a real cine.
  zen::cinegen::Options o;
  zen::cinegen::WriteCine(file.path(), o);
  CineSource first(binder);
  OpenResult r = first.open(state);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind(kPhantomMissingText, 0), 0u) << r.error;
  name = ZEN_CINE_LIBRARY;
  CineSource second(binder);
  EXPECT_TRUE(second.open(state).ok);
}

TEST(CineBinding, OpensGeneratedFilesThroughTheLibrary) {
  PhantomBinding b;
  ASSERT_TRUE(BindPhantomLibrary(b, ZEN_CINE_LIBRARY)) << b.error();
  auto binder = [&](std::string*) { return &b.api(); };
  zen::cinegen::Options o;
  o.bits = 16;
  o.realBpp = 12;
  o.kind = zen::cinegen::Kind::Bgr;
  o.width = 8;
  o.height = 6;
  o.frames = 4;
  // Four frames from -2 run to 1. Frame 1 is therefore the image at index 3, the index PatternRgb
  // is given below.
  o.first = -2;
  o.rate = 2000;
  TempFile f("c.cine");
  zen::cinegen::WriteCine(f.path(), o);
  VideoState s = VideoState::NewWindow();
  s.fileName = f.path();
  CineSource src(binder);
  ASSERT_TRUE(src.open(s).ok);
  EXPECT_EQ(s.frameCount, 4);
  EXPECT_EQ(s.firstFrame, -2);
  EXPECT_EQ(s.frameRate, 2000);
  // The 12 real bits count here, not the 16-bit container they are stored in.
  EXPECT_EQ(src.significantBits(), 12);
  EXPECT_TRUE(src.colour());
  cv::Mat out;
  ASSERT_TRUE(src.readFrame(1, out, nullptr));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      int rgb[3];
      zen::cinegen::PatternRgb(o, x, y, 3, rgb);
      // The pattern is RGB while the picture is BGR, hence the reversed order; >> 4 takes 12 bits
      // down to 8.
      ASSERT_EQ(out.at<cv::Vec3b>(y, x), cv::Vec3b(uint8_t(rgb[2] >> 4), uint8_t(rgb[1] >> 4), uint8_t(rgb[0] >> 4)));
    }
  // The program's own route: by extension, through the process binding.
  OpenedMedia m = OpenMediaFile(f.path(), false, 25);
  ASSERT_TRUE(m.ok) << m.reason;
  EXPECT_EQ(m.state.sourceType, kSourceCine);
}

// Packed 10-bit samples reach the window as 10 significant bits.
TEST(CineBinding, PackedSamplesThroughTheLibrary) {
  for (auto kind : {zen::cinegen::Kind::Grey, zen::cinegen::Kind::Gbrg}) {
    zen::cinegen::Options o;
    o.kind = kind;
    o.packed10 = true;
    o.bits = 16;
    o.realBpp = 10;
    o.width = 10;
    o.height = 6;
    o.frames = 2;
    TempFile f("p.cine");
    zen::cinegen::WriteCine(f.path(), o);
    OpenedMedia m = OpenMediaFile(f.path(), false, 25);
    ASSERT_TRUE(m.ok) << m.message << " " << m.reason;
    auto* src = dynamic_cast<CineSource*>(m.source.get());
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->significantBits(), 10);
    cv::Mat out;
    ASSERT_TRUE(src->readFrame(1, out, nullptr));
    // The mosaic kind is checked only for its depth and for a frame that reads; the pixel values
    // below are compared for grey.
    if (kind != zen::cinegen::Kind::Grey) continue;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x) {
        int rgb[3];
        zen::cinegen::PatternRgb(o, x, y, 1, rgb);
        // The weights add up to 1000 and the division truncates, so the grey stays within 10 bits:
        // 1023 in each channel gives 1023, and >> 2 makes it 255.
        const int grey = (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000;
        ASSERT_EQ(out.at<cv::Vec3b>(y, x), cv::Vec3b::all(uint8_t(grey >> 2))) << x << "," << y;
      }
  }
}

// The library's reason reaches the message, after the file's name; a sound
// file of a kind that is not read is not called corrupt.
TEST(CineBinding, RefusalsSayWhy) {
  // Each case damages one field of an otherwise readable file. Unsupported kinds carry their
  // explanation in message; damaged files get the fixed corruption message, with the library's
  // detail on the second line of reason.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> edit;
    std::string message, reason;
  } cases[] = {
      {"12-bit packing", [](auto& f) { zen::store_le32(&f[44 + 16], 1024); },
       "unsupported cine: 12-bit packed samples (bitmap compression 1024): no public description of their bit "
       "order",
       "FAILED to Create From File"},
      {"JPEG", [](auto& f) { zen::store_le16(&f[4], 1); }, "unsupported cine: JPEG compression",
       "FAILED to Create From File"},
      {"no images", [](auto& f) { zen::store_le32(&f[20], 0); }, "The CIN File cannot be opened due to a corruption.",
       "FAILED to Create From File\ndamaged cine: no images"},
      {"no mark", [](auto& f) { f[0] = 'X'; }, "The CIN File cannot be opened due to a corruption.",
       "FAILED to Create From File\nnot a cine file: no \"CI\" mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zen::cinegen::Options o;
    o.packed10 = true;
    o.bits = 16;
    o.realBpp = 10;
    o.frames = 1;
    std::vector<uint8_t> bytes = zen::cinegen::MakeCine(o);
    c.edit(bytes);
    TempFile f("r.cine");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the open below.
    std::ofstream(f.path(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    OpenedMedia m = OpenMediaFile(f.path(), false, 25);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.reason, f.path() + ": " + c.reason);
  }
}

}  // namespace
