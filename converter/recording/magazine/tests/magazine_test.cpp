/*
 * Tests the magazine from single image objects and scene records up to opening, selecting and
 * copying scenes. The file tests mostly build a magazine in memory with magzgen, in places cut or
 * alter its bytes, write it to a scratch folder and open it as a DataMagazine or a recording. The
 * DataMagazine cases follow its order of use: Open, CheckScene for the scene, then GetScene and
 * the loads or frame reads. Offsets are written as plain numbers of the generated layout, so a
 * change in record sizes or in the generator shows up here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MagzGen.h"
#include "magazine/DataMagazine.h"
#include "scratch_dir.h"
#include "zen/base/trace.h"

namespace fs = std::filesystem;

namespace {

magzgen::Options Scenes(std::initializer_list<const char*> args) {
  magzgen::Options o;
  for (const char* a : args) {
    magzgen::Scene s;
    std::string err;
    // ASSERT cannot be used in a function that returns a value, so a scene text that does not
    // parse is reported and the test goes on with what was parsed.
    EXPECT_TRUE(magzgen::ParseScene(a, s, err)) << err;
    o.scenes.push_back(s);
  }
  return o;
}

class MagazineTest : public ::testing::Test {
 protected:
  std::string Write(const std::vector<uint8_t>& bytes, const char* name = "m.vsf") {
    const std::string p = (dir_ / name).string();
    // The stream is a temporary, so the file is flushed and closed before the path is returned. A
    // second call with the same name in one test replaces the file.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }

  // This must be declared before dir_, which refers into it: members are initialised in the order
  // of declaration.
  const zen::testing::ScratchDir scratch_{"magazine_"};
  const fs::path& dir_ = scratch_.path();
};

}  // namespace

TEST(ImageObjectTest, SizesFromGeometryAndFailedAllocations) {
  struct Case {
    int32_t w, h;
    int16_t bits;
    int32_t bytes;
  } cases[] = {{100, 10, 16, 2000}, {100, 10, 12, 1500}, {3, 3, 12, 13}, {0, 0, 16, 0}};
  // The size is width * height * bits / 8, rounded down: 3 * 3 * 12 is 108 bits and gives 13
  // bytes. The empty image must still have a non-null buffer, because null is how a failed
  // allocation shows.
  for (const auto& c : cases) {
    IMGObject img(c.w, c.h, 1, c.bits, 1, 1);
    EXPECT_EQ(img.ByteSize(), c.bytes);
    ASSERT_NE(img.Data(), nullptr);
    for (int32_t i = 0; i < c.bytes; ++i) ASSERT_EQ(img.Data()[i], 0);
    EXPECT_STREQ(img.RuntimeClassName(), "IMGObject");
  }
  // A geometry past 32 bits fails the allocation rather than wrapping.
  IMGObject huge(65536, 65536, 1, 16, 1, 1);
  // 65536 * 65536 * 2 bytes is 2 to the power 33, which would wrap to 0 in 32 bits.
  EXPECT_EQ(huge.Data(), nullptr);
  // The forced failure is used up by one allocation, so the object after it gets its buffer again.
  MemoryObject::FailNextAllocation();
  IMGObject failed(16);
  EXPECT_EQ(failed.Data(), nullptr);
  IMGObject next(16);
  EXPECT_NE(next.Data(), nullptr);
  EXPECT_EQ(next.Attribute1(), 1);
}

TEST(ImageObjectTest, SingleSampleCopy) {
  IMGObject one(2, 2, 1, 8, 1, 1);
  // With one sample per pixel the object itself comes back, so this result must not go into a
  // unique_ptr as the copies below do.
  EXPECT_EQ(one.SingleSample(false), &one);
  IMGObject rgb(2, 1, 3, 24, 1, 1);
  // The bytes 1 to 6 form two pixels of three samples, so the first samples are 1 and 4 and the
  // third ones 3 and 6.
  for (int i = 0; i < 6; ++i) rgb.Data()[i] = uint8_t(i + 1);
  std::unique_ptr<MemoryObject> first(rgb.SingleSample(false));
  std::unique_ptr<MemoryObject> third(rgb.SingleSample(true));
  ASSERT_EQ(first->ByteSize(), 2);
  EXPECT_EQ(first->Data()[0], 1);
  EXPECT_EQ(first->Data()[1], 4);
  EXPECT_EQ(third->Data()[0], 3);
  EXPECT_EQ(third->Data()[1], 6);
}

namespace {
// Records made here stand for converted ones, so the Put helpers write numbers in host order.
SceneRecord HostRecord(std::size_t n) { return SceneRecord(n, 0); }
void PutS32(SceneRecord& r, std::size_t o, int32_t v) { std::memcpy(r.data() + o, &v, 4); }
void PutU16(SceneRecord& r, std::size_t o, uint16_t v) { std::memcpy(r.data() + o, &v, 2); }
}  // namespace

TEST(SceneObjectTest, CurrentFrameIsFrameZeroClampedIntoTheRange) {
  struct Case {
    int32_t begin, end, current;
  } cases[] = {{-100, 200, 0}, {50, 80, 50}, {-80, -20, -20}};
  // The ranges lie around, after and before frame 0. One record serves both families because they
  // keep the begin at 188 and the end at 192.
  for (const auto& c : cases) {
    JoObject jo;
    SceneRecord r = HostRecord(JoObject::kConditionsSize);
    PutS32(r, 188, c.begin);
    PutS32(r, 192, c.end);
    jo.SetConditionsRecord(r);
    EXPECT_EQ(jo.CurrentFrame(), c.current) << c.begin << ".." << c.end;
    EXPECT_EQ(jo.BeginFrame(), c.begin);
    D5wObject d5;
    d5.SetConditionsRecord(r);
    EXPECT_EQ(d5.CurrentFrame(), c.current);
  }
}

TEST(SceneObjectTest, ShutterTexts) {
  struct Case {
    int16_t code;
    const char* text;
  } cases[] = {{3, "OPEN   "}, {9, "1/250  "}, {11, "ER=0B  "}, {-1, "ER=FFFFFFFF  "}, {0, "NONE   "}};
  for (const auto& c : cases) {
    JoObject jo;
    SceneRecord cond = HostRecord(JoObject::kConditionsSize);
    PutU16(cond, 1440, uint16_t(c.code));
    SceneRecord fsz = HostRecord(JoObject::kFrameSizeSize);
    uint32_t v = 250;
    // Offset 144 is where code 9 finds its value; the other codes must give their text regardless
    // of it.
    std::memcpy(fsz.data() + 144, &v, 4);
    jo.SetConditionsRecord(cond);
    jo.SetFrameSizeRecord(fsz);
    EXPECT_EQ(jo.ShutterText(), c.text) << c.code;
  }
  // Vd6 reads its own word at 1446, where 0 means open, while code 0 of the Jo table reads NONE.
  Vd6Object vd6;
  vd6.SetConditionsRecord(HostRecord(JoObject::kConditionsSize));
  EXPECT_EQ(vd6.ShutterText(), "OPEN");
}

TEST(SceneObjectTest, H8ChannelMapNumbersOnlyTheFirst32SetBits) {
  H8Object h8;
  SceneRecord x = HostRecord(48);
  // A zero in this word would leave the map empty whatever bits follow.
  PutU16(x, 18, 1);
  PutU16(x, 32, 0xFFFF);
  PutU16(x, 34, 0xFFFF);
  // Together 16 + 16 + 8 = 40 bits are set, eight more than get a number, so positions 32 to 39
  // must stay 0 although their bits are set.
  PutU16(x, 36, 0x00FF);
  h8.SetExtraRecord(x, 0);
  const auto& map = h8.ChannelMap();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(map[std::size_t(i)], i + 1);
  for (int i = 32; i < 128; ++i) EXPECT_EQ(map[std::size_t(i)], 0);
  // The runtime class name stays that of the base class, so it cannot tell an H8 object from a D5w
  // one; a dynamic_cast can.
  EXPECT_STREQ(h8.RuntimeClassName(), "D5wObject");
}

TEST_F(MagazineTest, OneJoSceneLaidOutByHand) {
  const auto bytes = magzgen::Build(Scenes({"jo"}));
  // The scene starts at 512, its general record at 1026, the conditions at 3074, the FPN block at
  // 4738 (32 bytes of header, 1024 of data), the frame-size record at 5794 and the frames at 6626.
  // Ten frames of 1024 bytes, -5 to 4, end at 16866.
  ASSERT_EQ(bytes.size(), 16866u);
  const std::string path = Write(bytes);
  DataMagazine m("", path);
  ASSERT_EQ(m.Open(), 1);
  ASSERT_EQ(m.SceneCount(), 1);
  ASSERT_EQ(m.CheckScene(0), 0);
  EXPECT_TRUE(m.IsJoScene(0));
  auto* jo = dynamic_cast<JoObject*>(m.GetScene(0));
  ASSERT_NE(jo, nullptr);
  EXPECT_EQ(jo->FrameLength(), 1024);
  EXPECT_EQ(jo->BeginFrame(), -5);
  ASSERT_EQ(m.LoadSceneFpn(0, jo), 0);
  ASSERT_NE(jo->FpnImage(), nullptr);
  // The image is twice as large as the 64 x 16 bytes stored in the file; the comparison below
  // covers those stored bytes.
  EXPECT_EQ(jo->FpnImage()->ByteSize(), 2 * 64 * 16);
  EXPECT_EQ(0, std::memcmp(jo->FpnImage()->Data(), bytes.data() + 4738 + 32, 64 * 16));
  ASSERT_EQ(m.ReadJoFrame(0, 3, jo), 0);
  ASSERT_NE(jo->FrameImage(), nullptr);
  ASSERT_EQ(jo->FrameImage()->ByteSize(), 1024);
  // Frame 3 is eight frames after -5, and 6626 + 8 * 1024 = 14818.
  EXPECT_EQ(0, std::memcmp(jo->FrameImage()->Data(), bytes.data() + 14818, 1024));
  ASSERT_EQ(m.ReadJoFrame(0, -5, jo), 0);
  EXPECT_EQ(0, std::memcmp(jo->FrameImage()->Data(), bytes.data() + 6626, 1024));
  // Outside the recorded range: nothing is read.
  for (int32_t f : {-6, 5}) {
    // These are the frames just before and just after the range. The image of the earlier read
    // must be gone as well, so that it cannot be taken for the refused frame.
    EXPECT_EQ(m.ReadJoFrame(0, f, jo), -2) << f;
    EXPECT_EQ(jo->FrameImage(), nullptr);
  }
  // A scene number outside the directory throws, unlike a listed scene of unknown kind, for which
  // GetScene returns null.
  EXPECT_THROW(m.GetScene(1), std::out_of_range);
  EXPECT_THROW(m.GetScene(-1), std::out_of_range);
}

TEST_F(MagazineTest, ThreeKindsPositionsAndSceneList) {
  const auto bytes = magzgen::Build(Scenes({"jo", "dav7", "d5w"}));
  auto be32 = [&](std::size_t o) {
    return (uint32_t(bytes[o]) << 24) | (uint32_t(bytes[o + 1]) << 16) | (uint32_t(bytes[o + 2]) << 8) | bytes[o + 3];
  };
  // Directory entries are 64 bytes long and start at byte 32. The second position is 0x4000 above
  // the first, just as the second scene at 16896 lies 16384 bytes after the first at 512; the
  // first scene ends at 16866 and the next begins at the following multiple of 512.
  EXPECT_EQ(be32(32 + 16), 0x100000u);
  EXPECT_EQ(be32(96 + 16), 0x104000u);
  EXPECT_EQ(be32(160 + 16), 0x12E800u);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 16896, "\0\0\0\0\0\0\0\0", 6));  // a Jo header
  EXPECT_EQ(0, std::memcmp(bytes.data() + 191488, "d5w ", 4));
  DataMagazine m("", Write(bytes));
  ASSERT_EQ(m.Open(), 1);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m.CheckScene(i), 0) << i;
  EXPECT_TRUE(m.IsJoScene(0));
  EXPECT_TRUE(m.IsDav7Scene(1));
  EXPECT_TRUE(m.IsD5wScene(2));
  // The text starts with the scene count, and an entry ends with its first and last frame, -5 and
  // 4. The dav7 scene is listed under the name VD6.
  EXPECT_EQ(m.SceneListText(),
            "3/jo   A 1 1000 24/01/02 03:04:05 -5 4/VD6  B 2 1000 24/01/02 03:04:06 -5 4/"
            "d5w  C 3 1000 24/01/02 03:04:07 -5 4/");
  auto* d5 = dynamic_cast<D5wObject*>(m.GetScene(2));
  ASSERT_NE(d5, nullptr);
  EXPECT_FALSE(d5->Invalid());
  // A D5w scene has no FPN to load: nothing happens.
  EXPECT_EQ(m.LoadSceneFpn(2, d5), 0);
  auto* vd6 = dynamic_cast<Vd6Object*>(m.GetScene(1));
  ASSERT_NE(vd6, nullptr);
  ASSERT_EQ(m.ReadDav7Frame(1, 0, vd6), 0);
  // The dav7 scene is generated with 240 lines of 64 bytes, against 16 lines for the jo scene.
  EXPECT_EQ(vd6->FrameImage()->ByteSize(), 64 * 240);
}

TEST_F(MagazineTest, OtherKindsInTheSceneList) {
  const auto bytes = magzgen::Build(Scenes({"ypla", "h8", "Jo", "d5w,bad", "D5"}));
  DataMagazine m("", Write(bytes));
  ASSERT_EQ(m.Open(), 1);
  // A damaged D5w scene passes CheckScene too; its state shows only in the object, which is
  // invalid and has empty records.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(m.CheckScene(i), 0) << i;
  EXPECT_TRUE(m.IsYplaScene(0));
  EXPECT_TRUE(m.IsH8Scene(1));
  EXPECT_TRUE(m.IsJoScene(2));
  auto* bad = dynamic_cast<D5wObject*>(m.GetScene(3));
  ASSERT_NE(bad, nullptr);
  EXPECT_TRUE(bad->Invalid());
  EXPECT_TRUE(bad->General().empty());
  EXPECT_TRUE(bad->Conditions().empty());
  EXPECT_TRUE(bad->Settings().empty());
  auto* h8 = dynamic_cast<H8Object*>(m.GetScene(1));
  ASSERT_NE(h8, nullptr);
  // Position 31 gets the last number, 32, and the next position stays 0.
  EXPECT_EQ(h8->ChannelMap()[31], 32);
  EXPECT_EQ(h8->ChannelMap()[32], 0);
  // The scene made as ypla is listed as Ex, Jo as jo and D5 as d5w. The invalid scene keeps its
  // place in the list, with fixed values instead of record data.
  EXPECT_EQ(m.SceneListText(),
            "5/Ex   A 1 1000 24/01/02 03:04:05 -5 4/h8   B 2 1000 24/01/02 03:04:06 -5 4/"
            "jo   C 3 1000 24/01/02 03:04:07 -5 4/d5w  -1 -1 0 00/00/00 00:00:00 0 -1/"
            "d5w  E 5 1000 24/01/02 03:04:09 -5 4/");
}

TEST_F(MagazineTest, FailuresAreResultCodes) {
  {
    auto o = Scenes({"jo"});
    // The scene itself is still written, and only the count in the volume header says 0.
    o.count = 0;
    DataMagazine m("", Write(magzgen::Build(o), "count0.vsf"));
    EXPECT_EQ(m.Open(), 0);
    // No directory, yet a magazine by its header and first entry.
    EXPECT_TRUE(m.IsRecognised());
    EXPECT_EQ(m.StoredSceneCount(), 0u);
  }
  {
    DataMagazine m("", Write(magzgen::Build(Scenes({"Sync"})), "sync.vsf"));
    // Opening does not depend on the type codes, so an unknown one fails only when its scene is
    // checked.
    ASSERT_EQ(m.Open(), 1);
    EXPECT_EQ(m.CheckScene(0), -2);
    EXPECT_EQ(m.Failure(), "scene 0: the directory entry's type code \"Sync\" names no scene kind");
    EXPECT_EQ(m.GetScene(0), nullptr);
    EXPECT_EQ(m.SceneListText(), "1/??? -1 -1 0 00/00/00 00:00:00 0 -1/");
  }
  {
    // The 160 bytes are the 32-byte volume header and two entries of 64 bytes.
    auto bytes = magzgen::Build(Scenes({"jo", "jo"}));
    bytes.resize(100);  // the directory needs 160 bytes
    DataMagazine m("", Write(bytes, "cut.vsf"));
    EXPECT_EQ(m.Open(), 0);
  }
  {
    auto bytes = magzgen::Build(Scenes({"jo"}));
    bytes.resize(4738 + 32 + 100);  // cut inside the FPN block
    DataMagazine m("", Write(bytes, "fpn.vsf"));
    ASSERT_EQ(m.Open(), 1);
    // The frame-size record lies past the cut: a short read.
    EXPECT_EQ(m.CheckScene(0), -2);
    auto* jo = dynamic_cast<JoObject*>(m.GetScene(0));
    ASSERT_NE(jo, nullptr);
    // Without its frame-size record the scene object still exists, but its frame length stays 0.
    EXPECT_EQ(jo->FrameLength(), 0);
    EXPECT_EQ(m.LoadSceneFpn(0, jo), -2);
    EXPECT_EQ(jo->FpnImage(), nullptr);
  }
  {
    auto bytes = magzgen::Build(Scenes({"jo"}));
    // The file keeps three whole frames, -5 to -3, and 10 bytes of frame -2.
    bytes.resize(6626 + 1024 * 3 + 10);  // frames cut short
    DataMagazine m("", Write(bytes, "frames.vsf"));
    ASSERT_EQ(m.Open(), 1);
    ASSERT_EQ(m.CheckScene(0), 0);
    auto* jo = dynamic_cast<JoObject*>(m.GetScene(0));
    EXPECT_EQ(m.ReadJoFrame(0, -3, jo), 0);
    EXPECT_EQ(m.ReadJoFrame(0, -2, jo), -2);
    // The failed read must drop the image that frame -3 left behind.
    EXPECT_EQ(jo->FrameImage(), nullptr);
  }
  {
    DataMagazine m("", (dir_ / "missing.vsf").string());
    EXPECT_EQ(m.Open(), 0);
  }
  {
    // A folder, and a FIFO with no writer, whose open would wait for one:
    // neither is a magazine. A reader that waits ends the test at the alarm.
    fs::create_directories(dir_ / "folder.vsf");
    ASSERT_EQ(::mkfifo((dir_ / "fifo.vsf").c_str(), 0600), 0);
    ::alarm(60);
    for (const char* name : {"folder.vsf", "fifo.vsf"}) {
      DataMagazine m("", (dir_ / name).string());
      EXPECT_EQ(m.Open(), 0) << name;
    }
    ::alarm(0);
  }
}

TEST_F(MagazineTest, FpnBlockLargerThanItsSizeOrTheFile) {
  auto o = Scenes({"jo,fpn=64x16"});
  auto bytes = magzgen::Build(o);
  // FPN height 0x7FFF: far more data than the block holds.
  bytes[4738 + 16] = 0x7F;
  bytes[4738 + 17] = 0xFF;
  DataMagazine m("", Write(bytes));
  ASSERT_EQ(m.Open(), 1);
  ASSERT_EQ(m.CheckScene(0), 0);
  auto* jo = dynamic_cast<JoObject*>(m.GetScene(0));
  // 64 x 32767 asks for 2097088 bytes, while the block has 1024 bytes of data and the whole file
  // 16866. CheckScene has passed, so the refusal has to come from the load itself.
  EXPECT_EQ(m.LoadSceneFpn(0, jo), -2);
  EXPECT_EQ(jo->FpnImage(), nullptr);
}

TEST_F(MagazineTest, AuxiliaryRecord) {
  const std::string path = Write(magzgen::Build(Scenes({"jo"})));
  // Nine bytes are too few for the auxiliary record and make Open fail, although the magazine file
  // is the same one that opens with the 60-byte record below.
  std::ofstream(dir_ / "short.aux") << "too short";
  DataMagazine shortAux((dir_ / "short.aux").string(), path);
  EXPECT_EQ(shortAux.Open(), 0);
  std::ofstream(dir_ / "full.aux") << std::string(60, 'x');
  DataMagazine fullAux((dir_ / "full.aux").string(), path);
  EXPECT_EQ(fullAux.Open(), 1);
}

TEST_F(MagazineTest, ByteOrderToggle) {
  const auto bytes = magzgen::Build(Scenes({"jo", "dav7"}));
  DataMagazine m("", Write(bytes));
  ASSERT_EQ(m.Open(), 1);
  // Both scenes use the same record offsets relative to their start, and differ in the length of
  // the FPN block.
  const std::size_t scene[] = {512, 16896};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(m.CheckScene(i), 0);
    auto* jo = dynamic_cast<JoObject*>(m.GetScene(i));
    // Stored bytes, with the year reduced as the load does.
    auto stored = [&](std::size_t off, std::size_t n) {
      std::vector<uint8_t> v(bytes.begin() + std::ptrdiff_t(off), bytes.begin() + std::ptrdiff_t(off + n));
      return v;
    };
    const std::size_t P = scene[i];
    auto gen = stored(P + 514, 1960);
    auto cond = stored(P + 514 + 2048, 1632);
    cond[196] = uint8_t(cond[196] % 100);
    // The FPN block is a 32-byte header plus 64 x 16 or 64 x 240 bytes of data; the frame-size
    // record follows it.
    const std::size_t F = i == 0 ? 1056 : 15392;
    auto fsz = stored(P + 514 + 2048 + 1664 + F, 800);
    // dav7: the words at 1444-1449 stay in host order; set one to see it.
    uint8_t* c = jo->ConditionsRecord();
    if (i == 1) {
      c[1446] = 0x34;
      c[1447] = 0x12;
    }
    // A copy is taken because the toggle changes the record in place, behind the pointer c.
    const std::vector<uint8_t> hostCond(c, c + 1632);
    m.ToggleSceneByteOrder(jo);
    EXPECT_EQ(0, std::memcmp(jo->GeneralRecord(), gen.data(), 1960));
    EXPECT_EQ(0, std::memcmp(jo->FrameSizeRecord(), fsz.data(), 800));
    if (i == 1) {
      EXPECT_EQ(c[1446], 0x34);
      // The expected bytes get the planted word unswapped, since the toggle must not touch it.
      cond[1446] = 0x34;
      cond[1447] = 0x12;
    }
    EXPECT_EQ(0, std::memcmp(c, cond.data(), 1632));
    m.ToggleSceneByteOrder(jo);
    EXPECT_EQ(0, std::memcmp(c, hostCond.data(), 1632));
    if (i == 1) {
      // The bytes 0x34 and 0x12 read as 0x1234 on a little-endian host. The word has survived both
      // toggles.
      EXPECT_EQ(dynamic_cast<Vd6Object*>(jo)->ShutterValue(), 0x1234);
    }
  }
}

namespace {

// Records every request; the drive type and the lock's outcome are set.
struct ScriptedDevice : VolumeDeviceApi {
  // The log belongs to the test and must outlive the device, because it is read after the magazine
  // has destroyed its devices.
  ScriptedDevice(std::vector<std::string>* log, int type, bool lockOk, bool opens)
      : log(log), type(type), lockOk(lockOk), opens(opens) {}
  int DriveType() override { return type; }
  bool Open() override {
    log->push_back("open");
    return opens;
  }
  bool LockOnce() override {
    log->push_back("lock");
    return lockOk;
  }
  bool Dismount() override {
    log->push_back("dismount");
    // The dismount shares the lock's outcome, so one flag describes a busy volume.
    return lockOk;
  }
  bool PreventRemoval(bool p) override {
    log->push_back(p ? "prevent" : "allow");
    return true;
  }
  void Close() override { log->push_back("close"); }
  // A device that did not open reports 13, a busy one 16; both numbers are looked for in the trace
  // text later on.
  int LastError() const override { return !opens ? 13 : lockOk ? 0 : 16; }
  std::vector<std::string>* log;
  int type;
  bool lockOk, opens;
};

}  // namespace

TEST_F(MagazineTest, VolumeSequences) {
  const std::string path = Write(magzgen::Build(Scenes({"jo"})));
  struct Case {
    const char* name;
    int type;
    bool lockOk;
    bool skip;
    std::string file;
    std::vector<std::string> expected;
    int sleeps;
  } cases[] = {
      {"removable", 2, true, false, path,
       {"open", "prevent", "close", "open", "lock", "dismount", "allow", "close"}, 0},
      {"fixed", 3, true, false, path, {"open", "close", "open", "allow", "close"}, 0},
      {"remote", 4, true, false, path, {}, 0},
      {"skipped", 2, true, true, path, {"open", "prevent", "close", "open", "allow", "close"}, 0},
  };
  // The first open and close belong to Open, the later requests to the magazine's destruction, so
  // the log is compared after the inner block ends. Type 2 gets the full sequence, type 3 is
  // opened but neither locked nor dismounted, and type 4 gets no request.
  for (const auto& c : cases) {
    std::vector<std::string> log;
    int sleeps = 0;
    MagazineVolumeEnv env;
    env.device = [&](const std::string&) { return std::make_unique<ScriptedDevice>(&log, c.type, c.lockOk, true); };
    env.sleep = [&](int ms) {
      // The lock succeeds at once in these four cases, so the pause should not be called at all;
      // if it were, its length would be checked too.
      EXPECT_EQ(ms, 500);
      ++sleeps;
    };
    {
      DataMagazine m("", c.file, env);
      EXPECT_EQ(m.Open(), 1);
      // This comes after Open, so removal is still prevented and later allowed again, and just the
      // lock and the dismount drop out.
      if (c.skip) m.SkipLockAndDismount();
    }
    EXPECT_EQ(log, c.expected) << c.name;
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
  }
  // Busy: 20 lock attempts, 20 pauses, then the dismount is still tried;
  // its failure and the other messages go to the trace.
  const std::string tracePath = (dir_ / "trace.txt").string();
  ::setenv("ZENTARO_TRACE", tracePath.c_str(), 1);
  // The trace is reconfigured after the variable changes so that the messages of the following
  // magazines go to the file.
  zen::TraceReconfigure();
  std::vector<std::string> log;
  int sleeps = 0;
  MagazineVolumeEnv env;
  env.device = [&](const std::string&) { return std::make_unique<ScriptedDevice>(&log, 2, false, true); };
  env.sleep = [&](int) { ++sleeps; };
  { DataMagazine m("", path, env); EXPECT_EQ(m.Open(), 1); }
  // The lock never succeeds here, so the attempts must stop by themselves. A pause follows the
  // last attempt as well, which makes the two counts equal.
  EXPECT_EQ(std::count(log.begin(), log.end(), "lock"), 20);
  EXPECT_EQ(sleeps, 20);
  EXPECT_EQ(std::count(log.begin(), log.end(), "dismount"), 1);
  // A failed dismount must not keep the device from being closed.
  EXPECT_EQ(log.back(), "close");
  // A device that does not open: nothing is requested, the magazine opens.
  std::vector<std::string> closedLog;
  MagazineVolumeEnv closedEnv;
  closedEnv.device = [&](const std::string&) { return std::make_unique<ScriptedDevice>(&closedLog, 2, true, false); };
  { DataMagazine m("", path, closedEnv); EXPECT_EQ(m.Open(), 1); }
  // One attempt comes from Open and one from the destruction. Neither is followed by a close, as
  // nothing was opened.
  EXPECT_EQ(closedLog, (std::vector<std::string>{"open", "open"}));
  { DataMagazine m("", path); EXPECT_EQ(m.Open(), 1); }  // no device known: unknown drive type
  ::unsetenv("ZENTARO_TRACE");
  // The trace is turned away from the file before it is read back, and later tests do not write to
  // it.
  zen::TraceReconfigure();
  std::ifstream traced(tracePath);
  const std::string trace{std::istreambuf_iterator<char>(traced), {}};
  EXPECT_NE(trace.find("cannot dismount volume[16]"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Error 13: CreateFile"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Cannot eject.  Drive type is incorrect."), std::string::npos) << trace;
  // A file that does not open as a magazine makes no volume request.
  log.clear();
  {
    auto o = Scenes({"jo"});
    o.count = 0;
    DataMagazine m("", Write(magzgen::Build(o), "zero.vsf"), env);
    EXPECT_EQ(m.Open(), 0);
  }
  // The environment is the busy one from above, whose devices write to this log, so an empty log
  // means that no device was even opened.
  EXPECT_TRUE(log.empty());
}

#include "object/Recording.h"

TEST_F(MagazineTest, OpenRecordingSelectsScenes) {
  const auto bytes = magzgen::Build(Scenes({"jo", "dav7", "d5w"}));
  Recording rec = openRecording(Write(bytes), true, 1);
  // get_if returns null for another alternative, so a file opened by a different reader fails at
  // the assertion instead of throwing.
  auto* m = std::get_if<std::unique_ptr<MagazineRecording>>(&rec);
  ASSERT_NE(m, nullptr);
  MagazineRecording& r = **m;
  EXPECT_EQ(r.SceneCount(), 3);
  EXPECT_EQ(r.CurrentScene(), 0);
  EXPECT_EQ(r.GetGen()->GetDeviceType(), std::string("jo  ", 4));
  EXPECT_EQ(r.GetPlay()->GetBlockBegin(0), -5);
  EXPECT_EQ(r.GetPlay()->GetBlockEnd(0), 4);
  EXPECT_EQ(r.GetFsz()->GetWidth(), 64);
  EXPECT_EQ(r.GetFsz()->GetHeight(), 16);
  EXPECT_EQ(r.GetFpn()->GetFpnWidth(), 64);
  const uint8_t* f = r.ReadFrame(3);
  ASSERT_NE(f, nullptr);
  // This is the same jo scene as in the hand-computed layout, with frame 3 at byte 14818.
  EXPECT_EQ(0, std::memcmp(f, bytes.data() + 14818, 1024));
  EXPECT_EQ(r.ReadFrame(5), nullptr);
  // The records went through the stored order and back.
  EXPECT_EQ(r.Scene()->BeginFrame(), -5);
  r.SelectScene(1);
  EXPECT_NE(dynamic_cast<const Vd6Play*>(r.GetPlay()), nullptr);
  EXPECT_EQ(r.GetFsz()->GetHeight(), 240);
  // Returns the code of the refusal, or 0 when the scene could be selected.
  auto code = [&](int scene) {
    try {
      r.SelectScene(scene);
    } catch (const kzvException& e) {
      return e.GetCode();
    }
    return 0;
  };
  // A D5w scene is refused by its kind with 206, a number outside 0 to 2 with 215. A refusal must
  // leave the earlier choice whole: scene 1 is still current and its 240 lines are still the ones
  // reported.
  EXPECT_EQ(code(2), 206);
  EXPECT_EQ(r.CurrentScene(), 1);
  EXPECT_EQ(code(3), 215);
  EXPECT_EQ(code(-1), 215);
  EXPECT_EQ(r.CurrentScene(), 1);
  EXPECT_EQ(r.GetFsz()->GetHeight(), 240);
}

// A magazine cut short between a scene's header and its frame data opens
// its other scenes; the scene that cannot be read is refused, with why, when
// it is chosen (as a scene cut inside its frames reads no frame past the
// cut).
TEST_F(MagazineTest, ASceneCutBeforeItsFramesIsRefusedWhenChosen) {
  // Two frames of 1024 bytes end scene 0 at 8674. Scene 1 starts at the next multiple of 512,
  // 8704, and its frames 6114 bytes later, at 14818.
  auto bytes = magzgen::Build(Scenes({"jo,frames=2", "jo,frames=2"}));
  bytes.resize(14817);  // scene 1's frame data would begin at 14818
  const std::string path = Write(bytes, "cut-between.vsf");
  std::unique_ptr<MagazineRecording> r;
  try {
    r = MagazineRecording::Open(path);
  } catch (const kzvException& e) {
    FAIL() << "refused whole: " << e.GetCode() << " " << e.What();
  }
  ASSERT_EQ(r->SceneCount(), 2);
  EXPECT_EQ(r->CurrentScene(), 0);
  // The first frame number comes from the play record, so the test does not depend on where a
  // two-frame scene starts counting.
  const int32_t first = r->GetPlay()->GetBlockBegin(0);
  EXPECT_NE(r->ReadFrame(first), nullptr);
  const std::string why =
      "scene 1: the frame data would begin at byte 14818, past the end of the file (14817 bytes): the scene "
      "header's record lengths";
  try {
    r->SelectScene(1);
    // Without this line a selection that does not throw would pass unnoticed.
    ADD_FAILURE() << "scene 1 was chosen";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 205);
    EXPECT_NE(std::string(e.What()).find(why), std::string::npos) << e.What();
  }
  // Scene 0 stays chosen and readable.
  EXPECT_EQ(r->CurrentScene(), 0);
  // Reading once more shows that the failed selection did not disturb the open scene.
  EXPECT_NE(r->ReadFrame(first), nullptr);
}

TEST_F(MagazineTest, AFrameLargerThanTheFileIsRefusedBeforeTheSceneIsSelected) {
  auto bytes = magzgen::Build(Scenes({"jo"}));
  ASSERT_EQ(bytes.size(), 16866u);
  // The frame-size record's window (right edge in 4-pixel units, bottom
  // line) made 8192 x 8192: 64 MiB per frame in a 16 KiB file.
  const std::size_t fsz = 5794;
  // The words are stored big-endian, so their low bytes come second. Both must be 16, for 64 bytes
  // a line and 16 lines, or the offset no longer points at the window.
  ASSERT_EQ(bytes[fsz + 73], 16);
  ASSERT_EQ(bytes[fsz + 75], 16);
  // 0x0800 is 2048 units of 4, so 8192 bytes a line, and 0x2000 is 8192 lines. The product
  // 67108864 must appear in the message next to the file's size.
  bytes[fsz + 72] = 0x08, bytes[fsz + 73] = 0x00;
  bytes[fsz + 74] = 0x20, bytes[fsz + 75] = 0x00;
  const std::string path = Write(bytes, "huge-frame.vsf");
  try {
    MagazineRecording::Open(path);
    ADD_FAILURE() << "opened";
  } catch (const kzvException& e) {
    EXPECT_EQ(e.GetCode(), 205);
    const std::string why = e.GetMessage();
    EXPECT_NE(why.find(path), std::string::npos) << why;
    EXPECT_NE(why.find("67108864"), std::string::npos) << why;
    EXPECT_NE(why.find("16866"), std::string::npos) << why;
  }
}

TEST_F(MagazineTest, RefusedMagazinesGoOnToTheRawReader) {
  // A file whose volume header and first directory entry are a magazine's
  // is a magazine: its own refusal is reported (scene 0 of a kind that
  // cannot be selected, a Sync scene, a scene count that names no scene or
  // a directory the file cannot hold). Only a file that is no magazine at
  // all goes on to the raw reader, whose refusal is reported; a raw image
  // file's tag keeps a file from being taken for a magazine whatever its
  // header words spell. "%" stands for the file.
  auto zero = Scenes({"jo"});
  zero.count = 0;
  auto many = Scenes({"jo"});
  // The 574032 bytes expected below are the 32-byte header and 574 bytes for each of the 1000
  // scenes, 64 of them the directory entry.
  many.count = 1000;
  std::vector<uint8_t> rawTagged(4096, 0);
  std::memcpy(rawTagged.data(), "vemRAWIM", 8);
  // Byte 32 is where the first directory entry begins, so this file has a valid scene kind there
  // and differs from a magazine by its tag.
  std::memcpy(rawTagged.data() + 32, "jo  ", 4);
  struct Row {
    std::vector<uint8_t> bytes;
    int code;
    std::string message;
    bool magazine;
  };
  const Row rows[] = {
      {magzgen::Build(Scenes({"ypla", "jo"})), 206, "DM-file not support device type.", true},
      {magzgen::Build(Scenes({"Sync"})), 205,
       "DM-file not found scene index. %: scene 0: the directory entry's type code \"Sync\" names no scene kind",
       true},
      {magzgen::Build(zero), 205, "%: the scene count 0 (volume header) names no scene; the file holds 16866 bytes",
       true},
      {magzgen::Build(many), 205,
       "%: the scene count 1000 (volume header) needs at least 574032 bytes; the file holds 16866", true},
      {std::vector<uint8_t>(4096, 0x5A), 6, "RawFile tag check error ", false},
      {rawTagged, -1, "", false},
  };
  int n = 0;
  for (const Row& r : rows) {
    const std::string p = Write(r.bytes, ("refused" + std::to_string(n++) + ".vsf").c_str());
    SCOPED_TRACE(p);
    std::string message = r.message;
    // Only the first "%" is replaced, so a row may hold at most one.
    if (const std::size_t at = message.find('%'); at != std::string::npos) message.replace(at, 1, p);
    try {
      Recording rec = openRecording(p, true, 1);
      ADD_FAILURE() << "opened as alternative " << rec.index();
    } catch (const kzvException& e) {
      // The exception's type, not just its code, tells a magazine's own refusal from that of the
      // raw reader.
      EXPECT_EQ(dynamic_cast<const MagazineRefused*>(&e) != nullptr, r.magazine);
      if (r.code < 0) {
        // The raw reader's own refusal, whatever it is.
        EXPECT_NE(e.GetSourceFile(), std::string("DataMagazine")) << e.GetMessage();
        continue;
      }
      EXPECT_EQ(e.GetCode(), r.code);
      EXPECT_EQ(e.GetMessage(), message);
    }
  }
}

#include "writer/QxIVSFFW.h"

TEST_F(MagazineTest, SceneCopiesFailWithoutLeavingAFile) {
  auto bytes = magzgen::Build(Scenes({"jo", "d5w"}));
  bytes.resize(6626 + 1024 * 3 + 10);  // scene 0's frames end after frame -3; no D5w records
  auto full = magzgen::Build(Scenes({"jo", "d5w"}));
  DataMagazine cut("", Write(bytes, "cut.vsf"));
  ASSERT_EQ(cut.Open(), 1);
  ASSERT_EQ(cut.CheckScene(0), 0);
  ASSERT_EQ(cut.LoadSceneFpn(0, cut.GetScene(0)), 0);
  const std::string target = (dir_ / "copy.vsf").string();
  auto codeOf = [&](DataMagazine& m, int scene, int32_t ff, int32_t lf) {
    try {
      // The writer lives inside the try block, so it is destroyed before the code is returned and
      // its clean-up is done when the test looks for the file.
      QxIVSFFW w(target);
      w.CopyScene(m, scene, ff, lf);
    } catch (const kzvException& e) {
      return e.GetCode();
    }
    return 0;
  };
  // The range includes frame -2, which the cut has shortened, so the copy fails partway and must
  // leave no file. Ending at -3 keeps to whole frames, and the same scene can be copied.
  EXPECT_EQ(codeOf(cut, 0, -5, 4), 7);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(codeOf(cut, 0, -5, -3), 0);
  EXPECT_TRUE(fs::exists(target));
  // The good copy is removed, or the last check would find it and fail.
  fs::remove(target);
  DataMagazine whole("", Write(full, "full.vsf"));
  ASSERT_EQ(whole.Open(), 1);
  ASSERT_EQ(whole.CheckScene(1), 0);
  EXPECT_EQ(codeOf(whole, 1, -5, 4), 7);  // a D5w scene cannot be copied
  EXPECT_FALSE(fs::exists(target));
}
