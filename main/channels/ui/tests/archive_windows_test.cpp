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
#include <QTreeWidget>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "zen/channels/ui/cd_burn_form.h"
#include "zen/channels/ui/splice_forms.h"
#include "zen/shell/scripted_ui.h"

using namespace zen;
using namespace zen::channels;
namespace fs = std::filesystem;

namespace {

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
  const int last = form.ComboBoxEx1->count() - 1;
  ASSERT_GE(last, 0);
  EXPECT_EQ(form.ComboBoxEx1->itemText(last).toStdString(), "stdio:" + (dir_ / "disc.iso").string());
  form.ComboBoxEx1->setCurrentIndex(last);
  emit form.ComboBoxEx1->activated(last);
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
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (form.core.work != CdBurnCore::Work::None && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QApplication::processEvents();
    form.core.tick();
    form.refresh();
  }
  EXPECT_EQ(form.ProgressStatic->text(), "Write successful");

  std::optional<CdBurnCore::SessionInfo> info = form.core.sessionInfo();
  ASSERT_TRUE(info);
  ImportSessionDialog import(*info, &form);
  ASSERT_EQ(import.sessions->count(), 1);
  EXPECT_EQ(import.sessions->item(0)->text(), "[Session 1]");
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
