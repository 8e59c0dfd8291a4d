#include "zen/imagetools/host.h"

#include <exception>

#include "zen/video/status_texts.h"

namespace zen::imagetools {

bool HasCameraSettings(const app::VideoWindowCore* w) {
  if (!w) return false;
  const int32_t s = w->state.sourceType;
  return s == video::kSourceVsf || s == video::kSourceBay || s == video::kSourceQkf;
}

// ---- TGenericToolFrm ---------------------------------------------------------

TGenericToolFrm::TGenericToolFrm(ToolContext& ctx, const ToolRegistry& registry) : ctx_(ctx), registry_(registry) {}

TGenericToolFrm::~TGenericToolFrm() {
  frameCreated = nullptr;
  frameClosing = nullptr;
  changed = nullptr;
  CloseTool();
}

void TGenericToolFrm::setVisible(bool on) {
  if (visible_ == on) return;
  visible_ = on;
  notify();
}

bool TGenericToolFrm::ShowTool(int t) {
  app::VideoWindowCore* w = ctx_.currentWindow();
  if (!w) return false;
  autoTrackingActive = false;
  if (t == -1) t = tool_;
  tool_ = t;
  status_.clear();
  caption_ = ToolCaption(t, w);
  if (t == 20 || t == 21) {
    // These tools only say what they would be.
    if (ctx_.ui) ctx_.ui->Message(t == 20 ? "Time Base Correction" : "Quick Velocity");
    notify();
    return false;
  }
  // A camera-settings frame exists only for its sources, an overlay frame
  // only for a window with an overlay: otherwise the host stays hidden.
  if (t == 16 && !HasCameraSettings(w)) return false;
  if (t == 99 && !w->overlaySource()) {
    setVisible(false);
    return false;
  }
  const ToolRegistration* reg = registry_.find(t);
  if (!reg || !reg->factory) return false;
  std::unique_ptr<ToolFrame> f = reg->factory(ctx_, w);
  if (!f) return false;
  f->SetPreviewHandler([this](const TAdjustmentRec* s) { Preview(s); });
  f->SetCommandHandler([this](int code) { ToolCommand(code); });
  f->autoTrackingActive = &autoTrackingActive;
  frame_ = std::move(f);
  window_ = w;
  if (reg->takesMouse) {
    ToolFrame* fr = frame_.get();
    w->mouse.callback = [fr](uint8_t mode, const float* xy) { fr->ToolMouse(mode, xy[0], xy[1]); };
    mouseLinked_ = true;
  } else if (t == 6) {
    // The manager lists steps; clicks on the picture mean nothing to it.
    w->mouse.callback = nullptr;
  }
  frame_->LoadFromWindow();
  if (t == 15) autoTrackingActive = true;
  if (frameCreated) frameCreated(t, *frame_);
  notify();
  return true;
}

void TGenericToolFrm::CloseTool() {
  if (!frame_) return;
  if (frameClosing) frameClosing();
  frame_->CloseTool();
  // A click after this must reach nobody: the frame is about to go.
  if (window_ && mouseLinked_) {
    window_->mouse.callback = nullptr;
    window_->mouse.mode = 0;
  }
  mouseLinked_ = false;
  autoTrackingActive = false;
  frame_.reset();
  window_ = nullptr;
  applyEnabled_ = false;
  notify();
}

void TGenericToolFrm::Preview(const TAdjustmentRec* step) {
  if (busy_) return;
  busy_ = true;
  struct Clear {
    bool& b;
    ~Clear() { b = false; }
  } clear{busy_};
  app::VideoWindowCore* w = ctx_.currentWindow();
  if (!w) return;
  try {
    if (!step) {
      applyEnabled_ = false;
      status_.clear();
      w->refreshFrame();
      notify();
      return;
    }
    // The frame as the list makes it, painted once the step is on it.
    w->showFrame(w->state.currentFrame, false);
    TAdjustmentRec s;
    CopyAdjustment(*step, s);
    // What the window itself would do to this step on this frame.
    if (s.OpCode == opTimeStamp)
      s.Text = video::TimeStampText(s.IParam5, s.IParam6, w->currentTime, w->state.currentFrame, w->state.tzero);
    else if (s.OpCode == opCutOut)
      s.CurrentFrame = w->state.currentFrame;
    // A batch-text step previews its own text and takes nothing from the
    // batch list.
    const bool batchText = s.OpCode == opBatchText;
    if (batchText) s.OpCode = opText;
    StepOutcome o{StepResult::PassedThrough, {}};
    if (!w->picture.empty()) o = ApplyAdjustment(w->picture, s, w->adjustContext);
    if (batchText) s.OpCode = opBatchText;
    if (w->paint) w->paint();
    if (o.result == StepResult::Refused) {
      applyEnabled_ = false;
      status_ = o.message;
    } else {
      CopyAdjustment(s, held_);
      applyEnabled_ = true;
      status_.clear();
    }
  } catch (const std::exception& e) {
    applyEnabled_ = false;
    status_ = e.what();
  }
  notify();
}

void TGenericToolFrm::ToolCommand(int code) {
  app::VideoWindowCore* w = ctx_.currentWindow();
  if (!w) return;
  if (code == 28) {
    if (ctx_.duplicateAndProcess) ctx_.duplicateAndProcess(w);
    return;
  }
  w->mouse.mode = static_cast<uint8_t>(code);
}

void TGenericToolFrm::ApplyButClick() {
  app::VideoWindowCore* w = ctx_.currentWindow();
  if (!w || !applyEnabled_) return;
  TAdjustmentRec copy;
  CopyAdjustment(held_, copy);
  w->addAdjustment(copy);
  if (frame_) frame_->AfterApply();
}

// ---- TNewTools ---------------------------------------------------------------

TNewTools::TNewTools(ToolContext& ctx, const ToolRegistry& registry, TGenericToolFrm& host)
    : ctx_(ctx), registry_(registry), host_(host) {
  Rebuild();
}

void TNewTools::Rebuild() {
  buttons_.clear();
  for (const ToolTableRow& r : ToolTable()) {
    if (!registry_.registered(r.tool)) continue;
    const bool follows = r.tool == 16 || r.tool == 99;
    buttons_.push_back({r.tool, r.button, std::string(r.button) + " | " + r.hint, r.column,
                        r.column >= 0 && !follows});
  }
  VideoIndexOf(ctx_.currentWindow());
}

const TNewTools::Button* TNewTools::button(int tool) const {
  for (const Button& b : buttons_)
    if (b.tool == tool) return &b;
  return nullptr;
}

void TNewTools::LoadTools(int t) {
  host_.CloseTool();
  host_.setVisible(host_.ShowTool(t));
}

void TNewTools::VideoIndexOf(app::VideoWindowCore* w) {
  bool any = false;
  for (Button& b : buttons_) {
    bool v = b.visible;
    if (b.tool == 16) v = HasCameraSettings(w);
    if (b.tool == 99) v = w && w->overlaySource();
    any |= v != b.visible;
    b.visible = v;
  }
  if (host_.tool() == 16 && host_.frame() && !HasCameraSettings(w)) {
    host_.CloseTool();
    host_.setVisible(false);
  }
  if (any && buttonsChanged) buttonsChanged();
}

// ---- ToolsController ---------------------------------------------------------

ToolsController::ToolsController(ToolContext& ctx, const ToolRegistry& registry)
    : host(ctx, registry), palette(ctx, registry, host), ctx_(ctx) {}

void ToolsController::windowActivated(app::VideoWindowCore* w) {
  palette.VideoIndexOf(w);
  // Focus coming back from the host or the palette to the same window
  // changes nothing; otherwise each click would reset the overlay tool.
  if (w == lastActive_) return;
  lastActive_ = w;
  if (!w) return;
  if (w->overlaySource()) {
    host.CloseTool();
    host.setVisible(host.ShowTool(99));
  } else if (host.visible()) {
    host.CloseTool();
    host.setVisible(host.ShowTool(-1));
  }
}

void ToolsController::windowClosing(app::VideoWindowCore* w) {
  // The buttons that follow the window go with it until another one is
  // made current.
  if (ctx_.currentWindow() == w) palette.VideoIndexOf(nullptr);
  if (lastActive_ == w) lastActive_ = nullptr;
  host.CloseTool();
  host.setVisible(false);
}

void ToolsController::overlayAttached(app::VideoWindowCore* target) {
  if (ctx_.workspace) {
    const int i = ctx_.workspace->videoIndexOf(target);
    if (i >= 0) ctx_.workspace->currentVideo = i;
  }
  lastActive_ = target;
  palette.VideoIndexOf(target);
  palette.LoadTools(99);
}

void ToolsController::overlayRemoved(app::VideoWindowCore* target) {
  palette.VideoIndexOf(ctx_.currentWindow());
  if (host.tool() == 99 && (host.window() == target || !host.window())) {
    host.CloseTool();
    host.setVisible(false);
  }
}

}  // namespace zen::imagetools
