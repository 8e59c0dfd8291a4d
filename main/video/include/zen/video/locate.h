// A loader's first step: when the state's file is gone, the user may point
// at it. The program hands in UiServices::OpenFile; tools and tests leave
// the hook empty (nothing is asked).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "zen/shell/ui_services.h"
#include "zen/video/video_state.h"

namespace zen::video {

using LocateFn = std::function<std::optional<std::string>(const shell::FileDialog&)>;

// True when state.fileName names a file, perhaps after asking (the chosen
// name then becomes the state's); false with the reason otherwise.
bool LocateMissingFile(VideoState& state, const LocateFn& locate, const std::string& title,
                       const std::string& filter, std::string* error);

}  // namespace zen::video
