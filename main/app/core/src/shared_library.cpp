/*
 * Wraps dlopen for one library at a time; opening another closes the first, and a failed open
 * leaves its reason in error_.
 */
#include "zen/app/shared_library.h"

#include <dlfcn.h>

namespace zen::app {

bool SharedLibrary::open(const std::filesystem::path& path) {
  close();
  // RTLD_NOW reports unresolved symbols here, not at a later call.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "cannot load " + path.string();
  }
  return handle_ != nullptr;
}

void SharedLibrary::close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
  if (!handle_) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, name);
}

}  // namespace zen::app
