/*
 * Reads and rewrites movie lists, text files whose first line must carry code 400 and in which a
 * 401 line opens each entry. The three readers hold the entry being built in cur and store it when
 * the next 401 or the end of the file arrives. They differ on a bad integer: LoadMIIFile stops,
 * ReadMIISets warns and uses a fallback, and AppendMovieToMII gives up. Appending parses the whole
 * list and writes it out again with the new movie last. The dialog model sits on LoadMIIFile, so
 * load has to run before select has anything to choose from.
 */
#include "zen/datasets/movie_set.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "zen/avi/avi.h"
#include "zen/base/codepage.h"
#include "zen/channels/iso_keys.h"
#include "zen/datasets/text_file.h"

namespace zen::datasets {

namespace fs = std::filesystem;

namespace {

// A split line of the list. The key stays as read, number included, because the appending code
// needs its label again for codes 431-439.
struct Line {
  int code;
  std::string key, value;
};

// SplitKeyValue takes the value string before the key string. Swapping the two would still
// compile, but values would then be looked up as keywords.
Line Split(std::string_view raw) {
  Line l;
  SplitKeyValue(raw, l.value, l.key);
  l.code = ISOKeywordCode(l.key, 'V');
  return l;
}

std::string LineRef(const fs::path& file, std::size_t index) {
  return file.string() + ", line " + std::to_string(index + 1);
}

}  // namespace

// Replaces views with the entries of file. A missing file is an empty list and returns 0; an
// unreadable one, or one without code 400 on its first line, returns -1 with views empty. A result
// of 0 does not prove that the whole list was read, because a bad integer also ends with 0.
int LoadMIIFile(const fs::path& file, std::vector<TCameraViewRec>& views, Diagnostics& diag) {
  views.clear();
  if (!FileExists(file)) return 0;
  auto lines = ReadTextLines(file);
  if (!lines) {
    diag.error("cannot read " + file.string());
    return -1;
  }
  if (lines->empty() || Split((*lines)[0]).code != 400) {
    diag.error("BAD MMI File");
    return -1;
  }
  std::optional<TCameraViewRec> cur;
  for (std::size_t i = 1; i < lines->size(); ++i) {
    Line l = Split((*lines)[i]);
    if (l.code == 401) {
      // The previous entry is complete only when the next 401 line turns up; the last one has no
      // successor and is stored after the loop.
      if (cur) views.push_back(*cur);
      cur = TCameraViewRec{};
      cur->Text[0] = l.value;
      continue;
    }
    // Lines before the first 401 belong to no entry. For the others the slot is the code minus
    // 401, so 402 goes to Text[1] and 439 to Text[38]. Code 427 is passed over, which leaves
    // Text[26] at its default.
    if (!cur || l.code < 402 || l.code > 439 || l.code == 427) continue;
    cur->Text[static_cast<std::size_t>(l.code - 401)] = l.value;
    if (l.code == 407 || l.code == 410) {
      auto v = ParseInteger(l.value);
      // ParseInteger yields a long long, so the range is checked before the cast: 3000000000
      // parses but does not fit an int32_t.
      if (!v || *v < INT32_MIN || *v > INT32_MAX) {
        // The views before this one stay; this one is incomplete.
        diag.error("\"" + l.value + "\" is not a valid integer value (" + LineRef(file, i) + ")");
        return 0;
      }
      (l.code == 407 ? cur->FrameRate : cur->TimeZero) = static_cast<int32_t>(*v);
    }
  }
  if (cur) views.push_back(*cur);
  return 0;
}

// Appends the entries of the list to CameraViews. Name and Paths.Movies must be set already, which
// is why Open calls this after reading the report or folder. Problems go to diag alone, as there
// is no result to test, and a missing list is silent.
void TMMEReport::ReadMIISets(const OpenOptions& opt, Diagnostics& diag) {
  const fs::path file = Locate(Paths.Movies, Name + ".mii");
  if (!FileExists(file)) return;
  auto lines = ReadTextLines(file);
  if (!lines) {
    diag.error("cannot read " + file.string());
    return;
  }
  if (lines->empty() || Split((*lines)[0]).code != 400) {
    diag.error("BAD MMI File");
    return;
  }
  std::unique_ptr<TZETMMEVideo> cur;
  // The thumbnail needs both the movie path and time zero, which may come in either order, so it
  // is made once the entry is complete. The move leaves cur null, and the null test covers a list
  // without a 401 line.
  auto finish = [&] {
    if (!cur) return;
    if (opt.thumbnails && !cur->View.Text[kViewMovieFile].empty())
      cur->Thumbnail = avi::frameBitmap(cur->View.Text[kViewMovieFile], cur->View.TimeZero);
    CameraViews.push_back(std::move(cur));
  };
  for (std::size_t i = 1; i < lines->size(); ++i) {
    Line l = Split((*lines)[i]);
    if (l.code == 401) {
      finish();
      cur = std::make_unique<TZETMMEVideo>();
      continue;
    }
    if (!cur) continue;
    if (l.code == 407) {
      auto v = ParseInteger(l.value);
      if (v && *v >= INT32_MIN && *v <= INT32_MAX) {
        cur->View.FrameRate = static_cast<int32_t>(*v);
      } else {
        // A bad frame rate does not cost the entry: the caller's default takes its place and
        // reading goes on.
        cur->View.FrameRate = opt.defVidFPS;
        diag.warning("Warning : MMI file has invalid \"Frame Rate\" entry");
      }
    } else if (l.code == 410) {
      // The text is kept as written even when the number is refused and TimeZero falls back to 0.
      cur->View.Text[kViewTimeZero] = l.value;
      auto v = ParseInteger(l.value);
      if (v && *v >= INT32_MIN && *v <= INT32_MAX) {
        cur->View.TimeZero = static_cast<int32_t>(*v);
      } else {
        cur->View.TimeZero = 0;
        diag.warning("Warning : MMI file has invalid \"TZero\" entry");
      }
    } else if (l.code == 423) {
      // Holds a located path, not the bare name, because finish passes it straight to
      // avi::frameBitmap. LoadMIIFile keeps the name as written instead.
      cur->View.Text[kViewMovieFile] = Locate(Paths.Movies, l.value).string();
    } else if ((l.code >= 402 && l.code <= 406) || l.code == 408 || l.code == 409 ||
               (l.code >= 411 && l.code <= 426) || (l.code >= 428 && l.code <= 430)) {
      cur->View.Text[static_cast<std::size_t>(l.code - 401)] = l.value;
    }
  }
  finish();
}

// ---------------------------------------------------------------------------
// Appending

namespace {

// An entry on its way from the old list to the new one. The movie name and the lines of codes
// 431-439 are held beside the state so that rewriting does not lose them.
struct MovieEntry {
  video::VideoState state;
  std::string movieName;
  // Lines of codes 431-439: label without its number, and value.
  std::vector<std::pair<std::string, std::string>> extra;
};

// The old number has to go because WriteEntry puts the entry's new one behind the label. Digits
// are removed first, then the blanks they uncover.
std::string KeyLabel(const std::string& key) {
  // "Camera ID-Number 2" -> "Camera ID-Number"
  std::string k = key;
  while (!k.empty() && k.back() >= '0' && k.back() <= '9') k.pop_back();
  while (!k.empty() && k.back() == ' ') k.pop_back();
  return k;
}

// The number joins the label before PadISOKey runs, so the key is padded as a whole; padding first
// would put the number behind the padding.
std::string KeyLine(const std::string& label, int number, const std::string& value) {
  std::string k = label + std::to_string(number);
  PadISOKey(k);
  return k + value + "\r\n";
}

// Cuts at the last separator of either style, so both "a/b.avi" and "a\b.avi" give "b.avi". A path
// without one is returned whole.
std::string FileNamePart(const std::string& path) {
  std::size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Writes the lines in the order of their codes, with n in each key and as the value of the ID
// line. tzero is passed apart from the state because the appended movie gets a shifted one.
std::string WriteEntry(const MovieEntry& e, int n, int tzero) {
  using namespace video;
  const VideoState& s = e.state;
  std::string out;
  out += KeyLine("ID-number  ", n, std::to_string(n));
  out += KeyLine("Origin ", n, s.camera[kOrigin]);
  out += KeyLine("Camera Type ", n, s.camera[kImagerMake]);
  out += KeyLine("Description ", n, s.description);
  out += KeyLine("Lens Focal Length ", n, s.camera[kLensFocalLength]);
  out += KeyLine("Number of Images ", n, std::to_string(s.frameCount));
  out += KeyLine("Film Speed ", n, std::to_string(s.frameRate));
  out += KeyLine("Shutter Time ", n, s.camera[kShutter]);
  out += KeyLine("Aperture ", n, s.camera[kAperture]);
  out += KeyLine("Time Zero ", n, std::to_string(tzero));
  out += KeyLine("Time Vector Filename ", n, s.camera[kTimeVectorFile]);
  out += KeyLine("Reference System ", n, s.camera[kReferenceSystem]);
  out += KeyLine("Location X ", n, s.camera[kLocationX]);
  out += KeyLine("Location Y ", n, s.camera[kLocationY]);
  out += KeyLine("Location Z ", n, s.camera[kLocationZ]);
  out += KeyLine("Theta X ", n, s.camera[kThetaX]);
  out += KeyLine("Theta Y ", n, s.camera[kThetaY]);
  out += KeyLine("Theta Z ", n, s.camera[kThetaZ]);
  out += KeyLine("Width of Image ", n, std::to_string(s.width));
  out += KeyLine("Height of Image ", n, std::to_string(s.height));
  out += KeyLine("Aspect Ratio of Pixels ", n, s.batchTexts[0]);
  out += KeyLine("Colour ", n, s.batchTexts[1]);
  out += KeyLine("Name of Movie File ", n, e.movieName);
  out += KeyLine("Format of Movie File ", n, s.batchTexts[2]);
  out += KeyLine("Codec used ", n, s.batchTexts[3]);
  out += KeyLine("Compression ", n, s.batchTexts[4]);
  out += KeyLine("Comments ", n, s.camera[kComments]);
  // A -1 in the first element marks an entry without these three lines; the other two elements are
  // not tested.
  if (s.reserved5706[0] != -1) {
    out += KeyLine("MIRA_X ", n, std::to_string(s.reserved5706[0]));
    out += KeyLine("MIRA_Y ", n, std::to_string(s.reserved5706[1]));
    out += KeyLine("MIRA_D ", n, std::to_string(s.reserved5706[2]));
  }
  for (const auto& [label, value] : e.extra) out += KeyLine(label + " ", n, value);
  return out;
}

}  // namespace

// Returns 0 once the list is written and -1 otherwise. Every check on the old content comes before
// the write, so a list that cannot be parsed stays on disk as it was. A missing file starts a new
// list with one movie.
int AppendMovieToMII(const fs::path& file, const video::VideoState& state, Diagnostics& diag) {
  using namespace video;
  std::vector<MovieEntry> entries;
  if (FileExists(file)) {
    auto lines = ReadTextLines(file);
    if (!lines) {
      diag.error("cannot read " + file.string());
      return -1;
    }
    // An existing but empty file is refused, unlike a missing one.
    if (lines->empty() || Split((*lines)[0]).code != 400) {
      diag.error("This is not a valid MII File");
      return -1;
    }
    std::optional<MovieEntry> cur;
    for (std::size_t i = 1; i < lines->size(); ++i) {
      Line l = Split((*lines)[i]);
      // The ID value itself is not kept, since entries are numbered afresh on writing.
      if (l.code == 401) {
        if (cur) entries.push_back(std::move(*cur));
        cur.emplace();
        // Set before the entry's lines are read, so that WriteEntry leaves out the MIRA lines
        // unless code 428 supplies a value other than -1.
        cur->state.reserved5706 = {-1, -1, -1};
        continue;
      }
      if (!cur || l.code < 402 || l.code > 439) continue;
      VideoState& s = cur->state;
      // Leaves target alone and returns false when the text is no 32-bit integer; the check after
      // the switch then ends the method.
      auto integer = [&](int32_t& target) {
        auto v = ParseInteger(l.value);
        if (!v || *v < INT32_MIN || *v > INT32_MAX) {
          diag.error("\"" + l.value + "\" is not a valid integer value (" + LineRef(file, i) + ")");
          return false;
        }
        target = static_cast<int32_t>(*v);
        return true;
      };
      bool ok = true;
      switch (l.code) {
        case 402: s.camera[kOrigin] = l.value; break;
        case 403: s.camera[kImagerMake] = l.value; break;
        case 404: s.description = l.value; break;
        case 405: s.camera[kLensFocalLength] = l.value; break;
        case 406: ok = integer(s.frameCount); break;
        case 407: ok = integer(s.frameRate); break;
        case 408: s.camera[kShutter] = l.value; break;
        case 409: s.camera[kAperture] = l.value; break;
        case 410: ok = integer(s.tzero); break;
        case 411: s.camera[kTimeVectorFile] = l.value; break;
        case 412: s.camera[kReferenceSystem] = l.value; break;
        case 413: s.camera[kLocationX] = l.value; break;
        case 414: s.camera[kLocationY] = l.value; break;
        case 415: s.camera[kLocationZ] = l.value; break;
        case 416: s.camera[kThetaX] = l.value; break;
        case 417: s.camera[kThetaY] = l.value; break;
        case 418: s.camera[kThetaZ] = l.value; break;
        case 419: ok = integer(s.width); break;
        case 420: ok = integer(s.height); break;
        case 421: s.batchTexts[0] = l.value; break;
        case 422: s.batchTexts[1] = l.value; break;
        case 423: cur->movieName = l.value; break;
        case 424: s.batchTexts[2] = l.value; break;
        case 425: s.batchTexts[3] = l.value; break;
        case 426: s.batchTexts[4] = l.value; break;
        case 427: s.camera[kComments] = l.value; break;
        case 428: ok = integer(s.reserved5706[0]); break;
        case 429: ok = integer(s.reserved5706[1]); break;
        case 430: ok = integer(s.reserved5706[2]); break;
        default: cur->extra.emplace_back(KeyLabel(l.key), l.value); break;  // 431-439 are kept
      }
      if (!ok) return -1;
    }
    if (cur) entries.push_back(std::move(*cur));
  }
  // The new movie's time zero is counted from the first exported picture: with tzero 25 and
  // batchFirst 10 it becomes 15. A batchFirst of 0 needs no shift.
  MovieEntry added;
  added.state = state;
  added.movieName = FileNamePart(state.camera[kBatchOutputFile]);
  // Time zero stays on the same picture of the exported range.
  const int tzero = state.batchFirst != 0 ? state.tzero - state.batchFirst : state.tzero;

  std::string text;
  std::string first = "Number of movies";
  PadISOKey(first);
  // The count includes the movie being added, so a list of two entries now says 3.
  text += first + std::to_string(entries.size() + 1) + "\r\n";
  // Numbers run from 1 without gaps, whatever numbers the old keys had, and the added movie gets
  // the last one.
  int n = 1;
  for (const auto& e : entries) {
    text += WriteEntry(e, n, e.state.tzero);
    ++n;
  }
  text += WriteEntry(added, n, tzero);
  // The text is built in UTF-8 and encoded in one go, after the last line has been added.
  std::string bytes = EncodeFromUtf8(text, SystemCodePage());
  std::string err;
  if (!WriteFileReplacing(file, bytes, &err)) {
    diag.error(err);
    return -1;
  }
  return 0;
}

// Wraps AppendMovieToMII for callers that want a bool and one string. error may be null; otherwise
// it is cleared first, so it holds no text from an earlier call, and several messages are joined
// by a line break.
bool AppendMovieToMIIFile(const std::string& movieSet, const video::VideoState& state, std::string* error) {
  Diagnostics diag;
  const bool ok = AppendMovieToMII(movieSet, state, diag) == 0;
  if (error) {
    error->clear();
    for (const auto& d : diag.items) *error += (error->empty() ? "" : "\n\r") + d.text;
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Dialog model

int MiiDialogModel::load(Diagnostics& diag) {
  int r = LoadMIIFile(path, views, diag);
  // The selection follows the list, not the result: entries read before a bad integer can still be
  // chosen, and an empty list clears the selection.
  select(views.empty() ? -1 : 0);
  return r;
}

// Keeps selectedIndex and Selected in step. An index outside the list clears both; a valid one
// copies the entry, so changing Selected does not alter views.
void MiiDialogModel::select(int index) {
  if (index < 0 || index >= static_cast<int>(views.size())) {
    selectedIndex = -1;
    Selected = TCameraViewRec{};
    return;
  }
  selectedIndex = index;
  Selected = views[static_cast<std::size_t>(index)];
}

// The list stores the movie name as written, so it is looked up from the folder that holds the
// list. Without a selection the path is empty.
fs::path MiiDialogModel::selectedMoviePath() const {
  if (selectedIndex < 0) return {};
  return Locate(path.parent_path(), Selected.Text[kViewMovieFile]);
}

// The number beside each caption is a slot of Text, that is the line code minus 401: "Time Zero"
// is slot 9 for code 410. With no selection the captions still come out, paired with the texts of
// a default record.
std::vector<std::pair<std::string, std::string>> MiiDialogModel::boxes() const {
  static const std::pair<const char*, int> table[] = {
      {"ID", 0},  {"Origin", 1},  {"Camera Type", 2},  {"Description", 3},  {"Lens Focal Length", 4},
      {"Number of Images", 5},  {"Film Speed", 6},  {"Shutter Time", 7},  {"Aperture", 8},
      {"Time Zero", 9},  {"Time Vector Filename", 10},  {"Reference System", 11},  {"Location X", 12},
      {"Location Y", 13},  {"Location Z", 14},  {"Theta X", 15},  {"Theta Y", 16},  {"Theta Z", 17},
      {"Width", 18},  {"Height", 19},  {"Aspect Ratio", 20},  {"Colour", 21},  {"Name of Movie File", 22},
      {"Format of Movie File", 23},  {"Codec Used", 24},  {"Compression", 25},  {"Comments", 26},
      {"Camera ID Number", 30},  {"Lens ID Number", 31},  {"Distortion Index", 34},  {"Lens Type", 38}};
  std::vector<std::pair<std::string, std::string>> out;
  for (auto [caption, k] : table) out.emplace_back(caption, Selected.Text[static_cast<std::size_t>(k)]);
  return out;
}

}  // namespace zen::datasets
