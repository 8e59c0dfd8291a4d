// A version file from the update server, parsed and compared both ways with
// a program version taken from the same bytes.
#include <string_view>

#include "zen/shell/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zen::shell::UpdateInfo info = zen::shell::ParseUpdateInfo(text);
  if (info.version.size() > size) __builtin_trap();
  const std::string_view program = info.hasNote ? std::string_view(info.note) : std::string_view("5.0.0.0");
  const int ab = zen::shell::CompareVersions(info.version, program);
  const int ba = zen::shell::CompareVersions(program, info.version);
  if (ab != -ba) __builtin_trap();
  if (zen::shell::CompareVersions(info.version, info.version) != 0) __builtin_trap();
  (void)zen::shell::IsNewerVersion(info.version, program);
  return 0;
}
