// The host and palette protocol, the manager and the overlay frame, on
// windows without widgets.
#include "rig.h"

#include <QGuiApplication>

#include <opencv2/imgcodecs.hpp>

#include "zen/imagetools/filter_frames.h"
#include "zen/imagetools/window_frames.h"
#include "zen/video/status_texts.h"
#include "zen/video/video_state.h"

using namespace zen;
using namespace zen::imagetools;
using namespace zen::imagetools::test;

// No window has been opened in the rig, so LoadTools has nothing to link a frame to. The request
// must end with a null frame and a hidden host, not with an empty tool on screen.
TEST(ToolHost, NoWindowNothingCreatedAndHidden) {
  Rig r;
  r.palette().LoadTools(3);
  EXPECT_EQ(r.host().frame(), nullptr);
  EXPECT_FALSE(r.host().visible());
}

// Follows one step through the host: the frame's setter hands a record to Preview, the host shows
// it on top of the window's list, and ApplyButClick moves the held record into that list.
TEST(ToolHost, PreviewApplyAndWithdraw) {
  Rig r;
  FakeToolWindow& w = r.open();
  w.localStep(2);
  r.palette().LoadTools(3);
  ASSERT_TRUE(r.host().visible());
  EXPECT_EQ(r.host().caption(), "Brightness / Contrast");
  EXPECT_FALSE(r.host().applyEnabled());
  auto& f = r.frame<TBriConFRame>();
  f.setBright(40);
  EXPECT_TRUE(r.host().applyEnabled());
  EXPECT_TRUE(Same(w.shown, Expected(w, &f.rec)));
  // Guards the check above against passing for nothing: if a brightness of 40 left the pixels
  // unchanged, both comparisons would succeed.
  EXPECT_FALSE(Same(w.shown, Expected(w, nullptr)));
  // Withdrawn: "Apply" off, the picture as the list makes it.
  r.host().Preview(nullptr);
  EXPECT_FALSE(r.host().applyEnabled());
  EXPECT_TRUE(Same(w.shown, Expected(w, nullptr)));
  // A value other than the withdrawn 40, so the stored 41 further down proves that the latest
  // preview is what gets applied.
  f.setBright(41);
  r.host().ApplyButClick();
  ASSERT_EQ(w.adjustments.size(), 1u);
  EXPECT_EQ(w.adjustments[0].IParam1, 41);
  // The window's own refresh gives what the preview showed.
  w.refreshFrame();
  // Expected is given no extra record here because the applied step now sits in the window's own
  // list and is counted from there.
  EXPECT_TRUE(Same(w.shown, Expected(w, nullptr)));
}

// A batch text step is drawn in the preview as a plain text step with its own string, while the
// record the host holds keeps opBatchText, so Apply still adds a batch step.
TEST(ToolHost, BatchTextPreviewLeavesTheBatchAloneAndApplyKeepsTheOp) {
  GuiApp();
  Rig r;
  FakeToolWindow& w = r.open();
  BatchTextState batch;
  batch.batchMode = true;
  batch.texts = {"first", "second"};
  w.adjustContext.batch = &batch;
  r.palette().LoadTools(2);
  TAdjustmentRec step;
  step.OpCode = opBatchText;
  step.Text = "own";
  step.IParam1 = 5;
  step.IParam2 = 5;
  step.FontSize = 10;
  step.FontColour = 0xFFFFFF;
  step.FontName = "DejaVu Sans";
  r.host().Preview(&step);
  // The window starts every frame at the first text; a preview that took a
  // text would leave the cursor past it.
  EXPECT_EQ(batch.counter, 0u);
  EXPECT_EQ(batch.texts.size(), 2u);
  // The expected picture is made from a copy with the op changed to opText, so the preview must
  // read "own" and not "first" from the batch.
  TAdjustmentRec asText = step;
  asText.OpCode = opText;
  EXPECT_TRUE(Same(w.shown, Expected(w, &asText)));
  r.host().ApplyButClick();
  ASSERT_EQ(w.adjustments.size(), 1u);
  EXPECT_EQ(w.adjustments[0].OpCode, opBatchText);
  // The batch is a local declared after the rig, so it is destroyed before the rig and its
  // windows. Clearing the pointer keeps the window from holding an address that no longer exists.
  w.adjustContext.batch = nullptr;
}

TEST(ToolHost, TimeStampAndCutOutPreviewAsTheWindowShowsThem) {
  GuiApp();
  Rig r;
  FakeToolWindow& w = r.open();
  w.localStep(3);
  r.palette().LoadTools(2);
  TAdjustmentRec cut;
  cut.OpCode = opCutOut;
  cut.IParam1 = 4;
  cut.IParam2 = 4;
  cut.IParam3 = 40;
  cut.IParam4 = 30;
  cut.Flag = 1;
  cut.IParam5 = 2;
  cut.IParam6 = 1;
  // Set to 0 although the window is at frame 3, so the 3 found in the held record can have come
  // only from Preview.
  cut.CurrentFrame = 0;
  r.host().Preview(&cut);
  EXPECT_EQ(r.host().held().CurrentFrame, 3);
  r.host().ApplyButClick();
  // A cv::Mat copy shares its pixels with the source. The clone keeps the previewed picture apart
  // from whatever the refresh does to w.shown.
  const cv::Mat previewed = w.shown.clone();
  w.refreshFrame();
  EXPECT_TRUE(Same(w.shown, previewed));
  // A time stamp shows the window's own time, not the master clock's.
  TAdjustmentRec stamp;
  stamp.OpCode = opTimeStamp;
  stamp.IParam5 = 2;  // frames from T-zero
  // The window is at frame 3 and T-zero is frame 1, so the stamp counts 3 - 1 = 2 frames and the
  // held text becomes "2".
  w.state.tzero = 1;
  r.host().Preview(&stamp);
  EXPECT_EQ(r.host().held().Text, "2");
}

// The host keeps its frame while the current window stays the same and builds the tool again,
// under the same number, when another window becomes current.
TEST(ToolHost, NewCurrentWindowRecreatesTheToolSameWindowKeepsIt) {
  Rig r;
  FakeToolWindow& a = r.open();
  r.palette().LoadTools(8);
  ToolFrame* first = r.host().frame();
  r.activate(a);  // focus back from the host: nothing changes
  EXPECT_EQ(r.host().frame(), first);
  FakeToolWindow& b = r.open();
  ASSERT_NE(r.host().frame(), nullptr);
  // The tool number and visibility are checked rather than the old pointer: a new frame may be
  // given the address of a deleted one, so comparing addresses would prove nothing.
  EXPECT_EQ(r.host().tool(), 8);
  EXPECT_TRUE(r.host().visible());
  (void)b;
  // A hidden host stays hidden.
  r.host().setVisible(false);
  r.activate(a);
  EXPECT_FALSE(r.host().visible());
}

TEST(ToolHost, CameraSettingsAndOverlayButtonsFollowTheWindow) {
  Rig r;
  // Tool 16 comes from another library; a stand-in registers it.
  struct Settings16 : ToolFrame {};
  r.registry.Register(16, [](ToolContext&, app::VideoWindowCore*) { return std::make_unique<Settings16>(); });
  // The controller is built anew after tool 16 is registered and before a window is opened, so the
  // buttons checked below belong to a palette made with the full registry.
  r.tools = std::make_unique<ToolsController>(r.ctx, r.registry);
  FakeToolWindow& avi = r.open(video::kSourceAvi);
  ASSERT_NE(r.palette().button(16), nullptr);
  EXPECT_FALSE(r.palette().button(16)->visible);
  EXPECT_FALSE(r.palette().button(99)->visible);
  EXPECT_TRUE(r.palette().button(3)->visible);
  // A button for every registered tool and none for the others.
  for (const ToolTableRow& row : ToolTable())
    EXPECT_EQ(r.palette().button(row.tool) != nullptr, r.registry.registered(row.tool)) << row.tool;
  // Tool 16 on an AVI makes no frame and shows nothing.
  r.palette().LoadTools(16);
  EXPECT_EQ(r.host().frame(), nullptr);
  EXPECT_FALSE(r.host().visible());
  FakeToolWindow& bay = r.open(video::kSourceBay);
  EXPECT_TRUE(r.palette().button(16)->visible);
  r.palette().LoadTools(16);
  EXPECT_NE(r.host().frame(), nullptr);
  EXPECT_EQ(r.host().caption(), "Bayer Settings");
  // Back to the AVI: the camera frame for another source goes.
  r.activate(avi);
  EXPECT_FALSE(r.palette().button(16)->visible);
  EXPECT_EQ(r.host().frame(), nullptr);
  (void)bay;
  // The top button follows its hook.
  EXPECT_FALSE(r.palette().aboutVisible());
  int abouts = 0;
  // The hook is set long after the palette was made and no event follows, so aboutVisible has to
  // look at the hook when asked and not at a value saved earlier.
  r.ctx.showAbout = [&] { ++abouts; };
  EXPECT_TRUE(r.palette().aboutVisible());
  r.palette().AboutClick();
  EXPECT_EQ(abouts, 1);
}

TEST(ToolHost, MouseToolsAndCloseLeaveNoCallback) {
  Rig r;
  struct Clicks : ToolFrame {
    // The log lives outside the frame, so the clicks can still be counted once the host has
    // destroyed the frame.
    std::vector<std::pair<float, float>>* log;
    explicit Clicks(std::vector<std::pair<float, float>>* l) : log(l) {}
    // Loading the frame switches the window's mouse to mode 13 through Command, which is how the
    // test gets a callback installed without pressing a button.
    void LoadFromWindow() override { Command(13); }
    void ToolMouse(int, float x, float y) override { log->push_back({x, y}); }
  };
  std::vector<std::pair<float, float>> clicks;
  r.registry.Register(22, [&](ToolContext&, app::VideoWindowCore*) { return std::make_unique<Clicks>(&clicks); },
                      true);
  r.tools = std::make_unique<ToolsController>(r.ctx, r.registry);
  FakeToolWindow& w = r.open();
  r.palette().LoadTools(22);
  EXPECT_EQ(w.mouse.mode, 13);
  w.mouse.report(5, 6);
  ASSERT_EQ(clicks.size(), 1u);
  r.host().CloseTool();
  EXPECT_EQ(w.mouse.mode, 0);
  EXPECT_FALSE(static_cast<bool>(w.mouse.callback));
  // With the mode at 0 and the callback empty this report must go nowhere. A callback left behind
  // would call into a destroyed frame.
  w.mouse.report(7, 8);
  EXPECT_EQ(clicks.size(), 1u);
  // Closing the linked window closes the frame.
  r.palette().LoadTools(22);
  ASSERT_NE(r.host().frame(), nullptr);
  r.close(w);
  EXPECT_EQ(r.host().frame(), nullptr);
  EXPECT_FALSE(r.host().visible());
}

// A resize with both parameters 0 cannot be carried out. The host keeps the picture as the list
// makes it, turns Apply off and puts the reason in its status.
TEST(ToolHost, RefusedStepLeavesApplyOffAndSaysWhy) {
  Rig r;
  FakeToolWindow& w = r.open();
  r.palette().LoadTools(2);
  TAdjustmentRec resize;
  resize.OpCode = opResize;
  resize.IParam1 = 0;
  resize.IParam2 = 0;
  r.host().Preview(&resize);
  EXPECT_FALSE(r.host().applyEnabled());
  EXPECT_FALSE(r.host().status().empty());
  EXPECT_TRUE(Same(w.shown, Expected(w, nullptr)));
  // The click is called directly, past the disabled button, so the handler itself has to refuse to
  // add the step.
  r.host().ApplyButClick();
  EXPECT_TRUE(w.adjustments.empty());
}

TEST(ToolHost, DuplicateCommandFollowsItsHook) {
  Rig r;
  FakeToolWindow& w = r.open();
  r.palette().LoadTools(6);
  auto& m = r.frame<TAdjustmentsFrame>();
  EXPECT_FALSE(m.duplicateVisible());
  m.DuplicateClick();  // nothing to call
  app::VideoWindowCore* dup = nullptr;
  r.ctx.duplicateAndProcess = [&](app::VideoWindowCore* x) { dup = x; };
  // The same frame answers differently once the hook is set, so visibility is read from the
  // context at each call and needs no reload of the tool.
  EXPECT_TRUE(m.duplicateVisible());
  m.DuplicateClick();
  EXPECT_EQ(dup, &w);
  EXPECT_EQ(w.mouse.mode, 0);
}

// Walks the manager through saving, refusing, toggling, applying and deleting. Combo entry 0 is
// "none", so the first stored template is entry 1, and tree node 0 is the root, so child i is node
// i + 1.
TEST(AdjustmentManager, TemplatesAndSteps) {
  Rig r;
  FakeToolWindow& w = r.open();
  TAdjustmentRec a = NewStep(opBrightContGamma, "Bright / Cont / Gamma)", 72);
  a.IParam1 = 30;
  TAdjustmentRec b = NewStep(opInvert, "Invert", 52);
  w.addAdjustment(a);
  w.addAdjustment(b);
  r.palette().LoadTools(6);
  auto& m = r.frame<TAdjustmentsFrame>();
  ASSERT_EQ(m.children.size(), 2u);
  EXPECT_EQ(m.children[1].text, "Invert");
  EXPECT_EQ(m.TemplateCombo, std::vector<std::string>{"none"});
  m.TemplateNameEdit = "Night";
  m.SaveTemplateClick();
  ASSERT_EQ(r.stores.templates.size(), 1u);
  EXPECT_EQ(m.TemplateIndex, 1);
  // The same name again: refused with the exact text, "Night" selected.
  m.TemplateIndex = 0;
  m.SaveTemplateClick();
  EXPECT_EQ(r.stores.templates.size(), 1u);
  EXPECT_EQ(r.ui.shown.back().text, "A template called : Night already exists!\n\rPlease choose a different name");
  EXPECT_EQ(m.TemplateIndex, 1);
  // No node selected: nothing changes.
  m.DisableClick();
  EXPECT_EQ(w.adjustments[0].Disabled, 0);
  // The root acts on step 0.
  m.selected = 0;
  m.DisableClick();
  EXPECT_EQ(w.adjustments[0].Disabled, 1);
  EXPECT_TRUE(Same(w.shown, Expected(w, nullptr)));
  m.EnableClick();
  EXPECT_EQ(w.adjustments[0].Disabled, 0);
  // Applied twice, appended twice.
  m.TemplateIndex = 1;
  m.ApplyTemplateClick();
  m.TemplateIndex = 1;
  m.ApplyTemplateClick();
  EXPECT_EQ(w.adjustments.size(), 6u);
  EXPECT_EQ(m.children.size(), 6u);
  EXPECT_EQ(m.TemplateNameEdit, "Night");
  m.selected = 2;  // child 1
  m.DeleteClick();
  EXPECT_EQ(w.adjustments.size(), 5u);
  // The list alternated between gamma and invert. Removing index 1, an invert, moves the gamma
  // step from index 2 into its place.
  EXPECT_EQ(w.adjustments[1].OpCode, opBrightContGamma);
  EXPECT_EQ(m.children.size(), 5u);
  // Deleting a template empties the window's list.
  m.TemplateIndex = 1;
  m.DeleteTemplateClick();
  EXPECT_TRUE(r.stores.templates.empty());
  // The five remaining steps all go, including the first one, which was added by hand and not by
  // applying the template.
  EXPECT_TRUE(w.adjustments.empty());
  EXPECT_TRUE(m.children.empty());
  EXPECT_EQ(m.TemplateIndex, 0);
}

namespace {
// Kept at namespace scope because CountingEar is a plain function and has nowhere else to count. A
// test has to set it to 0 itself before the part it measures.
int gDraws = 0;
// Counts the call and passes it on to the default table, so the picture is still drawn as usual.
void CountingEar(cv::Mat& f, const cv::Mat& l, int32_t x, int32_t y, int32_t m) {
  ++gDraws;
  DefaultQlimTable().OverlayEarImage(f, l, x, y, m);
}
}  // namespace

TEST(AdjustmentManager, ApplyFillsALogoSlotAndDrawsItOnce) {
  Rig r;
  FakeToolWindow& w = r.open();
  const std::string logo = (r.dir / "logo.bmp").string();
  ASSERT_TRUE(cv::imwrite(logo, cv::Mat(4, 6, CV_8UC3, cv::Scalar(1, 2, 250))));
  TAdjustmentRec l = NewStep(opLogo, "Logo Image 2", 67);
  l.FileName = logo;
  // IParam1 names the logo slot and IParam2 the corner, which is why slot 1 is expected to hold
  // the file name and corner 3 after the apply.
  l.IParam1 = 1;
  l.IParam2 = 3;
  l.IParam4 = 100;
  r.stores.templates.push_back({"Logo", {l}});
  QlimTable counting = DefaultQlimTable();
  counting.OverlayEarImage = CountingEar;
  w.adjustContext.qlim = &counting;
  r.palette().LoadTools(6);
  auto& m = r.frame<TAdjustmentsFrame>();
  m.TemplateIndex = 1;
  // Reset after the tool has been loaded, so drawing done by LoadTools is not counted with the
  // apply.
  gDraws = 0;
  m.ApplyTemplateClick();
  EXPECT_EQ(w.logoSlots[1].fileName, logo);
  EXPECT_EQ(w.logoSlots[1].corner, 3);
  EXPECT_EQ(gDraws, 2);  // once ahead, once in the shown frame
  // The counting table is a local that dies before the rig, so the window is pointed back at the
  // default table first.
  w.adjustContext.qlim = &DefaultQlimTable();
}

TEST(OverlayFrame, ResetPanZoomRemove) {
  Rig r;
  FakeToolWindow& base = r.open();
  FakeToolWindow& over = r.open();
  r.activate(base);
  // Tool 99 without an overlay: nothing, hidden.
  r.palette().LoadTools(99);
  EXPECT_EQ(r.host().frame(), nullptr);
  EXPECT_FALSE(r.host().visible());
  // A leftover value of 6 that the new frame must replace: the reset puts 3 here, which the checks
  // below look for.
  base.overlayRecord.IParam2 = 6;
  ASSERT_TRUE(base.attachOverlay(&over));
  r.tools->overlayAttached(&base);
  EXPECT_TRUE(r.palette().button(99)->visible);
  ASSERT_TRUE(r.host().visible());
  auto& f = r.frame<TAVIOverlayFrame>();
  // A reference to the window's live record, so each later check sees what the last button press
  // wrote without fetching it again.
  const TAdjustmentRec& rec = base.overlayRecord;
  EXPECT_EQ(rec.IParam1, 0);
  EXPECT_EQ(rec.IParam2, 3);
  EXPECT_EQ(rec.IParam3, 100);
  EXPECT_EQ(rec.FParam1, 0.0f);
  EXPECT_EQ(rec.IParam4, 1);
  EXPECT_EQ(rec.IParam5, 0);
  EXPECT_EQ(rec.IParam6, 0);
  f.PanStep = "5";
  f.PanLeft();
  f.PanLeft();
  // Two presses left at a step of 5 add up to 10, and one press right takes 5 back, leaving 5.
  EXPECT_EQ(rec.IParam5, 10);
  f.PanRight();
  EXPECT_EQ(rec.IParam5, 5);
  EXPECT_EQ(f.xPanText(), "X Pan : 5");
  // A step that is not a number counts as 1, so one press up moves IParam6 from 0 to 1.
  f.PanStep = "x";
  f.PanUp();
  EXPECT_EQ(rec.IParam6, 1);
  // Text that is no number leaves the zoom at 100. Valid text moves the track bar, and moving the
  // track bar rewrites the text, so the two controls and the record stay equal.
  f.setZoomText("abc");
  EXPECT_EQ(rec.IParam3, 100);
  f.setZoomText("150");
  EXPECT_EQ(f.ZoomTrack, 150);
  f.setZoomTrack(200);
  EXPECT_EQ(f.ZoomSpin, "200");
  EXPECT_EQ(rec.IParam3, 200);
  // Re-created when the window becomes current again: reset.
  r.activate(over);
  r.activate(base);
  EXPECT_EQ(base.overlayRecord.IParam3, 100);
  EXPECT_EQ(base.overlayRecord.IParam5, 0);
  r.frame<TAVIOverlayFrame>().RemoveOverlayClick();
  EXPECT_EQ(base.overlaySource(), nullptr);
  EXPECT_EQ(r.host().frame(), nullptr);
  EXPECT_FALSE(r.host().visible());
  EXPECT_FALSE(r.palette().button(99)->visible);
  // Closing the current window with an overlay takes the button with it.
  ASSERT_TRUE(base.attachOverlay(&over));
  r.tools->overlayAttached(&base);
  EXPECT_TRUE(r.palette().button(99)->visible);
  r.close(base);
  EXPECT_FALSE(r.palette().button(99)->visible);
  EXPECT_FALSE(r.host().visible());
}

// Tools 20 and 21 answer with a message instead of a frame, so the host stays hidden although a
// window is open.
TEST(ToolHost, MessageOnlyTools) {
  Rig r;
  r.open();
  r.palette().LoadTools(20);
  r.palette().LoadTools(21);
  EXPECT_TRUE(r.ui.sawText("Time Base Correction"));
  EXPECT_TRUE(r.ui.sawText("Quick Velocity"));
  EXPECT_FALSE(r.host().visible());
}
