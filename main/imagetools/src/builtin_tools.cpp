#include "zen/imagetools/camera_frames.h"
#include "zen/imagetools/filter_frames.h"
#include "zen/imagetools/measure_frames.h"
#include "zen/imagetools/record_frames.h"
#include "zen/imagetools/tool_registry.h"
#include "zen/imagetools/window_frames.h"

namespace zen::imagetools {

void RegisterBuiltInTools(ToolRegistry& r) {
  using W = app::VideoWindowCore*;
  r.Register(2, [](ToolContext&, W) { return std::make_unique<TEdgeDetectFrame>(); });
  r.Register(3, [](ToolContext&, W) { return std::make_unique<TBriConFRame>(); });
  r.Register(4, [](ToolContext&, W) { return std::make_unique<TBinaryFrame>(); });
  r.Register(5, [](ToolContext&, W) { return std::make_unique<TRotateFLipFrame>(); });
  r.Register(6, [](ToolContext& c, W w) { return std::make_unique<TAdjustmentsFrame>(c, w); });
  r.Register(7, [](ToolContext& c, W) { return std::make_unique<TColCorFrame>(c.ui); });
  r.Register(8, [](ToolContext&, W) { return std::make_unique<TFilter1Frame>(); });
  r.Register(9, [](ToolContext& c, W) { return std::make_unique<TFilter2Frame>(c.ui); });
  r.Register(10, [](ToolContext&, W) { return std::make_unique<TMotionBlurFrame>(); });
  r.Register(13, [](ToolContext& c, W w) { return std::make_unique<TLAAFrame>(c, w); }, true);
  r.Register(11, [](ToolContext& c, W w) { return std::make_unique<TCalibrateFrame>(c, w); }, true);
  r.Register(1, [](ToolContext& c, W w) { return std::make_unique<TCamInfoFrame>(c, w); });
  r.Register(12, [](ToolContext& c, W w) { return std::make_unique<TAnnotateFrame>(c, w); }, true);
  r.Register(14, [](ToolContext& c, W w) { return std::make_unique<TCropFrame>(c, w); }, true);
  r.Register(23, [](ToolContext& c, W w) { return std::make_unique<TMeasure2Frame>(c, w); }, true);
  r.Register(16, [](ToolContext& c, W w) { return MakeCameraSettingsFrame(c, w); }, true);
  r.Register(22, [](ToolContext&, W w) { return std::make_unique<TColorPeekFrame>(w); }, true);
  r.Register(17, [](ToolContext& c, W w) { return std::make_unique<TLogoFRame>(c, w); });
  r.Register(18, [](ToolContext& c, W) { return std::make_unique<TCustKFrame>(c); });
  r.Register(19, [](ToolContext&, W w) { return std::make_unique<THistoFrame>(w); });
  r.Register(99, [](ToolContext& c, W w) { return std::make_unique<TAVIOverlayFrame>(c, w); });
}

}  // namespace zen::imagetools
