/*
 * Keeps a current module state per thread: each guard saves the previous pointer and restores it
 * on destruction, so guards must end in reverse order.
 */
#include "zen/com/object.h"

namespace zen::com {

namespace {
thread_local const ModuleState* t_current = nullptr;
}

ModuleStateGuard::ModuleStateGuard(const ModuleState* state) : previous_(t_current) { t_current = state; }
ModuleStateGuard::~ModuleStateGuard() { t_current = previous_; }
const ModuleState* ModuleStateGuard::Current() { return t_current; }

}  // namespace zen::com
