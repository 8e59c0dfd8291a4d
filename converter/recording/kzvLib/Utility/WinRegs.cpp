#include "kzvLib/Utility/WinRegs.h"

#include "zen/base/byteorder.h"
#include "zen/base/lasterror.h"

namespace {
// The source unit the registry wrapper's failures name, and the lines callers
// have always seen in them.
const char kUnit[] = "WinRegs";
constexpr int32_t kLineOpen = 30;
constexpr int32_t kLineSetDword = 67;
constexpr int32_t kLineSetString = 68;
}  // namespace

CReg::CReg(const char* subKey, zen::HKEY root, zen::REGSAM access) {
  zen::HKEY key = nullptr;
  if (zen::RegOpenKeyEx(root, subKey, 0, access, &key) != zen::REG_STATUS_SUCCESS) {
    // The registry left its status as the thread's last error.
    throw RegError(kUnit, kLineOpen);
  }
  m_key = key;
}

CReg::~CReg() {
  if (m_key) zen::RegCloseKey(m_key);
}

CRreg::CRreg(const char* subKey, zen::HKEY root) : CReg(subKey, root, zen::KEY_READ) {}

CRreg::~CRreg() = default;

zen::LONG CRreg::QueryString(const char* valueName, std::string& out) {
  zen::DWORD size = 0;
  zen::LONG status = zen::RegQueryValueEx(m_key, valueName, nullptr, nullptr, nullptr, &size);
  if (status != zen::REG_STATUS_SUCCESS) return status;
  out.resize(size);
  auto* data = reinterpret_cast<zen::BYTE*>(out.data());
  status = zen::RegQueryValueEx(m_key, valueName, nullptr, nullptr, data, &size);
  // A value shortened by another writer between the two calls.
  if (status == zen::REG_STATUS_SUCCESS && size < out.size()) out.resize(size);
  return status;
}

zen::LONG CRreg::QueryDword(const char* valueName, uint32_t& out) {
  zen::BYTE bytes[4];
  zen::store_le32(bytes, out);
  zen::DWORD size = sizeof bytes;
  zen::LONG status = zen::RegQueryValueEx(m_key, valueName, nullptr, nullptr, bytes, &size);
  out = zen::load_le32(bytes);
  return status;
}

zen::LONG CRreg::SetString(const char*, const char*) {
  zen::SetLastError(zen::kErrorAccessDenied);
  throw RegError(kUnit, kLineSetString);
}

zen::LONG CRreg::SetDword(const char*, uint32_t) {
  zen::SetLastError(zen::kErrorAccessDenied);
  throw RegError(kUnit, kLineSetDword);
}
