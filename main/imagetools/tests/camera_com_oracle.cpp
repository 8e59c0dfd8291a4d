// The camera-settings frame over the real converter object: after each
// change the window's frame equals the converter's own client given the same
// members in the same order, and a second window given the first's settings
// shows the same picture.
#include <cstdlib>

#include "rig.h"
#include "zen/app/com_converter.h"
#include "zen/imagefile/imagefile.h"
#include "zen/imagetools/camera_frames.h"

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

namespace {

int Shell(const std::string& cmd) { return WEXITSTATUS(std::system(cmd.c_str())); }

// A window showing `file` through a new converter object; null (with the
// reason) when the object or the recording is not available.
FakeToolWindow* OpenRecording(Rig& r, const std::string& file, std::string* why, int conversion = 1) {
  std::unique_ptr<video::ConverterBinding> c = app::CreateComConverter(why);
  if (!c) return nullptr;
  r.windows.push_back(std::make_unique<FakeToolWindow>());
  FakeToolWindow& w = *r.windows.back();
  w.source = std::make_unique<video::ConverterSource>(std::move(c), conversion);
  w.state.fileName = file;
  const video::OpenResult o = w.source->open(w.state);
  if (!o.ok) {
    *why = o.error;
    return nullptr;
  }
  w.setupFrameRange(nullptr);
  r.ws.videos.push_back(&w);
  r.activate(w);
  w.showFrame(3, true);  // frame 3 of the recording, as qxconv --frame 3
  return &w;
}

}  // namespace

TEST(CameraSettingsOracle, EachChangeEqualsTheConvertersOwnClient) {
  Rig r;
  setenv("ZENTARO_REGISTRY", (r.dir / "reg.db").c_str(), 1);
  ASSERT_EQ(Shell(std::string(ZEN_ZREGSVR) + " '" + ZEN_QX_MODULE + "' >/dev/null"), 0);
  for (const char* series : {"qx", "vq"}) {
    SCOPED_TRACE(series);
    const std::string q = (r.dir / (std::string(series) + ".vsf")).string();
    ASSERT_EQ(Shell(std::string(ZEN_VSFFGEN) + " --series " + series + " --width 64 --height 16 --frames 10 '" + q +
                    "' >/dev/null"),
              0);
    std::string why;
    FakeToolWindow* w = OpenRecording(r, q, &why);
    if (!w && why.find("code 100") != std::string::npos)
      GTEST_SKIP() << "the converter object lacks members the loader reads: " << why;
    ASSERT_NE(w, nullptr) << why;
    r.palette().LoadTools(16);
    auto& f = r.frame<TVSFFFrame>();
    struct Step {
      const char* set;
      std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"Gain=6", [&] { f.GainRadioClick(1); }},
        {"Gamma=2", [&] { f.GammaRadioClick(1); }},
        {"Enhance=4", [&] { f.EnhanceRadioClick(2); }},
        {"Knee=1", [&] { f.KneeRadioClick(1); }},
        {"WhiteBalance=2", [&] { f.WBRadioClick(3); }},
        {"Chroma=150", [&] { f.colorSpinChange("150"); }},
        {"Hue=30", [&] { f.VSFHueTrackChange(30); }},
        {"EnableLPF=1", [&] { f.LowPAssRadioClick(1); }},
        {"RGBMatrixCorrect=1", [&] { f.RGBMCRadioClick(1); }},
    };
    std::string sets;
    int n = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.set);
      r.ui.shown.clear();
      s.act();
      ASSERT_TRUE(r.ui.shown.empty()) << r.ui.shown[0].text;
      sets += std::string(" --set ") + s.set;
      const std::string out = (r.dir / (std::string(series) + std::to_string(n++) + ".bmp")).string();
      ASSERT_EQ(Shell(std::string(ZEN_QXCONV) + " dump '" + q + "' --class 1 --frame 3" + sets + " --out '" + out +
                      "' 2>/dev/null"),
                0);
      imagefile::LoadResult ref = imagefile::load(out);
      ASSERT_TRUE(ref.ok()) << ref.error;
      ASSERT_EQ(w->picture.size(), ref.image.size());
      EXPECT_EQ(cv::norm(w->picture, ref.image, cv::NORM_INF), 0);
    }
    // A second window given the first's settings shows the same picture.
    FakeToolWindow* other = OpenRecording(r, q, &why);
    ASSERT_NE(other, nullptr) << why;
    video::CopyConverterSettings(w->state, other->state);
    dynamic_cast<video::ConverterSource&>(*other->source).applySettings(other->state);
    other->showFrame(3, true);
    EXPECT_TRUE(Same(other->picture, w->picture));

    // "Method B" reopens the recording with class 2; when the converter
    // cannot convert it with class 2, the window keeps class 1 and says why.
    const std::string b = (r.dir / (std::string(series) + "-b.bmp")).string();
    const bool classTwo = Shell(std::string(ZEN_QXCONV) + " dump '" + q + "' --class 2 --frame 3 --out '" + b +
                                "' >/dev/null 2>&1") == 0;
    // (Activating the second window took the first one's frame.)
    r.activate(*w);
    r.palette().LoadTools(16);
    r.frame<TVSFFFrame>().ConMethodRadioClick(1);
    w->showFrame(3, true);
    if (classTwo) {
      ASSERT_TRUE(r.ui.shown.empty()) << r.ui.shown[0].text;
      EXPECT_EQ(w->state.conversionClass, 2);
      EXPECT_EQ(r.settings.VSFConversion, 2);
    } else {
      ASSERT_EQ(r.ui.shown.size(), 1u);
      EXPECT_EQ(r.ui.shown[0].text.rfind("The recording cannot be opened with Method B\n", 0), 0u) << r.ui.shown[0].text;
      EXPECT_EQ(w->state.conversionClass, 1);
      EXPECT_EQ(r.settings.VSFConversion, 1);
      EXPECT_EQ(r.frame<TVSFFFrame>().ConMethodRadio, 0);
    }
    // Reopened, the window shows what a window newly opened with that class shows.
    const cv::Mat reopened = w->picture.clone();
    r.tools->host.CloseTool();
    FakeToolWindow* fresh = OpenRecording(r, q, &why, w->state.conversionClass);
    ASSERT_NE(fresh, nullptr) << why;
    EXPECT_TRUE(Same(reopened, fresh->picture)) << "class " << w->state.conversionClass;
    if (classTwo) {
      imagefile::LoadResult refB = imagefile::load(b);
      ASSERT_TRUE(refB.ok()) << refB.error;
      ASSERT_EQ(reopened.size(), refB.image.size());
    }
    r.tools->host.CloseTool();
  }
}
