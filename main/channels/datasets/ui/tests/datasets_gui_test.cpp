// The data-set widgets with a host of the test's own and a fake DIAdem reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTreeWidget>

#include "fake_dia.h"
#include "fixture.h"
#include "zen/channels/ui/tabgraph.h"
#include "zen/datasets/ui/mme_dialogs.h"
#include "zen/datasets/ui/mme_tree_view.h"
#include "zen/shell/scripted_ui.h"

namespace zen::datasets {
namespace {

namespace fs = std::filesystem;

// Stands in for the main window: each open request is noted as text in `opened` instead of showing
// anything. NewestGraph gives null, so a channel step would always go to OpenChannelGraph.
struct Host : DataSetHost {
  shell::ScriptedUi ui;
  shell::Settings settings;
  testing::FakeDiaReader dia;
  // Switched off in mid-test to act as a program without DIAdem support.
  bool withDia = true;
  std::vector<std::string> opened;
  shell::UiServices& Ui() override { return ui; }
  shell::Settings& AppSettings() override { return settings; }
  DiaChannelReader* DiaReader() override { return withDia ? &dia : nullptr; }
  int OpenMedia(const std::string& p) override {
    opened.push_back(p);
    return 0;
  }
  void OpenCameraView(const std::string& m, const TCameraViewRec&) override { opened.push_back(m); }
  void OpenPhoto(const std::string& p) override { opened.push_back(p); }
  TABgraph* OpenChannelGraph(const TABChannel& c) override {
    opened.push_back("graph:" + c.Header.name());
    return nullptr;
  }
  TABgraph* NewestGraph() override { return nullptr; }
  void CloseReport(TMMEReport*) override {}
};

using TreeWidgets = testing::DataSetDir;

// Runs one report through the widget in order: tree path, preview store, channel from the
// selection, missing reader, info dialog and removal. Later steps rely on the earlier ones, above
// all on which channels were already previewed.
TEST_F(TreeWidgets, DiademPreviewsAreDrawnOnceAndReportsWithoutObjectsSayUndefined) {
  write("T7/Channel/Diadem/T7.dat", "header");
  Host host;
  // The fake finds its channels by bare file name, so this key must match the file written above.
  host.dia.headersByFile["T7.dat"] = {testing::FakeDiaReader::Channel("11HEAD0000H3ACXA", "Head", 50),
                                      testing::FakeDiaReader::Channel("10SILL000000ACXP", "Sill", 50)};
  OpenOptions opt;
  opt.dia = &host.dia;
  TMMEReport r;
  Diagnostics diag;
  ASSERT_EQ(r.Open((dir / "T7").string(), opt, diag, nullptr), 0);
  MMETreeView view(host, nullptr);
  view.resize(246, 672);
  view.show();
  view.AddReport(r);
  // Channels sit several levels down, so the search has to be recursive.
  auto items = view.tree()->findItems("Head", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(DataSetTreeModel::PathOf(MMETreeView::nodeOf(items[0])), "Data Channels/Undefined Test Object/Front Left Dummy");
  const TreeNode* head = MMETreeView::nodeOf(items[0]);
  view.showPreviewFor(head);
  view.showPreviewFor(head);
  // Two previews, yet one drawing and one data read: the second call is answered from the stored
  // picture.
  EXPECT_EQ(view.previewDraws(), 1);
  EXPECT_EQ(host.dia.dataReads, 1);
  EXPECT_FALSE(view.preview()->pixmap().isNull());

  // A drop takes the channel named "test : name".
  view.tree()->clearSelection();
  // Selecting also fires the preview signal, which the stored picture answers.
  items[0]->setSelected(true);
  std::unique_ptr<TABChannel> c;
  ASSERT_EQ(view.MakeChannelFromSelection(c), 0);
  EXPECT_EQ(c->Header.name(), "T7 : Head");
  EXPECT_EQ(c->Header.testName(), "T7");

  // Without a reader the program says so instead of drawing.
  host.withDia = false;
  // Needs "Sill", which has not been previewed yet. "Head" would come from the store and never
  // reach the check for a reader.
  view.showPreviewFor(MMETreeView::nodeOf(view.tree()->findItems("Sill", Qt::MatchExactly | Qt::MatchRecursive)[0]));
  EXPECT_TRUE(host.ui.sawText("DIAdem channels: not supported in this build"));

  MmeInfoDialog info(nullptr);
  info.ShowReport(r);
  EXPECT_EQ(info.objectBox()->count(), 1);
  EXPECT_EQ(info.objectBox()->currentText(), "Undefined Test Object");
  EXPECT_EQ(info.box("Velocity"), "");
  EXPECT_EQ(info.box("Title"), "");  // the fake's global header is empty

  view.RemoveReportNode(&r);
  EXPECT_EQ(view.tree()->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace zen::datasets

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Must exist before any widget is built, hence before the tests run. It comes after
  // InitGoogleTest, which has by then taken its own flags out of argv.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
