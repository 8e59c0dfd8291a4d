// The main window's command table, Preferences, the update check and the
// about box's extras, all without widgets.
#include <gtest/gtest.h>
#include <unistd.h>

// GCC sees a DefaultFont inside a disengaged optional as maybe-uninitialised
// when the scripted answers copy it.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zen/shell/about.h"
#include "zen/shell/main_commands.h"
#include "zen/shell/nt_registry.h"
#include "zen/shell/preferences.h"
#include "zen/shell/scripted_ui.h"
#include "zen/shell/update_check.h"

#include "scratch_dir.h"

using namespace zen::shell;
namespace fs = std::filesystem;

namespace {

// The test's own folder in the temporary directory, removed with it.
struct Scratch {
  const zen::testing::ScratchDir dir{"zen_shellcmd_"};
  // Must stay below dir: members are initialised in the order of declaration, and this one is
  // taken from dir.
  const fs::path path = dir.path();
};

// Gives the texts of one menu in table order. Items in a submenu are skipped, so the lists
// expected below hold the top level only.
std::vector<std::string> MenuTexts(const char* menu) {
  std::vector<std::string> r;
  for (const MenuItem& m : MainCommands::Menu())
    if (std::string(m.menu) == menu && std::string(m.submenu).empty()) r.push_back(m.text);
  return r;
}

}  // namespace

TEST(MainCommands, TableOrderAndToolbar) {
  // Texts are compared to the letter, including the & that marks the access key and the double
  // space in "&User  Manual".
  EXPECT_EQ(MenuTexts("&File"),
            (std::vector<std::string>{"&Open ...", "Open &VUR Test ...", "ReOpen", "&Save As...", "&Close Analysis",
                                      "Close &All", "Save to Batch File ...", "Process Batch File ...",
                                      "New Batch Process ...", "Save Desktop...", "Load Desktop...",
                                      "Export Desktop...", "Import Channel Data", "P&rinter Setup", "Aquire",
                                      "&Preferences ...", "Create CD / DVD ...", "E&xit"}));
  EXPECT_EQ(MenuTexts("&Help"),
            (std::vector<std::string>{"&User  Manual", "Check For Updates..", "&About..."}));
  std::vector<std::string> names;
  for (const ToolButton& b : MainCommands::Toolbar()) names.push_back(b.objectName);
  EXPECT_EQ(names, (std::vector<std::string>{"OpenFileBut", "SaveFileBut", "ToolButton1", "ToolButton3",
                                             "ToolButton4", "ToolButton5", "RLXBut", "HSVBut"}));
  EXPECT_EQ(MainCommands::Toolbar()[5].id, MainCommand::ShowHideVideoTools);
}

TEST(MainCommands, VisibilityEnablingAndConditions) {
  Scratch dir;
  Settings s;
  ScriptedUi ui;
  int videos = 1, saved = 0, batches = 0;
  MainCommandHooks h;
  // The hooks capture locals by reference, so the test can change the number of windows while the
  // commands object lives.
  h.videoCount = [&] { return videos; };
  h.saveAs = [&] { ++saved; };
  MainCommands cmds(s, ui, h, dir.path);

  EXPECT_FALSE(cmds.visible(MainCommand::OpenReport));
  // Visibility is read from the settings at each call, so the change shows without building a new
  // object. The two commands below stay hidden all the same.
  s.CustMME = 1;
  EXPECT_TRUE(cmds.visible(MainCommand::OpenReport));
  EXPECT_FALSE(cmds.visible(MainCommand::CloseAnalysis));
  EXPECT_FALSE(cmds.visible(MainCommand::NewBatch));

  // Targets not in this build leave their items disabled.
  EXPECT_TRUE(cmds.enabled(MainCommand::SaveAs));
  // These commands depend on hooks that were not set, while SaveAs has one. Printer setup and the
  // manual need none.
  for (MainCommand c : {MainCommand::SaveDesktop, MainCommand::LoadDesktop, MainCommand::ExportDesktop,
                        MainCommand::HsvControl, MainCommand::Acquire, MainCommand::SelectSource,
                        MainCommand::ProcessBatch, MainCommand::ImportChannelData})
    EXPECT_FALSE(cmds.enabled(c)) << static_cast<int>(c);
  EXPECT_TRUE(cmds.enabled(MainCommand::PrinterSetup));
  EXPECT_TRUE(cmds.enabled(MainCommand::UserManual));

  // A disabled command keeps its condition.
  cmds.run(MainCommand::ProcessBatch);
  // The condition is checked before the hook: with one video open the message appears although
  // there is no batch hook to run.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "Please close all Video Windows before processing a batch file");
  cmds.hooks().processBatch = [&] { ++batches; };
  // Setting the hook enables the command at once. The open video does not count here; it matters
  // only when the command is run.
  EXPECT_TRUE(cmds.enabled(MainCommand::ProcessBatch));
  cmds.run(MainCommand::SaveAs);
  EXPECT_EQ(saved, 1);
  videos = 0;
  cmds.run(MainCommand::SaveAs);  // nothing without a video window
  EXPECT_EQ(saved, 1);
  // With the last video closed the condition holds, so the hook runs and no second message is
  // shown.
  cmds.run(MainCommand::ProcessBatch);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(ui.shown.size(), 1u);

  // Choosing a source is enough to enable the Acquire entry, but not AcquireImage, which this hook
  // does not serve.
  cmds.hooks().selectAcquireSource = [] {};
  EXPECT_TRUE(cmds.enabled(MainCommand::Acquire));
  EXPECT_FALSE(cmds.enabled(MainCommand::AcquireImage));
}

TEST(MainCommands, UserManualAndPrinterSetup) {
  Scratch dir;
  Settings s;
  ScriptedUi ui;
  MainCommands cmds(s, ui, {}, dir.path);
  cmds.run(MainCommand::UserManual);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].kind, "error");
  EXPECT_EQ(ui.shown[0].text, "Unable to locate Help File : " + (dir.path / "Zentaro 2009 Manual.pdf").string());
  // The same object finds the manual now, so the file is looked for at each run and not once at
  // the start.
  std::ofstream(dir.path / "Zentaro 2009 Manual.pdf") << "%PDF-1.4";
  cmds.run(MainCommand::UserManual);
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].kind, "url");
  EXPECT_EQ(ui.shown[1].text, "file://" + (dir.path / "Zentaro 2009 Manual.pdf").string());
  // ScriptedUi takes its answers from a queue, so each must be queued before the command that
  // asks. An empty queue at the end proves that the question was asked.
  ui.answerQuestion(false);
  cmds.run(MainCommand::PrinterSetup);
  EXPECT_EQ(ui.shown.back().kind, "printer setup");
  EXPECT_EQ(ui.pending(), 0u);
}

// ---------------------------------------------------------------------------
// Version compare

TEST(UpdateVersions, CompareTable) {
  struct Case {
    const char* a;
    const char* b;
    int expect;
  };
  // Numbers are compared part by part without converting them to a machine integer, which could
  // not hold the long ones. If a part on either side is not a number, the versions are compared as
  // text: "5.0.a" beats "5.0.1" because a sorts after 1, and "5..1" loses to "5.0.1" because a dot
  // sorts before 0.
  const Case cases[] = {
      {"5.10.0.0", "5.9.0.0", 1},     // numbers, not characters
      {"5.0.1.2", "5.0.1.10", -1},
      {"0.1", "0.1.0.0", 0},          // missing numbers count as 0
      {"1.2.3", "1.2.3.1", -1},
      {"05.001", "5.1", 0},           // leading zeros dropped
      {"1.99999999999999999999999", "1.99999999999999999999998", 1},  // no overflow
      {"1.0000000000000000000000000002", "1.3", -1},
      {"5.0.a", "5.0.1", 1},          // text when a side is not numeric
      {"5..1", "5.0.1", -1},          // an empty number is not a number: text
      {"", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expect) << c.a << " vs " << c.b;
    // Swapping the sides must turn the sign around, so each row checks both orders.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.expect) << c.b << " vs " << c.a;
  }
  // With no known version, a real one counts as newer, but an empty answer does not.
  EXPECT_TRUE(IsNewerVersion("0.0.0.1", ""));
  EXPECT_FALSE(IsNewerVersion("", ""));
  EXPECT_FALSE(IsNewerVersion("5.0.0.0", "5.0.0.0"));
  EXPECT_TRUE(IsNewerVersion("5.10.0.0", "5.9.0.0"));
  EXPECT_FALSE(IsNewerVersion("5.0.1.2", "5.0.1.10"));
}

// Uses dpkg as an independent judge over every pair of the list, each version with itself
// included. The versions all have four numbers, because dpkg, unlike CompareVersions(), does not
// treat a missing number as 0.
TEST(UpdateVersions, AgreesWithDpkg) {
  if (std::system("command -v dpkg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no dpkg";
  const char* versions[] = {"5.0.0.0", "5.9.0.0", "5.10.0.0", "5.0.1.2", "5.0.1.10", "4.99.99.99",
                            "5.0.0.1", "10.0.0.0", "5.09.0.0", "5.0.10.0"};
  for (const char* a : versions)
    for (const char* b : versions) {
      const int ours = CompareVersions(a, b);
      const std::string cmd = std::string("dpkg --compare-versions ") + a + " gt " + b;
      // dpkg answers through its exit status: 0 means that the relation holds.
      const bool gt = std::system(cmd.c_str()) == 0;
      const std::string eq = std::string("dpkg --compare-versions ") + a + " eq " + b;
      const bool same = std::system(eq.c_str()) == 0;
      EXPECT_EQ(ours > 0, gt) << a << " " << b;
      EXPECT_EQ(ours == 0, same) << a << " " << b;
    }
}

// The first line is the version and the second the note, with either kind of line end. A line
// break after the version does not yet make a note, which is why hasNote is kept apart from the
// text.
TEST(UpdateVersions, ParseLines) {
  const struct {
    const char* text;
    const char* version;
    bool hasNote;
    const char* note;
  } cases[] = {
      {"5.1.0.0\r\nnotes\r\n", "5.1.0.0", true, "notes"},
      {"5.1.0.0\nnotes", "5.1.0.0", true, "notes"},
      {"5.1.0.0\r\n", "5.1.0.0", false, ""},
      {"5.1.0.0", "5.1.0.0", false, ""},
      {"", "", false, ""},
  };
  for (const auto& c : cases) {
    UpdateInfo i = ParseUpdateInfo(c.text);
    EXPECT_EQ(i.version, c.version);
    EXPECT_EQ(i.hasNote, c.hasNote);
    EXPECT_EQ(i.note, c.note);
  }
}

namespace {

// Writes the served file, or fails, as told.
class FakeFetcher : public VersionFetcher {
 public:
  bool session = true;
  FetchResult connect = FetchResult::Ok;
  // Left empty, it makes the download fail. An empty string is something else: a download that
  // succeeds with an empty file.
  std::optional<std::string> served;
  std::string remote;
  bool OpenSession() override { return session; }
  FetchResult Connect() override { return connect; }
  FetchResult Download(const std::string& r, const fs::path& local) override {
    remote = r;
    if (!served) return FetchResult::DownloadFailed;
    // Binary mode, so that the \r\n and the odd bytes of the cases reach the parser as they are.
    std::ofstream(local, std::ios::binary) << *served;
    return FetchResult::Ok;
  }
};

}  // namespace

// Runs the whole check for each way it can end and compares the lines it reports. A case that gets
// as far as comparing versions shares the five lines of head and lists only its tail. With
// fromStart set, the run breaks off earlier and tail holds the complete list.
TEST(UpdateCheck, MemoSequences) {
  const std::vector<std::string> head = {"Checking Internet Connection...", "Connecting ...", "Connected",
                                         "Downloading Version Info...", "Checking Current Version ......"};
  struct Case {
    const char* name;
    bool session;
    FetchResult connect;
    std::optional<std::string> served;
    std::optional<bool> answer;
    std::vector<std::string> tail;
    bool fromStart;
  };
  const Case cases[] = {
      {"newer yes", true, FetchResult::Ok, "5.10.0.0\r\nx\r\n", true, {"Locating Update", "Finished"}, false},
      {"newer no", true, FetchResult::Ok, "5.10.0.0\r\n", false, {"Update Aborted", "Finished"}, false},
      {"equal", true, FetchResult::Ok, "5.9.0.0\r\n", std::nullopt, {"~~~Zentaro is Up To Date~~~~"}, false},
      {"older", true, FetchResult::Ok, "5.8.9.9", std::nullopt, {"~~~Zentaro is Up To Date~~~~"}, false},
      {"missing file", true, FetchResult::Ok, std::nullopt, std::nullopt,
       {"Checking Internet Connection...", "Connecting ...", "Connected", "Downloading Version Info...",
        "Unable to Download Version Info", "Finished"}, true},
      {"no connection", true, FetchResult::NoConnection, std::nullopt, std::nullopt,
       {"Checking Internet Connection...", "Connecting ...", "Unable to Connect", "Finished"}, true},
      {"no session", false, FetchResult::Ok, std::nullopt, std::nullopt,
       {"Checking Internet Connection...", "Internet Connection not Found", "Finished"}, true},
  };
  for (const Case& c : cases) {
    Scratch dir;
    ScriptedUi ui;
    // Queued before Run(), which asks its question while it is running.
    if (c.answer) ui.answerQuestion(*c.answer);
    FakeFetcher f;
    f.session = c.session;
    f.connect = c.connect;
    f.served = c.served;
    UpdateCheck check(ui, "5.9.0.0", dir.path, "https://download.invalid/");
    std::vector<std::string> memo;
    check.memo = [&](const std::string& l) { memo.push_back(l); };
    check.Run(f);
    std::vector<std::string> want = c.fromStart ? std::vector<std::string>{} : head;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(memo, want) << c.name;
    // A leftover answer would mean that the question was never asked.
    EXPECT_EQ(ui.pending(), 0u) << c.name;
    if (c.answer && *c.answer) {
      // Saying yes shows three things in this order: the question, the download page, and the
      // request to close the program.
      ASSERT_EQ(ui.shown.size(), 3u);
      EXPECT_EQ(ui.shown[0].text, "A Newer version of Zentaro is available.\n\rDo you want to download the installer?");
      EXPECT_EQ(ui.shown[1].kind, "url");
      EXPECT_EQ(ui.shown[1].text, "https://download.invalid/");
      EXPECT_EQ(ui.shown[2].text, "Please close Zentaro and run the new Installation");
    } else if (!c.answer) {
      for (const auto& s : ui.shown) EXPECT_NE(s.kind, "url") << c.name;
    }
    if (c.served) {
      EXPECT_EQ(f.remote, "zetupdate.inf");
    }
  }
}

TEST(UpdateCheck, DamagedVersionFilesNeverCrash) {
  Scratch dir;
  // 10 << 20 is 10,485,760 digits, far beyond what a machine integer could hold.
  const std::string big(10u << 20, '7');
  // The explicit length 5 keeps the zero byte at the front. Without it the string would end there
  // and be empty.
  const std::string cases[] = {"", std::string("\0\xff\x01\n\x80", 5), std::string(10u << 20, 'x'), big,
                               "\n\n\n"};
  for (const std::string& served : cases) {
    ScriptedUi ui;
    FakeFetcher f;
    f.served = served;
    UpdateCheck check(ui, "5.9.0.0", dir.path, "u");
    std::vector<std::string> memo;
    check.memo = [&](const std::string& l) { memo.push_back(l); };
    // Works out beforehand whether the check will ask, so that an answer is queued only when one
    // is needed. Saying no still ends with "Finished".
    const bool newer = IsNewerVersion(ParseUpdateInfo(served).version, "5.9.0.0");
    if (newer) ui.answerQuestion(false);
    check.Run(f);
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo.back(), newer ? "Finished" : "~~~Zentaro is Up To Date~~~~");
  }
  // Ten million digits are one very large number.
  EXPECT_TRUE(IsNewerVersion(big, "5.9.0.0"));
}

// ---------------------------------------------------------------------------
// About box and game

TEST(AboutKeys, SequenceNeedsTheFlag) {
  AboutKeys k;
  // Before the hidden features are switched on, the right keys do nothing, and neither does the
  // click on the version.
  for (char ch : std::string("PLAY")) EXPECT_FALSE(k.KeyPress(ch));
  EXPECT_FALSE(k.VersionMouseUp(true, true, true));
  // Two of the three are not enough, and a fourth on top of them is refused as well.
  k.PictureMouseUp(true, true, false);
  EXPECT_FALSE(k.hiddenFeatures());
  k.PictureMouseUp(true, true, true, true);  // exactly the three
  EXPECT_FALSE(k.hiddenFeatures());
  k.PictureMouseUp(true, true, true);
  ASSERT_TRUE(k.hiddenFeatures());
  EXPECT_TRUE(k.VersionMouseUp(true, true, true));
  // The click on the version needs its three conditions too, even with the flag set.
  EXPECT_FALSE(k.VersionMouseUp(true, false, true));

  // Case does not matter, but the four letters must follow each other: a stray key, as in PXLAY,
  // breaks the run. A doubled P does no harm, because the second one starts the word again.
  const struct {
    const char* keys;
    bool opens;
  } cases[] = {{"PXLAY", false}, {"PLAY", true}, {"play", true}, {"PLAXY", false}, {"LAY", false},
               {"PPLAY", true}};
  for (const auto& c : cases) {
    AboutKeys fresh;
    // Each row starts with a fresh object and sets the flag first, so no keys carry over from the
    // row before.
    fresh.PictureMouseUp(true, true, true);
    bool opened = false;
    // Keeps the answer to the last key only, so a row passes as true only if its final letter
    // opens the game.
    for (const char* p = c.keys; *p; ++p) opened = fresh.KeyPress(*p);
    EXPECT_EQ(opened, c.opens) << c.keys;
  }
}

TEST(GameBoard, PieceFitsTable) {
  GameBoard g(1);
  // References into the shape tables, chosen by shape and then rotation. The bar fills the top row
  // of its matrix and the stick the first column.
  const GameBoard::Matrix& bar = GameBoard::Shape(0, 1);  // ####
  const GameBoard::Matrix& stick = GameBoard::Shape(0, 0);  // 4 tall
  // One block in the bottom left corner. The bar at row 19 hits it in column 0 and passes it in
  // column 1.
  g.setCell(19, 0, 3);
  // The board has rows 0 to 19 and columns 0 to 9. The bar covers four columns, so 6 is the last
  // that fits (6 to 9), and the stick covers four rows, so 16 is the last (16 to 19). A piece may
  // start above the top, but no higher than row -4.
  const struct {
    const GameBoard::Matrix* m;
    int row, col;
    bool fits;
  } cases[] = {
      {&bar, -4, 0, true},  {&bar, -5, 0, false}, {&bar, 0, -1, false}, {&bar, 0, 6, true},
      {&bar, 0, 7, false},  {&stick, 16, 9, true}, {&stick, 17, 9, false}, {&bar, 19, 1, true},
      {&bar, 19, 0, false}, {&bar, 20, 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(g.PieceFits(*c.m, c.row, c.col), c.fits) << c.row << "," << c.col;
}

TEST(GameBoard, ScoringLevelsAndDelay) {
  GameBoard g(7);
  for (int r = 16; r < 20; ++r)
    for (int c = 0; c < 10; ++c) g.setCell(r, c, 1);
  // Stands directly above the four full rows, so it must fall by four, from 15 to 19.
  g.setCell(15, 4, 2);
  EXPECT_EQ(g.RemoveFullRows(), 4);
  EXPECT_EQ(g.cell(19, 4), 2);  // what stood above moves down
  EXPECT_EQ(g.cell(15, 4), 0);
  // Removing rows does not score by itself: the caller passes the number removed to Score(). Four
  // rows give 100 points.
  g.Score(4);
  EXPECT_EQ(g.score(), 100);
  EXPECT_EQ(g.lines(), 4);

  // Rows removed in the middle of the stack.
  GameBoard m(7);
  // Only row 18 is full. The block below it stays in row 19, and the two above move down by one,
  // from 17 to 18 and from 16 to 17.
  for (int c = 0; c < 10; ++c) m.setCell(18, c, 5);
  m.setCell(19, 2, 1);
  m.setCell(17, 3, 2);
  m.setCell(16, 6, 3);
  EXPECT_EQ(m.RemoveFullRows(), 1);
  EXPECT_EQ(m.cell(19, 2), 1);
  EXPECT_EQ(m.cell(18, 3), 2);
  EXPECT_EQ(m.cell(17, 6), 3);
  EXPECT_EQ(m.cell(16, 6), 0);

  GameBoard d(3);
  std::vector<int> delays = {d.delay()};
  for (int i = 0; i < 12; ++i) {
    d.Score(4);
    d.Score(4);
    d.Score(4);
    d.Score(4);
    d.Score(4);  // 500 points a round: one level each
    delays.push_back(d.delay());
  }
  // The delay starts at 200 and drops by 25 with each level, down to a floor of 25. Level 7 gives
  // 200 - 175 = 25, and level 8 would give 0 without the floor. The level itself goes on to 12.
  EXPECT_EQ(delays, (std::vector<int>{200, 175, 150, 125, 100, 75, 50, 25, 25, 25, 25, 25, 25}));
  EXPECT_EQ(d.level(), 12);
}

TEST(GameBoard, LandingAboveTheTopEndsTheGame) {
  GameBoard g(5);
  // A full column under the spawn point: the next piece cannot enter.
  for (int r = 0; r < 20; ++r) g.setCell(r, 5, 1), g.setCell(r, 6, 1);
  int changes = 0;
  g.changed = [&] { ++changes; };
  // It falls until its lowest cell meets the stack, still above the top.
  for (int i = 0; i < 4 && !g.gameOver(); ++i) {
    // The piece has not reached the board yet: its row stays negative right up to the end of the
    // game.
    EXPECT_LT(g.piece().row, 0);
    g.Drop();
  }
  EXPECT_TRUE(g.gameOver());
  EXPECT_LT(g.piece().row, 0);
  EXPECT_GT(changes, 0);
  // Taken after the end, to show that later moves and drops leave the score alone.
  const int score = g.score();
  g.MovePiece(GameBoard::Move::Left);  // ignored after the end
  g.Drop();
  EXPECT_EQ(g.score(), score);
}

TEST(GameBoard, DropsLandAndRotationBlockedAtTheEdge) {
  GameBoard g(11);
  // The seed decides the first piece, so the test overwrites it and does not depend on which one
  // came up.
  g.piece().shape = 0;
  g.piece().rotation = 0;  // a vertical stick
  // The last column is allowed because the upright stick fills only the first column of its
  // matrix.
  g.piece().column = 9;
  g.MovePiece(GameBoard::Move::Right);  // nothing beyond the edge
  EXPECT_EQ(g.piece().column, 9);
  // A piece starts above the board with a negative row. Moving it down first is needed for the
  // loop below, which runs only while the row is 0 or more.
  for (int i = 0; i < 5; ++i) g.MovePiece(GameBoard::Move::Down);
  g.MovePiece(GameBoard::Move::Rotate);  // flat would need columns 9..12
  EXPECT_EQ(g.piece().rotation, 0);
  int drops = 0;
  // Once the stick lands, the next piece begins at the negative start row. That ends the loop even
  // if the new piece is a stick again. The cap of 40 guards against a piece that never lands.
  while (g.piece().column == 9 && g.piece().shape == 0 && g.piece().row >= 0 && drops < 40) {
    g.Drop();
    ++drops;
  }
  // The stick came to rest on the floor in column 9 and a new piece began.
  for (int r = 16; r < 20; ++r) EXPECT_NE(g.cell(r, 9), 0);
  EXPECT_EQ(g.piece().row, GameBoard::kStartRow);
  EXPECT_FALSE(g.gameOver());

  // Time-driven drops: only when more than the delay has passed.
  GameBoard t(2);
  // The first call sets the time that later ones are measured from. At 1200 exactly 200 have
  // passed, which is the delay and not more, so nothing moves; at 1201 the piece drops by one row.
  t.Step(1000);
  const int row = t.piece().row;
  t.Step(1200);
  EXPECT_EQ(t.piece().row, row);
  t.Step(1201);
  EXPECT_EQ(t.piece().row, row + 1);
}

// ---------------------------------------------------------------------------
// Preferences

namespace {
// Points both the registry and the configuration folder at the scratch folder, because the
// preferences write to each: the settings to one and the default font to the other.
class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZENTARO_REGISTRY", (dir_.path / "reg.db").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.path / "config").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZENTARO_REGISTRY");
    unsetenv("XDG_CONFIG_HOME");
  }
  // Removes the folder when the fixture object goes, after TearDown(), which therefore only has to
  // clear the variables.
  Scratch dir_;
};
}  // namespace

TEST_F(PreferencesTest, OkStoresAndCancelRestores) {
  Settings s;
  LoadSettings(s);
  s.GSpeed = 0;  // as a damaged registry may hold it
  s.MMETMinX = 0.5f;
  s.MMETMaxX = 2.5f;
  MasterClock clock;
  DefaultFont font;
  ScriptedUi ui;
  std::vector<uint32_t> colours;
  {
    PreferencesModel p(s, clock, font, ui);
    p.applyBackColour = [&](uint32_t c) { colours.push_back(c); };
    p.Open();
    // A speed of 0 is lifted to 1 for the control, since the interval is worked out as 1000
    // divided by the speed.
    EXPECT_EQ(p.c.playSpeed, 1);
    // The box has no setting of its own: it is ticked because the stored range, 0.5 to 2.5, is not
    // 0 and 0.
    EXPECT_TRUE(p.c.fixX);
    EXPECT_FLOAT_EQ(static_cast<float>(p.c.xMax), 2.5f);
    p.c.playSpeed = 30;
    p.c.skipFrame = true;
    p.c.defFps = 50;
    // The folder and the colour are queued just before the call that asks for them, and each is
    // used up by it.
    ui.answerFile(std::string("/data/chosen"));
    p.ChooseFolder(p.c.tempPath);
    EXPECT_EQ(p.c.tempPath, "/data/chosen");
    EXPECT_EQ(ui.shown.back().text, "Select Folder");
    ui.answerColour(0x00112233u);
    p.ChooseBackColour();
    p.c.xMin = -1.25;
    p.c.xMax = 7.5;
    p.Ok();
  }
  // The colour chosen in the dialog was handed on exactly once.
  EXPECT_EQ(colours, std::vector<uint32_t>{0x00112233u});
  EXPECT_EQ(clock.interval(), 33);  // round(1000 / 30)
  EXPECT_TRUE(clock.frameSkipping());
  {
    NTRegistry reg;
    // Reads the stored values directly, so the check does not rely on the Settings object that the
    // model has just changed.
    ASSERT_EQ(reg.OpenKey(kSettingsKey, false), 0);
    EXPECT_EQ(reg.ReadInteger("GSpeed"), 30);
    EXPECT_EQ(reg.ReadInteger("DefVidFPS"), 50);
    EXPECT_EQ(reg.ReadInteger("VidBkColour"), 0x00112233);
    EXPECT_FLOAT_EQ(static_cast<float>(reg.ReadFloat("MMETMinX")), -1.25f);
    EXPECT_FLOAT_EQ(static_cast<float>(reg.ReadFloat("MMETMaxX")), 7.5f);
  }

  // A second opening: change everything, then Cancel brings back the
  // registry's values, those of the earlier OK included.
  {
    // Built on the same settings, clock and font, so this opening starts from what the earlier OK
    // left behind.
    PreferencesModel p(s, clock, font, ui);
    p.Open();
    EXPECT_EQ(p.c.playSpeed, 30);
    p.c.playSpeed = 99;
    p.c.tempPath = "/elsewhere";
    // Controls are not settings until OK; the settings are read back anyway.
    s.GSpeed = 77;
    s.Tempfldr = "/changed";
    // Has to go back to the registry: s itself was changed above, so closing without a reload
    // would leave 77 and "/changed" in place.
    p.Cancel();
  }
  EXPECT_EQ(s.GSpeed, 30);
  EXPECT_EQ(s.Tempfldr, "/data/chosen");

  // OK with the range box clear stores 0 and 0; the next opening shows it clear.
  {
    PreferencesModel p(s, clock, font, ui);
    p.Open();
    // Clearing the box replaces the range of -1.25 to 7.5 with 0 and 0, the pair that stands for
    // no fixed range. The next Open() derives the empty box from it.
    p.c.fixX = false;
    p.Ok();
    EXPECT_EQ(s.MMETMinX, 0.0f);
    EXPECT_EQ(s.MMETMaxX, 0.0f);
    PreferencesModel again(s, clock, font, ui);
    again.Open();
    EXPECT_FALSE(again.c.fixX);
  }
  EXPECT_EQ(ui.pending(), 0u);
}

TEST_F(PreferencesTest, DefaultFontIsWrittenEitherWay) {
  Settings s;
  MasterClock clock;
  DefaultFont font;
  ScriptedUi ui;
  PreferencesModel p(s, clock, font, ui);
  std::vector<std::string> reports;
  p.report = [&](const std::string& m) { reports.push_back(m); };
  // No font stands for a cancelled dialog. The file is written all the same, with the font that
  // was in use.
  ui.answerFont(std::nullopt);
  p.ChooseFont();
  ASSERT_TRUE(fs::exists(DefaultFontPath()));
  EXPECT_EQ(fs::file_size(DefaultFontPath()), 267u);
  DefaultFont chosen;
  chosen.name = "DejaVu Sans";
  chosen.size = 14;
  chosen.bold = true;
  chosen.colour = 0x0000FF;
  ui.answerFont(chosen);
  p.ChooseFont();
  // The model works on the caller's font object, so the choice shows there without a reload.
  EXPECT_EQ(font.name, "DejaVu Sans");
  std::string error;
  // The scratch folder serves as the program folder and holds no shipped font file, so these
  // values can only come from the file just saved.
  DefaultFont back = LoadDefaultFont(dir_.path, &error);
  EXPECT_EQ(back.name, "DejaVu Sans");
  EXPECT_EQ(back.size, 14);
  EXPECT_TRUE(back.bold);
  EXPECT_EQ(back.colour, 0x0000FFu);
  EXPECT_TRUE(reports.empty());
}
