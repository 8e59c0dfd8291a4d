// ztchan dat FILE.dat [--channel N] [--time T] [--generate] [--ms] [--samples N] [--global]
// Prints a DAT header file's channel headers, optionally its global header and
// one channel's samples, then the reader's diagnostics. The format is the one
// tools/datread.py prints, so the two can be compared line by line.
#include <cstdio>
#include <string>
#include <vector>

#include "zen/base/numerics.h"
#include "zen/base/wholefile.h"
#include "zen/channels/dat.h"

namespace zen {

namespace {

// Shows the syntax of this one command and returns 2, the same usage code as the rest of ztchan.
int DatUsage(const char* why) {
  std::fprintf(stderr,
               "ztchan: %s\n"
               "usage: ztchan dat FILE.dat [--channel N] [--time T] [--generate] [--ms] [--samples N] [--global]\n",
               why);
  return 2;
}

// Keeps each value on one output line, which a line by line comparison depends on. Backslashes are
// doubled so that a backslash followed by "n" in the text stays distinct from a real line break.
std::string Escaped(const std::string& s) {
  std::string o;
  for (char c : s) {
    if (c == '\\') o += "\\\\";
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else o += c;
  }
  return o;
}

void S(const char* k, const std::string& v) { std::printf("%s=%s\n", k, Escaped(v).c_str()); }
void I(const char* k, long long v) { std::printf("%s=%lld\n", k, v); }
// Narrowed to double before printing; 17 significant digits identify any double exactly.
void F(const char* k, long double v) { std::printf("%s=%.17g\n", k, static_cast<double>(v)); }

// The order and spelling of these keys are part of the output format, so a change here must be
// matched in tools/datread.py.
void PrintHeader(const TDiaChannelHeader& h) {
  S("Name", h.Name);
  S("Comment", h.Comment);
  S("Unit", h.Unit);
  S("ChannelType", h.ChannelType);
  S("DataFile", h.DataFile);
  S("Storage", h.Storage);
  S("DataType", h.DataType);
  I("Key215", h.Key215);
  I("ValueCount", h.ValueCount);
  I("FirstValue", h.FirstValue);
  I("Key222", h.Key222);
  I("AsciiColumn", h.AsciiColumn);
  // Shown as a number from 0 to 255: a semicolon prints as 59, and bytes above 127 do not turn
  // negative.
  I("AsciiSeparator", static_cast<uint8_t>(h.AsciiSeparator));
  I("Key231", static_cast<uint8_t>(h.Key231));
  I("Key232", static_cast<uint8_t>(h.Key232));
  F("Offset", h.Offset);
  F("Factor", h.Factor);
  F("Key250", h.Key250);
  F("Key251", h.Key251);
  S("Key252", h.Key252);
  S("Key253", h.Key253);
  F("Key254", h.Key254);
  S("Key260", h.Key260);
  F("Key270", h.Key270);
  F("TimeStep", h.TimeStep);
  F("TimeStart", h.TimeStart);
  I("ChannelCount", h.ChannelCount);
}

void PrintDiagnostics(const LoadResult& r) {
  for (const Diagnostic& d : r.diagnostics)
    std::printf("%s: %s\n", d.level == Diagnostic::Level::Error ? "error" : "warning", Escaped(d.text).c_str());
}

// Accepts whole numbers from 0 and leaves out untouched on failure. As negatives are refused, a
// user cannot type the -1 that stands for "all samples".
bool Count(const std::string& text, long& out) {
  const ValIntResult v = valInt32(text);
  if (!v.ok() || v.value < 0) return false;
  out = static_cast<long>(v.value);
  return true;
}

}  // namespace

// Prints the channel headers, then the global header and samples if asked for. Messages from each
// read collect in hr and are printed last, and a failed read does not stop the later sections.
int DatCommand(const std::vector<std::string>& args) {
  std::string file;
  // The defaults carry meaning: channel 0 prints no samples, time 1 takes the first channel as the
  // time channel, and samples -1 prints them all.
  long channel = 0, time = 1, samples = -1;
  bool generate = false, ms = false, global = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--channel" && more) {
      if (!Count(args[++i], channel) || channel < 1) return DatUsage("--channel needs a number from 1");
    } else if (a == "--time" && more) {
      if (!Count(args[++i], time) || time < 1) return DatUsage("--time needs a number from 1");
    } else if (a == "--samples" && more) {
      if (!Count(args[++i], samples)) return DatUsage("--samples needs a count");
    } else if (a == "--generate") {
      generate = true;
    } else if (a == "--ms") {
      ms = true;
    } else if (a == "--global") {
      global = true;
    } else if (!a.empty() && a[0] == '-') {
      return DatUsage(("unknown option " + a).c_str());
    } else if (file.empty()) {
      file = a;
    } else {
      return DatUsage("dat takes one file");
    }
  }
  if (file.empty()) return DatUsage("dat needs a file");
  // Stops before anything is written to stdout.
  if (ExistsButIsNotRegularFile(file)) {
    std::fprintf(stderr, "ztchan: %s: not a regular file\n", file.c_str());
    return 1;
  }

  std::vector<TDiaChannelHeader> headers;
  LoadResult hr = ReadDiaChannelHeaders(file, headers);
  bool failed = hr.code != 0 || hr.hasError();
  // The non-zero code has already set failed; this only adds a readable reason to the diagnostics.
  if (hr.code == -2) hr.error("not a DAT header file: the global header never ends", file, 0);
  std::printf("channels=%zu\n", headers.size());
  for (std::size_t k = 0; k < headers.size(); ++k) {
    std::printf("[channel %zu]\n", k + 1);
    PrintHeader(headers[k]);
  }
  if (global) {
    DiaGlobalHeader g;
    LoadResult gr = ReadDiaGlobalHeader(file, g);
    failed = failed || gr.hasError();
    hr.append(gr);
    std::printf("[global]\n");
    for (int k = 0; k < DiaGlobalHeader::kHeaderStrings; ++k)
      S(("Header" + std::to_string(k + 1)).c_str(), g.Header[static_cast<std::size_t>(k)]);
    for (std::size_t o = 0; o < g.TestObjects.size(); ++o) {
      std::printf("[object %zu]\n", o + 1);
      for (std::size_t k = 0; k < 9; ++k) S(("String" + std::to_string(k + 1)).c_str(), g.TestObjects[o][k]);
    }
  }
  if (channel > 0) {
    // Both numbers count from 1 and are checked before 1 is subtracted. With three headers,
    // --channel 3 reads headers[2] and --channel 4 is an error. The time channel is checked even
    // when left at its default, so an empty header list always ends here.
    if (static_cast<std::size_t>(channel) > headers.size() || static_cast<std::size_t>(time) > headers.size()) {
      hr.error("no such channel", file, 0);
      failed = true;
    } else {
      std::vector<float> x, y;
      const TDiaChannelHeader& th = headers[static_cast<std::size_t>(time) - 1];
      LoadResult dr = ReadDiaChannelData(file, th, headers[static_cast<std::size_t>(channel) - 1], x, y, ms ? 1 : 0,
                                         generate);
      failed = failed || dr.code != 0 || dr.hasError();
      hr.append(dr);
      // The count is the full number of values read, even when --samples shortens the listing.
      // With --samples 0 only the count appears.
      std::printf("[samples]\ncount=%zu\n", y.size());
      // The sign is tested before the cast, since -1 as an unsigned number would be huge.
      const std::size_t shown = samples < 0 ? y.size() : std::min(y.size(), static_cast<std::size_t>(samples));
      for (std::size_t i = 0; i < shown; ++i) std::printf("%.9g %.9g\n", double(x[i]), double(y[i]));
    }
  }
  // Printed even when no messages follow. Unlike the other commands, this one sends diagnostics to
  // stdout, as they belong to the compared output.
  std::printf("[diagnostics]\n");
  PrintDiagnostics(hr);
  return failed ? 1 : 0;
}

}  // namespace zen
