// vsffgen: writes a synthetic VSFF recording (see tools/README.md).
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "VsffGen.h"
#include "kzvLib/Utility/kzvException.h"
#include "zen/base/tool_main.h"

// Turns the command line into options and an output path, writes the recording, and maps the
// outcome to an exit status. ParseVsffGenArgs fills output as well as returning the options, so it
// has to run before WriteSyntheticVsff takes the path. Bad arguments or options arrive as
// std::invalid_argument and end with the usage text and status 2, while file errors end with
// status 1.
static int RunTool(int argc, char** argv) {
  try {
    std::string output;
    const VsffGenOptions o =
        ParseVsffGenArgs(std::vector<std::string>(argv + 1, argv + argc), output);
    WriteSyntheticVsff(output, o);
    return 0;
  } catch (const std::invalid_argument& e) {
    // This handler has to stand before the std::exception one: invalid_argument derives from it,
    // and bad options would otherwise end with status 1 and no usage text.
    std::fprintf(stderr,
                 "vsffgen: %s\nusage: vsffgen --series qx|t3|vq|vq1|z8|jo|vd6 [--width W] "
                 "[--height H] [--frames N] [--blocks B] [--frames-per-block N] [--device CODE] "
                 "[--pixel-bits P] [--fpn-type T] [--fpn-planes N] [--ply0] [--version V] "
                 "[--word34 V] [--word36 V] [--word38 V] [--word40 V] [--no-crc] [--in-use W] "
                 "[--events F] [--cycle P] [--shutter CODE] [--area58 B] [--rate-unit U] "
                 "[--mode-flags F] [--trigger W] [--hub-time US] [--vq-rate R] "
                 "[--stamp-status S] [--vq-flags F] [--rec-method M] [--head-kind K] [--vfr-divisor D] "
                 "[--vfr-switch F] "
                 "[--timing A,B,C,D,E] [--stamp-day DAY,HOUR,QUARTER] [--ftim] [--etim F,L,N,D[:...]] "
                 "[--defects X,Y[;X,Y...]] [--defect-ref W,H] FILE\n",
                 e.what());
    return 2;
  } catch (const kzvException& e) {
    std::fprintf(stderr, "vsffgen: %s (code %d)\n", e.What(), e.GetCode());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vsffgen: %s\n", e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  return zen::GuardedMain("vsffgen", [&] { return RunTool(argc, argv); });
}
