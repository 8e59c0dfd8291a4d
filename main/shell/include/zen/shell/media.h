// Which opener a path goes to, by its extension.
#pragma once

#include <string>
#include <string_view>

namespace zen::shell {

enum class MediaKind { None, Avi, Vsf, Cine, Qkf, Mii, Mme, Pho, Tif, Jpg, Bmp, Bay };

struct MediaClass {
  MediaKind kind = MediaKind::None;
  // Image files only: open as one still image rather than a numbered series.
  bool singleImage = false;
};

bool IsImageKind(MediaKind k);
// Upper-cased extension with its dot, e.g. ".TIF" ("" when none).
std::string UpperExtension(std::string_view path);
int CountMinuses(std::string_view path);  // in the file name, not the folder

// Classification for the dispatcher. The single-image decision is made per
// file: the caller's flag, or a file name with more than one "-".
MediaClass classifyMedia(std::string_view path, bool singleImageFlag);

// The command-line twin: MII, MME and PHO are not opened, and an image name
// with more than one "-" is refused with a message.
struct CommandLineDecision {
  MediaKind kind = MediaKind::None;  // None: open nothing
  std::string message;               // shown when not empty
  std::string defdir;                // the path's folder, always
};
CommandLineDecision commandLineDecision(std::string_view path);

// Why a path chosen by the user (File > Open, the command line, a drop)
// cannot open at all, naming it: a kind of file the program does not open
// (the message lists the kinds it does; `commandLine` lists the command
// line's narrower set), a folder, or a file that does not exist. Empty when
// the path goes to an opener.
std::string UnopenableMessage(const std::string& path, bool commandLine);

// The message shown when a type's loader fails.
std::string OpenFailureMessage(MediaKind k);

// The master time range of everything open; it only ever widens and always
// contains 0.
struct TimeRange {
  double start = 0, end = 0;
  // Span of a medium whose frames first..last run at `rate` frames per second
  // with time 0 at frame tzero.
  static TimeRange ofFrames(int first, int last, int tzero, double rate);
  // Span of a converter recording: recorded begin b to end e.
  static TimeRange ofRecording(int b, int e, double rate);
  void widen(const TimeRange& r);
};

}  // namespace zen::shell
