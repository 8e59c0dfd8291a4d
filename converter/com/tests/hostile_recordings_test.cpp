// Recordings with one field set to a hostile value, sealed with valid
// checksums as a camera would have written them, each opened and converted
// by the tools in a process of its own: no signal, the refusal or the notice
// naming the field, and a peak memory on the scale of the small file (the
// tool's own maximum resident size, measured by peakrss, against its run on
// a healthy recording).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ObjectTestSupport.h"
#include "peak_run.h"
#include "VsffGen.h"
#include "MagzGen.h"
#include "vsff/IVSFF.h"
#include "zen/base/byteorder.h"

namespace fs = std::filesystem;

namespace hostile {

struct Outcome {
  bool signalled = false;
  bool timedOut = false;
  int status = -1;
  long maxRssKb = 0;
  std::string err;
};

// Runs argv with stderr into a file, through peakrss for the tool's own
// peak resident size (the test's wait4 would count this process's forked
// copy in it, and a tool grown by 100 MB could hide below this process).
// A run past the limit is killed (a hostile size that makes a reader work
// for minutes counts as a failure too).
Outcome RunTool(const std::vector<std::string>& argv, const fs::path& errFile, int limitSeconds = 60) {
  const zen::testing::PeakRun r = zen::testing::RunWithPeak(ZEN_PEAKRSS, argv, {}, errFile, limitSeconds);
  Outcome o;
  o.signalled = r.signal != 0;
  o.timedOut = r.timedOut;
  o.status = r.status;
  o.maxRssKb = r.peakKb;
  std::ifstream f(errFile);
  o.err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return o;
}

// One field of a section's payload, big-endian as the recordings store it;
// without a tag, a field at a byte offset of a file that has no checksums
// (a magazine).
struct Field {
  const char* tag;
  std::size_t offset;
  int bytes;
  uint64_t value;
};

// Sets the fields and stores the section's and the header block's CRCs
// anew, through the container's own editor.
void SealedPatch(const std::string& path, const std::vector<Field>& fields) {
  IVSFF v(path, false, 3);
  for (const Field& f : fields) {
    VsffSection rec = v.FindSection(VsffTag(f.tag));
    std::vector<uint8_t> payload;
    uint32_t attribute = 0;
    v.ReadSection(rec.tag, payload, attribute, false);
    ASSERT_LE(f.offset + f.bytes, payload.size()) << f.tag;
    for (int i = 0; i < f.bytes; ++i) payload[f.offset + i] = uint8_t(f.value >> (8 * (f.bytes - 1 - i)));
    rec.crc = 0;  // computed over the new payload
    v.SetSection(rec, payload);
    ASSERT_EQ(v.WriteSectionData(rec, payload.data()), rec.length);
  }
  ASSERT_NE(v.WriteHeader(0, 0, true), 0u);
}

// Every section reads with the CRC check on: the case is no checksum case.
void ExpectChecksumsValid(const std::string& path) {
  IVSFF v(path, true);
  EXPECT_NE(v.Header().crc, 0u);
  std::vector<uint8_t> buf;
  uint32_t attribute = 0;
  for (const VsffSection& s : v.Directory()) {
    // The frame data carry no CRC; every header section does.
    if (s.tag != VsffTag("FRAM")) {
      EXPECT_NE(s.crc, 0u);
    }
    EXPECT_NO_THROW(v.ReadSection(s.tag, buf, attribute, true));
  }
}

class HostileRecordings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("hostile-");
    ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
    ASSERT_EQ(std::system((std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1").c_str()), 0);
  }
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    fs::remove_all(dir_);
  }
  Outcome Qxconv(const std::string& rec) {
    return RunTool({QXCONV, "dump", rec, "--out", (dir_ / "out.bmp").string()}, dir_ / "stderr.txt");
  }
  Outcome Fcconv(const std::string& rec) {
    return RunTool({FCCONV, rec, "--frame", "0", "--out", (dir_ / "out.bmp").string()}, dir_ / "stderr.txt");
  }
  Outcome Recinfo(const std::string& rec) { return RunTool({RECINFO, rec}, dir_ / "stderr.txt"); }
  Outcome Reccat(const std::string& rec) { return RunTool({RECCAT, rec, "0", "0"}, dir_ / "stderr.txt"); }
  fs::path dir_;
};

// The sanitizers' and the runtime's own reports: none may appear.
bool Faulted(const std::string& err) {
  for (const char* f : {"Sanitizer", "runtime error", "terminate called", "out of memory", "max_size"})
    if (err.find(f) != std::string::npos) return true;
  return false;
}

// Who finds what a row's field does: the reader of the recording (every
// tool says it), or the converter built for it (qxconv and fcconv say it;
// recinfo and reccat, which build none, read the recording as it is). By
// default the FPN correction's notices are the converter's, all else the
// reader's.
enum class Stage { ByText, Reader, Converter };

// Item by item: what a hostile value of each field does. `opens`: the
// recording opens (the tools exit 0), with the notice when `says` is given;
// else it is refused with `says` in the message ("%" stands for the file).
// fcconv runs on every VSFF row, and says `says` too when `fcconv` is set.
// Series "mag" is a magazine of a Jo and a D5w scene, its fields byte
// offsets of the file; `fixture` a file of testdata/hostile instead of a
// generated recording.
struct Case {
  const char* name;
  const char* series;
  std::vector<Field> fields;
  bool opens;
  std::string says;
  bool fcconv = false;
  bool lists = false;  // the recording has a defect list and exposure records
  Stage stage = Stage::ByText;
  std::string also = {};  // a second notice or reason every tool of the stage gives
  bool ftim = false;      // a T3 recording with its frame-time table
  const char* fixture = nullptr;
};

// The text with "%" replaced by the file's path.
std::string WithPath(std::string text, const std::string& path) {
  if (const std::size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, path);
  return text;
}

// Sets fields of a file at their byte offsets, big-endian.
void PatchBytes(const std::string& path, const std::vector<Field>& fields) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  ASSERT_TRUE(f.good()) << path;
  for (const Field& fd : fields) {
    ASSERT_EQ(fd.tag, nullptr);
    f.seekp(std::streamoff(fd.offset));
    for (int i = 0; i < fd.bytes; ++i) f.put(char(uint8_t(fd.value >> (8 * (fd.bytes - 1 - i)))));
  }
  ASSERT_TRUE(f.good()) << path;
}

// The table of fields, in suites of their own by what the fields describe:
// CTest runs each suite as an entry of its own, side by side. Together they
// start the tools over two hundred times, two minutes' work under the
// sanitizers; as one entry, on a machine another suite shared, that work
// came to the edge of the entry's ten-minute limit.
class HostileFields : public HostileRecordings {
 protected:
  void ExpectEveryFieldBounded(const std::vector<Case>& cases);
};
class HostileJoFpnFields : public HostileFields {};
class HostileFpnFields : public HostileFields {};
class HostileFrameFields : public HostileFields {};
class HostileSeriesFields : public HostileFields {};
class HostileMagazineFields : public HostileFields {};

void HostileFields::ExpectEveryFieldBounded(const std::vector<Case>& cases) {
  // A healthy recording of the same shape sets the memory scale.
  VsffGenOptions healthy;
  healthy.width = 64;
  healthy.height = 16;
  healthy.fpnType = 1;
  const std::string reference = (dir_ / "healthy.vsf").string();
  WriteSyntheticVsff(reference, healthy);
  ASSERT_EQ(fs::file_size(reference), 20480u);
  struct Tool {
    const char* name;
    std::function<Outcome(const std::string&)> run;
    int refusedStatus;
    long baseKb = 0;
  };
  std::vector<Tool> tools = {
      {"qxconv", [&](const std::string& r) { return Qxconv(r); }, 2},
      {"fcconv", [&](const std::string& r) { return Fcconv(r); }, 1},
      {"recinfo", [&](const std::string& r) { return Recinfo(r); }, 1},
      {"reccat", [&](const std::string& r) { return Reccat(r); }, 1},
  };
  for (Tool& t : tools) {
    const Outcome base = t.run(reference);
    ASSERT_EQ(base.status, 0) << t.name << ": " << base.err;
    ASSERT_EQ(base.err, "") << t.name;
    t.baseKb = base.maxRssKb;
  }
  // Generous: a table sized from a hostile count took hundreds of MB.
  const long slackKb = 48 * 1024;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rec = (dir_ / "case.vsf").string();
    const bool magazine = std::string(c.series) == "mag";
    if (c.fixture) {
      fs::copy_file(fs::path(ZEN_SOURCE_DIR) / "testdata/hostile" / c.fixture, rec,
                    fs::copy_options::overwrite_existing);
      fs::permissions(rec, fs::perms::owner_read | fs::perms::owner_write);
    } else {
      VsffGenOptions o = healthy;
      o.series = c.series;
      o.ftim = c.ftim;
      if (c.lists) {
        o.defects = {{1, 2}, {3, 4}};
        o.etim = {{-5, 4, 1, 1000}};
      }
      WriteSyntheticVsff(rec, o);
    }
    try {
      if (magazine) {
        PatchBytes(rec, c.fields);
      } else if (!c.fixture || !c.fields.empty()) {
        SealedPatch(rec, c.fields);
        ExpectChecksumsValid(rec);
      }
    } catch (const kzvException& e) {
      ADD_FAILURE() << "the case is not made: " << e.GetCode() << " " << e.GetMessage();
      continue;
    }
    const std::string says = WithPath(c.says, rec), also = WithPath(c.also, rec);
    Stage stage = c.stage;
    if (stage == Stage::ByText) stage = c.says.find("FPN") != std::string::npos ? Stage::Converter : Stage::Reader;

    for (const Tool& t : tools) {
      // fcconv converts VSFF recordings only.
      if (magazine && std::string(t.name) == "fcconv") continue;
      SCOPED_TRACE(t.name);
      const Outcome r = t.run(rec);
      EXPECT_FALSE(r.signalled || r.timedOut) << r.err;
      EXPECT_FALSE(Faulted(r.err)) << r.err;
      EXPECT_LE(r.maxRssKb, t.baseKb + slackKb);
      const bool converts = std::string(t.name) == "qxconv" || std::string(t.name) == "fcconv";
      if (stage == Stage::Converter && !converts) {
        // The reader has nothing to say: the recording is read as it is.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(says), std::string::npos) << r.err;
        continue;
      }
      EXPECT_EQ(r.status, c.opens ? 0 : t.refusedStatus) << r.err;
      if (std::string(t.name) == "fcconv" && !c.fcconv) continue;
      if (says.empty()) {
        EXPECT_EQ(r.err, "");
        continue;
      }
      for (const std::string& text : {says, also}) {
        if (!text.empty()) {
          EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
        }
      }
      // A notice is a warning line naming the file; a refusal names it too.
      EXPECT_NE(r.err.find(rec), std::string::npos) << r.err;
      if (c.opens) {
        EXPECT_NE(r.err.find(std::string(t.name) + ": warning: " + rec + ": "), std::string::npos) << r.err;
      }
    }
  }
}

TEST_F(HostileJoFpnFields, EveryFieldIsBoundedBeforeMemoryIsTaken) {
  const std::vector<Case> cases = {
      // Jo FPN section: its plane is the first width x height bytes, each of
      // 1 to 32767; a section that holds fewer bytes, or a size outside that,
      // turns the correction off, naming the field and its value; bytes past
      // the plane are named and left unread.
      {"Jo FPN width 63 over a 64 x 16 plane", "jo", {{"FPNP", 62, 2, 63}}, true,
       "the FPN section holds 16 bytes past its width 63 x height 16 plane (1008 bytes): they are left unread",
       true, false, Stage::Reader, {}, false, "jo-fpn-w63.vsf"},
      {"Jo FPN height 0", "jo", {{"FPNP", 64, 2, 0}}, true,
       "FPN correction off: the FPN height 0 is outside 1 to 32767", true, false, Stage::Reader, {}, false, "jo-fpn-h0.vsf"},
      {"Jo FPN width 0", "jo", {{"FPNP", 62, 2, 0}}, true, "FPN correction off: the FPN width 0 is outside 1 to 32767",
       true, false, Stage::Reader},
      {"Jo FPN width 65", "jo", {{"FPNP", 62, 2, 65}}, true,
       "FPN correction off: the FPN width 65 x height 16 need 1040 plane bytes where the FPN section holds 1024", true, false, Stage::Reader},
      {"Jo FPN height 15", "jo", {{"FPNP", 64, 2, 15}}, true,
       "the FPN section holds 64 bytes past its width 64 x height 15 plane (960 bytes): they are left unread", true, false, Stage::Reader},
      {"Jo FPN height 17", "jo", {{"FPNP", 64, 2, 17}}, true,
       "FPN correction off: the FPN width 64 x height 17 need 1088 plane bytes where the FPN section holds 1024", true, false, Stage::Reader},
      {"Jo FPN width 0x8000", "jo", {{"FPNP", 62, 2, 0x8000}}, true,
       "FPN correction off: the FPN width 32768 is outside 1 to 32767", true, false, Stage::Reader},
      {"Jo FPN height 0x8000", "jo", {{"FPNP", 64, 2, 0x8000}}, true,
       "FPN correction off: the FPN height 32768 is outside 1 to 32767", true, false, Stage::Reader},
      {"Jo FPN width 0xFFFF", "jo", {{"FPNP", 62, 2, 0xFFFF}}, true,
       "FPN correction off: the FPN width 65535 is outside 1 to 32767", true, false, Stage::Reader},
      {"Jo FPN height 0xFFFF", "jo", {{"FPNP", 64, 2, 0xFFFF}}, true,
       "FPN correction off: the FPN height 65535 is outside 1 to 32767", true, false, Stage::Reader},
      {"Jo FPN width and height 32767", "jo", {{"FPNP", 62, 4, 0x7FFF7FFF}}, true,
       "FPN correction off: the FPN width 32767 x height 32767 need 1073676289 plane bytes where the FPN section "
       "holds 1024",
       true, false, Stage::Reader},
      {"Jo FPN width and height word 0xFFFFFFFF", "jo", {{"FPNP", 62, 4, 0xFFFFFFFF}}, true,
       "FPN correction off: the FPN width 65535 is outside 1 to 32767", true, false, Stage::Reader},
  };
  ExpectEveryFieldBounded(cases);
}

TEST_F(HostileFpnFields, EveryFieldIsBoundedBeforeMemoryIsTaken) {
  const std::vector<Case> cases = {
      // A plane of 16-bit values that starts at an odd offset (plane 1 one
      // byte early).
      {"FPN plane 1 offset odd", "qx", {{"FPNP", 116, 4, 2175}}, true,
       "FPN correction off: the FPN plane 1 offset 2175 is odd: the plane's 16-bit values would be read across "
       "their bytes",
       true},
      // FPN section: a section that cannot back its filter turns the
      // correction off, and the user is told which field.
      {"FPN plane count 0 (Qx)", "qx", {{"FPNP", 62, 2, 0}}, true,
       "FPN correction off: the FPN plane count is 0", true},
      {"FPN plane count 0 (T3)", "t3", {{"FPNP", 62, 2, 0}}, true,
       "FPN correction off: the FPN plane count is 0", true},
      {"FPN plane count 65535", "qx", {{"FPNP", 62, 2, 65535}}, true,
       "FPN correction off: FPN plane 0 holds 4096 bytes where the FPN width 64, height 16 and plane count 65535",
       true},
      {"FPN width and height word 0x7FFFFFFF", "qx", {{"FPNP", 56, 4, 0x7FFFFFFF}}, true,
       "FPN correction off: FPN plane 0 holds 4096 bytes where the FPN width 32767, height 65535", true},
      {"FPN width 0", "qx", {{"FPNP", 56, 2, 0}}, true, "the FPN width 0 and height 16 do not cover the 64 x 16 frame"},
      {"FPN height 0", "qx", {{"FPNP", 58, 2, 0}}, true,
       "the FPN width 64 and height 0 do not cover the 64 x 16 frame"},
      {"FPN width 65535", "qx", {{"FPNP", 56, 2, 65535}}, true, "the FPN width 65535, height 16 and plane count 2"},
      {"FPN height 65535", "qx", {{"FPNP", 58, 2, 65535}}, true, "the FPN width 64, height 65535 and plane count 2"},
      {"FPN plane offset 0xFFFFFFFF", "qx", {{"FPNP", 112, 4, 0xFFFFFFFF}}, true,
       "the FPN plane 0 offset 4294967295 lies outside the 4096 bytes of FPN data"},
      {"FPN type 0xFFFF", "qx", {{"FPNP", 48, 2, 0xFFFF}}, true,
       "no FPN correction: the FPN type word 65535 names no type the converter knows"},
  };
  ExpectEveryFieldBounded(cases);
}

TEST_F(HostileFrameFields, EveryFieldIsBoundedBeforeMemoryIsTaken) {
  const std::vector<Case> cases = {
      // Frame-size section.
      {"display height 65535", "qx", {{"FSZP", 62, 2, 0xFFFF}}, false,
       "the display size 64 x -1 (frame-size section) does not fit the 64 x 16 frame", true},
      {"display width 32767", "qx", {{"FSZP", 60, 2, 32767}}, false,
       "the display size 32767 x 16 (frame-size section) does not fit the 64 x 16 frame"},
      {"frame length larger than the file", "qx", {{"FSZP", 96, 4, 40000}}, false,
       "the frame length 40000 is larger than the whole file (20480 bytes)"},
      {"frame length 0x7FFFFFFF", "qx", {{"FSZP", 96, 4, 0x7FFFFFFF}}, false,
       "the frame length 2147483647 is not usable"},
      {"frame width 65535", "qx", {{"FSZP", 52, 2, 0xFFFF}}, false, "the frame size -1 x 16 (frame-size section)"},
      // Recording conditions: counts the file's frames bound.
      {"frame count 0x7FFFFFFF (block end)", "qx", {{"PLAY", 272 + 16, 4, 0x7FFFFFFF}}, true,
       "the PLAY section gives 2147483647 frames; the file holds 10 whole frames, which are read"},
      {"PLAY block begin after its end", "qx", {{"PLAY", 272 + 12, 4, 100}}, false,
       "the PLAY section's block 0 runs from frame 100 back to frame 4"},
      {"PLAY block count 0", "qx", {{"PLAY", 184, 2, 0}, {"PLAY", 186, 2, 0}}, true,
       "the PLAY section's block count 0 (word at 184) is read as 1", true, false, Stage::Reader,
       "the PLAY section's play block count 0 (word at 186) is read as 1"},
      {"PLAY block count 65535", "qx", {{"PLAY", 184, 2, 0xFFFF}, {"PLAY", 186, 2, 0xFFFF}}, true,
       "the file holds 10 whole frames, which are read", true, false, Stage::Reader,
       "the PLAY section's play block count 65535 (word at 186) is read as 16"},
      // Defect and exposure sections: counts their data bound.
      {"defect count 30000", "qx", {{"DFCT", 56, 2, 30000}}, true,
       "the defect section gives 30000 points; its data hold 2, which are read", false, true},
      {"exposure record count 65535", "qx", {{"ETIM", 50, 2, 0xFFFF}}, true,
       "the exposure section gives 65535 records; its data hold 1, which are read", false, true},
      // What the converter refuses names the file after its reason.
      {"frame width 65 (Qx)", "qx", {{"FSZP", 52, 2, 65}}, false, "unsupported frame geometry: width 65",
       true, false, Stage::Converter},
      {"frame height 17 (Qx)", "qx", {{"FSZP", 54, 2, 17}}, false,
       "unsupported frame geometry: frame length 1280", true, false, Stage::Converter},
  };
  ExpectEveryFieldBounded(cases);
}

TEST_F(HostileSeriesFields, EveryFieldIsBoundedBeforeMemoryIsTaken) {
  const std::vector<Case> cases = {
      // Vq: the camera-head kind and the byte-wide block counts.
      {"head kind 15 (Vq)", "vq", {{"PLAY", 160, 2, 0x00F0}}, false,
       "cannot convert this recording: head kind 15", true, false, Stage::Converter},
      {"block counts 0 (Vq)", "vq", {{"PLAY", 168, 2, 0x0000}}, true,
       "the PLAY section's block count 0 (byte at 168) is read as 1", true, false, Stage::Reader,
       "the PLAY section's play block count 0 (byte at 169) is read as 1"},
      {"block counts 17 and 255 (Vq)", "vq", {{"PLAY", 168, 2, 0x11FF}}, true,
       "the PLAY section's block count 17 (byte at 168) is read as 16", true, false, Stage::Reader,
       "the PLAY section's play block count 255 (byte at 169) is read as 16"},
      {"FPN plane count 0 (Vq)", "vq", {{"FPNP", 62, 2, 0}}, true, "FPN correction off: the FPN plane count is 0",
       true},
      // T3 frame-time table: a trigger date that is no calendar time.
      {"FTIM trigger month 13 (T3)", "t3", {{"FTIM", 58, 1, 13}}, false,
       "%: the FTIM section's trigger date (words 56-63: year ", true, false, Stage::Reader,
       "is no calendar time (date error 0x", true},
      // A PLY0 record start far from PLAY's: the trigger column in 64 bits.
      {"PLY0 record start 0x7FFFFFFF", "qx", {}, true, "", false, false, Stage::Reader, {}, false,
       "recinfo-ubsan-ply0-276.vsf"},
      // A section count that moves the attribute words after the directory:
      // the missing section is named, and the words the series was read from.
      {"section count 3 (Vq)", "vq", {}, false,
       "the FSZP section is missing; the section attribute words after the directory of 3 sections (section "
       "count, VSFF header) are 0x00000000, 0x00000100, 0x00000000, which name no one camera series",
       true, false, Stage::Reader, {}, false, "vq-section-count-3.vsf"},
      {"section count 5 (Vq)", "vq", {}, false,
       "the FSZP section is missing; the section attribute words after the directory of 5 sections (section "
       "count, VSFF header) are 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, which name no one "
       "camera series",
       true, false, Stage::Reader, {}, false, "vq-section-count-5.vsf"},
  };
  ExpectEveryFieldBounded(cases);
}

TEST_F(HostileMagazineFields, EveryFieldIsBoundedBeforeMemoryIsTaken) {
  const std::vector<Case> cases = {
      // Magazines: every scene count gets the magazine's own reason, whether
      // or not its directory fits the file.
      {"magazine scene count 1000", "mag", {}, false,
       "%: the scene count 1000 (volume header) needs at least 574032 bytes; the file holds 15942", false,
       false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene count 0", "mag", {{nullptr, 24, 4, 0}}, false,
       "%: the scene count 0 (volume header) names no scene; the file holds 15942 bytes", false, false,
       Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene count 248 (its directory fits)", "mag", {{nullptr, 24, 4, 248}}, false,
       "%: the scene count 248 (volume header) needs at least 142384 bytes; the file holds 15942", false, false,
       Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene count 249 (its directory does not fit)", "mag", {{nullptr, 24, 4, 249}}, false,
       "%: the scene count 249 (volume header) needs at least 142958 bytes; the file holds 15942", false, false,
       Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene count 65535", "mag", {{nullptr, 24, 4, 65535}}, false,
       "%: the scene count 65535 (volume header) needs at least 37617122 bytes; the file holds 15942", false,
       false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene count 2^24", "mag", {{nullptr, 24, 4, 1u << 24}}, false,
       "%: the scene count 16777216 (volume header) needs at least 9630122016 bytes; the file holds 15942",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene count 0x7FFFFFFF", "mag", {{nullptr, 24, 4, 0x7FFFFFFF}}, false,
       "%: the scene count 2147483647 (volume header) needs at least 1232655613410 bytes; the file holds 15942",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene count 0xFFFFFFFF", "mag", {{nullptr, 24, 4, 0xFFFFFFFF}}, false,
       "%: the scene count 4294967295 (volume header) needs at least 2465311227362 bytes; the file holds 15942",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      // A third scene whose directory entry is empty.
      {"magazine scene count 3", "mag", {{nullptr, 24, 4, 3}}, false,
       "DM-file not found scene index. %: scene 2: the directory entry's type code \"....\" names no scene "
       "kind",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene 0 block begin 0x7FFFFFFF", "mag", {}, false,
       "%: scene 0: the block begin 2147483647 (conditions record, byte 188) lies after the block end 1 (byte "
       "192)",
       false, false, Stage::Reader, {}, false, "mag-scene0-cond188-7fffffff.vsf"},
      {"magazine scene 0 block begin 3 after end 1", "mag", {{nullptr, 24, 4, 2}, {nullptr, 3074 + 188, 4, 3}}, false,
       "%: scene 0: the block begin 3 (conditions record, byte 188) lies after the block end 1 (byte 192)",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene 0 FPN width 0xFFFF", "mag", {{nullptr, 24, 4, 2}, {nullptr, 4738 + 14, 2, 0xFFFF}}, false,
       "DM-file not found FPN Data. %: scene 0: the FPN size -1 x 16 (FPN header) is not usable", false,
       false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene 0 FPN block size 0xFFFFFFFF", "mag", {{nullptr, 24, 4, 2}, {nullptr, 512 + 14, 4, 0xFFFFFFFF}}, false,
       "DM-file not found scene index. %: scene 0: the frame-size record (800 bytes at byte 4294972033) does "
       "not lie within the file (15942 bytes)",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      // The scene header's record lengths place the frame data; the last
      // one moved past the file leaves the scene no frame.
      {"magazine scene 0 frame-size record length 0x80000340", "mag", {{nullptr, 24, 4, 2}, {nullptr, 530, 2, 0x8000}},
       false,
       "DM-file not found scene index. %: scene 0: the frame data would begin at byte 2147490274, past the end of "
       "the file (15942 bytes): the scene header's record lengths (bytes 6, 10, 14 and 18) are 2048, 1664, 1056 and "
       "2147484480",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene 0 frame-size record length one past the file", "mag",
       {{nullptr, 24, 4, 2}, {nullptr, 530, 4, 10149}}, false,
       "DM-file not found scene index. %: scene 0: the frame data would begin at byte 15943, past the end of the "
       "file (15942 bytes): the scene header's record lengths (bytes 6, 10, 14 and 18) are 2048, 1664, 1056 and "
       "10149",
       false, false, Stage::Reader, {}, false, "mag-count-1000.vsf"},
      // The general record's camera code picks the converter.
      {"magazine scene 0 camera code zeroed", "mag", {{nullptr, 24, 4, 2}, {nullptr, 1128, 4, 0x8000}}, false,
       "%: scene 0: the camera code \"..  \" (general record, bytes 104..107) names no camera kind", false, false,
       Stage::Reader, {}, false, "mag-count-1000.vsf"},
      {"magazine scene 0 camera code \"zz  \"", "mag", {{nullptr, 24, 4, 2}, {nullptr, 1130, 2, 0x7A7A}}, false,
       "%: scene 0: the camera code \"zz  \" (general record, bytes 104..107) names no camera kind", false, false,
       Stage::Reader, {}, false, "mag-count-1000.vsf"},
  };
  ExpectEveryFieldBounded(cases);
}


// A file that is recognised as a magazine (its directory names a scene kind)
// and then refused: the user reads the magazine's reason, not the raw
// image reader's; a file that is no magazine still goes to the raw reader.
TEST_F(HostileRecordings, MagazineRefusalsReachTheTools) {
  auto scenes = [](std::initializer_list<const char*> kinds) {
    magzgen::Options o;
    for (const char* k : kinds) {
      magzgen::Scene sc;
      std::string err;
      EXPECT_TRUE(magzgen::ParseScene(k, sc, err)) << err;
      o.scenes.push_back(sc);
    }
    return o;
  };
  auto write = [&](const std::vector<uint8_t>& bytes, const char* name) {
    const std::string p = (dir_ / name).string();
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  };
  // Scene 0's frame-size window made 8192 x 8192: 64 MiB frames in 16 KiB.
  auto huge = magzgen::Build(scenes({"jo"}));
  ASSERT_EQ(huge.size(), 16866u);
  huge[5794 + 72] = 0x08, huge[5794 + 73] = 0x00, huge[5794 + 74] = 0x20, huge[5794 + 75] = 0x00;
  // A scene table of 200 entries: the directory fits the file, the scenes
  // it promises cannot.
  auto crowded = magzgen::Build(scenes({"jo"}));
  zen::store_be32(crowded.data() + 24, 200);
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string says;
  };
  std::vector<uint8_t> noMagazine(4096, 0x5A);
  const Row rows[] = {
      {"huge-frame.mag", huge, "205 %: scene 0: the frame length 67108864 is larger than the whole file (16866 bytes)"},
      {"unsupported-scene.mag", magzgen::Build(scenes({"ypla", "jo"})), "206 DM-file not support device type."},
      {"crowded.mag", crowded, "205 %: the scene count 200 (volume header) needs at least"},
      {"no-magazine.mag", noMagazine, "6 RawFile tag check error"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = write(r.bytes, r.name);
    std::string says = r.says;
    if (const std::size_t at = says.find('%'); at != std::string::npos) says.replace(at, 1, path);
    const Outcome q = RunTool({QXCONV, "info", path}, dir_ / "stderr.txt");
    EXPECT_FALSE(q.signalled || q.timedOut) << q.err;
    EXPECT_EQ(q.status, 2) << q.err;
    EXPECT_EQ(q.err.rfind(says, 0), 0u) << q.err;
  }
}


// A magazine's Jo scenes: the plane is what the scene's FPN image gave, held
// to the same rule as a Jo file's section; the converter object tells the
// client about the scene the open selects and about one selected later.
TEST_F(HostileRecordings, JoSceneFpnSizesReachTheTools) {
  struct Row {
    const char* name;
    const char* scenes[2];
    std::string atOpen, atScene1;  // the notices after "PATH: "; empty: none
  };
  const Row rows[] = {
      {"scene 0 FPN of 8 rows", {"jo,fpn=64x8", "jo"},
       "FPN correction covers 8 of 16 rows: the FPN height is 8; rows 8 to 15 pass unchanged", ""},
      {"scene 0 FPN height 0", {"jo,fpn=64x0", "jo"}, "FPN correction off: the FPN height 0 is outside 1 to 32767", ""},
      {"scene 1 FPN width 0", {"jo", "jo,fpn=0x16"}, "", "FPN correction off: the FPN width 0 is outside 1 to 32767"},
      {"scene 1 FPN of 1 row", {"jo", "Jo,w=128,h=32,fpn=128x1"}, "",
       "FPN correction covers 1 of 32 rows: the FPN height is 1; rows 1 to 31 pass unchanged"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    magzgen::Options o;
    for (const char* k : r.scenes) {
      magzgen::Scene sc;
      std::string err;
      ASSERT_TRUE(magzgen::ParseScene(k, sc, err)) << err;
      o.scenes.push_back(sc);
    }
    const std::vector<uint8_t> bytes = magzgen::Build(o);
    const std::string path = (dir_ / "scenes.mag").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string open = r.atOpen.empty() ? "" : "qxconv: warning: " + path + ": " + r.atOpen + "\n";
    const std::string later = r.atScene1.empty() ? "" : "qxconv: warning: " + path + ": " + r.atScene1 + "\n";
    // Scene 0 as the open selects it; then scene 1 selected after the open.
    for (bool second : {false, true}) {
      SCOPED_TRACE(second ? "scene 1" : "scene 0");
      std::vector<std::string> argv = {QXCONV, "dump", path, "--out", (dir_ / "out.bmp").string()};
      if (second) argv.insert(argv.end(), {"--segment", "1"});
      const Outcome q = RunTool(argv, dir_ / "stderr.txt");
      EXPECT_FALSE(q.signalled || q.timedOut) << q.err;
      EXPECT_FALSE(Faulted(q.err)) << q.err;
      EXPECT_EQ(q.status, 0) << q.err;
      EXPECT_EQ(q.err, second ? open + later : open);
    }
  }
}


// A scene whose block begin was damaged opens (its range is what the file
// says), but the frame asked for has no data: the refusal names the file,
// the block and the frame, in the converter and in reccat.
TEST_F(HostileRecordings, AFrameAScenesDataDoNotHoldNamesTheFile) {
  const std::string rec = (dir_ / "begin.vsf").string();
  fs::copy_file(fs::path(ZEN_SOURCE_DIR) / "testdata/hostile/mag-scene0-begin-8000.vsf", rec);
  const Outcome q = Qxconv(rec);
  EXPECT_EQ(q.status, 2) << q.err;
  EXPECT_NE(q.err.find("205 frame data not available. in " + rec + ": block 0, frame 0 (QxVsffFc:"),
            std::string::npos)
      << q.err;
  const Outcome c = Reccat(rec);
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_EQ(c.err, "reccat: " + rec + ": scene 0 has no frame 0 in block 0\n");
  const Outcome i = Recinfo(rec);
  EXPECT_EQ(i.status, 0) << i.err;
}

}  // namespace hostile
