/*
 * Brings channels of a DAT file to a host program in two ways. ReadChannelForHost reads one
 * channel straight into the host's cells and header. ChannelSelectModel serves the dialog: Fill
 * loads the channel list, which the other methods index, Preview reads samples to draw, and Load
 * passes the choice on through the callback. Both read through the same functions with the same
 * options and report through Messages().
 */
#include "korxl_core.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "zen/base/numerics.h"
#include "zen/base/trace.h"

namespace zen::korxl {

namespace {

// Without a Qt application every text goes to the trace.
class TraceMessages final : public PlugMessages {
 public:
  void Error(const std::string& text) override { Trace("KorXLPLUG: " + text); }
  void Info(const std::string& text, const std::string& caption) override {
    Trace("KorXLPLUG: " + caption + ": " + text);
  }
};

TraceMessages g_trace;
// Neither pointer is owned: a sink must be reset before it is destroyed.
PlugMessages* g_override = nullptr;
PlugMessages* g_default = nullptr;

const DatReadOptions kPlugReading{true};  // NULs in header lines are kept

// Called before the result code is looked at, so remarks about a successful read are shown too.
void ShowDiagnostics(const LoadResult& r) {
  for (const Diagnostic& d : r.diagnostics) Messages().Error(d.text);
}

}  // namespace

// The override wins over the default, and the trace is the last resort. The choice is made anew at
// each call.
PlugMessages& Messages() {
  if (g_override) return *g_override;
  if (g_default) return *g_default;
  return g_trace;
}
void SetMessagesOverride(PlugMessages* sink) { g_override = sink; }
void SetDefaultMessages(PlugMessages* sink) { g_default = sink; }

std::string FromShortString(const uint8_t* s) {
  if (!s) return {};
  // The length comes from the first byte, so NULs inside the text are kept.
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

void ToShortString(uint8_t* buffer, int32_t capacity, std::string_view text) {
  if (!buffer) return;
  const std::size_t cap = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  // The smallest limit wins: 300 bytes of text with capacity 255 give 255, with capacity 10 they
  // give 10. The buffer needs one byte more than the capacity, and even capacity 0 writes the
  // length byte.
  const std::size_t n = std::min({text.size(), std::size_t{255}, cap});
  buffer[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(buffer + 1, text.data(), n);
}

std::string DialogTitle(const TDiaChannelHeader& h) { return h.Name + " \\ " + h.Comment; }
std::string HostTitle(const TDiaChannelHeader& h) { return h.Name + "\\" + h.Comment; }

// The header and the two pointers are written only after the last check that can fail, so a
// refused call leaves them as they were.
int32_t ReadChannelForHost(const std::string& file, TPlugChannelHeader& h, void** x, void** y) {
  std::vector<TDiaChannelHeader> list;
  if (ReadDiaChannelHeaders(file, list, kPlugReading).code != 0) return ZEN_PLUG_INVALID_FILE;
  const int channel = h.i16At(TPlugChannelHeader::kChannelIndex);
  const int time = h.i16At(TPlugChannelHeader::kTimeChannel);
  const bool calculated = time == -1;
  const auto size = static_cast<int>(list.size());
  if (channel < 0 || channel >= size || (!calculated && (time < 0 || time >= size))) return ZEN_PLUG_INVALID_FILE;
  const TDiaChannelHeader& c = list[static_cast<std::size_t>(channel)];
  // A calculated time has no channel of its own, so the first one fills the parameter. The list
  // cannot be empty here, as the channel index has passed its check.
  const TDiaChannelHeader& t = list[calculated ? 0 : static_cast<std::size_t>(time)];
  // Read straight into blocks laid out as the host's cells: a million values
  // are not copied again.
  PrefixedFloats xs, ys;
  const LoadResult r =
      ReadDiaChannelData(file, t, c, xs, ys, h.i32At(TPlugChannelHeader::kTimeUnit), calculated);
  ShowDiagnostics(r);
  // Both cells are given the same count below, so the two arrays must be equally long.
  if (r.code != 0 || xs.size() != ys.size()) return ZEN_PLUG_INVALID_FILE;
  const auto n = static_cast<int32_t>(ys.size());
  // Copied now because release() gives the blocks away.
  const float x0 = n >= 1 ? xs[0] : 0.0f, x1 = n >= 2 ? xs[1] : 0.0f;
  void* cx = zen_plug_cell_adopt(xs.release(), n);
  // Adopted only if the first cell exists. The host gets both cells or neither.
  void* cy = cx ? zen_plug_cell_adopt(ys.release(), n) : nullptr;
  if (!cx || !cy) {
    zen_plug_cell_free(cx);
    Messages().Error("out of memory");
    return ZEN_PLUG_INVALID_FILE;
  }
  *x = cx;
  *y = cy;
  h.setTextAt(TPlugChannelHeader::kTitle, HostTitle(c));
  h.setNumberOfSamples(n);
  // A single value has no spacing; no value has no first time either.
  h.setExtendedAt(TPlugChannelHeader::kTimeOfFirst, n >= 1 ? static_cast<long double>(x0) : 0.0L);
  // Widened before subtracting, so the difference is not rounded to float. Times 10.0 and 9.5 give
  // 0.5, positive although time runs backwards.
  h.setExtendedAt(TPlugChannelHeader::kSamplingInterval,
                  n >= 2 ? std::fabs(static_cast<long double>(x1) - static_cast<long double>(x0)) : 0.0L);
  h.setTextAt(TPlugChannelHeader::kUnit, c.Unit);
  // A short string written by hand: length 1, then the letter.
  h.bytes()[TPlugChannelHeader::kXUnit] = 1;
  h.bytes()[TPlugChannelHeader::kXUnit + 1] = 's';
  return 0;
}

ChannelSelectModel::ChannelSelectModel(std::string file, TChannelCallback callback)
    : file_(std::move(file)), callback_(callback) {}

void ChannelSelectModel::Fill() {
  channels_.clear();
  timeNumber_.clear();
  timeTitle_.clear();
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return;
  // Only this code empties the list with a message; after another code the channels read so far
  // stay.
  if (ReadDiaChannelHeaders(file_, channels_, kPlugReading).code == -2) {
    Messages().Error(kNotDat);
    channels_.clear();
    return;
  }
  if (!channels_.empty()) {
    // Moved in from a built string: assigning the literal makes GCC 12 warn
    // falsely (-Wrestrict) about the copy it inlines.
    timeNumber_ = std::string("0");
    // The first channel starts out as the time channel. Its title includes the comment here, while
    // SetTimeChannel shows the name alone.
    timeTitle_ = DialogTitle(channels_[0]);
  }
}

std::vector<std::string> ChannelSelectModel::lines() const {
  std::vector<std::string> v;
  for (const TDiaChannelHeader& h : channels_) v.push_back(DialogTitle(h));
  return v;
}

void ChannelSelectModel::SetTimeChannel(int selected) {
  if (selected < 0 || selected >= static_cast<int>(channels_.size())) return;
  // Kept as text for the dialog; Preview and Load parse it back into an index.
  timeNumber_ = std::to_string(selected);
  timeTitle_ = channels_[static_cast<std::size_t>(selected)].Name;
}

bool ChannelSelectModel::Preview(int selected, bool calculated, int32_t timeUnit, PreviewData& out) const {
  const auto size = static_cast<int>(channels_.size());
  if (selected < 0 || selected >= size) return false;
  const ValIntResult t = valInt32(timeNumber_);
  if (!t.ok() || t.value < 0 || t.value >= size) return false;
  const TDiaChannelHeader& c = channels_[static_cast<std::size_t>(selected)];
  std::vector<float> xs, ys;
  // Once both indexes are valid the result is true, even if the reader reports a problem: that has
  // been shown, and out holds the samples that came.
  const LoadResult r =
      ReadDiaChannelData(file_, channels_[static_cast<std::size_t>(t.value)], c, xs, ys, timeUnit, calculated);
  ShowDiagnostics(r);
  out.title = DialogTitle(c);
  // Moved in from a built string: assigning the literal makes GCC 12 warn
  // falsely (-Wrestrict) about the copy it inlines.
  out.xLabel = std::string("s");
  out.yLabel = c.Unit;
  out.x.assign(xs.begin(), xs.end());
  out.y.assign(ys.begin(), ys.end());
  return true;
}

bool ChannelSelectModel::Load(const std::vector<int>& ticked, bool calculated, int32_t timeUnit) const {
  if (ticked.empty()) {
    Messages().Info(kNothingTicked, kSelectionCaption);
    return false;
  }
  uint8_t name[256];
  // 256 bytes hold the length byte and up to 255 bytes of path; a longer path is cut.
  ToShortString(name, 255, file_);
  const ValIntResult t = valInt32(timeNumber_);
  // -1 is the same mark for a calculated time that ReadChannelForHost looks for in the header.
  const int32_t time = calculated ? -1 : static_cast<int32_t>(t.ok() ? t.value : 0);
  if (callback_) {
    for (int i : ticked) callback_(name, time, i, calculated ? 1 : 0, timeUnit);
    // A zero length byte is an empty short string; with the four -1 values it tells the host that
    // no more channels follow.
    uint8_t empty[1] = {0};
    callback_(empty, -1, -1, -1, -1);
  }
  return true;
}

}  // namespace zen::korxl
