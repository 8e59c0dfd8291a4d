/*
 * Checks loading and saving the settings through a registry kept in a scratch file, and the
 * helpers that work from a Settings object. Loading takes the user's key or the machine's, while
 * saving writes to the user's key. The other tests cover the overlay plug-in path, the recent file
 * list, temporary files with the debug log, and the templates folder. Tests that touch the disk
 * share a fixture which points the registry at a folder of their own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "zen/registry/registry.h"
#include "zen/shell/nt_registry.h"
#include "zen/shell/settings.h"
#include "zen/shell/templates_folder.h"

using namespace zen::shell;
namespace fs = std::filesystem;

namespace {
// Gives each test an empty folder and a registry file inside it. ZENTARO_REGISTRY must be set
// before a test opens a registry, or the test would work on the user's real one.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs and tests that overlap out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("zen_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A crashed run with the same process id may have left files behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZENTARO_REGISTRY");
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Writes a full set of values into the key that is open in r. Without GSpeed the set has one gap
// in the middle, with values before and after it.
void WriteAll(NTRegistry& r, bool withGSpeed) {
  r.WriteString("RLXDBPath", "/rlx/db");
  r.WriteString("RLXMediaPath", "/rlx/media");
  r.WriteString("Defdir", "/data");
  r.WriteInteger("LastLoad", 3);
  r.WriteInteger("LastSave", 4);
  if (withGSpeed) r.WriteInteger("GSpeed", 25);
  r.WriteInteger("VSFConversion", 2);
  r.WriteString("Codec", "MJPG");
  r.WriteInteger("AVIQ", 7500);
  r.WriteInteger("AVIFCC", 0x47504A4D);
  r.WriteString("LastBatch", "");
  r.WriteString("Templates", "/t");
  r.WriteString("Tempfldr", "");
  r.WriteInteger("Timings", 1);
  r.WriteInteger("KeepSpeed", 1);
  r.WriteString("mmedbpath", "");
  r.WriteString("mmeipath", "");
  r.WriteInteger("AutoZoomOnLoad", 1);
  r.WriteInteger("VidBkColour", 0x102030);
  r.WriteInteger("DefVidFPS", 500);
}
}  // namespace

TEST_F(SettingsTest, FirstStartGivesDefaultsWithoutMessage) {
  Settings s;
  auto msgs = LoadSettings(s);
  // A missing key is the normal state of a first start, so it gives no message, unlike a key with
  // a value missing.
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(s.DefVidFPS, 1000);
  EXPECT_EQ(s.MMETSORTBY, 2);
  EXPECT_EQ(s.MMETTreeWidth, 230);
  EXPECT_EQ(s.MMETPreviewHeight, 180);
  EXPECT_TRUE(s.MMETShowTools);
  // The speed the clock's 40 ms stands for.
  EXPECT_EQ(s.GSpeed, 25);
  EXPECT_FALSE(fs::exists(dir_ / "reg.db"));  // reading never creates the file
}

TEST_F(SettingsTest, MachineKeyIsReadAndSavedForTheUser) {
  {
    NTRegistry r;
    // The user's key does not exist yet, so loading has to fall back to this one.
    r.setRoot(zen::HKEY_LOCAL_MACHINE);
    ASSERT_EQ(r.OpenKey(kSettingsKey, true), 0);
    WriteAll(r, true);
  }
  Settings s;
  auto msgs = LoadSettings(s);
  // msgs[0] is evaluated only when the check fails, and then there is at least one message.
  EXPECT_TRUE(msgs.empty()) << msgs[0];
  EXPECT_EQ(s.Defdir, "/data");
  EXPECT_EQ(s.GSpeed, 25);
  EXPECT_EQ(s.DefVidFPS, 500);
  EXPECT_EQ(s.VidBkColour, 0x102030);
  EXPECT_TRUE(SaveSettings(s).empty());
  NTRegistry u;
  u.setRoot(zen::HKEY_CURRENT_USER);
  ASSERT_EQ(u.OpenKey(kSettingsKey, false), 0);
  EXPECT_EQ(u.ReadInteger("GSpeed"), 25);
  EXPECT_EQ(u.ReadString("Codec"), "MJPG");
  // The machine key is left alone.
  NTRegistry m;
  m.setRoot(zen::HKEY_LOCAL_MACHINE);
  ASSERT_EQ(m.OpenKey(kSettingsKey, false), 0);
  // WriteAll() does not write MRU0, so finding it here would mean that the save went to the
  // machine key.
  EXPECT_FALSE(m.valueExists("MRU0"));
}

TEST_F(SettingsTest, MissingIntegerEndsItsGroup) {
  {
    NTRegistry r;
    r.setRoot(zen::HKEY_CURRENT_USER);
    ASSERT_EQ(r.OpenKey(kSettingsKey, true), 0);
    WriteAll(r, false);
  }
  Settings s;
  // Values that are neither defaults nor in the registry, so that a field left untouched can be
  // told from one that was read or reset.
  s.VSFConversion = 99;
  s.Codec = "keep";
  auto msgs = LoadSettings(s);
  ASSERT_EQ(msgs.size(), 1u);
  // rfind() with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(msgs[0].rfind("Unable to read to registry.\r", 0), 0u) << msgs[0];
  EXPECT_NE(msgs[0].find("GSpeed"), std::string::npos);
  EXPECT_EQ(s.LastSave, 4);         // read before the gap
  EXPECT_EQ(s.VSFConversion, 99);   // after it: unchanged
  EXPECT_EQ(s.Codec, "keep");
  EXPECT_EQ(s.DefVidFPS, 500);      // the first group has its own defaults
}

TEST_F(SettingsTest, RoundTripIncludingOddlySpelledNames) {
  Settings s;
  s.KeepSpeed = 1;
  s.Debugon = true;
  // Both numbers are exact in binary, so the comparisons below can ask for equality after the trip
  // through the registry.
  s.MMETMinX = -1.5f;
  s.MMETMaxX = 2.25f;
  // The first and the last of the ten places, to catch a loop that is one short.
  s.recent[0] = "/a.avi";
  s.recent[9] = "/j.avi";
  s.DefVidFPS = 250;
  EXPECT_TRUE(SaveSettings(s).empty());
  NTRegistry u;
  u.setRoot(zen::HKEY_CURRENT_USER);
  ASSERT_EQ(u.OpenKey(kSettingsKey, false), 0);
  // The stored names differ in case from the members, KeepSpeed and Debugon.
  EXPECT_TRUE(u.valueExists("KeepSPeed"));
  EXPECT_TRUE(u.valueExists("DebugOn"));
  Settings t;
  EXPECT_TRUE(LoadSettings(t).empty());
  EXPECT_EQ(t.KeepSpeed, 1);
  EXPECT_TRUE(t.Debugon);
  EXPECT_EQ(t.MMETMinX, -1.5f);
  EXPECT_EQ(t.MMETMaxX, 2.25f);
  EXPECT_EQ(t.recent, s.recent);
  EXPECT_EQ(t.DefVidFPS, 250);
}

TEST_F(SettingsTest, OverlayPluginPath) {
  fs::create_directories(dir_ / "bin");
  // One byte is enough: the file is looked for, not loaded as a library.
  std::ofstream(dir_ / "bin" / "libQlAviOv.so") << "x";
  NTRegistry r;
  r.setRoot(zen::HKEY_LOCAL_MACHINE);
  ASSERT_EQ(r.OpenKey("SOFTWARE\\TARNEL\\AVIOVERLAY", true), 0);
  r.WriteString("Bindir", (dir_ / "bin").string() + "/");
  Settings s;
  LoadSettings(s);
  EXPECT_EQ(s.overlayPluginPath, (dir_ / "bin" / "libQlAviOv.so").string());
  // Loading again with the file gone must clear the path, not keep the one found before.
  r.WriteString("Bindir", (dir_ / "nothere").string() + "/");
  LoadSettings(s);
  EXPECT_EQ(s.overlayPluginPath, "");
}

TEST(RecentFiles, MoveToFrontAndDrop) {
  Settings s;
  // Appended, not "f" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
  for (int i = 0; i < 10; ++i) s.recent[size_t(i)] = std::string("f").append(std::to_string(i));
  // f3 moves from place 3 to the front, f0 to f2 slide down by one, and f4 to f9 stay. A new name
  // shifts the whole list instead, and f9 drops off the end.
  AddRecentFile(s, "f3");
  std::array<std::string, 10> want = {"f3", "f0", "f1", "f2", "f4", "f5", "f6", "f7", "f8", "f9"};
  EXPECT_EQ(s.recent, want);
  AddRecentFile(s, "new");
  want = {"new", "f3", "f0", "f1", "f2", "f4", "f5", "f6", "f7", "f8"};
  EXPECT_EQ(s.recent, want);
}

TEST_F(SettingsTest, TempFilesAndDebugLog) {
  Settings s;
  s.Tempfldr = (dir_ / "tmp").string();
  // TempFolder() creates the folder: nothing here has made it yet, and the files below need it.
  fs::path t = TempFolder(s);
  ASSERT_EQ(t, dir_ / "tmp");
  std::ofstream(t / "QZTMP0~.bmp") << "x";
  std::ofstream(t / "QZTMPother") << "x";
  std::ofstream(t / "keep.txt") << "x";
  fs::create_directories(t / "QZTMPdir");
  std::ofstream(t / "QZTMPdir" / "QZTMP1~.bmp") << "x";
  // Number 0 is taken, so 1 is the first free one; the file of that name in the subfolder does not
  // count. The name is only worked out, as a file created here would make the next count 3.
  EXPECT_EQ(NextTempFile(s, ".bmp"), t / "QZTMP1~.bmp");
  // Removes the two plain files that start with QZTMP. The folder with the same start stays, along
  // with its contents.
  EXPECT_EQ(DeleteTempFiles(s), 2);
  EXPECT_TRUE(fs::exists(t / "keep.txt"));
  EXPECT_TRUE(fs::exists(t / "QZTMPdir" / "QZTMP1~.bmp"));

  // With debugging off the call succeeds but writes nothing, not even an empty log.
  EXPECT_TRUE(DebugLog(s, "ignored"));
  EXPECT_FALSE(fs::exists(t / "ZET09_Debug.log"));
  s.Debugon = true;
  EXPECT_TRUE(DebugLog(s, "[V08] Close Video Vid Index = 2"));
  std::ifstream in(t / "ZET09_Debug.log");
  std::string line;
  std::getline(in, line);
  // "yyyy-MM-dd HH:mm:ss : text"
  const std::string shape = "dddd-dd-dd dd:dd:dd : ";
  // Must stop the test on failure, since the loop below indexes the line up to the length of the
  // shape.
  ASSERT_GT(line.size(), shape.size()) << line;
  for (size_t i = 0; i < shape.size(); ++i)
    EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i]) << line;
  EXPECT_EQ(line.substr(shape.size()), "[V08] Close Video Vid Index = 2");

  Settings empty;
  EXPECT_FALSE(DefaultFolder(empty).empty());
}

TEST_F(SettingsTest, TemplatesFolderFromTheSettingOrTheDataFolder) {
  Settings s;
  s.Templates = "/some/where";
  EXPECT_EQ(TemplatesFolder(s), fs::path("/some/where"));
  s.Templates.clear();
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // Copied into a string, because the pointer from getenv() may no longer be valid once setenv()
  // changes the variable.
  const std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  std::string error;
  const fs::path f = TemplatesFolder(s, &error);
  EXPECT_EQ(f, dir_ / "zentaro" / "templates");
  EXPECT_TRUE(fs::is_directory(f));
  EXPECT_TRUE(error.empty());
  // A data folder that is a file cannot hold the templates: said, not thrown.
  std::ofstream(dir_ / "file") << "x";
  setenv("XDG_DATA_HOME", (dir_ / "file").c_str(), 1);
  // The path comes back even though it could not be created, so callers have to look at the error
  // text.
  EXPECT_EQ(TemplatesFolder(s, &error), dir_ / "file" / "zentaro" / "templates");
  EXPECT_NE(error.find("cannot create"), std::string::npos);
  // The variable belongs to the whole process, so later tests must find it as it was, which
  // includes not being set.
  if (oldXdg) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}
