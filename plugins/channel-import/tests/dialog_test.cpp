// The "Data Channel Select" dialog and the about box, offscreen, with a
// scripted message sink; the dialog mode of the loaded plug-in; screenshots.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "korxl_ui.h"
#include "qcustomplot.h"

namespace fs = std::filesystem;
using namespace zen::korxl;

namespace {

// The process id keeps test programs that run at the same time out of each other's files.
const fs::path kRoot = fs::temp_directory_path() / ("korxl_gui_" + std::to_string(::getpid()));

// Returns the command's exit status and puts its standard output into out. A pipe that cannot be
// opened and a command ended by a signal both give -1. Error output is dropped.
int Shell(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int st = ::pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Generates the named DAT file on first use and reuses it afterwards, so tests that share a case
// must not change its file. A failing generator fails the test here, but the path is returned all
// the same.
fs::path Case(const std::string& name) {
  const fs::path dir = kRoot / name;
  std::string out;
  if (!fs::exists(dir / (name + ".dat"))) {
    EXPECT_EQ(Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/datgen.py --case " + name + " '" +
                        dir.string() + "'",
                    out),
              0);
  }
  return dir / (name + ".dat");
}

// One callback invocation, with the numbers in the order the callback receives them.
struct Call {
  std::string name;
  int32_t time, channel, calculated, unit;
  bool operator==(const Call& o) const {
    return std::tie(name, time, channel, calculated, unit) == std::tie(o.name, o.time, o.channel, o.calculated, o.unit);
  }
};
// Lets GoogleTest print the calls when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "(" << c.name << ", " << c.time << ", " << c.channel << ", " << c.calculated << ", " << c.unit << ")";
}
// The callback is a plain function without a context argument, so its calls can only be gathered
// in a global. SetUp empties it for each test.
std::vector<Call> g_calls;
// The name arrives as a short string: a length byte, then that many characters with no terminator
// needed. The bytes 5, "a.dat" become "a.dat".
void Record(const uint8_t* name, int32_t time, int32_t channel, int32_t calculated, int32_t unit) {
  g_calls.push_back({std::string(reinterpret_cast<const char*>(name + 1), name[0]), time, channel, calculated, unit});
}

// Takes the texts in place of message boxes, which would block the test until somebody closed
// them. Caption and text are joined with a bar.
struct Sink : PlugMessages {
  std::vector<std::string> errors, infos;
  void Error(const std::string& text) override { errors.push_back(text); }
  void Info(const std::string& text, const std::string& caption) override { infos.push_back(caption + "|" + text); }
};

// Each test gets a fresh sink. TearDown takes it out of the plug-in code before the fixture, which
// owns it, is destroyed.
class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fs::create_directories(kRoot); }
  static void TearDownTestSuite() { fs::remove_all(kRoot); }
  void SetUp() override {
    g_calls.clear();
    SetMessagesOverride(&sink);
  }
  void TearDown() override { SetMessagesOverride(nullptr); }
  template <class T>
  static T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    // Names the missing widget in the failure, since a renamed object name in the dialog would
    // otherwise be hard to spot.
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  static void Tick(QListWidget* list, std::initializer_list<int> rows) {
    for (int r : rows) list->item(r)->setCheckState(Qt::Checked);
  }
  static void Screenshot(QWidget& w, const char* name) {
    // Kept in the build directory, because kRoot is deleted when the suite ends.
    const fs::path dir = fs::path(ZEN_BINARY_DIR) / "screenshots";
    fs::create_directories(dir);
    w.show();
    // Lets the show and layout events run, so the picture has the final geometry.
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString::fromStdString((dir / name).string())));
  }
  Sink sink;
};

}  // namespace

// Follows one dialog through filling, two loads, the choice of a time channel and a load with
// nothing ticked. The steps build on each other: ticks and radio buttons carry over from one to
// the next.
TEST_F(DialogTest, FillsTheListAndQueuesTheTickedChannels) {
  const fs::path dat = Case("force3");
  TTHISSmart d(dat.string(), &Record);
  d.FillChannelList();
  auto* list = Child<QListWidget>(d, "CheckListBox1");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "Force \\ Left");
  EXPECT_EQ(list->item(2)->text(), "Accel \\ Head X");
  EXPECT_EQ(Child<QLineEdit>(d, "TCNumEdit")->text(), "0");
  EXPECT_EQ(Child<QLineEdit>(d, "TCEdit")->text(), "Force \\ Left");
  {
    // The time channel's name shows whole beside its number.
    d.show();
    QApplication::processEvents();
    auto* tc = Child<QLineEdit>(d, "TCEdit");
    QStyleOptionFrame opt;
    opt.initFrom(tc);
    const QRect text = tc->style()->subElementRect(QStyle::SE_LineEditContents, &opt, tc);
    // Measures the space inside the frame, less 4 pixels, against the text's width in the widget's
    // own font.
    EXPECT_GE(text.width() - 4, tc->fontMetrics().horizontalAdvance(tc->text()))
        << "the box is " << tc->width() << " pixels wide";
    d.hide();
  }
  EXPECT_EQ(d.windowTitle(), "Data Channel Select");
  EXPECT_EQ(d.size(), QSize(799, 490));
  EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);

  Tick(list, {0, 2});
  Child<QPushButton>(d, "LoadBut")->click();
  const std::string f = dat.string();
  // One call per ticked row with time channel 0, then a closing call with an empty name and -1 in
  // every number, which marks the end of the queue.
  EXPECT_EQ(g_calls, (std::vector<Call>{{f, 0, 0, 0, 0}, {f, 0, 2, 0, 0}, {"", -1, -1, -1, -1}}));

  g_calls.clear();
  // Children come in creation order: "s" is 0 and "ms" is 1.
  d.findChildren<QRadioButton*>().at(1)->setChecked(true);  // "ms"
  for (QRadioButton* r : d.findChildren<QRadioButton*>())
    if (r->text() == "Calculated EGV") r->setChecked(true);
  Child<QPushButton>(d, "LoadBut")->click();
  // The same ticks again, now with calculated time: the time channel becomes -1, the calculated
  // flag 1 and the unit 1.
  EXPECT_EQ(g_calls, (std::vector<Call>{{f, -1, 0, 1, 1}, {f, -1, 2, 1, 1}, {"", -1, -1, -1, -1}}));

  // Set Time Channel: the selected line's number and name; no selection is ignored.
  list->setCurrentRow(-1);
  Child<QPushButton>(d, "SetTimeBut")->click();
  EXPECT_EQ(Child<QLineEdit>(d, "TCNumEdit")->text(), "0");
  list->setCurrentRow(1);
  Child<QPushButton>(d, "SetTimeBut")->click();
  EXPECT_EQ(Child<QLineEdit>(d, "TCNumEdit")->text(), "1");
  EXPECT_EQ(Child<QLineEdit>(d, "TCEdit")->text(), "Force");

  // Nothing ticked.
  g_calls.clear();
  // A load leaves the ticks in place, so they are cleared by hand.
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  Child<QPushButton>(d, "LoadBut")->click();
  // Not even the closing call is sent for an empty selection.
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(sink.infos, std::vector<std::string>{"Graph Selection |No channels selected - Please CHECK the channels"});
  EXPECT_TRUE(sink.errors.empty());
}

TEST_F(DialogTest, NoDatFileAndAMissingFile) {
  TTHISSmart d(Case("nul_lines").string(), &Record);
  d.FillChannelList();
  EXPECT_EQ(Child<QListWidget>(d, "CheckListBox1")->count(), 0);
  EXPECT_EQ(sink.errors, std::vector<std::string>{"This is not a Diadem DAT file"});
  TTHISSmart m((kRoot / "missing.dat").string(), &Record);
  m.FillChannelList();
  EXPECT_EQ(Child<QListWidget>(m, "CheckListBox1")->count(), 0);
  // Still the one error from the first dialog: a missing file leaves the list empty without a
  // message.
  EXPECT_EQ(sink.errors.size(), 1u);
}

TEST_F(DialogTest, PreviewShowsWhatTheIndependentReaderReads) {
  const fs::path dat = Case("force3");
  TTHISSmart d(dat.string(), &Record);
  d.FillChannelList();
  auto* list = Child<QListWidget>(d, "CheckListBox1");
  Child<QPushButton>(d, "PreviewBut")->click();  // no selection: nothing
  EXPECT_EQ(d.graph()->graph(0)->dataCount(), 0);
  list->setCurrentRow(2);
  Child<QPushButton>(d, "PreviewBut")->click();
  QCustomPlot* g = d.graph();
  EXPECT_EQ(g->xAxis->label(), "s");
  EXPECT_EQ(g->yAxis->label(), "g");
  // Cell (0, 0) holds the title only after a preview has inserted its row.
  auto* title = qobject_cast<QCPTextElement*>(g->plotLayout()->element(0, 0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Accel \\ Head X");
  std::string out;
  // The script counts channels from 1, so list row 2 is its channel 3.
  Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/datread.py '" + dat.string() + "' --channel 3", out);
  std::vector<std::string> want;
  // Skips ahead to the count line and drops it; the lines up to the next bracketed section are the
  // samples. If the script printed no count, substr throws and the test fails.
  std::istringstream in(out.substr(out.find("count=")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && line[0] != '[') want.push_back(line);
  ASSERT_EQ(g->graph(0)->dataCount(), static_cast<int>(want.size()));
  for (int i = 0; i < g->graph(0)->dataCount(); ++i) {
    char b[80];
    auto it = g->graph(0)->data()->at(i);
    // Nine significant digits tell any two floats apart, so equal text means equal float samples.
    std::snprintf(b, sizeof b, "%.9g %.9g", it->key, it->value);
    EXPECT_EQ(b, want[static_cast<std::size_t>(i)]);
  }
  EXPECT_TRUE(sink.errors.empty());
  Tick(list, {0, 2});
  Screenshot(d, "korxl_channel_select.png");
}

// The plug-in's own boxes belong to the window that raised them: the modal
// dialog that is up, so the window manager keeps each above the dialog (a
// box without an owner can open behind the stay-on-top dialog and block
// every click unseen).
TEST_F(DialogTest, BoxesBelongToTheModalDialogThatRaisedThem) {
  SetMessagesOverride(nullptr);
  TTHISSmart d(Case("force3").string(), &Record);
  d.FillChannelList();
  struct Seen {
    QWidget* parent = nullptr;
  };
  std::vector<Seen> seen;
  BoxMessages boxes;
  // Must be called before each box is raised. The box's exec blocks its caller, but its event loop
  // still runs the zero timer, which notes the owner and closes the box.
  auto closeBox = [&] {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen.push_back({box->parentWidget()});
      box->accept();
    });
  };
  // Queued before d.exec() so that it runs inside the dialog's modal loop, when d is the active
  // modal widget that BoxOwner finds. The final reject ends that loop.
  QTimer::singleShot(0, [&] {
    closeBox();
    boxes.Error("time channel shorter than the value channel: cut to 12 values");
    closeBox();
    boxes.Info("No channels selected - Please CHECK the channels", "Graph Selection ");
    d.reject();
  });
  d.exec();
  // An assertion, because the next lines index both entries.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].parent, &d);
  EXPECT_EQ(seen[1].parent, &d);
}

TEST_F(DialogTest, AboutBoxAndScreenshot) {
  AboutBox box;
  EXPECT_EQ(box.windowTitle(), QString::fromUtf8("DiaDem\u00ae Import Plugin"));
  auto* memo = box.findChild<QWidget*>("AboutMemo");
  ASSERT_NE(memo, nullptr);
  EXPECT_TRUE(box.findChild<QPushButton*>("AboutOk"));
  Screenshot(box, "korxl_about.png");
}

TEST_F(DialogTest, DialogModeOfTheLoadedPlugInReturnsMinusTwo) {
  void* h = ::dlopen(KORXL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << ::dlerror();
  auto get = reinterpret_cast<ZenQlgetdataFn>(::dlsym(h, "Qlgetdata"));
  ASSERT_NE(get, nullptr);
  const std::string file = Case("force3").string();
  std::vector<uint8_t> name(256, 0), header(ZEN_PLUG_HEADER_SIZE, 0);
  // One byte holds the length, so the path may have at most 255 characters.
  name[0] = static_cast<uint8_t>(file.size());
  std::copy(file.begin(), file.end(), name.begin() + 1);
  const int32_t mode = ZEN_PLUG_DIALOG_MODE;
  // Writes the mode with its lowest byte first; the unsigned cast keeps the sign out of the shift.
  for (int i = 0; i < 4; ++i) header[ZEN_PLUG_MODE + i] = static_cast<uint8_t>((static_cast<uint32_t>(mode) >> (8 * i)));
  // Marker values that are compared and never dereferenced: dialog mode must leave both pointers
  // alone.
  void* x = reinterpret_cast<void*>(0x1);
  void* y = reinterpret_cast<void*>(0x2);
  // Stays -1 if the dialog never appears, which is different from an empty list's 0.
  int lines = -1;
  // Polls until the dialog shows (its list is filled before it is shown).
  QTimer poll;
  // Runs inside the plug-in's modal loop while the call to get is still blocked. The dialog is
  // found by object name, so no type from the loaded library is needed.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "TTHISSmart" && w->isVisible()) {
        lines = w->findChild<QListWidget*>("CheckListBox1")->count();
        w->findChild<QPushButton*>("Cancelbut")->click();
        poll.stop();
      }
  });
  poll.start(10);
  EXPECT_EQ(get(name.data(), header.data(), &x, &y, &Record), ZEN_PLUG_DIALOG_DONE);
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(x, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(y, reinterpret_cast<void*>(0x2));
  // Closing the dialog without a load sends nothing to the callback, not even a closing call.
  EXPECT_TRUE(g_calls.empty());
  ::dlclose(h);
}

int main(int argc, char** argv) {
  // Must outlive all tests: widgets need it, and the loaded plug-in refuses dialog mode without
  // it.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
