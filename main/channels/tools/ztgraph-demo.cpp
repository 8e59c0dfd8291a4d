// ztgraph-demo FILE... [--time T] [--play] [--screenshot OUT.png]
// A graph window with channels read from ISO or T/HIS files, driven by the
// harness's own clock (40 ms ticks, step 0.001 s, over the channels' range).
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "zen/channels/iso_keys.h"
#include "zen/channels/openers.h"
#include "zen/channels/readers.h"
#include "zen/channels/ui/graph_openers.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/base/tool_main.h"

using namespace zen;

namespace {

// Answers the program's requests with plain Qt dialogs that have no parent window. A cancelled
// dialog comes back from Qt as an empty path and is passed on as no value.
class DemoUi : public shell::UiServices {
 public:
  void Error(const std::string& t) override { QMessageBox::critical(nullptr, "Zentaro", QString::fromStdString(t)); }
  void Information(const std::string& t) override {
    QMessageBox::information(nullptr, "Zentaro", QString::fromStdString(t));
  }
  bool Question(const std::string& t) override {
    return QMessageBox::question(nullptr, "Zentaro", QString::fromStdString(t)) == QMessageBox::Yes;
  }
  void Message(const std::string& t) override { QMessageBox::information(nullptr, "Zentaro", QString::fromStdString(t)); }
  static QString Filter(const std::string& f) {
    // "Text|*.a|Other|*.b" -> "Text (*.a);;Other (*.b)"
    QStringList parts = QString::fromStdString(f).split('|');
    QStringList out;
    // Takes the parts in pairs, so a description without a pattern at the end is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1] + ")";
    return out.join(";;");
  }
  std::optional<std::string> OpenFile(const shell::FileDialog& d) override {
    QString p = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(d.title), QString(), Filter(d.filter));
    if (p.isEmpty()) return std::nullopt;
    return p.toStdString();
  }
  // Cancelling gives an empty list, not a missing value as in OpenFile.
  std::vector<std::string> OpenFiles(const shell::FileDialog& d) override {
    std::vector<std::string> r;
    for (const QString& p : QFileDialog::getOpenFileNames(nullptr, QString::fromStdString(d.title), QString(), Filter(d.filter)))
      r.push_back(p.toStdString());
    return r;
  }
  std::optional<std::string> SaveFile(const shell::FileDialog& d) override {
    QString p = QFileDialog::getSaveFileName(nullptr, QString::fromStdString(d.title), QString::fromStdString(d.fileName),
                                             Filter(d.filter));
    if (p.isEmpty()) return std::nullopt;
    return p.toStdString();
  }
  std::optional<std::string> Folder(const std::string& title, const std::string& start) override {
    QString p = QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(title), QString::fromStdString(start));
    if (p.isEmpty()) return std::nullopt;
    return p.toStdString();
  }
  // Asks nothing and returns the proposed value, so the caller goes on as if the user had accepted
  // it.
  std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string& v) override { return v; }
  // Printing here means choosing a PDF file; only the path is filled in and the other settings
  // keep their defaults.
  std::optional<shell::PrintTarget> PrintDialog() override {
    QString p = QFileDialog::getSaveFileName(nullptr, "Print to PDF", QString(), "PDF (*.pdf)");
    if (p.isEmpty()) return std::nullopt;
    shell::PrintTarget t;
    t.pdfPath = p.toStdString();
    return t;
  }
};

// Holds the clock, its range and the list of graph windows. A timer tick goes through SetTime,
// which passes the new time to each window. The list holds plain pointers and is handed out by
// reference; this class neither fills it nor deletes the windows.
class DemoHost : public GraphHost {
 public:
  DemoHost() {
    // At 25 ticks a second of 0.001 s each, one second of playing covers about 0.025 s of channel
    // time.
    timer_.setInterval(40);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      double t = time_ + 0.001;
      // Wraps round to the start. While start and end are equal, each forward step wraps straight
      // back.
      if (t > end_) t = start_;
      SetTime(t);
    });
  }
  std::vector<TABgraph*>& GraphWindows() override { return graphs_; }
  QWidget* OwnerWindow() override { return nullptr; }
  shell::UiServices& Ui() override { return ui_; }
  void SetTime(double t) override {
    time_ = t;
    // Walks the shared list directly, so SyncToTime must not add or remove windows while this loop
    // runs.
    for (TABgraph* g : graphs_) g->SyncToTime(t);
  }
  double RangeStart() const override { return start_; }
  double RangeEnd() const override { return end_; }
  // Leaves the clock alone, so a caller that moves the range should follow with UpdateTimeRange.
  void SetRange(double s, double e) override {
    start_ = s;
    end_ = e;
  }
  // Brings a time outside the range back to its start. It only stores the value; the windows
  // follow at the next SetTime.
  void UpdateTimeRange() override {
    if (time_ < start_ || time_ > end_) time_ = start_;
  }
  double MMETMinX() const override { return 0; }
  double MMETMaxX() const override { return 0; }
  int QVDLastFilter() const override { return qvd_; }
  void SetQVDLastFilter(int v) override { qvd_ = v; }
  void play() { timer_.start(); }
  bool firstRange = true;

 private:
  std::vector<TABgraph*> graphs_;
  DemoUi ui_;
  QTimer timer_;
  double time_ = 0, start_ = 0, end_ = 0;
  int qvd_ = 0;
};

int Usage(const char* why) {
  std::fprintf(stderr, "ztgraph-demo: %s\nusage: ztgraph-demo FILE... [--time T] [--play] [--screenshot OUT.png]\n", why);
  return 2;
}

}  // namespace

// Reads the arguments and loads every file before Qt starts, so a bad option or file ends the
// program without a display. Qt's own command line options are refused too, as the loop does not
// know them.
static int RunTool(int argc, char** argv) {
  std::vector<std::string> files;
  std::optional<double> time;
  bool play = false;
  std::string shot;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--time" && i + 1 < argc) {
      time = ParseIsoNumber(argv[++i]);
      if (!time) return Usage("--time needs a number");
    } else if (a == "--play") {
      play = true;
    } else if (a == "--screenshot" && i + 1 < argc) {
      shot = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return Usage("no channel files");

  std::vector<std::unique_ptr<TABChannel>> channels;
  for (const auto& f : files) {
    auto c = std::make_unique<TABChannel>();
    LoadResult r = LoadChannelFile(f, *c);
    std::fputs(r.describe().c_str(), stderr);
    // Any unusable file ends the program, so channels[0] and the graph calls below can rely on
    // loaded channels.
    if (r.code != 0 || r.hasError()) return 1;
    channels.push_back(std::move(c));
  }

  QApplication app(argc, argv);
  // Declared after app, so the timer inside is created once Qt is running and destroyed before Qt
  // shuts down.
  DemoHost host;
  // The range starts at the first channel's own span.
  if (!channels[0]->XValues.empty()) host.SetRange(channels[0]->XValues.front(), channels[0]->XValues.front());
  TABgraph* g = OpenChannelGraph(host, *channels[0]);
  // The first channel opened the window; the others join it. Each widens the range, and the clock
  // is brought back inside it before the channel is added.
  for (std::size_t k = 1; k < channels.size(); ++k) {
    double s = host.RangeStart(), e = host.RangeEnd();
    WidenRange(*channels[k], s, e);
    host.SetRange(s, e);
    host.UpdateTimeRange();
    // The graph receives its own copy, while the loaded channel stays in the vector.
    g->AddChannel(std::make_unique<TABChannel>(TABChannel::CreateCopy(*channels[k])));
  }
  g->resize(900, 560);
  // Comes after the loop, so the default start is that of the range widened by all the channels.
  host.SetTime(time ? *time : host.RangeStart());
  if (play) host.play();
  if (!shot.empty()) {
    // Fires only once app.exec() runs, after the window has had 200 ms to appear. Capturing by
    // reference works because exec runs inside this function, while the locals still exist.
    QTimer::singleShot(200, [&] {
      // Set again because --play may have moved the clock by about 200 / 40 = 5 ticks, and the
      // picture should show the requested time.
      host.SetTime(time ? *time : host.RangeStart());
      const bool ok = g->grab().save(QString::fromStdString(shot));
      if (!ok) std::fprintf(stderr, "%s: error: cannot write screenshot\n", shot.c_str());
      g->setAskOnClose(false);
      // This value is what app.exec() returns, so it becomes the result of RunTool: 0 when the
      // picture was saved, otherwise 1.
      app.exit(ok ? 0 : 1);
    });
  }
  return app.exec();
}

int main(int argc, char** argv) {
  return zen::GuardedMain("ztgraph-demo", [&] { return RunTool(argc, argv); });
}
