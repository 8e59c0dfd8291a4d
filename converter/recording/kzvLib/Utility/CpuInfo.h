// Processor classification by CPUID. The converters ask HasMMX() to pick
// their vector paths; the code of cpu_type_detect() follows the old
// family/type/model table and is -1 for anything it does not know.
#pragma once

#include <cstdint>

// The CPUID words the classification reads.
struct CpuidWords {
  uint32_t maxLeaf = 0;                    // EAX of leaf 0
  uint32_t vendorEbx = 0, vendorEdx = 0, vendorEcx = 0;
  uint32_t leaf1Eax = 0, leaf1Ebx = 0, leaf1Ecx = 0, leaf1Edx = 0;
};

class CpuInfo {
public:
  CpuInfo();

  // Reads CPUID afresh, stores every field and returns the processor code.
  int32_t cpu_type_detect();
  // Bit 23 of EDX of leaf 1, read afresh on each call (0 off x86).
  int32_t HasMMX() const;

  // Fills the fields from given CPUID words, as cpu_type_detect() does from
  // the processor's; returns the processor code.
  int32_t Classify(const CpuidWords& w);
  // The table: family, type and model to processor code (-1 unknown).
  static int32_t CodeFor(int32_t family, int32_t type, int32_t model);
  // The words this processor reports (all 0 off x86).
  static CpuidWords ReadCpuid();

  int32_t GetCode() const { return m_code; }
  uint32_t GetSignature() const { return m_signature; }
  uint32_t GetVendor1() const { return m_vendor1; }
  uint32_t GetVendor2() const { return m_vendor2; }
  uint32_t GetVendor3() const { return m_vendor3; }
  uint32_t GetLeaf1Ebx() const { return m_leaf1Ebx; }
  uint32_t GetFeatures() const { return m_features; }
  uint32_t GetLeaf1Ecx() const { return m_leaf1Ecx; }
  int32_t GetFamily() const { return m_family; }
  int32_t GetType() const { return m_type; }
  int32_t GetModel() const { return m_model; }

private:
  int32_t m_code = -1;
  uint32_t m_signature = 0;
  uint32_t m_vendor1 = 0;
  uint32_t m_vendor2 = 0;
  uint32_t m_vendor3 = 0;
  uint32_t m_leaf1Ebx = 0;
  uint32_t m_features = 0;
  uint32_t m_leaf1Ecx = 0;
  int32_t m_family = -1;
  int32_t m_type = 0;
  int32_t m_model = 0;
};
