// zframe end to end: media written by ffmpeg, Pillow and make_avi.py.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "peak_run.h"
#include "zen/imagefile/imagefile.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {
fs::path Dir() {
  static fs::path d = [] {
    fs::path p = zen::testing::ProcessScratch("zen_zframe_");
    setenv("ZENTARO_REGISTRY", (p / "registry.db").c_str(), 1);
    return p;
  }();
  return d;
}

// rc is the exit status, or -1 when the run through the shell did not end in a normal exit.
struct Out {
  int rc;
  std::string out, err;
};

// The arguments pass through a shell, so paths have to be quoted with Q. Both output files are
// overwritten by the next run, which is why their text is read into the result at once.
Out Zframe(const std::string& args) {
  fs::path o = Dir() / "stdout.txt", e = Dir() / "stderr.txt";
  std::string cmd = std::string(ZFRAME_EXE) + " " + args + " >'" + o.string() + "' 2>'" + e.string() + "'";
  int st = std::system(cmd.c_str());
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(o), slurp(e)};
}

// zframe with these arguments, without a shell between, through peakrss:
// its own peak resident size (this process's wait4 would count the forked
// copy of the test in it).
Out ZframePeak(const std::vector<std::string>& args, long& peakKb) {
  const fs::path o = Dir() / "stdout.txt", e = Dir() / "stderr.txt";
  // No shell splits or unquotes these arguments, so paths are given bare; Q would make its quotes
  // part of the file name.
  std::vector<std::string> argv{ZFRAME_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  const zen::testing::PeakRun r = zen::testing::RunWithPeak(ZEN_PEAKRSS, argv, o, e);
  peakKb = r.peakKb;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  return {r.status, slurp(o), slurp(e)};
}

// Splits at the first '=', so a description containing one stays whole, and the trailing space of
// a value such as "DIB " is kept.
std::map<std::string, std::string> Info(const std::string& out) {
  std::map<std::string, std::string> kv;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  return kv;
}

// Appended in turn, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
std::string Q(const fs::path& p) { return std::string(1, '\'').append(p.string()).append(1, '\''); }

// Returns the raw wait status, which is enough for the comparisons with 0 made here: it is 0 when
// the command ran and succeeded.
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

// A file that fails to load gives an empty Mat, which callers detect by its size or with empty().
cv::Mat Bmp(const fs::path& p) {
  auto r = zen::imagefile::load(p.string());
  return r.ok() ? r.image : cv::Mat();
}
}  // namespace

// ffmpeg serves as both source and reference: it writes the file, then decodes frame 17 of it to
// raw BGR, and zframe's BMP of that frame is compared with those bytes. Uncompressed cases must
// match exactly, while JPEG decoders may differ slightly and get a tolerance.
TEST(ZframeOracle, AviFramesAndInfo) {
  struct { const char* name; const char* args; bool exact; } cases[] = {
      {"bgr24.avi", "-c:v rawvideo -pix_fmt bgr24", true},
      {"pal8.avi", "-c:v rawvideo -pix_fmt pal8", true},
      {"mjpeg.avi", "-c:v mjpeg -pix_fmt yuvj420p -q:v 3", false},
  };
  for (auto c : cases) {
    fs::path avi = Dir() / c.name;
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 50 " +
                    std::string(c.args) + " " + Q(avi)), 0);
    fs::path raw = Dir() / "ref.raw";
    // The filter's n counts from 0, as zframe's frame numbers do. The backslash keeps the comma
    // inside the expression from ending the filter, and passthrough stops ffmpeg from filling the
    // dropped frames with duplicates.
    ASSERT_EQ(Shell("ffmpeg -v error -y -i " + Q(avi) +
                    " -vf \"select=eq(n\\,17)\" -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt bgr24 " +
                    Q(raw)), 0);
    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> ref((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The Mat made from ref below borrows its memory without checking the length, so a short
    // decode has to stop the test here.
    ASSERT_EQ(ref.size(), 320u * 240 * 3);
    Out o = Zframe(Q(avi) + " 17 " + Q(Dir() / "out.bmp") + " --info");
    ASSERT_EQ(o.rc, 0) << o.err;
    cv::Mat got = Bmp(Dir() / "out.bmp");
    cv::Mat want(240, 320, CV_8UC3, ref.data());
    // cv::norm needs matching sizes; this also stops the test when the BMP failed to load.
    ASSERT_EQ(got.size(), want.size());
    if (c.exact) {
      EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << c.name;
    } else {
      // The squared error is averaged over the three channels and turned into a peak
      // signal-to-noise ratio. The 40 dB limit allows a mean squared error of about 65025 / 10000
      // = 6.5. The floor of 1e-9 avoids a division by zero when the pictures are identical.
      double mse = cv::norm(got, want, cv::NORM_L2SQR) / double(got.total() * 3);
      EXPECT_GE(10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9)), 40.0) << c.name;
    }
    auto kv = Info(o.out);
    fs::path pf = Dir() / "probe.txt";
    // With nokey set, ffprobe prints the bare number, so it is read directly and not through Info.
    ASSERT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                    "-of default=nw=1:nk=1 " + Q(avi) + " > " + Q(pf)), 0);
    std::ifstream pin(pf);
    std::string frames;
    pin >> frames;
    EXPECT_EQ(kv["frames"], frames);
    EXPECT_EQ(kv["frames"], "50");
    EXPECT_EQ(kv["type"], "0");
    // The file was written at 25 frames a second, yet 1000 is expected: without a qlzt chunk the
    // rate comes from the settings, which rate_from confirms.
    EXPECT_EQ(kv["rate"], "1000");
    EXPECT_EQ(kv["rate_from"], "default");
    EXPECT_EQ(kv["tzero"], "0");
    EXPECT_EQ(kv["last"], "49");
  }
  // A frame past the end shows the last one, with a note.
  Out o = Zframe(Q(Dir() / "bgr24.avi") + " 500 " + Q(Dir() / "last.bmp"));
  // Asking for frame 500 is not an error: the number is clamped to 49 and the run succeeds, with
  // the note on stderr.
  EXPECT_EQ(o.rc, 0);
  EXPECT_NE(o.err.find("49"), std::string::npos) << o.err;
}

TEST(ZframeOracle, QlztFromPythonWriter) {
  const std::string tool = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/py/make_avi.py ";
  // The first three rows place the chunk in different parts of the file. In the last two a rate of
  // 0 or -1 makes the whole chunk count for nothing: tzero is expected as 0 although 9 was
  // written, and the rate falls back to the default.
  struct { const char* name; const char* args; const char* tzero; const char* rate; const char* from; } cases[] = {
      {"p16.avi", "--bits 8 --colours 16 --qlzt top --tzero 5 --rate 250", "5", "250", "file"},
      {"hdrl.avi", "--qlzt hdrl --tzero 12 --rate 500", "12", "500", "file"},
      {"idx1.avi", "--qlzt after-idx1 --tzero 50 --rate 1000", "50", "1000", "file"},
      {"rate0.avi", "--qlzt hdrl --tzero 9 --rate 0", "0", "1000", "default"},
      {"ratem1.avi", "--qlzt hdrl --tzero 9 --rate -1", "0", "1000", "default"},
  };
  for (auto c : cases) {
    fs::path p = Dir() / c.name;
    ASSERT_EQ(Shell(tool + Q(p) + " --frames 4 " + c.args), 0);
    Out o = Zframe(Q(p) + " --info");
    ASSERT_EQ(o.rc, 0) << o.err;
    auto kv = Info(o.out);
    EXPECT_EQ(kv["tzero"], c.tzero) << c.name;
    EXPECT_EQ(kv["rate"], c.rate) << c.name;
    EXPECT_EQ(kv["rate_from"], c.from) << c.name;
    EXPECT_EQ(kv["fourcc"], "DIB ") << c.name;
  }
}

// Frame numbers in a sequence are the numbers in the file names, not positions in the run. The
// pictures carry their number or name length in their colour, so one pixel tells which file was
// opened.
TEST(ZframeOracle, Sequences) {
  fs::path d = Dir() / "seq";
  fs::create_directories(d);
  // The script sits in double quotes for the shell, so the Python inside uses single quotes
  // throughout. It makes shot0012 to shot0100 with four digits, shot-003 to shot001 with three,
  // one name that does not end in a number, and a bmp run with number 3 left out.
  std::string py = std::string(ZEN_PYTHON) + " -c \"from PIL import Image\n"
                   "import sys\n"
                   "d=sys.argv[1]\n"
                   "for i in range(12,101): Image.new('RGB',(6,4),(i,255-i,7)).save(d+'/shot%04d.tif'%i)\n"
                   "for n in ['shot-003','shot-002','shot-001','shot000','shot001']: "
                   "Image.new('RGB',(5,3),(len(n),9,9)).save(d+'/'+n+'.TIF')\n"
                   "Image.new('RGB',(5,3)).save(d+'/cam2_final.TIF')\n"
                   "for i in [1,2,4]: Image.new('L',(5,3),i*40).save(d+'/gap%d.bmp'%i)\n"
                   "\" " + Q(d);
  ASSERT_EQ(Shell(py), 0);
  Out o = Zframe(Q(d / "shot0012.tif") + " --info");
  ASSERT_EQ(o.rc, 0) << o.err;
  auto kv = Info(o.out);
  EXPECT_EQ(kv["type"], "3");
  EXPECT_EQ(kv["first"], "12");
  // 12 to 100 inclusive is 100 - 12 + 1 = 89 frames; the three-digit shot files do not join this
  // run.
  EXPECT_EQ(kv["frames"], "89");
  EXPECT_EQ(kv["last"], "100");
  EXPECT_EQ(kv["digits"], "4");
  EXPECT_EQ(kv["single"], "0");
  EXPECT_EQ(kv["base"], (d / "shot").string());
  o = Zframe(Q(d / "shot0012.tif") + " 57 " + Q(d / "f57.bmp"));
  ASSERT_EQ(o.rc, 0) << o.err;
  cv::Mat f = Bmp(d / "f57.bmp");
  ASSERT_FALSE(f.empty());
  // The file was saved as RGB (57, 198, 7), and OpenCV holds pixels as BGR, hence the reversed
  // order.
  EXPECT_EQ(f.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 255 - 57, 57));
  o = Zframe(Q(d / "shot0012.tif") + " 3 " + Q(d / "f3.bmp"));  // below the first: the first
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(Bmp(d / "f3.bmp").at<cv::Vec3b>(0, 0), cv::Vec3b(7, 255 - 12, 12));

  // A single leading dash is not taken as an option, since zframe refuses unknown arguments only
  // when they begin with two, so -2 arrives as the frame number.
  o = Zframe(Q(d / "shot-003.TIF") + " -2 " + Q(d / "m2.bmp") + " --info");
  ASSERT_EQ(o.rc, 0) << o.err;
  kv = Info(o.out);
  EXPECT_EQ(kv["first"], "-3");
  // From -3 to 1 with 0 counted makes five frames. The minus sign is not counted among the three
  // digits.
  EXPECT_EQ(kv["frames"], "5");
  EXPECT_EQ(kv["last"], "1");
  EXPECT_EQ(kv["digits"], "3");
  EXPECT_EQ(Bmp(d / "m2.bmp").at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 8));  // "shot-002" has 8 letters

  // Two ways to a single picture: a name whose digit is not at the end, and a numbered file for
  // which --single turns the sequence off.
  for (const std::string& args : {Q(d / "cam2_final.TIF") + " --info", Q(d / "shot0012.tif") + " --info --single"}) {
    o = Zframe(args);
    ASSERT_EQ(o.rc, 0) << o.err;
    kv = Info(o.out);
    EXPECT_EQ(kv["single"], "1") << args;
    // The one picture is frame 0: the range --info reports is the one an
    // extraction uses.
    EXPECT_EQ(kv["frames"], "1") << args;
    EXPECT_EQ(kv["first"], "0") << args;
    EXPECT_EQ(kv["last"], "0") << args;
  }
  // Under --single the picture is frame 0 although its name says 12, so 0 is in range and no note
  // is expected.
  o = Zframe(Q(d / "shot0012.tif") + " 0 " + Q(d / "s0.bmp") + " --single");
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(Bmp(d / "s0.bmp").at<cv::Vec3b>(0, 0), cv::Vec3b(7, 255 - 12, 12));
  o = Zframe(Q(d / "shot0012.tif") + " 5 " + Q(d / "s5.bmp") + " --single");
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.err, "zframe: frame 5 is outside 0..0; showing frame 0\n");
  o = Zframe(Q(d / "gap1.bmp") + " --info");
  // Files 1, 2 and 4 exist, so the run starting at 1 ends at the gap after 2.
  EXPECT_EQ(Info(o.out)["frames"], "2");
}

TEST(ZframeOracle, ExitCodes) {
  // Status 2 means the command line was refused, 1 that the medium could not be opened. These four
  // fail before a file is opened, so a.avi need not exist.
  EXPECT_EQ(Zframe("").rc, 2);
  EXPECT_EQ(Zframe("a.avi 1").rc, 2);
  EXPECT_EQ(Zframe("a.avi x out.bmp").rc, 2);
  EXPECT_EQ(Zframe("a.avi --bogus").rc, 2);
  Out o = Zframe(Q(Dir() / "missing.avi") + " --info");
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.err.find("The AVI cannot be opened due to corruption or no codec present"), std::string::npos);
  // A missing file of no known type is named as missing, not as unrecognised.
  for (const std::string& args : {std::string("/nonexist 0 x.bmp"), Q(Dir() / "gone") + " --info"}) {
    o = Zframe(args);
    // Takes the text up to the first space as the path, which holds as long as the scratch
    // directory's name has no space.
    const std::string name = args.substr(0, args.find(' '));
    // zframe prints the path without the shell's quotes, so those added by Q are removed before
    // comparing.
    const std::string path = name[0] == '\'' ? name.substr(1, name.size() - 2) : name;
    EXPECT_EQ(o.rc, 1) << args;
    EXPECT_EQ(o.err, "The file cannot be opened\n" + path + ": No such file or directory\n") << args;
  }
  // The unnamed stream closes at the end of the statement, so the byte is on disk before zframe
  // starts. The other files in these tests rely on the same thing.
  std::ofstream(Dir() / "notes.xyz") << "x";
  o = Zframe(Q(Dir() / "notes.xyz") + " --info");
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.err, "Unrecognised file type\n" + (Dir() / "notes.xyz").string() + "\n");
  std::ofstream(Dir() / "rec.vsf") << "x";
  o = Zframe(Q(Dir() / "rec.vsf") + " --info");
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.err.find("not supported in this build"), std::string::npos);
  std::ofstream(Dir() / "bad.jpg") << "not a jpeg";
  o = Zframe(Q(Dir() / "bad.jpg") + " --info");
  EXPECT_EQ(o.rc, 1);
  EXPECT_NE(o.err.find("The JPG cannot be opened due to a corruption."), std::string::npos) << o.err;
}

// Every refusal names the file: the type's message, then the reader's
// reason with the path ({P}) in front, or where the reader names it.
TEST(ZframeOracle, RefusalsNameTheFile) {
  struct Case {
    const char* name;
    // A std::string, since the RIFF case contains zero bytes: its length of 20 is given
    // explicitly, and without it the text would end after five bytes.
    std::string bytes;
    std::string message, reason;
  } cases[] = {
      {"riff.avi", std::string("RIFF\x10\0\0\0AVI junkjunk", 20),
       "The AVI cannot be opened due to corruption or no codec present", "{P}: Open : AVIERR_NODATA: no video stream"},
      {"text.avi", "not an AVI at all", "The AVI cannot be opened due to corruption or no codec present",
       "Open : AVIERR_FILEOPEN: {P}: Invalid data found when processing input"},
      {"text.qkf", std::string(600, 'q'), "The QKF cannot be opened due to a corruption.", "{P}: not a QKF file"},
#ifdef ZFRAME_READS_CINE
      {"text.cine", std::string(600, 'c'), "The CIN File cannot be opened due to a corruption.",
       "{P}: FAILED to Create From File\nnot a cine file: no \"CI\" mark"},
#else
      {"text.cine", std::string(600, 'c'), "The CIN File cannot be opened due to a corruption.",
       "{P}: not supported in this build"},
#endif
  };
  for (const Case& c : cases) {
    const fs::path p = Dir() / c.name;
    std::ofstream(p, std::ios::binary) << c.bytes;
    std::string reason = c.reason;
    // Replaces the first {P}, and 3 is the length of that mark. A new case needs the mark in its
    // reason, because a failed find would make replace throw.
    reason.replace(reason.find("{P}"), 3, p.string());
    Out o = Zframe(Q(p) + " --info");
    EXPECT_EQ(o.rc, 1) << c.name;
    // Compares the beginning of stderr, so further text after the reason is accepted.
    EXPECT_EQ(o.err.rfind(c.message + "\n" + reason + "\n", 0), 0u) << c.name << ": " << o.err;
    // The refusal comes before --info prints, so nothing may reach stdout.
    EXPECT_EQ(o.out, "") << c.name;
  }
}

// A Bayer file longer than one frame opens on its first frame's bytes with a
// warning naming it and both sizes; a 2 GiB file takes no more time or
// memory than one frame. A shorter file is refused with both sizes.
TEST(ZframeOracle, BayerFilesAreReadToOneFrame) {
  const fs::path big = Dir() / "big.BAY", exact = Dir() / "exact.BAY", cut = Dir() / "cut.BAY";
  std::string frame(196608, '\0');
  // Bytes 1, 5, 9 and so on become 200 and the rest stay 0.
  for (size_t i = 0; i < frame.size(); i += 4) frame[i + 1] = '\xC8';  // red sites
  std::ofstream(exact, std::ios::binary) << frame;
  // The 0xFF bytes directly after the frame would alter the picture if the reader ran past its end
  // or took its bytes from there.
  std::ofstream(big, std::ios::binary) << frame << std::string(1000, '\xFF');
  // Extends the file with zeros to 2147483648 bytes without writing them from here. The cast
  // matters, since 2 << 30 overflows a 32-bit int.
  fs::resize_file(big, uint64_t(2) << 30);
  std::ofstream(cut, std::ios::binary) << frame.substr(0, 4096);

  // The 2 GB file takes the memory of the one-frame file it begins with
  // (the sanitizers' own and the libraries', some 100 MB, in both).
  long exactKb = 0, peakKb = 0;
  // This run sets the memory baseline, and its empty stderr shows that a file of exactly one frame
  // draws no warning.
  Out o = ZframePeak({exact.string(), "0", (Dir() / "exact.bmp").string(), "--single"}, exactKb);
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.err, "");
  o = ZframePeak({big.string(), "0", (Dir() / "big.bmp").string(), "--info", "--single"}, peakKb);
  ASSERT_EQ(o.rc, 0) << o.err;
  EXPECT_EQ(o.err, "zframe: warning: " + big.string() +
                       ": a Bayer file holds 196608 bytes, this one 2147483648; its first 196608 are read\n");
  // A zero would mean the baseline was not measured, and the comparison below would then say
  // nothing about the difference.
  EXPECT_GT(exactKb, 0);
  // The margin is 32 * 1024 KB, or 32 MB: room for variation between runs, but far less than
  // loading 2 GB would take.
  EXPECT_LT(peakKb, exactKb + 32 * 1024) << peakKb << " KB at the peak, " << exactKb << " KB on the one-frame file";
  EXPECT_EQ(Info(o.out)["width"], "512");
  cv::Mat a = Bmp(Dir() / "big.bmp"), b = Bmp(Dir() / "exact.bmp");
  ASSERT_FALSE(a.empty());
  // The oversized file must give the same picture as its first 196608 bytes alone.
  EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);

  o = Zframe(Q(cut) + " --info --single");
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.err, "The Bayer File cannot be opened due to a corruption.\n" + cut.string() +
                       ": a Bayer file holds 196608 bytes, this one 4096\n");
  fs::remove(big);
}
