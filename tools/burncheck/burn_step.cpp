// burn_step: one step of the disc writer through its own interface
// (zen::burn::OpenDiscBurner()), in a process of its own, for the
// randomized checker beside it (burn_check.py). The step can be aborted, can
// change a file of its project, or can SIGKILL its own process at a byte
// count or some milliseconds after one, so that a kill lands anywhere in a
// write, also inside the take-back that follows an abort (the take-back runs
// on this process's main thread, so the kill comes from a timer thread).
//
//   burn_step DRIVE burn [--import N|last]... [--file PATH]... [--abort-at BYTES]
//                        [--kill-at BYTES] [--kill-after-abort] [--kill-delay-ms MS]
//                        [--change-at BYTES --change cut|rewrite|replace --change-file PATH]
//   burn_step DRIVE erase quick|complete [--kill-delay-ms MS]
//   burn_step DRIVE info
//
// DRIVE is a libburn address such as stdio:/dev/loop3 or stdio:/tmp/disc.iso.
// Every line printed starts with a word and a colon, so the checker parses
// it line by line: "log:" (the writer's log), "event:", "project:" (the
// project's root before the write), "sessions:", "capacity:", "free:", and
// last "result:" followed by "text:". Exit status 0 whenever the step ran to
// a result, 2 on a usage error, 3 when the drive cannot be had.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zen/burn/burner.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zen::burn::BurnEvent;
using zen::burn::DiscBurner;

// A step that has not ended in this long is a hang; the checker's own limit
// is longer, so this one speaks first and says what the writer was doing.
constexpr auto kStepLimit = std::chrono::minutes(4);

void Line(const char* word, const std::string& text) {
  std::printf("%s: %s\n", word, zen::burn::OneLine(text).c_str());
  std::fflush(stdout);
}

struct Options {
  std::string drive, op, eraseKind;
  std::vector<std::string> imports, files;
  long long abortAt = -1, killAt = -1, changeAt = -1;
  bool killAfterAbort = false;
  int killDelayMs = 0;
  std::string change, changeFile;
};

int Usage(const std::string& why) {
  std::fprintf(stderr, "burn_step: %s\n", why.c_str());
  return 2;
}

// SIGKILL of this process `ms` from now, from a thread of its own.
void KillIn(int ms) {
  std::thread([ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ::kill(::getpid(), SIGKILL);
  }).detach();
}

// Changes the project's file while the writer reads it: cut to half its
// length, rewritten in its middle, or replaced by a new file of the same
// length under its name.
bool ChangeFile(const std::string& how, const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) return false;
  if (how == "cut") {
    fs::resize_file(path, size / 2, ec);
    return !ec;
  }
  if (how == "rewrite") {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(size / 2));
    const std::string bytes(std::min<std::uintmax_t>(size - size / 2, 4096), '\x5a');
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
  }
  if (how == "replace") {
    const std::string tmp = path + ".new";
    {
      std::ofstream f(tmp, std::ios::binary);
      const std::string bytes(static_cast<size_t>(size), '\xa5');
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::rename(tmp, path, ec);
    return !ec;
  }
  return false;
}

std::unique_ptr<DiscBurner> OpenDrive(const std::string& address) {
  setenv("ZENTARO_BURN_DRIVES", address.c_str(), 1);
  std::unique_ptr<DiscBurner> b = zen::burn::OpenDiscBurner();
  if (!b) return nullptr;
  const std::vector<std::string> addresses = b->DriveAddresses();
  for (size_t i = addresses.size(); i-- > 0;)
    if (addresses[i] == address || "stdio:" + addresses[i] == address)
      return b->SelectDrive(static_cast<int>(i)) ? std::move(b) : nullptr;
  // The pseudo-drives are listed last.
  if (!addresses.empty() && b->SelectDrive(static_cast<int>(addresses.size()) - 1)) return b;
  return nullptr;
}

void Log(DiscBurner& b, std::vector<BurnEvent>* kept = nullptr) {
  for (BurnEvent& e : b.Poll()) {
    if (e.kind == BurnEvent::DebugMessage) {
      Line("log", e.text);
    } else if (kept) {
      kept->push_back(std::move(e));
    }
  }
}

int Burn(DiscBurner& b, const Options& o) {
  Line("sessions", std::to_string(b.SessionCount()));
  for (const std::string& s : o.imports) {
    const int n = s == "last" ? b.SessionCount() : std::atoi(s.c_str());
    std::vector<zen::burn::NotAdded> left;
    if (n < 1 || !b.ImportSession(n, &left)) {
      Log(b);
      Line("result", "import-failed");
      Line("text", "session " + std::to_string(n) + " was not imported");
      return 0;
    }
    for (const zen::burn::NotAdded& l : left) Line("left", l.discPath + " (" + l.reason + ")");
  }
  for (const std::string& f : o.files) {
    std::vector<zen::burn::NotAdded> left;
    if (!b.AddFile("/", f, &left))
      for (const zen::burn::NotAdded& l : left) Line("left", l.discPath + " (" + l.reason + ")");
  }
  for (const zen::burn::ImageEntry& e : b.List("/")) Line("project", e.name);
  Line("capacity", std::to_string(b.CapacityBlocks()));
  Line("free", std::to_string(b.FreeBlocks()));
  Log(b);
  if (o.killAt == 0) KillIn(o.killDelayMs);
  if (!b.StartWrite()) {
    Log(b);
    Line("result", "refused");
    Line("text", "the write was refused");
    return 0;
  }
  bool aborted = false, changed = false, killArmed = o.killAt == 0;
  const auto end = Clock::now() + kStepLimit;
  while (Clock::now() < end) {
    const long long bytes = b.BytesWritten();
    if (!killArmed && o.killAt > 0 && bytes >= o.killAt) {
      killArmed = true;
      KillIn(o.killDelayMs);
    }
    if (!changed && o.changeAt >= 0 && bytes >= o.changeAt) {
      changed = true;
      Line("changed", o.change + " " + (ChangeFile(o.change, o.changeFile) ? "done" : "failed"));
    }
    if (!aborted && o.abortAt >= 0 && bytes >= o.abortAt) {
      aborted = true;
      if (o.killAfterAbort && !killArmed) {
        killArmed = true;
        KillIn(o.killDelayMs);
      }
      Line("aborting", std::to_string(bytes));
      b.Abort();
    }
    std::vector<BurnEvent> events;
    Log(b, &events);
    for (const BurnEvent& e : events) {
      Line("event", std::to_string(int(e.kind)) + " " + (e.success ? "1 " : "0 ") + e.text);
      if (e.kind == BurnEvent::WriteDone) {
        Line("result", e.success ? "written" : "not-written");
        Line("text", e.text);
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Line("result", "hang");
  Line("text", "no end of the write in " + std::to_string(kStepLimit.count()) + " minutes");
  return 0;
}

int Erase(DiscBurner& b, const Options& o) {
  Line("sessions", std::to_string(b.SessionCount()));
  if (o.killDelayMs > 0) KillIn(o.killDelayMs);
  if (!b.StartErase(o.eraseKind == "quick")) {
    Log(b);
    Line("result", "erase-refused");
    Line("text", "the erase was refused");
    return 0;
  }
  const auto end = Clock::now() + kStepLimit;
  while (Clock::now() < end) {
    std::vector<BurnEvent> events;
    Log(b, &events);
    for (const BurnEvent& e : events) {
      Line("event", std::to_string(int(e.kind)) + " " + (e.success ? "1 " : "0 ") + e.text);
      if (e.kind == BurnEvent::EraseDone) {
        Line("result", e.success ? "erased" : "not-erased");
        Line("text", e.text);
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Line("result", "hang");
  Line("text", "no end of the erase in " + std::to_string(kStepLimit.count()) + " minutes");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc < 3) return Usage("usage: burn_step DRIVE burn|erase|info ...");
  o.drive = argv[1];
  o.op = argv[2];
  int i = 3;
  if (o.op == "erase") {
    if (argc < 4 || (std::strcmp(argv[3], "quick") != 0 && std::strcmp(argv[3], "complete") != 0))
      return Usage("erase takes quick or complete");
    o.eraseKind = argv[3];
    i = 4;
  } else if (o.op != "burn" && o.op != "info") {
    return Usage("no step " + o.op);
  }
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = a == "--kill-after-abort" ? "" : value();
    if (!v) return Usage(a + " needs a value");
    if (a == "--import") o.imports.emplace_back(v);
    else if (a == "--file") o.files.emplace_back(v);
    else if (a == "--abort-at") o.abortAt = std::atoll(v);
    else if (a == "--kill-at") o.killAt = std::atoll(v);
    else if (a == "--kill-after-abort") o.killAfterAbort = true;
    else if (a == "--kill-delay-ms") o.killDelayMs = std::atoi(v);
    else if (a == "--change-at") o.changeAt = std::atoll(v);
    else if (a == "--change") o.change = v;
    else if (a == "--change-file") o.changeFile = v;
    else return Usage("unknown option " + a);
  }
  if (o.changeAt >= 0 && (o.change.empty() || o.changeFile.empty()))
    return Usage("--change-at needs --change and --change-file");
  std::unique_ptr<DiscBurner> b = OpenDrive(o.drive);
  if (!b) {
    Line("result", "no-drive");
    Line("text", "the drive " + o.drive + " cannot be selected");
    return 3;
  }
  int status = 0;
  if (o.op == "burn") {
    status = Burn(*b, o);
  } else if (o.op == "erase") {
    status = Erase(*b, o);
  } else {
    Line("sessions", std::to_string(b->SessionCount()));
    Line("capacity", std::to_string(b->CapacityBlocks()));
    Line("free", std::to_string(b->FreeBlocks()));
    Log(*b);
    Line("result", "info");
    Line("text", "");
  }
  // What the writer says while it lets the drive go.
  b.reset();
  return status;
}
