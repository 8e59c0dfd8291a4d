// Any bytes as the program's ini: the tracking defaults load within their
// ranges and every target type's new point gets a usable template size.
#include <cstdint>
#include <string_view>

#include "zen/tracking/defaults.h"
#include "zen/tracking/tracking_point.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zen::tracking::TrackingDefaults d =
      zen::tracking::ParseTrackingIni(std::string_view(reinterpret_cast<const char*>(data), size));
  for (uint8_t type = 0; type < 4; ++type) {
    zen::tracking::TTrackingPoint p([&](zen::tracking::TTrackingPoint& q) {
      q.TargetType = type;
      zen::tracking::SetTrackingDefaults(q, d);
    });
    if (p.TemplateWidth < 3 || p.TemplateWidth > 999 || p.TemplateHeight < 3 || p.TemplateHeight > 999)
      __builtin_trap();
    if (p.SearchWidth < p.TemplateWidth || p.SearchHeight < p.TemplateHeight) __builtin_trap();
    if (p.CorrThreshold <= 0 || p.CorrThreshold > 1) __builtin_trap();
  }
  return 0;
}
