/*
 * Picks the templates folder: the configured path exactly as it stands, otherwise a folder below
 * the user's data directory, created on demand.
 */
#include "zen/shell/templates_folder.h"

#include <cstdlib>
#include <system_error>

namespace zen::shell {

namespace fs = std::filesystem;

fs::path TemplatesFolder(const Settings& settings, std::string* error) {
  if (error) error->clear();
  if (!settings.Templates.empty()) return fs::path(settings.Templates);
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  fs::path folder = base / "zentaro" / "templates";
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The path is returned even when creating it failed, so callers have to look at error, which is
  // cleared on entry.
  if (ec && error) *error = "cannot create " + folder.string() + ": " + ec.message();
  return folder;
}

}  // namespace zen::shell
