// ztchan: read, filter and export channel files from the command line.
//   ztchan dump FILE [--samples N] [--header-bin OUT]
//   ztchan cfc FILE --class C [--out OUT.dat]
//   ztchan export FILE... (--this OUT.dat | --xlsx OUT.xlsx [--title TEXT])
//   ztchan dat FILE.dat [--channel N] [--time T|--generate] [--ms] [--samples N] [--global]
// Exit codes: 0 success, 1 file error, 2 usage error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zen/channels/iso_keys.h"
#include "zen/channels/maths.h"
#include "zen/channels/readers.h"
#include "zen/channels/writers.h"
#include "zen/base/tool_main.h"

using namespace zen;

namespace zen {
// Declared by hand, so it must match the definition in ztchan_dat.cpp. It stays outside the
// unnamed namespace because it is linked from another source file.
int DatCommand(const std::vector<std::string>& args);
}

namespace {

// Returns the usage exit code, so a parser can report and leave with a single "return Usage(...)".
int Usage(const char* why) {
  std::fprintf(stderr,
               "ztchan: %s\n"
               "usage: ztchan dump FILE [--samples N] [--header-bin OUT]\n"
               "       ztchan cfc FILE --class C [--out OUT.dat]\n"
               "       ztchan export FILE... (--this OUT.dat | --xlsx OUT.xlsx [--title TEXT])\n"
               "       ztchan dat FILE.dat [--channel N] [--time T|--generate] [--ms] [--samples N] [--global]\n",
               why);
  return 2;
}

// Loads a channel; prints diagnostics; false on an error.
bool Load(const std::string& file, TABChannel& c) {
  LoadResult r = LoadChannelFile(file, c);
  // Printed on success too, so warnings are seen. They go to stderr, which keeps stdout for the
  // data alone.
  std::fputs(r.describe().c_str(), stderr);
  // Either sign of trouble counts: a non-zero code or an error among the diagnostics. A file with
  // warnings only is accepted.
  return r.code == 0 && !r.hasError();
}

// Checks the whole command line before it opens the file, then prints the header fields and the
// first samples, five unless told otherwise.
int Dump(const std::vector<std::string>& args) {
  std::string file, headerOut;
  long samples = 5;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option in last place has no value, fails this test and ends up as an unknown option
    // below. The value is consumed unseen by the other branches, so "--samples -3" reaches the
    // count check and is not taken for an option.
    if (args[i] == "--samples" && i + 1 < args.size()) {
      auto n = ParseIsoInteger(args[++i]);
      if (!n || *n < 0) return Usage("--samples needs a count");
      samples = static_cast<long>(*n);
    } else if (args[i] == "--header-bin" && i + 1 < args.size()) {
      headerOut = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      // The temporary string lives until the full expression ends, so the pointer stays valid
      // throughout the Usage call.
      return Usage(("unknown option " + args[i]).c_str());
    } else if (file.empty()) {
      file = args[i];
    } else {
      return Usage("dump takes one file");
    }
  }
  if (file.empty()) return Usage("dump needs a file");
  TABChannel c;
  if (!Load(file, c)) return 1;
  const TISOChannelHeader& h = c.Header;
  std::printf("Name: %s\n", h.name().c_str());
  std::printf("Channel code: %s\n", h.channelCode().c_str());
  std::printf("Unit: %s\n", h.unit().c_str());
  std::printf("X unit: %s\n", h.xUnit().c_str());
  std::printf("Sampling interval: %.9g\n", h.sampleInterval());
  std::printf("Time of first sample: %.9g\n", h.timeOfFirst());
  std::printf("Number of samples: %d\n", h.sampleCount());
  std::printf("Data source: %s\n", h.dataSource().c_str());
  // Stops at the shorter of the channel and the requested count. Nine significant digits are
  // enough to tell any two floats apart.
  for (std::size_t i = 0; i < c.size() && static_cast<long>(i) < samples; ++i)
    std::printf("%zu %.9g %.9g\n", i, double(c.XValues[i]), double(c.YValues[i]));
  if (!headerOut.empty()) {
    // Truncation replaces an earlier file completely. Binary mode stops the platform from
    // translating bytes that look like line ends.
    std::ofstream f(headerOut, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(h.bytes().data()), static_cast<std::streamsize>(h.bytes().size()));
    // A failed open leaves the stream in a failed state, so this test covers that case as well as
    // a failed write.
    if (!f) {
      std::fprintf(stderr, "%s: error: cannot write header\n", headerOut.c_str());
      return 1;
    }
  }
  return 0;
}

// Loads one channel, filters it in place and passes the same object on, either to the T/HIS writer
// or as x y pairs to stdout.
int Cfc(const std::vector<std::string>& args) {
  std::string file, out;
  // Optional, so that a class of 0 differs from no class given.
  std::optional<double> cls;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--class" && i + 1 < args.size()) {
      cls = ParseIsoNumber(args[++i]);
      if (!cls) return Usage("--class needs a number");
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage(("unknown option " + args[i]).c_str());
    } else if (file.empty()) {
      file = args[i];
    } else {
      return Usage("cfc takes one file");
    }
  }
  if (file.empty() || !cls) return Usage("cfc needs a file and --class");
  TABChannel c;
  if (!Load(file, c)) return 1;
  MathsResult r = FilterChannel(c, 0, static_cast<float>(*cls));
  if (!r.ok) {
    std::fprintf(stderr, "%s: error: %s\n", file.c_str(), r.message.c_str());
    return 1;
  }
  if (!out.empty()) {
    std::string e = WriteTHISFile(out, c);
    if (!e.empty()) {
      std::fprintf(stderr, "%s: error: %s\n", out.c_str(), e.c_str());
      return 1;
    }
    return 0;
  }
  for (std::size_t i = 0; i < c.size(); ++i) std::printf("%.9g %.9g\n", double(c.XValues[i]), double(c.YValues[i]));
  return 0;
}

// Loads every input before it writes anything, so one unreadable file ends the command with no
// output written.
int Export(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  std::string thisOut, xlsxOut;
  // Optional, so that an empty title given by the user is kept and does not bring in the default.
  std::optional<std::string> title;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--this" && i + 1 < args.size()) {
      thisOut = args[++i];
    } else if (args[i] == "--xlsx" && i + 1 < args.size()) {
      xlsxOut = args[++i];
    } else if (args[i] == "--title" && i + 1 < args.size()) {
      title = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage(("unknown option " + args[i]).c_str());
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.empty()) return Usage("export needs at least one file");
  // The two tests are equal when neither or both outputs are named, and both cases are refused.
  if (thisOut.empty() == xlsxOut.empty()) return Usage("export needs exactly one of --this and --xlsx");
  if (!thisOut.empty() && files.size() != 1) return Usage("--this writes one channel");
  if (!thisOut.empty() && title) return Usage("--title goes with --xlsx");
  // Each channel has its own allocation, so its address stays the same while the vector grows. The
  // vector keeps ownership; the list passed to the spreadsheet writer only borrows the pointers.
  std::vector<std::unique_ptr<TABChannel>> channels;
  for (const auto& f : files) {
    channels.push_back(std::make_unique<TABChannel>());
    if (!Load(f, *channels.back())) return 1;
  }
  std::string e;
  if (!thisOut.empty()) {
    e = WriteTHISFile(thisOut, *channels[0]);
    if (!e.empty()) std::fprintf(stderr, "%s: error: %s\n", thisOut.c_str(), e.c_str());
  } else {
    std::vector<const TABChannel*> list;
    for (auto& c : channels) list.push_back(c.get());
    // Without --title, a single channel lends its name and several share the fixed text.
    const std::string t = title ? *title : (list.size() == 1 ? list[0]->Header.name() : "Zentaro Graph");
    e = WriteChannelsSpreadsheet(xlsxOut, list, t);
    if (!e.empty()) std::fprintf(stderr, "%s: error: %s\n", xlsxOut.c_str(), e.c_str());
  }
  return e.empty() ? 0 : 1;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  // Must come before args is built: with argc 1, argv + 2 would lie past the end of the range.
  if (argc < 2) return Usage("no command");
  const std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (cmd == "dump") return Dump(args);
    if (cmd == "cfc") return Cfc(args);
    if (cmd == "export") return Export(args);
    if (cmd == "dat") return DatCommand(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ztchan: error: %s\n", e.what());
    return 1;
  }
  // Reached only when no command matched, since each match returns from inside the try block.
  return Usage(("unknown command " + cmd).c_str());
}

int main(int argc, char** argv) {
  return zen::GuardedMain("ztchan", [&] { return RunTool(argc, argv); });
}
