// Desktop files (.zdt): the open video windows with their states, places and
// adjustment lists, the graph windows with their channels, places and X
// ranges, and the open test data sets. Little-endian, no padding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zen/channels/channel.h"
#include "zen/imaging/adjustment.h"
#include "zen/video/video_state.h"

namespace zen::app {

// The version we write. Readers compare the stored float with float
// constants: a stored 1.29 is 1.2899999619, below the decimal 1.29.
inline constexpr float kDesktopVersion = 1.3f;
inline constexpr float kDesktopOldest = 1.1f;      // older files are refused
inline constexpr float kDesktopDataSets = 1.2f;    // data-set list from here
inline constexpr float kDesktopXRanges = 1.29f;    // graph X ranges from here

inline constexpr std::size_t kDesktopGeometrySize = 16;
inline constexpr std::size_t kDesktopDataSetText = 255;
inline constexpr std::size_t kDesktopDataSetSize = 2 * kDesktopDataSetText;

inline constexpr const char* kOlderDesktopText =
    "Older Desktop Files are not supported. Please recreate the desktop file";

struct WindowGeometry {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

struct DesktopDataSet {
  std::string folder;    // UTF-8; stored in the system code page
  std::string fileName;
  bool operator==(const DesktopDataSet&) const = default;
};

// What a save writes; the windows' own data is referenced, not copied.
struct DesktopVideoOut {
  const video::VideoState* state = nullptr;
  WindowGeometry geometry;
  const std::vector<TAdjustmentRec>* adjustments = nullptr;
};
struct DesktopGraphOut {
  std::vector<const TABChannel*> channels;
  WindowGeometry geometry;
  float xMin = 0, xMax = 0;  // 0 and 0: no manual range
};
struct DesktopOut {
  std::vector<DesktopVideoOut> videos;
  std::vector<DesktopGraphOut> graphs;
  std::vector<DesktopDataSet> dataSets;
};

// What a load read.
struct DesktopVideo {
  video::VideoState state;
  WindowGeometry geometry;
  std::vector<TAdjustmentRec> adjustments;
};
struct DesktopGraph {
  std::vector<std::unique_ptr<TABChannel>> channels;
  WindowGeometry geometry;
  bool hasXRange = false;  // the file is new enough to store one
  float xMin = 0, xMax = 0;
};
struct Desktop {
  float version = kDesktopVersion;
  bool versionRead = false;  // false: the file ends before it; `version` is only the default
  bool refused = false;  // older than we read: nothing else was read
  std::vector<DesktopVideo> videos;
  std::vector<DesktopGraph> graphs;
  bool hasDataSets = false;
  std::vector<DesktopDataSet> dataSets;
  // The counts as read (those read before a fault).
  int32_t videoCount = 0, graphCount = 0, dataSetCount = 0;
  // Empty when the whole file was sound. Otherwise the fault; the entries
  // read completely before it are kept. An entry cut short or one that is not
  // of its kind (a video window without a medium's name or a window's size,
  // a data set whose folder or file name holds a NUL byte) is a fault.
  std::string error;
  // Bytes left after the last entry the counts give (read by the version's
  // layout): said here, not a fault. Empty when there are none.
  std::string notice;
};

// Reads `size` bytes from `f` (from its current position). Every count is
// checked against the bytes left before anything is allocated.
Desktop ReadDesktop(std::FILE* f, uint64_t size);
// The file's name is part of the error text and leads the notice; an
// unreadable file is an error.
Desktop ReadDesktop(const std::filesystem::path& path);

// Writes to `f`; false on a write error.
bool WriteDesktop(std::FILE* f, const DesktopOut& d);
// Writes under a temporary name and renames it over `path`: a failed save
// leaves the old desktop as it was. Empty, or the error text.
std::string WriteDesktop(const std::filesystem::path& path, const DesktopOut& d);

// The name a save writes: ".zdt" appended unless the extension already is
// ".zdt" in any case.
std::string DesktopFileName(const std::string& chosen);

// The error text for a damaged desktop.
std::string DamagedDesktopText(const std::string& file, const std::string& fault);

}  // namespace zen::app
