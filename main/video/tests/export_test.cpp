// The export engine over a scripted window, DPX bytes, batch-job files, the
// movie-list line and the state copy for duplicated runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "zen/avi/avi.h"
#include "zen/imagefile/imagefile.h"
#include "zen/shell/scripted_ui.h"
#include "zen/video/batch_file.h"
#include "zen/video/dpx.h"
#include "zen/video/export.h"

using namespace zen;
using namespace zen::video;
namespace fs = std::filesystem;

namespace {

// A scratch folder that lives as long as the object. The process id keeps test processes running
// side by side apart, and the static counter does the same for folders within one process, so a
// test may hold several.
struct Tmp {
  fs::path path;
  Tmp() {
    static int n = 0;
    path = fs::temp_directory_path() / ("zen_export_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    // Process ids are reused, so a run that died early may have left a folder of this name. Tests
    // that count directory entries need it to start empty.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Tmp() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Joins without creating anything: a name such as "none/a.dpx" points into a folder that does
  // not exist, which the failure tests rely on. It returns a string, so the result also
  // concatenates with suffixes like "~".
  std::string operator/(const std::string& n) const { return (path / n).string(); }
};

// Reads four bytes lowest first, whatever the host's byte order: 00 20 00 00 gives 8192. There is
// no bounds check, so the caller must have established that at + 3 lies inside b.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The bits are copied rather than cast through a pointer, which would break the aliasing rules and
// might be misaligned.
float F32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = U32(b, at);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Frame n: B = n, G = 2n, R = x + y (mod 256).
cv::Mat Frame(int n, int w, int h) {
  // The frame number can be told from any pixel, so a frame that is skipped, repeated or written
  // twice shows up in a pixel comparison. The casts wrap: frame 200 has G = 400 - 256 = 144.
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(n), uint8_t(2 * n), uint8_t(x + y));
  return m;
}

// A frame source driven by the test. The picture is one member returned by reference, so the next
// produceFrame replaces what an earlier call handed out; an export that writes one frame while
// producing the next has to cope with that.
struct FakeWindow : FrameProducer {
  VideoState state = VideoState::NewWindow();
  cv::Mat picture;
  int current = 0;
  int w = 16, h = 8;
  // The default lies far above any frame number used here, so the size stays constant unless a
  // test lowers it.
  int growAt = 1 << 30;  // frames from here on are wider
  int badFrame = INT32_MIN;  // the source cannot give this one
  // Records each request in order, including the final one that shows the first frame again. An
  // empty list proves that an export gave up before asking for a frame.
  std::vector<int> shown;
  const cv::Mat& produceFrame(int n) override {
    current = n;
    shown.push_back(n);
    // For the bad frame the picture is left alone, so the caller gets the previous frame's pixels
    // back with no other sign than produceError().
    if (n != badFrame) picture = Frame(n, n >= growAt ? w + 4 : w, h);
    return picture;
  }
  VideoState& exportState() override { return state; }
  // Tied to the latest request: the text disappears as soon as another frame is produced, so an
  // exporter has to ask before it moves on.
  std::string produceError() const override { return current == badFrame ? "does not convert" : ""; }
};

// The host side of an export: it records calls and can request an abort at a chosen point. The
// counters are not reset, so tests that depend on the abort point use a new host for each run.
struct FakeHost : ExportHost {
  shell::ScriptedUi scripted;
  int abortAfterPumps = -1;
  int pumps = 0;
  int saved = 0;
  std::vector<std::string> events;
  shell::UiServices& ui() override { return scripted; }
  void pumpEvents() override { ++pumps; }
  // With abortAfterPumps = 4 the answer turns true at the fifth pump and stays true. The default
  // of -1 switches it off.
  bool abortRequested() override { return abortAfterPumps >= 0 && pumps > abortAfterPumps; }
  // How many messages had been shown when the saving window went.
  std::vector<std::size_t> messagesAtHide;
  std::vector<std::pair<int, int>> progressed;
  void showSaving(bool v) override {
    events.push_back(v ? "show" : "hide");
    // The message count at this moment gives the order of two otherwise separate logs: a message
    // with an index at or above it was shown after the window went.
    if (!v) messagesAtHide.push_back(scripted.shown.size());
  }
  void progress(int position, int maximum) override { progressed.emplace_back(position, maximum); }
  void saveSettings() override { ++saved; }
};

// Builds a request that runs without dialogs; the format and output name come from the window's
// state instead. The loaded range matters even when it is far wider than the exported one, because
// it sets how many digits the frame numbers get: 0 to 249 gives "007", 0 to 9 gives "7".
ExportRequest Batch(int first, int last, int lf = 0, int ll = 249) {
  ExportRequest r;
  r.batch = true;
  r.first = first;
  r.last = last;
  r.loadedFirst = lf;
  r.loadedLast = ll;
  return r;
}

}  // namespace

TEST(Dpx, HeaderAndPixels) {
  // Two pixels make a row of 6 bytes, padded to 8, hence 8192 + 8 = 8200 in all. Six different
  // values show both the swap from B, G, R to R, G, B and the order of the pixels.
  cv::Mat two(1, 2, CV_8UC3);
  two.at<cv::Vec3b>(0, 0) = {3, 2, 1};  // B G R
  two.at<cv::Vec3b>(0, 1) = {6, 5, 4};
  auto b = EncodeDPX("/tmp/x.dpx", two, DpxTimeNow());
  ASSERT_EQ(b.size(), 8200u);
  EXPECT_EQ(std::vector<uint8_t>(b.end() - 8, b.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
  // DPX marks little-endian files by its magic number reversed, which is why the header fields
  // below can be read with U32.
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "XPDS");
  EXPECT_EQ(U32(b, 4), 8192u);
  // Building the string from a pointer stops at the first zero byte, so these checks also need the
  // field to be terminated right after its text.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[8])), "V1.0");
  EXPECT_EQ(U32(b, 16), 8200u);
  EXPECT_EQ(U32(b, 24), 1664u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[160])), "ZENTARO - TARNEL Imaging");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[260])), "Vistrom J8");
  EXPECT_EQ(U32(b, 660), 0xFFFFFFFFu);
  EXPECT_EQ(b[770] | b[771] << 8, 1);
  EXPECT_EQ(U32(b, 772), 2u);
  EXPECT_EQ(U32(b, 776), 1u);
  EXPECT_EQ(b[800], 50);
  EXPECT_EQ(b[801], 2);
  EXPECT_EQ(b[803], 8);
  EXPECT_EQ(b[804] | b[805] << 8, 1);
  EXPECT_EQ(U32(b, 808), 8192u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[820])), "RGB QelIE");
  std::string when(reinterpret_cast<const char*>(&b[136]));
  // yyyy:mm:dd:hh:mm:ss:LTZ
  ASSERT_EQ(when.size(), 23u) << when;
  // Positions 4, 7, 10, 13 and 16 must be colons and the other positions below 19 digits. The
  // conditional binds more loosely than ||, so the whole condition before the question mark
  // selects which test applies.
  for (size_t i = 0; i < 19; ++i) EXPECT_TRUE(i == 4 || (i > 4 && (i - 4) % 3 == 0) ? when[i] == ':' : std::isdigit(static_cast<unsigned char>(when[i]))) << when;
  EXPECT_EQ(when.substr(19), ":LTZ");
  // Nothing but zeros between the headers and the pixels.
  for (size_t i = 1664; i < 8192; ++i) ASSERT_EQ(b[i], 0) << i;

  // An odd width and height show that the two floats are half the size without rounding: 5 / 2 =
  // 2.5 and 3 / 2 = 1.5. Integer division would give 2 and 1.
  cv::Mat five(3, 5, CV_8UC3, cv::Scalar(9, 8, 7));
  auto f = EncodeDPX("f", five, DpxTimeNow());
  EXPECT_FLOAT_EQ(F32(f, 1416), 2.5f);
  EXPECT_FLOAT_EQ(F32(f, 1420), 1.5f);
  EXPECT_EQ(f.size(), 8192u + 16 * 3);  // rows of 15 bytes padded to 16
  EXPECT_EQ(f[8192 + 15], 0);
  // Byte 16 is the start of the second row and holds 7, the red part of the B, G, R colour (9, 8,
  // 7). Were the rows not padded, it would hold the second byte of a pixel, 8.
  EXPECT_EQ(f[8192 + 16], 7);
  cv::Mat four(2, 4, CV_8UC3, cv::Scalar(1, 1, 1));
  EXPECT_EQ(EncodeDPX("f", four, DpxTimeNow()).size(), 8192u + 24);  // whole words: no padding

  Tmp t;
  EXPECT_TRUE(WriteDPX(t / "a.dpx", five, 1000, "Vistrom Qx J8"));
  EXPECT_EQ(fs::file_size(t / "a.dpx"), 8192u + 48);
  // The folder "none" does not exist, so the file cannot be created and the call has to report
  // that by its result.
  EXPECT_FALSE(WriteDPX(t / "none/a.dpx", five, 1000, ""));
}

// The file goes out in bands of rows: a frame of several bands (the last one
// short), rows padded by one byte and a source that is a window into a larger
// picture (rows not adjacent) gives the bytes EncodeDPX gives, each pixel R,
// G, B of its source and the padding zero.
TEST(Dpx, WrittenInBandsAsEncoded) {
  // The parent's rows are 1040 * 3 = 3120 bytes apart while the cut-out uses 1001 * 3 = 3003 of
  // them. Code that took the pixels as one continuous block would drift by 117 bytes a row.
  cv::Mat big(320, 1040, CV_8UC3);
  cv::randu(big, 0, 256);
  const cv::Mat frame = big(cv::Rect(17, 9, 1001, 300));
  Tmp t;
  const std::string name = t / "bands.dpx";
  ASSERT_TRUE(WriteDPX(name, frame, 1000, ""));
  std::vector<uint8_t> file;
  ASSERT_TRUE(imagefile::readFile(name, file, nullptr));
  // The name passed here must be the one written to, since the header contains it and the two byte
  // strings are compared whole.
  std::vector<uint8_t> want = EncodeDPX(name, frame, DpxTimeNow());
  ASSERT_EQ(file.size(), 8192u + 3004u * 300);
  ASSERT_EQ(want.size(), file.size());
  // Takes over the 24 bytes of the creation time from the file, as the clock may have ticked
  // between the two calls.
  std::copy(file.begin() + 136, file.begin() + 160, want.begin() + 136);  // the time may have moved on
  EXPECT_TRUE(file == want);
  // Checks the file against the source picture itself. Comparing with EncodeDPX alone would pass
  // if both shared the same mistake in channel order or row stepping.
  for (int y = 0; y < frame.rows; ++y) {
    const uint8_t* row = file.data() + 8192 + 3004 * static_cast<size_t>(y);
    for (int x = 0; x < frame.cols; ++x) {
      const cv::Vec3b bgr = frame.at<cv::Vec3b>(y, x);
      ASSERT_TRUE(row[3 * x] == bgr[2] && row[3 * x + 1] == bgr[1] && row[3 * x + 2] == bgr[0]) << x << "," << y;
    }
    ASSERT_EQ(row[3003], 0) << y;
  }
}

// ---- batch files -----------------------------------------------------------

namespace {
// A job's state with the fields the tests read back: the output name tells the jobs apart in a
// listing, and the marks and format show that the right job was decoded.
VideoState JobState(const std::string& out, int format) {
  VideoState s = VideoState::NewWindow();
  s.fileName = "/media/clip.avi";
  s.camera[kBatchOutputFile] = out;
  s.batchFormat = format;
  s.markIn = 3;
  s.markOut = 9;
  return s;
}
// The numbered texts make the order of the steps visible after reading: the third must come back
// as "step2".
std::vector<TAdjustmentRec> Steps(int n) {
  std::vector<TAdjustmentRec> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    v[static_cast<size_t>(i)].OpCode = 38;
    v[static_cast<size_t>(i)].Text = "step" + std::to_string(i);
  }
  return v;
}
// The result of the read is not looked at; callers compare the size or content they get.
std::vector<uint8_t> Bytes(const std::string& p) {
  std::vector<uint8_t> b;
  imagefile::readFile(p, b, nullptr);
  return b;
}
}  // namespace

TEST(BatchFile, AppendReadDelete) {
  Tmp t;
  std::string f = t / "b.qpb";
  std::string err;
  ASSERT_TRUE(AppendBatchJob(f, JobState("/o/a.avi", 1), {}, &err)) << err;
  // A job without steps is the encoded state of 8378 bytes followed by a 4-byte step count. Each
  // step then adds 2465 bytes, so the three jobs below take 3 * 8382 + 4 * 2465 = 35006.
  EXPECT_EQ(fs::file_size(f), 8382u);
  ASSERT_TRUE(AppendBatchJob(f, JobState("/o/b.tif", 2), Steps(1)));
  ASSERT_TRUE(AppendBatchJob(f, JobState("/o/c.bmp", 4), Steps(3)));
  auto all = Bytes(f);
  EXPECT_EQ(all.size(), 3 * 8382u + 4 * 2465u);

  std::vector<std::string> names;
  EXPECT_EQ(ReadBatchJobNames(f, names, &err), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"/o/a.avi", "/o/b.tif", "/o/c.bmp"}));

  VideoState s;
  std::vector<TAdjustmentRec> steps;
  // Jobs have no index, so reaching the third means stepping over the earlier ones by their step
  // counts. Positions count from 0 here, while the error texts count from 1.
  ASSERT_TRUE(ReadBatchJob(f, s, 2, steps));
  EXPECT_EQ(s.batchFormat, 4);
  EXPECT_EQ(s.markOut, 9);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[2].Text, "step2");
  EXPECT_FALSE(ReadBatchJob(f, s, 3, steps, &err));
  EXPECT_FALSE(ReadBatchJob(f, s, -1, steps));

  ASSERT_TRUE(DeleteBatchJob(f, 1, &err)) << err;
  auto left = Bytes(f);
  // Job 1 has one step and spans 8382 + 2465 = 10847 bytes. What remains must be the first job and
  // everything after that span, byte for byte.
  std::vector<uint8_t> expect(all.begin(), all.begin() + 8382);
  expect.insert(expect.end(), all.begin() + 8382 + 8382 + 2465, all.end());
  EXPECT_EQ(left, expect);
  // The deletion must not leave its "~" file behind, and asking for a job that is not there must
  // leave the batch file untouched.
  EXPECT_FALSE(fs::exists(f + "~"));
  EXPECT_FALSE(DeleteBatchJob(f, 5));
  EXPECT_EQ(Bytes(f), expect);
  EXPECT_FALSE(AppendBatchJob(t / "missing/b.qpb", JobState("x", 1), {}));
  EXPECT_EQ(ReadBatchJobNames(t / "nothing.qpb", names, &err), 0);
}

// Puts one damaged job at a time behind a good one. The good job must stay listed and readable,
// the damaged one must be reported as job 2 and refused at position 1.
TEST(BatchFile, DamagedJobsEndTheListing) {
  std::vector<uint8_t> good = EncodeBatchJob(JobState("/o/one.avi", 1), Steps(1));
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
  };
  std::vector<uint8_t> negative = EncodeBatchJob(JobState("/o/two.avi", 1), {});
  // Sets the top byte of the little-endian count, which makes it negative as a signed 32-bit
  // number.
  negative[8378 + 3] = 0x80;
  std::vector<uint8_t> tooMany = EncodeBatchJob(JobState("/o/two.avi", 1), Steps(1));
  // Claims two steps where the data holds one, so the job would run 2465 bytes past the end.
  tooMany[8378] = 2;
  std::vector<uint8_t> huge = EncodeBatchJob(JobState("/o/two.avi", 1), {});
  // Together with the next line this makes the count 0x7FFFFFFF. Multiplied by 2465 it overflows
  // 32 bits, so a size check done in that width could wrap and let the count through.
  huge[8378] = huge[8379] = huge[8380] = 0xFF;
  huge[8381] = 0x7F;
  std::vector<Case> cases = {
      {"short state", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
      {"no count", std::vector<uint8_t>(good.begin(), good.begin() + 8380)},
      {"negative count", negative},
      {"steps beyond the end", tooMany},
      {"huge count", huge},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    b.insert(b.end(), c.tail.begin(), c.tail.end());
    std::vector<std::string> names;
    std::string err;
    EXPECT_EQ(ReadBatchJobNames(std::span<const uint8_t>(b), names, &err), 1) << c.what;
    EXPECT_NE(err.find("Batch job 2"), std::string::npos) << c.what << ": " << err;
    VideoState s;
    std::vector<TAdjustmentRec> steps;
    // Damage further on must not spoil a job that lies wholly before it.
    EXPECT_TRUE(ReadBatchJob(std::span<const uint8_t>(b), s, 0, steps)) << c.what;
    EXPECT_FALSE(ReadBatchJob(std::span<const uint8_t>(b), s, 1, steps)) << c.what;
  }
}

// A name whose length byte runs past its end holds the zeros after it: the
// job is refused, named with its file, number and field, and the listing
// ends before it; the jobs before it read as they are.
TEST(BatchFile, NamesHoldingNulBytesAreRefused) {
  Tmp t;
  const std::vector<uint8_t> good = EncodeBatchJob(JobState("/o/one.avi", 1), Steps(1));
  struct Case {
    const char* what;
    std::size_t at;  // the length byte set to 255
    std::string field;
  } cases[] = {
      {"output name", kBatchOutputNameOffset, "its output file name (state offset 5422) holds a NUL byte"},
      {"medium's name", 0, "its medium's file name (state offset 0) holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = EncodeBatchJob(JobState("/o/a", 1), {});
    // The names are stored with a length byte in front; "/o/a" has 4. The assertion makes sure the
    // offset really is that byte before the test changes it.
    ASSERT_EQ(bad[kBatchOutputNameOffset], 4);
    bad[c.at] = 255;
    // The order is good, bad, good. The listing stops at the second job, yet the third can still
    // be read by position because the bad job's size is intact.
    std::vector<uint8_t> b = good;
    b.insert(b.end(), bad.begin(), bad.end());
    b.insert(b.end(), good.begin(), good.end());
    const std::string f = t / "nul.qpb";
    ASSERT_TRUE(imagefile::writeFileAtomic(f, b, nullptr));

    std::vector<std::string> names;
    std::string err;
    EXPECT_EQ(ReadBatchJobNames(std::span<const uint8_t>(b), names, &err), 1);
    EXPECT_EQ(err, "Batch job 2: " + c.field);
    // The vector still holds the name from the call above, and exactly one is expected afterwards,
    // so a listing must replace the old content rather than add to it. The overload taking a path
    // also puts that path before the error text.
    EXPECT_EQ(ReadBatchJobNames(f, names, &err), 1);
    EXPECT_EQ(names, std::vector<std::string>{"/o/one.avi"});
    EXPECT_EQ(err, f + ": Batch job 2: " + c.field);

    VideoState s;
    std::vector<TAdjustmentRec> steps;
    EXPECT_TRUE(ReadBatchJob(f, s, 0, steps, &err)) << err;
    // Fills the outputs with recognisable values first, so that a refused read which had already
    // stored part of the job would be noticed.
    s = JobState("/kept", 7);
    steps.clear();
    EXPECT_FALSE(ReadBatchJob(f, s, 1, steps, &err));
    EXPECT_EQ(err, f + ": Batch job 2: " + c.field);
    EXPECT_EQ(s.camera[kBatchOutputFile], "/kept");  // left as it was
    EXPECT_TRUE(steps.empty());
    // The job after it is whole and reads.
    EXPECT_TRUE(ReadBatchJob(f, s, 2, steps, &err)) << err;

    // The first job: the file is a batch file with a bad job, not "no batch file".
    const std::string first = t / "first.qpb";
    ASSERT_TRUE(imagefile::writeFileAtomic(first, bad, nullptr));
    EXPECT_EQ(ReadBatchJobNames(first, names, &err), 0);
    EXPECT_EQ(err, first + ": Batch job 1: " + c.field);
  }
  // A length of 255 over a name of 255 characters is a name.
  std::vector<std::string> names;
  std::string err;
  // The counterpart to the refusals: a length byte of 255 is legitimate when there are 255 real
  // characters, so the length alone must not cause an error.
  const std::vector<uint8_t> full = EncodeBatchJob(JobState(std::string(255, 'n'), 1), {});
  EXPECT_EQ(ReadBatchJobNames(std::span<const uint8_t>(full), names, &err), 1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(names, std::vector<std::string>{std::string(255, 'n')});
}

TEST(BatchFile, WhatIsNoBatchFileIsNamedSo) {
  Tmp t;
  const std::string text = t / "notes.txt", folder = t / "folder.qpb";
  // The temporary stream is destroyed at the end of the statement, which writes out and closes the
  // file before it is read. Its 12 bytes are far fewer than the 8382 of the smallest job.
  std::ofstream(text) << "not a batch\n";
  fs::create_directories(folder);
  // An empty file is a batch without jobs (what removing the last one leaves).
  const std::string empty = t / "empty.qpb";
  std::ofstream(empty).close();
  struct Case {
    std::string path;
    const char* says;  // empty: a listing without error
  };
  // Reading /dev/null yields no bytes, just like the empty file, but one is an error and the other
  // a valid batch. The kind of file therefore has to be checked before its content.
  const Case cases[] = {
      {text, " is not a batch file: Batch job 1 is cut short"},
      {folder, " is not a batch file: not a regular file"},
      {"/dev/null", " is not a batch file: not a regular file"},
      {empty, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    std::string err;
    EXPECT_EQ(ReadBatchJobNames(c.path, names, &err), 0) << c.path;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and lets the message go on after it.
    if (*c.says) EXPECT_EQ(err.rfind(c.path + c.says, 0), 0u) << c.path << ": " << err;
    else EXPECT_EQ(err, "") << c.path;
  }
}

TEST(BatchFile, ScratchNames) {
  // The .avi ending is dropped before "~.AVI" is added, while .tiff stays part of the name.
  EXPECT_EQ(BatchScratchName("/o/clip.avi"), "/o/clip~.AVI");
  EXPECT_EQ(BatchScratchName("/o/clip.tiff"), "/o/clip.tiff~.AVI");
  EXPECT_EQ(BatchScratchName("/o/clip"), "/o/clip~.AVI");
  EXPECT_EQ(MovieListName("/m/set.mii"), "/m/set.csv");
}

TEST(MovieList, AppendsNumberedLines) {
  Tmp t;
  std::string mii = t / "set.mii";
  // Two finished lines are already there, so the new one gets number 3. Binary mode keeps the \r\n
  // pairs exactly as written.
  std::ofstream(t / "set.csv", std::ios::binary) << "a,b\r\nc,d\r\n";
  VideoState s = VideoState::NewWindow();
  s.camera[kImagerMake] = "Cam A";
  s.camera[kLensFocalLength] = "12mm";
  s.frameRate = 1000;
  s.description = "front";
  // Five different digits show the order of the location and angle columns at the end of the line.
  s.camera[kLocationX] = "1";
  s.camera[kLocationY] = "2";
  s.camera[kLocationZ] = "3";
  s.camera[kThetaX] = "4";
  s.camera[kThetaY] = "5";
  ASSERT_TRUE(AppendMovieListLine(mii, s));
  auto b = Bytes(t / "set.csv");
  EXPECT_EQ(std::string(b.begin(), b.end()), "a,b\r\nc,d\r\n3,Q0000,Cam A,12mm,1000,Q0000,front,,,DIGITAL,1,2,3,4,5\r\n");

  // A missing file is created; a last line without an end counts and is ended.
  std::string other = t / "two.mii";
  ASSERT_TRUE(AppendMovieListLine(other, s));
  EXPECT_EQ(MovieListLine(1, s), "1,Q0000,Cam A,12mm,1000,Q0000,front,,,DIGITAL,1,2,3,4,5");
  std::ofstream(t / "three.csv", std::ios::binary) << "x\r\ny";
  // Contains a comma and quotes, so the field must be quoted as a whole and its inner quotes
  // doubled, or a CSV reader would split it.
  s.description = "left, \"high\"";
  ASSERT_TRUE(AppendMovieListLine(t / "three.mii", s));
  auto c = Bytes(t / "three.csv");
  EXPECT_EQ(std::string(c.begin(), c.end()),
            "x\r\ny\r\n3,Q0000,Cam A,12mm,1000,Q0000,\"left, \"\"high\"\"\",,,DIGITAL,1,2,3,4,5\r\n");
}

TEST(VideoStateCopy, CopyStateSettingsTakesItsFieldsOnly) {
  // Fills both states with different patterns that contain no zero bytes, so that a copied field
  // can be told from an untouched one.
  std::vector<uint8_t> pa(VideoState::kSize), pb(VideoState::kSize);
  for (size_t i = 0; i < pa.size(); ++i) {
    pa[i] = static_cast<uint8_t>(0x20 + i % 90);
    pb[i] = static_cast<uint8_t>(0x21 + (i * 7) % 80);
  }
  VideoState a, b;
  ASSERT_TRUE(a.decode(pa));
  ASSERT_TRUE(b.decode(pb));
  // The expected bytes come from encoding the decoded states, not from the raw patterns, so the
  // comparison does not depend on decoding and encoding returning every byte unchanged.
  const auto ea = a.encode(), eb = b.encode();
  CopyStateSettings(a, b);
  const auto out = b.encode();
  // Half-open byte ranges that must come from a. They cover 0 to 5733 without a gap; b keeps
  // 5734-5737, 5748-5749, 5782-5785, 7066-8105 and whatever follows 8125. A field added to the
  // copy needs its range here.
  std::vector<std::pair<size_t, size_t>> copied = {
      {0, 1040 + 4},   {1040, 1048 + 256}, {1304, 1326},   {1326, 5678}, {5678, 5718}, {5718, 5722},
      {5722, 5734},    {5738, 5742},       {5742, 5748},   {5750, 5754}, {5754, 5782}, {5786, 5786 + 5 * 256},
      {8106, 8122},    {8122, 8126},
  };
  auto isCopied = [&](size_t i) {
    for (auto [from, to] : copied)
      if (i >= from && i < to) return true;
    return false;
  };
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], isCopied(i) ? ea[i] : eb[i]) << "byte " << i;
}

// ---- the engine ----------------------------------------------------------------

TEST(SaveFrames, PerFrameFormats) {
  struct Case {
    int format;
    // Frames to export and frames loaded. The loaded range sets the digits, with a minus sign
    // coming on top: -100 to 100 gives "-003". In the DPX case the range runs backwards, 10 to 5,
    // and just its first frame is written.
    int first, last, lf, ll;
    std::vector<std::string> files;
  };
  std::vector<Case> cases = {
      {kExportTiff, -3, 2, -100, 100, {"o-003.tif", "o-002.tif", "o-001.tif", "o000.tif", "o001.tif", "o002.tif"}},
      {kExportBmp, 0, 2, 0, 249, {"o000.bmp", "o001.bmp", "o002.bmp"}},
      {kExportJpeg, 7, 8, 0, 9, {"o7.JPG", "o8.JPG"}},
      {kExportDpx, 10, 5, 0, 249, {"o010.dpx"}},
  };
  for (const Case& c : cases) {
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    w.state.batchFormat = c.format;
    w.state.camera[kBatchOutputFile] = t / "o.xyz";
    ExportResult r = SaveFrames(Batch(c.first, c.last, c.lf, c.ll), w, host, settings);
    ASSERT_EQ(r.code, 0) << r.reason;
    std::vector<std::string> expect;
    for (const auto& f : c.files) expect.push_back(t / f);
    EXPECT_EQ(r.written, expect) << c.format;
    // Counting what is really in the folder finds stray or temporary files that r.written would
    // not mention.
    size_t onDisc = 0;
    for (auto& e : fs::directory_iterator(t.path)) onDisc += e.is_regular_file();
    EXPECT_EQ(onDisc, expect.size());
    EXPECT_EQ(w.current, c.first) << "the range's first frame is shown again";
    EXPECT_EQ(w.state.batchTexts[2], ExportFormatName(c.format));
    // These files must give the exact pixels back; an infinity norm of 0 means that no channel of
    // any pixel differs. JPEG is lossy and could not pass.
    if (c.format == kExportTiff || c.format == kExportBmp) {
      auto img = imagefile::load(expect.back());
      ASSERT_TRUE(img.ok()) << img.error;
      EXPECT_EQ(cv::norm(img.image, Frame(c.last, 16, 8), cv::NORM_INF), 0);
    }
    EXPECT_TRUE(host.scripted.shown.empty()) << "batch exports show nothing";
  }
}

TEST(SaveFrames, AviCarriesFramesAndChunk) {
  Tmp t;
  FakeWindow w;
  FakeHost host;
  shell::Settings settings;
  w.state.batchFormat = kExportAvi;
  // Uncompressed frames, so that the one read back can be compared exactly.
  w.state.batchCodec = static_cast<int32_t>(avi::FourCC("DIB "));
  w.state.camera[kBatchOutputFile] = t / "clip.avi";
  w.state.tzero = 150;
  w.state.markIn = 100;
  ExportRequest rq = Batch(100, 110);
  rq.fps = 25;
  ExportResult r = SaveFrames(rq, w, host, settings);
  ASSERT_EQ(r.code, 0) << r.reason;
  ASSERT_EQ(r.written, std::vector<std::string>{t / "clip.avi"});
  EXPECT_FALSE(fs::exists(t / "clip.AVI"));
  avi::AviReader rd;
  ASSERT_EQ(rd.open(t / "clip.avi"), 0u) << rd.error();
  // Both ends of the range count: 100 to 110 is 11 frames, and index 4 in the file is frame 104.
  EXPECT_EQ(rd.info().frameCount, 11);
  EXPECT_EQ(rd.info().rate, 25u);
  cv::Mat f;
  ASSERT_TRUE(rd.readFrame(4, f));
  EXPECT_EQ(cv::norm(f, Frame(104, 16, 8), cv::NORM_INF), 0);
  auto chunk = avi::findChunkInFile(t / "clip.avi", avi::FourCC("qlzt"));
  ASSERT_TRUE(chunk);
  VideoState c;
  ASSERT_TRUE(c.decode(*chunk));
  // The stored state counts from the start of the new file: 150 becomes 50, as both the range and
  // the in mark start at 100. Without the shift the time zero would point past the clip's 11
  // frames by its old numbering.
  EXPECT_EQ(c.tzero, 50);

  // 8-bit: min(green, 254) in every channel.
  w.state.batchFormat = kExportAvi8;
  w.state.camera[kBatchOutputFile] = t / "grey";
  r = SaveFrames(Batch(200, 201), w, host, settings);
  ASSERT_EQ(r.code, 0) << r.reason;
  ASSERT_EQ(r.written, std::vector<std::string>{t / "grey.AVI"});
  avi::AviReader g;
  ASSERT_EQ(g.open(t / "grey.AVI"), 0u);
  ASSERT_TRUE(g.readFrame(0, f));
  // Frame 200 has a green value of 144 throughout, and frame 201 has 402 - 256 = 146. The blue and
  // red values differ from these, so the check shows that green was the channel taken.
  EXPECT_EQ(f.at<cv::Vec3b>(0, 0), cv::Vec3b(144, 144, 144));  // 2 * 200 mod 256
  ASSERT_TRUE(g.readFrame(1, f));
  EXPECT_EQ(f.at<cv::Vec3b>(0, 0), cv::Vec3b(146, 146, 146));
}

TEST(SaveFrames, PipelinedExportWritesTheFilesOfTheSequentialOne) {
  // Each frame is written while the next is produced: the files, their
  // order and the outcome must be those of writing each frame before the
  // next, also when a frame fails to write or to come, or the run is aborted.
  struct Case {
    const char* name;
    int format;
    int growAt = 1 << 30, badFrame = INT32_MIN, abortAfterPumps = -1;
  };
  const Case cases[] = {
      {"tiff", kExportTiff},
      {"bmp", kExportBmp},
      {"jpeg", kExportJpeg},
      {"dpx", kExportDpx},
      {"avi", kExportAvi},
      {"avi 8-bit", kExportAvi8},
      {"multi-page", kExportMultiTiff},
      {"avi, the size changes", kExportAvi, 6},
      {"multi-page, the size changes", kExportMultiTiff, 5},
      {"bmp, a frame does not come", kExportBmp, 1 << 30, 7},
      {"dpx, aborted", kExportDpx, 1 << 30, INT32_MIN, 4},
      {"avi, aborted", kExportAvi, 1 << 30, INT32_MIN, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      ExportResult r;
      std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    };
    // Both runs write into the same folder: a DPX header holds the path.
    Tmp t;
    // Empties the folder and builds a new window and host for each run, as the pump count and the
    // produced frames would otherwise carry over and move the abort point.
    auto run = [&](bool pipelined) {
      for (auto& e : fs::directory_iterator(t.path)) fs::remove(e.path());
      FakeWindow w;
      FakeHost host;
      shell::Settings settings;
      w.growAt = c.growAt;
      w.badFrame = c.badFrame;
      host.abortAfterPumps = c.abortAfterPumps;
      w.state.batchFormat = c.format;
      w.state.camera[kBatchOutputFile] = t / "o.xyz";
      ExportRequest rq = Batch(0, 11);
      // The single difference between the two runs.
      rq.pipelined = pipelined;
      Outcome o;
      o.r = SaveFrames(rq, w, host, settings);
      for (auto& f : o.r.written) f = fs::path(f).filename().string();
      std::vector<std::string> names;
      for (auto& e : fs::directory_iterator(t.path)) names.push_back(e.path().filename().string());
      // A directory is listed in no particular order, so the names are sorted to make the two runs
      // comparable entry by entry.
      std::sort(names.begin(), names.end());
      for (const auto& n : names) {
        std::ifstream in(t / n, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // The DPX creation time is the clock's, not the frame's.
        if (c.format == kExportDpx && bytes.size() > 160) std::fill(bytes.begin() + 136, bytes.begin() + 160, 0);
        o.files.emplace_back(n, std::move(bytes));
      }
      EXPECT_EQ(w.current, 0) << "the range's first frame is shown again";
      return o;
    };
    const Outcome seq = run(false), pip = run(true);
    EXPECT_EQ(pip.r.code, seq.r.code);
    EXPECT_EQ(pip.r.aborted, seq.r.aborted);
    EXPECT_EQ(pip.r.reason, seq.r.reason);
    EXPECT_EQ(pip.r.written, seq.r.written);
    ASSERT_EQ(pip.files.size(), seq.files.size());
    // Without this, two runs that both wrote nothing would count as equal.
    EXPECT_FALSE(seq.files.empty());
    for (size_t i = 0; i < seq.files.size(); ++i) {
      EXPECT_EQ(pip.files[i].first, seq.files[i].first);
      EXPECT_TRUE(pip.files[i].second == seq.files[i].second) << seq.files[i].first;
    }
  }
}

TEST(SaveFrames, FailuresAndAborts) {
  {  // The frame size changes in the middle: -1, the frames before it stay.
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    w.growAt = 3;
    w.state.batchFormat = kExportAvi;
    w.state.camera[kBatchOutputFile] = t / "c.avi";
    ExportResult r = SaveFrames(Batch(0, 9), w, host, settings);
    EXPECT_EQ(r.code, -1);
    EXPECT_FALSE(r.reason.empty());
    avi::AviReader rd;
    ASSERT_EQ(rd.open(t / "c.avi"), 0u);
    // Frames 0, 1 and 2 have the first size and frame 3 is wider. The file must still be closed
    // properly, or the reader could not open it with these three.
    EXPECT_EQ(rd.info().frameCount, 3);
    EXPECT_EQ(w.current, 0);
  }
  {  // Abort seen before frame 5: frame 5 is finished, then the export ends.
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    host.abortAfterPumps = 4;
    w.state.batchFormat = kExportTiff;
    w.state.camera[kBatchOutputFile] = t / "s.tif";
    ExportResult r = SaveFrames(Batch(10, 30), w, host, settings);
    EXPECT_EQ(r.code, -1);
    EXPECT_TRUE(r.aborted);
    // The abort flag turns true at the fifth pump, and the frame belonging to it is still written:
    // 10 to 14 make five files.
    EXPECT_EQ(r.written.size(), 5u);
    EXPECT_EQ(w.current, 10);
  }
  {  // A multi-page file keeps its pages after an abort.
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    host.abortAfterPumps = 2;
    w.state.batchFormat = kExportMultiTiff;
    w.state.camera[kBatchOutputFile] = t / "m.TIFF";
    ExportResult r = SaveFrames(Batch(0, 9), w, host, settings);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.written, std::vector<std::string>{t / "m.TIFF.tif"});
    auto first = imagefile::load(t / "m.TIFF.tif");
    ASSERT_TRUE(first.ok()) << first.error;
    // Pages go to a temporary name first; after an abort the finished file must have taken its
    // place.
    EXPECT_FALSE(fs::exists(t / "m.TIFF.tif.tmp~"));
  }
  {  // A frame the source cannot give is not written as the one before it.
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    // The window then still returns the picture of frame 2. An exporter that did not ask
    // produceError() would write it a second time as f3.bmp.
    w.badFrame = 3;
    w.state.batchFormat = kExportBmp;
    w.state.camera[kBatchOutputFile] = t / "f.bmp";
    ExportResult r = SaveFrames(Batch(0, 5, 0, 9), w, host, settings);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.written.size(), 3u);
    EXPECT_NE(r.reason.find("Frame 3 could not be produced: does not convert"), std::string::npos) << r.reason;
    EXPECT_FALSE(fs::exists(t / "f3.bmp"));
  }
  {  // A missing output folder is reported before anything is written.
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    w.state.batchFormat = kExportBmp;
    w.state.camera[kBatchOutputFile] = t / "none/x.bmp";
    ExportResult r = SaveFrames(Batch(0, 2), w, host, settings);
    EXPECT_EQ(r.code, -1);
    EXPECT_NE(r.reason.find("folder"), std::string::npos);
    // No frame was requested at all, so the folder check comes before the first one is produced.
    EXPECT_TRUE(w.shown.empty());
  }
}

TEST(SaveFrames, Interactive) {
  Tmp t;
  FakeWindow w;
  FakeHost host;
  shell::Settings settings;
  // The folder and filter of the last save, which the dialog must offer again.
  settings.Defdir = t.path.string();
  settings.LastSave = 4;
  ExportRequest rq;
  rq.first = 10;
  rq.last = 12;
  rq.loadedLast = 249;

  // The file system may well accept a colon; the export must refuse it by itself and leave the
  // folder empty.
  host.scripted.answerFile(t / "bad:name.tif");
  ExportResult r = SaveFrames(rq, w, host, settings);
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(host.scripted.sawText("Filename not valid"));
  EXPECT_EQ(host.scripted.lastDialog.title, "Save As (For Frames 10 To 12)");
  EXPECT_EQ(host.scripted.lastDialog.folder, t.path.string());
  EXPECT_EQ(host.scripted.lastDialog.filterIndex, 4);
  EXPECT_TRUE(fs::is_empty(t.path));

  host.scripted.answerFile(t / "shot.tif");
  host.scripted.filterIndexes.push_back(2);
  r = SaveFrames(rq, w, host, settings);
  ASSERT_EQ(r.code, 0) << r.reason;
  EXPECT_EQ(settings.LastSave, 2);
  EXPECT_EQ(settings.Defdir, t.path.string());
  // Two calls have been made so far and one save counted: the refused name must not store the
  // settings.
  EXPECT_EQ(host.saved, 1);
  EXPECT_EQ(w.state.batchFormat, 2);
  EXPECT_EQ(w.state.camera[kBatchOutputFile], t / "shot.tif");
  EXPECT_TRUE(host.scripted.sawText("Save Complete."));
  EXPECT_EQ(r.written.size(), 3u);
  EXPECT_EQ(w.current, 10);
  // One pair for both calls, so the saving window did not appear for the refused name.
  EXPECT_EQ(host.events, (std::vector<std::string>{"show", "hide"}));

  // Cancelling the compressor: -1 and no file.
  host.scripted.answerFile(t / "movie.avi");
  host.scripted.filterIndexes.push_back(1);
  // The file dialog is answered but the compressor dialog is cancelled. Neither the output nor a
  // "~" file may remain.
  host.scripted.answerCompressor(std::nullopt);
  r = SaveFrames(rq, w, host, settings);
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(fs::exists(t / "movie.avi"));
  EXPECT_FALSE(fs::exists(t / "movie~.avi"));

  host.scripted.answerFile(std::nullopt);
  r = SaveFrames(rq, w, host, settings);
  EXPECT_TRUE(r.cancelled);
  // Each scripted answer was used up, so no dialog was skipped.
  EXPECT_EQ(host.scripted.pending(), 0u);
}

TEST(SaveFrames, Names) {
  EXPECT_EQ(AviOutputName("/o/clip.avi"), "/o/clip.avi");
  EXPECT_EQ(AviOutputName("/o/clip.Avi"), "/o/clip.Avi");
  EXPECT_EQ(AviOutputName("/o/clip.tif"), "/o/clip.AVI");
  EXPECT_EQ(AviOutputName("/o/clip"), "/o/clip.AVI");
  // The loaded range 0 to 99 asks for two digits, and the typed .TIF is replaced by the format's
  // own ending. A multi-page file has no number and keeps the typed name in front of .tif.
  EXPECT_EQ(FirstOutputName("/o/d.TIF", kExportTiff, 0, 0, 99), "/o/d00.tif");
  EXPECT_EQ(FirstOutputName("/o/d.AVI[8]", kExportAvi8, 0, 0, 99), "/o/d.AVI");
  EXPECT_EQ(FirstOutputName("/o/d.x", kExportMultiTiff, 0, 0, 99), "/o/d.x.tif");
  // The sign comes in addition to the digits: 200 needs three, so -5 becomes "-005".
  EXPECT_EQ(FrameNumberText(-5, -50, 200), "-005");
  EXPECT_EQ(FrameNumberText(12, -50, 200), "012");
}

TEST(SaveFrames, TypedExtensionNamesTheFormat) {
  struct Case {
    int chosen;
    const char* typed;
    int format;
    const char* firstFile;
    std::size_t files;
  };
  // Where an extension fits two formats, the chosen one wins if it is among them: .AVI stays 8-bit
  // and .tif stays multi-page. Otherwise the typed extension overrides the filter, so DPX with
  // "clip.avi" becomes an AVI file.
  const Case cases[] = {
      {kExportDpx, "clip.avi", kExportAvi, "clip.avi", 1},
      {kExportAvi8, "f.tif", kExportTiff, "f010.tif", 3},
      {kExportAvi8, "g.AVI", kExportAvi8, "g.AVI", 1},
      {kExportMultiTiff, "m.tif", kExportMultiTiff, "m.tif.tif", 1},
      {kExportAvi, "t.TIFF", kExportTiff, "t010.tif", 3},
      {kExportTiff, "p.jpeg", kExportJpeg, "p010.JPG", 3},
      {kExportJpeg, "q.JPG", kExportJpeg, "q010.JPG", 3},
      {kExportAvi, "b.Bmp", kExportBmp, "b010.bmp", 3},
      {kExportAvi, "d.dpx", kExportDpx, "d010.dpx", 3},
      // Other names keep the chosen format and take its extension.
      {kExportDpx, "x.png", kExportDpx, "x010.dpx", 3},
      {kExportTiff, "plain", kExportTiff, "plain010.tif", 3},
      {kExportAvi, "y.mov", kExportAvi, "y.AVI", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    settings.LastSave = c.chosen;
    ExportRequest rq;
    rq.first = 10;
    rq.last = 12;
    rq.loadedLast = 249;
    host.scripted.answerFile(t / c.typed);
    host.scripted.filterIndexes.push_back(c.chosen);
    // The compressor question depends on the resulting format, not on the filter. An unexpected or
    // missing question would show in the result or in the pending answers checked below.
    if (c.format == kExportAvi) host.scripted.answerCompressor(std::make_pair(avi::FourCC("DIB "), 10000));
    ExportResult r = SaveFrames(rq, w, host, settings);
    ASSERT_EQ(r.code, 0) << r.reason;
    // The format remembered for next time is the one really written, even if another filter was
    // chosen.
    EXPECT_EQ(settings.LastSave, c.format);
    EXPECT_EQ(w.state.batchFormat, c.format);
    ASSERT_EQ(r.written.size(), c.files);
    EXPECT_EQ(r.written.front(), t / c.firstFile);
    EXPECT_TRUE(fs::exists(r.written.front()));
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(c.files));
    EXPECT_EQ(FormatForName(c.typed, c.chosen), c.format);
    EXPECT_EQ(host.scripted.pending(), 0u);
  }
}

TEST(SaveFrames, TheBarEndsFullAndTheSavingWindowGoesBeforeTheMessage) {
  // The second value makes a range of one frame. There last - first is 0, so a maximum computed
  // that way would give an empty bar and fail the check below.
  for (int last : {12, 10}) {
    SCOPED_TRACE(last);
    Tmp t;
    FakeWindow w;
    FakeHost host;
    shell::Settings settings;
    ExportRequest rq;
    rq.first = 10;
    rq.last = last;
    rq.loadedLast = 249;
    host.scripted.answerFile(t / "s.bmp");
    host.scripted.filterIndexes.push_back(kExportBmp);
    ASSERT_EQ(SaveFrames(rq, w, host, settings).code, 0);
    ASSERT_FALSE(host.progressed.empty());
    const auto [position, maximum] = host.progressed.back();
    EXPECT_GT(maximum, 0);
    EXPECT_EQ(position, maximum);
    EXPECT_EQ(host.events, (std::vector<std::string>{"show", "hide"}));
    // Starts one past the last index to stand for "not found", which the assertion after the loop
    // rejects.
    std::size_t complete = host.scripted.shown.size();
    for (std::size_t i = 0; i < host.scripted.shown.size(); ++i)
      if (host.scripted.shown[i].text == "Save Complete.") complete = i;
    ASSERT_LT(complete, host.scripted.shown.size());
    ASSERT_EQ(host.messagesAtHide.size(), 1u);
    // A message with index i is preceded by i others, so the window went before it exactly when
    // the count taken at hiding was at most i. For a first message, index 0, that count must be 0.
    EXPECT_LE(host.messagesAtHide[0], complete);
  }
}
