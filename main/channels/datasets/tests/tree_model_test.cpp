/*
 * Checks how DataSetTreeModel arranges reports as a tree, sorts and relabels the channels, and
 * plans what a preview or double click does. MakeReport builds the reports in memory, so no files
 * are read. AddReport places each channel by its code and flags, returns the report's root node
 * and also writes a velocity back into the report's channels. The tests then look nodes up by
 * their text or read the children in order. Each report is declared before its model and so
 * outlives it.
 */
#include <gtest/gtest.h>

#include "zen/datasets/tree_model.h"

namespace zen::datasets {
namespace {

// Objects are given as name and type, channels as code, name and processed flag. All objects get
// the velocity "12.5", and channels are numbered from 1 in list order. The report owns its
// channels through pointers, so returning it does not move the channels themselves.
TMMEReport MakeReport(std::vector<std::pair<std::string, std::string>> objects,
                      std::vector<std::tuple<std::string, std::string, bool>> channels) {
  TMMEReport r;
  r.Name = "T1";
  for (auto& [name, type] : objects) {
    TestObjectRec o;
    o[kObjName] = name;
    o[kObjType] = type;
    o[kObjVelocity] = "12.5";
    r.TestObjects.push_back(o);
  }
  int n = 1;
  for (auto& [code, name, processed] : channels) {
    auto c = std::make_unique<TZETMMEChan>();
    c->Info.Code = code;
    c->Info.Name = name;
    c->Info.Processed = processed;
    c->Info.Number = n++;
    r.Channels.push_back(std::move(c));
  }
  return r;
}

// Searches depth first and returns the first channel node with this text, or null. Folders with
// the same text are passed over. Labels must be unique within a report for the result to be
// meaningful.
const TreeNode* FindChannel(const TreeNode* n, const std::string& text) {
  if (n->kind == NodeKind::Channel && n->text == text) return n;
  for (const auto& c : n->children)
    if (const TreeNode* f = FindChannel(c.get(), text)) return f;
  return nullptr;
}

TEST(DataSetTree, ChannelsGoUnderObjectsSeatsAndProcessedData) {
  TMMEReport r = MakeReport({{"Car", "1"}, {"Barrier", "2"}},
                            {{"11HEAD0000H3ACXA", "head", false},
                             {"11HEAD0000H3ACXC", "head p", true},
                             {"30WALL000000FOX0", "wall", false},
                             {"10SILL000000ACXP", "sill", false},
                             {"10SILL000000ACXC", "sill p", true},
                             {"10TRIG000000EV00", "trig", false},
                             {"19NECK0000XXFOXA", "neck", false},
                             {"3", "short", false}});
  DataSetTreeModel t;
  // Take "11HEAD0000H3ACXA": the first character matches the car's type 1, the second is seat 1,
  // front left, and characters 11 and 12 are the dummy type H3. In "19NECK0000XXFOXA" the seat is
  // 9 but "XX" is no dummy type, so it goes to the vehicle channels. A first character of 3
  // matches neither object.
  TreeNode* root = t.AddReport(r, false, DataSetTreeModel::kOriginal);
  struct Case {
    const char* channel;
    const char* path;
  } cases[] = {
      {"head", "Data Channels/Car/Front Left Dummy"},
      {"head p", "Data Channels/Car/Front Left Dummy/Processed Data"},
      {"wall", "Data Channels/Undefined Test Object"},
      {"sill", "Data Channels/Car/Vehicle Channels"},
      {"sill p", "Data Channels/Car/Vehicle Channels/Processed Data"},
      {"trig", "Data Channels/Barrier/EVENTS"},
      {"neck", "Data Channels/Car/Vehicle Channels"},  // "XX" is no dummy type
      {"short", "Data Channels/Undefined Test Object"},
  };
  for (const auto& c : cases) {
    const TreeNode* n = FindChannel(root, c.channel);
    ASSERT_NE(n, nullptr) << c.channel;
    // The path leaves out both the report's root and the channel's own label.
    EXPECT_EQ(DataSetTreeModel::PathOf(n), c.path) << c.channel;
  }
  // AddReport fills in Velocity from the object a channel was placed under. The wall channel has
  // no object and gets 0.
  EXPECT_FLOAT_EQ(r.Channels[0]->Info.Velocity, 12.5f);
  EXPECT_FLOAT_EQ(r.Channels[2]->Info.Velocity, 0.0f);
  // The fixed folders, in order.
  std::vector<std::string> top;
  for (const auto& c : root->children) top.push_back(c->text);
  EXPECT_EQ(top, (std::vector<std::string>{"Data Channels", "Movies", "Photographs", "Documents", "Statistics",
                                           "Static Measurements"}));
  // The folder for unmatched channels comes after those of the real objects.
  EXPECT_EQ(root->child("Data Channels")->children.back()->text, "Undefined Test Object");
  // Removes the whole subtree, so root must not be used after this call.
  t.RemoveReportNode(&r);
  EXPECT_TRUE(t.roots().empty());
}

TEST(DataSetTree, NoObjectsMeansUndefinedAndOverrideWins) {
  TMMEReport r = MakeReport({}, {{"11HEAD0000H3ACXA", "head", false}, {"10SILL000000ACXP", "sill", false}});
  DataSetTreeModel t;
  // Passing true labels the channels by code instead of name, which is why the lookups below
  // search for codes.
  TreeNode* root = t.AddReport(r, true, DataSetTreeModel::kOriginal);
  // The seat folder is still made without a test object, but there is no "Vehicle Channels"
  // folder: the sill channel sits directly under the undefined object.
  EXPECT_EQ(DataSetTreeModel::PathOf(FindChannel(root, "11HEAD0000H3ACXA")),
            "Data Channels/Undefined Test Object/Front Left Dummy");
  EXPECT_EQ(DataSetTreeModel::PathOf(FindChannel(root, "10SILL000000ACXP")), "Data Channels/Undefined Test Object");

  TMMEReport r2 = MakeReport({{"Car", "1"}}, {{"10SILL000000ACXP", "sill", false}});
  // Must be set before AddReport, which hands the velocities out. The -9 then replaces the car's
  // 12.5.
  r2.VelocityOverride = -9.0f;
  t.AddReport(r2, false, 0);
  EXPECT_FLOAT_EQ(r2.Channels[0]->Info.Velocity, -9.0f);
  EXPECT_EQ(t.roots().size(), 2u);
}

TEST(DataSetTree, SortingMovesOnlyChannelsAndOriginalRestoresReadingOrder) {
  TMMEReport r = MakeReport({}, {{"10B000000000ACXP", "b", false},
                                 {"10A000000000ACXP", "C", false},
                                 {"10C000000000ACXP", "a", false},
                                 {"10D000000000ACXC", "d", true}});
  DataSetTreeModel t;
  TreeNode* root = t.AddReport(r, false, DataSetTreeModel::kOriginal);
  TreeNode* undef = root->child("Data Channels")->child("Undefined Test Object");
  // Reads the children anew on each call, so it shows the order after the latest sort.
  auto texts = [&] {
    std::vector<std::string> v;
    for (const auto& c : undef->children) v.push_back(c->text);
    return v;
  };
  const auto original = texts();
  // The channel "d" is missing because it is processed and lies inside the "Processed Data"
  // folder.
  EXPECT_EQ(original, (std::vector<std::string>{"Processed Data", "b", "C", "a"}));
  t.SortChannels(DataSetTreeModel::kAscending);
  // Case is ignored: by byte value "C" would come before "a". The folder keeps its first place in
  // both directions.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Processed Data", "a", "b", "C"}));
  t.SortChannels(DataSetTreeModel::kDescending);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Processed Data", "C", "b", "a"}));
  t.SortChannels(DataSetTreeModel::kOriginal);
  EXPECT_EQ(texts(), original);
  t.RelabelChannels(true);
  // Index 1 is the first channel after the folder. It is "b" again because the reading order was
  // restored just before.
  EXPECT_EQ(undef->children[1]->text, "10B000000000ACXP");
}

// The third code character of each channel under "Undefined Test Object",
// in tree order.
std::string UndefinedCodes(TreeNode* root) {
  // The chan test skips folders, which have no channel.
  std::string s;
  for (const auto& c : root->child("Data Channels")->child("Undefined Test Object")->children)
    if (c->chan) s += c->chan->Info.Code[2];
  return s;
}

TEST(DataSetTree, ChannelsOfEqualNamesKeepTheirOrderInEitherDirection) {
  // Names are compared ignoring case, so "x" and "X" are equal keys.
  TMMEReport r = MakeReport({}, {{"10A000000000ACXP", "x", false},
                                 {"10B000000000ACXP", "X", false},
                                 {"10C000000000ACXP", "a", false},
                                 {"10D000000000ACXP", "x", false}});
  DataSetTreeModel t;
  TreeNode* root = t.AddReport(r, false, DataSetTreeModel::kOriginal);
  auto codes = [&] { return UndefinedCodes(root); };
  t.SortChannels(DataSetTreeModel::kAscending);
  EXPECT_EQ(codes(), "CABD");
  t.SortChannels(DataSetTreeModel::kDescending);
  // Not the ascending result reversed, which would be "DBAC". Only the comparison turns round, so
  // the equal names A, B and D stay in reading order ahead of C.
  EXPECT_EQ(codes(), "ABDC");
  t.SortChannels(DataSetTreeModel::kOriginal);
  EXPECT_EQ(codes(), "ABCD");
}

TEST(DataSetTree, SortingComparesWholeNamesBeyondTheirFirstSixteenBytes) {
  // "Sixteen byte pre" has 16 characters: the others share it or differ
  // only after it.
  TMMEReport r = MakeReport({}, {{"10A000000000ACXP", "x", false},
                                 {"10B000000000ACXP", "Sixteen byte pre B", false},
                                 {"10C000000000ACXP", "sixteen byte prf", false},
                                 {"10D000000000ACXP", "sixteen byte pre a", false},
                                 {"10E000000000ACXP", "Sixteen byte pre", false}});
  DataSetTreeModel t;
  // The sort order can also be given when the report is added, without a call of SortChannels.
  TreeNode* root = t.AddReport(r, false, DataSetTreeModel::kAscending);
  auto codes = [&] { return UndefinedCodes(root); };
  // E is exactly the 16 shared characters and, as a prefix, comes before D ("pre a") and B ("pre
  // B"). C differs at its last character, f after e, and "x" ends the list.
  EXPECT_EQ(codes(), "EDBCA");
  t.SortChannels(DataSetTreeModel::kDescending);
  // No two names are equal here, so this is the exact reverse of the ascending order.
  EXPECT_EQ(codes(), "ACBDE");
}

TEST(DataSetTree, PreviewsAndTheDoubleClickPlan) {
  TMMEReport r = MakeReport({}, {{"10A000000000ACXP", "a", false}, {"10B000000000ACXP", "b", false}});
  auto v = std::make_unique<TZETMMEVideo>();
  v->View.Text[kViewDescription] = "cam";
  v->View.Text[kViewMovieFile] = "/m/cam.avi";
  r.CameraViews.push_back(std::move(v));
  auto d = std::make_unique<TZETMMEDOC>();
  d->Path = "/d/report.pdf";
  r.Documents.push_back(std::move(d));
  DataSetTreeModel t;
  TreeNode* root = t.AddReport(r, false, DataSetTreeModel::kOriginal);
  const TreeNode* a = FindChannel(root, "a");
  const TreeNode* b = FindChannel(root, "b");
  const TreeNode* cam = root->child("Movies")->children[0].get();
  const TreeNode* doc = root->child("Documents")->children[0].get();
  // The label is the last part of the document's path.
  EXPECT_EQ(doc->text, "report.pdf");

  auto two = DataSetTreeModel::OpenPlan({a, b});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(two[0].newGraph);
  EXPECT_FALSE(two[1].newGraph);  // one graph window for both
  // Four nodes give three steps: the report's root has nothing to open and is left out, and the
  // others keep the order they were passed in. The channel still starts a new graph, as it is the
  // first channel although not the first step.
  auto mixed = DataSetTreeModel::OpenPlan({cam, a, root, doc});
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[0].kind, DataSetTreeModel::OpenStep::Kind::CameraView);
  EXPECT_EQ(mixed[0].path, "/m/cam.avi");
  EXPECT_TRUE(mixed[1].newGraph);
  EXPECT_EQ(mixed[2].kind, DataSetTreeModel::OpenStep::Kind::Document);

  EXPECT_EQ(DataSetTreeModel::PreviewFor(cam).kind, DataSetTreeModel::Preview::Kind::ViewThumbnail);
  EXPECT_EQ(DataSetTreeModel::PreviewFor(cam).hint, "/m/cam.avi");
  EXPECT_EQ(DataSetTreeModel::PreviewFor(root).kind, DataSetTreeModel::Preview::Kind::ReportMenu);
  EXPECT_EQ(DataSetTreeModel::PreviewFor(a).kind, DataSetTreeModel::Preview::Kind::Channel);
  // A fixed folder has no preview, unlike the report's root, which shows a menu.
  EXPECT_EQ(DataSetTreeModel::PreviewFor(root->child("Movies")).kind, DataSetTreeModel::Preview::Kind::None);
}

TEST(DataSetTree, SeatNamesAndDummyTypes) {
  EXPECT_EQ(SeatName('1'), "Front Left Dummy");
  EXPECT_EQ(SeatName('9'), "Rear Right Dummy");
  // Seat '0' has no name, so it cannot give a seat folder its label.
  EXPECT_EQ(SeatName('0'), "");
  // Dummy types are matched ignoring case.
  EXPECT_TRUE(IsDummyType("h3"));
  EXPECT_TRUE(IsDummyType("YA"));
  EXPECT_FALSE(IsDummyType("00"));
}

}  // namespace
}  // namespace zen::datasets
