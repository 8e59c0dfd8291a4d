/*
 * Exercises FtpSession against a real loopback server that the fixture starts for each test, and
 * against bare sockets for a refused and a hanging connect. The tests look at the returned result,
 * at the commands in the server's log and at the files left in the download folder.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "ftp_fixture.h"
#include "zen/fetch/ftp.h"

namespace fs = std::filesystem;
using zen::fetch::FtpResult;
using zen::fetch::FtpSession;


namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side out of each other's folders.
    base_ = fs::temp_directory_path() / ("zen_ftp_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "root");
    fs::create_directories(base_ / "out");
    // The line ends and all 256 byte values would not survive a text conversion, so an equal copy
    // shows a binary transfer.
    std::string payload = "5.10.0.0\r\nsecond line\r\n";
    for (int i = 0; i < 256; ++i) payload.push_back(static_cast<char>(i));  // binary stays binary
    std::ofstream(base_ / "root/zetupdate.inf", std::ios::binary) << payload;
    std::ofstream(base_ / "root/cut.inf", std::ios::binary) << std::string(4096, 'c');
    server_ = std::make_unique<zen::test::FtpFixture>(base_ / "root", ZEN_FTP_FIXTURE);
    // The port stays 0 when the server did not start and report one.
    ASSERT_GT(server_->port(), 0);
  }
  void TearDown() override {
    // The server must stop first, since its root and log lie in the folder removed next.
    server_.reset();
    fs::remove_all(base_);
  }
  fs::path base_;
  std::unique_ptr<zen::test::FtpFixture> server_;
};

}  // namespace

TEST_F(FtpTest, DownloadIsBinaryAndPassive) {
  FtpSession s("zentaro-test");
  // Before open the answer is NoSession, and between open and connect it is NoConnection.
  EXPECT_EQ(s.download("zetupdate.inf", base_ / "out/x"), FtpResult::NoSession);
  ASSERT_TRUE(s.open());
  EXPECT_EQ(s.download("zetupdate.inf", base_ / "out/x"), FtpResult::NoConnection);
  ASSERT_EQ(s.connect(server_->url(), "zentaro", "quiver", true), FtpResult::Ok) << s.lastError();
  // An older copy is replaced.
  std::ofstream(base_ / "out/zetupdate09.inf") << "old";
  ASSERT_EQ(s.download("zetupdate.inf", base_ / "out/zetupdate09.inf"), FtpResult::Ok) << s.lastError();
  EXPECT_EQ(Slurp(base_ / "out/zetupdate09.inf"), Slurp(base_ / "root/zetupdate.inf"));
  const std::string log = Slurp(server_->log());
  EXPECT_TRUE(log.find("<- EPSV") != std::string::npos || log.find("<- PASV") != std::string::npos) << log;
  EXPECT_NE(log.find("<- TYPE I"), std::string::npos) << log;
  EXPECT_NE(log.find("<- USER zentaro"), std::string::npos);
}

TEST_F(FtpTest, FailuresLeaveNoFile) {
  {
    FtpSession s("t");
    ASSERT_TRUE(s.open());
    // A refused login is NoConnection too; connect separates only a cancel from other errors.
    EXPECT_EQ(s.connect(server_->url(), "zentaro", "wrong", true), FtpResult::NoConnection);
  }
  {
    FtpSession s("t");
    ASSERT_TRUE(s.open());
    s.setTimeouts(5, 10);
    const zen::test::ClosedPort closed;
    ASSERT_GT(closed.port(), 0);
    EXPECT_EQ(s.connect(closed.url(), "zentaro", "quiver", true), FtpResult::NoConnection);
  }
  FtpSession s("t");
  ASSERT_TRUE(s.open());
  ASSERT_EQ(s.connect(server_->url(), "zentaro", "quiver", true), FtpResult::Ok);
  // An existing target shows that a failed download leaves the old content alone.
  std::ofstream(base_ / "out/keep") << "kept";
  EXPECT_EQ(s.download("missing.inf", base_ / "out/keep"), FtpResult::DownloadFailed);
  // The server breaking off mid-transfer keeps the old file too.
  EXPECT_EQ(s.download("cut.inf", base_ / "out/keep"), FtpResult::DownloadFailed);
  EXPECT_EQ(Slurp(base_ / "out/keep"), "kept");
  // Only keep may remain, so the temporary files of both failed transfers are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(base_ / "out"), fs::directory_iterator()), 1);
  // The session still works after a failed transfer.
  EXPECT_EQ(s.download("zetupdate.inf", base_ / "out/ok"), FtpResult::Ok);
  // A cancelled transfer says so.
  s.cancel();
  // The flag is already up when the transfer starts, so the first progress call aborts it.
  EXPECT_EQ(s.download("zetupdate.inf", base_ / "out/cancelled"), FtpResult::Cancelled);
  EXPECT_FALSE(fs::exists(base_ / "out/cancelled"));
}

TEST(FtpCancel, CancelEndsAConnectThatHangs) {
  zen::test::ClearProxies();
  // A listener that never accepts: the TCP connection stands, the server's
  // greeting never comes, and only the cancel flag ends the wait.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 4), 0);
  // The socket was bound to port 0, so the port the system picked has to be read back.
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  FtpSession session("t");
  ASSERT_TRUE(session.open());
  // Both limits are far beyond the 300 ms before the cancel, and a timeout would give
  // NoConnection, so Cancelled can only come from the flag.
  session.setTimeouts(60, 120);
  // cancel only sets an atomic flag, so it may run while connect blocks the main thread.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.cancel();
  });
  const FtpResult r = session.connect("ftp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/", "zentaro",
                                      "quiver", true);
  // The thread refers to session and must end before session goes out of scope.
  canceller.join();
  ::close(s);
  EXPECT_EQ(r, FtpResult::Cancelled) << session.lastError();
}
