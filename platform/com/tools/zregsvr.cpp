// zregsvr [-u] MODULE: registers (or with -u unregisters) an in-process
// server by calling its DllRegisterServer / DllUnregisterServer.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zen/com/interfaces.h"
#include "zen/base/tool_main.h"
#include "zen/base/wholefile.h"

static int RunTool(int argc, char** argv) {
  bool unregister = false;
  const char* module = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 || std::strcmp(argv[i], "/u") == 0)
      unregister = true;
    else if (module == nullptr)
      module = argv[i];
    else
      module = nullptr, i = argc;  // too many arguments
  }
  if (module == nullptr) {
    std::fprintf(stderr, "usage: zregsvr [-u] MODULE.so\n");
    return 1;
  }
  std::string path = module;
  if (path.find('/') == std::string::npos) path = "./" + path;  // a bare name means this folder
  // Only a regular file is loaded: the loader's open of a FIFO would wait
  // for a writer, and a folder or a device holds no module.
  if (zen::ExistsButIsNotRegularFile(path)) {
    std::fprintf(stderr, "zregsvr: cannot load %s: not a regular file\n", module);
    return 1;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "zregsvr: cannot load %s: %s\n", module, dlerror());
    return 1;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<zen::com::DllRegisterServerFn>(dlsym(handle, entry));
  if (fn == nullptr) {
    std::fprintf(stderr, "zregsvr: %s has no %s\n", module, entry);
    return 1;
  }
  zen::com::HRESULT hr = fn();
  if (zen::com::FAILED(hr)) {
    std::fprintf(stderr, "zregsvr: %s failed with 0x%08X\n", entry, static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("%s in %s succeeded.\n", entry, module);
  return 0;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zregsvr", [&] { return RunTool(argc, argv); });
}
