// The class 2 and 3 converters against separate programs: the converter
// object (through qxconv) against krd_develop over the same raw plane, the
// processor converter's raw plane, the tone tables and the Jo DSP block
// against numpy scripts, and the refusals a client sees.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "object/QxIVSFF.h"
#include "pipeline/Gamma.h"
#include "pipeline/KRDFc.h"

namespace fs = std::filesystem;

namespace {

std::string Capture(const std::string& cmd, int* code) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  *code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Oracle : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zen-liboracle-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ::setenv("ZENTARO_REGISTRY", (dir / "reg.db").c_str(), 1);
    ::unsetenv("ZENTARO_IF_LOG_DIR");
  }
  void TearDown() override {
    ::unsetenv("ZENTARO_REGISTRY");
    ::unsetenv("ZENTARO_IF_LOG_DIR");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  int Sh(const std::string& cmd, std::string* out = nullptr) {
    int code = -1;
    const std::string text = Capture(cmd, &code);
    if (out) *out = text;
    return code;
  }
  void RegisterModule(const fs::path& module) {
    ASSERT_EQ(Sh(std::string(ZEN_ZREGSVR) + " " + module.string()), 0);
  }
  fs::path Gen(const std::string& name, const std::string& args) {
    const fs::path p = dir / (name + ".vsf");
    EXPECT_EQ(Sh(std::string(VSFFGEN) + " " + args + " --frames 3 " + p.string()), 0) << args;
    return p;
  }
  // A raw image file of w x h bytes per frame, colour type 2.
  fs::path RawFile(int w, int h) {
    // The header is sized on its own, the pixels after it: sized in one go
    // GCC 12 cannot see that the header fits and warns (-Warray-bounds).
    std::vector<uint8_t> f(512, 0);
    std::memcpy(f.data(), "vemRAWIM", 8);
    std::memcpy(f.data() + 8, "MMMM", 4);
    auto be32 = [&](size_t off, uint32_t v) {
      for (int i = 0; i < 4; ++i) f[off + i] = uint8_t(v >> (24 - 8 * i));
    };
    be32(16, 256u << 16);
    std::memcpy(f.data() + 20, "rw\x01 ", 4);
    be32(24, 512);
    be32(28, 0);
    be32(32, 3);
    be32(36, 0x00010000u | uint32_t(w));
    be32(40, uint32_t(h));
    be32(44, uint32_t(w * h));
    f[49] = 2;
    f.resize(512 + size_t(3) * w * h, 0);
    for (size_t k = 512; k < f.size(); ++k) f[k] = uint8_t(((k - 512) % size_t(w)) * 255 / size_t(w));
    const fs::path p = dir / "raw.raw";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return p;
  }
  std::string Dump(const fs::path& rec, int cls, const std::string& extra, const fs::path& out) {
    std::string text;
    const int rc = Sh(std::string(QXCONV) + " dump " + rec.string() + " --class " + std::to_string(cls) + " " +
                          extra + " --out " + out.string(),
                      &text);
    return std::to_string(rc) + ":" + text;
  }
  fs::path dir;
};

// Same recording, same library: the converter object's picture equals
// krd_develop's development of the raw plane the converter holds or, where a
// row names a decoder, of the frame decoded apart from the converter (its bars
// reach above 1023, so a plane the converter clipped cannot pass).
TEST_F(Oracle, ConverterEqualsKrdDevelop) {
  RegisterModule(QX_MODULE);
  struct Row {
    const char* name;
    const char* gen;  // vsffgen arguments; empty: a raw image file
    int w, h;
    const char* krd;
    bool rotations;
    const char* decode = nullptr;  // vq_decode.py HEAD BITS W H READOUT OUTDEPTH
  };
  const std::string common = " --gains 1,1,1 --gamma 0 --knee 0 --enh 0 --matrix 1 --lut 4 --colorf 1";
  const Row rows[] = {
      {"qxl1", "--series qx --device qxl1 --width 640 --height 480", 640, 480, "--key 1 --chroma 0", true},
      {"qxl8", "--series qx --device qxl8 --width 512 --height 480", 512, 480, "--key 2 --chroma 0", false},
      {"z8", "--series z8 --width 320 --height 240", 320, 240, "--key 10 --chroma 1 --dres 0", false},
      {"z8odd", "--series z8 --width 250 --height 240", 250, 240, "--key 10 --chroma 1 --dres 0", true},
      {"vq12", "--series vq --width 640 --height 480 --pixel-bits 12 --pattern bars", 640, 480,
       "--key 7 --depth 12 --chroma 1", false, "vq4 12 640 480 0 12"},
      {"t3", "--series t3 --device vqe3 --width 640 --height 480", 640, 480, "--key 6 --chroma 0", false},
      {"raw", "", 320, 240, "--key 6 --chroma 1 --knee 1", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path rec = *r.gen ? Gen(r.name, r.gen) : RawFile(r.w, r.h);
    const fs::path s16 = dir / (std::string(r.name) + ".s16");
    const fs::path got = dir / (std::string(r.name) + "_0.bmp");
    ASSERT_EQ(Dump(rec, 2, "--frame 1 --wb 6 --bayer-out " + s16.string(), got), "0:");
    const fs::path ref = dir / (std::string(r.name) + "_k.bmp");
    std::string text;
    fs::path plane = s16;
    if (r.decode) {
      // The same frame's bytes, decoded by the numpy decoder: the raw as recorded.
      const fs::path bytes = dir / (std::string(r.name) + ".bin");
      plane = dir / (std::string(r.name) + "_raw.s16");
      ASSERT_EQ(Sh(std::string(RECCAT) + " " + rec.string() + " 0 1 > " + bytes.string(), &text), 0) << text;
      ASSERT_EQ(Sh(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/converter/pipeline/tests/oracle/vq_decode.py " +
                       r.decode + " " + bytes.string() + " " + plane.string(),
                   &text),
                0)
          << text;
      EXPECT_TRUE(ReadFile(plane) == ReadFile(s16)) << "the converter's raw plane is not the recorded frame";
    }
    ASSERT_EQ(Sh(std::string(KRD_DEVELOP) + common + " " + r.krd + " --w " + std::to_string(r.w) + " --h " +
                     std::to_string(r.h) + " --in " + plane.string() + " --out " + ref.string(),
                 &text),
              0)
        << text;
    if (r.w % 4 == 0) {
      // Equal sizes: ImageMagick counts the differing pixels.
      ASSERT_EQ(Sh("compare -metric AE " + got.string() + " " + ref.string() + " null:", &text), 0) << text;
      EXPECT_EQ(text, "0");
    }
    std::string files = got.string();
    if (r.rotations) {
      for (int a : {90, 180, 270}) {
        const fs::path turned = dir / (std::string(r.name) + "_" + std::to_string(a) + ".bmp");
        ASSERT_EQ(Dump(rec, 2, "--frame 1 --wb 6 --angle " + std::to_string(a), turned), "0:");
        // Appended in turn, not " " + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
        files.append(" ").append(turned.string());
      }
    }
    ASSERT_EQ(Sh(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/converter/pipeline/tests/oracle/rot_check.py " +
                     ref.string() + " " + files,
                 &text),
              0)
        << text;
  }
}

// Classes 1 and 2 unpack and correct FPN alike: the same raw plane.
TEST_F(Oracle, SameRawPlaneAsTheProcessor) {
  RegisterModule(QX_MODULE);
  // (The Vq converters differ: class 2 develops 12-bit samples at depth 12.)
  for (const char* args : {"--series qx --device qxl1 --width 640 --height 480",
                           "--series qx --device qxl8 --width 512 --height 480",
                           "--series t3 --device vqe3 --width 640 --height 480"}) {
    SCOPED_TRACE(args);
    const fs::path rec = Gen("same", args);
    std::string planes[2];
    for (int cls : {1, 2}) {
      // Appended, not "p" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
      const fs::path s16 = dir / (std::string("p").append(std::to_string(cls)) + ".s16");
      ASSERT_EQ(Dump(rec, cls, "--frame 1 --bayer-out " + s16.string(), dir / "x.bmp"), "0:");
      planes[cls - 1] = ReadFile(s16);
    }
    ASSERT_FALSE(planes[0].empty());
    EXPECT_TRUE(planes[0] == planes[1]);
  }
}

// The source line in a failure text moves with every edit of that file; the
// code, message and source name are what a client relies on.
static std::string WithoutLine(std::string text) {
  const size_t close = text.rfind(')');
  const size_t colon = text.rfind(':', close);
  if (close != std::string::npos && colon != std::string::npos && colon + 1 < close &&
      text.find_first_not_of("0123456789", colon + 1) == close)
    text.replace(colon + 1, close - colon - 1, "N");
  return text;
}

// What a client sees when a library is missing or refuses the recording:
// the converter's code, text and source, with the recording named.
TEST_F(Oracle, ClientSeesTheRefusals) {
  const fs::path folder = dir / "conv";
  fs::create_directories(folder);
  fs::copy_file(QX_MODULE, folder / "libqx_vsff_fc.so");
  RegisterModule(folder / "libqx_vsff_fc.so");
  const fs::path q = Gen("q", "--series qx --device qxl1 --width 640 --height 480");
  EXPECT_EQ(WithoutLine(Dump(q, 2, "", dir / "a.bmp")), "2:210 KRDLib Load error! in " + q.string() + " (QxKRDFc:N)\n");
  fs::copy_file(libtest::ConverterDir() + "/libKRDlib.so", folder / "libKRDlib.so");
  ::setenv("ZENTARO_IF_LOG_DIR", dir.c_str(), 1);
  EXPECT_EQ(WithoutLine(Dump(q, 3, "", dir / "a.bmp")), "2:210 RWKLib Load error! in " + q.string() + " (QxRWKFc:N)\n");
  EXPECT_NE(ReadFile(dir / "RWK-IF.log").find("RWKLib Load error!"), std::string::npos);
  ::unsetenv("ZENTARO_IF_LOG_DIR");
  fs::copy_file(libtest::ConverterDir() + "/libRWKLib.so", folder / "libRWKLib.so");
  EXPECT_EQ(Dump(q, 3, "", dir / "a.bmp"), "0:");
  // The driver stand-in is missing: qxj8 cannot open with class 3, and the
  // client is told the converter's own reason.
  const fs::path j8 = Gen("j8", "--series qx --device qxj8 --width 640 --height 480");
  EXPECT_EQ(WithoutLine(Dump(j8, 3, "", dir / "a.bmp")),
            "2:218 Kwdz.dll was not able to be loaded. in " + j8.string() + " (QxRWKFc:N)\n");
  fs::copy_file(libtest::ConverterDir() + "/libkwdz.so", folder / "libkwdz.so");
  EXPECT_EQ(Dump(j8, 3, "", dir / "a.bmp"), "0:");
  // A converter's refusal at initialisation reaches the client with its own
  // code and reason: the library converter does not take this device.
  const fs::path qx4 = Gen("qx4", "--series qx --width 640 --height 480");
  const std::string r4 = Dump(qx4, 2, "", dir / "a.bmp");
  EXPECT_EQ(WithoutLine(r4), "2:213 Not support Device Type! in " + qx4.string() + " (QxKRDFc:N)\n") << r4;
}

// ---- numpy oracles -------------------------------------------------------------

TEST_F(Oracle, ToneTablesEqualNumpy) {
  const fs::path out = dir / "tables.txt";
  std::string text;
  ASSERT_EQ(Sh(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/converter/pipeline/tests/oracle/krd_gamma.py " +
                   out.string(),
               &text),
            0)
      << text;
  std::ifstream in(out);
  std::string line;
  int tables = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    int depth, lut, gammaType, knee, gain, dr, out24, lower, upper;
    double cg;
    ASSERT_TRUE(s >> depth >> lut >> gammaType >> knee >> gain >> dr >> out24 >> lower >> upper >> cg) << line;
    KRDGamma g(depth);
    g.out24 = uint8_t(out24);
    g.gammaType = gammaType;
    g.kneeType = knee;
    g.gainType = gain;
    g.dRangeMode = uint8_t(dr);
    g.lutType = lut;
    g.customLower = uint16_t(lower);
    g.customUpper = uint16_t(upper);
    g.customGamma = float(cg);
    g.Rebuild();
    for (int k = 0; k < g.size(); ++k) {
      int v = -1;
      ASSERT_TRUE(s >> v) << line.substr(0, 40) << " k=" << k;
      ASSERT_EQ(v, g.table[size_t(k)]) << line.substr(0, 40) << " k=" << k;
    }
    ++tables;
  }
  EXPECT_GE(tables, 864);
}

TEST_F(Oracle, JoDspBlockEqualsNumpy) {
  libtest::SetString(zen::HKEY_CLASSES_ROOT, libtest::kServer, "", libtest::ConverterDir() + "/libqx_vsff_fc.so");
  const fs::path rec = dir / "jo.vsf";
  std::string text;
  ASSERT_EQ(Sh(std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/converter/pipeline/tests/oracle/jo_dsp.py " +
                   rec.string(),
               &text),
            0)
      << text;
  std::vector<uint8_t> expect;
  std::istringstream hex(text);
  std::string b;
  while (hex >> b) expect.push_back(uint8_t(std::stoul(b, nullptr, 16)));
  ASSERT_EQ(expect.size(), 512u) << text;
  QxIVSFF v(rec.string(), false, 0);
  JoKRDFc fc(v.GetGen(), v.GetPlay(), v.GetDsp(), v.GetFpn(), v.GetFsz());
  fc.init();
  void* lib = ::dlopen((libtest::ConverterDir() + "/libKRDlib.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto get = reinterpret_cast<sdp_get_dsp_param_fn>(::dlsym(lib, "sdp_get_dsp_param"));
  std::vector<uint8_t> got(512);
  ASSERT_EQ(get(fc.handle, got.data()), 0);
  ::dlclose(lib);
  EXPECT_EQ(got, expect);
}

}  // namespace
