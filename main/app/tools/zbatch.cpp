// zbatch: batch-job files from the command line.
//
//   zbatch add BATCH MEDIUM --out NAME --format 1..6 [--from A --to B] [--steps FILE]
//                           [--codec FOURCC --quality Q]
//   zbatch list BATCH
//   zbatch run BATCH [--delete-after] [--batch-text S]...
//                    [--burn [--drive N|ADDRESS] [--volume ID] [--disc-folder F] [--import]]
//   zbatch remove BATCH N          (N as `list` numbers the jobs, from 1)
//
// Exit status: 0 when everything asked was done (every job written and, with
// --burn, every output on the disc), 1 when a job failed or was skipped, a
// file could not be read or written, the disc was not written or an output
// was left off it (reasons on stderr, the disc's lines on stdout), 2 for a
// usage error.
//
// SIGINT and SIGTERM during the disc's write abort it as the burning
// window's Abort does; zbatch waits for its end (what the write changed is
// put back), prints the "burn:" line and exits 1. One that comes once the
// write has ended, while the drive is ejected and the result printed, is
// held too: the "burn:" line says what the disc holds (written, when the
// write was), and zbatch exits 1. Before the burn begins, and once its
// result is printed, they end zbatch as usual. SIGXFSZ is ignored: a disc
// image past the file-size limit fails its write with the reason.
#include <QGuiApplication>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zen/app/export_jobs.h"
#include "zen/avi/avi.h"
#include "zen/base/write_signals.h"
#include "zen/burn/burner.h"
#include "zen/burn/file_drive.h"
#include "zen/imagefile/imagefile.h"
#include "zen/shell/helpers.h"
#include "zen/video/batch_file.h"
#ifdef ZEN_HAVE_COM_CONVERTER
#include "zen/app/com_converter.h"
#include "zen/base/tool_main.h"
#endif

namespace fs = std::filesystem;
using namespace zen;

namespace {

struct UsageError {
  std::string what;
};

// Messages go to stderr; input boxes take the given answers, then stdin.
class ConsoleUi : public shell::UiServices {
 public:
  std::deque<std::string> answers;
  void Error(const std::string& t) override { std::cerr << "zbatch: " << t << "\n"; }
  void Information(const std::string& t) override { std::cerr << "zbatch: " << t << "\n"; }
  void Message(const std::string& t) override { std::cerr << "zbatch: " << t << "\n"; }
  bool Question(const std::string& t) override {
    std::cerr << "zbatch: " << t << " (answered no)\n";
    return false;
  }
  std::optional<std::string> OpenFile(const shell::FileDialog&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const shell::FileDialog&) override { return {}; }
  std::optional<std::string> SaveFile(const shell::FileDialog&) override { return std::nullopt; }
  std::optional<std::string> Folder(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                      const std::string&) override {
    if (!answers.empty()) {
      std::string a = answers.front();
      answers.pop_front();
      return a;
    }
    std::cerr << caption << " - " << prompt << ": " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
  }
  std::optional<shell::PrintTarget> PrintDialog() override { return std::nullopt; }
};

int ParseInt(const std::string& s, const char* what) {
  try {
    size_t used = 0;
    long v = std::stol(s, &used, 10);
    if (used == s.size() && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
  } catch (...) {
  }
  throw UsageError{std::string(what) + " is not an integer: " + s};
}

std::string Absolute(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

// Why the shell refuses `path` as an output name (its checks, in its
// order), for the console line: the program's own box says only "Filename
// not valid", which leaves a user of the command line guessing.
std::string WhyNotValid(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (folder.empty()) folder = std::string(1, '/');
  if (name.empty()) return "no file name after the folder";
  if (name.size() > 255) return "the file name is longer than 255 bytes";
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos)
    return "the file name holds one of \\ / : * ? \" < > |";
  std::error_code ec;
  if (!fs::exists(folder, ec)) return "the folder " + folder + " does not exist";
  if (!fs::is_directory(folder, ec)) return folder + " is not a folder";
  return "the folder " + folder + " cannot be read";
}

struct Program {
  shell::Settings settings;
  ConsoleUi ui;
  int64_t now = 0;
  shell::MasterClock clock{[this] { return now; }};
  shell::ControlBarModel bar{clock};
  app::Workspace ws;
  app::HeadlessWindowFactory factory{ws};
  app::Dispatcher dispatcher{ws, clock, bar, settings, ui, factory};
  BatchTextState texts;
  Program() {
    for (const std::string& m : shell::LoadSettings(settings)) std::cerr << "zbatch: " << m << "\n";
#ifdef ZEN_HAVE_COM_CONVERTER
    dispatcher.converterFactory = [](std::string* error) { return app::CreateComConverter(error); };
#endif
  }
};

int Add(const std::vector<std::string>& a) {
  if (a.size() < 2) throw UsageError{"add needs BATCH and MEDIUM"};
  const std::string batch = Absolute(a[0]), medium = Absolute(a[1]);
  std::string out, stepsFile, codec;
  std::optional<int> format, from, to, quality;
  for (size_t i = 2; i < a.size(); ++i) {
    auto value = [&]() -> const std::string& {
      if (i + 1 >= a.size()) throw UsageError{a[i] + " needs a value"};
      return a[++i];
    };
    const std::string& k = a[i];
    if (k == "--out") out = Absolute(value());
    else if (k == "--format") format = ParseInt(value(), "--format");
    else if (k == "--from") from = ParseInt(value(), "--from");
    else if (k == "--to") to = ParseInt(value(), "--to");
    else if (k == "--steps") stepsFile = value();
    else if (k == "--codec") codec = value();
    else if (k == "--quality") quality = ParseInt(value(), "--quality");
    else throw UsageError{"unknown option " + k};
  }
  if (out.empty()) throw UsageError{"add needs --out NAME"};
  if (!format || *format < 1 || *format > 6) throw UsageError{"--format must be 1 to 6"};
  if (!codec.empty() && codec.size() != 4) throw UsageError{"--codec takes a four-character code"};
  if (quality && (*quality < 0 || *quality > 10000)) throw UsageError{"--quality must be 0 to 10000"};

  std::vector<TAdjustmentRec> steps;
  if (!stepsFile.empty()) {
    std::vector<uint8_t> bytes;
    std::string err;
    if (!imagefile::readFile(stepsFile, bytes, &err)) {
      std::cerr << "zbatch: " << err << "\n";
      return 1;
    }
    RecordListResult rl = ReadAdjustmentRecs(bytes);
    if (!rl.error.empty()) {
      std::cerr << "zbatch: " << stepsFile << ": " << rl.error << "\n";
      return 1;
    }
    steps = std::move(rl.steps);
  }

  Program p;
  if (p.dispatcher.OpenMedia(medium) != 0 || p.ws.videos.empty()) {
    std::cerr << "zbatch: " << medium << " does not open\n";
    return 1;
  }
  app::VideoWindowCore& w = *p.ws.newestVideo();
  w.state.markIn = from.value_or(w.state.firstFrame);
  w.state.markOut = to.value_or(w.state.lastFrame);
  w.adjustments = steps;
  if (!codec.empty()) {
    uint32_t fcc = 0;
    for (int k = 0; k < 4; ++k) fcc |= uint32_t(uint8_t(codec[static_cast<size_t>(k)])) << (8 * k);
    p.settings.AVIFCC = static_cast<int32_t>(fcc);
  }
  if (quality) p.settings.AVIQ = *quality;
  if (!shell::IsValidFileName(out, false)) {
    std::cerr << "zbatch: Filename not valid: " << out << ": " << WhyNotValid(out) << "\n";
    return 1;
  }
  // The run would write (and burn) the name the batch file makes of it.
  if (const std::string loss = video::BatchTextLoss(out); !loss.empty()) {
    std::cerr << "zbatch: Filename not valid: " << out << ": " << loss << "\n";
    return 1;
  }
  const std::string scratch = video::BatchScratchName(out);
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(scratch).parent_path(), ec)) {
    std::string x = e.path().filename().string(), y = fs::path(scratch).filename().string();
    if (x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char c, char d) {
          return std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(d));
        })) {
      std::cerr << "zbatch: The chosen filename has already or about to be used, please choose another.\n";
      return 1;
    }
  }
  if (!std::ofstream(scratch, std::ios::binary)) {
    std::cerr << "zbatch: cannot create " << scratch << "\n";
    return 1;
  }
  app::BatchOutModel dlg(p.settings, p.ui, w.state);
  dlg.batchFile = batch;
  dlg.outputFile = out;
  dlg.format = *format;
  if (!app::SaveToBatch(w, dlg, p.settings, p.ui)) {
    fs::remove(scratch, ec);
    return 1;
  }
  std::vector<std::string> names;
  std::cout << "job " << video::ReadBatchJobNames(batch, names) << ": " << out << "\n";
  return 0;
}

int List(const std::vector<std::string>& a) {
  if (a.size() != 1) throw UsageError{"list needs BATCH"};
  std::vector<std::string> names;
  std::string err;
  video::ReadBatchJobNames(a[0], names, &err);
  for (size_t i = 0; i < names.size(); ++i) std::cout << i + 1 << "\t" << names[i] << "\n";
  if (!err.empty()) {
    std::cerr << "zbatch: " << err << "\n";
    return 1;
  }
  return 0;
}

int Remove(const std::vector<std::string>& a) {
  if (a.size() != 2) throw UsageError{"remove needs BATCH and N"};
  int n = ParseInt(a[1], "N");
  std::string err;
  if (!video::DeleteBatchJob(a[0], n - 1, &err)) {
    std::cerr << "zbatch: " << err << "\n";
    return 1;
  }
  return 0;
}

int Run(const std::vector<std::string>& a) {
  if (a.empty()) throw UsageError{"run needs BATCH"};
  Program p;
  app::RunBatchModel run(p.settings, p.ui);
  run.batchFile = a[0];
  std::unique_ptr<burn::DiscBurner> burner;
  std::string drive;  // its number from 1, or its address as listed
  for (size_t i = 1; i < a.size(); ++i) {
    if (a[i] == "--delete-after") run.deleteAfter = true;
    else if (a[i] == "--batch-text" && i + 1 < a.size()) p.ui.answers.push_back(a[++i]);
    else if (a[i] == "--burn") run.autoBurn = true;
    else if (a[i] == "--drive" && i + 1 < a.size()) drive = a[++i];
    else if (a[i] == "--volume" && i + 1 < a.size()) run.burnSettings.volumeId = a[++i];
    else if (a[i] == "--disc-folder" && i + 1 < a.size()) run.burnSettings.folderOnDisc = a[++i];
    else if (a[i] == "--import") run.burnSettings.importLastSession = true;
    else throw UsageError{"unknown option " + a[i]};
  }
  if (run.autoBurn) {
    burner = burn::OpenDiscBurner();
    if (!burner) {
      std::cerr << "zbatch: the disc writer cannot start\n";
      return 1;
    }
    run.burner = burner.get();
    // The drive is checked before any job runs: a run of hours must not end
    // in a drive that was never there.
    const std::vector<std::string> addresses = burner->DriveAddresses();
    auto noDrive = [&](const std::string& why) {
      std::cerr << "zbatch: no drive " << drive << (why.empty() ? "" : ": " + why)
                << " (the writers and ZENTARO_BURN_DRIVES list";
      if (addresses.empty()) std::cerr << " none";
      for (const std::string& d : addresses) std::cerr << " " << d;
      std::cerr << ")\n";
      return 1;
    };
    if (!drive.empty()) {
      const auto at = std::find(addresses.begin(), addresses.end(), drive);
      if (at != addresses.end()) run.burnSettings.drive = static_cast<int>(at - addresses.begin());
      else if (drive.find_first_not_of("0123456789") == std::string::npos)
        run.burnSettings.drive = ParseInt(drive, "--drive") - 1;
      else
        return noDrive(burn::FileDriveProblem(drive));
    }
    if (run.burnSettings.drive < 0 || run.burnSettings.drive >= static_cast<int>(addresses.size())) {
      if (addresses.empty()) {
        std::cerr << "zbatch: No CD/DVD writer found\n";
        return 1;
      }
      return noDrive("drives are numbered 1 to " + std::to_string(addresses.size()));
    }
    const std::string address = addresses[static_cast<size_t>(run.burnSettings.drive)];
    if (const std::string why = burn::FileDriveProblem(address); !why.empty()) {
      std::cerr << "zbatch: no drive " << address << ": " << why << "\n";
      return 1;
    }
  }
  run.refresh();
  if (run.jobs.empty()) {
    std::cerr << "zbatch: no jobs in " << a[0] << (run.listError.empty() ? "" : ": " + run.listError) << "\n";
    return 1;
  }
  const bool tty = ::isatty(STDERR_FILENO);
  int job = 0, count = 0, lastTenth = -1;
  std::string output;
  app::RunContext ctx{p.dispatcher, p.ws, p.factory, p.settings, p.ui, p.texts, app::ProgramMovieSetAppender(), {}, {}, {}, {}, {}};
  ctx.overallProgress = [&](int j, int c) {
    job = j;
    count = c;
    lastTenth = -1;
  };
  ctx.outputShown = [&](const std::string& name) { output = name; };
  ctx.fileProgress = [&](int pos, int max) {
    // The bar's return to 0 after the last frame is not progress.
    if (job >= count || (pos == 0 && lastTenth == 10)) return;
    const int frames = max + 1, done = pos + 1;
    const int tenth = frames > 0 ? done * 10 / frames : 10;
    if (tty) {
      std::cerr << "\rzbatch: job " << job + 1 << "/" << count << " " << output << ": " << done << "/" << frames
                << " frames\033[K" << std::flush;
    } else if (tenth != lastTenth) {
      lastTenth = tenth;
      std::cerr << "zbatch: job " << job + 1 << "/" << count << " " << output << ": " << done << "/" << frames
                << " frames\n";
    }
  };
  app::RunReport r = run.go(ctx);
  if (tty) std::cerr << "\n";
  for (size_t j = 0; j < run.jobs.size(); ++j) {
    std::cout << "job " << j + 1 << "/" << run.jobs.size() << " " << run.jobs[j] << ": ";
    if (run.checked[j]) std::cout << "written" << (run.notes[j].empty() ? "" : " (" + run.notes[j] + ")");
    else std::cout << (run.notes[j].empty() ? "not written" : run.notes[j]);
    std::cout << "\n";
  }
  if (r.batchFileDeleted) std::cerr << "zbatch: deleted " << run.batchFile << "\n";
  bool burnt = true;
  // From the write's start until what the disc holds is printed, SIGINT and
  // SIGTERM are held (the burn holds them while it writes, this while the
  // drive is ejected and the result told): whatever the write came to is
  // said, and the run then ends with status 1.
  std::optional<WriteHold> reporting;
  if (run.autoBurn) {
    if (run.burning) reporting.emplace([] {});
    // The writer works on its own threads; its log is printed as it comes.
    size_t shown = 0;
    auto flush = [&] {
      for (; shown < run.memo.size(); ++shown) std::cerr << "zbatch: " << run.memo[shown] << "\n";
    };
    bool aborted = false;
    if (run.burning) {
      while (!run.burning->tick()) {
        flush();
        // A signal held while the write ran (or while it started) stops it
        // as the window's Abort does; its end is still waited for.
        if (HeldSignal() != 0 && !aborted) {
          aborted = true;
          std::cerr << "zbatch: " << sigdescr_np(HeldSignal()) << ": the write is aborted\n";
          AbortHeldWrites();
        }
        WaitForHeldSignal(100);
      }
    }
    flush();
    if (HeldSignal() != 0) {
      const bool written = run.burning && run.burning->succeeded();
      if (!aborted)
        std::cerr << "zbatch: " << sigdescr_np(HeldSignal()) << ": it came after the write's end, "
                  << (written ? "the disc holds the session" : "the disc was not written") << "\n";
      else if (written)
        std::cerr << "zbatch: the write had ended before it could be aborted: the disc holds the session\n";
    }
    // What is on the disc, on standard output beside the jobs: every output
    // asked for and not put on the disc, and a disc not written, fail the run.
    const app::OutputBurn* b = run.burning.get();
    if (b)
      for (const app::OutputBurn::LeftOut& l : b->left())
        std::cout << "burn: not on the disc: " << l.file << " (" << l.reason << ")\n";
    if (b && b->succeeded()) {
      const size_t on = run.written.size() - b->left().size();
      std::cout << "burn: written: " << on << " of " << run.written.size() << " output"
                << (run.written.size() == 1 ? "" : "s") << " on the disc\n";
    } else {
      std::cout << "burn: the disc was not written"
                << (b && !b->failure().empty() ? ": " + b->failure() : std::string()) << "\n";
    }
    burnt = b && b->succeeded() && b->left().empty();
  }
  // Told to stop during the burn: whatever the write came to, the run did
  // not end as asked.
  if (HeldSignal() != 0) return 1;
  return r.failed == 0 && r.skipped == 0 && !r.aborted && burnt ? 0 : 1;
}

}  // namespace

static int RunTool(int argc, char** argv) {
  HoldSignalsDuringWrites();
  // Text steps draw with Qt's fonts; no display is needed.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << msg.toStdString() << "\n";
  });
  int qargc = 1;
  QGuiApplication app(qargc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty()) throw UsageError{"a command is needed: add, list, run or remove"};
    std::string cmd = args.front();
    args.erase(args.begin());
    if (cmd == "add") return Add(args);
    if (cmd == "list") return List(args);
    if (cmd == "run") return Run(args);
    if (cmd == "remove") return Remove(args);
    throw UsageError{"unknown command " + cmd};
  } catch (const UsageError& e) {
    std::cerr << "zbatch: " << e.what << "\n"
              << "usage: zbatch add BATCH MEDIUM --out NAME --format 1..6 [--from A --to B] [--steps FILE]\n"
              << "                  [--codec FOURCC --quality Q]\n"
              << "       zbatch list BATCH\n"
              << "       zbatch run BATCH [--delete-after] [--batch-text S]...\n"
              << "                  [--burn [--drive N|ADDRESS] [--volume ID] [--disc-folder F] [--import]]\n"
              << "       zbatch remove BATCH N\n";
    return 2;
  }
}

int main(int argc, char** argv) {
  return zen::GuardedMain("zbatch", [&] { return RunTool(argc, argv); });
}
