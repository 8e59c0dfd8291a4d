// qkfgen: writes a synthetic QKF recording (see tools/README.md).
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "QkfGen.h"
#include "zen/base/tool_main.h"

// The exit code tells failures apart: 0 for a written file, 2 with the usage text for
// std::invalid_argument, 1 for any other std::exception.
static int RunTool(int argc, char** argv) {
  try {
    std::string output;
    // ParseArgs hands back the options and fills output through its reference, so WriteQkf can
    // only follow it; argv + 1 skips the program's own name.
    const auto o = zen::qkfgen::ParseArgs(std::vector<std::string>(argv + 1, argv + argc), output);
    zen::qkfgen::WriteQkf(output, o);
    return 0;
  } catch (const std::invalid_argument& e) {
    // std::invalid_argument derives from std::exception, so its handler has to stand before the
    // general one, which would otherwise take it.
    std::fprintf(stderr,
                 "qkfgen: %s\nusage: qkfgen [--width W] [--height H] [--x0 X] [--y0 Y] [--frames N] [--first N] "
                 "[--rate R] [--colour|--mono] [--layout A|B] [--model XX] [--dark] [--settings-version V] "
                 "[--settings-size N] [--wb N] [--chroma N] [--gamma N] [--enhance N] [--rotation DEG] "
                 "[--dark-switch] [--trailing-settings] [--body N] [--time \"YYYY-MM-DD hh:mm:ss.mmm\"] "
                 "[--pattern ramp|bars|flat:G,R,B] FILE\n"
                 "--wb, --chroma, --gamma and --enhance need settings version 70 or later, --dark-switch 71 or\n"
                 "later; without --settings-version they choose it (a --rotation alone writes version 69)\n",
                 e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qkfgen: %s\n", e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  return zen::GuardedMain("qkfgen", [&] { return RunTool(argc, argv); });
}
