// Serial ports addressed by number, as the recorder control knows them.
// Numbers come from the system's port list (from 1, in its order) or, when
// ZENTARO_SERIAL_PORTS is set ("1=/dev/ttyUSB0,3=/tmp/p"), from that table,
// the way an administrator assigns them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zen::serial {

struct PortEntry {
  int number = 0;
  std::string device;
};

// "1=/dev/ttyUSB0,3=/tmp/p": nothing when an entry is malformed, a number is
// below 1 or repeated.
std::optional<std::vector<PortEntry>> ParsePortTable(std::string_view spec);
// The table in force (environment first, else the system's ports).
std::vector<PortEntry> PortTable();
// Device of port n in the table; empty when n is not in it.
std::string DeviceOfPort(int n);

enum class Parity { None, Even, Odd, Space, Mark };
enum class StopBits { One, OneAndHalf, Two };
enum class FlowControl { None, Hardware, Software };

// The line settings. Fields a caller does not touch keep what the port had.
struct PortState {
  int32_t baud = 9600;
  int dataBits = 8;
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  FlowControl flow = FlowControl::None;
};

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens port n of the table exclusively; false when it is not listed or
  // cannot be opened. The object belongs to the thread that opens it.
  bool open(int n, bool readWrite);
  bool openDevice(const std::string& device, bool readWrite);
  bool isOpen() const;
  void close();
  std::string errorText() const;

  bool getState(PortState& out) const;
  bool setState(const PortState& s);
  // Reads what has arrived (waiting up to timeoutMs for the first byte), at
  // most n bytes. -1 when the port failed (for instance, the device is gone).
  int read(uint8_t* buffer, int n, int timeoutMs);
  // One byte, sent before it returns; false on failure.
  bool writeByte(uint8_t b);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace zen::serial
