// The burning windows offscreen, over libburn with a file as the drive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "zen/burn/fake_burner.h"
#include "zen/burn/xorriso_toc.h"
#include "zen/channels/ui/cd_burn_form.h"
#include "zen/channels/ui/splice_forms.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::channels;
namespace fs = std::filesystem;

namespace {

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

class ArchiveGui : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen_archive_gui_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "Test 17" / "channels");
    std::ofstream(dir_ / "Test 17" / "channels" / "ch1.dat") << std::string(4000, 'c');
    std::ofstream(dir_ / "Test 17" / "report.txt") << "report";
    setenv("ZENTARO_BURN_DRIVES", ("stdio:" + (dir_ / "disc.iso").string()).c_str(), 1);
    burner_ = burn::OpenDiscBurner();
    ASSERT_TRUE(burner_);
    shots_ = fs::path(ZEN_BINARY_DIR) / "screenshots";
    fs::create_directories(shots_);
  }
  void TearDown() override {
    burner_.reset();
    unsetenv("ZENTARO_BURN_DRIVES");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Picks the last drive listed, the file drive of ZENTARO_BURN_DRIVES, as
  // a choice in the drive list does; false when none is listed.
  static bool ChooseTheLastDrive(TCDBurnForm& form) {
    const int last = form.ComboBoxEx1->count() - 1;
    if (last < 0) return false;
    form.ComboBoxEx1->setCurrentIndex(last);
    emit form.ComboBoxEx1->activated(last);
    return true;
  }
  // Serves the window as its timer would until the writer's work ends.
  static void RunUntilIdle(TCDBurnForm& form) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (form.core.work != CdBurnCore::Work::None && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      QApplication::processEvents();
      form.core.tick();
      form.refresh();
    }
  }
  void Shoot(QWidget& w, const char* name) {
    w.show();
    QApplication::processEvents();
    const QPixmap p = w.grab();
    EXPECT_FALSE(p.isNull()) << name;
    EXPECT_TRUE(p.save(QString::fromStdString((shots_ / name).string()))) << name;
  }

  fs::path dir_, shots_;
  shell::ScriptedUi ui_;
  std::unique_ptr<burn::DiscBurner> burner_;
};

TEST_F(ArchiveGui, BurnWindowBuildsBurnsAndImports) {
  TCDBurnForm form(burner_.get(), ui_);
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(ChooseTheLastDrive(form));
  EXPECT_EQ(form.ComboBoxEx1->currentText().toStdString(), "stdio:" + (dir_ / "disc.iso").string());
  EXPECT_TRUE(form.bBurn->isEnabled());
  EXPECT_EQ(form.cbSpeed->count(), 1);
  EXPECT_EQ(form.cbSpeed->itemText(0), "Max");

  form.addLocal({QString::fromStdString((dir_ / "Test 17").string())});
  QTreeWidgetItem* root = form.CDTreeView->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0), "Test 17");
  root->setText(0, "ARCHIVE");
  EXPECT_EQ(form.core.volumeLabel, "ARCHIVE");
  // Only the root is renamed, and not beyond 32 characters.
  root->setText(0, QString(33, 'X'));
  EXPECT_EQ(root->text(0), "ARCHIVE");
  form.CDTreeView->setCurrentItem(root->child(0));
  ASSERT_EQ(form.ListView1->topLevelItemCount(), 2);
  Shoot(form, "cd_burn.png");

  form.CDTreeView->setCurrentItem(root);
  form.bBurn->click();
  // Close is refused while writing.
  EXPECT_FALSE(form.close());
  EXPECT_EQ(form.ProgressStatic->text(), "Busy - press ABORT to stop");
  RunUntilIdle(form);
  EXPECT_EQ(form.ProgressStatic->text(), "Write successful");

  std::optional<CdBurnCore::SessionInfo> info = form.core.sessionInfo();
  ASSERT_TRUE(info);
  ImportSessionDialog import(*info, &form);
  ASSERT_EQ(import.sessions->count(), 1);
  EXPECT_EQ(import.sessions->item(0)->text(), "[Session 1]");
  EXPECT_EQ(import.chosen(), 0);  // the newest session, chosen as the dialog opens
  EXPECT_EQ(import.focusWidget(), import.sessions) << "the keys move the choice from the first show";
  import.sessions->clearSelection();
  EXPECT_EQ(import.chosen(), -1);  // OK with nothing selected imports nothing
  import.sessions->setCurrentRow(0);
  EXPECT_EQ(import.chosen(), 0);
  Shoot(import, "cd_import_session.png");

  TCDCapsFrm caps(form.core.deviceNames.back(), form.core.capabilities(), NumberSeparators{}, &form);
  Shoot(caps, "cd_device_capabilities.png");
  int ticked = 0;
  for (QCheckBox* b : caps.findChildren<QCheckBox*>()) {
    EXPECT_FALSE(b->isEnabled());
    if (b->isChecked()) ++ticked;
  }
  EXPECT_EQ(ticked, 3);  // DVD-RAM read and write, test write
  EXPECT_TRUE(form.close());
}

// "Import Session" opens with the newest session chosen and the focus on
// it, so OK imports that one. A refused import says why, in its box and in
// the status line; Cancel then leaves that line; OK with no session chosen
// imports nothing and says so in place of the refusal.
TEST_F(ArchiveGui, ImportSessionChoosesTheNewestAndSaysWhatItDid) {
  // The writer's double, refusing as the writer does: the libraries'
  // messages first, its reason last.
  burn::FakeBurner b;
  b.importRefusal = {"WARNING : Chain of ISO session headers broken at #3, LBA 224s",
                     "Session 3 could not be read: Failed to read block 224"};
  b.sessions = 3;
  TCDBurnForm form(&b, ui_);
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(ChooseTheLastDrive(form));
  auto imports = [&] { return std::count(b.calls.begin(), b.calls.end(), "ImportSession 3"); };
  // "Import Session" pressed; `answer` acts in the dialog once it is up.
  auto press = [&](const std::function<void(ImportSessionDialog&)>& answer) {
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = dynamic_cast<ImportSessionDialog*>(QApplication::activeModalWidget());
      if (!d || answered) return;
      answered = true;
      answer(*d);
    });
    poll.start(5);
    form.BitBtn1->click();
    poll.stop();
    return answered;
  };

  b.importFails = true;
  ASSERT_TRUE(press([&](ImportSessionDialog& d) {
    EXPECT_EQ(d.sessions->count(), 3);
    EXPECT_EQ(d.sessions->currentRow(), 2);
    EXPECT_TRUE(d.sessions->currentItem() && d.sessions->currentItem()->isSelected());
    EXPECT_EQ(d.focusWidget(), d.sessions);
    Shoot(d, "cd_import_session_newest.png");
    d.accept();
  }));
  EXPECT_EQ(imports(), 1);
  const std::string reason = "Session 3 could not be read: Failed to read block 224";
  ASSERT_FALSE(ui_.shown.empty());
  EXPECT_EQ(ui_.shown.back().kind, "error");
  EXPECT_EQ(ui_.shown.back().text, "Error Getting Session Info\n" + reason);
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Session 3 was not imported: " + reason);
  Shoot(form, "cd_burn_import_refused.png");

  const size_t boxes = ui_.shown.size();
  ASSERT_TRUE(press([](ImportSessionDialog& d) { d.reject(); }));
  EXPECT_EQ(imports(), 1);
  EXPECT_EQ(ui_.shown.size(), boxes);
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Session 3 was not imported: " + reason);

  ASSERT_TRUE(press([](ImportSessionDialog& d) {
    d.sessions->clearSelection();
    d.accept();
  }));
  EXPECT_EQ(imports(), 1);
  EXPECT_EQ(ui_.shown.size(), boxes);
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "No session chosen: nothing was imported");

  b.importFails = false;
  ASSERT_TRUE(press([](ImportSessionDialog& d) { d.accept(); }));
  EXPECT_EQ(imports(), 2);
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Session 3 imported");
  EXPECT_TRUE(form.close());
}

// After every write (and the eject that follows it) the window shows what
// the writer's project holds: an imported project read through the disc
// that went away is empty, and says so; BURN of an empty project writes no
// session; adds of names already there say so and change nothing.
TEST_F(ArchiveGui, AfterAWriteTheWindowShowsTheWritersProject) {
  TCDBurnForm form(burner_.get(), ui_);
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(ChooseTheLastDrive(form));
  const std::string iso = (dir_ / "disc.iso").string();
  auto sessions = [&] { return static_cast<int>(burn::XorrisoSessions(Shell("xorriso -indev stdio:" + iso + " -toc")).size()); };
  auto burn = [&] {
    form.bBurn->click();
    RunUntilIdle(form);
  };
  QTreeWidgetItem* root = form.CDTreeView->topLevelItem(0);
  auto select = [&](const QString& path) {
    for (QTreeWidgetItemIterator it(form.CDTreeView); *it; ++it)
      if ((*it)->data(0, Qt::UserRole + 1).toString() == path) form.CDTreeView->setCurrentItem(*it);
  };
  auto listed = [&] {
    QStringList names;
    for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) names << form.ListView1->topLevelItem(i)->text(0);
    return names.join(",").toStdString();
  };

  form.addLocal({QString::fromStdString((dir_ / "Test 17").string())});
  burn();
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Write successful");
  EXPECT_GT(form.Gauge1->maximum(), 0);
  EXPECT_EQ(form.Gauge1->value(), form.Gauge1->maximum());
  EXPECT_EQ(form.sizest->text().left(7), "Size : ");
  ASSERT_EQ(sessions(), 1);

  // The same folder again: every file inside is already in the project.
  form.CDTreeView->setCurrentItem(root);
  const std::string before = listed();
  ui_.shown.clear();
  form.addLocal({QString::fromStdString((dir_ / "Test 17").string())});
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].kind, "warning");
  EXPECT_EQ(ui_.shown[0].text,
            "Not added to the project (2):\n"
            "ch1.dat in /Test 17/channels: a file of that name is already in that folder of the project\n"
            "report.txt in /Test 17: a file of that name is already in that folder of the project");
  EXPECT_EQ(listed(), before);
  ASSERT_EQ(root->childCount(), 1);

  // Import session 1, add a file beside it and burn: session 2 holds both.
  form.core.clearProject("/");
  form.core.importSession(0);
  form.refresh();
  ASSERT_EQ(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0), "Test 17");
  std::ofstream(dir_ / "extra.txt") << "extra";
  form.addLocal({QString::fromStdString((dir_ / "extra.txt").string())});
  EXPECT_EQ(listed(), "Test 17,extra.txt");
  // A name the disc's folder holds is not added, and the box says where.
  select("/Test 17");
  ui_.shown.clear();
  form.addLocal({QString::fromStdString((dir_ / "Test 17" / "report.txt").string())});
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_EQ(ui_.shown[0].text,
            "Not added to the project:\nreport.txt in /Test 17: a file of that name is already in that folder on the disc");
  EXPECT_EQ(listed(), "channels,report.txt");
  form.CDTreeView->setCurrentItem(root);
  burn();
  EXPECT_EQ(form.ProgressStatic->text().toStdString(),
            "Write successful. The project held entries of the disc and was cleared");
  EXPECT_EQ(sessions(), 2);
  const std::string files = Shell("xorriso -indev stdio:" + iso + " -find / -type f");
  EXPECT_NE(files.find("/extra.txt"), std::string::npos) << files;
  EXPECT_NE(files.find("/Test 17/report.txt"), std::string::npos) << files;
  // The eject dropped the imported project: the window shows it empty.
  EXPECT_EQ(root->childCount(), 0);
  EXPECT_EQ(form.ListView1->topLevelItemCount(), 0);
  EXPECT_EQ(form.Gauge1->value(), form.Gauge1->maximum());
  Shoot(form, "cd_burn_after_write.png");

  // BURN of the empty project: no session.
  form.bBurn->click();
  EXPECT_EQ(form.core.work, CdBurnCore::Work::None);
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Nothing to write: the project is empty");
  EXPECT_EQ(sessions(), 2);
  EXPECT_TRUE(form.close());
}

// An import keeps the project's own entries: a folder of the project merges
// into the disc's folder of its name, a name the disc's folder holds is left
// out and named in one box, and BURN then puts the new name beside the
// disc's entry, which stays as it was.
TEST_F(ArchiveGui, AnImportKeepsTheProjectsOwnEntries) {
  // What the list shows when the box comes: the project after the import.
  struct WatchedUi : shell::ScriptedUi {
    std::function<void()> atWarning;
    void Warning(const std::string& t) override {
      if (atWarning) atWarning();
      ScriptedUi::Warning(t);
    }
  } ui;
  TCDBurnForm form(burner_.get(), ui);
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(ChooseTheLastDrive(form));
  const std::string iso = (dir_ / "disc.iso").string();
  auto burn = [&] {
    form.bBurn->click();
    RunUntilIdle(form);
  };
  auto listed = [&] {
    QStringList names;
    for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) names << form.ListView1->topLevelItem(i)->text(0);
    names.sort();
    return names.join(",").toStdString();
  };
  // The disc: /proj/report.txt.
  fs::create_directories(dir_ / "old" / "proj");
  std::ofstream(dir_ / "old" / "proj" / "report.txt") << "the disc's report";
  form.addLocal({QString::fromStdString((dir_ / "old" / "proj").string())});
  burn();
  ASSERT_EQ(form.ProgressStatic->text().toStdString(), "Write successful");
  form.core.clearProject("/");
  form.refresh();

  // The project: proj/ with a report.txt of its own and x.txt.
  fs::create_directories(dir_ / "proj");
  std::ofstream(dir_ / "proj" / "report.txt") << "a new report";
  std::ofstream(dir_ / "proj" / "x.txt") << "x";
  form.addLocal({QString::fromStdString((dir_ / "proj").string())});
  ui.shown.clear();
  int projImageUnderTheBox = -1;
  ui.atWarning = [&] {
    const QList<QTreeWidgetItem*> proj = form.ListView1->findItems("proj", Qt::MatchExactly);
    if (proj.size() == 1) projImageUnderTheBox = proj[0]->data(0, Qt::UserRole + 1).toInt();
  };
  form.core.importSession(0);
  form.refresh();
  EXPECT_EQ(projImageUnderTheBox, 7) << "the box stands over the project as the import left it";
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].kind, "warning");
  EXPECT_EQ(ui.shown[0].text,
            "Left out of the project by the import:\n"
            "report.txt in /proj: a file of that name is already in that folder on the disc");
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Session 1 imported: 1 entry of the project left out");
  QTreeWidgetItem* root = form.CDTreeView->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 1);
  form.CDTreeView->setCurrentItem(root->child(0));
  EXPECT_EQ(listed(), "report.txt,x.txt");
  for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = form.ListView1->topLevelItem(i);
    EXPECT_EQ(item->data(0, Qt::UserRole + 1).toInt(), item->text(0) == "report.txt" ? 6 : 5)
        << item->text(0).toStdString();
  }

  form.CDTreeView->setCurrentItem(root);
  burn();
  EXPECT_EQ(form.ProgressStatic->text().left(16), "Write successful");
  Shell("xorriso -osirrox on -indev stdio:" + iso + " -extract /proj/report.txt " + (dir_ / "report.back").string() +
        " -extract /proj/x.txt " + (dir_ / "x.back").string());
  auto slurp = [](const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(slurp(dir_ / "report.back"), "the disc's report");
  EXPECT_EQ(slurp(dir_ / "x.back"), "x");
  EXPECT_TRUE(form.close());
}

// The writer's double whose write ends only once let go.
struct HeldWrite : burn::FakeBurner {
  bool held = true;
  std::vector<burn::BurnEvent> Poll() override {
    if (writing && held) return {};
    return FakeBurner::Poll();
  }
};

// The buffer bars show the write in progress, and empty buffers once it
// has failed.
TEST(ArchiveBars, AFailedWriteLeavesTheBuffersEmpty) {
  shell::ScriptedUi ui;
  HeldWrite b;
  b.bufferSize = 1000;
  b.bufferFree = 400;
  b.writeSucceeds = false;
  TCDBurnForm form(&b, ui);
  form.show();
  QApplication::processEvents();
  b.files.emplace_back("/", "/data/a.avi");
  form.bBurn->click();
  ASSERT_EQ(form.core.work, CdBurnCore::Work::Writing);
  form.core.tick();
  form.refresh();
  EXPECT_EQ(form.pBuf->value(), 50);
  EXPECT_EQ(form.pHBuf->value(), 60);
  b.held = false;
  form.core.tick();
  form.refresh();
  EXPECT_EQ(form.ProgressStatic->text(), "write failed");
  EXPECT_EQ(form.pBuf->value(), 0);
  EXPECT_EQ(form.pHBuf->value(), 0);
}

// The window holds still whatever its status line says: one line, two,
// or a reason longer than two lines of its large font (which then takes a
// smaller one, whole); nothing below the line moves.
TEST(ArchiveBars, TheStatusLineHoldsWhatItSaysAndTheWindowStill) {
  shell::ScriptedUi ui;
  burn::FakeBurner b;
  TCDBurnForm form(&b, ui);
  form.show();
  QApplication::processEvents();
  auto below = [&] { return form.ShellTreeView1->mapTo(&form, QPoint(0, 0)).y(); };
  const int before = below();
  const std::string reason =
      "Process Aborted: The disc holds data that is not an ISO 9660 disc: a partition table at block 0, erase it "
      "first";
  for (const std::string& text : {std::string("Write successful"), reason, reason + ". " + reason}) {
    SCOPED_TRACE(text);
    form.core.progressStatic = text;
    form.refresh();
    QApplication::processEvents();
    EXPECT_EQ(below(), before) << "the window below the status line moved";
    const QRect room = form.ProgressStatic->contentsRect();
    const QRect needs = form.ProgressStatic->fontMetrics().boundingRect(QRect(0, 0, room.width(), 1 << 20),
                                                                       Qt::TextWordWrap, form.ProgressStatic->text());
    EXPECT_LE(needs.height(), room.height()) << "the status line is cut";
  }
}

// A file drive whose folder does not exist: the status line says why it
// cannot be used once it is chosen, the disc's buttons are off, and BURN,
// still on, says it again rather than do nothing.
TEST_F(ArchiveGui, ADriveWhoseFolderDoesNotExistSaysWhy) {
  const std::string folder = (dir_ / "no" / "such").string();
  setenv("ZENTARO_BURN_DRIVES", ("stdio:" + folder + "/disc.iso").c_str(), 1);
  std::unique_ptr<burn::DiscBurner> burner = burn::OpenDiscBurner();
  ASSERT_TRUE(burner);
  TCDBurnForm form(burner.get(), ui_);
  form.show();
  QApplication::processEvents();
  ASSERT_TRUE(ChooseTheLastDrive(form));
  const std::string why =
      "The drive stdio:" + folder + "/disc.iso cannot be used: the folder " + folder + " does not exist";
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), why);
  EXPECT_FALSE(form.bQErase->isEnabled());
  EXPECT_FALSE(form.BitBtn1->isEnabled());
  ASSERT_TRUE(form.bBurn->isEnabled());
  form.addLocal({QString::fromStdString((dir_ / "Test 17" / "report.txt").string())});
  form.bBurn->click();
  EXPECT_EQ(form.core.work, CdBurnCore::Work::None);
  EXPECT_EQ(form.ProgressStatic->text().toStdString(), "Process Aborted: " + why);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ArchiveGui, NoLibrariesSayNotInitialized) {
  TCDBurnForm form(nullptr, ui_);
  form.show();
  QApplication::processEvents();
  EXPECT_EQ(form.ProgressStatic->text(), "NotInitialized");
  EXPECT_FALSE(form.bBurn->isEnabled());
  EXPECT_FALSE(form.bQErase->isEnabled());
}

class NoHost : public SpliceHost {
 public:
  int OpenMovie(const std::string&) override { return 1; }
  void SetNewestTiming(int, int) override {}
};

TEST_F(ArchiveGui, SpliceWindows) {
  shell::Settings s;
  s.RLXDBPath = (dir_ / "splice.db").string();
  s.RLXMediaPath = (dir_ / "media").string();
  fs::create_directories(dir_ / "media");
  const std::string movie = (dir_ / "media" / "ev.avi").string();
  ASSERT_EQ(std::system((std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/make_avi.py '" + movie +
                         "' --frames 2 --size 64x48 >/dev/null").c_str()),
            0);
  NoHost host;
  {
    SpliceDb db(s.RLXDBPath);
    db.machines();  // created on first use
    const char* when[] = {"2024-03-05 08:00:00.000", "2024-03-05 09:30:00.000", "2024-03-06 10:15:00.000"};
    for (int i = 0; i < 3; ++i) {
      SpliceEvent e;
      e.machine = i == 2 ? "line2" : "line1";
      e.triggerDt = when[i];
      e.process = "winding";
      e.status = i == 1 ? 1 : 0;
      e.mediaFile = "ev.avi";
      e.sps = 500;
      db.insert(e);
    }
  }
  TRLXMainForm form(s, ui_, host, "", nullptr);
  EXPECT_EQ(form.windowTitle(), "Splice Monitor");
  form.start();
  EXPECT_EQ(form.ListView1->topLevelItemCount(), 3);
  EXPECT_EQ(form.Rate->text(), "67%");
  EXPECT_EQ(form.ItemSelected->text(), "Item Selected : 1");
  EXPECT_FALSE(form.AddBut->isEnabled());
  EXPECT_FALSE(form.PrefsBut->isEnabled());
  Shoot(form, "splice_monitor.png");

  TRLXAddFrm add(form.core.addMachines(), form.core.addProcesses(), &form);
  add.DataFileEdit->setText(QString::fromStdString(movie));
  add.showPreview();
  add.Mcombo->setEditText("line9");
  EXPECT_EQ(add.request().machine, "line9");
  EXPECT_EQ(add.request().fps, "500");
  EXPECT_EQ(add.Scombo->currentText(), "Pass");
  Shoot(add, "splice_add_record.png");
  TRLXAutoForm auth(&form);
  Shoot(auth, "splice_authorize.png");
  TRLXStatForm stat(2, 1, &form);
  EXPECT_EQ(stat.chosen(), 1);
  Shoot(stat, "splice_update_status.png");
}

}  // namespace

// The application object comes from graph_window_test.cpp's main(), which
// this executable shares.
