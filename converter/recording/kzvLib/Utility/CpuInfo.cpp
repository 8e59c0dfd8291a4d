/*
 * Turns the processor's CPUID words into a small code in three steps: ReadCpuid gathers the words,
 * Classify stores them and cuts out family, type and model, and CodeFor looks those up.
 * Construction runs the whole chain, so the getters hold a result at once. HasMMX stands apart and
 * queries the processor itself.
 */
#include "kzvLib/Utility/CpuInfo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define KZV_HAVE_CPUID 1
#endif

namespace {
// "Genu" "ineI" "ntel" as EBX, EDX, ECX little-endian words.
constexpr uint32_t kGenu = 0x756e6547;
constexpr uint32_t kIneI = 0x49656e69;
constexpr uint32_t kNtel = 0x6c65746e;
}  // namespace

CpuInfo::CpuInfo() { cpu_type_detect(); }

CpuidWords CpuInfo::ReadCpuid() {
  CpuidWords w;
#ifdef KZV_HAVE_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    w.maxLeaf = a;
    w.vendorEbx = b;
    w.vendorEdx = d;
    w.vendorEcx = c;
    // The second query overwrites a to d, so the leaf 0 words must be copied out before it.
    if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
      w.leaf1Eax = a;
      w.leaf1Ebx = b;
      w.leaf1Ecx = c;
      w.leaf1Edx = d;
    }
  }
#endif
  return w;
}

int32_t CpuInfo::cpu_type_detect() { return Classify(ReadCpuid()); }

int32_t CpuInfo::Classify(const CpuidWords& w) {
  m_vendor1 = w.vendorEbx;
  m_vendor2 = w.vendorEdx;
  m_vendor3 = w.vendorEcx;
  bool intel = w.vendorEbx == kGenu && w.vendorEdx == kIneI && w.vendorEcx == kNtel;
  if (intel && w.maxLeaf >= 1) {
    m_signature = w.leaf1Eax;
    m_leaf1Ebx = w.leaf1Ebx;
    m_features = w.leaf1Edx;
    m_leaf1Ecx = w.leaf1Ecx;
    // For example, signature 0x683 gives family 6, type 0 and model 8, hence code 12. The extended
    // family and model bits are not read.
    m_family = int32_t((m_signature >> 8) & 0xF);
  } else {
    // Clearing these keeps an earlier Classify from showing through; the vendor words stay as
    // reported.
    m_signature = m_leaf1Ebx = m_features = m_leaf1Ecx = 0;
    m_family = -1;
  }
  m_type = int32_t((m_signature >> 12) & 0x3);
  m_model = int32_t((m_signature >> 4) & 0xF);
  m_code = CodeFor(m_family, m_type, m_model);
  return m_code;
}

int32_t CpuInfo::CodeFor(int32_t family, int32_t type, int32_t model) {
  switch (family) {
    case 4: return 11;
    case 5:
      if (type == 0) {
        switch (model) {
          case 1: return 1;
          case 2: return 2;
          case 4: return 5;
        }
      } else if (type == 1) {
        switch (model) {
          case 2: return 3;
          case 3: return 4;
          case 4: return 6;
        }
      }
      return -1;
    case 6:
      if (type == 1) return 10;
      if (type == 0) {
        switch (model) {
          case 1: return 7;
          case 3:
          case 5:
          case 6: return 8;
          case 7:
          case 8: return 12;
        }
      }
      return -1;
    default: return -1;
  }
}

int32_t CpuInfo::HasMMX() const {
#ifdef KZV_HAVE_CPUID
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Does not use m_features, which Classify zeroes for other vendors, so the answer holds for them
  // too.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  return int32_t((d >> 23) & 1);
#else
  return 0;
#endif
}
