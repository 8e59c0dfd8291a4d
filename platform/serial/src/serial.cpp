/*
 * Maps port numbers to device paths and drives one QSerialPort per SerialPort object with blocking
 * calls. open() looks the number up in a freshly built table and hands the device to openDevice(),
 * which first closes whatever the object had open. Reading, writing and the line settings are
 * refused while the port is closed. Qt keeps its last error until it is cleared, so setState(),
 * read() and close() clear it; otherwise an old error would make a later read() report a failed
 * port.
 */
#include "zen/serial/serial.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <charconv>
#include <cstdlib>
#include <set>

namespace zen::serial {

// Cuts one item off the front per pass: "1=/a,3=/b" yields "1=/a" and leaves "3=/b". One bad item
// discards the entries already collected. Empty text is an empty table, not a failure, and a
// trailing comma passes because nothing is left after it.
std::optional<std::vector<PortEntry>> ParsePortTable(std::string_view spec) {
  std::vector<PortEntry> out;
  std::set<int> seen;
  while (!spec.empty()) {
    const size_t comma = spec.find(',');
    std::string_view item = spec.substr(0, comma);
    spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
    const size_t eq = item.find('=');
    // The npos test must come first, since npos + 1 wraps to 0. For "1=", eq is 1 and the size 2,
    // so the empty device is rejected. The first "=" splits, so a device may contain another one.
    if (eq == std::string_view::npos || eq == 0 || eq + 1 >= item.size()) return std::nullopt;
    int n = 0;
    auto [p, ec] = std::from_chars(item.data(), item.data() + eq, n);
    // The number must end exactly at the "=": "1x=/dev/a" stops at the x and fails. A number too
    // large for int fails through ec.
    if (ec != std::errc{} || p != item.data() + eq || n < 1 || !seen.insert(n).second) return std::nullopt;
    out.push_back({n, std::string(item.substr(eq + 1))});
  }
  return out;
}

std::vector<PortEntry> PortTable() {
  if (const char* env = std::getenv("ZENTARO_SERIAL_PORTS")) {
    auto t = ParsePortTable(env);
    // A malformed variable gives an empty table rather than the system's ports.
    return t ? *t : std::vector<PortEntry>{};
  }
  std::vector<PortEntry> out;
  // Numbers follow the current enumeration, so a port's number can shift when another device comes
  // or goes.
  int n = 1;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    out.push_back({n++, info.systemLocation().toStdString()});
  return out;
}

std::string DeviceOfPort(int n) {
  for (const PortEntry& e : PortTable())
    if (e.number == n) return e.device;
  return {};
}

struct SerialPort::Impl {
  QSerialPort port;
  std::string error;
};

SerialPort::SerialPort() : d_(std::make_unique<Impl>()) {}
SerialPort::~SerialPort() { close(); }

bool SerialPort::open(int n, bool readWrite) {
  const std::string dev = DeviceOfPort(n);
  if (dev.empty()) {
    // A failed lookup also ends the previous connection, so after a failed open the object is not
    // still attached to the old port.
    close();
    d_->error = "port " + std::to_string(n) + " is not listed";
    return false;
  }
  return openDevice(dev, readWrite);
}

bool SerialPort::openDevice(const std::string& device, bool readWrite) {
  // QSerialPort refuses to open a port that is already open.
  close();
  d_->port.setPortName(QString::fromStdString(device));
  // QSerialPort opens exclusively (lock file and TIOCEXCL).
  if (!d_->port.open(readWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly)) {
    d_->error = d_->port.errorString().toStdString();
    return false;
  }
  d_->error.clear();
  return true;
}

bool SerialPort::isOpen() const { return d_->port.isOpen(); }

void SerialPort::close() {
  if (d_->port.isOpen()) d_->port.close();
  // Only Qt's error is dropped; the stored text survives, so errorText() can still explain a
  // failure after closing.
  d_->port.clearError();
}

std::string SerialPort::errorText() const { return d_->error; }

bool SerialPort::getState(PortState& out) const {
  QSerialPort& p = d_->port;
  if (!p.isOpen()) return false;
  out.baud = p.baudRate(QSerialPort::Output);
  out.dataBits = static_cast<int>(p.dataBits());
  switch (p.parity()) {
    case QSerialPort::EvenParity: out.parity = Parity::Even; break;
    case QSerialPort::OddParity: out.parity = Parity::Odd; break;
    case QSerialPort::SpaceParity: out.parity = Parity::Space; break;
    case QSerialPort::MarkParity: out.parity = Parity::Mark; break;
    default: out.parity = Parity::None; break;
  }
  switch (p.stopBits()) {
    case QSerialPort::OneAndHalfStop: out.stopBits = StopBits::OneAndHalf; break;
    case QSerialPort::TwoStop: out.stopBits = StopBits::Two; break;
    default: out.stopBits = StopBits::One; break;
  }
  switch (p.flowControl()) {
    case QSerialPort::HardwareControl: out.flow = FlowControl::Hardware; break;
    case QSerialPort::SoftwareControl: out.flow = FlowControl::Software; break;
    default: out.flow = FlowControl::None; break;
  }
  return true;
}

bool SerialPort::setState(const PortState& s) {
  QSerialPort& p = d_->port;
  if (!p.isOpen() || s.baud <= 0 || s.dataBits < 5 || s.dataBits > 8) return false;
  // The three tables are indexed by the numeric value of the header's enums, so their order must
  // match: Parity::Space is 3 and picks SpaceParity. Reordering an enum without its table would
  // silently set the wrong mode.
  static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                                 QSerialPort::OddParity, QSerialPort::SpaceParity,
                                                 QSerialPort::MarkParity};
  static const QSerialPort::StopBits stops[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                QSerialPort::TwoStop};
  static const QSerialPort::FlowControl flows[] = {QSerialPort::NoFlowControl, QSerialPort::HardwareControl,
                                                   QSerialPort::SoftwareControl};
  bool ok = p.setBaudRate(s.baud);
  // The setter stands before "&& ok" so that it runs even after an earlier one failed. A false
  // result can therefore leave some settings changed.
  ok = p.setDataBits(static_cast<QSerialPort::DataBits>(s.dataBits)) && ok;
  ok = p.setParity(parities[static_cast<int>(s.parity)]) && ok;
  ok = p.setStopBits(stops[static_cast<int>(s.stopBits)]) && ok;
  ok = p.setFlowControl(flows[static_cast<int>(s.flow)]) && ok;
  if (!ok) d_->error = p.errorString().toStdString();
  p.clearError();
  return ok;
}

// Returns 0 when the wait ends without data; -1 also covers a closed port and n below 1.
int SerialPort::read(uint8_t* buffer, int n, int timeoutMs) {
  QSerialPort& p = d_->port;
  if (!p.isOpen() || n <= 0) return -1;
  // The port has no event loop behind it: waiting is what moves bytes from
  // the device into its buffer.
  if (p.bytesAvailable() == 0) p.waitForReadyRead(timeoutMs);
  // A wait that runs out leaves TimeoutError behind, which is the ordinary "nothing yet" case and
  // not a failed port.
  const QSerialPort::SerialPortError e = p.error();
  if (e != QSerialPort::NoError && e != QSerialPort::TimeoutError) {
    d_->error = p.errorString().toStdString();
    return -1;
  }
  p.clearError();
  const qint64 got = p.read(reinterpret_cast<char*>(buffer), n);
  return got < 0 ? -1 : static_cast<int>(got);
}

bool SerialPort::writeByte(uint8_t b) {
  QSerialPort& p = d_->port;
  if (!p.isOpen() || !p.isWritable()) return false;
  const char c = static_cast<char>(b);
  if (p.write(&c, 1) != 1) return false;
  // write() only queues the byte; the loop pushes it out. Each wait may last a second, and one
  // that fails ends the call.
  while (p.bytesToWrite() > 0)
    if (!p.waitForBytesWritten(1000)) return false;
  return true;
}

}  // namespace zen::serial
