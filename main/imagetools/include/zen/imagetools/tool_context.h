// What the image tools reach of the program: the window lists, settings,
// dialogs, the master clock, the stores and two optional commands.
#pragma once

#include <functional>

#include "zen/app/video_window_core.h"
#include "zen/app/workspace.h"
#include "zen/imaging/stores.h"
#include "zen/shell/clock.h"
#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"

namespace zen::imagetools {

struct ToolContext {
  app::Workspace* workspace = nullptr;
  shell::Settings* settings = nullptr;
  shell::UiServices* ui = nullptr;
  shell::MasterClock* clock = nullptr;
  // Maps the master range onto the Control bar again.
  std::function<void()> updateTimeRange;
  AdjustmentStores* stores = nullptr;
  // The program's default annotation font; null: the built-in one.
  const shell::DefaultFont* defaultFont = nullptr;
  // Help > "&About..."; the palette's top button is shown while it is set.
  std::function<void()> showAbout;
  // Duplicate-and-process for a window; "Duplicate + Save" is shown while set.
  std::function<void(app::VideoWindowCore*)> duplicateAndProcess;
  // "Remove Overlay" for a window, with its looks; without it the overlay
  // is only detached.
  std::function<void(app::VideoWindowCore*)> removeOverlay;

  // The current video window, or null.
  app::VideoWindowCore* currentWindow() const {
    if (!workspace) return nullptr;
    const int i = workspace->currentVideo;
    if (i < 0 || i >= static_cast<int>(workspace->videos.size())) return nullptr;
    return workspace->videos[static_cast<std::size_t>(i)];
  }
};

}  // namespace zen::imagetools
