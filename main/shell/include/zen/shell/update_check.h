// The update check: fetch the version file from the update server, compare
// its first line with the program's version, and offer the download page.
// The transfer itself sits behind VersionFetcher so the steps can be driven
// from a worker thread or from a test.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "zen/shell/ui_services.h"

namespace zen::shell {

// <0, 0, >0 as `a` is older than, equal to or newer than `b`. Dotted lists
// of numbers compare number by number as digit strings (so no length
// overflows), a missing trailing number counting as 0; anything else
// compares as text.
int CompareVersions(std::string_view a, std::string_view b);
// True when the server's line 1 names a newer version than the program's.
// An empty program version makes any non-empty line newer.
bool IsNewerVersion(std::string_view server, std::string_view program);

struct UpdateInfo {
  std::string version;  // line 1, without a trailing CR
  std::string note;     // line 2, read and not used
  bool hasNote = false;
};
UpdateInfo ParseUpdateInfo(std::string_view text);

enum class FetchResult { Ok, NoSession, NoConnection, DownloadFailed, Cancelled };

class VersionFetcher {
 public:
  virtual ~VersionFetcher() = default;
  // The internet session; false when there is none.
  virtual bool OpenSession() = 0;
  // Connects to the update server and logs in.
  virtual FetchResult Connect() = 0;
  // Binary transfer of `remote` to `local`, replacing it.
  virtual FetchResult Download(const std::string& remote, const std::filesystem::path& local) = 0;
};

class UpdateCheck {
 public:
  static constexpr const char* kRemoteFile = "zetupdate.inf";
  static constexpr const char* kLocalFile = "zetupdate09.inf";

  UpdateCheck(UiServices& ui, std::string programVersion, std::filesystem::path tempFolder,
              std::string downloadUrl);

  // Every memo line, as it is written.
  std::function<void(const std::string&)> memo;

  // The steps, for callers that run the transfers elsewhere.
  void BeginConnect();                      // "Checking Internet Connection..."
  bool SessionOpened(bool ok);              // true when the connection may follow
  bool Connected(FetchResult r);            // true when the download may follow
  void BeginDownload();                     // "Downloading Version Info..."
  void Downloaded(FetchResult r);           // compares, or reports the failure
  std::filesystem::path localCopy() const { return temp_ / kLocalFile; }

  // All steps in order over `f`.
  void Run(VersionFetcher& f);

 private:
  void say(const std::string& line) {
    if (memo) memo(line);
  }
  void CompareVersion();
  UiServices& ui_;
  std::string program_;
  std::filesystem::path temp_;
  std::string downloadUrl_;
};

}  // namespace zen::shell
