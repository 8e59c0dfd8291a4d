// zdesk dump FILE.zdt: a desktop file as key=value lines, read with the
// program's own codec. Exit status 1 when the file is damaged or too old;
// bytes after its last entry are a warning on stderr.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "zen/app/desktop_file.h"
#include "zen/base/tool_main.h"

namespace {

// Reads one desktop file and prints it as key=value lines on stdout, with entries numbered from 1.
// RunTool checks the arguments, has ReadDesktop fill a Desktop, passes it to Dump and derives the
// exit status from the same object. Reading problems come back as fields of that object, so Dump
// can still print the entries read before the damage. Numbers go through Num, whose seven
// significant digits drop trailing zeros: 0.50 prints as 0.5.
std::string Num(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.7g", v);
  return b;
}

std::string Geometry(const zen::app::WindowGeometry& g) {
  return std::to_string(g.left) + "," + std::to_string(g.top) + "," + std::to_string(g.width) + "," +
         std::to_string(g.height);
}

// Values stay on one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

void Dump(const zen::app::Desktop& d) {
  // Nothing was read: only the reason, no default version or counts.
  if (!d.versionRead) {
    std::cout << "error=" << OneLine(d.error) << "\n";
    return;
  }
  std::cout << "version=" << Num(d.version) << "\n";
  // A refused file did have a readable version, so that line is already out; the entry counts are
  // left out.
  if (d.refused) {
    std::cout << "error=" << zen::app::kOlderDesktopText << "\n";
    return;
  }
  std::cout << "videos=" << d.videos.size() << "\n";
  for (std::size_t i = 0; i < d.videos.size(); ++i) {
    const auto& v = d.videos[i];
    const std::string k = "video" + std::to_string(i + 1) + ".";
    std::cout << k << "file=" << v.state.fileName << "\n"
              << k << "source_type=" << v.state.sourceType << "\n"
              << k << "current_frame=" << v.state.currentFrame << "\n"
              << k << "marks=" << v.state.markIn << "," << v.state.markOut << "\n"
              << k << "geometry=" << Geometry(v.geometry) << "\n"
              << k << "steps=" << v.adjustments.size() << "\n";
    for (std::size_t s = 0; s < v.adjustments.size(); ++s)
      std::cout << k << "step" << s + 1 << ".opcode=" << v.adjustments[s].OpCode << "\n";
  }
  std::cout << "graphs=" << d.graphs.size() << "\n";
  for (std::size_t i = 0; i < d.graphs.size(); ++i) {
    const auto& g = d.graphs[i];
    const std::string k = "graph" + std::to_string(i + 1) + ".";
    std::cout << k << "channels=" << g.channels.size() << "\n";
    for (std::size_t c = 0; c < g.channels.size(); ++c) {
      const auto& ch = *g.channels[c];
      const std::string kc = k + "channel" + std::to_string(c + 1) + ".";
      std::cout << kc << "name=" << OneLine(ch.Header.name()) << "\n"
                << kc << "unit=" << OneLine(ch.Header.unit()) << "\n"
                << kc << "samples=" << ch.XValues.size() << "\n";
      // front and back are undefined on an empty vector, so a channel without samples gets
      // samples=0 and no x_first_last line.
      if (!ch.XValues.empty())
        std::cout << kc << "x_first_last=" << Num(ch.XValues.front()) << "," << Num(ch.XValues.back()) << "\n";
    }
    std::cout << k << "geometry=" << Geometry(g.geometry) << "\n";
    if (g.hasXRange) std::cout << k << "x_range=" << Num(g.xMin) << "," << Num(g.xMax) << "\n";
  }
  // Tells a desktop with an empty data set list, which prints data_sets=0, from one where
  // hasDataSets is false, which prints no such line.
  if (d.hasDataSets) {
    std::cout << "data_sets=" << d.dataSets.size() << "\n";
    for (std::size_t i = 0; i < d.dataSets.size(); ++i) {
      const std::string k = "data_set" + std::to_string(i + 1) + ".";
      std::cout << k << "folder=" << d.dataSets[i].folder << "\n" << k << "file=" << d.dataSets[i].fileName << "\n";
    }
  }
  // The error comes last, after whatever was read. A desktop damaged in its first graph window
  // thus prints graphs=0 and then the reason.
  if (!d.error.empty()) std::cout << "error=" << OneLine(d.error) << "\n";
}

}  // namespace

static int RunTool(int argc, char** argv) {
  // The argc test comes first, so argv[1] is read only when both arguments exist.
  if (argc != 3 || std::strcmp(argv[1], "dump") != 0) {
    std::cerr << "usage: zdesk dump FILE.zdt\n";
    return 2;
  }
  const zen::app::Desktop d = zen::app::ReadDesktop(std::filesystem::path(argv[2]));
  Dump(d);
  // The notice goes to stderr, which keeps stdout to key=value lines, and it does not change the
  // exit status.
  if (!d.notice.empty()) std::cerr << "zdesk: warning: " << OneLine(d.notice) << "\n";
  // refused is tested beside error because Dump reports it with a fixed text of its own, without
  // looking at error.
  return d.refused || !d.error.empty() ? 1 : 0;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zdesk", [&] { return RunTool(argc, argv); });
}
