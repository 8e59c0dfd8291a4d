// Movie sets (.MII): the camera views of a test, read into reports and into
// the movie-set dialog, and appended to after a movie has been exported.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zen/datasets/diagnostics.h"
#include "zen/datasets/report.h"
#include "zen/video/video_state.h"

namespace zen::datasets {

// The dialog's reading: every field, ID-number included. 0, or -1 with
// "BAD MMI File" for a file whose first code is not 400; a value that is not
// an integer where one is needed ends the reading with the views read so far
// and an error naming the line. A missing file lists nothing.
int LoadMIIFile(const std::filesystem::path& file, std::vector<TCameraViewRec>& views, Diagnostics& diag);

// Appends the state as the last movie of the set, creating the set when the
// file does not exist. 0, or -1 (file untouched) with the reason in `diag`.
int AppendMovieToMII(const std::filesystem::path& file, const video::VideoState& state, Diagnostics& diag);

// The same in the shape of the export's after-step hook: true on success,
// else false with the messages in `error`.
bool AppendMovieToMIIFile(const std::string& movieSet, const video::VideoState& state, std::string* error);

// The movie-set dialog without widgets.
class MiiDialogModel {
 public:
  std::filesystem::path path;
  std::vector<TCameraViewRec> views;
  TCameraViewRec Selected;
  int selectedIndex = -1;

  int load(Diagnostics& diag);
  // Selects a view (the list's click) and copies it into Selected.
  void select(int index);
  // The movie of the selected view: the set's folder + its file name.
  std::filesystem::path selectedMoviePath() const;
  // Box captions with the selected view's texts, in the dialog's order.
  std::vector<std::pair<std::string, std::string>> boxes() const;
};

}  // namespace zen::datasets
