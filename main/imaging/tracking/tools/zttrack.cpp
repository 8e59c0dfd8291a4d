// zttrack: places tracking points on a medium and runs Auto Track over it
// as the program's tool does, without widgets.
//
//   zttrack MEDIA --point KIND@X,Y [--point ...] [--at FRAME] [--range A:B]
//           [--param KEY=VALUE]... [--origin X,Y] [--select N]
//           [--csv OUT.csv] [--xlsx OUT.xlsx] [--print]
//
// Exit 0 when the run reached the end, 1 for a medium or file error, 2 for
// usage, 3 when the run halted on a point (the message and frame go to
// stderr).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zen/app/video_tracking_window.h"
#include "zen/base/numerics.h"
#include "zen/ini/ini.h"
#include "zen/shell/settings.h"
#include "zen/tracking/auto_track_frame.h"
#include "zen/tracking/defaults.h"
#include "zen/video/media_open.h"
#include "zen/base/tool_main.h"

namespace {

using namespace zen;

// Returns the usage exit code 2, so a caller can print the synopsis and leave in one statement
// with return Usage(...).
int Usage(const std::string& why = "") {
  if (!why.empty()) std::fprintf(stderr, "zttrack: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: zttrack MEDIA --point KIND@X,Y [--point ...] [--at FRAME] [--range A:B]\n"
               "               [--param KEY=VALUE]... [--origin X,Y] [--select N]\n"
               "               [--csv OUT.csv] [--xlsx OUT.xlsx] [--print]\n"
               "       KIND: quad, light, dark or corr\n");
  return 2;
}

// On failure out is left as it was, so a default set by the caller survives text that does not
// parse.
bool ParseInt(const std::string& s, int& out) {
  const ValIntResult r = valInt32(s);
  if (!r.ok()) return false;
  out = static_cast<int>(r.value);
  return true;
}

// The whole text must be one finite number. strtod stops at the first character it cannot use, so
// "12px" leaves end on 'p' and fails, and "inf" or "nan" fail the last test. An empty string is
// refused up front, because strtod would stop at its terminator and pass it as 0. out may be
// overwritten even when the result is false.
bool ParseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

// Splits at the first separator only: "KEY=a=b" with '=' gives "KEY" and "a=b". Either half may
// come back empty, so callers must check the halves they need.
bool ParsePair(const std::string& s, char sep, std::string& a, std::string& b) {
  const auto i = s.find(sep);
  if (i == std::string::npos) return false;
  a = s.substr(0, i);
  b = s.substr(i + 1);
  return true;
}

// type runs from 0 to 3. It indexes kPrefix in RunTool and is also passed to AddPoint, so the
// order quad, light, dark, corr must stay the same in both places.
struct PointArg {
  int type;
  double x, y;
};

// Messages go to stderr; a question is answered "no".
class CliUi : public shell::UiServices {
 public:
  void Error(const std::string& t) override { std::fprintf(stderr, "%s\n", t.c_str()); }
  void Information(const std::string& t) override { std::fprintf(stderr, "%s\n", t.c_str()); }
  bool Question(const std::string& t) override {
    std::fprintf(stderr, "%s\n", t.c_str());
    return false;
  }
  void Message(const std::string& t) override { std::fprintf(stderr, "%s\n", t.c_str()); }
  // A prompt with the Ok button set counts as acknowledged; any other button set is declined, in
  // line with Question.
  bool Ask(const std::string&, const std::string& t, shell::AskButtons b) override {
    std::fprintf(stderr, "%s\n", t.c_str());
    return b == shell::AskButtons::Ok;
  }
  // The file, folder, input and print dialogs all come back empty at once, so a run never waits
  // for a person.
  std::optional<std::string> OpenFile(const shell::FileDialog&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const shell::FileDialog&) override { return {}; }
  std::optional<std::string> SaveFile(const shell::FileDialog&) override { return std::nullopt; }
  std::optional<std::string> Folder(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<shell::PrintTarget> PrintDialog() override { return std::nullopt; }
};

// The run's timer without an event loop: the shot is taken at once.
class LoopScheduler : public tracking::RunScheduler {
 public:
  // Set by Schedule and consumed by the loop in RunTool. The requested delay is ignored, and
  // several requests before the next shot collapse into one.
  bool pending = false;
  void Schedule(int) override { pending = true; }
  void Cancel() override { pending = false; }
};

}  // namespace

// Works in phases: parse the arguments, merge the defaults, open the medium, set the range, place
// the points, run, then write the results. Checks that need the medium's frame range can only
// follow its opening, so a bad --range or --at is reported later than other usage errors.
static int RunTool(int argc, char** argv) {
  std::string media, csv, xlsx;
  std::vector<PointArg> points;
  std::vector<std::pair<std::string, std::string>> params;
  // INT32_MIN in at means that --at was not given; it is replaced once the frame range is known.
  int at = INT32_MIN, select = 0, rangeA = 0, rangeB = 0;
  bool range = false, print = false, origin = false;
  double ox = 0, oy = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i past the value so that the loop does not read it again as an option. The value is
    // taken even if it begins with a dash, so "--at -5" parses as a number. False means that the
    // option was the last argument.
    const auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v, l, r;
    if (a == "--print") {
      print = true;
    } else if (a == "--point") {
      if (!next(v) || !ParsePair(v, '@', l, r)) return Usage("--point wants KIND@X,Y");
      PointArg p{};
      if (l == "quad") p.type = 0;
      else if (l == "light") p.type = 1;
      else if (l == "dark") p.type = 2;
      else if (l == "corr") p.type = 3;
      else return Usage("unknown kind " + l);
      std::string xs, ys;
      if (!ParsePair(r, ',', xs, ys) || !ParseDouble(xs, p.x) || !ParseDouble(ys, p.y))
        return Usage("--point wants KIND@X,Y");
      points.push_back(p);
    } else if (a == "--at") {
      if (!next(v) || !ParseInt(v, at)) return Usage("--at wants a frame");
    } else if (a == "--range") {
      if (!next(v) || !ParsePair(v, ':', l, r) || !ParseInt(l, rangeA) || !ParseInt(r, rangeB))
        return Usage("--range wants A:B");
      range = true;
    } else if (a == "--param") {
      if (!next(v) || !ParsePair(v, '=', l, r) || l.empty()) return Usage("--param wants KEY=VALUE");
      params.emplace_back(l, r);
    } else if (a == "--origin") {
      std::string xs, ys;
      if (!next(v) || !ParsePair(v, ',', xs, ys) || !ParseDouble(xs, ox) || !ParseDouble(ys, oy))
        return Usage("--origin wants X,Y");
      origin = true;
    } else if (a == "--select") {
      // The number counts from 0. Its upper bound is checked after the loop, since more --point
      // options may still follow.
      if (!next(v) || !ParseInt(v, select) || select < 0) return Usage("--select wants a point number");
    } else if (a == "--csv") {
      if (!next(csv)) return Usage();
    } else if (a == "--xlsx") {
      if (!next(xlsx)) return Usage();
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (media.empty()) {
      media = a;
    } else {
      return Usage();
    }
  }
  if (media.empty() || points.empty()) return Usage();
  if (select >= static_cast<int>(points.size())) return Usage("--select names no point");

  // The defaults as the program reads them, then the command line's keys
  // for each kind used.
  shell::Settings settings;
  shell::LoadSettings(settings);
  {
    // The command line's keys are merged into an in-memory copy of the ini, which is then
    // serialized and parsed like the file itself. Nothing is written back to the file here.
    IniDocument doc;
    doc.Load(tracking::TrackingIniPath());
    static const char* kPrefix[] = {"", "LT", "DK", "CC"};
    for (const auto& [k, val] : params) {
      // With a dark point, "--param KEY=5" sets DKKEY as well as the plain KEY. Prefixes of kinds
      // that no point uses are left alone.
      for (const PointArg& p : points) doc.SetValue("SPT", std::string(kPrefix[p.type]) + k, val);
      doc.SetValue("SPT", k, val);
    }
    tracking::CurrentTrackingDefaults() = tracking::ParseTrackingIni(doc.Serialize());
  }

  video::OpenedMedia m = video::OpenMediaFile(media, false, settings.DefVidFPS);
  if (!m.ok) {
    std::fprintf(stderr, "%s\n%s\n", m.message.c_str(), m.reason.c_str());
    return 1;
  }
  app::VideoWindowCore w;
  w.state = std::move(m.state);
  w.source = std::move(m.source);
  // The state has just been moved out of m, so the source is tied to its new home in w before
  // frames are set up.
  w.source->rebind(w.state);
  w.setupFrameRange(nullptr);
  // Failures here, and in showFrame and the run below, show up as text in frameError, so it is
  // tested after each of these steps.
  if (!w.frameError.empty()) {
    std::fprintf(stderr, "zttrack: %s\n", w.frameError.c_str());
    return 1;
  }
  const int first = w.state.firstFrame, last = w.state.lastFrame;
  if (range) {
    // Both ends are inclusive, and A may equal B for a single frame.
    if (rangeA < first || rangeB > last || rangeA > rangeB)
      return Usage("--range must lie within " + std::to_string(first) + ".." + std::to_string(last));
    // The slider and the state's marks hold the same range and have to be set together.
    w.slider.setSubRange(rangeA, rangeB);
    w.state.markIn = rangeA;
    w.state.markOut = rangeB;
  }
  // Without --at the run starts at A of the range, or at the medium's first frame. An explicit
  // --at is checked against the whole medium, not against --range.
  if (at == INT32_MIN) at = range ? rangeA : first;
  if (at < first || at > last) return Usage("--at must lie within " + std::to_string(first) + ".." + std::to_string(last));

  // Declaration order matters: tw refers to w, and frame holds tw, ui and sched. Locals are
  // destroyed in reverse, so frame goes before the objects it uses.
  app::VideoTrackingWindow tw(w);
  CliUi ui;
  LoopScheduler sched;
  tracking::TAutoTRackFrame frame(&tw, ui, sched);
  w.mouse.callback = [&frame](uint8_t mode, const float* xy) { frame.ToolMouse(mode, xy[0], xy[1]); };
  frame.LoadFromWindow();
  tw.setCurrent(at);
  tw.showFrame(at);
  if (!w.frameError.empty()) {
    std::fprintf(stderr, "zttrack: %s\n", w.frameError.c_str());
    return 1;
  }
  for (const PointArg& p : points) frame.AddPoint(p.x, p.y, p.type);
  if (origin) frame.ToolMouse(29, static_cast<float>(ox), static_cast<float>(oy));
  // select counts from 0 while the selector gets one more, so "--select 0" chooses entry 1.
  frame.ChooseSelector(select + 1);

  frame.AutoTrackClick(true);
  int rc = 0;
  while (frame.running() && sched.pending) {
    // The flag is cleared before the shot because OnTimer can ask for the next one through
    // Schedule. Clearing it afterwards would drop that request and end the loop after one shot.
    sched.pending = false;
    frame.OnTimer();
    if (frame.halted()) break;
    if (!w.frameError.empty()) {
      std::fprintf(stderr, "zttrack: frame %d: %s\n", w.state.currentFrame, w.frameError.c_str());
      rc = 1;
      break;
    }
  }
  // A halt does not return here: the history gathered so far is still printed and exported below.
  if (frame.halted()) {
    std::fprintf(stderr, "%s\nframe %d\n", frame.message().text.c_str(), w.slider.current());
    rc = 3;
  }
  // After a break the run may still be marked as running, so it is switched off the same way it
  // was started.
  if (frame.running()) frame.AutoTrackClick(false);

  if (print) {
    // Prints the history of all points, one record a line, led by the point's index from 0. The
    // CSV and XLSX files below take the selected point alone.
    for (size_t i = 0; i < w.trackingPoints.size(); ++i)
      for (const tracking::TTrackHistoryRec& r : w.trackingPoints[i]->History)
        std::printf("%zu %d %s %s %d\n", i, r.FrameNo, formatFixed(r.X, 15, 4).c_str(),
                    formatFixed(r.Y, 15, 4).c_str(), r.Status);
  }
  tracking::TTrackingPoint& sel = *w.trackingPoints[static_cast<size_t>(select)];
  const tracking::TrackContext ctx = frame.Context();
  // Done once ahead of both writers, so the two files are written from the same recomputed record.
  tracking::RecomputeTimes(sel, ctx);
  std::string why;
  if (!csv.empty() && !tracking::WriteTrackCsv(csv, sel, ctx, &why)) {
    std::fprintf(stderr, "zttrack: %s\n", why.c_str());
    rc = 1;
  }
  if (!xlsx.empty() && !tracking::WriteTrackXlsx(xlsx, sel, ctx, &why)) {
    std::fprintf(stderr, "zttrack: %s\n", why.c_str());
    rc = 1;
  }
  // The callback refers to frame, while w outlives frame, so it is dropped before the tool closes.
  w.mouse.callback = nullptr;
  frame.CloseTool();
  return rc;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zttrack", [&] { return RunTool(argc, argv); });
}
