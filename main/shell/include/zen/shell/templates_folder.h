// Where adjustment templates, kernel presets and single-kernel files live.
#pragma once

#include <filesystem>
#include <string>

#include "zen/shell/settings.h"

namespace zen::shell {

// The "Templates" setting when it is set; otherwise
// $XDG_DATA_HOME/zentaro/templates (~/.local/share when XDG_DATA_HOME is
// unset or relative), created on demand. Never the program's own folder.
// When the folder cannot be created the path is still returned and `error`
// (if given) says why; readers then find nothing and writers report it.
std::filesystem::path TemplatesFolder(const Settings& settings, std::string* error = nullptr);

}  // namespace zen::shell
