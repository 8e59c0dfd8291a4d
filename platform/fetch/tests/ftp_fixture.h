// Starts the loopback FTP server of ftp_fixture.py over a folder and stops
// it again; the proxies of the environment are cleared so nothing leaves
// 127.0.0.1.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zen::test {

// Nothing may leave 127.0.0.1: no proxy from the environment.
inline void ClearProxies() {
  for (const char* v : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
}

class FtpFixture {
 public:
  FtpFixture(const std::filesystem::path& root, const std::string& script) : log_(root.parent_path() / "ftp.log") {
    ClearProxies();
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + root.string() + "' '" + log_.string() + "'";
    pipe_ = ::popen(cmd.c_str(), "r");
    if (!pipe_) return;
    if (std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2) port_ = 0;
  }
  ~FtpFixture() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_) ::pclose(pipe_);
  }
  int port() const { return port_; }
  std::string url() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/"; }
  const std::filesystem::path& log() const { return log_; }

 private:
  std::FILE* pipe_ = nullptr;
  int port_ = 0, pid_ = 0;
  std::filesystem::path log_;
};

// A loopback port that refuses connections: bound and never listened on
// (a connect to it is refused at once), and held while the object lives, so
// that no other process can take the port meanwhile and answer.
class ClosedPort {
 public:
  ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }
  std::string url() const { return "ftp://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace zen::test
