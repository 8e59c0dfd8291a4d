// The converter object on camera data magazines: the open sequence, the
// scene (segment) members and the volume steps around a magazine's life.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "MagzGen.h"
#include "ObjectTestSupport.h"
#include "scratch_dir.h"

using qxfc_impl::RecordingOpeners;
using namespace zen::com;

namespace {

// Builds a magazine with the given scenes, writes it into dir and returns its path. A scene that
// does not parse is reported as a test failure, yet the file is still written.
std::string Generate(const std::filesystem::path& dir, const char* name, std::initializer_list<const char*> scenes,
                     int32_t count = -1) {
  magzgen::Options o;
  for (const char* a : scenes) {
    magzgen::Scene s;
    std::string err;
    EXPECT_TRUE(magzgen::ParseScene(a, s, err)) << err;
    o.scenes.push_back(s);
  }
  o.count = count;
  const auto bytes = magzgen::Build(o);
  const std::string p = (dir / name).string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the path goes back to the caller.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

// Opens the path in the constructor and keeps the outcome: code is -1 when Open succeeds,
// otherwise the code of the failure, with its text in message.
struct Opened {
  explicit Opened(qxfc_impl::CQxVsffFc* obj, const std::string& path) {
    // Each byte of the path becomes one UTF-16 unit, which is right for ASCII paths only.
    BSTR b = SysAllocString(std::u16string(path.begin(), path.end()).c_str());
    code = CodeOf([&] { obj->Open(b); }, &message);
    SysFreeString(b);
  }
  int code;
  std::string message;
};

int32_t Get(qxfc_impl::CQxVsffFc* obj, HRESULT (qxfc_impl::CQxVsffFc::*get)(int32_t*)) {
  // No test expects -99, so a getter that returns S_OK without storing a value shows up in the
  // comparison.
  int32_t v = -99;
  EXPECT_EQ((obj->*get)(&v), S_OK);
  return v;
}

// One conversion into a DIB buffer; the code of its failure or -1.
int ConvertOnce(qxfc_impl::CQxVsffFc* obj) {
  return CodeOf([&] {
    int32_t size = 0;
    // The first call passes no buffer and only fetches the size that the conversion needs.
    obj->GetConvImage(2, &size, nullptr);
    // A failed assertion leaves only the lambda. The test is still marked as failed, and the
    // buffer is never allocated from a bad size.
    ASSERT_GT(size, 40);
    // Rounds up to whole 32-bit elements, which also aligns the buffer: 41 bytes would take (41 +
    // 3) / 4 = 11 elements, or 44 bytes.
    std::vector<int32_t> buf(std::size_t(size + 3) / 4);
    obj->ConvertDIBitmap(buf.data(), size);
  });
}

}  // namespace

TEST(MagazineObject, ScenesAreSegments) {
  const zen::testing::ScratchDir scratch("qxfc-magazine-");
  const std::filesystem::path& dir = scratch.path();
  const std::string m3 = Generate(dir, "m3.vsf", {"jo", "dav7", "d5w"});
  ObjectPtr obj = NewObject();
  ASSERT_EQ(Opened(obj.get(), m3).code, -1);
  int16_t kind = 0;
  obj->get_FileType(&kind);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_NumSegments), 3);
  EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_CurrentSegment), 0);
  BSTR list = nullptr;
  ASSERT_EQ(obj->get_SegmentList(&list), S_OK);
  // The leading 3 agrees with the segment count. The scene generated as dav7 is listed as VD6, and
  // names are padded so that the following column lines up.
  const std::u16string expected =
      u"3/jo   A 1 1000 24/01/02 03:04:05 -5 4/VD6  B 2 1000 24/01/02 03:04:06 -5 4/"
      u"d5w  C 3 1000 24/01/02 03:04:07 -5 4/";
  EXPECT_EQ(std::u16string(list), expected);
  SysFreeString(list);
  EXPECT_EQ(ConvertOnce(obj.get()), -1);

  EXPECT_EQ(CodeOf([&] { obj->put_CurrentSegment(1); }), -1);
  EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_CurrentSegment), 1);
  EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_CurrentFrame), 0);
  int16_t block = -1;
  obj->get_CurrentBlock(&block);
  EXPECT_EQ(block, 0);
  // The list gives this scene the range -5 to 4, and 4 - (-5) + 1 makes 10 frames. Frame numbers
  // may therefore be negative, and frame 0 is not the first.
  EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_NumFrames), 10);
  EXPECT_EQ(ConvertOnce(obj.get()), -1);

  std::string message;
  // The list includes the third scene although it cannot be selected. The refusal must leave
  // segment 1 current and still convertible, which the next checks confirm.
  EXPECT_EQ(CodeOf([&] { obj->put_CurrentSegment(2); }, &message), 206);
  EXPECT_EQ(message, "DM-file not support device type.");
  EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_CurrentSegment), 1);
  EXPECT_EQ(ConvertOnce(obj.get()), -1);
  // Valid indexes are 0 to 2, so these two lie just past either end. They fail with another code
  // than a scene that exists but is not supported.
  for (int32_t bad : {3, -1}) {
    EXPECT_EQ(CodeOf([&] { obj->put_CurrentSegment(bad); }, &message), 215);
    EXPECT_EQ(message, "DM-file not found scene index.");
  }
  EXPECT_EQ(Get(obj.get(), &qxfc_impl::CQxVsffFc::get_CurrentSegment), 1);
  EXPECT_EQ(ConvertOnce(obj.get()), -1);
}

// A file whose directory names a scene kind is a magazine: its refusal
// reaches the client with the magazine's file kind, also when its scene
// count names no scene. Only a file that is no magazine goes on to the raw
// reader.
TEST(MagazineObject, RefusedMagazinesFallThroughToTheRawReader) {
  const zen::testing::ScratchDir scratch("qxfc-magazine-");
  const std::filesystem::path& dir = scratch.path();
  struct Row {
    std::string file;
    int code;
    int16_t kind;
  };
  const std::string none = (dir / "none.vsf").string();
  std::ofstream(none, std::ios::binary) << std::string(4096, 'Z');
  // In the first row the supported scene comes second and does not rescue the open: the refusal of
  // the first scene decides.
  const Row rows[] = {{Generate(dir, "ypla.vsf", {"ypla", "jo"}), 206, 2},  // the magazine's refusal
                      {Generate(dir, "sync.vsf", {"Sync"}), 205, 2},
                      {Generate(dir, "zero.vsf", {"jo"}, 0), 205, 2},
                      {none, 6, 3}};  // the raw reader's refusal
  for (const Row& r : rows) {
    ObjectPtr obj = NewObject();
    const Opened o(obj.get(), r.file);
    EXPECT_EQ(o.code, r.code) << r.file;
    // The file kind stays readable after a failed open and tells which reader gave the final
    // answer.
    int16_t kind = 0;
    obj->get_FileType(&kind);
    EXPECT_EQ(kind, r.kind) << r.file;
  }
}

// Only the magazine reader's own refusals hand the file to the raw reader; any
// other failure of the magazine step reaches the client as 219 with the
// magazine's file kind, the raw reader untried.
TEST(MagazineObject, ForeignFailuresOfTheMagazineStepAreReported) {
  const zen::testing::ScratchDir scratch("qxfc-magazine-");
  const std::filesystem::path& dir = scratch.path();
  // The file itself is a good magazine, so each failure below comes from the replaced opener
  // alone.
  const std::string file = Generate(dir, "m.vsf", {"jo"});
  const struct {
    const char* name;
    std::function<void()> fail;
    int code;
    // Null means that the message is not compared.
    const char* message;
    int16_t kind;
    int rawTries;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, 219, "other error.", 2, 0},
      {"runtime_error", [] { throw std::runtime_error("medium gone"); }, 219, "other error.", 2, 0},
      {"refusal", [] { throw kzvException(205, "Not support file format.", 0, "DataMagazine", 1); }, 6, nullptr, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingOpeners openers = RecordingOpeners::Default();
    int rawTries = 0;
    // The default opener is copied before the member is replaced; a wrapper calling openers.raw
    // itself would recurse without end.
    const auto raw = openers.raw;
    openers.raw = [&](const std::string& path) {
      ++rawTries;
      return raw(path);
    };
    // The return type is spelled out because a lambda returning only nullptr would deduce another
    // one. Each row's fail throws, so the return is not reached.
    openers.magazine = [&](const std::string&) -> std::unique_ptr<MagazineRecording> {
      c.fail();
      return nullptr;
    };
    ObjectPtr obj = NewObject();
    obj->SetOpeners(openers);
    const Opened o(obj.get(), file);
    EXPECT_EQ(o.code, c.code);
    if (c.message) {
      EXPECT_EQ(o.message, std::string(c.message) + " in " + file);
    }
    int16_t kind = 0;
    obj->get_FileType(&kind);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(rawTries, c.rawTries);
  }
}

namespace {

// Stands in for the volume device and writes each step into a log that the test owns. All steps
// report success, so the sequence runs to its end. The queries for drive type and last error are
// not logged.
struct ScriptedVolume : VolumeDeviceApi {
  explicit ScriptedVolume(std::vector<std::string>* log) : log(log) {}
  int DriveType() override { return 2; }
  bool Open() override { return Note("open"); }
  bool LockOnce() override { return Note("lock"); }
  bool Dismount() override { return Note("dismount"); }
  bool PreventRemoval(bool p) override { return Note(p ? "prevent" : "allow"); }
  void Close() override { Note("close"); }
  int LastError() const override { return 0; }
  bool Note(const char* s) {
    log->push_back(s);
    return true;
  }
  std::vector<std::string>* log;
};

}  // namespace

TEST(MagazineObject, VolumeStepsRunOncePerKeptMagazine) {
  const zen::testing::ScratchDir scratch("qxfc-magazine-");
  const std::filesystem::path& dir = scratch.path();
  const std::string good = Generate(dir, "good.vsf", {"jo"});
  const std::string ypla = Generate(dir, "ypla.vsf", {"ypla"});
  // Declared before the object, so it is still alive for steps logged while the object is
  // destroyed.
  std::vector<std::string> log;
  RecordingOpeners openers = RecordingOpeners::Default();
  openers.magazine = [&](const std::string& path) {
    MagazineVolumeEnv env;
    // Every request gets a new device, but all of them append to the same log, which puts the
    // steps of separate devices in one order.
    env.device = [&](const std::string&) { return std::make_unique<ScriptedVolume>(&log); };
    // Waiting is replaced by nothing, so the test does not depend on real time.
    env.sleep = [](int) {};
    return MagazineRecording::Open(path, env);
  };
  ObjectPtr obj = NewObject();
  obj->SetOpeners(openers);
  ASSERT_EQ(Opened(obj.get(), good).code, -1);
  const std::vector<std::string> atOpen = {"open", "prevent", "close"};
  EXPECT_EQ(log, atOpen);
  // A second open closes the magazine first: its volume steps run once.
  ASSERT_EQ(Opened(obj.get(), good).code, -1);
  const std::vector<std::string> twice = {"open", "prevent", "close", "open",    "lock", "dismount",
                                          "allow", "close",  "open",  "prevent", "close"};
  // Three steps for the first open, five for closing that magazine and three for the second open
  // make 11 entries.
  EXPECT_EQ(log, twice);
  obj->Close();
  // Close adds the same number of steps as the implicit close above, 11 + 5 = 16. Only the count
  // is checked here.
  EXPECT_EQ(log.size(), twice.size() + 5);
  // A magazine given up in the magazine stage is released, not dismounted.
  log.clear();
  EXPECT_EQ(Opened(obj.get(), ypla).code, 206);
  // The prevent of the open is still paired with an allow, so a refused magazine does not leave
  // its medium held; lock and dismount are absent.
  const std::vector<std::string> released = {"open", "prevent", "close", "open", "allow", "close"};
  EXPECT_EQ(log, released);
}

namespace {

// Converts one frame of the current segment and returns the buffer. It moves the object's current
// frame and leaves it there.
std::vector<int32_t> Dib(qxfc_impl::CQxVsffFc* obj, int32_t frame) {
  std::vector<int32_t> buf;
  EXPECT_EQ(CodeOf([&] {
              obj->put_CurrentFrame(frame);
              int32_t size = 0;
              obj->GetConvImage(2, &size, nullptr);
              // Filling with zeros fixes the up to three bytes past size, so whole vectors can be
              // compared.
              buf.assign(std::size_t(size + 3) / 4, 0);
              obj->ConvertDIBitmap(buf.data(), size);
            }),
            -1);
  return buf;
}

}  // namespace

TEST(MagazineObject, ScenesCopyIntoVsffFiles) {
  const zen::testing::ScratchDir scratch("qxfc-magazine-");
  const std::filesystem::path& dir = scratch.path();
  const std::string m3 = Generate(dir, "m3.vsf", {"jo", "dav7", "d5w"});
  ObjectPtr obj = NewObject();
  ASSERT_EQ(Opened(obj.get(), m3).code, -1);
  // The segment chosen here is the one written out, and it stays current for the comparison at the
  // end.
  ASSERT_EQ(CodeOf([&] { obj->put_CurrentSegment(1); }), -1);
  const std::string copy = (dir / "s1.vsf").string();
  BSTR target = SysAllocString(std::u16string(copy.begin(), copy.end()).c_str());
  std::string message;
  // The scene starts at frame -5, so a range from -6 is one frame too long. It must be refused
  // before the target file is created.
  EXPECT_EQ(CodeOf([&] { obj->WriteVsff(target, -6, 4); }, &message), 215);
  EXPECT_EQ(message, "WriteVsff range error.");
  EXPECT_FALSE(std::filesystem::exists(copy));
  // Frames -2 to 3 are copied, which makes 3 - (-2) + 1 = 6 frames in the new file.
  ASSERT_EQ(CodeOf([&] { obj->WriteVsff2(target, 0, -2, 0, 3); }), -1);
  SysFreeString(target);
  ObjectPtr again = NewObject();
  ASSERT_EQ(Opened(again.get(), copy).code, -1);
  int16_t kind = 0;
  again->get_FileType(&kind);
  // The copy opens as kind 1, whereas the magazine it came from has kind 2.
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(Get(again.get(), &qxfc_impl::CQxVsffFc::get_NumFrames), 6);
  // The copy keeps the source's frame numbers, so the same number must give the same picture in
  // both objects. Both ends of the range and frame 0 are compared.
  for (int32_t f : {-2, 0, 3}) EXPECT_EQ(Dib(again.get(), f), Dib(obj.get(), f)) << f;
}
