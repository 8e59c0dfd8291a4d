// Test data sets in the program, offscreen: opening, the tree and the MME
// toolbar, movie and photo sets, and screenshots of every data-set window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include "main_window_fixture.h"
#include "media_fixture.h"
#include "zen/app/ui/data_sets.h"
#include "zen/app/ui/main_window.h"
#include "zen/app/ui/qt_ui.h"
#include "zen/channels/ui/series_math_dialog.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/datasets/ui/mme_dialogs.h"
#include "zen/datasets/ui/mme_tree_view.h"
#include "zen/shell/scripted_ui.h"

// A namespace of its own: the file's helpers share names with its
// neighbours' in the same unity batch.
namespace data_sets_gui_test {

using namespace zen;
using namespace zen::app;
using zen::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The one application object of the executable, which the other windows'
// tests share.
QApplication& App() { return zen::test::GuiApplication("zen_app_datasets_tests"); }

// One generated data set for every test.
const fs::path& MmeSet() {
  // Static, so the folder lives until the program ends and the tests share it. It must be declared
  // before made, whose initialiser writes into it.
  static TempDir dir;
  // The generator runs on the first call only, but its result is kept, so each later caller also
  // reports a failed generation.
  static bool made = [] {
    const std::string cmd = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/mmegen.py '" +
                            dir.path.string() + "' --test T0815 --upper --samples 200 > /dev/null";
    return std::system(cmd.c_str()) == 0;
  }();
  EXPECT_TRUE(made);
  return dir.path;
}

// Modal dialogs are recorded and answered by the test.
struct Dialogs {
  std::vector<QString> titles;
  // Rejects by default, so a dialog that a test did not expect is recorded and cannot block the
  // run.
  std::function<int(QDialog&)> answer = [](QDialog&) { return int(QDialog::Rejected); };
  Dialogs() {
    // The runner is shared by the whole process and now captures this object, so the destructor
    // has to put a plain exec() back before the object is gone.
    datasets::DataSetDialogRunner() = [this](QDialog& d) {
      titles.push_back(d.windowTitle());
      return answer(d);
    };
    TABgraph::DialogRunner() = [this](QDialog& d) {
      titles.push_back(d.windowTitle());
      return answer(d);
    };
  }
  ~Dialogs() {
    datasets::DataSetDialogRunner() = [](QDialog& d) { return d.exec(); };
    TABgraph::DialogRunner() = [](QDialog& d) { return d.exec(); };
  }
};

// A main window on settings, registry and configuration of its own, with its dialogs caught by
// Dialogs. The helpers reach the tree by the visible text of its items.
struct Gui {
  TempDir dir;
  shell::Settings settings;
  shell::ScriptedUi ui;
  Dialogs dialogs;
  std::unique_ptr<MainWindow> mw;
  Gui() {
    // The application object must exist before the first widget is made.
    App();
    // Set before the main window is built, so that whatever it looks up through these variables
    // lands in the test's folder.
    setenv("ZENTARO_REGISTRY", (dir.path / "registry.db").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path / "cfg").c_str(), 1);
    settings.DefVidFPS = 25;
    settings.MMETSORTBY = 2;
    settings.MMETPreviewHeight = 180;
    settings.MMETTreeWidth = 240;
    settings.Tempfldr = dir.path / "tmp";
    mw = std::make_unique<MainWindow>(settings, ui);
    mw->resize(1100, 760);
    mw->show();
  }
  ~Gui() {
    // Iterates over a copy, because closing a graph can change the workspace's own list.
    for (TABgraph* g : std::vector<TABgraph*>(mw->workspace().graphs)) {
      // Without this, closing could stop to ask the user.
      g->setAskOnClose(false);
      g->close();
    }
    mw->closeAllWindows();
    // Objects given to deleteLater() wait for an event loop, which is not running here. Their
    // deletion is delivered by hand, once while the main window still exists and once more after
    // it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mw.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  DataSetDesk& desk() { return *mw->dataSets(); }
  datasets::MMETreeView* tree() { return desk().treeView(); }
  void open() { mw->dispatcher().OpenMedia((MmeSet() / "T0815.MME").string()); }
  // Searches all levels for the exact text and returns the first match, or null when there is
  // none.
  QTreeWidgetItem* find(const QString& text) {
    auto items = tree()->tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.front();
  }
  // Replaces the selection. A text that is not in the tree is skipped silently, so a misspelt name
  // shows up only in the checks that follow.
  void select(std::initializer_list<QString> texts) {
    tree()->tree()->clearSelection();
    for (const QString& t : texts)
      if (QTreeWidgetItem* it = find(t)) it->setSelected(true);
  }
};

// A palette over the tree's panel steps aside when the tree first shows; one
// elsewhere stays put.
TEST(DataSetsInProgram, TheTreePushesThePaletteAside) {
  struct Palette : ToolsLink {
    ToolsGeometry g;
    int moves = 0;
    void windowActivated(VideoWindowCore*) override {}
    void windowClosing(VideoWindowCore*) override {}
    void overlayAttached(VideoWindowCore*) override {}
    void overlayRemoved(VideoWindowCore*) override {}
    void setPaletteVisible(bool) override {}
    bool paletteVisible() const override { return true; }
    ToolsGeometry paletteGeometry() const override { return g; }
    void movePalette(int x, int y) override {
      g.x = x;
      g.y = y;
      ++moves;
    }
  };
  // Offset 5 puts the palette inside the tree's 230 pixels, so it must move once, to left + 240,
  // and keep its y of 77. Offset 400 lies clear of the tree and must cause no move.
  for (const int offset : {5, 400}) {
    Gui g;
    g.settings.MMETTreeWidth = 230;
    Palette palette;
    const int left = g.mw->mapToGlobal(QPoint(0, 0)).x();
    palette.g = {left + offset, 77, 60, 300};
    g.mw->setToolsLink(&palette);
    g.open();
    ASSERT_NE(g.tree(), nullptr);
    if (offset < 230) {
      EXPECT_EQ(palette.moves, 1);
      EXPECT_EQ(palette.g.x, left + 240);
      EXPECT_EQ(palette.g.y, 77);
    } else {
      EXPECT_EQ(palette.moves, 0);
    }
    // The palette is declared after the Gui and is destroyed before it, so it is unlinked here;
    // otherwise the window would be left with a dangling pointer while it closes.
    g.mw->setToolsLink(nullptr);
  }
}

TEST(DataSetsInProgram, AnMmeSetOpensIntoToolbarTreeAndInformation) {
  Gui g;
  g.open();
  ASSERT_NE(g.tree(), nullptr);
  EXPECT_EQ(g.desk().toolbar()->reportBox()->count(), 1);
  EXPECT_EQ(g.desk().toolbar()->reportBox()->currentText(), "T0815");
  EXPECT_EQ(g.tree()->tree()->topLevelItemCount(), 1);
  EXPECT_EQ(g.tree()->tree()->topLevelItem(0)->text(0), "T0815");
  // Opening a set shows its information at once; the recorder rejects the dialog, and the set
  // stays open all the same.
  ASSERT_EQ(g.dialogs.titles.size(), 1u);
  EXPECT_EQ(g.dialogs.titles[0], "MME Information");
  EXPECT_TRUE(g.mw->dispatcher().reports->IsReportOpen((MmeSet() / "T0815.MME").string()));
  EXPECT_EQ(g.settings.recent[0], (MmeSet() / "T0815.MME").string());

  // The tree's Window item follows the tree; closing the tree only hides it.
  QAction* item = g.desk().treeViewItem();
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isChecked());
  g.tree()->close();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(g.tree()->isVisible());
  item->trigger();
  EXPECT_TRUE(g.tree()->isVisible());
  EXPECT_TRUE(item->isChecked());

  // A re-shown toolbar keeps the open reports; "Close All" keeps them too.
  g.desk().toolbar()->hide();
  g.desk().toolbar()->show();
  EXPECT_EQ(g.desk().toolbar()->reportBox()->count(), 1);
  g.mw->closeAllCommand();
  EXPECT_EQ(g.mw->workspace().reports.size(), 1u);

  // The toolbar's commands act on the selected report.
  g.desk().toolbar()->showInfo();
  // The second title comes from showInfo(); the first was recorded when the set opened.
  EXPECT_EQ(g.dialogs.titles.size(), 2u);
  g.desk().toolbar()->closeReport();
  EXPECT_TRUE(g.mw->workspace().reports.empty());
  EXPECT_EQ(g.tree()->tree()->topLevelItemCount(), 0);
  EXPECT_FALSE(g.mw->dispatcher().reports->IsReportOpen((MmeSet() / "T0815.MME").string()));
  g.desk().toolbar()->closeReport();  // nothing selected: nothing happens
  EXPECT_TRUE(g.ui.shown.empty());

  // A data set that does not open leaves nothing behind.
  g.mw->dispatcher().MRUClick((g.dir.path / "none").string());
  g.mw->dispatcher().OpenReport((g.dir.path / "x.dvr").string());
  // The expected text has \n before \r, and the match depends on that order.
  EXPECT_TRUE(g.ui.sawText("Invalid Report File\n\rno such file or folder: " + (g.dir.path / "x.dvr").string()));
  EXPECT_TRUE(g.mw->workspace().reports.empty());
}

TEST(DataSetsInProgram, DoubleClicksOpenOneGraphAndVideoWindowsWithTheViewsTiming) {
  Gui g;
  g.open();
  // Two channels opened together share one graph; the next selection starts a second graph and
  // does not add to this one.
  g.select({"Head Acc X", "Sill left Acc X"});
  g.tree()->OpenSelected();
  ASSERT_EQ(g.mw->workspace().graphs.size(), 1u);
  EXPECT_EQ(g.mw->workspace().graphs[0]->model().Channels.size(), 2u);
  EXPECT_EQ(g.mw->workspace().graphs[0]->model().Channels[0]->Header.name(), "T0815 : Head Acc X");

  // A mixed selection is split by kind: the channel goes to a graph, the camera to a video window.
  g.select({"Chest Acc X", "Camera 1 side"});
  g.tree()->OpenSelected();
  EXPECT_EQ(g.mw->workspace().graphs.size(), 2u);
  ASSERT_EQ(g.mw->workspace().videos.size(), 1u);
  const auto& s = g.mw->workspace().videos[0]->state;
  EXPECT_EQ(s.tzero, 100);
  EXPECT_EQ(s.frameRate, 1000);
  EXPECT_EQ(s.description, "Camera 1 side");
  // With zero at frame 100 and 1000 frames a second, the movie starts about 100 / 1000 = 0.1 s
  // before zero. The bound of -0.099 leaves one frame of room.
  EXPECT_LE(g.mw->clock().rangeStart(), -0.099f);

  // Dragging an ISO channel file onto a graph is not implemented.
  g.select({"Trigger"});
  std::unique_ptr<TABChannel> c;
  EXPECT_EQ(g.mw->MakeChannelFromTreeSelection(c), -1);
  EXPECT_TRUE(g.ui.sawText("Not Currently Implemented"));

  // Sorting: "Original" after "Ascending" gives the reading order back.
  QTreeWidgetItem* vc = g.find("Vehicle Channels");
  ASSERT_NE(vc, nullptr);
  // Reads vc by reference, so vc has to point at a current item each time this is called.
  auto texts = [&] {
    QStringList l;
    for (int i = 0; i < vc->childCount(); ++i) l << vc->child(i)->text(0);
    return l;
  };
  vc = g.find("Vehicle Channels");
  const QStringList original = texts();
  g.tree()->SortChannels(datasets::DataSetTreeModel::kAscending);
  // Looked up again after each sort, because sorting may rebuild the items and leave the old
  // pointer dangling.
  vc = g.find("Vehicle Channels");
  // This holds only while the generated set's reading order is not already ascending.
  EXPECT_NE(texts(), original);
  g.tree()->SortChannels(datasets::DataSetTreeModel::kOriginal);
  vc = g.find("Vehicle Channels");
  EXPECT_EQ(texts(), original);
}

TEST(DataSetsInProgram, MovieAndPhotoSets) {
  Gui g;
  // The movie set's LOAD opens the chosen view's movie with its timing.
  g.dialogs.answer = [](QDialog& d) {
    // The same hook answers every dialog, so the type decides: the movie chooser is accepted and
    // anything else is rejected.
    if (auto* m = dynamic_cast<datasets::MiiDialog*>(&d)) {
      // Rows count from 0, so row 1 is the second view, "Camera 2 top".
      m->viewList()->setCurrentRow(1);
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  };
  g.mw->dispatcher().OpenMedia((MmeSet() / "MOVIE" / "T0815.MII").string());
  ASSERT_EQ(g.mw->workspace().videos.size(), 1u);
  EXPECT_EQ(g.mw->workspace().videos[0]->state.description, "Camera 2 top");
  EXPECT_EQ(g.mw->workspace().videos[0]->state.tzero, 100);

  // The photo chooser: nothing ticked keeps it open; two ticked open two.
  int loads = 0;
  g.dialogs.answer = [&](QDialog& d) {
    auto* c = dynamic_cast<datasets::PhotoChooser*>(&d);
    if (!c) return int(QDialog::Rejected);
    // With nothing ticked, Load() must show the message and leave the dialog unfinished, which is
    // why its result is still 0.
    c->Load();
    EXPECT_EQ(c->result(), 0);
    c->checkList()->item(0)->setCheckState(Qt::Checked);
    c->checkList()->item(2)->setCheckState(Qt::Checked);
    c->Load();
    ++loads;
    // Takes the place of exec(): the caller receives the result that the second Load() set.
    return c->result();
  };
  g.mw->dispatcher().OpenMedia((MmeSet() / "PHOTO" / "T0815.PHO").string());
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(g.ui.sawText("No photos Selected"));
  // One window from the movie set above plus the two ticked photos.
  EXPECT_EQ(g.mw->workspace().videos.size(), 3u);
}

// Pictures of every data-set window, for a person to look at.
TEST(DataSetsInProgram, DataSetScreenshot) {
  Gui g;
  // Kept in the build folder, so the pictures outlive the test's temporary directory.
  const fs::path out = fs::path(ZEN_BINARY_DIR) / "screenshots";
  fs::create_directories(out);
  auto save = [&](QWidget& w, const char* name) {
    // Lets pending layout and paint events run before the window is grabbed.
    QCoreApplication::processEvents();
    QPixmap p = w.grab();
    EXPECT_FALSE(p.isNull()) << name;
    EXPECT_TRUE(p.save(QString::fromStdString((out / name).string()))) << name;
  };
  std::vector<QPixmap> grabbed;
  g.dialogs.answer = [&](QDialog& d) {
    QCoreApplication::processEvents();
    if (auto* c = dynamic_cast<datasets::PhotoChooser*>(&d)) c->ShowThumbnails();
    // Shown without exec(), so the hook can grab the dialog and return without waiting for input.
    d.show();
    QCoreApplication::processEvents();
    const std::string title = d.windowTitle().toStdString();
    // Any title not listed falls through to graph_information.png, so a further dialog needs an
    // entry of its own here or it overwrites that picture.
    const char* file = title == "MME Information"        ? "mme_information.png"
                       : title == "Select Photo to View" ? "photo_chooser.png"
                       : title == "MII Video Data Set"   ? "mii_video_data_set.png"
                       : title == "Calculate Channels"   ? "calculate_channels.png"
                                                         : "graph_information.png";
    EXPECT_TRUE(d.grab().save(QString::fromStdString((out / file).string())));
    d.hide();
    return int(QDialog::Rejected);
  };
  g.open();
  g.select({"Head Acc X"});
  QCoreApplication::processEvents();
  EXPECT_FALSE(g.tree()->preview()->pixmap().isNull());
  // The preview shows the channel: plenty of the graph's line colour.
  const QImage pv = g.tree()->preview()->pixmap().toImage();
  int coloured = 0;
  for (int y = 0; y < pv.height(); ++y)
    for (int x = 0; x < pv.width(); ++x) {
      const QColor c = pv.pixelColor(x, y);
      // Saturation runs from 0 to 255 and is 0 for greys, so background, axes and text in grey
      // tones do not count; only clearly coloured pixels do.
      if (c.saturation() > 100) ++coloured;
    }
  EXPECT_GT(coloured, 100);
  save(*g.mw, "main_window_tree.png");
  g.mw->dispatcher().OpenMedia((MmeSet() / "PHOTO" / "T0815.PHO").string());
  g.mw->dispatcher().OpenMedia((MmeSet() / "MOVIE" / "T0815.MII").string());
  // Uses the "Head Acc X" selection made above, which gives the single graph whose two dialogs are
  // pictured next.
  g.tree()->OpenSelected();
  ASSERT_EQ(g.mw->workspace().graphs.size(), 1u);
  g.mw->workspace().graphs[0]->SeriesMaths();
  g.mw->workspace().graphs[0]->GraphInformation();
  for (const char* f : {"main_window_tree.png", "mme_information.png", "photo_chooser.png", "mii_video_data_set.png",
                        "calculate_channels.png", "graph_information.png"})
    EXPECT_TRUE(fs::exists(out / f)) << f;
}

}  // namespace

}  // namespace data_sets_gui_test
