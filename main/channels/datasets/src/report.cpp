/*
 * Fills a TMMEReport from a test data set, which may be an .mme file, a .dv5 or .dvr file, or a
 * plain test folder. Open chooses the route, and the first reader on it sets Name, Folder and
 * Paths, because the later readers build their file names from them. Those readers then append to
 * Channels, CameraViews, Photos and Documents. Text files are split into key and value and sorted
 * by keyword code, while .dv5 and .dvr reports take further data from Paradox tables. A damaged
 * table fails the open, whereas a missing one just adds nothing.
 */
#include "zen/datasets/report.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <dirent.h>

#include "zen/avi/avi.h"
#include "zen/base/paths.h"
#include "zen/channels/iso_keys.h"
#include "zen/datasets/text_file.h"
#include "zen/paradox/paradox.h"

namespace zen::datasets {

namespace fs = std::filesystem;

// Has an entry for each code from 401 to 439, with an empty string where the view has no text, so
// callers can look up a code without testing for it.
std::map<int, std::string> TCameraViewRec::textsByCode() const {
  std::map<int, std::string> m;
  for (int k = 0; k <= 38; ++k) m[401 + k] = Text[static_cast<std::size_t>(k)];
  return m;
}

// Accepts a finite number with blanks around it and returns nothing otherwise. Text with a comma,
// such as "1,5", is refused outright and not read as 1 or 15.
std::optional<double> ParseNumber(const std::string& text) {
  std::string t = TrimBlanks(text);
  if (t.empty()) return std::nullopt;
  // Only '.' is a decimal point in these files.
  if (t.find(',') != std::string::npos) return std::nullopt;
  auto v = ParseIsoNumber(t);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The result is a long long, so callers storing it in 32 bits must check the range themselves.
std::optional<long long> ParseInteger(const std::string& text) { return ParseIsoInteger(TrimBlanks(text)); }

std::string ChannelFileSuffix(int number) {
  std::string s;
  AppendChannelFileSuffix(s, number);
  return s;
}

// Pads to at least three digits without cutting longer numbers: 7 gives "007" and 1234 gives
// "1234". The text is added behind what out already holds.
void AppendChannelFileSuffix(std::string& out, int number) {
  // Written digit by digit: this runs once per channel of an index.
  if (number < 0) {
    std::string s = std::to_string(number);
    while (s.size() < 3) s.insert(s.begin(), '0');
    out += s;
    return;
  }
  // Digits are gathered lowest first and copied out backwards. A 32-bit value has at most ten, so
  // the buffer suffices, and the do loop gives 0 one digit, which the padding turns into "000".
  char digits[16];
  int n = 0;
  auto v = static_cast<unsigned>(number);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int pad = n; pad < 3; ++pad) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

// ---------------------------------------------------------------------------

void TMMEReport::DeriveTestFlags() {
  // Both rules below look at the first two objects together, so with fewer than two the override
  // stays untouched.
  if (TestObjects.size() < 2) return;
  const TestObjectRec& a = TestObjects[0];
  const TestObjectRec& b = TestObjects[1];
  // Compared as a whole, ignoring case, whereas the second object's name is only searched for a
  // part. No side is both left and right, so at most one of the two rules applies.
  const std::string side = UpperAscii(a[kObjImpactSide]);
  const bool left = side == "LE" || side == "FL";
  const bool right = side == "RI" || side == "FR";
  const std::string name2 = UpperAscii(b[kObjName]);
  const bool barrier = name2.find("MOB") != std::string::npos || name2.find("BAR") != std::string::npos;
  const bool sled = name2.find("SLED") != std::string::npos || name2.find("POLE") != std::string::npos ||
                    name2.find("FLY") != std::string::npos;
  // A velocity that is not wholly a number leaves the override as it was.
  if (right && barrier)
    if (auto v = ParseNumber(b[kObjVelocity])) VelocityOverride = -static_cast<float>(*v);
  // The sign is turned in both rules, but the source differs: here the first object's velocity
  // counts, above it is the second's. A velocity of "50" gives -50.
  if (left && sled)
    if (auto v = ParseNumber(a[kObjVelocity])) VelocityOverride = -static_cast<float>(*v);
}

// path comes in as a folder and goes out as the report file found in it. When the result is false
// it is unchanged, which lets Open go on and treat it as a test folder.
bool FindReportFile(std::string& path) {
  std::error_code ec;
  // The order is a ranking: a folder holding both an .mme and a .dv5 file opens the .mme. Each
  // extension needs its own pass because a better match may come last in the listing.
  for (const char* ext : {".mme", ".dv5", ".dvr"}) {
    std::vector<std::string> hits;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      std::string n = it->path().filename().string();
      if (n.size() >= 4 && UpperAscii(n.substr(n.size() - 4)) == UpperAscii(ext)) hits.push_back(n);
    }
    if (hits.empty()) continue;
    // Directory order is unspecified, so sorting makes the choice among several reports
    // repeatable.
    std::sort(hits.begin(), hits.end());
    path = (fs::path(path) / hits.front()).string();
    return true;
  }
  return false;
}

namespace {

std::string UpperExt(const fs::path& p) { return UpperAscii(p.extension().string()); }

// The sub-folder `name` of `base`, found ignoring case; the plain join when
// it does not exist.
std::string SubFolder(const std::string& base, const std::string& name) { return AsFolder(Locate(base, name)); }

// A folder named in a report block: Windows separators, relative folders
// below the report's folder, and drive or UNC folders that do not exist here
// looked up below the report's folder by their last component.
std::string BlockFolder(const std::string& reportFolder, const std::string& text, Diagnostics& diag) {
  // With forward slashes throughout, the drive, UNC and last-component tests need to know one
  // separator only.
  std::string t = SlashPath(text);
  const bool drive = t.size() >= 2 && t[1] == ':' && std::isalpha(static_cast<unsigned char>(t[0]));
  const bool unc = t.rfind("//", 0) == 0;
  if (!drive && !unc) {
    if (!t.empty() && t[0] == '/') {
      if (FolderExists(t)) return AsFolder(t);
      // fall through to the last-component rule
    } else {
      return SubFolder(reportFolder, t);
    }
  }
  std::string trimmed = t;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  // The part behind the last slash is what gets looked up below the report's folder:
  // "D:/data/trace/" leaves "trace".
  std::string last = trimmed.substr(trimmed.find_last_of('/') == std::string::npos ? 0 : trimmed.find_last_of('/') + 1);
  // A bare drive such as "D:" names no folder, so there is nothing to look up.
  if (drive && last.size() == 2 && last[1] == ':') last.clear();
  fs::path found = last.empty() ? fs::path() : ResolveNoCase(reportFolder, last);
  if (!found.empty() && FolderExists(found)) return AsFolder(found);
  diag.warning("folder not found: " + text);
  // A missing folder is a warning, not a failure. The caller still gets a path below the report's
  // folder, with "?" standing in when the text named no folder.
  return AsFolder(fs::path(reportFolder) / (last.empty() ? "?" : last));
}

}  // namespace

// Returns 0 on success. reason may be null and is filled on failures that can name a cause. A path
// that is no file is tried as a folder, first for a report inside it and then as a test folder.
// The readers append to the object's lists, so on an object already filled they would add to what
// is there.
int TMMEReport::Open(const std::string& pathIn, const OpenOptions& opt, Diagnostics& diag, std::string* reason) {
  Kind = 0;
  std::string path = SlashPath(pathIn);
  std::string ext = UpperExt(path);
  if (!FileExists(path)) {
    if (!FolderExists(path)) {
      if (reason) *reason = "no such file or folder: " + path;
      return -1;
    }
    std::string found = path;
    if (FindReportFile(found)) {
      path = found;
      ext = UpperExt(path);
    } else {
      int r = OpenTestFolder(path);
      if (r != 0) return r;
      IsTestFolder = true;
      ReadMIISets(opt, diag);
      if (TraceChannels) {
        if (ReadChannelTable(diag, reason) != 0) return -1;
      } else {
        ReadDiaChannels(opt, diag);
      }
      ReadPhotoFiles(diag);
      ScanFolders();
      return 0;
    }
  }
  if (ext == ".MME") {
    // ReadMME has to come first: it sets Name and the folders with which the next four calls find
    // their files.
    if (ReadMME(path, diag, reason) != 0) return -1;
    ReadMIISets(opt, diag);
    ReadChannelIndex(diag);
    ReadPhotoFiles(diag);
    ScanFolders();
    return 0;
  }
  if (ext == ".DV5" || ext == ".DVR") {
    if (ext == ".DV5") {
      if (OpenDV5(path, opt, diag, reason) != 0) return -1;
      Kind = 5;
    } else {
      if (OpenDVR(path, opt, diag, reason) != 0) return -1;
      Kind = 4;
    }
    // Kind is set by now, and must be, because ReadChannelTable does nothing unless it is 4 or 5.
    // The three table readers each fail the whole open on a table that cannot be read.
    if (ReadCameraTable(opt, diag, reason) != 0) return -1;
    if (ReadReportChannels(opt, diag, reason) != 0) return -1;
    if (ReadStillsTable(diag, reason) != 0) return -1;
    ScanFolders();
    return 0;
  }
  if (reason) *reason = "not a test data set: " + path;
  return -1;
}

int TMMEReport::ReadMME(const fs::path& file, Diagnostics&, std::string* reason) {
  const std::string fname = file.filename().string();
  // Drops the four characters of the extension, so "T100.mme" gives "T100", the stem for the .mii,
  // .chn and .pho files.
  Name = fname.size() > 4 ? fname.substr(0, fname.size() - 4) : fname;
  FileName = file.string();
  Folder = AsFolder(file.parent_path().empty() ? fs::path(".") : file.parent_path());
  Paths.Folder = Folder;
  auto lines = ReadTextLines(file);
  if (!lines) {
    if (reason) *reason = "cannot read " + file.string();
    return -1;
  }
  std::size_t i = 0;
  // Header lines run up to the first code 101. The loop stops on that line without using it up, so
  // the next loop, which looks keys up in the 'T' set, starts with it. Codes 1 to 27 go to slots 0
  // to 26.
  for (; i < lines->size(); ++i) {
    std::string key, value;
    SplitKeyValue((*lines)[i], value, key);
    int code = ISOKeywordCode(key, 'M');
    if (code == 101) break;
    if (code >= 1 && code <= 27) Header[static_cast<std::size_t>(code - 1)] = value;
  }
  // Holds the test object being read; the lines of an object count only while it is set.
  std::optional<TestObjectRec> cur;
  for (; i < lines->size(); ++i) {
    std::string key, value;
    SplitKeyValue((*lines)[i], value, key);
    int code = ISOKeywordCode(key, 'T');
    if (code == 101) {
      cur = TestObjectRec{};
      (*cur)[0] = value;
    } else if (cur && code >= 102 && code <= 108) {
      (*cur)[static_cast<std::size_t>(code - 101)] = value;
    } else if (cur && code == 109) {
      (*cur)[8] = value;
      // Code 109 closes an object and is what puts it on the list. After the reset, further object
      // lines are ignored until the next 101.
      TestObjects.push_back(*cur);
      cur.reset();
    }
  }
  // Reads the first two test objects, so it has to wait until the list is complete.
  DeriveTestFlags();
  Paths.Channels = SubFolder(Folder, "Channel");
  Paths.Movies = SubFolder(Folder, "Movie");
  Paths.Photos = SubFolder(Folder, "Photo");
  Paths.Documents = SubFolder(Folder, "Document");
  return 0;
}

// Builds a report from the folder's name and layout alone. The header gets fixed entries, and the
// folder name serves as test name and as the stem for data files.
int TMMEReport::OpenTestFolder(const fs::path& folderIn) {
  std::string f = folderIn.string();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  // The trailing slashes were removed because filename() of a path ending in one is empty, which
  // would leave the test without a name.
  const std::string test = fs::path(f).filename().string();
  FileName = Folder = Paths.Folder = AsFolder(f);
  Name = test;
  Header.fill({});
  Header[0] = "1.x";
  Header[1] = "VUR";
  Header[6] = Header[8] = Header[16] = test;
  Header[7] = "VUR";
  Header[17] = "1/1";
  Header[24] = "1";
  // The DIAdem folder wins when it exists. Otherwise channels are expected in "trace", and
  // TraceChannels tells Open which channel reader to call.
  fs::path dia = ResolveNoCase(Folder, "Channel/Diadem");
  if (!dia.empty() && FolderExists(dia)) {
    Paths.Channels = AsFolder(dia);
  } else {
    Paths.Channels = SubFolder(Folder, "trace");
    TraceChannels = true;
  }
  Paths.Movies = SubFolder(Folder, "Movie");
  Paths.Photos = SubFolder(Folder, "Photo");
  Paths.Documents = SubFolder(Folder, "Document");
  return 0;
}

// Copies the block into the report and appends the objects. The folders in block.Extra must be
// resolved beforehand, as they are taken over unchanged.
void FillReportFromDVR(TMMEReport& r, const TDV5Block& block, std::vector<TestObjectRec> objects) {
  // The block counts its header entries from 1, the report from 0, so block entry 1 lands in slot
  // 0 and entry 25 in slot 24.
  for (int k = 0; k < 25; ++k) r.Header[static_cast<std::size_t>(k)] = block.Header[static_cast<std::size_t>(k + 1)];
  r.DataSource = block.Extra[5];
  // A name already set wins, then the block's own, then header slot 6. That last fallback needs
  // the header copied first.
  if (r.Name.empty()) r.Name = block.Extra[26];
  if (r.Name.empty()) r.Name = r.Header[6];
  r.Paths.Channels = block.Extra[10];
  r.Paths.Movies = block.Extra[9];
  r.Paths.Photos = block.Extra[11];
  r.Paths.Documents = block.Extra[25];
  int n = 1;
  for (auto& o : objects) {
    // An unnamed object is called after its position, so the second becomes "Vehicle 2" with type
    // "2".
    if (o[kObjName].empty()) {
      o[kObjName] = "Vehicle " + std::to_string(n);
      o[kObjType] = std::to_string(n);
    }
    // The type is held to one character: a longer text such as "12" on the second object is
    // replaced by its position, "2".
    if (o[kObjType].size() > 1) o[kObjType] = std::to_string(n);
    r.TestObjects.push_back(o);
    ++n;
  }
}

namespace {

int FinishReportBlock(TMMEReport& r, const fs::path& file, TDV5Block& block, std::vector<TestObjectRec>& objects,
                      Diagnostics& diag) {
  // Folder must be set before the loop below, since relative folders in the block are resolved
  // against it.
  r.FileName = file.string();
  r.Folder = AsFolder(file.parent_path().empty() ? fs::path(".") : file.parent_path());
  // Each pair is a slot of block.Extra and the sub-folder used when the block leaves that slot
  // empty.
  const std::pair<int, const char*> defaults[] = {{8, "db"}, {9, "Video"}, {10, "trace"}, {11, "stills"}, {12, "exmedia"}};
  for (auto [k, name] : defaults) {
    std::string& e = block.Extra[static_cast<std::size_t>(k)];
    e = e.empty() ? SubFolder(r.Folder, name) : BlockFolder(r.Folder, e, diag);
  }
  // The documents folder is left out of the defaults: an empty slot stays empty here and is
  // replaced by "report" after FillReportFromDVR has copied the paths.
  if (!block.Extra[25].empty()) block.Extra[25] = BlockFolder(r.Folder, block.Extra[25], diag);
  FillReportFromDVR(r, block, std::move(objects));
  r.Paths.Folder = r.Folder;
  if (r.Paths.Documents.empty()) r.Paths.Documents = SubFolder(r.Folder, "report");
  return 0;
}

}  // namespace

int TMMEReport::OpenDV5(const fs::path& file, const OpenOptions& opt, Diagnostics& diag, std::string* reason) {
  TDV5Block block;
  std::vector<TestObjectRec> objects;
  // LoadDV5File signals success with 1, unlike the methods here, which return 0.
  if (LoadDV5File(file, opt.key, opt.keyPath, block, objects, diag, reason) != 1) return -1;
  return FinishReportBlock(*this, file, block, objects, diag);
}

int TMMEReport::OpenDVR(const fs::path& file, const OpenOptions& opt, Diagnostics& diag, std::string* reason) {
  TDVRRecord rec;
  TDV5Block block;
  std::vector<TestObjectRec> objects;
  // The short circuit matters: DVRToReport runs only on a record that was loaded. Either failure
  // ends in the same message.
  if (!LoadDVRFile(file, opt.key, opt.keyPath, rec, diag, reason) || !DVRToReport(rec, block, objects)) {
    diag.error("Invalid File!");
    return -1;
  }
  return FinishReportBlock(*this, file, block, objects, diag);
}

// ---------------------------------------------------------------------------
// Channels

namespace {

// The entries of one folder, listed once, when the first channel file is
// asked for: a thousand channel files are found without a thousand look-ups,
// and opening a data set lists nothing. Exact names first, else the first
// name in byte order that matches ignoring ASCII case, as ResolveNoCase finds
// them.
class FolderIndex final : public ChannelFileFinder {
 public:
  // The folder must end in a separator, because names are joined to it without adding one.
  explicit FolderIndex(std::string folder) : folder_(std::move(folder)) {}

  // Does not fail: a name not in the listing comes back joined to the folder as asked, and opening
  // that path shows whether the file exists. The two call_once guards let several threads call
  // this at once, since both containers are only read after they are built.
  std::string find(const std::string& name) const override {
    std::call_once(listed_, [this] { list(); });
    if (exact_.count(name)) return folder_ + name;
    // Case-folded names are needed only once an exact look-up misses, which a
    // data set whose channel files carry the names its index expects never does.
    std::call_once(foldedBuilt_, [this] {
      for (const std::string& n : exact_) {
        auto [it, fresh] = folded_.try_emplace(UpperAscii(n), n);
        if (!fresh && n < it->second) it->second = n;  // the first in byte order
      }
    });
    // Finds "T1.001" when "t1.001" is asked for. Where several names differ only in case, the map
    // holds the smallest in byte order, so the result does not depend on the hash order of exact_.
    auto it = folded_.find(UpperAscii(name));
    return folder_ + (it == folded_.end() ? name : it->second);
  }

 private:
  void list() const {
    // readdir straight: a directory_iterator builds a path per entry, which
    // cost more than the listing itself.
    if (DIR* d = ::opendir(folder_.empty() ? "." : folder_.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // A folder that cannot be opened leaves the set empty, and find then falls back to the
        // plain join.
        exact_.insert(std::move(n));
      }
      ::closedir(d);
    }
  }

  std::string folder_;
  // Mutable because the const find fills the containers on first use. exact_ has to be listed
  // before folded_ is built from it.
  mutable std::once_flag listed_, foldedBuilt_;
  mutable std::unordered_set<std::string> exact_;
  mutable std::unordered_map<std::string, std::string> folded_;
};

}  // namespace

// Makes one channel for each line of code 204 in the index. A missing or unreadable index is only
// a message, as a data set may have no channels.
void TMMEReport::ReadChannelIndex(Diagnostics& diag) {
  const fs::path file = Locate(Paths.Channels, Name + ".chn");
  auto lines = FileExists(file) ? ReadTextLines(file) : std::nullopt;
  if (!lines) {
    diag.message("no channels : " + file.string());
    return;
  }
  // Shared so that the listing can outlive this method for as long as a channel holds on to it.
  const auto files = std::make_shared<const FolderIndex>(Paths.Channels);
  Channels.reserve(Channels.size() + lines->size());
  std::string fileName = Name + ".";
  // The length of the part that stays the same; each round cuts the name back to it before adding
  // the next suffix.
  const std::size_t stem = fileName.size();
  // One set of strings for every line: splitting reuses their buffers.
  std::string key, value, code, name;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    SplitKeyValue((*lines)[i], value, key);
    if (ISOKeywordCode(key, 'C') != 204) continue;
    // A name of blanks alone ends up empty: find_first_not_of then returns npos, which std::min
    // cuts to the name's length, as assign throws for a start beyond the end.
    SplitFixedColumns(value, code, name);
    auto c = std::make_unique<TZETMMEChan>();
    c->Info.Code = code;
    // Public files write "CODE / name": the name's leading blanks go.
    c->Info.Name.assign(name, std::min(name.find_first_not_of(' '), name.size()));
    // Counts channels, not lines of the index, and also picks the data file: the third channel of
    // "T100" gets "T100.003". Skipping a channel here would shift the files of all later ones.
    c->Info.Number = static_cast<int32_t>(Channels.size() + 1);
    c->Info.TestName = Name;
    c->Info.Kind = 1;
    fileName.resize(stem);
    AppendChannelFileSuffix(fileName, c->Info.Number);
    c->Info.SetFileName(files, fileName);
    Channels.push_back(std::move(c));
  }
}

// Reads the raw DIAdem file and, if present, the processed one next to it. A missing raw file
// returns quietly, before opt.dia is looked at, so the warning appears only when there is
// something to read.
void TMMEReport::ReadDiaChannels(const OpenOptions& opt, Diagnostics& diag) {
  const fs::path dat = Locate(Paths.Channels, Name + ".dat");
  if (!FileExists(dat)) return;
  if (!opt.dia) {
    diag.warning("DIAdem channels: not supported in this build");
    return;
  }
  auto report = [&](const LoadResult& r) {
    for (const auto& d : r.diagnostics) {
      // Puts the place behind the message, as in "text (a.dat:12)". A line of 0 is left out, and
      // without a file name the whole bracket goes.
      std::string t = d.text + (d.file.empty() ? "" : " (" + d.file + (d.line ? ":" + std::to_string(d.line) : "") + ")");
      if (d.level == Diagnostic::Level::Error)
        diag.error(t);
      else
        diag.warning(t);
    }
  };
  DiaGlobalHeader g;
  report(opt.dia->ReadDiaGlobalHeader(dat, g));
  // The global header of the .dat file replaces the report's header and test objects instead of
  // adding to them, so the flags are derived again from the new objects.
  for (int k = 0; k < 27; ++k) Header[static_cast<std::size_t>(k)] = g.Header[static_cast<std::size_t>(k)];
  TestObjects.clear();
  for (const auto& o : g.TestObjects) TestObjects.push_back(o);
  DeriveTestFlags();
  auto addFile = [&](const fs::path& file, bool processed) {
    std::vector<TDiaChannelHeader> heads;
    LoadResult r = opt.dia->ReadDiaChannelHeaders(file, heads);
    report(r);
    // Points to the file's first channel. It stays valid while Channels grows because the vector
    // holds unique_ptrs, so the objects do not move, but removing that first channel would leave
    // the others pointing at nothing.
    TZETMMEChan* head = nullptr;
    for (std::size_t i = 0; i < heads.size(); ++i) {
      auto c = std::make_unique<TZETMMEChan>();
      c->Info.Name = heads[i].Comment;
      c->Info.Code = heads[i].Name;
      // The position within its own file, from 0, so numbers start over in the processed file.
      c->Info.Number = static_cast<int32_t>(i);
      c->Info.SetFileName(file.string());
      c->Info.Kind = 0;
      c->Info.TestName = Name;
      c->Info.Processed = processed;
      // The raw file's time axis comes from its first channel's data.
      if (!processed) heads[i].GenerateTime = false;
      // Copied after GenerateTime has been set, since a later change to heads[i] would not reach
      // the channel.
      c->DiaHeader = heads[i];
      c->GroupHead = head ? head : c.get();
      if (!head) head = c.get();
      Channels.push_back(std::move(c));
    }
  };
  addFile(dat, false);
  const fs::path processed = ResolveNoCase(Paths.Channels, Name + "_Processed.dat");
  if (!processed.empty() && FileExists(processed)) addFile(processed, true);
}

// DataSource comes from the report block and is matched exactly, including case. Another source is
// no error; the report then opens without channels.
int TMMEReport::ReadReportChannels(const OpenOptions& opt, Diagnostics& diag, std::string* reason) {
  if (DataSource == "DIAISO") {
    ReadDiaChannels(opt, diag);
    return 0;
  }
  if (DataSource == "MTHIS") return ReadChannelTable(diag, reason);
  return 0;
}

namespace {

// The report's table "<test><suffix>.DB" in "db/": nothing when it does not
// exist; an error (the open fails) when it does not read.
int OpenTable(const TMMEReport& r, const std::string& suffix, std::optional<paradox::ParadoxTable>& out,
              std::string* reason) {
  // Success alone does not mean there is a table, so callers test the result first and then
  // whether out holds a value.
  fs::path db = ResolveNoCase(r.Paths.Folder, "db");
  if (db.empty()) return 0;
  fs::path file = ResolveNoCase(db, r.Name + suffix + ".DB");
  if (file.empty()) return 0;
  // open returns either the table or a string with the cause, which is passed on as the reason.
  auto t = paradox::ParadoxTable::open(file);
  if (auto* why = std::get_if<std::string>(&t)) {
    if (reason) *reason = *why;
    return -1;
  }
  out.emplace(std::move(std::get<paradox::ParadoxTable>(t)));
  return 0;
}

// Rows count from 0 in the table and from 1 in the message.
std::string Where(const std::string& table, int row, const std::string& field) {
  return table + ", row " + std::to_string(row + 1) + ", field \"" + field + "\"";
}

}  // namespace

int TMMEReport::ReadChannelTable(Diagnostics&, std::string* reason) {
  // A report of another kind has no such table, and returning 0 lets Open carry on.
  if (Kind != 4 && Kind != 5) return 0;
  std::optional<paradox::ParadoxTable> t;
  if (OpenTable(*this, "g", t, reason) != 0) return -1;
  if (!t) return 0;
  const bool hasIso = t->hasField("ISOCHANNELCODE");
  for (int row = 0; row < t->rowCount(); ++row) {
    auto c = std::make_unique<TZETMMEChan>();
    c->Info.Name = t->text(row, "Location") + " : " + t->text(row, "Description");
    c->Info.SetFileName(Locate(Paths.Channels, t->text(row, "Filename")).string());
    c->Info.Kind = 2;
    c->Info.TestName = Name;
    if (hasIso) {
      c->Info.Code = t->text(row, "ISOCHANNELCODE");
    } else {
      // Without a code column the channel gets a 16-character placeholder. If HOST contains a
      // capital 'D', the two characters at offset 10 are replaced, giving "1000000000H30000" at
      // the same length.
      c->Info.Code = "1000000000000000";
      if (t->text(row, "HOST").find('D') != std::string::npos) c->Info.Code.replace(10, 2, "H3");
    }
    c->Info.Number = static_cast<int32_t>(Channels.size() + 1);
    Channels.push_back(std::move(c));
  }
  return 0;
}

// Adds a photo for each row of the "s" table, with its file located in the photo folder.
int TMMEReport::ReadStillsTable(Diagnostics&, std::string* reason) {
  std::optional<paradox::ParadoxTable> t;
  if (OpenTable(*this, "s", t, reason) != 0) return -1;
  if (!t) return 0;
  for (int row = 0; row < t->rowCount(); ++row) {
    auto p = std::make_unique<TZETMMEPho>();
    p->Photo[kPhotoDescription] = t->text(row, "Description");
    p->Photo[kPhotoFile] = Locate(Paths.Photos, t->text(row, "File Name")).string();
    // An undefined POSTTEST value counts as false, so such a photo is filed under "PRE".
    auto post = t->toBool(row, "POSTTEST");
    p->Photo[kPhotoPrePost] = post.value_or(false) ? "POST" : "PRE";
    Photos.push_back(std::move(p));
  }
  return 0;
}

// Clears lock files away before opening the "c" table, then adds a view per row. A bad integer
// fails the open, although views of earlier rows are already on the list by then.
int TMMEReport::ReadCameraTable(const OpenOptions& opt, Diagnostics& diag, std::string* reason) {
  fs::path db = ResolveNoCase(Paths.Folder, "db");
  if (!db.empty()) {
    bool warned = false;
    for (const char* lock : {"PARADOX.LCK", "PDOXUSRS.LCK"}) {
      fs::path f = ResolveNoCase(db, lock);
      if (f.empty()) continue;
      std::error_code ec;
      // The error_code form does not throw, so a lock file that cannot be removed leads to a
      // warning, given once for both names, and reading continues.
      if (!fs::remove(f, ec) && !warned) {
        diag.warning("Database files might be locked");
        warned = true;
      }
    }
  }
  std::optional<paradox::ParadoxTable> t;
  if (OpenTable(*this, "c", t, reason) != 0) return -1;
  if (!t) return 0;
  const std::string table = Name + "c.DB";
  for (int row = 0; row < t->rowCount(); ++row) {
    auto v = std::make_unique<TZETMMEVideo>();
    TCameraViewRec& cv = v->View;
    cv.Text[kViewDescription] = Name + " : " + t->text(row, "Camera View");
    cv.Text[2] = t->text(row, "Camera Type");
    // Ties each integer column to the field it fills, so one loop does the checks for all three.
    // The pointers lead into v, which lives on the heap and stays put.
    struct IntField {
      const char* name;
      int32_t* target;
    } ints[] = {{"Camera Number", &cv.CameraNumber}, {"Time Zero", &cv.TimeZero}, {"SPEED", &cv.FrameRate}};
    for (auto& f : ints) {
      auto n = t->toInt(row, f.name);
      if (!n || *n < INT32_MIN || *n > INT32_MAX) {
        if (reason) *reason = Where(table, row, f.name) + ": \"" + t->text(row, f.name) + "\" is not an integer";
        return -1;
      }
      *f.target = static_cast<int32_t>(*n);
    }
    // The texts are stored beside the numbers, so a view read from a table has the same text slots
    // filled for display.
    cv.Text[kViewTimeZero] = t->text(row, "Time Zero");
    cv.Text[kViewFilmSpeed] = t->text(row, "SPEED");
    cv.Text[kViewMovieFile] = Locate(Paths.Movies, t->text(row, "File Name")).string();
    // Needs the located movie file and TimeZero, so it follows both.
    if (opt.thumbnails) v->Thumbnail = avi::frameBitmap(cv.Text[kViewMovieFile], cv.TimeZero);
    CameraViews.push_back(std::move(v));
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Photographs and documents

int ReadPhotoList(std::vector<PhotoRec>& list, const fs::path& file, Diagnostics& diag) {
  // Appends to list without clearing it. A missing file is no error and adds nothing, while an
  // unreadable one or a first line without code 500 returns -1.
  if (!FileExists(file)) return 0;
  auto lines = ReadTextLines(file);
  if (!lines) {
    diag.error("cannot read " + file.string());
    return -1;
  }
  auto code = [](std::string_view line, std::string& value) {
    std::string key;
    SplitKeyValue(line, value, key);
    return ISOKeywordCode(key, 'P');
  };
  std::string value;
  if (lines->empty() || code((*lines)[0], value) != 500) {
    diag.error("Bad Photo File");
    return -1;
  }
  std::optional<PhotoRec> cur;
  // Code 501 stores the previous record and starts a new one; 502 to 516 fill slots 1 to 15 of it.
  // Lines before the first 501 have no record and are skipped.
  for (std::size_t i = 1; i < lines->size(); ++i) {
    int c = code((*lines)[i], value);
    if (c == 501) {
      if (cur) list.push_back(*cur);
      cur = PhotoRec{};
      (*cur)[0] = value;
    } else if (cur && c >= 502 && c <= 516) {
      (*cur)[static_cast<std::size_t>(c - 501)] = value;
    }
  }
  if (cur) list.push_back(*cur);
  return 0;
}

// Takes over the listed photos only if the whole list was read. The bare file name in each record
// is replaced by its place in the photo folder.
void TMMEReport::ReadPhotoFiles(Diagnostics& diag) {
  std::vector<PhotoRec> list;
  if (ReadPhotoList(list, Locate(Paths.Photos, Name + ".pho"), diag) != 0) return;
  for (auto& rec : list) {
    auto p = std::make_unique<TZETMMEPho>();
    p->Photo = rec;
    p->Photo[kPhotoFile] = Locate(Paths.Photos, rec[kPhotoFile]).string();
    Photos.push_back(std::move(p));
  }
}

void TMMEReport::ScanFolders() {
  std::vector<std::string> names;
  // readdir straight, as for the channel folder: only the names are needed.
  if (DIR* d = Paths.Documents.empty() ? nullptr : ::opendir(Paths.Documents.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
  }
  // readdir gives no fixed order, so the names are sorted to list the documents the same way each
  // time.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    auto d = std::make_unique<TZETMMEDOC>();
    // Relies on the folder ending in a separator. Entries are not checked for their type, so
    // sub-folders are listed as well.
    d->Path = Paths.Documents + n;
    Documents.push_back(std::move(d));
  }
}

// Compares folders, not files, so two reports in one folder count as the same. A path that is no
// existing folder is taken as a file, and its parent is used.
bool IsReportOpen(const std::vector<const TMMEReport*>& open, const std::string& path) {
  std::string p = SlashPath(path);
  std::string folder;
  if (FolderExists(p))
    folder = AsFolder(p);
  else
    folder = AsFolder(fs::path(p).parent_path());
  // Settles "..", symbolic links and the like, so that two spellings of one folder compare equal.
  // If that fails, the text is compared as it stands.
  auto norm = [](const std::string& f) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(f, ec);
    return ec ? f : AsFolder(c);
  };
  const std::string want = norm(folder);
  for (const TMMEReport* r : open)
    if (r && norm(r->Paths.Folder) == want) return true;
  return false;
}

}  // namespace zen::datasets
