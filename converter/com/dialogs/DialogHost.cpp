/*
 * Keeps the module's host pointer in an atomic, so threads may set and read it concurrently; the
 * host is not owned.
 */
#include "dialogs/DialogHost.h"

#include <atomic>

namespace qxfc_dialogs {

namespace {
std::atomic<DialogHost*> moduleHost{nullptr};
}  // namespace

void SetModuleDialogHost(DialogHost* host) { moduleHost.store(host); }
DialogHost* ModuleDialogHost() { return moduleHost.load(); }

}  // namespace qxfc_dialogs
