// The QKF reader and source over generated recordings, and what they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "QkfGen.h"
#include "zen/base/byteorder.h"
#include "zen/video/qkf_source.h"

namespace {

using namespace zen::video;
namespace gen = zen::qkfgen;

// Opens generated recordings through the reader TQKSCFILECAM and through QkfSource, and compares
// settings, pictures and error texts with known values. The generator turns an Options value into
// a complete file in memory; a test may patch bytes of it, then puts it on disk through QkfFile,
// whose destructor removes it again. Patches rely on computed offsets, from the front for the
// leading chunks and from the back for later frames, so a change of the generated layout breaks
// them. The last test runs two readers over one file and expects the fast development to equal the
// reference pixel for pixel.
class QkfFile {
 public:
  // The process id in the path keeps parallel test processes apart; within one process, two
  // objects alive together need different names. The temporary stream closes at the end of its
  // statement, so the bytes are in the file before a reader opens the path.
  explicit QkfFile(const std::vector<uint8_t>& bytes, const std::string& name = "t.qkf")
      : path_((std::filesystem::temp_directory_path() / ("zen_qkf_" + std::to_string(::getpid()) + name)).string()) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~QkfFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Four frames numbered 10 to 13, with 8 x 6 = 48 pixel bytes in each. Enhancement is off so that
// pictures can be compared with the plain pattern.
gen::Options Small() {
  gen::Options o;
  o.width = 8;
  o.height = 6;
  o.frames = 4;
  o.first = 10;
  o.settingsVersion = 70;
  o.enhance = 0;
  return o;
}

// Offsets in a generated file: header 16, camera chunk 16 + 160, recording
// chunk 16 + 12 + body.
constexpr size_t kCamera = 16, kRecording = 16 + 16 + 160;

// The temporary file is removed on return, yet tests go on to call ReadFrame on `into`, so they
// count on the reader not needing the path after Create. Without `into` a local reader takes the
// file, and just the result and the text in `why` survive.
int Create(const std::vector<uint8_t>& bytes, std::string* why, TQKSCFILECAM* into = nullptr) {
  QkfFile f(bytes);
  TQKSCFILECAM local;
  TQKSCFILECAM& r = into ? *into : local;
  return r.Create(f.path(), why);
}

TEST(QkfReader, RefusesDamage) {
  const gen::Options base = Small();
  // This is 192 + 28 + 136 + 16 + 1024 = 1396, valid while the case keeps the 136-byte body and
  // its settings chunk. A frame's size is 384 bytes plus the pixels, 384 + 48 = 432 here; the case
  // using this offset stores 431.
  const size_t firstFrame = kRecording + 16 + 12 + 136 + 16 + 1024;  // after the settings chunk
  // In a chunk the type lies at +4 and the size at +8. The size of a recording chunk leaves out
  // its 12 prefix bytes: with f.size() - kRecording - 20 the chunk would end 4 bytes before the
  // end of the file if the prefix counted, but it ends 28 - 20 = 8 bytes past it.
  struct Case {
    const char* name;
    // Applied before generation, so the generator still writes a file that matches the changed
    // options.
    std::function<void(gen::Options&)> options;
    // Applied to the finished bytes, to make the file contradict itself, such as model 13 written
    // over a file whose dark frame has the smaller size.
    std::function<void(std::vector<uint8_t>&)> edit;
    const char* text;
  } cases[] = {
      {"magic", {}, [](auto& f) { f[0] = 'X'; }, "not a QKF file"},
      {"negative size", {}, [](auto& f) { zen::store_le32(&f[kRecording + 8], uint32_t(-5)); }, "negative size -5"},
      {"size past the end", {}, [](auto& f) { zen::store_le32(&f[kCamera + 8], 0x7FFFFFF0); }, "runs past the end"},
      {"type-2 prefix counts", {}, [](auto& f) { zen::store_le32(&f[kRecording + 8], uint32_t(f.size() - kRecording - 20)); },
       "runs past the end"},
      {"no recording information", {}, [](auto& f) {
         zen::store_le32(&f[kRecording + 4], 9);  // skipped; here its prefix counts in its size
         // The size must now include the prefix, 136 + 12 = 148, so that skipping the chunk lands
         // exactly on the next one and parsing gets as far as the first frame.
         zen::store_le32(&f[kRecording + 8], 136 + 12);
       },
       "no recording information before the first frame"},
      {"short recording information", [](auto& o) { o.body = 7; }, {}, "recording information of 7 bytes"},
      {"short layout A", [](auto& o) { o.body = 59; }, {}, "recording information of 59 bytes"},
      {"short camera information", {}, [](auto& f) { zen::store_le32(&f[kCamera + 8], 7); }, "camera information of 7"},
      {"no first frame", [](auto& o) { o.frames = 0; }, {}, "no first frame"},
      {"reversed window", {}, [](auto& f) { zen::store_le32(&f[kRecording + 28 + 32], 9); }, "reversed"},
      {"one column", [](auto& o) { o.width = 1; }, {}, "window of 1 x 6"},
      {"over 100 megapixels", {}, [](auto& f) {
         // The far edges of the window are inclusive: with the near edges at 0, 20000 gives 20000
         // - 0 + 1 = 20001 columns and rows.
         zen::store_le32(&f[kRecording + 28 + 36], 20000);
         zen::store_le32(&f[kRecording + 28 + 40], 20000);
       }, "window of 20001 x 20001"},
      {"short first frame", {}, [&](auto& f) { zen::store_le32(&f[firstFrame + 8], 384 + 47); }, "first frame of 431 bytes"},
      {"layout B without camera", [](auto& o) { o.layout = 'B'; }, [](auto& f) { zen::store_le32(&f[kCamera + 4], 7); },
       "layout B needs camera information"},
      {"last before first", {}, [](auto& f) { zen::store_le32(&f[kRecording + 16 + 8], 9); }, "before first frame"},
      {"short dark frame", [](auto& o) { o.dark = true; },
       [](auto& f) { f[kCamera + 16 + 5] = '1', f[kCamera + 16 + 6] = '3'; }, "dark frame of"},
      {"window outside the dark frame", [](auto& o) {
         o.dark = true;
         // Subtraction needs version 71 as well as the switch; at version 70 the switch has no
         // effect.
         o.settingsVersion = 71;
         o.darkSwitch = true;
         // Eight columns from 510 end at 517, while the last column of the dark frame is 511.
         o.x0 = 510;
       }, {}, "window outside the 512 x 512 dark frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gen::Options o = base;
    // Either function may be left empty in the table, and calling an empty std::function throws.
    if (c.options) c.options(o);
    std::vector<uint8_t> f = gen::MakeQkf(o);
    if (c.edit) c.edit(f);
    std::string why;
    EXPECT_EQ(Create(f, &why), -1);
    EXPECT_NE(why.find(c.text), std::string::npos) << why;
  }
}

TEST(QkfReader, RecordingInformation) {
  // Layout A with 130 bytes: no recording time; with 136 the whole SYSTEMTIME.
  gen::Options o = Small();
  o.body = 130;
  TQKSCFILECAM a;
  std::string why;
  ASSERT_EQ(Create(gen::MakeQkf(o), &why, &a), 0) << why;
  EXPECT_FALSE(a.hasRecordingTime());
  o.body = 136;
  TQKSCFILECAM b;
  ASSERT_EQ(Create(gen::MakeQkf(o), &why, &b), 0) << why;
  ASSERT_TRUE(b.hasRecordingTime());
  EXPECT_EQ(b.recordingTime().year, 2024);
  EXPECT_EQ(b.recordingTime().millisecond, 10);
  // Left, top, right, bottom, with the last two inclusive: 8 columns from 0 end at 7.
  EXPECT_EQ(b.window(), (std::array<int, 4>{0, 0, 7, 5}));

  // Layout B: geometry and a 16-bit rate from the camera information.
  o = Small();
  o.layout = 'B';
  o.x0 = 300;
  o.y0 = 200;
  // Above 32767, so a rate read as a signed 16-bit number would come out as -25536.
  o.rate = 40000;
  TQKSCFILECAM c;
  ASSERT_EQ(Create(gen::MakeQkf(o), &why, &c), 0) << why;
  EXPECT_EQ(c.window(), (std::array<int, 4>{300, 200, 307, 205}));
  EXPECT_EQ(c.frameRate(), 40000);
  EXPECT_FALSE(c.hasRecordingTime());
  // No ReadFrame came before this: Create itself develops the first frame.
  EXPECT_EQ(c.output().cols, 8);
}

// Two sets of fallbacks are told apart here. Without a usable block the reader takes white balance
// 4 and enhancement 2; a version 70 block with values out of range gives 2 and 0 instead. A
// version 69 block supplies the rotation but not the white balance, and a block one byte short of
// 1024 is ignored whole, its version and rotation included.
TEST(QkfReader, SettingsBlocks) {
  struct Case {
    const char* name;
    std::function<void(gen::Options&)> options;
    int version, wb, chroma, gamma, enhance, rotation;
    // True just when three things meet: a dark frame in the file, the switch, and version 71.
    bool dark;
  } cases[] = {
      {"none", [](auto& o) { o.settingsVersion = 0; }, 0, 4, 100, 0, 2, 0, false},
      {"version 69", [](auto& o) { o.settingsVersion = 69; o.rotation = 90; o.wb = 1; }, 69, 4, 100, 0, 2, 90, false},
      {"version 70", [](auto& o) { o.wb = 3; o.chroma = 150; o.gamma = 2; o.enhance = 4; }, 70, 3, 150, 2, 4, 0, false},
      {"out of range", [](auto& o) { o.wb = 7; o.chroma = 201; o.gamma = 3; o.enhance = 5; o.rotation = 45; },
       70, 2, 100, 0, 2, 0, false},
      {"1023 bytes", [](auto& o) { o.settingsSize = 1023; o.rotation = 90; o.wb = 1; }, 0, 4, 100, 0, 2, 0, false},
      {"after the first frame", [](auto& o) {
         o.settingsVersion = 0;
         o.trailingSettings = true;
         o.rotation = 180;
       }, 0, 4, 100, 0, 2, 0, false},
      {"dark at 70", [](auto& o) { o.dark = true; o.darkSwitch = true; }, 70, 2, 100, 0, 0, 0, false},
      {"dark at 71", [](auto& o) { o.dark = true; o.darkSwitch = true; o.settingsVersion = 71; }, 71, 2, 100, 0, 0, 0, true},
      {"switch at 71 without a dark frame", [](auto& o) { o.darkSwitch = true; o.settingsVersion = 71; },
       71, 2, 100, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gen::Options o = Small();
    c.options(o);
    TQKSCFILECAM r;
    std::string why;
    ASSERT_EQ(Create(gen::MakeQkf(o), &why, &r), 0) << why;
    EXPECT_EQ(r.settingsVersion(), c.version);
    EXPECT_EQ(r.whiteBalance(), c.wb);
    EXPECT_EQ(r.chromaPercent(), c.chroma);
    EXPECT_EQ(r.gammaPreset(), c.gamma);
    EXPECT_EQ(r.enhanceLevel(), c.enhance);
    EXPECT_EQ(r.rotation(), c.rotation);
    EXPECT_EQ(r.darkSubtraction(), c.dark);
  }
}

TEST(QkfReader, DarkFramesAndPictures) {
  // Model 13 has a 1280 x 1024 dark frame: a window at its far corner is
  // inside it, and subtraction gives back the pattern.
  gen::Options o = Small();
  o.model = "13";
  o.dark = true;
  o.settingsVersion = 71;
  o.darkSwitch = true;
  // The window ends exactly at the corner: 1272 + 8 = 1280 and 1018 + 6 = 1024. One more column or
  // row would fall outside the dark frame.
  o.x0 = 1272;
  o.y0 = 1018;
  TQKSCFILECAM r;
  std::string why;
  ASSERT_EQ(Create(gen::MakeQkf(o), &why, &r), 0) << why;
  ASSERT_TRUE(r.darkSubtraction());
  ASSERT_TRUE(r.ReadFrame(11, &why)) << why;
  // Frame 11 is the second one, and its pattern is 7 brighter than that of frame 10, whose
  // top-left pixel is 0. The largest value here is 21 + 25 + 7 = 53, so nothing wraps.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(r.output().at<cv::Vec3b>(y, x), cv::Vec3b::all(uint8_t((x * 3 + y * 5 + 7) & 255))) << x << "," << y;
  // Rotation turns the picture: 90 counter-clockwise, 270 clockwise.
  r.setRotation(90);
  // The frame is read again because the new rotation shows in the picture after the next
  // development.
  ASSERT_TRUE(r.ReadFrame(10, &why));
  EXPECT_EQ(r.output().cols, 6);
  EXPECT_EQ(r.output().rows, 8);
  EXPECT_EQ(r.output().at<cv::Vec3b>(7, 0), cv::Vec3b::all(0)) << "the top-left pixel goes to the bottom left";
  r.setRotation(270);
  ASSERT_TRUE(r.ReadFrame(10, &why));
  EXPECT_EQ(r.output().at<cv::Vec3b>(0, 5), cv::Vec3b::all(0)) << "the top-left pixel goes to the top right";
  // Frames outside the range are refused, not sought.
  EXPECT_FALSE(r.ReadFrame(9, &why));
  // The last frame is 10 + 4 - 1 = 13, so 9 and 14 are the nearest numbers on either side of the
  // range.
  EXPECT_FALSE(r.ReadFrame(14, &why));
}

TEST(QkfReader, WhiteBalanceSettersRebuildTheTables) {
  gen::Options o = Small();
  o.colour = true;
  // The values stand for green, red and blue. In OpenCV's blue, green, red order the picture is
  // therefore (50, 100, 200) with white balance 0, which leaves the values as they are.
  o.pattern = "flat:100,200,50";
  o.wb = 0;
  TQKSCFILECAM r;
  std::string why;
  ASSERT_EQ(Create(gen::MakeQkf(o), &why, &r), 0) << why;
  EXPECT_TRUE(r.tablesBuilt());
  EXPECT_EQ(r.output().at<cv::Vec3b>(3, 3), cv::Vec3b(50, 100, 200));
  // Only a cleared flag rebuilds the tables.
  r.setChromaPercent(100);
  EXPECT_TRUE(r.tablesBuilt());
  // The white is given as red, green, blue and scaled to its largest part: 200 / 200 = 1 for red,
  // 200 / 100 = 2 for the others. Setting it clears the flag even though white balance 0 is still
  // chosen; 5 is the one that uses it.
  r.setCustomWhite(200, 100, 100);
  EXPECT_FALSE(r.tablesBuilt());
  r.setWhiteBalance(5);
  ASSERT_TRUE(r.ReadFrame(12, &why));
  EXPECT_TRUE(r.tablesBuilt());
  EXPECT_EQ(r.output().at<cv::Vec3b>(3, 3), cv::Vec3b(100, 200, 200));  // blue 50 x 2, green 100 x 2
  r.setWhiteBalance(4);  // the measured means: 200, 100, 50
  ASSERT_TRUE(r.ReadFrame(12, &why));
  // The factors are 200 / 200 = 1, 200 / 100 = 2 and 200 / 50 = 4, which turn the flat colour into
  // grey.
  EXPECT_EQ(r.output().at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 200));
  EXPECT_EQ(r.means(), (std::array<int, 3>{200, 100, 50}));
  // Set by hand so that the next check shows what setWhiteBalance does, whatever the last read
  // left in the flag.
  r.setTablesBuilt(true);
  r.setWhiteBalance(0);
  EXPECT_FALSE(r.tablesBuilt());
}

TEST(QkfSource, OpensIntoTheStateAndReadsWithTheFrameOffset) {
  gen::Options o = Small();
  // Frame numbers may be negative: six frames from -2 run to -2 + 6 - 1 = 3.
  o.first = -2;
  o.frames = 6;
  o.rate = 250;
  o.rotation = 90;
  QkfFile f(gen::MakeQkf(o), "s.qkf");
  VideoState s = VideoState::NewWindow();
  s.fileName = f.path();
  QkfSource src;
  ASSERT_TRUE(src.open(s).ok);
  EXPECT_EQ(s.sourceType, kSourceQkf);
  EXPECT_EQ(s.frameCount, 6);
  EXPECT_EQ(s.firstFrame, -2);
  EXPECT_EQ(s.lastFrame, 3);
  EXPECT_EQ(s.markOut, 3);
  EXPECT_EQ(s.batchFirst, -2);
  EXPECT_EQ(s.width, 6);  // turned
  EXPECT_EQ(s.height, 8);
  EXPECT_EQ(s.frameRate, 250);
  EXPECT_EQ(s.camera[kImagerMake], "VEM Quickarn");
  EXPECT_EQ(s.camera[kImagerModel], "SC");
  ASSERT_NE(QkfSettingsOf(&src), nullptr);
  EXPECT_EQ(QkfSettingsOf(&src)->rotation(), 90);

  cv::Mat a, b;
  ASSERT_TRUE(src.readFrame(1, a, nullptr));
  // readFrame is not given the state, yet this change reaches it, so the source goes on using the
  // object passed to open. That object must stay alive as long as the source reads.
  s.frameOffset = -2;
  ASSERT_TRUE(src.readFrame(3, b, nullptr));
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0) << "frame 3 with offset -2 is frame 1";
  std::string why;
  // A plain cv::Mat copy shares its pixels with b and would change along with it, so the check
  // below needs a clone.
  cv::Mat keep = b.clone();
  // Frame -1 itself exists; it is refused because the range is tested after the offset is added,
  // -1 - 2 = -3. The failed read must leave b as it was.
  EXPECT_FALSE(src.readFrame(-1, b, &why));  // -3 is outside
  EXPECT_EQ(cv::norm(keep, b, cv::NORM_INF), 0.0);

  // Settings reach the reader of the source; other sources have none.
  QkfSettingsOf(&src)->setRotation(0);
  ASSERT_TRUE(src.readFrame(1, a, nullptr));
  EXPECT_EQ(a.cols, 8);
  // Asking for the settings of another kind of source, or of a null pointer, gives null, so
  // callers need no type check first.
  SequenceSource seq(kSourceBmp, true);
  EXPECT_EQ(QkfSettingsOf(&seq), nullptr);
  EXPECT_EQ(QkfSettingsOf(nullptr), nullptr);
}

TEST(QkfSource, ADamagedFrameFailsAlone) {
  gen::Options o = Small();
  std::vector<uint8_t> bytes = gen::MakeQkf(o);
  const size_t stride = 16 + 384 + 48;
  // The four frames are the last bytes of the file, so the second starts three strides of 16 + 384
  // + 48 = 448 bytes before the end.
  const size_t second = bytes.size() - 3 * stride;
  // One byte more than the 432 of the first frame. Opening still succeeds, and frame 12 is still
  // found, so later frames must not be located by adding up the claimed sizes.
  zen::store_le32(&bytes[second + 8], 384 + 49);
  QkfFile f(bytes, "d.qkf");
  VideoState s = VideoState::NewWindow();
  s.fileName = f.path();
  QkfSource src;
  ASSERT_TRUE(src.open(s).ok);
  cv::Mat m;
  std::string why;
  EXPECT_TRUE(src.readFrame(10, m, &why));
  EXPECT_FALSE(src.readFrame(11, m, &why));
  EXPECT_EQ(why, "frame 11: pixel data of 433 bytes, the first frame has 432");
  EXPECT_TRUE(src.readFrame(12, m, &why));

  // A missing file: the hook is asked with the loader's title and filter.
  s.fileName = "/nonexistent/x.qkf";
  std::string asked;
  // Returning no path stands for a declined dialog; open then reports the name it was first given.
  QkfSource located([&](const zen::shell::FileDialog& d) -> std::optional<std::string> {
    asked = d.title + "|" + d.filter;
    return std::nullopt;
  });
  OpenResult r = located.open(s);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(asked, "Cannot find associated QKF File....|VEM Quickarn File|*.QKF");
  EXPECT_EQ(r.error, "file not found: /nonexistent/x.qkf");
}

}  // namespace

namespace {

// The fast development against the plain per-pixel one on random mosaics:
// widths that leave vector tails, both phases of odd heights, dark frames,
// chroma, gamma, enhancement and rotation.
TEST(QkfReader, FastDevelopEqualsTheReferenceOnRandomFrames) {
  struct Case {
    int w, h;
    bool colour, dark;
    int wb, chroma, gamma, enhance, rotation;
    std::array<int, 3> white;  // the custom white
  };
  const std::array<int, 3> white{200, 90, 255};
  // Chroma 100 with every white balance; the custom white 6, 7, 6 gives red
  // and blue tables that no scale factor reproduces (27 -> 31.5 -> 32).
  const Case cases[] = {
      {64, 48, true, false, 2, 100, 0, 0, 0, white},   {67, 37, true, false, 4, 100, 0, 2, 0, white},
      {50, 21, true, true, 1, 150, 1, 3, 90, white},   {3, 3, true, false, 0, 100, 0, 0, 180, white},
      {2, 5, true, false, 3, 50, 2, 1, 270, white},    {35, 18, false, true, 2, 100, 3, 4, 0, white},
      {131, 9, true, false, 5, 0, 0, 0, 0, white},     {97, 13, true, false, 1, 100, 0, 0, 0, white},
      {97, 12, true, true, 3, 100, 0, 2, 0, white},    {97, 13, true, false, 5, 100, 0, 0, 0, white},
      {131, 37, true, false, 5, 100, 0, 0, 0, {6, 7, 6}},
  };
  // Both widths of the fast path are compared with the same reference.
  for (const bool wide : {true, false}) {
  SetQkfDevelopWide(wide);
  // Seeded afresh for each width, so both passes see the same mosaics.
  cv::RNG rng(23);
  for (const Case& k : cases) {
    gen::Options o = Small();
    o.width = k.w;
    o.height = k.h;
    o.frames = 3;
    o.colour = k.colour;
    o.model = "13";
    o.dark = k.dark;
    o.settingsVersion = 71;
    o.darkSwitch = k.dark;
    o.wb = k.wb;
    std::vector<uint8_t> bytes = gen::MakeQkf(o);
    const size_t stride = 16 + 384 + size_t(k.w) * size_t(k.h);
    for (int f = 0; f < o.frames; ++f) {
      // Pixels of frame f, counted from the end of the file because the chunks before the frames
      // vary in size. For 3 x 3 a stride is 409, so frame 0 has its pixels at size - 1227 + 400.
      uint8_t* px = bytes.data() + bytes.size() - size_t(o.frames - f) * stride + 16 + 384;
      // Headers stay untouched, so the file remains valid. The upper bound of uniform is
      // exclusive, which makes 255 the largest value.
      for (size_t i = 0; i < size_t(k.w) * size_t(k.h); ++i) px[i] = uint8_t(rng.uniform(0, 256));
    }
    QkfFile file(bytes, "r.qkf");
    TQKSCFILECAM fast, ref;
    std::string why;
    ASSERT_EQ(fast.Create(file.path(), &why), 0) << why;
    ASSERT_EQ(ref.Create(file.path(), &why), 0) << why;
    // The one difference between the two readers; the settings below must go to both.
    ref.setReferenceDevelop(true);
    for (TQKSCFILECAM* r : {&fast, &ref}) {
      r->setChromaPercent(k.chroma);
      r->setGammaPreset(k.gamma);
      r->setEnhanceLevel(k.enhance);
      r->setRotation(k.rotation);
      r->setCustomWhite(k.white[0], k.white[1], k.white[2]);
    }
    for (int n = o.first; n < o.first + o.frames; ++n) {
      ASSERT_TRUE(fast.ReadFrame(n, &why)) << why;
      ASSERT_TRUE(ref.ReadFrame(n, &why)) << why;
      const cv::Mat held = fast.output();  // a picture still held is not written over
      const cv::Mat copy = held.clone();
      // Sizes are asserted first because cv::norm throws when they differ.
      ASSERT_EQ(fast.output().size(), ref.output().size());
      EXPECT_EQ(cv::norm(fast.output(), ref.output(), cv::NORM_INF), 0)
          << k.w << "x" << k.h << " frame " << n << (wide ? " wide" : " narrow");
      EXPECT_EQ(fast.means(), ref.means());
      // A neighbouring frame with other pixels, so that a reused buffer would show in `held`. The
      // first frame steps forward and the others back, which stays inside the range.
      ASSERT_TRUE(fast.ReadFrame(n == o.first ? n + 1 : n - 1, &why));
      EXPECT_EQ(cv::norm(held, copy, cv::NORM_INF), 0);
    }
  }
  }
  // The switch is shared by all readers in the process, so it is put back for later tests.
  SetQkfDevelopWide(true);
}

}  // namespace
