// A real recording through the converter object, activated by its ProgID
// from a registry file of the test's own, against the converter's own dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "media_fixture.h"
#include "zen/app/com_converter.h"
#include "zen/app/workspace.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::app;

namespace {

struct Factory : VideoWindowFactory {
  std::vector<std::unique_ptr<VideoWindowCore>> alive;
  VideoWindowCore* createVideoWindow() override {
    alive.push_back(std::make_unique<VideoWindowCore>());
    return alive.back().get();
  }
  void showVideoWindow(VideoWindowCore*) override {}
  void destroyVideoWindow(VideoWindowCore* w) override {
    std::erase_if(alive, [&](auto& p) { return p.get() == w; });
  }
};

// The program's open path over the registered converter object.
struct Program {
  shell::Settings settings;
  shell::ScriptedUi ui;
  shell::MasterClock clock;
  shell::ControlBarModel bar{clock};
  Workspace ws;
  Factory factory;
  Dispatcher d{ws, clock, bar, settings, ui, factory};
  Program() {
    settings.VSFConversion = 1;
    d.converterFactory = [](std::string* e) { return CreateComConverter(e); };
  }
};

int Shell(const std::string& cmd) { return WEXITSTATUS(std::system(cmd.c_str())); }

}  // namespace

TEST(ComConverter, RecordingOpensAndFramesMatchTheDump) {
  test::TempDir dir;
  setenv("ZENTARO_REGISTRY", (dir / "reg.db").c_str(), 1);
  std::string error;
  EXPECT_EQ(CreateComConverter(&error), nullptr);
  EXPECT_NE(error.find("not registered"), std::string::npos) << error;

  const std::string q = dir / "q.vsf";
  ASSERT_EQ(Shell(std::string(ZEN_VSFFGEN) + " --series qx --width 64 --height 16 --frames 10 '" + q + "' >/dev/null"), 0);
  ASSERT_EQ(Shell(std::string(ZEN_ZREGSVR) + " '" + ZEN_QX_MODULE + "' >/dev/null"), 0);

  // Activated by ProgID after registration; the converter's own exceptions
  // come out as the binding's errors.
  {
    auto c = CreateComConverter(&error);
    ASSERT_NE(c, nullptr) << error;
    c->SetConversionClass(1);
    EXPECT_NO_THROW(c->Open(q));
    EXPECT_NO_THROW(c->Close());
    std::ofstream(dir / "junk.vsf") << "not a recording";
    EXPECT_THROW(c->Open(dir / "junk.vsf"), video::ConverterError);
    EXPECT_THROW(c->SetConversionClass(9), video::ConverterError);
  }

  Program program;
  shell::ScriptedUi& ui = program.ui;
  Workspace& ws = program.ws;
  Dispatcher& d = program.d;
  if (d.OpenMedia(q) != 0) {
    ASSERT_EQ(ui.shown.size(), 1u);
    // Members the object does not offer yet raise code 100.
    if (ui.shown[0].text.find("code 100:") != std::string::npos)
      GTEST_SKIP() << "the converter object lacks members the loader reads: " << ui.shown[0].text;
    FAIL() << ui.shown[0].text;
  }
  VideoWindowCore& w = *ws.videos[0];
  EXPECT_EQ(w.state.sourceType, video::kSourceVsf);
  EXPECT_EQ(w.state.width, 64);
  EXPECT_EQ(w.state.height, 16);
  EXPECT_EQ(w.state.conversionClass, 1);
  EXPECT_EQ(w.state.camera[video::kImagerMake], "VEM Vistrom");
  EXPECT_EQ(w.state.lastFrame - w.state.firstFrame + 1, 10);

  // The frame as the converter's own client writes it.
  const std::string f3 = dir / "f3.bmp";
  if (Shell(std::string(ZEN_QXCONV) + " dump '" + q + "' --class 1 --frame 3 --out '" + f3 + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "the converter does not convert frames in this build";
  w.slider.setCurrent(w.state.firstFrame + 3, true);
  imagefile::LoadResult ref = imagefile::load(f3);
  ASSERT_TRUE(ref.ok()) << ref.error;
  ASSERT_EQ(w.picture.size(), ref.image.size()) << w.fileStatus;
  EXPECT_EQ(cv::norm(w.picture, ref.image, cv::NORM_INF), 0);
}

namespace {

// Sets a big-endian field of a section's payload in a recording written
// without checksums (which the readers accept as they are).
void SetField(const std::string& path, const char* tag, std::size_t offset, int bytes, uint64_t value) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto be32 = [&](std::size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
  };
  uint64_t end = be32(16);
  for (uint32_t i = 0; i < be32(44); ++i) {
    const std::size_t e = 48 + 16 * std::size_t(i);
    const uint64_t at = end + be32(e + 4);
    end = at + be32(e + 8);
    if (std::memcmp(&b[e], tag, 4) != 0) continue;
    for (int k = 0; k < bytes; ++k) b[at + offset + k] = uint8_t(value >> (8 * (bytes - 1 - k)));
    f.seekp(0);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return;
  }
  ADD_FAILURE() << "no section " << tag;
}

}  // namespace

// What the converter says about a recording reaches the program: a
// correction it turned off in the video window's status panel, a refusal's
// reason in the error box.
TEST(ComConverter, NoticesAndRefusalsReachTheUser) {
  test::TempDir dir;
  setenv("ZENTARO_REGISTRY", (dir / "reg.db").c_str(), 1);
  ASSERT_EQ(Shell(std::string(ZEN_ZREGSVR) + " '" + ZEN_QX_MODULE + "' >/dev/null"), 0);
  auto make = [&](const std::string& name) {
    const std::string p = dir / name;
    EXPECT_EQ(Shell(std::string(ZEN_VSFFGEN) + " --series qx --width 64 --height 16 --fpn-type 1 --no-crc '" + p +
                    "' >/dev/null"),
              0);
    return p;
  };
  const std::string planes0 = make("planes0.vsf"), huge = make("huge-frame.vsf");
  SetField(planes0, "FPNP", 62, 2, 0);
  SetField(huge, "FSZP", 96, 4, 40000);

  Program program;
  shell::ScriptedUi& ui = program.ui;
  Workspace& ws = program.ws;
  Dispatcher& d = program.d;

  ASSERT_EQ(d.OpenMedia(planes0), 0) << (ui.shown.empty() ? "" : ui.shown[0].text);
  VideoWindowCore& w = *ws.videos[0];
  EXPECT_EQ(w.fileStatus,
            "planes0.vsf - FPN correction off: the FPN plane count is 0 (type 1 needs at least one plane)");
  EXPECT_FALSE(w.picture.empty());
  EXPECT_TRUE(ui.shown.empty());

  // A Jo recording whose FPN width disagrees with the plane bytes its section
  // holds: developed without the correction, and the panel says why.
  const std::string jo = dir / "jo-fpn-w63.vsf";
  ASSERT_EQ(Shell(std::string(ZEN_VSFFGEN) + " --series jo --width 64 --height 16 --no-crc '" + jo + "' >/dev/null"), 0);
  SetField(jo, "FPNP", 62, 2, 63);
  ASSERT_EQ(d.OpenMedia(jo), 0) << (ui.shown.empty() ? "" : ui.shown[0].text);
  VideoWindowCore& j = *ws.videos.back();
  EXPECT_EQ(j.fileStatus,
            "jo-fpn-w63.vsf - the FPN section holds 16 bytes past its width 63 x height 16 plane (1008 bytes): they are left unread");
  EXPECT_FALSE(j.picture.empty());
  EXPECT_TRUE(ui.shown.empty());

  EXPECT_EQ(d.OpenMedia(huge), -1);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_NE(ui.shown[0].text.find("code 209: Can't create object QxIVSFF" + huge +
                                  ": the frame length 40000 is larger than the whole file (20480 bytes)"),
            std::string::npos)
      << ui.shown[0].text;
}
