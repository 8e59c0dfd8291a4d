// The settings' registry class: opens keys relative to the open key, falls
// back to read-only access, and reports Win32 codes (0 = success).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zen/registry/registry.h"

namespace zen::shell {

class NTRegistry {
 public:
  NTRegistry() = default;
  NTRegistry(const NTRegistry&) = delete;
  NTRegistry& operator=(const NTRegistry&) = delete;
  ~NTRegistry();

  void setRoot(HKEY root);
  HKEY root() const { return root_; }
  LONG OpenKey(const std::string& key, bool create);
  void closeKey();
  const std::string& currentPath() const { return currentPath_; }

  bool valueExists(const std::string& name) const;
  // Missing or mistyped values throw std::runtime_error, except that a
  // missing string reads as empty.
  int32_t ReadInteger(const std::string& name) const;
  bool ReadBool(const std::string& name) const;
  std::string ReadString(const std::string& name) const;
  double ReadFloat(const std::string& name) const;  // 8-byte binary double
  void WriteInteger(const std::string& name, int32_t v);
  void WriteString(const std::string& name, const std::string& v);
  void WriteFloat(const std::string& name, double v);

 private:
  bool readRaw(const std::string& name, DWORD& type, std::vector<uint8_t>& data) const;
  HKEY root_ = HKEY_CURRENT_USER;
  HKEY current_ = nullptr;
  std::string currentPath_;
};

}  // namespace zen::shell
