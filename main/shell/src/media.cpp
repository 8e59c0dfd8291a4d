/*
 * Decides from a path's name what kind of media it is, whether it can be opened, and what to tell
 * the user if not. The decisions pass through UpperExtension and KindOfExtension, and for images
 * the number of minuses in the name counts too. Only UnopenableMessage looks at the disk.
 * Functions that return a message use an empty string for "nothing to report". TimeRange at the
 * end turns frame numbers into seconds.
 */
#include "zen/shell/media.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zen::shell {

namespace {
std::string_view FileNamePart(std::string_view path) {
  auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

// The result keeps its dot: "clip.old.avi" gives ".AVI". Only the last path component is searched,
// so "/a.b/c" has no extension.
std::string UpperExtension(std::string_view path) {
  std::string_view name = FileNamePart(path);
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

int CountMinuses(std::string_view path) {
  std::string_view name = FileNamePart(path);
  return static_cast<int>(std::count(name.begin(), name.end(), '-'));
}

bool IsImageKind(MediaKind k) {
  return k == MediaKind::Tif || k == MediaKind::Jpg || k == MediaKind::Bmp || k == MediaKind::Bay;
}

// Expects the upper-case form with the dot that UpperExtension returns. Matching is exact, so
// ".JPEG" and ".TIFF" are of kind None.
static MediaKind KindOfExtension(const std::string& ext) {
  if (ext == ".AVI") return MediaKind::Avi;
  if (ext == ".VSF") return MediaKind::Vsf;
  if (ext == ".CIN" || ext == ".CINE" || ext == ".CCI") return MediaKind::Cine;
  if (ext == ".QKF") return MediaKind::Qkf;
  if (ext == ".MII") return MediaKind::Mii;
  if (ext == ".MME") return MediaKind::Mme;
  if (ext == ".PHO") return MediaKind::Pho;
  if (ext == ".TIF") return MediaKind::Tif;
  if (ext == ".JPG") return MediaKind::Jpg;
  if (ext == ".BMP") return MediaKind::Bmp;
  if (ext == ".BAY") return MediaKind::Bay;
  return MediaKind::None;
}

MediaClass classifyMedia(std::string_view path, bool singleImageFlag) {
  MediaClass c;
  c.kind = KindOfExtension(UpperExtension(path));
  // Two or more minuses mark a single image even without the flag: "a-b-c.tif" is one,
  // "shot-12.tif" is not. For other kinds the flag has no effect.
  if (IsImageKind(c.kind)) c.singleImage = singleImageFlag || CountMinuses(path) > 1;
  return c;
}

// The folder is filled in for every outcome. MII, MME and PHO files leave without a kind or a
// message, and an image with more than one minus, which classifyMedia takes as a single image, is
// refused here with a message.
CommandLineDecision commandLineDecision(std::string_view path) {
  CommandLineDecision d;
  auto slash = path.find_last_of('/');
  d.defdir = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
  MediaKind k = KindOfExtension(UpperExtension(path));
  if (k == MediaKind::Mii || k == MediaKind::Mme || k == MediaKind::Pho) return d;
  if (IsImageKind(k) && CountMinuses(path) > 1) {
    d.message = "Invalid filename, too many minuses";
    return d;
  }
  d.kind = k;
  return d;
}

// Checks run from kind to folder to existence, and the first that fails supplies the text. The
// accepted kinds must stay in step with commandLineDecision and with the two lists of extensions
// below.
std::string UnopenableMessage(const std::string& path, bool commandLine) {
  const MediaKind k = KindOfExtension(UpperExtension(path));
  const bool opens = commandLine ? k != MediaKind::None && k != MediaKind::Mii && k != MediaKind::Mme &&
                                       k != MediaKind::Pho
                                 : k != MediaKind::None;
  const std::string quoted = "\"" + path + "\"";
  if (!opens) {
    // The open command's extension table (the command line's part of it).
    const char* kinds = commandLine ? "AVI, VSF, CIN, CINE, CCI, QKF, TIF, JPG, BMP and BAY"
                                    : "AVI, VSF, CIN, CINE, CCI, QKF, TIF, JPG, BMP, BAY, MII, PHO and MME";
    return quoted + " is not a kind of file Zentaro opens" + (commandLine ? " from the command line" : "") +
           ".\n\rZentaro opens files ending in " + kinds + ".";
  }
  // A test data set (MME) may be a folder; every other kind is a file.
  if (k == MediaKind::Mme) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return quoted + " is a folder, not a file: nothing was opened.";
  if (!std::filesystem::exists(path, ec)) return quoted + " does not exist: nothing was opened.";
  return {};
}

// Kinds without a text of their own, such as MII, MME and PHO, give an empty string.
std::string OpenFailureMessage(MediaKind k) {
  switch (k) {
    case MediaKind::Avi: return "The AVI cannot be opened due to corruption or no codec present";
    case MediaKind::Vsf: return "The VSF cannot be opened due to a corruption.";
    case MediaKind::Tif: return "The TIFF cannot be opened due to a corruption.";
    case MediaKind::Jpg: return "The JPG cannot be opened due to a corruption.";
    case MediaKind::Bmp: return "The BMP cannot be opened due to a curruption.";
    case MediaKind::Bay: return "The Bayer File cannot be opened due to a corruption.";
    case MediaKind::Qkf: return "The QKF cannot be opened due to a corruption.";
    case MediaKind::Cine: return "The CIN File cannot be opened due to a corruption.";
    default: return {};
  }
}

// Frames 12 to 21 with tzero 12 and rate 10 give 0 to 1.0 s, ten full frames. Going to double
// before adding 1 avoids int overflow at the highest frame number. rate must not be zero.
TimeRange TimeRange::ofFrames(int first, int last, int tzero, double rate) {
  // Starts at the first frame, not at frame 0, so that a series numbered
  // from 12 on is reachable; ends after the last frame.
  TimeRange r;
  r.start = (static_cast<double>(first) - tzero) / rate;
  r.end = (static_cast<double>(last) + 1 - tzero) / rate;
  return r;
}

// Unlike ofFrames, nothing is added to the end: 0 to 500 at rate 1000 gives 0 to 0.5 s.
TimeRange TimeRange::ofRecording(int b, int e, double rate) {
  return TimeRange{b / rate, e / rate};
}

// The result also covers any gap between the two: 0 to 1 widened by 3 to 4 becomes 0 to 4.
void TimeRange::widen(const TimeRange& r) {
  start = std::min(start, r.start);
  end = std::max(end, r.end);
}

}  // namespace zen::shell
