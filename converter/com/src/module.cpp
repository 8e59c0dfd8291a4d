// Lock count and module state of the converter module.
#include "module.h"

namespace qxfc_impl {

zen::com::ComModule& ServerModule() {
  static zen::com::ComModule module;
  return module;
}

const zen::com::ModuleState& ServerModuleState() {
  static const zen::com::ModuleState state{"QX_VSFF_FC"};
  return state;
}

}  // namespace qxfc_impl
