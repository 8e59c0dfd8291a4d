// The channel-import plug-in's logic, free of widgets: texts it registers, the
// channel-select model behind its dialog, and the data-mode read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zen/channels/dat.h"
#include "zen/channels/plug_abi.h"
#include "zen/channels/plug_channel_header.h"

namespace zen::korxl {

inline constexpr const char* kPlugName = "DIADEM Channel Import";
inline constexpr const char* kPlugCaption = "Import DiaDem Channel Data ";
inline constexpr const char* kPlugFilter = "DiaDem Filter | *.dat";
inline constexpr const char* kNotDat = "This is not a Diadem DAT file";
inline constexpr const char* kNothingTicked = "No channels selected - Please CHECK the channels";
inline constexpr const char* kSelectionCaption = "Graph Selection ";

// Where the plug-in's messages go: message boxes when the host runs a Qt
// application, the trace otherwise, or a test's sink.
class PlugMessages {
 public:
  virtual ~PlugMessages() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Info(const std::string& text, const std::string& caption) = 0;
};
PlugMessages& Messages();
void SetMessagesOverride(PlugMessages* sink);  // tests; nullptr restores
void SetDefaultMessages(PlugMessages* sink);   // the widget layer's boxes; nullptr: the trace

// Short strings: a length byte and the bytes. A buffer of capacity m takes at
// most m bytes after the length byte (and never more than 255).
std::string FromShortString(const uint8_t* s);
void ToShortString(uint8_t* buffer, int32_t capacity, std::string_view text);

// "Force \ Left" in the dialog, "Force\Left" in the header handed to the host.
std::string DialogTitle(const TDiaChannelHeader& h);
std::string HostTitle(const TDiaChannelHeader& h);

// Data mode: reads channel H[9772] with time channel H[9770] (-1: calculated)
// and time unit H[8730], hands the arrays over in new cells and fills the
// header. 0, or -1 (nothing allocated, X and Y untouched) when the file is no
// DAT file, an index is outside the list or the channel cannot be read.
int32_t ReadChannelForHost(const std::string& file, TPlugChannelHeader& h, void** x, void** y);

struct PreviewData {
  std::string title, xLabel, yLabel;
  std::vector<double> x, y;
};

// What the "Data Channel Select" dialog shows and does, without widgets.
class ChannelSelectModel {
 public:
  ChannelSelectModel(std::string file, TChannelCallback callback);
  // Reads the file's channel list; "This is not a Diadem DAT file" when its
  // global header never ends; a missing file gives an empty list.
  void Fill();
  const std::vector<TDiaChannelHeader>& channels() const { return channels_; }
  std::vector<std::string> lines() const;
  const std::string& timeNumberText() const { return timeNumber_; }
  const std::string& timeTitle() const { return timeTitle_; }
  // The selected line becomes the time channel; -1 (no selection) is ignored.
  void SetTimeChannel(int selected);
  // The selected line's samples for the preview; false when nothing can be
  // shown (no selection, no time channel).
  bool Preview(int selected, bool calculated, int32_t timeUnit, PreviewData& out) const;
  // Hands the ticked lines to the host, then the end mark. False (with the
  // message) when nothing is ticked.
  bool Load(const std::vector<int>& ticked, bool calculated, int32_t timeUnit) const;

 private:
  std::string file_;
  TChannelCallback callback_;
  std::vector<TDiaChannelHeader> channels_;
  std::string timeNumber_, timeTitle_;
};

}  // namespace zen::korxl
