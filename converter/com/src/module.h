// The converter module: its lock count, its module state, its version block
// and its registration script.
#pragma once

#include <cstdint>
#include <vector>

#include "zen/com/object.h"
#include "zen/com/registrar.h"

namespace qxfc_impl {

zen::com::ComModule& ServerModule();
const zen::com::ModuleState& ServerModuleState();

// The module's version block and its one string entry.
struct VersionInfo {
  static constexpr uint16_t kFileVersion[4] = {4, 0, 6, 9};
  static constexpr uint16_t kProductVersion[4] = {4, 0, 6, 9};
  static constexpr char kFileDescription[] = "QX_VSFF_FC Module";
  static constexpr char kProductName[] = "QX_VSFF_FC Module";
  static constexpr char kInternalName[] = "QX_VSFF_FC";
  static constexpr uint16_t kLanguage = 0x0411;
  static constexpr uint16_t kCodePage = 1200;
};
inline constexpr int kProjectNameStringId = 100;
inline constexpr char kProjectName[] = "QX_VSFF_FC";

// The version value that registration writes under the ProgID; it differs
// from the file version on purpose.
inline constexpr char kRegisteredFcVersion[] = "4.0.5.0";

// The keys written below HKEY_CLASSES_ROOT; "%MODULE%" is the module's path.
const std::vector<zen::com::RegKeyNode>& RegistrationScript();

}  // namespace qxfc_impl
