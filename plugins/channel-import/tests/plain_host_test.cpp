// A plain host: loads libKorXLPLUG.so with dlopen, without a Qt application,
// and calls it as the program does.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zen/channels/plug_abi.h"

namespace fs = std::filesystem;

namespace {

// Holds the generated cases and the trace file; the process id separates runs that overlap.
const fs::path kRoot = fs::temp_directory_path() / ("korxl_host_" + std::to_string(::getpid()));

// Gives the exit status, or -1 when the pipe could not be opened or the command did not exit
// normally. Standard error is discarded, so out holds standard output alone.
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

// Runs the generator only if the case's file does not exist yet; the tests of this suite therefore
// share the files.
fs::path Case(const std::string& name) {
  const fs::path dir = kRoot / name;
  if (!fs::exists(dir / (name + ".dat"))) {
    std::string out;
    EXPECT_EQ(Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/datgen.py --case " + name + " '" +
                        dir.string() + "'",
                    out),
              0);
  }
  return dir / (name + ".dat");
}

// The samples datread.py prints for a channel, as "%.9g" pairs.
std::vector<std::string> ReferenceSamples(const fs::path& dat, const std::string& args) {
  std::string out;
  Shell(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/datread.py '" + dat.string() + "' " + args, out);
  std::vector<std::string> v;
  std::istringstream in(out);
  // True only between the "[samples]" line and the next bracketed section. From "[samples]",
  // "count=6" and six value lines, the six value lines are returned. The exit status is not looked
  // at; a failed script yields an empty list, for the callers' size checks to notice.
  bool samples = false;
  for (std::string l; std::getline(in, l);) {
    if (l == "[samples]") samples = true;
    else if (!l.empty() && l[0] == '[') samples = false;
    else if (samples && l.rfind("count=", 0) != 0) v.push_back(l);
  }
  return v;
}

// The same format as the reference script's output, so samples can be compared as text. Nine
// digits keep neighbouring floats apart: 0.001f prints as 0.00100000005.
std::string G9(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Owns one dlopen handle and the four entry points. A failed load or a missing symbol leaves null
// pointers instead of throwing, so tests check ok() before the first call.
struct Plug {
  explicit Plug(const char* path) {
    // RTLD_NOW resolves every symbol at load, so an unresolved function shows up here and not in a
    // later call. RTLD_LOCAL keeps the plug-in's symbols from serving other libraries.
    handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    reg = reinterpret_cast<ZenRegisterPlugFn>(::dlsym(handle, "RegisterPlug"));
    about = reinterpret_cast<ZenAboutPlugFn>(::dlsym(handle, "AboutPlug"));
    get = reinterpret_cast<ZenQlgetdataFn>(::dlsym(handle, "Qlgetdata"));
    free = reinterpret_cast<ZenFreeDataFn>(::dlsym(handle, "FreeData"));
  }
  // Releases this object's reference; the library stays loaded while another Plug still holds it.
  ~Plug() {
    if (handle) ::dlclose(handle);
  }
  bool ok() const { return handle && reg && about && get && free; }
  void* handle = nullptr;
  ZenRegisterPlugFn reg = nullptr;
  ZenAboutPlugFn about = nullptr;
  ZenQlgetdataFn get = nullptr;
  ZenFreeDataFn free = nullptr;
};

// Builds the 256-byte form the plug-in expects: a length byte, the characters, then zeros. "abc"
// becomes 3, 'a', 'b', 'c', 0 and so on. The text may have at most 255 characters, as both the
// length byte and the buffer end there.
std::vector<uint8_t> ShortString(const std::string& s) {
  std::vector<uint8_t> v(256, 0);
  v[0] = static_cast<uint8_t>(s.size());
  std::memcpy(v.data() + 1, s.data(), s.size());
  return v;
}

// Stores the low byte first whatever the machine's own order: 300 becomes 2c 01, and -1 becomes ff
// ff.
void PutI16(std::vector<uint8_t>& h, std::size_t off, int16_t v) {
  h[off] = static_cast<uint8_t>(v & 0xff);
  h[off + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
}
// Four bytes, lowest first. Going through unsigned makes the shifts well defined for negative
// values too.
void PutI32(std::vector<uint8_t>& h, std::size_t off, int32_t v) {
  for (int i = 0; i < 4; ++i) h[off + i] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff);
}
// The reverse of PutI32: starts at the highest byte and shifts the rest in below it, so 06 00 00
// 00 reads as 6.
int32_t GetI32(const std::vector<uint8_t>& h, std::size_t off) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = u << 8 | h[off + i];
  return static_cast<int32_t>(u);
}
// Reads a short string inside a buffer: the byte at off is the length and the text starts one byte
// later.
std::string Text(const std::vector<uint8_t>& h, std::size_t off) {
  return std::string(reinterpret_cast<const char*>(&h[off + 1]), h[off]);
}

// One data request with its answer. xs and ys are copies, while x and y stay the plug-in's cells,
// and the test that made the call has to free them.
struct DataCall {
  std::vector<uint8_t> header = std::vector<uint8_t>(ZEN_PLUG_HEADER_SIZE, 0);
  void* x = reinterpret_cast<void*>(0x1);  // sentinels: a failed call leaves them
  void* y = reinterpret_cast<void*>(0x2);
  int32_t result = 0;
  std::vector<float> xs, ys;
};

// Channel and time are zero-based, and a time of -1 asks for calculated time. The callback can be
// null because only dialog mode uses it.
DataCall ReadData(Plug& p, const fs::path& file, int16_t channel, int16_t time, int32_t unit) {
  DataCall c;
  PutI32(c.header, ZEN_PLUG_MODE, 0);
  PutI16(c.header, ZEN_PLUG_CHANNEL, channel);
  PutI16(c.header, ZEN_PLUG_TIME_CHANNEL, time);
  PutI32(c.header, ZEN_PLUG_TIME_UNIT, unit);
  const std::vector<uint8_t> name = ShortString(file.string());
  c.result = p.get(name.data(), c.header.data(), &c.x, &c.y, nullptr);
  // After a failure x and y still hold the markers, which are not addresses, so the cells are
  // opened only on success.
  if (c.result == 0) {
    int32_t nx = 0, ny = 0;
    const auto* dx = static_cast<const float*>(zen_plug_cell_data(c.x, &nx));
    const auto* dy = static_cast<const float*>(zen_plug_cell_data(c.y, &ny));
    c.xs.assign(dx, dx + nx);
    c.ys.assign(dy, dy + ny);
  }
  return c;
}

class PlainHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::create_directories(kRoot);
    ::setenv("ZENTARO_TRACE", (kRoot / "trace.txt").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(kRoot); }
  // The trace is shared by the whole suite and is not emptied between tests. Finding a text shows
  // that it was written at some point in this run, not necessarily by the current test.
  static std::string TraceText() {
    std::ifstream in(kRoot / "trace.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

}  // namespace

TEST_F(PlainHost, ExportsExactlyTheFourEntriesAndLinksNoProjectLibrary) {
  std::string out;
  ASSERT_EQ(Shell(std::string("nm -D --defined-only '") + KORXL_LIBRARY + "'", out), 0);
  std::set<std::string> names;
  std::istringstream in(out);
  // Each nm line for a defined symbol has three fields, address, type and name; only the name is
  // kept. The set is compared as a whole, so an extra export fails just as a missing one does.
  for (std::string a, t, n; in >> a >> t >> n;) names.insert(n);
  EXPECT_EQ(names, (std::set<std::string>{"AboutPlug", "FreeData", "Qlgetdata", "RegisterPlug"}));
  ASSERT_EQ(Shell(std::string("ldd '") + KORXL_LIBRARY + "'", out), 0);
  // ldd prints resolved paths, so a library taken from the build tree would show its directory
  // here.
  EXPECT_EQ(out.find(ZEN_BINARY_DIR), std::string::npos) << out;
  EXPECT_EQ(out.find("libzen"), std::string::npos) << out;
}

TEST_F(PlainHost, RegisterPlugCutsToTheCapacities) {
  Plug p(KORXL_LIBRARY);
  ASSERT_TRUE(p.ok()) << ::dlerror();
  // Filled with 0xEE so that any byte the plug-in writes, or leaves alone, can be told apart.
  std::vector<uint8_t> name(256, 0xEE), caption(256, 0xEE), filter(256, 0xEE);
  p.reg(name.data(), 255, caption.data(), 255, filter.data(), 255);
  EXPECT_EQ(Text(name, 0), "DIADEM Channel Import");
  EXPECT_EQ(Text(caption, 0), "Import DiaDem Channel Data ");
  EXPECT_EQ(Text(filter, 0), "DiaDem Filter | *.dat");
  EXPECT_EQ(name[0], 21);
  EXPECT_EQ(caption[0], 27);
  EXPECT_EQ(filter[0], 21);
  std::fill(caption.begin(), caption.end(), 0xEE);
  // The capacity counts characters without the length byte. With 6, bytes 0 to 6 are written and
  // byte 7 keeps its fill; with 0, the length byte alone is set to 0.
  p.reg(name.data(), 255, caption.data(), 6, filter.data(), 0);
  EXPECT_EQ(Text(caption, 0), "Import");
  EXPECT_EQ(filter[0], 0);
  EXPECT_EQ(caption[7], 0xEE);  // nothing beyond the capacity is touched
}

// Reads three channels and compares them with the reference script, along with the header fields
// the plug-in fills in. Each successful read must be followed by a free before c is reused, or its
// cells are lost.
TEST_F(PlainHost, DataModeFillsTheHeaderAndHandsOverTheArrays) {
  Plug p(KORXL_LIBRARY);
  ASSERT_TRUE(p.ok()) << ::dlerror();
  const fs::path dat = Case("force3");
  DataCall c = ReadData(p, dat, 0, 0, 0);
  ASSERT_EQ(c.result, 0);
  // The header joins the two name parts without the blanks that the dialog's list shows around the
  // backslash.
  EXPECT_EQ(Text(c.header, ZEN_PLUG_TITLE), "Force\\Left");
  EXPECT_EQ(Text(c.header, ZEN_PLUG_UNIT), "s");
  EXPECT_EQ(GetI32(c.header, ZEN_PLUG_COUNT), 6);
  ASSERT_EQ(c.ys.size(), 6u);
  ASSERT_EQ(c.xs.size(), 6u);
  // The script numbers channels from 1, so channel 0 here is its channel 1.
  const std::vector<std::string> want = ReferenceSamples(dat, "--channel 1");
  ASSERT_EQ(want.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(G9(c.xs[i]) + " " + G9(c.ys[i]), want[i]);
  // 0.001f and 0.002f: first time and interval are both 0.001f in 80 bits.
  const std::array<uint8_t, 10> milli = {0, 0, 0, 0, 0, 0x6f, 0x12, 0x83, 0xf5, 0x3f};
  // Both fields are expected to hold the same ten bytes.
  for (std::size_t off : {std::size_t(ZEN_PLUG_FIRST_TIME), std::size_t(ZEN_PLUG_INTERVAL)})
    EXPECT_TRUE(std::equal(milli.begin(), milli.end(), c.header.begin() + static_cast<std::ptrdiff_t>(off))) << off;
  EXPECT_EQ(c.header[ZEN_PLUG_X_UNIT], 1);
  EXPECT_EQ(c.header[ZEN_PLUG_X_UNIT + 1], 's');
  EXPECT_EQ(p.free(&c.x, &c.y), 0);

  // The third channel with the first as time.
  c = ReadData(p, dat, 2, 0, 0);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(Text(c.header, ZEN_PLUG_TITLE), "Accel\\Head X");
  EXPECT_EQ(Text(c.header, ZEN_PLUG_UNIT), "g");
  const std::vector<std::string> third = ReferenceSamples(dat, "--channel 3");
  ASSERT_EQ(c.ys.size(), third.size());
  for (std::size_t i = 0; i < third.size(); ++i) EXPECT_EQ(G9(c.xs[i]) + " " + G9(c.ys[i]), third[i]);
  // FreeData with a null X still frees Y (LeakSanitizer checks it); X then
  // goes on its own.
  void* none = nullptr;
  EXPECT_EQ(p.free(&none, &c.y), 0);
  EXPECT_EQ(p.free(&c.x, &none), 0);

  // Milliseconds in the file give seconds, and "s" as the unit text.
  const fs::path ms = Case("force3_ms");
  c = ReadData(p, ms, 1, 0, 1);
  ASSERT_EQ(c.result, 0);
  // Compared exactly, without a tolerance: the first time, scaled to seconds, must be the very
  // float 0.001f.
  EXPECT_EQ(c.xs.at(0), 0.001f);
  EXPECT_EQ(c.header[ZEN_PLUG_X_UNIT + 1], 's');
  // The script is told about milliseconds as well, so both sides deliver seconds.
  const std::vector<std::string> msRef = ReferenceSamples(ms, "--channel 2 --ms");
  ASSERT_EQ(c.ys.size(), msRef.size());
  for (std::size_t i = 0; i < msRef.size(); ++i) EXPECT_EQ(G9(c.xs[i]) + " " + G9(c.ys[i]), msRef[i]);
  p.free(&c.x, &c.y);
}

// Channels one after another in one file beside channels interleaved in
// others, with and without 222 lines and without scaling lines: every channel
// reads as the independent reader reads it.
TEST_F(PlainHost, MixedLayoutsReadAsTheIndependentReaderReadsThem) {
  Plug p(KORXL_LIBRARY);
  ASSERT_TRUE(p.ok()) << ::dlerror();
  for (const char* name : {"mixed_layout", "mixed_layout_no222"}) {
    SCOPED_TRACE(name);
    const fs::path dat = Case(name);
    // Channel 0 serves as the time channel throughout, so the values read are channels 1 to 4,
    // which the script calls 2 to 5.
    for (int16_t channel : {1, 2, 3, 4}) {
      SCOPED_TRACE(channel);
      DataCall c = ReadData(p, dat, channel, 0, 0);
      ASSERT_EQ(c.result, 0);
      const std::vector<std::string> want = ReferenceSamples(dat, "--channel " + std::to_string(channel + 1));
      ASSERT_EQ(want.size(), 4u);
      // Asserted before the loop, which indexes both lists by the same counter.
      ASSERT_EQ(c.ys.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(G9(c.xs[i]) + " " + G9(c.ys[i]), want[i]);
      p.free(&c.x, &c.y);
    }
  }
}

// Goes through bad channels, bad time channels and unusable files. Each must give -1 and leave
// both pointers as they were, so a host never receives half a result.
TEST_F(PlainHost, FailuresReturnMinusOneAndLeaveTheVariables) {
  Plug p(KORXL_LIBRARY);
  ASSERT_TRUE(p.ok());
  const fs::path dat = Case("force3");
  const fs::path text = kRoot / "plain.txt";
  std::ofstream(text) << "no header here\n";
  struct Bad {
    fs::path file;
    int16_t channel, time;
  };
  // The file has three channels, so 3 is one past the last. A time of -2 is refused, although -1
  // is valid and asks for calculated time; the egv_fail case uses -1 and makes that calculation
  // fail.
  for (const Bad& b : {Bad{dat, 3, 0}, Bad{dat, -1, 0}, Bad{dat, 0, 5}, Bad{dat, 0, -2}, Bad{text, 0, 0},
                       Bad{Case("egv_fail"), 1, -1}, Bad{kRoot / "missing.dat", 0, 0}}) {
    SCOPED_TRACE(b.file.filename().string() + " " + std::to_string(b.channel) + " " + std::to_string(b.time));
    DataCall c = ReadData(p, b.file, b.channel, b.time, 0);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.x, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(c.y, reinterpret_cast<void*>(0x2));
  }
  // The reader's texts go to the trace while no application runs.
  EXPECT_NE(TraceText().find("Error GettingEGV Time"), std::string::npos) << TraceText();
}

TEST_F(PlainHost, HeaderLinesWithNulsAreNoDatFileToThePlugIn) {
  Plug p(KORXL_LIBRARY);
  ASSERT_TRUE(p.ok());
  const fs::path dat = Case("nul_lines");
  // The same file gives different results on purpose: the plug-in refuses it, and the program's
  // own reader below accepts it.
  EXPECT_EQ(ReadData(p, dat, 0, 0, 0).result, -1);
  // The program's reader strips them and reads the channel.
  std::string out;
  EXPECT_EQ(Shell(std::string(ZEN_BINARY_DIR) + "/main/channels/ztchan dat '" + dat.string() + "' --channel 1", out),
            0)
      << out;
  EXPECT_NE(out.find("count=2\n"), std::string::npos) << out;
}

TEST_F(PlainHost, NestedLoadsAndDialogModeWithoutAnApplication) {
  Plug outer(KORXL_LIBRARY);
  ASSERT_TRUE(outer.ok());
  const fs::path dat = Case("force3");
  {
    // A second load of the same path shares the library already in memory and raises its reference
    // count.
    Plug inner(KORXL_LIBRARY);
    ASSERT_TRUE(inner.ok());
    DataCall c = ReadData(inner, dat, 1, 0, 0);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(Text(c.header, ZEN_PLUG_TITLE), "Force\\Right");
    // Both results are held at the same time, so the second read must not disturb the cells of the
    // first.
    DataCall d = ReadData(outer, dat, 2, 0, 0);
    ASSERT_EQ(d.result, 0);
    inner.free(&c.x, &c.y);
    outer.free(&d.x, &d.y);
  }
  // The inner object has closed its handle by now; this call shows that the library is still
  // loaded for the outer one. It also covers calculated time on a file where it succeeds.
  DataCall c = ReadData(outer, dat, 0, -1, 0);
  EXPECT_EQ(c.result, 0);
  outer.free(&c.x, &c.y);

  // Dialog mode needs a Qt application; without one it is cancelled.
  std::vector<uint8_t> header(ZEN_PLUG_HEADER_SIZE, 0);
  PutI32(header, ZEN_PLUG_MODE, ZEN_PLUG_DIALOG_MODE);
  const std::vector<uint8_t> name = ShortString(dat.string());
  void* x = reinterpret_cast<void*>(0x1);
  void* y = reinterpret_cast<void*>(0x2);
  // The plug-in gives up before it would need the callback, so null is enough, and x keeps its
  // marker.
  EXPECT_EQ(outer.get(name.data(), header.data(), &x, &y, nullptr), ZEN_PLUG_CANCELLED);
  EXPECT_EQ(x, reinterpret_cast<void*>(0x1));
  outer.about();  // returns at once
  EXPECT_NE(TraceText().find("KorXLPLUG: no application"), std::string::npos);
}
