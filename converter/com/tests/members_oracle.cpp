// The metadata and time members against the Python oracle: every case of
// recinfo_expect.py is written and read by its own readers there; here the
// object opens it in process (Z8 and the 12-bit head of the vq2 case through
// a fake library cell) and prints the same lines qxconv prints. The
// registered module is checked through qxconv for the qx case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "FakeFc.h"
#include "ObjectTestSupport.h"
#include "member_lines.h"
#include "python_batch.h"

using namespace zen::com;
using qxfc_impl::Series;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "NAME=*" matches any value of NAME.
void ExpectLines(const std::vector<std::string>& expected, const std::vector<std::string>& got,
                 const std::string& label) {
  ASSERT_EQ(got.size(), expected.size()) << label;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const std::string& e = expected[i];
    if (e.size() > 2 && e.compare(e.size() - 2, 2, "=*") == 0) {
      EXPECT_EQ(got[i].substr(0, e.size() - 1), e.substr(0, e.size() - 1)) << label;
    } else {
      EXPECT_EQ(got[i], e) << label;
    }
  }
}

class MembersOracle : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FreshTestDir("qxmembersoracle"); }
  void TearDown() override {
    fs::remove_all(dir_);
    ::unsetenv("ZENTARO_REGISTRY");
  }
  static int Run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  fs::path dir_;
};

TEST_F(MembersOracle, PropsOfEveryCaseInProcess) {
  FakeFcSettings library;
  library.library = true;
  FakeFcCell z8(library, Series::Z8, 2), vq(library, Series::Vq, 2);
  const char* const zones[] = {"UTC", "Europe/Berlin"};
  const char* const names[] = {"qx", "t3", "t3vqe3", "vq1", "vq2", "z8", "jo", "vd6", "raw", "qxetim"};
  auto recOf = [&](std::size_t z, const std::string& name) {
    return dir_ / (name + "-" + std::to_string(z) + ".rec");
  };
  // The Python side writes every case in one interpreter.
  std::vector<std::string> writes;
  for (std::size_t z = 0; z < std::size(zones); ++z)
    for (const std::string name : names)
      writes.push_back(std::string("TZ=") + zones[z] + " --members " + name + " " + recOf(z, name).string());
  const auto written = zen::testing::RunPythonTool(ZEN_PYTHON, ZEN_SOURCE_DIR, "recinfo_expect", writes, dir_);
  std::size_t w = 0;
  for (std::size_t z = 0; z < std::size(zones); ++z) {
    const char* zone = zones[z];
    ::setenv("TZ", zone, 1);
    ::tzset();
    for (const std::string name : names) {
      const std::string label = name + " " + zone;
      const fs::path rec = recOf(z, name);
      ASSERT_EQ(written[w].status, 0) << label << "\n" << written[w].err;
      ++w;
      ObjectPtr obj = NewObject();
      // Z8 converts only through the library; so does the 12-bit vq2 head.
      if (name == "z8" || name == "vq2") obj->put_ConversionClass(2);
      BSTR p = BstrFromUtf8(rec.string());
      std::string msg;
      ASSERT_EQ(CodeOf([&] { obj->Open(p); }, &msg), -1) << label << ": " << msg;
      SysFreeString(p);
      const std::vector<std::string> got = SplitLines(qxconv::PropsLines(obj.get()));
      ExpectLines(SplitLines(ReadFile(rec.string() + ".members.expected")), got, label);
    }
  }
  ::unsetenv("TZ");
  ::tzset();
}

TEST_F(MembersOracle, RegisteredModuleThroughQxconv) {
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1"), 0);
  const std::string script = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/recinfo_expect.py";
  const fs::path rec = dir_ / "qx.rec";
  ASSERT_EQ(Run(script + " --members qx " + rec.string()), 0);
  EXPECT_EQ(Run(std::string(QXCONV) + " props " + rec.string() + " | " + script + " --compare " + rec.string() +
                ".members.expected"),
            0);
  // A differing line is reported and fails the comparison.
  // Appended, not "(" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
  EXPECT_EQ(Run(std::string("(").append(QXCONV) + " props " + rec.string() + " | sed s/^NumBlocks=.*/NumBlocks=99/) | " +
                script + " --compare " + rec.string() + ".members.expected >/dev/null"),
            1);
}

TEST_F(MembersOracle, TimesMatchTheGeneratorsFrameTimes) {
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1"), 0);
  const char* cases[] = {
      "--series qx --blocks 3 --frames 9 --events 1",
      "--series qx --blocks 2 --frames 6 --ply0 --shutter 3",
      "--series t3 --device vqe3 --frames 5 --ftim",
      "--series t3 --frames 4",
      "--series vq --frames 6 --version 0x10001 --word36 1 --stamp-day 2,3,0",
      "--series vq --frames 5 --version 0x10001 --word36 1 --stamp-day 2,3,0 --stamp-status 1",
      "--series jo --frames 4",
  };
  const char* const zones[] = {"UTC", "Europe/Berlin"};
  const int opts[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};  // accuracy, frame-time kind
  auto optText = [](const int* o) {
    return " --accuracy " + std::to_string(o[0]) + " --frame-time " + std::to_string(o[1]);
  };
  auto recOf = [&](std::size_t z, std::size_t c) {
    // Appended, not "t" + ...: GCC 12 warns falsely (-Wrestrict) on that insert.
    return dir_ / std::string("t").append(std::to_string(z)).append("-").append(std::to_string(c)).append(".vsf");
  };
  // The Python generator and model run every case in one interpreter each:
  // the recordings first, then the expected lines of every case, zone and
  // option, in the order the loops below read them.
  std::vector<std::string> writes, expects;
  for (std::size_t z = 0; z < std::size(zones); ++z)
    for (std::size_t c = 0; c < std::size(cases); ++c) {
      const std::string tz = std::string("TZ=") + zones[z] + " ";
      writes.push_back(tz + cases[c] + " " + recOf(z, c).string());
      for (const auto& o : opts) expects.push_back(tz + optText(o) + " -- " + cases[c]);
    }
  const auto written = zen::testing::RunPythonTool(ZEN_PYTHON, ZEN_SOURCE_DIR, "vsffgen", writes, dir_);
  const auto wanted = zen::testing::RunPythonTool(ZEN_PYTHON, ZEN_SOURCE_DIR, "qxconv_expect", expects, dir_);
  const fs::path got = dir_ / "got.txt";
  std::size_t w = 0, e = 0;
  for (std::size_t z = 0; z < std::size(zones); ++z) {
    const char* zone = zones[z];
    const std::string tz = std::string("TZ=") + zone + " ";
    for (std::size_t ci = 0; ci < std::size(cases); ++ci) {
      const char* c = cases[ci];
      const std::string rec = recOf(z, ci).string();
      ASSERT_EQ(written[w].status, 0) << c << "\n" << written[w].err;
      ++w;
      for (const auto& o : opts) {
        const std::string options = optText(o);
        const std::string label = std::string(zone) + " " + c + options;
        ASSERT_EQ(Run(tz + QXCONV + " times " + rec + options + " > " + got.string()), 0) << label;
        ASSERT_EQ(wanted[e].status, 0) << label << "\n" << wanted[e].err;
        const std::vector<std::string> expected = SplitLines(wanted[e++].out);
        EXPECT_EQ(SplitLines(ReadFile(got)), expected) << label;
        // The time members of props route the same way.
        ASSERT_EQ(Run(tz + QXCONV + " props " + rec + options + " > " + got.string()), 0) << label;
        std::vector<std::string> props;
        for (const std::string& l : SplitLines(ReadFile(got)))
          if (l.rfind("RecordedTime=", 0) == 0 || l.rfind("BlockInfo=", 0) == 0 ||
              l.rfind("BlockPlayRange=", 0) == 0)
            props.push_back(l);
        ASSERT_GE(expected.size(), 3u);
        EXPECT_EQ(props, (std::vector<std::string>{expected[0], expected[1], expected[2]})) << label;
      }
    }
  }
}

}  // namespace

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// put TriggerFrame on a recording opened for writing moves the trigger in
// the file as the independent model moves it: a new open reads the moved
// trigger, recinfo of the edited file equals the model's lines, and the
// picture converted after the move is qxconv's picture of the new current
// frame in the edited file.
TEST_F(MembersOracle, TriggerMoveThroughTheObjectMatchesTheModel) {
  ::setenv("ZENTARO_REGISTRY", (dir_ / "reg.db").c_str(), 1);
  ASSERT_EQ(Run(std::string(ZEN_ZREGSVR) + " " + QX_MODULE + " >/dev/null 2>&1"), 0);
  const std::string script = std::string(ZEN_PYTHON) + " " + ZEN_SOURCE_DIR + "/tools/recinfo_expect.py";
  const fs::path rec = dir_ / "qxmove.vsf";
  ASSERT_EQ(Run(script + " qxmove " + rec.string() + " --move 0,3"), 0);
  BSTR p = BstrFromUtf8(rec.string());
  std::vector<uint8_t> dib;
  int32_t current = 0;
  {
    ObjectPtr obj = NewObject();
    std::string msg;
    ASSERT_EQ(CodeOf([&] { obj->Open2(p, 2); }, &msg), -1) << msg;
    ASSERT_EQ(CodeOf([&] { obj->put_TriggerFrame(3); }, &msg), -1) << msg;
    obj->get_CurrentFrame(&current);
    EXPECT_EQ(current, 3);
    int32_t size = 0;
    ASSERT_EQ(obj->GetConvImage(2, &size, nullptr), S_OK);
    dib.assign(std::size_t(size), 0);
    ASSERT_EQ(obj->ConvertDIBitmap(reinterpret_cast<int32_t*>(dib.data()), size), S_OK);
    obj->Close();
  }
  {
    ObjectPtr obj = NewObject();
    std::string msg;
    ASSERT_EQ(CodeOf([&] { obj->Open(p); }, &msg), -1) << msg;
    int32_t trigger = 0;
    obj->get_TriggerFrame(&trigger);
    EXPECT_EQ(trigger, 3);
  }
  SysFreeString(p);
  const fs::path diff = dir_ / "diff.txt";
  EXPECT_EQ(Run(std::string(RECINFO) + " " + rec.string() + " | diff - " + rec.string() + ".expected > " +
                diff.string()),
            0)
      << Slurp(diff);
  const fs::path bmp = dir_ / "moved.bmp";
  ASSERT_EQ(Run(std::string(QXCONV) + " dump " + rec.string() + " --frame " + std::to_string(current) +
                " --via dib --out " + bmp.string() + " >/dev/null"),
            0);
  const std::string file = Slurp(bmp);
  ASSERT_EQ(file.size(), 14 + dib.size());
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), file.begin() + 14));
}

}  // namespace
