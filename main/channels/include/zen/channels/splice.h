// The splice monitor: an event database of a production line (SQLite file,
// table BasicTable) and the logic of its window, without a GUI.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zen/shell/settings.h"
#include "zen/shell/ui_services.h"

namespace zen::channels {

struct SpliceDate {
  int year = 2006, month = 11, day = 1;
  // "YYYY-MM-DD".
  std::string text() const;
  SpliceDate next() const;
  bool operator==(const SpliceDate&) const = default;
};

struct SpliceEvent {
  int64_t id = 0;
  std::string machine;
  std::string triggerDt;  // "YYYY-MM-DD HH:MM:SS.sss"
  std::string process;
  int64_t status = -1;  // 0 OK, 1 FAIL, 2 Not Known, 3 EXCEPTION; -1 not a number
  std::string mediaFile;
  int64_t tzero = 0;
  int64_t sps = 0;
};

// Every operation opens the file, runs and closes it; failures throw
// std::runtime_error with a readable message.
class SpliceDb {
 public:
  explicit SpliceDb(std::string path) : path_(std::move(path)) {}
  // Machines and processes in the order of their first row; names that
  // differ only in ASCII case are one.
  std::vector<std::string> machines() const;
  std::vector<std::string> processes() const;
  // Events from `start` 00:00 up to and including `endExclusive` 00:00;
  // an empty machine or process matches any.
  std::vector<SpliceEvent> events(const SpliceDate& start, const SpliceDate& endPlusOne,
                                  const std::string& machine, const std::string& process) const;
  int64_t insert(const SpliceEvent& e) const;
  void setStatus(int64_t id, int64_t status) const;
  void remove(int64_t id) const;
  const std::string& path() const { return path_; }

 private:
  std::vector<std::string> distinct(const char* column) const;
  std::string path_;
};

// What the monitor needs of the program.
class SpliceHost {
 public:
  virtual ~SpliceHost() = default;
  // 0 when the movie opened in a new video window.
  virtual int OpenMovie(const std::string& path) = 0;
  virtual void SetNewestTiming(int fps, int tzero) = 0;
};

// The user's short date and long time formats, in Qt's pattern letters
// (d, dd, M, MM, yy, yyyy, h, hh, H, HH, m, mm, s, ss, z, zzz, AP, ap).
struct SpliceDateFormat {
  std::string date = "dd/MM/yyyy";
  std::string time = "HH:mm:ss";
  // Month names for MMM and MMMM, January first; numbers when missing.
  std::vector<std::string> shortMonths, longMonths;
};

// "YYYY-MM-DD HH:MM:SS.sss" shown with the patterns; "" when it does not parse.
std::string FormatStoredDateTime(const std::string& stored, const SpliceDateFormat& f);

class SpliceMonitorCore {
 public:
  SpliceMonitorCore(const shell::Settings& s, shell::UiServices& ui, SpliceHost& host,
                    SpliceDateFormat fmt = {}, SpliceDate today = {0, 0, 0});  // 0: the system date

  std::string customer;  // the company name in the caption
  std::string caption() const;

  SpliceDate start{2006, 11, 1};
  SpliceDate end;
  std::vector<std::string> machines{"ANY"};
  std::vector<std::string> processes{"ANY"};
  int machineIndex = 0;
  int processIndex = 0;

  struct Row {
    std::string id, machine, process, date, pass;
  };
  std::vector<SpliceEvent> events;
  std::vector<Row> rows;
  int64_t totalInRange = 0, totalOk = 0, totalNg = 0;
  std::string rate = "0%";
  int selected = -1;
  std::string itemSelected = "Item Selected : ";
  std::string previewMovie;  // empty: the stock picture
  bool admin = false;

  void show();
  void refresh();
  void select(int row);
  void viewSelected();
  // True when the password unlocked the admin buttons.
  bool login(const std::string& password);

  struct AddRequest {
    std::string dateTime;  // "YYYY-MM-DD HH:MM:SS.sss"
    std::string machine;
    std::string process;
    int status = 0;  // 0 Pass, 1 Fail, 2 Not Known
    int64_t tzero = 0;
    std::string fps = "500";
    std::string dataFile;
  };
  // The lists of the add window: machines and processes without "ANY".
  std::vector<std::string> addMachines() const;
  std::vector<std::string> addProcesses() const;
  // Shows its own messages; true when a row was added.
  bool add(const AddRequest& r);
  void updateStatus(int status);
  void deleteSelected();

  std::string mediaPath(const std::string& file) const;
  static std::string StatusText(int64_t status);

 private:
  SpliceDb db() const;
  bool copyMovie(const std::string& from, const std::string& to);
  const shell::Settings& settings_;
  shell::UiServices& ui_;
  SpliceHost& host_;
  SpliceDateFormat fmt_;
};

}  // namespace zen::channels
