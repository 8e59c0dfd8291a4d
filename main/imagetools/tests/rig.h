// A program around the tools for tests: window list, dialogs, stores, the
// registry with this library's frames, and the host and palette.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include <QGuiApplication>

#include "zen/imagetools/fake_tool_window.h"
#include "zen/imagetools/host.h"
#include "zen/shell/scripted_ui.h"

namespace zen::imagetools::test {

namespace fs = std::filesystem;

// Text is drawn with the application's fonts: one application per process.
inline void GuiApp() {
  if (QGuiApplication::instance()) return;
  // QGuiApplication keeps references to argc and argv, so they are static and outlive this call.
  static int argc = 1;
  static char name[] = "zen_imagetools_tests";
  static char* argv[] = {name, nullptr};
  new QGuiApplication(argc, argv);
}

// The context and its callback point at the rig's own members, so a rig must stay where it was
// built.
struct Rig {
  fs::path dir;
  app::Workspace ws;
  shell::Settings settings;
  shell::ScriptedUi ui;
  AdjustmentStores stores;
  ToolContext ctx;
  ToolRegistry registry;
  std::unique_ptr<ToolsController> tools;
  std::vector<std::unique_ptr<FakeToolWindow>> windows;

  Rig() {
    // The process id keeps parallel runs apart. The test's name is needed too, so a rig can only
    // be built inside a running test.
    dir = fs::temp_directory_path() / ("zen_tools_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    stores.setFolder(dir);
    settings.Templates = dir.string();
    ctx.workspace = &ws;
    ctx.settings = &settings;
    ctx.ui = &ui;
    ctx.stores = &stores;
    // The callback reads tools when it is called, so it may be set before the controller exists.
    ctx.removeOverlay = [this](app::VideoWindowCore* w) {
      w->detachOverlay();
      tools->overlayRemoved(w);
    };
    RegisterBuiltInTools(registry);
    tools = std::make_unique<ToolsController>(ctx, registry);
  }
  ~Rig() {
    // The controller goes first: members die in reverse order, so the windows would otherwise be
    // destroyed before it.
    tools.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  TGenericToolFrm& host() { return tools->host; }
  TNewTools& palette() { return tools->palette; }

  FakeToolWindow& open(int32_t sourceType = 0) {
    windows.push_back(std::make_unique<FakeToolWindow>([](int n) { return GeneratedFrame(n); }, 10, sourceType));
    FakeToolWindow& w = *windows.back();
    w.adjustContext.templatesFolder = dir;
    ws.videos.push_back(&w);
    activate(w);
    return w;
  }
  void activate(FakeToolWindow& w) {
    ws.currentVideo = ws.videoIndexOf(&w);
    tools->windowActivated(&w);
  }
  void close(FakeToolWindow& w) {
    // The controller is told while the window still lives, and the window is freed last, once
    // nothing lists it.
    tools->windowClosing(&w);
    w.detachAll();
    ws.removeVideo(&w);
    // Closing the last of two windows moves index 1 to 0; with none left it becomes -1.
    if (ws.currentVideo >= static_cast<int>(ws.videos.size())) ws.currentVideo = static_cast<int>(ws.videos.size()) - 1;
    std::erase_if(windows, [&](auto& p) { return p.get() == &w; });
  }
  template <class F>
  F& frame() {
    F* f = dynamic_cast<F*>(host().frame());
    EXPECT_NE(f, nullptr);
    return *f;
  }
};

// The window's current frame run through its list and `extra`, as the
// engine alone makes it.
inline cv::Mat Expected(FakeToolWindow& w, const TAdjustmentRec* extra) {
  // The frame has the generator's default size, so this suits windows made by open().
  cv::Mat m = w.scripted ? GeneratedFrame(w.state.currentFrame) : cv::Mat();
  AdjustContext ctx;
  ctx.templatesFolder = w.adjustContext.templatesFolder;
  // The list is copied, so setting CurrentFrame leaves the window's own records alone.
  std::vector<TAdjustmentRec> list = w.adjustments;
  if (extra) list.push_back(*extra);
  for (TAdjustmentRec& r : list) {
    if (r.OpCode == opCutOut) r.CurrentFrame = w.state.currentFrame;
    ApplyAdjustment(m, r, ctx);
  }
  return m;
}

inline bool Same(const cv::Mat& a, const cv::Mat& b) {
  // Size and type come first because cv::norm requires them to match.
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

}  // namespace zen::imagetools::test
