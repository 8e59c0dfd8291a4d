/*
 * Runs a program's body and turns an escaping exception into one line on stderr and exit code 1. A
 * normal return passes the body's own code through.
 */
#include "zen/base/tool_main.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

namespace zen {

namespace {

// The readable name of the exception in flight, for a type that carries no
// text of its own.
std::string CurrentTypeName() {
  // Yields a type only while an exception is being handled, so this must be called from inside a
  // catch block.
  const std::type_info* t = abi::__cxa_current_exception_type();
  if (!t) return "unknown";
  int status = 0;
  char* readable = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : t->name();
  // The demangler allocates with malloc; on failure the pointer is null, which free accepts.
  std::free(readable);
  return name;
}

}  // namespace

int GuardedMain(const char* name, const std::function<int()>& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it.
    std::fprintf(stderr, "%s: error: out of memory\n", name);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: error: %s\n", name, e.what());
  } catch (...) {
    // Building the name can itself throw, and an exception leaving this noexcept function would
    // end the process.
    try {
      std::fprintf(stderr, "%s: error: unexpected failure (%s)\n", name, CurrentTypeName().c_str());
    } catch (...) {
      std::fprintf(stderr, "%s: error: unexpected failure\n", name);
    }
  }
  std::fflush(stdout);
  return 1;
}

}  // namespace zen
