// ztreport: reads a test data set as the program does and prints it.
//   ztreport tree PATH [--key-file FILE]
//   ztreport load PATH N [--samples K] [--key-file FILE]
// Exit codes: 0 success, 1 the data set does not open (reason on stderr),
// 2 usage.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "zen/channels/iso_keys.h"
#include "zen/channels/openers.h"
#include "zen/datasets/report.h"
#include "zen/datasets/tree_model.h"
#include "zen/base/tool_main.h"

using namespace zen;
using namespace zen::datasets;

namespace {

// Writes to stderr, so stdout carries nothing but results, and hands back the exit code, so a
// caller can print the message and leave in one return statement.
int Usage(const char* why) {
  std::fprintf(stderr,
               "ztreport: %s\n"
               "usage: ztreport tree PATH [--key-file FILE]\n"
               "       ztreport load PATH N [--samples K] [--key-file FILE]\n",
               why);
  return 2;
}

void Print(const std::string& key, const std::string& value) { std::printf("%s=%s\n", key.c_str(), value.c_str()); }

// Nine significant digits are enough to tell any two floats apart, so a printed value reads back
// as the same float: 0.1f comes out as 0.100000001.
std::string Float(float v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
  return b;
}

// Kept together because OpenReport passes the addresses of dia and key to the report's Open. The
// caller declares it on its own stack, so those addresses stay valid while the report is read and,
// in Load, while a channel is loaded.
struct Opened {
  TMMEReport report;
  Diagnostics diag;
  DvrKey key;
  bool haveKey = false;
  DatChannelReader dia;  // DIAdem channels, read as the program reads them
};

// Returns 0 or the exit code 1, which Tree and Load pass on as it is. Without a key file on the
// command line the default path is tried, and failing to load a key from there is no error:
// opening goes on with opt.key not assigned.
int OpenReport(const std::string& path, const std::string& keyFile, Opened& o) {
  OpenOptions opt;
  opt.dia = &o.dia;
  opt.keyPath = keyFile.empty() ? DefaultDvrKeyPath().string() : keyFile;
  auto k = LoadDvrKey(opt.keyPath);
  if (auto* key = std::get_if<DvrKey>(&k)) {
    // Copied out of the local variant, so that opt.key points at storage of the caller instead of
    // at a local that ends with this function.
    o.key = *key;
    opt.key = &o.key;
  } else if (!keyFile.empty()) {
    // A key file named on the command line must be usable.
    std::fprintf(stderr, "ztreport: %s\n", std::get<std::string>(k).c_str());
    return 1;
  }
  std::string reason;
  int r = o.report.Open(path, opt, o.diag, &reason);
  // Printed before the result is tested, so the diagnostics appear for a data set that fails to
  // open as well as for one that opens with remarks.
  for (const auto& d : o.diag.items) std::fprintf(stderr, "%s: %s\n", LevelName(d.level), d.text.c_str());
  if (r != 0) {
    std::fprintf(stderr, "ztreport: Invalid Report File\n%s\n", reason.c_str());
    return 1;
  }
  return 0;
}

// Each list is printed as its count followed by its items, numbered from 1 in the keys. The tree
// model is built beside the report to look up where an item hangs.
int Tree(const std::string& path, const std::string& keyFile) {
  Opened o;
  if (int r = OpenReport(path, keyFile, o)) return r;
  TMMEReport& r = o.report;
  DataSetTreeModel tree;
  tree.AddReport(r, false, DataSetTreeModel::kOriginal);
  Print("name", r.Name);
  Print("kind", std::to_string(r.Kind));
  Print("file", r.FileName);
  Print("folder", r.Folder);
  Print("datasource", r.DataSource);
  Print("testfolder", r.IsTestFolder ? "1" : "0");
  Print("tracechannels", r.TraceChannels ? "1" : "0");
  Print("velocity_override", Float(r.VelocityOverride));
  Print("paths.channels", r.Paths.Channels);
  Print("paths.movies", r.Paths.Movies);
  Print("paths.photos", r.Paths.Photos);
  Print("paths.documents", r.Paths.Documents);
  // The key carries the code, which is one more than the index: header.17 is Header[16].
  for (int k = 0; k < 27; ++k) Print("header." + std::to_string(k + 1), r.Header[static_cast<std::size_t>(k)]);
  Print("objects", std::to_string(r.TestObjects.size()));
  // Runs parallel to the fields of a test object: objKeys[1], "velocity", labels field 1. A new
  // key needs its field at the same position and a higher bound in the loop.
  static const char* objKeys[] = {"name", "velocity", "mass", "driver", "impact", "type", "class", "code", "ref"};
  for (std::size_t i = 0; i < r.TestObjects.size(); ++i)
    for (std::size_t k = 0; k < 9; ++k)
      Print("object." + std::to_string(i + 1) + "." + objKeys[k], r.TestObjects[i][k]);
  // Tree paths by item.
  std::vector<const TreeNode*> nodes;
  // Flattens the tree depth first without recursion. Children are pushed in reverse because the
  // stack returns the last one first: for children B and C, C goes on before B, so B is visited
  // first. The collected pointers belong to the tree model and are valid while it lives.
  std::vector<const TreeNode*> stack;
  for (const auto& root : tree.roots()) stack.push_back(root.get());
  while (!stack.empty()) {
    const TreeNode* n = stack.back();
    stack.pop_back();
    nodes.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  // Finds an item by its address, so the caller has to pass the report's own object, never a copy;
  // the loops below bind references for that reason. An item with no node gives an empty string,
  // and its tree key is still printed.
  auto pathOf = [&](const void* item) {
    for (const TreeNode* n : nodes)
      if (n->chan == item || n->video == item || n->photo == item || n->doc == item)
        return DataSetTreeModel::PathOf(n);
    return std::string();
  };
  Print("channels", std::to_string(r.Channels.size()));
  for (std::size_t i = 0; i < r.Channels.size(); ++i) {
    const auto& c = *r.Channels[i];
    // The number in this prefix is the N that the load command takes: "channel.3." describes
    // Channels[2], which "load PATH 3" reads. The channel's own Info.Number is printed separately.
    const std::string p = "channel." + std::to_string(i + 1) + ".";
    Print(p + "number", std::to_string(c.Info.Number));
    Print(p + "kind", std::to_string(c.Info.Kind));
    Print(p + "code", c.Info.Code);
    Print(p + "name", c.Info.Name);
    Print(p + "file", c.Info.FileName());
    Print(p + "processed", c.Info.Processed ? "1" : "0");
    Print(p + "velocity", Float(c.Info.Velocity));
    Print(p + "tree", pathOf(&c));
  }
  Print("views", std::to_string(r.CameraViews.size()));
  for (std::size_t i = 0; i < r.CameraViews.size(); ++i) {
    const auto& v = *r.CameraViews[i];
    const std::string p = "view." + std::to_string(i + 1) + ".";
    Print(p + "description", v.View.Text[kViewDescription]);
    Print(p + "camera_type", v.View.Text[2]);
    Print(p + "movie", v.View.Text[kViewMovieFile]);
    Print(p + "camera_number", std::to_string(v.View.CameraNumber));
    Print(p + "tzero", std::to_string(v.View.TimeZero));
    Print(p + "rate", std::to_string(v.View.FrameRate));
    // Gives the size alone, width before height, such as 160x120; a view without a thumbnail
    // prints an empty value.
    Print(p + "thumbnail", v.Thumbnail.empty() ? "" : std::to_string(v.Thumbnail.cols) + "x" + std::to_string(v.Thumbnail.rows));
    Print(p + "tree", pathOf(&v));
  }
  Print("photos", std::to_string(r.Photos.size()));
  for (std::size_t i = 0; i < r.Photos.size(); ++i) {
    const auto& ph = *r.Photos[i];
    const std::string p = "photo." + std::to_string(i + 1) + ".";
    Print(p + "id", ph.Photo[kPhotoId]);
    Print(p + "description", ph.Photo[kPhotoDescription]);
    Print(p + "prepost", ph.Photo[kPhotoPrePost]);
    Print(p + "file", ph.Photo[kPhotoFile]);
    Print(p + "tree", pathOf(&ph));
  }
  Print("documents", std::to_string(r.Documents.size()));
  for (std::size_t i = 0; i < r.Documents.size(); ++i) {
    const std::string p = "document." + std::to_string(i + 1) + ".";
    Print(p + "path", r.Documents[i]->Path);
    Print(p + "tree", pathOf(r.Documents[i].get()));
  }
  // Repeats on stdout what OpenReport already wrote to stderr, so the key=value output is complete
  // by itself.
  Print("diagnostics", std::to_string(o.diag.items.size()));
  for (std::size_t i = 0; i < o.diag.items.size(); ++i)
    Print("diagnostic." + std::to_string(i + 1), std::string(LevelName(o.diag.items[i].level)) + ": " + o.diag.items[i].text);
  return 0;
}

// Returns 1 for a channel number out of range or a channel that does not load, as well as for a
// data set that does not open. The samples argument limits the rows printed, not the data loaded.
int Load(const std::string& path, long n, long samples, const std::string& keyFile) {
  Opened o;
  if (int r = OpenReport(path, keyFile, o)) return r;
  // Can be tested only once the report is open, since the upper limit is its channel count. The
  // count is cast to long so that a negative n is compared as a signed number.
  if (n < 1 || n > static_cast<long>(o.report.Channels.size())) {
    std::fprintf(stderr, "ztreport: %s: no channel %ld (the data set has %zu)\n", path.c_str(), n,
                 o.report.Channels.size());
    return 1;
  }
  TZETMMEChan& c = *o.report.Channels[static_cast<std::size_t>(n - 1)];
  LoadResult lr = c.LoadData(&o.dia);
  std::fputs(lr.describe().c_str(), stderr);
  // The messages are already out at this point, so a load that succeeds with remarks shows them
  // and goes on to print the header.
  if (lr.code != 0 || lr.hasError() || !c.X) {
    std::fprintf(stderr, "ztreport: %s: channel %ld does not load\n", path.c_str(), n);
    return 1;
  }
  const TISOChannelHeader& h = c.Header;
  std::printf("Name: %s\n", h.name().c_str());
  std::printf("Channel code: %s\n", h.channelCode().c_str());
  std::printf("Unit: %s\n", h.unit().c_str());
  std::printf("X unit: %s\n", h.xUnit().c_str());
  std::printf("Sampling interval: %.9g\n", h.sampleInterval());
  std::printf("Time of first sample: %.9g\n", h.timeOfFirst());
  std::printf("Number of samples: %d\n", h.sampleCount());
  std::printf("Data source: %s\n", h.dataSource().c_str());
  // Stops at the end of the data or after the requested count, whichever comes first; with
  // --samples 0 just the header lines appear.
  for (std::size_t i = 0; i < c.X->size() && static_cast<long>(i) < samples; ++i)
    std::printf("%zu %.9g %.9g\n", i, double((*c.X)[i]), double((*c.Y)[i]));
  return 0;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command");
  std::string keyFile;
  long samples = 5;
  std::vector<std::string> pos;
  // Starts at 1 because args[0] is the command. Options may stand before, between or after the
  // positional arguments, which keep their order in pos.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // An option is taken only with a value after it. As the last argument it falls through to the
    // unknown-option branch, and so does a negative channel number, because it starts with a dash.
    if (args[i] == "--key-file" && i + 1 < args.size()) {
      keyFile = args[++i];
    } else if (args[i] == "--samples" && i + 1 < args.size()) {
      auto v = ParseIsoInteger(args[++i]);
      if (!v || *v < 0) return Usage("--samples needs a count");
      samples = static_cast<long>(*v);
    } else if (!args[i].empty() && args[i][0] == '-') {
      return Usage(("unknown option " + args[i]).c_str());
    } else {
      pos.push_back(args[i]);
    }
  }
  if (args[0] == "tree") {
    if (pos.size() != 1) return Usage("tree takes one path");
    return Tree(pos[0], keyFile);
  }
  if (args[0] == "load") {
    if (pos.size() != 2) return Usage("load takes a path and a channel number");
    auto n = ParseIsoInteger(pos[1]);
    if (!n) return Usage("the channel number must be an integer");
    return Load(pos[0], static_cast<long>(*n), samples, keyFile);
  }
  return Usage(("unknown command " + args[0]).c_str());
}

int main(int argc, char** argv) {
  return zen::GuardedMain("ztreport", [&] { return RunTool(argc, argv); });
}
