// Port table parsing and a real port over a socat pseudo-terminal pair.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "zen/serial/serial.h"
#include "zen/serial/socat_pair.h"

namespace fs = std::filesystem;
using namespace zen::serial;

namespace {

// QCoreApplication keeps references to argc and argv for its whole life, hence the statics. It is
// created on first use and then shared.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "serial_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

// The process id in the name keeps test runs going on at the same time apart. The caller removes
// the directory.
fs::path Scratch(const char* tag) {
  fs::path d = fs::temp_directory_path() / ("zen_serial_" + std::to_string(getpid()) + "_" + tag);
  fs::create_directories(d);
  return d;
}

}  // namespace

TEST(SerialTable, ParsesAdministratorTable) {
  struct Case {
    const char* spec;
    bool ok;
    size_t count;
  } cases[] = {
      {"1=/dev/ttyUSB0,3=/tmp/p", true, 2},
      {"", true, 0},
      {"7=/x", true, 1},
      {"0=/x", false, 0},       // numbers start at 1
      {"-1=/x", false, 0},
      {"1=/x,1=/y", false, 0},  // repeated
      {"1", false, 0},
      {"=/x", false, 0},
      {"1=", false, 0},
      {"1x=/dev/a", false, 0},
      {"1=/a,", true, 1},
  };
  for (const Case& c : cases) {
    auto t = ParsePortTable(c.spec);
    EXPECT_EQ(t.has_value(), c.ok) << c.spec;
    // The count is compared only for specs meant to parse; the rejected ones carry a dummy 0.
    if (t && c.ok) {
      EXPECT_EQ(t->size(), c.count) << c.spec;
    }
  }
  auto t = ParsePortTable("1=/dev/ttyUSB0,3=/tmp/p");
  ASSERT_TRUE(t);
  // The second entry has number 3, which shows that numbers come from the text and not from the
  // position.
  EXPECT_EQ((*t)[1].number, 3);
  EXPECT_EQ((*t)[1].device, "/tmp/p");
}

TEST(SerialTable, EnvironmentReplacesSystemList) {
  setenv("ZENTARO_SERIAL_PORTS", "2=/tmp/a,5=/tmp/b", 1);
  auto t = PortTable();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(DeviceOfPort(5), "/tmp/b");
  // The table has two entries but none numbered 1, so the lookup gives an empty device.
  EXPECT_EQ(DeviceOfPort(1), "");
  // Without an "=" the text fails to parse, which must leave no ports at all.
  setenv("ZENTARO_SERIAL_PORTS", "garbage", 1);
  EXPECT_TRUE(PortTable().empty());
  unsetenv("ZENTARO_SERIAL_PORTS");
}

// Needs socat on the PATH. The steps build on each other: the refused opens come first, then
// settings, then data from a to b, and last the loss of the device.
TEST(SerialPortPty, StateBytesAndVanishingDevice) {
  App();
  const fs::path dir = Scratch("pty");
  zen::test::SocatPair pair(dir / "a", dir / "b");
  ASSERT_TRUE(pair.ready());
  // Port 3 is left out, so opening it fails in the table lookup; port 4 is listed with a path that
  // does not exist, so it fails in openDevice().
  setenv("ZENTARO_SERIAL_PORTS", ("1=" + pair.a().string() + ",2=" + pair.b().string() + ",4=" +
                                  (dir / "missing").string()).c_str(), 1);
  SerialPort a, b;
  EXPECT_FALSE(a.open(3, true));  // not listed
  EXPECT_FALSE(a.open(4, true));  // listed but absent
  EXPECT_FALSE(a.isOpen());
  PortState st;
  EXPECT_FALSE(a.getState(st));
  ASSERT_TRUE(a.open(1, true)) << a.errorText();
  ASSERT_TRUE(b.open(2, true)) << b.errorText();
  // Exclusive: a second opener of the same port is refused.
  SerialPort again;
  EXPECT_FALSE(again.open(1, false));

  PortState want;
  want.baud = 9600;
  // A pseudo-terminal keeps 8 data bits and no parity; the stop bits and the
  // speed do change.
  want.baud = 19200;
  want.stopBits = StopBits::Two;
  ASSERT_TRUE(a.setState(want));
  PortState got;
  ASSERT_TRUE(a.getState(got));
  EXPECT_EQ(got.baud, 19200);
  EXPECT_EQ(got.dataBits, 8);
  EXPECT_EQ(got.parity, Parity::None);
  EXPECT_EQ(got.stopBits, StopBits::Two);
  // Nine data bits fail the range check before a setter runs, so the port keeps its settings.
  want.dataBits = 9;
  EXPECT_FALSE(a.setState(want));
  ASSERT_TRUE(a.setState(PortState{}));  // 9600 8N1
  ASSERT_TRUE(a.getState(got));
  EXPECT_EQ(got.baud, 9600);
  EXPECT_EQ(got.stopBits, StopBits::One);

  const std::string text = "/play\r\n";
  for (char c : text) ASSERT_TRUE(a.writeByte(static_cast<uint8_t>(c)));
  std::string seen;
  uint8_t buf[64];
  // The seven bytes may arrive split over several reads, and a read of 0 is just a timeout, so up
  // to 20 reads of 100 ms collect them.
  for (int i = 0; i < 20 && seen.size() < text.size(); ++i) {
    const int n = b.read(buf, sizeof buf, 100);
    ASSERT_GE(n, 0);
    seen.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, text);
  EXPECT_EQ(b.read(buf, sizeof buf, 0), 0);  // nothing more

  pair.stop();  // the device vanishes while open
  int last = 0;
  // The loss need not show on the first read, so reading repeats until the first -1, at most 20
  // times.
  for (int i = 0; i < 20 && last >= 0; ++i) last = a.read(buf, sizeof buf, 50);
  EXPECT_EQ(last, -1);
  a.close();
  EXPECT_FALSE(a.isOpen());
  unsetenv("ZENTARO_SERIAL_PORTS");
  fs::remove_all(dir);
}
