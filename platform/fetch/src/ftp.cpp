/*
 * Drives one libcurl handle through open, connect and download, in that order. connect sets up the
 * handle afresh and logs in without a transfer; download keeps that login and changes only the URL
 * and where the body goes. Progress polls the cancel flag during both, and nothing lowers the flag
 * once it is raised, so later calls on that session end as Cancelled too.
 */
#include "zen/fetch/ftp.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <system_error>

namespace zen::fetch {

namespace {

// curl_global_init must finish before any handle is made; call_once makes sessions opened at the
// same moment wait for it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int Progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero answer makes libcurl abort with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0;
}

// Claims all bytes as consumed, since a smaller answer would make libcurl abort.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

// With an item size of 1 fwrite returns bytes, the unit libcurl compares; a short write therefore
// fails the transfer.
size_t WriteFile(char* data, size_t size, size_t n, void* f) {
  return std::fwrite(data, 1, size * n, static_cast<std::FILE*>(f));
}

}  // namespace

struct FtpSession::Handle {
  CURL* curl = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

FtpSession::FtpSession(std::string agent) : agent_(std::move(agent)) {}
// Defined here because unique_ptr needs the complete Handle to delete it.
FtpSession::~FtpSession() = default;

bool FtpSession::open() {
  if (h_) return true;
  GlobalInit();
  auto h = std::make_unique<Handle>();
  h->curl = curl_easy_init();
  if (!h->curl) {
    error_ = "no libcurl session";
    return false;
  }
  h_ = std::move(h);
  return true;
}

bool FtpSession::isOpen() const { return h_ != nullptr; }

FtpResult FtpSession::connect(const std::string& url, const std::string& user, const std::string& password,
                              bool passive) {
  if (!h_) return FtpResult::NoSession;
  base_ = url;
  // The slash marks the last part as a folder and lets download append the file name directly.
  if (base_.empty() || base_.back() != '/') base_ += '/';
  user_ = user;
  password_ = password;
  passive_ = passive;
  connected_ = false;
  CURL* c = h_->curl;
  // Clears the options of an earlier connect, so each one is set again below.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h_->errbuf);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent_.c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  // Passive mode asks for EPSV first and falls back to PASV; active mode
  // lets libcurl pick the local address.
  if (passive_)
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);
  else
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Timeouts are read only here; setTimeouts has no effect until the next connect.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout_);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, transferTimeout_);
  // Without this libcurl never calls Progress and cancel would do nothing.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancel_);
  // Logging in and changing to the folder, without a transfer.
  curl_easy_setopt(c, CURLOPT_URL, base_.c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  // Emptied so that an old message is not reported when libcurl writes none.
  h_->errbuf[0] = 0;
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    error_ = h_->errbuf[0] ? h_->errbuf : curl_easy_strerror(rc);
    return rc == CURLE_ABORTED_BY_CALLBACK ? FtpResult::Cancelled : FtpResult::NoConnection;
  }
  connected_ = true;
  return FtpResult::Ok;
}

FtpResult FtpSession::download(const std::string& remote, const std::filesystem::path& local) {
  if (!h_) return FtpResult::NoSession;
  if (!connected_) return FtpResult::NoConnection;
  CURL* c = h_->curl;
  const std::string url = base_ + remote;
  // Beside the target, so the rename stays on one filesystem.
  std::filesystem::path part = local;
  part += ".part" + std::to_string(::getpid());
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    error_ = "cannot write " + part.string();
    return FtpResult::DownloadFailed;
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  h_->errbuf[0] = 0;
  const CURLcode rc = curl_easy_perform(c);
  // The file is about to close, so the handle must not keep its pointer.
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  const bool closed = std::fclose(f) == 0;
  std::error_code ec;
  if (rc != CURLE_OK || !closed) {
    error_ = rc != CURLE_OK ? (h_->errbuf[0] ? h_->errbuf : curl_easy_strerror(rc)) : "cannot write " + part.string();
    std::filesystem::remove(part, ec);
    return rc == CURLE_ABORTED_BY_CALLBACK ? FtpResult::Cancelled : FtpResult::DownloadFailed;
  }
  std::filesystem::rename(part, local, ec);
  if (ec) {
    // Taken first, because remove overwrites ec.
    error_ = ec.message();
    std::filesystem::remove(part, ec);
    return FtpResult::DownloadFailed;
  }
  return FtpResult::Ok;
}

}  // namespace zen::fetch
