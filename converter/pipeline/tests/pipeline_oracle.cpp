// Stages and outputs checked against independent Python (numpy, scipy,
// Pillow) and ImageMagick.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "pipeline/BayerFC.h"
#include "pipeline/C5281Fc.h"
#include "pipeline/Enhance.h"
#include "pipeline/Gamma.h"

namespace fs = std::filesystem;

namespace {

// Script names are appended directly, so the trailing slash is needed.
const std::string kOracle = std::string(ZEN_SOURCE_DIR) + "/converter/pipeline/tests/oracle/";
const std::string kFcconv = std::string(ZEN_BINARY_DIR) + "/converter/pipeline/fcconv";

// Returns what the command wrote to standard output; its error stream is not captured. A command
// that fails is recorded as a test failure, but the caller goes on with whatever text arrived. If
// the pipe can't be opened the result is empty, and it is left to the caller's comparison to fail.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // This is a wait status, not a bare exit code: a command that exits with 1 shows up as 256 in
  // the message.
  const int rc = pclose(p);
  if (rc != 0) ADD_FAILURE() << cmd << " exited " << rc << "\n" << out;
  return out;
}

// Gives each test a fresh folder in which the C++ side and the scripts exchange files. Save and
// Load16 are the two ends of that exchange, and P turns a bare name into a path for either side.
class Oracle : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char tmpl[] = "/tmp/pipe_oracle.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string P(const std::string& name) const { return (dir / name).string(); }
  template <typename T>
  void Save(const std::string& name, const std::vector<T>& v) {
    // Elements go out in the host's byte order. The stream is a temporary, closed at the end of
    // this statement, so the file is complete before a script is started on it.
    std::ofstream(P(name), std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
  }
  std::vector<uint16_t> Load16(const std::string& name) {
    std::ifstream in(P(name), std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint16_t> v(b.size() / 2);
    // The low byte comes first: 0x34, 0x12 gives 0x1234. The casts to uint8_t keep bytes from 0x80
    // up from being sign-extended into the high half.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(uint8_t(b[2 * i]) | (uint8_t(b[2 * i + 1]) << 8));
    return v;
  }
  fs::path dir;
};

TEST_F(Oracle, UnpackEqualsNumpyDecoder) {
  // The fast path is a switch for the whole class, so its state is saved here and put back at the
  // end for the tests that follow.
  const bool was = C5281Fc::UseFastPath();
  std::mt19937 rng(11);
  for (bool j8 : {false, true}) {
    std::unique_ptr<C5281Fc> u = j8 ? std::unique_ptr<C5281Fc>(new C5281J8Fc) : std::make_unique<C5281Fc>();
    u->SetWidth(256);
    u->SetHeight(8);
    // The size is asked for only once width and height are set. One random buffer then serves the
    // script and both code paths.
    std::vector<uint8_t> packed(u->GetPackedSize());
    for (auto& b : packed) b = uint8_t(rng());
    Save("in.bin", packed);
    Shell(std::string(ZEN_PYTHON) + " " + kOracle + "unpack.py " + (j8 ? "j8" : "std") + " 256 8 " + P("in.bin") + " " + P("out.bin"));
    const auto expect = Load16("out.bin");
    for (bool fast : {false, true}) {
      C5281Fc::SetFastPath(fast);
      std::vector<uint16_t> got(256 * 8);
      u->Decompress(got.data(), packed.data());
      // EXPECT and not ASSERT: a mismatch must not leave the test before the switch is restored.
      EXPECT_EQ(got, expect) << "j8=" << j8 << " fast=" << fast;
    }
  }
  C5281Fc::SetFastPath(was);
}

TEST_F(Oracle, DemosaicInteriorEqualsScipy) {
  const int W = 40, H = 24;
  std::mt19937 rng(4);
  std::vector<uint16_t> img(W * H);
  for (auto& v : img) v = uint16_t(rng() & 0x3FF);
  Save("img.bin", img);
  // The picture starts at W + 1, which leaves one row and one sample, 41 values, on each side:
  // 1042 in all for 960 samples. A 3x3 neighbourhood at any corner therefore stays inside the
  // buffer.
  std::vector<uint16_t> raw(size_t(H + 2) * W + 2, 0);
  std::copy(img.begin(), img.end(), raw.begin() + W + 1);
  BayerFC b;
  b.Init(raw.data() + W + 1, W, H, 1, true);
  for (int phx : {0, 1}) {
    b.phaseX = phx;
    b.phaseY = 0;
    std::vector<uint16_t> got(3 * W * H);
    b.Apply(got.data(), 0, 0, W, H);
    Shell(std::string(ZEN_PYTHON) + " " + kOracle + "demosaic.py 40 24 " + std::to_string(phx) + " 0 " + P("img.bin") + " " + P("dm.bin"));
    const auto expect = Load16("dm.bin");
    // Only the interior is compared. With rows stored back to back, the left neighbour of x = 0 is
    // the last sample of the row above, which need not match the script's edge rule.
    for (int c = 0; c < 3; ++c)
      for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x) {
          // The three colour planes lie one after another: c = 1, x = 1, y = 1 is 960 + 40 + 1 =
          // 1001.
          const size_t i = size_t(c) * W * H + size_t(y) * W + x;
          ASSERT_EQ(got[i], expect[i]) << c << " " << x << "," << y;
        }
  }
}

TEST_F(Oracle, EnhancementInteriorEqualsScipy) {
  const int W = 30, H = 12;
  std::mt19937 rng(8);
  // Two zero rows above and two below the picture give a five-tap vertical filter something to
  // read at the top and bottom.
  std::vector<uint16_t> y(size_t(W) * (H + 4), 0);
  std::vector<uint16_t> window(W * H);
  // The script gets the bare picture, without the padding rows, so it is kept a second time in
  // window.
  for (int i = 0; i < W * H; ++i) y[2 * W + i] = window[i] = uint16_t(rng() & 0x3FF);
  Save("y.bin", window);
  for (int kind = 0; kind < 8; ++kind) {
    T3QxEnhance e;
    e.SetPlane(y.data() + 2 * W, W, H);
    e.SizeTables(5);
    e.SetLevel(kind);
    std::vector<uint16_t> got(W * H);
    e.Apply(got.data());
    // The script is handed the coefficients that SetLevel chose, as signed 16-bit numbers. The
    // test thus checks how the filter applies them, not which ones belong to a level.
    std::string ks;
    // Appended in turn, not " " + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    for (int k = 0; k < 5; ++k) ks.append(" ").append(std::to_string(int16_t(e.horz.coef[k])));
    Shell(std::string(ZEN_PYTHON) + " " + kOracle + "enhance.py 30 12 100 " + P("y.bin") + " " + P("en.bin") + ks);
    const auto expect = Load16("en.bin");
    // The margin of two is half the reach of five taps; inside it no result depends on how edges
    // are treated.
    for (int r = 2; r < H - 2; ++r)
      for (int c = 2; c < W - 2; ++c) ASSERT_EQ(got[r * W + c], expect[r * W + c]) << kind << " " << c << "," << r;
  }
}

TEST_F(Oracle, ToneTablesEqualNumpy) {
  std::ostringstream req;
  struct Combo { int cls, g, k, d; };
  // All 72 combinations go to one script run, one request line each. The answers carry no key, so
  // they are matched purely by order and the list must not change between the two loops.
  std::vector<Combo> combos;
  for (int g : {1, 2, 3})
    for (int d : {0, 1, 2, 3}) {
      // The two classes are asked for different knee ranges: 1 and 2 for class 0, T3QxGamma, and 1
      // to 4 for class 1, JoGamma.
      for (int k : {1, 2}) combos.push_back({0, g, k, d});
      for (int k : {1, 2, 3, 4}) combos.push_back({1, g, k, d});
    }
  // The field order is class, gamma, knee, range: "0 1 2 3" is T3QxGamma with gamma type 1, knee
  // type 2 and range 3.
  for (auto& c : combos) req << c.cls << " " << c.g << " " << c.k << " " << c.d << "\n";
  std::ofstream(P("req.txt")) << req.str();
  const std::string out = Shell(std::string(ZEN_PYTHON) + " " + kOracle + "tone.py < " + P("req.txt"));
  std::istringstream lines(out);
  for (auto& c : combos) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::unique_ptr<CGamma> g = c.cls == 0 ? std::unique_ptr<CGamma>(new T3QxGamma) : std::unique_ptr<CGamma>(new JoGamma);
    g->SetDRange(c.d);
    g->SetGammaType(c.g);
    g->SetKneeType(c.k);
    std::istringstream vals(line);
    std::vector<int> expect;
    int v;
    while (vals >> v) expect.push_back(v);
    // Checked before the loop, which indexes both tables by the same i.
    ASSERT_EQ(int(expect.size()), g->size());
    for (int i = 0; i < g->size(); ++i)
      ASSERT_EQ(g->table[size_t(i)], expect[size_t(i)]) << c.cls << " " << c.g << " " << c.k << " " << c.d << " entry " << i;
  }
}

TEST_F(Oracle, FcconvOutputsReadByImageTools) {
  ASSERT_EQ(std::system((kFcconv + " --synthetic qx10:640x482:bars --angle 90 --out " + P("r.bmp")).c_str()), 0);
  // A quarter turn swaps the sides, so 640x482 must read back as 482 640. identify adds no line
  // end of its own, hence the one in the format.
  EXPECT_EQ(Shell("identify -format '%w %h\\n' " + P("r.bmp")), "482 640\n");
  // "a" appended to, not "a" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
  for (int a : {0, 90, 180, 270})
    ASSERT_EQ(std::system((kFcconv + " --synthetic qx10:640x482:ramp --fpn 6 --defects 20 --enh 4 --hue 10 --angle " +
                           std::to_string(a) + " --out " + P(std::string("a").append(std::to_string(a)) + ".bmp")).c_str()), 0);
  // The four files differ only in the angle, so turning them back must give one picture.
  EXPECT_EQ(Shell(std::string(ZEN_PYTHON) + " " + kOracle + "bmp_check.py rot " + P("a0.bmp") + " " + P("a90.bmp") + " " +
                P("a180.bmp") + " " + P("a270.bmp")),
            "ok\n");
  // Comparing pictures with each other can't show a shift common to all of them; a known colour at
  // one pixel pins the absolute values.
  ASSERT_EQ(std::system((kFcconv + " --synthetic qx10:64x32:flat:400 --out " + P("flat.bmp")).c_str()), 0);
  EXPECT_EQ(Shell(std::string(ZEN_PYTHON) + " " + kOracle + "bmp_check.py pixel " + P("flat.bmp") + " 1 0"), "188 192 191\n");
  // The same file for any number of threads.
  const std::string opts = " --synthetic qx10:640x480:bars --fpn 6 --defects 200 --enh 4 --hue 10 --lpf";
  ASSERT_EQ(std::system((kFcconv + opts + " --threads 1 --out " + P("t1.bmp")).c_str()), 0);
  ASSERT_EQ(std::system((kFcconv + opts + " --threads 4 --out " + P("t4.bmp")).c_str()), 0);
  // cmp -s prints nothing and returns 0 only for identical files.
  EXPECT_EQ(std::system(("cmp -s " + P("t1.bmp") + " " + P("t4.bmp")).c_str()), 0);
}

}  // namespace

#include "object/QxIVSFF.h"
#include "pipeline/QxFc.h"
#include "pipeline/Synthetic.h"
#include "vsff/IVSFF.h"

namespace {

// Develops one packed frame with fixed enhancement and hue, so two results can differ only through
// the sections and frame passed in. The bitmap header is read before conv because the caller
// supplies the output buffer, stride times height bytes.
std::vector<uint8_t> Develop(const BaseGen* gen, const BasePlay* play, const BaseFpn* fpn,
                             const BaseFsz* fsz, BaseDefect* defect, const uint8_t* frame) {
  QxFc fc(gen, play, nullptr, fpn, fsz, defect, 1);
  fc.init();
  fc.SetEnh(4);
  fc.SetHue(15);
  fc.SetImage(frame);
  BitmapInfoHeader h;
  fc.GetBitmapInfo(h);
  std::vector<uint8_t> out(DibStride(h.biWidth) * size_t(h.biHeight));
  fc.conv(out.data());
  return out;
}

// Develops one frame twice, first with the sections read from a recording, then with sections
// rebuilt in memory from the values their getters return. Equal bytes mean the picture depends on
// those values and not on where the sections came from.
TEST_F(Oracle, RecordingDevelopsLikeTheSameValuesInMemory) {
  const std::string gen = std::string(ZEN_BINARY_DIR) + "/tools/vsffgen/vsffgen";
  for (const char* fpnType : {"0", "6"}) {
    const std::string path = P(std::string("rec") + fpnType + ".vsf");
    ASSERT_EQ(std::system((gen + " --series qx --width 256 --height 64 --frames 4 --fpn-type " + fpnType + " " + path).c_str()), 0);
    QxIVSFF rec(path, false);
    ASSERT_STREQ(rec.SeriesName(), "qx");
    const uint8_t* frame = rec.ReadFrame(0, 1);
    ASSERT_NE(frame, nullptr);
    const BaseFsz* fsz = rec.GetFsz();
    // Skips what precedes the first line and copies the samples at 10 bits each: 256 x 64 samples
    // take 20480 bytes. Both runs develop this same copy.
    const std::vector<uint8_t> packed(frame + fsz->GetFirstLineOffset(),
                                      frame + fsz->GetFirstLineOffset() + fsz->GetWidth() * fsz->GetLineCount() * 10 / 8);
    const auto real = Develop(rec.GetGen(), rec.GetPlay(), rec.GetFpn(), fsz, rec.GetDefect(), packed.data());

    // The same values held by in-memory sections.
    auto mgen = synth::MakeGen(rec.GetGen()->GetDeviceType(), dynamic_cast<QxGen*>(rec.GetGen())->GetBlackLevel());
    auto mfsz = synth::MakeFsz(fsz->GetWidth(), fsz->GetLineCount(), uint32_t(packed.size()), fsz->GetPackingCode());
    synth::MemPlay play;
    const BasePlay* rp = rec.GetPlay();
    play.lutSel = rp->GetLutSel();
    play.sensorTemp = rp->GetSensorTemp();
    play.colorType = rp->GetColorType();
    play.whiteBalance = rp->GetWhiteBalance();
    // Presets are numbered from 1 in the getters and from 0 in the arrays, so preset 4 goes to
    // index 3.
    for (int i = 1; i <= 4; ++i) {
      play.presetR[i - 1] = rp->GetWBPresetR(i);
      play.presetG[i - 1] = rp->GetWBPresetG(i);
      play.presetB[i - 1] = rp->GetWBPresetB(i);
    }
    play.gain = rp->GetGain();
    play.enhance = rp->GetEnhance();
    play.gamma = rp->GetGamma();
    play.knee = rp->GetKnee();
    play.chroma = rp->GetChroma();
    // Stays null when the recording has no such section, so both runs then get a null pointer. The
    // same holds for mdef below.
    std::unique_ptr<QxFpn> mfpn;
    if (const BaseFpn* f = rec.GetFpn()) {
      // QxFpn is built from one block: the record first, then its data directly behind it, if
      // there is any.
      std::vector<uint8_t> bytes(f->Record().begin(), f->Record().end());
      if (f->GetData()) bytes.insert(bytes.end(), f->GetData(), f->GetData() + f->GetHeldDataBytes());
      mfpn = std::make_unique<QxFpn>(bytes.data(), bytes.size());
    }
    std::unique_ptr<synth::MemDefect> mdef;
    if (const BaseDefect* d = rec.GetDefect())
      mdef = std::make_unique<synth::MemDefect>(uint16_t(d->GetRefWidth()), uint16_t(d->GetRefHeight()), d->GetPoints());
    const auto mem = Develop(mgen.get(), &play, mfpn.get(), mfsz.get(), mdef.get(), packed.data());
    EXPECT_EQ(real, mem) << "fpn type " << fpnType;
    // And through the tool.
    ASSERT_EQ(std::system((kFcconv + " " + path + " --frame 1 --out " + P("rec.bmp")).c_str()), 0);
  }
  const std::string t3 = P("t3.vsf");
  ASSERT_EQ(std::system((gen + " --series t3 --width 256 --height 64 --frames 2 " + t3).c_str()), 0);
  // Every series with a processor converter develops; z8 frames have none.
  EXPECT_EQ(WEXITSTATUS(std::system((kFcconv + " " + t3 + " --frame 0 --out " + P("t3.bmp") + " 2>/dev/null").c_str())), 0);
  const std::string z8 = P("z8.vsf");
  ASSERT_EQ(std::system((gen + " --series z8 --width 64 --height 64 --frames 1 " + z8).c_str()), 0);
  // The exact code is checked, so a crash or some other failure does not pass for the expected
  // refusal.
  EXPECT_EQ(WEXITSTATUS(std::system((kFcconv + " " + z8 + " --frame 0 --out " + P("z8.bmp") + " 2>/dev/null").c_str())), 2);
}

// A generated look-up-table (type 2) recording develops through that
// correction as an independent model of it says: four planes of P points
// per position, blended for the recording's sensor temperature, one table
// per column and row class. The sensor temperature is set in the recording
// (its checksums stored anew) so that the blend of all four planes counts.
TEST_F(Oracle, GeneratedLutRecordingCorrectsAsTheModelSays) {
  const std::string gen = std::string(ZEN_BINARY_DIR) + "/tools/vsffgen/vsffgen";
  const struct {
    const char* name;
    std::string args;
    int16_t temperature;
    // A floor against an empty pass: if neither side corrected anything, the planes would still
    // agree. The full counts are 1024 samples for 16 rows and 960 for 15.
    int minChanged;  // samples the correction must change, of 64 x height
  } rows[] = {
      // 256-entry tables: the flat picture's samples read the tables'
      // interior entries and their last one.
      {"64 points, 25 degrees", "--fpn-planes 64", 25, 900},
      // Two points: eight entries, nearly every sample reads the last one.
      {"2 points, ramp, 0 degrees", "--fpn-planes 2 --pattern ramp", 0, 900},
      // An odd row count keeps the last row in the bottom classes.
      {"5 points, 15 rows, -40 degrees", "--fpn-planes 5 --height 15", -40, 800},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string rec = P("lut.vsf");
    // Every row reuses this name, so the previous recording is removed first.
    fs::remove(rec);
    ASSERT_EQ(std::system((gen + " --series qx --device qx2 --width 64 --frames 1 --fpn-type 2 " + r.args + " " + rec +
                           (r.args.find("--height") == std::string::npos ? " --height 16" : ""))
                              .c_str()),
              0);
    {
      // The block ends the writer's lifetime before the recording is opened again below.
      IVSFF v(rec, false, 3);
      VsffSection play = v.FindSection(VsffTag("PLAY"));
      std::vector<uint8_t> payload;
      uint32_t attribute = 0;
      v.ReadSection(play.tag, payload, attribute, false);
      // Guards the two writes below, at offsets 170 and 171.
      ASSERT_GT(payload.size(), 172u);
      // The high byte goes first: -40 is 0xFFD8, stored as FF D8, and 25 is stored as 00 19.
      payload[170] = uint8_t(uint16_t(r.temperature) >> 8);
      payload[171] = uint8_t(r.temperature);
      // The old checksum belongs to the old payload. The section is set and its data written
      // before the header.
      play.crc = 0;
      v.SetSection(play, payload);
      ASSERT_EQ(v.WriteSectionData(play, payload.data()), play.length);
      ASSERT_NE(v.WriteHeader(0, 0, true), 0u);
    }
    QxIVSFF opened(rec, true);
    // Shows that the edit reached the file, so a lost temperature fails here and not as an
    // unexplained difference in samples.
    ASSERT_EQ(opened.GetPlay()->GetSensorTemp(), r.temperature);
    ASSERT_EQ(opened.GetFpn()->GetFpnType(), 2);

    // The converter's plane after the correction, and what it said.
    const std::string err = P("fcconv.err");
    ASSERT_EQ(std::system((kFcconv + " " + rec + " --frame 0 --out " + P("lut.bmp") + " --raw-out " + P("got.s16") +
                           " 2>" + err)
                              .c_str()),
              0);
    // An exit code of 0 alone would not reveal a warning, so the error stream is read back and
    // must be empty.
    std::ifstream e(err);
    const std::string said((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "") << "the correction must stay on";

    const std::string out =
        Shell(std::string(ZEN_PYTHON) + " " + kOracle + "fpn_lut.py " + rec + " 0 " + P("want.s16"));
    // Both start at -1 and sscanf must fill both, so output of another shape stops the test here.
    int changed = -1, total = -1;
    ASSERT_EQ(std::sscanf(out.c_str(), "changed %d of %d", &changed, &total), 2) << out;
    EXPECT_GE(changed, r.minChanged) << out;
    // The samples are signed, but loading both files as unsigned keeps equality intact: -1 is
    // 65535 on either side.
    const auto want = Load16("want.s16"), got = Load16("got.s16");
    ASSERT_EQ(int(want.size()), total);
    // The loop below indexes want by got's size, so the sizes must agree first.
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0;
    // Counting the differences keeps the report to a number and the first position, without
    // printing two whole planes.
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(differ, 0u) << "first at " << (std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
  }
}

}  // namespace
