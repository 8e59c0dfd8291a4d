// The burning window's logic: rules that need media this machine cannot
// have run over the writer's double; the rest over libburn with a file as
// the drive, checked with xorriso.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "zen/burn/fake_burner.h"
#include "zen/channels/cd_burn.h"
#include "zen/shell/scripted_ui.h"

namespace fs = std::filesystem;

namespace zen::channels {
namespace {

burn::DriveCaps CdWriter() {
  burn::DriveCaps c;
  c.writeCdr = c.writeCdrw = true;
  c.maxWriteSpeed = 7056;
  return c;
}

TEST(CdBurnRules, WritersSpeedsAndSpace) {
  shell::ScriptedUi ui;
  burn::FakeBurner b;

  // A drive that writes DVD+R alone cannot burn here.
  b.caps = {};
  b.caps.writeDvdPlusR = true;
  {
    CdBurnCore core(&b, ui);
    core.show();
    EXPECT_FALSE(core.burnEnabled);
    EXPECT_TRUE(core.discButtonsEnabled);
  }

  b.caps = CdWriter();
  b.discType = burn::kCdR;
  b.speeds = {7056, 5292, 3528, 1411};
  CdBurnCore core(&b, ui);
  core.show();
  EXPECT_TRUE(core.burnEnabled);
  EXPECT_EQ(core.speeds, (std::vector<std::string>{"Max", "40X (7,056 KB/s)", "30X (5,292 KB/s)",
                                                   "20X (3,528 KB/s)", "8X (1,411 KB/s)"}));
  core.chooseSpeed(4);
  EXPECT_EQ(core.chosenSpeed(), 1416);
  core.chooseSpeed(0);
  EXPECT_EQ(core.chosenSpeed(), 0);

  // DVD items count 1385 KB/s per X.
  b.discType = burn::kDvdR;
  b.caps.writeDvdR = true;
  b.caps.maxWriteSpeed = 11080;
  b.speeds = {11080};
  core.deviceChange(0);
  ASSERT_EQ(core.speeds.size(), 2u);
  EXPECT_EQ(core.speeds[1], "8.0X (11,080 KB/s)");
  core.chooseSpeed(1);
  EXPECT_EQ(core.chosenSpeed(), 11080);

  // 300000 blocks against 299999 free: refused, the disc ejected, nothing written.
  b.files.emplace_back("/", "/data/crash.avi");
  b.blocks = 300000 - 16;
  b.freeBlocks = 299999;
  b.capacityBlocks = 2295104;
  b.calls.clear();
  core.burnDisc();
  EXPECT_TRUE(ui.sawText("Not Enough Space on Disk, Insert another disk."));
  EXPECT_EQ(core.progressStatic, "Process Aborted");
  EXPECT_EQ(core.sizest, "Size : 585.94 MB/4,482.63 MB");
  EXPECT_NE(std::find(b.calls.begin(), b.calls.end(), "Eject"), b.calls.end());
  EXPECT_EQ(std::find(b.calls.begin(), b.calls.end(), "StartWrite"), b.calls.end());
}

TEST(CdBurnRules, EraseRulesAndSessionInfo) {
  struct Case {
    bool erasable;
    int type;
    bool quickAllowed, completeAllowed;
  } cases[] = {
      {false, burn::kCdR, false, false},
      {false, burn::kDvdRam, true, false},
      {true, burn::kCdRw, true, true},
  };
  for (const Case& c : cases) {
    shell::ScriptedUi ui;
    burn::FakeBurner b;
    b.erasable = c.erasable;
    b.discType = c.type;
    CdBurnCore core(&b, ui);
    core.show();
    if (c.quickAllowed) ui.answerQuestion(true);
    core.erase(true);
    // The double ends an erase at the next poll, which the size line does.
    const bool started = std::find(b.calls.begin(), b.calls.end(), "StartErase quick") != b.calls.end();
    EXPECT_EQ(started, c.quickAllowed) << c.type;
    EXPECT_EQ(std::find(core.memo.begin(), core.memo.end(), ">>> ERASE PROCESS DONE") != core.memo.end(),
              c.quickAllowed);
    EXPECT_EQ(ui.sawText("Disc is not Erasable"), !c.quickAllowed);
    core.tick();  // the double ends the erase at once
    EXPECT_EQ(core.work, CdBurnCore::Work::None);
    ui.shown.clear();
    if (c.completeAllowed) ui.answerQuestion(true);
    core.erase(false);
    EXPECT_EQ(ui.sawText("Disc is not Erasable"), !c.completeAllowed) << c.type;
    EXPECT_EQ(std::find(b.calls.begin(), b.calls.end(), "StartErase full") != b.calls.end(), c.completeAllowed);
    if (c.completeAllowed) {
      EXPECT_TRUE(ui.sawText("Want to Complete Erase the Disc ? (may take 10-70 mins)"));
    }
  }

  // A unit not ready within 5000 ms.
  shell::ScriptedUi ui;
  burn::FakeBurner b;
  b.ready = false;
  CdBurnCore core(&b, ui);
  core.show();
  EXPECT_FALSE(core.sessionInfo());
  EXPECT_TRUE(ui.sawText("Error Getting Session Info"));
  EXPECT_NE(std::find(b.calls.begin(), b.calls.end(), "TestUnitReady 5000"), b.calls.end());
}

// BURN on a disc with less free room than the project: a disc that holds
// data the writer keeps (it gives no free room for it) says the writer's
// refusal, to erase it, and neither writes nor ejects; a full disc gets
// the box to insert another.
TEST(CdBurnRules, ADiscHoldingDataSaysToEraseItNotToInsertAnother) {
  const std::string held =
      "The disc holds data that is not an ISO 9660 disc: a partition table at block 0, erase it first";
  const struct {
    const char* what;
    std::string held;
    std::string status;
    bool box;
  } rows[] = {
      {"a full disc", "", "Process Aborted", true},
      {"a stick with a partition table", held, "Process Aborted: " + held, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    shell::ScriptedUi ui;
    burn::FakeBurner b;
    b.freeBlocks = 0;
    b.heldData = r.held;
    CdBurnCore core(&b, ui);
    core.show();
    b.files.emplace_back("/", "/data/a.avi");
    b.calls.clear();
    core.burnDisc();
    EXPECT_EQ(ui.sawText("Not Enough Space on Disk, Insert another disk."), r.box);
    EXPECT_EQ(core.progressStatic, r.status);
    EXPECT_EQ(core.work, CdBurnCore::Work::None);
    EXPECT_EQ(std::find(b.calls.begin(), b.calls.end(), "StartWrite"), b.calls.end());
    EXPECT_EQ(std::find(b.calls.begin(), b.calls.end(), "Eject") != b.calls.end(), r.box);
  }
}

// An erase holds SIGINT and SIGTERM as a write does, from its start until
// its end is seen, so the program ends after it; one the writer refuses at
// once says the writer's reason in the status line and holds nothing.
TEST(CdBurnRules, AnEraseIsHeldUntilItsEndAndARefusalSaysWhy) {
  shell::ScriptedUi ui;
  burn::FakeBurner b;
  b.erasePolls = 3;
  CdBurnCore core(&b, ui);
  core.show();
  ASSERT_FALSE(WritesHeld());
  ui.answerQuestion(true);
  core.erase(false);
  ASSERT_EQ(core.work, CdBurnCore::Work::Erasing);
  EXPECT_TRUE(WritesHeld());
  EXPECT_EQ(core.progressStatic, "Complete Erasing CD...Please Wait");
  for (int i = 0; i < 10 && core.work != CdBurnCore::Work::None; ++i) core.tick();
  EXPECT_EQ(core.work, CdBurnCore::Work::None);
  EXPECT_FALSE(WritesHeld());
  EXPECT_EQ(core.progressStatic, "Erase successful");

  b.eraseRefusal = "The disc is not erased: another write or erase of this disc is under way";
  ui.answerQuestion(true);
  core.erase(true);
  EXPECT_EQ(core.work, CdBurnCore::Work::None);
  EXPECT_FALSE(WritesHeld());
  EXPECT_FALSE(core.timerRunning);
  EXPECT_EQ(core.progressStatic, b.eraseRefusal);
}

// Another drive chosen starts from empty bars: nothing of the last drive's
// write stays in the gauge or the buffers.
TEST(CdBurnRules, AnotherDriveStartsFromEmptyBars) {
  shell::ScriptedUi ui;
  burn::FakeBurner b;
  b.drives = {"stdio file /tmp/one.iso", "stdio file /tmp/two.iso"};
  b.bufferSize = 1000;
  b.bufferFree = 400;
  CdBurnCore core(&b, ui);
  core.show();
  b.files.emplace_back("/", "/data/a.avi");
  core.burnDisc();
  ASSERT_EQ(core.work, CdBurnCore::Work::Writing);
  core.tick();
  ASSERT_EQ(core.work, CdBurnCore::Work::None);
  ASSERT_EQ(core.progressStatic, "ok");
  ASSERT_GT(core.gaugePos, 0);
  ASSERT_EQ(core.pHBufMax, 1000);
  core.deviceChange(1);
  EXPECT_EQ(core.gaugePos, 0);
  EXPECT_EQ(core.pBuf, 0);
  EXPECT_EQ(core.pHBuf, 0);
  EXPECT_EQ(core.pHBufMax, 0);
}

TEST(CdBurnRules, WithoutWriterOrLibraries) {
  shell::ScriptedUi ui;
  {
    CdBurnCore core(nullptr, ui);
    core.show();
    EXPECT_EQ(core.progressStatic, "NotInitialized");
  }
  burn::FakeBurner b;
  b.drives.clear();
  CdBurnCore core(&b, ui);
  core.show();
  EXPECT_EQ(core.progressStatic, "No CD/DVD writer found");
  EXPECT_FALSE(core.discButtonsEnabled);
  EXPECT_FALSE(core.burnEnabled);
  EXPECT_TRUE(core.driveLetters.empty());
  EXPECT_EQ(core.sizest, "Size : 0.03 MB/0.00 MB");
  // Texts of the volume label.
  EXPECT_FALSE(core.renameRoot(std::string(33, 'A')));
  EXPECT_TRUE(core.renameRoot(std::string(32, 'A')));
  EXPECT_FALSE(core.renameRoot(""));
  EXPECT_EQ(core.volumeLabel, std::string(32, 'A'));
}

// An import keeps the project's own entries beside the session's: the
// entries it left out come in one box, each with its folder and why, after
// the window has redrawn the project; the status line tells the import. A
// refused import gives the writer's reason (its last line, on one line) in
// the box and the status line; a line the writer gave before the import is
// no reason for it. An add's box comes after the redraw too.
TEST(CdBurnRules, ImportsAndAddsSayWhatTheyLeftOutOfTheProject) {
  const std::string disc = "a file of that name is already in that folder on the disc";
  const std::string reason = "Session 1 could not be read: Failed to read block 224";
  const std::string past =
      "2 of its files lie past the end of what the disc can give (block 300): /b/b1.bin, /b/b2.bin";
  const std::string damaged =
      "The disc's table of sessions is damaged: its head gives the disc's size as 100 blocks, yet session 1 ends "
      "at block 114";
  const struct {
    const char* what;
    std::vector<burn::NotAdded> left;
    bool fails;
    std::string status, box, kind;
    // What the writer logs before the import, and when it refuses it.
    std::vector<std::string> before = {}, refusal = {};
  } cases[] = {
      {"nothing left out", {}, false, "Session 1 imported", "", ""},
      {"one left out", {{"/proj/report.txt", disc}}, false, "Session 1 imported: 1 entry of the project left out",
       "Left out of the project by the import:\nreport.txt in /proj: " + disc, "warning"},
      {"two left out",
       {{"/proj/report.txt", disc}, {"/top.txt", disc}},
       false,
       "Session 1 imported: 2 entries of the project left out",
       "Left out of the project by the import (2):\nreport.txt in /proj: " + disc + "\ntop.txt in /: " + disc,
       "warning"},
      {"the import failed", {}, true, "Session 1 was not imported: " + reason,
       "Error Getting Session Info\n" + reason, "error", {},
       {"WARNING : Chain of ISO session headers broken at #3, LBA 224s", "HINT : Ignoring Volume descriptor",
        "Session 1 could not be read:\n  Failed to read block 224\n"}},
      {"the import failed without a reason", {}, true, "Session 1 was not imported", "Error Getting Session Info",
       "error", {"Cannot write: an earlier write's line"}},
      // The writer's own refusals begin with the words the status line
      // begins with: they are said once.
      {"the writer says the session was not imported", {}, true, "Session 1 was not imported: " + past,
       "Error Getting Session Info\nSession 1 was not imported: " + past, "error", {},
       {"WARNING : Chain of ISO session headers broken at #3, LBA 224s", "Session 1 was not imported: " + past}},
      {"the writer says so over two lines", {}, true, "Session 1 was not imported: " + past,
       "Error Getting Session Info\nSession 1 was not imported: " + past, "error", {},
       {"Session 1 was not imported:\n  " + past + "\n"}},
      {"the writer says so without a reason", {}, true, "Session 1 was not imported",
       "Error Getting Session Info\nSession 1 was not imported", "error", {}, {"Session 1 was not imported"}},
      {"the table is damaged", {}, true, "Session 1 was not imported: " + damaged,
       "Error Getting Session Info\n" + damaged, "error", {}, {damaged}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::ScriptedUi ui;
    burn::FakeBurner b;
    b.importLeft = c.left;
    b.importFails = c.fails;
    b.logged = c.before;
    b.importRefusal = c.refusal;
    CdBurnCore core(&b, ui);
    core.show();
    ASSERT_TRUE(b.logged.empty()) << "the window has read the writer's earlier lines";
    // What an earlier drop of the project left in the status line.
    core.progressStatic = "The project held entries of the disc and was cleared";
    size_t boxesWhenRedrawn = 99;
    core.changed = [&] { boxesWhenRedrawn = ui.shown.size(); };
    const int version = core.projectVersion;
    core.importSession(0);
    EXPECT_NE(std::find(b.calls.begin(), b.calls.end(), "ImportSession 1"), b.calls.end());
    EXPECT_EQ(core.progressStatic, c.status);
    EXPECT_GT(core.projectVersion, version);
    if (c.box.empty()) {
      EXPECT_TRUE(ui.shown.empty());
      continue;
    }
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].kind, c.kind);
    EXPECT_EQ(ui.shown[0].text, c.box);
    EXPECT_EQ(boxesWhenRedrawn, 0u) << "the window redraws before the box covers it";
    // Every line stays in the memo.
    for (const std::string& line : c.refusal)
      EXPECT_NE(std::find(core.memo.begin(), core.memo.end(), line), core.memo.end()) << line;
  }

  // "Add Files" likewise: the box comes over the project as it now is.
  shell::ScriptedUi ui;
  burn::FakeBurner b;
  b.onDisc = {"/c.avi"};
  CdBurnCore core(&b, ui);
  core.show();
  size_t boxesWhenRedrawn = 99;
  core.changed = [&] { boxesWhenRedrawn = ui.shown.size(); };
  core.addLocal("/", {"/data/c.avi"});
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "Not added to the project:\nc.avi in /: " + disc);
  EXPECT_EQ(boxesWhenRedrawn, 0u);
}

// OK in the session list with no session chosen imports nothing and says
// so in the status line, in place of an earlier import's result; Cancel
// imports nothing and leaves the status line as it was.
TEST(CdBurnRules, AnImportWithNoSessionChosenSaysSo) {
  const struct {
    const char* what;
    int sessions;
    bool ok;
    std::string status;
  } cases[] = {
      {"OK", 2, true, "No session chosen: nothing was imported"},
      {"OK on a blank disc", 0, true, "The disc holds no session: nothing was imported"},
      {"Cancel", 2, false, "Session 1 was not imported: Session 1 could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::ScriptedUi ui;
    burn::FakeBurner b;
    b.sessions = c.sessions;
    CdBurnCore core(&b, ui);
    core.show();
    core.progressStatic = "Session 1 was not imported: Session 1 could not be read";
    const int version = core.projectVersion;
    if (c.ok) core.importSession(-1);
    else core.importCancelled();
    EXPECT_EQ(core.progressStatic, c.status);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_GT(core.projectVersion, version);
    EXPECT_EQ(std::count_if(b.calls.begin(), b.calls.end(),
                            [](const std::string& call) { return call.rfind("ImportSession", 0) == 0; }),
              0);
  }
}

// The writer's double that, once `refuse` is set, refuses writes and says
// why in its log, as the writer does for a write that would hide what the
// disc holds.
struct RefusingBurner : burn::FakeBurner {
  bool refuse = false;
  std::string why = "the disc holds /proj/report.txt: import the last session before writing";
  bool refused = false;
  bool StartWrite() override {
    if (!refuse) return FakeBurner::StartWrite();
    calls.push_back("StartWrite");
    refused = true;
    return false;
  }
  std::vector<burn::BurnEvent> Poll() override {
    if (!refused) return FakeBurner::Poll();
    refused = false;
    if (why.empty()) return {};
    return {{burn::BurnEvent::DebugMessage, false, "Write refused"}, {burn::BurnEvent::DebugMessage, false, why}};
  }
};

// What the gauge, the buffer bars and the status line show after BURN is
// what happened now: a failed write leaves empty buffers, a refused write
// an empty gauge and the writer's reason, a press that writes nothing an
// empty gauge.
TEST(CdBurnRules, TheBarsAndTheStatusLineShowTheStateNow) {
  shell::ScriptedUi ui;
  RefusingBurner b;
  b.bufferSize = 1000;
  b.bufferFree = 400;
  CdBurnCore core(&b, ui);
  core.show();
  b.files.emplace_back("/", "/data/a.avi");
  b.blocks = 100;
  auto write = [&] {
    core.burnDisc();
    ASSERT_EQ(core.work, CdBurnCore::Work::Writing);
    core.tick();  // the double ends the write at its first poll
    ASSERT_EQ(core.work, CdBurnCore::Work::None);
  };

  // A write that fails while the buffers are in use.
  b.writeSucceeds = false;
  write();
  EXPECT_EQ(core.progressStatic, "write failed");
  EXPECT_EQ(core.pBuf, 0);
  EXPECT_EQ(core.pHBuf, 0);
  EXPECT_EQ(core.pHBufMax, 1000);

  // A good write stands full; the next, refused, starts from empty.
  b.writeSucceeds = true;
  write();
  EXPECT_EQ(core.progressStatic, "ok");
  EXPECT_GT(core.gaugeMax, 0);
  EXPECT_EQ(core.gaugePos, core.gaugeMax);
  b.refuse = true;
  core.burnDisc();
  EXPECT_EQ(core.work, CdBurnCore::Work::None);
  EXPECT_EQ(core.progressStatic, "Process Aborted: " + b.why);
  EXPECT_EQ(core.gaugePos, 0);

  // BURN of an empty project after a good write.
  b.refuse = false;
  write();
  EXPECT_EQ(core.gaugePos, core.gaugeMax);
  b.files.clear();
  core.burnDisc();
  EXPECT_EQ(core.progressStatic, "Nothing to write: the project is empty");
  EXPECT_EQ(core.gaugePos, 0);

  // A refusal the writer does not explain borrows no earlier line.
  b.files.emplace_back("/", "/data/a.avi");
  b.refuse = true;
  b.why.clear();
  core.burnDisc();
  EXPECT_EQ(core.progressStatic, "Process Aborted");
}

// The status line tells the drive now chosen: what the drive left said (a
// refused import, a refused write, a write's result) is not about the disc
// in the other.
TEST(CdBurnRules, TheStatusLineBelongsToTheDriveChosen) {
  const std::string past = "1 of its files lies past the end of what the disc can give (block 40): /sub/b.bin";
  const struct {
    const char* what;
    std::function<void(CdBurnCore&, RefusingBurner&)> act;
    std::string said;
  } cases[] = {
      {"a refused import",
       [&](CdBurnCore& core, RefusingBurner& b) {
         b.importFails = true;
         b.importRefusal = {"Session 1 was not imported: " + past};
         core.importSession(0);
       },
       "Session 1 was not imported: " + past},
      {"a refused write",
       [](CdBurnCore& core, RefusingBurner& b) {
         b.refuse = true;
         core.burnDisc();
       },
       "Process Aborted: the disc holds /proj/report.txt: import the last session before writing"},
      {"a write's result",
       [](CdBurnCore& core, RefusingBurner&) {
         core.burnDisc();
         core.tick();
       },
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell::ScriptedUi ui;
    RefusingBurner b;
    b.drives = {"drive A", "drive B"};
    CdBurnCore core(&b, ui);
    core.show();
    b.files.emplace_back("/", "/data/a.avi");
    c.act(core, b);
    ASSERT_EQ(core.progressStatic, c.said);
    core.deviceChange(1);
    EXPECT_EQ(core.device, 1);
    EXPECT_EQ(core.progressStatic, "");
  }
}

// ---- over libburn, a file as the drive ----

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class CdBurnOnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen_cdburn_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    iso_ = dir_ / "disc.iso";
    data_ = dir_ / "data";
    fs::create_directories(data_ / "inner");
    std::ofstream(data_ / "inner" / "a.txt") << "alpha";
    std::ofstream(data_ / "one.bin", std::ios::binary) << std::string(1536, 'x');
    std::ofstream(data_ / "zero.bin", std::ios::binary).flush();
    setenv("ZENTARO_BURN_DRIVES", ("stdio:" + iso_.string()).c_str(), 1);
    burner_ = burn::OpenDiscBurner();
    ASSERT_TRUE(burner_);
    core_ = std::make_unique<CdBurnCore>(burner_.get(), ui_);
    core_->show();
    // The file drive is the last listed.
    core_->deviceChange(static_cast<int>(core_->deviceNames.size()) - 1);
  }
  void TearDown() override {
    core_.reset();
    burner_.reset();
    unsetenv("ZENTARO_BURN_DRIVES");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void RunUntilIdle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      core_->tick();
    } while (core_->work != CdBurnCore::Work::None && std::chrono::steady_clock::now() < end);
  }

  fs::path dir_, iso_, data_;
  shell::ScriptedUi ui_;
  std::unique_ptr<burn::DiscBurner> burner_;
  std::unique_ptr<CdBurnCore> core_;
};

TEST_F(CdBurnOnFile, ProjectBurnImportAndErase) {
  EXPECT_EQ(core_->driveLetters.back(), "stdio:" + iso_.string());
  EXPECT_TRUE(core_->burnEnabled);
  EXPECT_EQ(core_->speeds, std::vector<std::string>{"Max"});
  const burn::DriveCaps caps = core_->capabilities();
  EXPECT_TRUE(caps.readDvdRam && caps.writeDvdRam && caps.writeTest);

  core_->addLocal("/", {data_.string()});
  std::vector<CdBurnCore::Item> items = core_->list("/data");
  ASSERT_EQ(items.size(), 3u);
  for (const auto& i : items) {
    if (i.name == "one.bin") {
      EXPECT_EQ(i.size, "2 KB");
    }
    if (i.name == "zero.bin") {
      EXPECT_EQ(i.size, "0 KB");
    }
    if (i.name == "inner") {
      EXPECT_EQ(i.image, 0);
    }
    if (!i.folder) {
      EXPECT_EQ(i.image, 5);
    }
  }
  // "Create Folder": Cancel adds nothing; a name adds the folder.
  ui_.answerInput(std::nullopt);
  EXPECT_FALSE(core_->createFolder("/"));
  ui_.answerInput(std::string("New Folder"));
  EXPECT_TRUE(core_->createFolder("/"));
  EXPECT_EQ(core_->subFolders("/"), (std::vector<std::string>{"New Folder", "data"}));
  core_->deleteItems("/", {"New Folder"});
  EXPECT_EQ(core_->subFolders("/"), std::vector<std::string>{"data"});

  ASSERT_TRUE(core_->renameRoot("ARCHIVE"));
  core_->burnDisc();
  EXPECT_EQ(core_->work, CdBurnCore::Work::Writing);
  EXPECT_FALSE(core_->mayClose());
  EXPECT_EQ(core_->progressStatic, "Busy - press ABORT to stop");
  RunUntilIdle();
  EXPECT_EQ(core_->progressStatic, "Write successful");
  EXPECT_NE(std::find(core_->memo.begin(), core_->memo.end(), ">>> EJECT MEDIUM COMMAND DONE."), core_->memo.end());
  EXPECT_NE(Shell("isoinfo -d -i " + iso_.string()).find("Volume id: ARCHIVE"), std::string::npos);

  // Import: the session list, then the entries loaded from the disc.
  std::optional<CdBurnCore::SessionInfo> info = core_->sessionInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sessions, std::vector<std::string>{"[Session 1]"});
  EXPECT_EQ(info->discType, "stdio file");
  core_->clearProject("/");
  EXPECT_TRUE(core_->list("/").empty());
  core_->importSession(0);
  items = core_->list("/data");
  ASSERT_EQ(items.size(), 3u);
  for (const auto& i : items) EXPECT_EQ(i.image, i.folder ? 7 : 6) << i.name;

  // Quick erase, No first: nothing changes.
  ui_.answerQuestion(false);
  core_->erase(true);
  EXPECT_EQ(core_->work, CdBurnCore::Work::None);
  EXPECT_EQ(ui_.shown[ui_.shown.size() - 2].text, "Want to Quick Erase the Disc ?");
  EXPECT_EQ(Shell("xorriso -indev stdio:" + iso_.string() + " -toc").find("is blank"), std::string::npos);
  ui_.answerQuestion(true);
  core_->erase(true);
  RunUntilIdle();
  EXPECT_NE(std::find(core_->memo.begin(), core_->memo.end(), ">>> ERASE PROCESS DONE"), core_->memo.end());
  EXPECT_EQ(core_->progressStatic.rfind("Erase successful: the disc reads blank", 0), 0u) << core_->progressStatic;
  EXPECT_NE(Shell("xorriso -indev stdio:" + iso_.string() + " -toc").find("is blank"), std::string::npos);
  EXPECT_NE(core_->availableSpace.find("Available Disk Space : "), std::string::npos);
  EXPECT_EQ(core_->sizest.rfind("Size : ", 0), 0u);
  info = core_->sessionInfo();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->sessions.empty());
}

// A drive that cannot be taken (a file drive whose folder is not there, or
// is a file; a device that is not there) says why in the status line once
// chosen, and BURN, still pressable, says it again and writes nothing. A
// file drive whose folder is there is written.
TEST(CdBurnDrives, ADriveThatCannotBeUsedSaysWhy) {
  char tmpl[] = "/tmp/zen_cdburn_drives_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "plain.txt") << "a file, not a folder";
  std::ofstream(dir / "one.bin", std::ios::binary) << std::string(1536, 'x');
  const struct {
    const char* what;
    std::string address;
    std::string said;  // the status line; a device's reason is libburn's, only its start is compared
  } rows[] = {
      {"a file drive whose folder does not exist", "stdio:" + (dir / "no" / "such" / "disc.iso").string(),
       "The drive stdio:" + (dir / "no" / "such" / "disc.iso").string() + " cannot be used: the folder " +
           (dir / "no" / "such").string() + " does not exist"},
      {"a file drive whose folder is a file", "stdio:" + (dir / "plain.txt" / "disc.iso").string(),
       "The drive stdio:" + (dir / "plain.txt" / "disc.iso").string() + " cannot be used: " +
           (dir / "plain.txt").string() + " is not a folder"},
      {"a device that is not there", (dir / "no-such-device").string(),
       "The drive " + (dir / "no-such-device").string() + " cannot be used: Cannot open drive " +
           (dir / "no-such-device").string()},
      {"a file drive whose folder is there", "stdio:" + (dir / "disc.iso").string(), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    setenv("ZENTARO_BURN_DRIVES", row.address.c_str(), 1);
    std::unique_ptr<burn::DiscBurner> burner = burn::OpenDiscBurner();
    ASSERT_TRUE(burner);
    shell::ScriptedUi ui;
    CdBurnCore core(burner.get(), ui);
    core.show();
    core.deviceChange(static_cast<int>(core.deviceNames.size()) - 1);
    ASSERT_EQ(core.driveLetters.back(), row.address);
    const bool device = row.address.rfind("stdio:", 0) != 0;
    if (device) {
      EXPECT_EQ(core.progressStatic.rfind(row.said, 0), 0u) << core.progressStatic;
    } else {
      EXPECT_EQ(core.progressStatic, row.said);
    }
    EXPECT_EQ(core.discButtonsEnabled, row.said.empty());
    EXPECT_TRUE(core.burnEnabled);
    core.addLocal("/", {(dir / "one.bin").string()});
    const std::string chosen = core.progressStatic;
    core.burnDisc();
    if (row.said.empty()) {
      EXPECT_EQ(core.work, CdBurnCore::Work::Writing);
      const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      while (core.work != CdBurnCore::Work::None && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        core.tick();
      }
      EXPECT_EQ(core.progressStatic, "Write successful");
    } else {
      EXPECT_EQ(core.work, CdBurnCore::Work::None);
      EXPECT_EQ(core.progressStatic, "Process Aborted: " + chosen);
      EXPECT_FALSE(fs::exists(row.address.substr(device ? 0 : 6)));
    }
  }
  unsetenv("ZENTARO_BURN_DRIVES");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(CdBurnOnFile, LoadAndEjectWriteTheirLines) {
  core_->load();
  core_->eject();
  EXPECT_NE(std::find(core_->memo.begin(), core_->memo.end(), ">>> LOAD MEDIUM COMMAND DONE."), core_->memo.end());
  EXPECT_NE(std::find(core_->memo.begin(), core_->memo.end(), ">>> EJECT MEDIUM COMMAND DONE."), core_->memo.end());
}

}  // namespace
}  // namespace zen::channels
