// The "HSV Control" window over a socat pseudo-terminal and a lavfi input,
// File > "Aquire" over SANE's test backend, and their screenshots.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <thread>

#include "main_window_fixture.h"
#include "zen/app/ui/acquire_commands.h"
#include "zen/avi/avi.h"
#include "zen/app/ui/hsv_control.h"
#include "zen/imagefile/imagefile.h"
#include "zen/serial/serial.h"
#include "zen/serial/socat_pair.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace hsv_acquire_gui_test {

namespace fs = std::filesystem;
using namespace zen;
using namespace zen::app;

namespace {

// The size is repeated further down, in the smallest file a continuous capture may leave and in
// the width ffprobe must report, so a change here has to be made there too.
const char* kInput = "lavfi:testsrc=size=320x240:rate=25";

// One SANE configuration folder for the program: SANE reads its name once.
const fs::path& SaneDir() {
  // The lambda runs on the first call only, so the folder, test.conf and the environment variable
  // are in place before the caller goes on to SANE. The process id keeps test programs running
  // side by side apart.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zen_app_sane_" + std::to_string(getpid()));
    fs::create_directories(d);
    // One device is why the tests expect a source list of one entry, "test:0".
    std::ofstream(d / "test.conf") << "number_of_devices 1\nmode Color\ndepth 8\n"
                                   << "test-picture \"Color pattern\"\nresolution 50\n";
    setenv("SANE_CONFIG_DIR", d.c_str(), 1);
    // The test backend's reader sometimes keeps a buffer past sane_exit;
    // loaded for good, its leaks carry its name and the sanitizer's list
    // skips them.
    dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    return d;
  }();
  // Initialised after dir and so destroyed before it: the path is still valid when the folder is
  // removed at exit. The error_code overload keeps a failed removal from throwing out of a
  // destructor.
  static const struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup;
  return dir;
}
// Replaces the whole backend list. The temporary stream closes at the end of the statement, so the
// file is complete on return. Going through SaneDir() also sets up the folder, which is why the
// tests call this before anything that scans.
void SaneBackends(const char* list) { std::ofstream(SaneDir() / "dll.conf") << list; }

// Keeps the Qt event loop of this thread turning for at least ms milliseconds, so timers and calls
// queued from other threads get through; a plain sleep would hold them up.
void Spin(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// False for a picture of one colour.
bool HasDetail(const QImage& img) {
  if (img.isNull()) return false;
  const QRgb first = img.pixel(0, 0);
  // Only every second row and column is looked at, so detail lying wholly on odd ones goes
  // unnoticed.
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2)
      if (img.pixel(x, y) != first) return true;
  return false;
}

// The checks are EXPECTs, so a blank picture is still saved and can be looked at after the
// failure.
void Shoot(QWidget& w, const char* name) {
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots";
  fs::create_directories(out);
  QPixmap p = w.grab();
  EXPECT_TRUE(HasDetail(p.toImage())) << name;
  EXPECT_TRUE(p.save(QString::fromStdString((out / name).string()))) << name;
}

// Has to exist before a window is made, since the window finds its port and its video input
// through these variables. dir is declared before pair, so the pair is destroyed while its folder
// is still there.
struct Recorder {
  test::TempDir dir;
  std::unique_ptr<test::SocatPair> pair;
  Recorder() {
    pair = std::make_unique<test::SocatPair>(dir.path / "com", dir.path / "rec");
    // The form is number=path: "1=.../com" shows up in the window as "Comm 1" with port number 1.
    setenv("ZENTARO_SERIAL_PORTS", ("1=" + (dir.path / "com").string()).c_str(), 1);
    setenv("ZENTARO_CAPTURE_INPUT", kInput, 1);
  }
  // Later tests in the same process must not find a path that is gone.
  ~Recorder() {
    unsetenv("ZENTARO_SERIAL_PORTS");
    unsetenv("ZENTARO_CAPTURE_INPUT");
  }
};

}  // namespace

TEST(HsvControlGui, RepliesArriveOnTheWindowThreadAndStopTheTape) {
  test::MainWindowRig rig("hsv_gui");
  Recorder r;
  ASSERT_TRUE(r.pair->ready());
  HsvControlWindow w(rig.ui, rig.mw.get());
  w.show();
  ASSERT_EQ(w.portList()->count(), 1);
  EXPECT_EQ(w.portList()->itemText(0), "Comm 1");
  EXPECT_EQ(w.port().PortNumber(), 1);
  EXPECT_TRUE(w.connected());
  serial::SerialPort peer;
  // The peer plays the recorder at the other end of the pair.
  ASSERT_TRUE(peer.openDevice((r.dir.path / "rec").string(), true));
  w.showMonitor();
  for (char c : std::string("OK\r\n;D4\r\n")) ASSERT_TRUE(peer.writeByte(static_cast<uint8_t>(c)));
  std::string got;
  uint8_t buf[256];
  // Seven is the length of "/stop\r\n". The read does not wait, because the window needs this same
  // thread to handle the replies; the loop gives up after about six seconds.
  for (int i = 0; i < 300 && got.size() < 7; ++i) {
    Spin(20);
    const int n = peer.read(buf, sizeof buf, 0);
    if (n > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  }
  Spin(600);  // a second Stop would come by now
  int n;
  while ((n = peer.read(buf, sizeof buf, 50)) > 0) got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
  EXPECT_EQ(got, "/stop\r\n");
  for (int i = 0; i < 100 && w.monitor()->history()->count() == 0; ++i) Spin(20);
  EXPECT_TRUE(w.memo()->toPlainText().contains("Beg / End of Tape"));
  ASSERT_TRUE(w.monitor());
  EXPECT_EQ(w.monitor()->history()->count(), 1);
  // Carriage returns are dropped so that only the text and the line breaks count.
  EXPECT_EQ(w.monitor()->dataMemo()->toPlainText().remove('\r'), "OK\n;D4\n");
  // Record without Shift sends nothing and says why.
  w.command(video::RecorderCommand::Record, false);
  Spin(100);
  EXPECT_EQ(peer.read(buf, sizeof buf, 100), 0);
  EXPECT_TRUE(rig.ui.sawText("Please use [SHIFT] for record comand"));
}

TEST(HsvControlGui, ContinuousCaptureAndNoSource) {
  test::MainWindowRig rig("hsv_gui");
  Recorder r;
  {
    // The inner block destroys this window before the second one is made with another input.
    HsvControlWindow w(rig.ui, rig.mw.get());
    ASSERT_TRUE(w.connected());
    w.continuous()->setChecked(true);
    rig.ui.answerFile(r.dir / "cont");  // no extension: ".avi" is added
    w.startCapture();
    Spin(600);
    w.stopCapture();
    EXPECT_TRUE(fs::exists(r.dir.path / "cont.avi"));
    // 320 x 240 x 3 is 230400 bytes, one raw 24-bit frame, so a file of headers alone fails.
    EXPECT_GT(fs::file_size(r.dir.path / "cont.avi"), 320u * 240u * 3u);
    // Frame by frame: Cancel in the compressor dialog writes nothing.
    w.frameByFrame()->setChecked(true);
    rig.ui.answerFile(r.dir / "fbf.avi");
    rig.ui.answerCompressor(std::nullopt);
    w.startCapture();
    EXPECT_FALSE(w.control().capturing());
    EXPECT_FALSE(fs::exists(r.dir.path / "fbf.avi"));
  }
  // The window made next reads the changed variable; Recorder's destructor still clears it.
  setenv("ZENTARO_CAPTURE_INPUT", "nosuchformat:x", 1);
  HsvControlWindow w(rig.ui, rig.mw.get());
  EXPECT_FALSE(w.connected());
  EXPECT_TRUE(rig.ui.sawText("Can't Connect to a Video Source"));
}

TEST(HsvControlGui, FrameByFrameThroughTheWindow) {
  test::MainWindowRig rig("hsv_gui");
  Recorder r;
  HsvControlWindow w(rig.ui, rig.mw.get());
  w.show();
  ASSERT_TRUE(w.connected());
  rig.ui.answerFile(r.dir / "fbf.avi");
  rig.ui.answerCompressor(std::make_pair(avi::FourCC("DIB "), 8500));
  w.startCapture();
  ASSERT_TRUE(w.control().capturing());
  for (int i = 0; i < 600 && w.control().framesCaptured() < 2; ++i) Spin(100);
  w.stopCapture();
  // A stopped capture may take a while to finish, so wait up to 30 seconds before reading the
  // final count and opening the file.
  for (int i = 0; i < 300 && w.control().capturing(); ++i) Spin(100);
  EXPECT_FALSE(w.control().capturing());
  EXPECT_TRUE(rig.ui.sawText("Capture Complete"));
  const int frames = w.control().framesCaptured();
  EXPECT_GE(frames, 2);
  // ffprobe counts the frames by reading them, independently of the window's own count. It prints
  // the width first whatever the order asked for: two frames give "320,2".
  FILE* p = popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames,width "
                   "-of csv=p=0 '" + (r.dir / "fbf.avi") + "'").c_str(), "r");
  ASSERT_TRUE(p);
  char buf[64] = {};
  ASSERT_TRUE(std::fgets(buf, sizeof buf, p));
  pclose(p);
  EXPECT_EQ(std::string(buf), "320," + std::to_string(frames) + "\n");
}

TEST(HsvControlGui, TwoWindowsInARowFromTheMainWindow) {
  test::MainWindowRig rig("hsv_gui");
  Recorder r;
  for (int i = 0; i < 2; ++i) {
    // The window is modal: the call returns once it is closed, and it is
    // gone then.
    bool seen = false;
    // Should the window not show up, its loop still ends.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<HsvControlWindow*>(w)) w->close();
    });
    guard.start(10000);
    // Queued before the blocking call, so it fires inside the modal window's own loop. A failed
    // ASSERT leaves only the lambda, hence the check of seen afterwards.
    QTimer::singleShot(0, [&] {
      HsvControlWindow* w = test::VisibleTopLevel<HsvControlWindow>();
      ASSERT_TRUE(w) << i;
      seen = true;
      EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
      EXPECT_EQ(QApplication::activeModalWidget(), w);
      EXPECT_EQ(w->port().PortNumber(), 1) << i;  // the first one let the port go
      w->close();
    });
    rig.mw->showHsvControl();
    EXPECT_TRUE(seen) << i;
    EXPECT_EQ(test::VisibleTopLevel<HsvControlWindow>(), nullptr) << i;
  }
}

TEST(AcquireGui, AcquireWritesTemporaryBitmapsAndOpensThem) {
  SaneBackends("test\n");
  test::MainWindowRig rig("acquire_gui");
  rig.mw->acquireImage();
  rig.mw->acquireImage();
  const fs::path t0 = fs::path(rig.settings.Tempfldr) / "QZTMP0~.bmp";
  const fs::path t1 = fs::path(rig.settings.Tempfldr) / "QZTMP1~.bmp";
  ASSERT_TRUE(fs::exists(t0));
  ASSERT_TRUE(fs::exists(t1));
  EXPECT_EQ(rig.mw->videoWindows().size(), 2u);
  // The bitmap holds the scan's pixels.
  std::atomic<bool> cancel{false};
  // A second scan can be compared with the first because the test backend delivers the same
  // pattern each time.
  acquire::AcquireResult scan = acquire::AcquireImage("test:0", cancel);
  ASSERT_TRUE(scan.error.empty()) << scan.error;
  imagefile::LoadResult bmp = imagefile::load(t0.string());
  ASSERT_TRUE(bmp.ok()) << bmp.error;
  // Sizes come first, as cv::norm throws when they differ. NORM_INF is the largest single
  // difference, so 0.0 means identical pixels.
  ASSERT_EQ(bmp.image.size(), scan.image.size());
  EXPECT_EQ(cv::norm(bmp.image, scan.image, cv::NORM_INF), 0.0);
}

TEST(AcquireGui, SelectSourceRemembersTheChoice) {
  SaneBackends("test\n");
  test::MainWindowRig rig("acquire_gui");
  EXPECT_EQ(LoadAcquireSource(), "");
  // Runs inside the dialog's loop. Should the dialog not appear, nothing is accepted and the check
  // of the saved source fails.
  QTimer::singleShot(0, [] {
    if (auto* d = test::VisibleTopLevel<SelectSourceDialog>()) {
      EXPECT_EQ(d->list()->count(), 1);
      EXPECT_EQ(d->chosen(), "test:0");
      d->accept();
    }
  });
  rig.mw->selectAcquireSource();
  EXPECT_EQ(LoadAcquireSource(), "test:0");
  SaveAcquireSource("gone:4");  // a device that went away: the first is used
  rig.mw->acquireImage();
  EXPECT_TRUE(fs::exists(fs::path(rig.settings.Tempfldr) / "QZTMP0~.bmp"));
}

TEST(AcquireGui, NoSourceWritesNothing) {
  SaneBackends("");
  test::MainWindowRig rig("acquire_gui");
  rig.mw->acquireImage();
  EXPECT_TRUE(rig.ui.sawText("No image source found"));
  EXPECT_FALSE(fs::exists(fs::path(rig.settings.Tempfldr) / "QZTMP0~.bmp"));
  EXPECT_TRUE(rig.mw->videoWindows().empty());
  rig.mw->selectAcquireSource();
  // One message for each of the two calls.
  EXPECT_EQ(rig.ui.shown.size(), 2u);
  // dll.conf is shared by the whole process, so the backend is put back for whatever runs next.
  SaneBackends("test\n");
}

TEST(HsvAcquireGui, Screenshots) {
  SaneBackends("test\n");
  test::MainWindowRig rig("hsv_gui");
  Recorder r;
  HsvControlWindow w(rig.ui, rig.mw.get());
  w.show();
  // The reply is handed over directly, without a peer on the line; 4 is the length of "OK\r\n".
  w.control().Receive("OK\r\n", 4);
  Spin(400);  // the preview shows frames by now
  Shoot(w, "hsv_control.png");
  w.showMonitor();
  w.monitor()->bytesRead(4);
  w.monitor()->data("OK\r\n");
  Shoot(*w.monitor(), "port_monitor.png");
  SelectSourceDialog d(acquire::ListSources(), "test:0", rig.mw.get());
  d.show();
  // Lets the dialog handle its pending show and layout events before it is grabbed.
  QCoreApplication::processEvents();
  Shoot(d, "select_source.png");
}

}  // namespace hsv_acquire_gui_test
