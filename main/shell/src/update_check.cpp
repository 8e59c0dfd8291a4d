/*
 * Fetches a small version file, compares its version with the running one and offers to open the
 * download address when it is newer. Run shows the order of the steps: each result of the fetcher
 * is passed to the matching method, and a false return ends the sequence. The download goes to
 * localCopy(), where CompareVersion reads it. Versions are compared as dotted numbers where both
 * sides allow it, and as plain text otherwise.
 */
#include "zen/shell/update_check.h"

#include <fstream>
#include <vector>

namespace zen::shell {

namespace {

// Splits a dotted list of numbers; false when some part is empty or holds
// anything but digits.
bool SplitNumbers(std::string_view v, std::vector<std::string_view>& out) {
  if (v.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = v.find('.', start);
    std::string_view part = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char ch : part)
      if (ch < '0' || ch > '9') return false;
    // Leading zeros go, so "007" becomes "7" and "0" becomes empty, the same form CompareVersions
    // gives to a missing part.
    std::size_t z = part.find_first_not_of('0');
    out.push_back(z == std::string_view::npos ? std::string_view() : part.substr(z));
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// Needs digits without leading zeros: then the longer one is the larger, as 10 against 9, and
// equal lengths compare as text. Nothing is converted, so long numbers can't overflow.
int CompareDigits(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// "1.10" is above "1.9", and "1.2" equals "1.2.0". If either side is not purely numeric, both are
// compared whole as text.
int CompareVersions(std::string_view a, std::string_view b) {
  std::vector<std::string_view> na, nb;
  if (SplitNumbers(a, na) && SplitNumbers(b, nb)) {
    const std::size_t n = std::max(na.size(), nb.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view x = i < na.size() ? na[i] : std::string_view();
      const std::string_view y = i < nb.size() ? nb[i] : std::string_view();
      if (int c = CompareDigits(x, y)) return c;
    }
    return 0;
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool IsNewerVersion(std::string_view server, std::string_view program) {
  // With no program version known, any non-empty version from the server counts as newer.
  if (program.empty()) return !server.empty();
  return CompareVersions(server, program) > 0;
}

// "2.1\n" gives a version and no note; "2.1\n\n" gives an empty note with hasNote set.
UpdateInfo ParseUpdateInfo(std::string_view text) {
  UpdateInfo info;
  auto line = [&text]() {
    const std::size_t nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return std::string(l);
  };
  info.version = line();
  if (!text.empty()) {
    info.note = line();
    info.hasNote = true;
  }
  return info;
}

UpdateCheck::UpdateCheck(UiServices& ui, std::string programVersion, std::filesystem::path tempFolder,
                         std::string downloadUrl)
    : ui_(ui), program_(std::move(programVersion)), temp_(std::move(tempFolder)), downloadUrl_(std::move(downloadUrl)) {}

void UpdateCheck::BeginConnect() { say("Checking Internet Connection..."); }

bool UpdateCheck::SessionOpened(bool ok) {
  if (!ok) {
    say("Internet Connection not Found");
    say("Finished");
    return false;
  }
  say("Connecting ...");
  return true;
}

bool UpdateCheck::Connected(FetchResult r) {
  if (r != FetchResult::Ok) {
    say("Unable to Connect");
    say("Finished");
    return false;
  }
  say("Connected");
  return true;
}

void UpdateCheck::BeginDownload() { say("Downloading Version Info..."); }

void UpdateCheck::Downloaded(FetchResult r) {
  if (r != FetchResult::Ok) {
    say("Unable to Download Version Info");
    say("Finished");
    return;
  }
  CompareVersion();
}

void UpdateCheck::CompareVersion() {
  say("Checking Current Version ......");
  // Only the first two lines matter; a file is read no further than its
  // second line, and never beyond 64 MiB.
  std::ifstream in(localCopy(), std::ios::binary);
  if (!in) {
    ui_.Error("Cannot open file \"" + localCopy().string() + "\"");
    say("Finished");
    return;
  }
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  std::string head;
  head.reserve(4096);
  int lines = 0;
  char ch;
  while (head.size() < kLimit && in.get(ch)) {
    head.push_back(ch);
    if (ch == '\n' && ++lines == 2) break;
  }
  const UpdateInfo info = ParseUpdateInfo(head);
  // An empty file yields an empty version, which is not newer than a known program version.
  if (IsNewerVersion(info.version, program_)) {
    if (ui_.Question("A Newer version of Zentaro is available.\n\rDo you want to download the installer?")) {
      say("Locating Update");
      ui_.OpenUrl(downloadUrl_);
      say("Finished");
      ui_.Information("Please close Zentaro and run the new Installation");
    } else {
      say("Update Aborted");
      say("Finished");
    }
  } else {
    say("~~~Zentaro is Up To Date~~~~");
  }
}

void UpdateCheck::Run(VersionFetcher& f) {
  BeginConnect();
  if (!SessionOpened(f.OpenSession())) return;
  if (!Connected(f.Connect())) return;
  BeginDownload();
  // The download is finished before Downloaded is entered, as its result is the argument.
  Downloaded(f.Download(kRemoteFile, localCopy()));
}

}  // namespace zen::shell
