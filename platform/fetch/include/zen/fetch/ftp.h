// An FTP session over libcurl: log in to a server, then fetch files from it
// in binary mode. The environment's proxies apply as libcurl reads them.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace zen::fetch {

enum class FtpResult { Ok, NoSession, NoConnection, DownloadFailed, Cancelled };

class FtpSession {
 public:
  // `agent` names the program to the server where the protocol allows it.
  explicit FtpSession(std::string agent);
  ~FtpSession();
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // The session itself; false when libcurl cannot give one.
  bool open();
  bool isOpen() const;
  // Connects and logs in. `url` is the server and folder ("ftp://host:port/dir/").
  FtpResult connect(const std::string& url, const std::string& user, const std::string& password, bool passive);
  bool connected() const { return connected_; }
  // Binary transfer of `remote` (relative to the connected folder) to
  // `local`, through a temporary name that replaces `local` only when the
  // whole file arrived.
  FtpResult download(const std::string& remote, const std::filesystem::path& local);
  // Aborts the running transfer; safe from any thread.
  void cancel() { cancel_ = true; }
  void setTimeouts(long connectSeconds, long transferSeconds) {
    connectTimeout_ = connectSeconds;
    transferTimeout_ = transferSeconds;
  }
  // libcurl's text for the last failure.
  const std::string& lastError() const { return error_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> h_;
  std::string agent_, base_, user_, password_;
  bool passive_ = true, connected_ = false;
  long connectTimeout_ = 20, transferTimeout_ = 60;
  std::atomic<bool> cancel_{false};
  std::string error_;
};

}  // namespace zen::fetch
