// vsffedit FILE --shift S [--block B] [--frame F]
//
// Opens FILE for writing, reads frame F of block B (default 0, 0) as the
// converter object does after an open, moves B's trigger S frames from the
// recorded trigger and prints the block's trigger frame and the current
// frame. Exit codes: 0 success, 1 failure (code, source, line and message on
// stderr), 2 usage.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "object/QxIVSFF.h"
#include "zen/base/tool_main.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vsffedit FILE --shift S [--block B] [--frame F]\n");
  return 2;
}

bool ParseInt(const char* text, long long lo, long long hi, int32_t* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string path;
  int32_t shift = 0, block = 0, frame = 0;
  bool haveShift = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--shift" || a == "--block" || a == "--frame") {
      if (i + 1 >= argc) return Usage();
      const char* v = argv[++i];
      if (a == "--shift" && ParseInt(v, INT32_MIN, INT32_MAX, &shift)) haveShift = true;
      else if (a == "--block" && ParseInt(v, INT16_MIN, INT16_MAX, &block)) continue;
      else if (a == "--frame" && ParseInt(v, INT32_MIN, INT32_MAX, &frame)) continue;
      else if (a != "--shift" || !haveShift) return Usage();
    } else if (path.empty() && !a.empty() && a[0] != '-') {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty() || !haveShift) return Usage();

  try {
    QxIVSFF rec(path, true, 3);
    rec.ReadFrameRaw(block, frame);
    if (rec.IsT3Series()) rec.SetTriggerFrameT3(block, shift);
    else if (rec.IsVqSeries()) rec.SetTriggerFrameVq(block, shift);
    else if (rec.IsZ8Series()) rec.SetTriggerFrameZ8(block, shift);
    else if (rec.IsJoSeries()) throw kzvException(100, "Not support operation.", 0, "vsffedit", __LINE__);
    else rec.SetTriggerFrameQx(block, shift);
    std::printf("trigger_frame=%d\ncurrent_frame=%d\n", int(rec.GetTriggerShift(block)),
                int(rec.GetCurrentFrame()));
  } catch (const kzvException& e) {
    std::fprintf(stderr, "vsffedit: error %d (%s line %d): %s\n", e.GetCode(),
                 e.GetSourceFile() ? e.GetSourceFile() : "", e.GetLine(), e.GetMessage().c_str());
    if (const std::string why = RefusalReason(e); !why.empty())
      std::fprintf(stderr, "vsffedit: %s\n", why.c_str());
    if (const std::string end = FrameBeyondEndText(e, path, frame); !end.empty())
      std::fprintf(stderr, "vsffedit: %s\n", end.c_str());
    return 1;
  } catch (const Range<int32_t>::illegal&) {
    std::fprintf(stderr, "vsffedit: the move would invert a block's frame range\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vsffedit: %s\n", e.what());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("vsffedit", [&] { return RunTool(argc, argv); });
}
