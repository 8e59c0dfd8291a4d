// magzgen: writes a synthetic camera data magazine.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MagzGen.h"
#include "zen/base/replace_file.h"
#include "zen/base/tool_main.h"

// Exit status is 2 for bad arguments, 1 for a failed write and 0 when the file is in place;
// nothing is written before all arguments have been read.
static int RunTool(int argc, char** argv) {
  magzgen::Options o;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--scene" && i + 1 < argc) {
      // A fresh Scene for each --scene, so that settings given for one scene don't carry over to
      // the next.
      magzgen::Scene s;
      std::string err;
      if (!magzgen::ParseScene(argv[++i], s, err)) {
        std::fprintf(stderr, "magzgen: %s\n", err.c_str());
        return 2;
      }
      o.scenes.push_back(s);
    } else if (a == "--origin" && i + 1 < argc) {
      // Base 0 takes decimal and hexadecimal alike: 1048576 and 0x100000 give the same origin.
      o.origin = uint32_t(std::strtoul(argv[++i], nullptr, 0));
    } else if (a == "--count" && i + 1 < argc) {
      o.count = int32_t(std::strtol(argv[++i], nullptr, 0));
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      // Only the first plain argument is the output path. A second one, or an option left without
      // its value, ends in the usage text.
      out = a;
    } else {
      std::fprintf(stderr,
                   "usage: magzgen --scene KIND[,w=W][,h=H][,frames=N][,rate=R][,fpn=WxH][,bad] ... "
                   "[--origin V] [--count N] OUT\n");
      return 2;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "magzgen: no output file\n");
    return 2;
  }
  const auto bytes = magzgen::Build(o);
  // Written under a temporary name and renamed into place.
  std::string why;
  if (!zen::WriteFileReplacing(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               &why)) {
    std::fprintf(stderr, "magzgen: %s\n", why.c_str());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("magzgen", [&] { return RunTool(argc, argv); });
}
