// cinegen: writes a synthetic cine recording (see tools/README.md).
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "CineGen.h"
#include "zen/base/tool_main.h"

// Returns 0 on success, 2 with the usage text for bad arguments and 1 for other failures. The
// invalid_argument handler has to come first, since that type derives from std::exception.
static int RunTool(int argc, char** argv) {
  try {
    std::string output;
    const auto o = zen::cinegen::ParseArgs(std::vector<std::string>(argv + 1, argv + argc), output);
    // Size and combination errors surface here as invalid_argument too, so they also print the
    // usage.
    zen::cinegen::WriteCine(output, o);
    return 0;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr,
                 "cinegen: %s\nusage: cinegen [--bits 8|16] [--real-bpp B] [--cfa grey|gbrg|rggb|bgr] "
                 "[--width W] [--height H] [--frames N] [--first N] [--rate R] [--flip-v] "
                 "[--packed10] [--pattern ramp|bars|steps] [--cfa-high BYTE] FILE\n",
                 e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cinegen: %s\n", e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  return zen::GuardedMain("cinegen", [&] { return RunTool(argc, argv); });
}
