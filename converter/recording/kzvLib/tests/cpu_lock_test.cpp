/*
 * Checks processor classification and the recursive lock. The classification tests feed hand-built
 * CPUID words to Classify and compare the resulting code and fields, then one test compares the
 * real processor with what the kernel reports. The lock tests walk through lazy set-up and
 * teardown on one thread, then let four threads contend for one counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kzvLib/Utility/CpuInfo.h"
#include "kzvLib/Utility/CriticalSection.h"

namespace {

// The vendor text is packed four letters to a word, first letter in the low byte, so 0x47 at the
// bottom of kGenu is 'G'.
constexpr uint32_t kGenu = 0x756e6547, kIneI = 0x49656e69, kNtel = 0x6c65746e;

uint32_t Signature(int family, int type, int model) {
  // Family 6, type 1, model 0 gives 0x600 + 0x1000 + 0x3 = 0x1603. Family and model must stay
  // within 0 to 15, or they spill into the neighbouring field.
  return uint32_t(family << 8 | type << 12 | model << 4 | 0x3 /* stepping */);
}

TEST(KzvCpuInfo, ClassificationTable) {
  struct Case {
    int family, type, model, code;
  };
  // The type matters as much as the model: family 5 model 2 is code 2 with type 0 but code 3 with
  // type 1. Combinations outside the known set must give -1.
  const Case cases[] = {
      {4, 0, 0, 11}, {4, 3, 9, 11}, {5, 0, 1, 1},  {5, 0, 2, 2},  {5, 0, 4, 5},
      {5, 1, 2, 3},  {5, 1, 3, 4},  {5, 1, 4, 6},  {6, 0, 1, 7},  {6, 0, 3, 8},
      {6, 0, 5, 8},  {6, 0, 6, 8},  {6, 0, 7, 12}, {6, 0, 8, 12}, {6, 1, 0, 10},
      {6, 1, 15, 10}, {6, 0, 2, -1}, {5, 0, 3, -1}, {5, 1, 1, -1}, {5, 2, 1, -1},
      {6, 2, 1, -1}, {6, 3, 3, -1}, {6, 0, 9, -1}, {15, 0, 1, -1}, {3, 0, 0, -1},
  };
  for (const Case& c : cases) {
    CpuidWords w;
    w.maxLeaf = 1;
    w.vendorEbx = kGenu;
    w.vendorEdx = kIneI;
    w.vendorEcx = kNtel;
    w.leaf1Eax = Signature(c.family, c.type, c.model);
    w.leaf1Edx = 1u << 23;
    CpuInfo info;
    EXPECT_EQ(info.Classify(w), c.code) << c.family << "/" << c.type << "/" << c.model;
    EXPECT_EQ(info.GetCode(), c.code);
    EXPECT_EQ(info.GetFamily(), c.family);
    EXPECT_EQ(info.GetType(), c.type);
    EXPECT_EQ(info.GetModel(), c.model);
    EXPECT_EQ(info.GetFeatures(), 1u << 23);
    EXPECT_EQ(CpuInfo::CodeFor(c.family, c.type, c.model), c.code);
  }
}

TEST(KzvCpuInfo, OtherVendorsAndMissingLeafAreNotClassified) {
  CpuidWords amd;
  amd.maxLeaf = 13;
  amd.vendorEbx = 0x68747541;  // "Auth" "enti" "cAMD"
  amd.vendorEdx = 0x69746e65;
  amd.vendorEcx = 0x444d4163;
  // The same signature on an Intel part would give code 8, so the -1 can only come from the vendor
  // check.
  amd.leaf1Eax = Signature(6, 0, 3);
  // All bits are set so that the zero expected from GetFeatures proves the word was dropped, not
  // merely empty.
  amd.leaf1Edx = 0xFFFFFFFF;
  CpuInfo info;
  EXPECT_EQ(info.Classify(amd), -1);
  EXPECT_EQ(info.GetFamily(), -1);
  EXPECT_EQ(info.GetSignature(), 0u);
  EXPECT_EQ(info.GetFeatures(), 0u);
  EXPECT_EQ(info.GetLeaf1Ebx(), 0u);
  EXPECT_EQ(info.GetLeaf1Ecx(), 0u);
  EXPECT_EQ(info.GetVendor1(), 0x68747541u);

  CpuidWords intelNoLeaf1;
  // Leaf 1 is beyond the highest supported leaf, so its signature must be ignored even though the
  // vendor matches.
  intelNoLeaf1.maxLeaf = 0;
  intelNoLeaf1.vendorEbx = kGenu;
  intelNoLeaf1.vendorEdx = kIneI;
  intelNoLeaf1.vendorEcx = kNtel;
  intelNoLeaf1.leaf1Eax = Signature(6, 0, 3);
  EXPECT_EQ(info.Classify(intelNoLeaf1), -1);
  EXPECT_EQ(info.GetFamily(), -1);
}

TEST(KzvCpuInfo, ThisMachineAgreesWithProcCpuinfo) {
  std::ifstream in("/proc/cpuinfo");
  if (!in) GTEST_SKIP() << "no /proc/cpuinfo";
  std::string line, flags, vendor;
  while (std::getline(in, line)) {
    if (flags.empty() && line.rfind("flags", 0) == 0) flags = line.substr(line.find(':') + 1);
    // Skips the colon and the blank after it, because the vendor is compared exactly; the flags
    // may keep their leading blank, as the stream extraction below skips it.
    if (vendor.empty() && line.rfind("vendor_id", 0) == 0) vendor = line.substr(line.find(':') + 2);
  }
  if (flags.empty()) GTEST_SKIP() << "no flags line (not x86)";
  std::istringstream words(flags);
  bool mmx = false;
  // Compares whole words, so a longer flag such as mmxext does not count as mmx.
  for (std::string w; words >> w;) mmx = mmx || w == "mmx";
  CpuInfo info;
  EXPECT_EQ(info.HasMMX(), mmx ? 1 : 0);
  EXPECT_EQ(info.cpu_type_detect(), info.GetCode());
  if (vendor != "GenuineIntel") {
    EXPECT_EQ(info.GetCode(), -1);
    EXPECT_EQ(info.GetFamily(), -1);
  } else {
    EXPECT_EQ(bool(info.GetFeatures() >> 23 & 1), mmx);
  }
}

TEST(KzvCriticalSection, LazyInitAndDelete) {
  CriticalSection never;
  EXPECT_FALSE(never.IsInitialized());
  never.Delete();  // nothing to tear down
  never.Unlock();  // nothing held
  EXPECT_FALSE(never.IsInitialized());
  never.Lock();  // sets itself up first
  EXPECT_TRUE(never.IsInitialized());
  never.Lock();  // recursive
  never.Unlock();
  never.Unlock();
  never.Delete();
  EXPECT_FALSE(never.IsInitialized());
  never.Delete();

  CriticalSection ready(true);
  EXPECT_TRUE(ready.IsInitialized());
  ready.Init();  // a second Init keeps the live lock
  EXPECT_TRUE(ready.IsInitialized());
}

TEST(KzvCriticalSection, ExcludesOtherThreads) {
  CriticalSection cs(true);
  long counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        cs.Lock();
        // fetch_add returns the count before this thread entered; anything but 0 means another
        // thread is inside too.
        if (inside.fetch_add(1) != 0) overlap = true;
        // A plain long on purpose: without exclusion, lost increments would leave the total below
        // 4 * 20000 = 80000.
        ++counter;
        inside.fetch_sub(1);
        cs.Unlock();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(counter, 80000);
}

}  // namespace
