/*
 * Writes a tree of registry keys under HKEY_CLASSES_ROOT and takes it out again. Registration goes
 * through the roots in order, parents before children, and stops at the first failure, leaving in
 * place what it has already written. Removal goes through the roots backwards, children before
 * parents, and carries on past a failing root. The helpers hand raw registry status codes upward;
 * the public functions store a failing code as the last error and return SELFREG_E_CLASS.
 */
#include "zen/com/registrar.h"

#include "zen/base/lasterror.h"
#include "zen/registry/registry.h"

namespace zen::com {

namespace {

std::string Substitute(std::string text, const std::string& modulePath) {
  const std::string token = "%MODULE%";
  // The search resumes behind the inserted path, so a path that itself contains the token is not
  // expanded again and the loop ends.
  for (std::size_t pos = text.find(token); pos != std::string::npos; pos = text.find(token, pos + modulePath.size()))
    text.replace(pos, token.size(), modulePath);
  return text;
}

LONG SetString(HKEY key, const char* name, const std::string& value) {
  // A REG_SZ size counts the terminating zero, hence the extra byte.
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
}

LONG Write(HKEY parent, const RegKeyNode& node, const std::string& modulePath) {
  LONG st = 0;
  if (node.flag == KeyFlag::ForceRemove) {
    st = RegDeleteTree(parent, node.name.c_str());
    // Status 2 means the key was not found, which is normal on a first registration.
    if (st != 0 && st != 2) return st;
  }
  HKEY key = nullptr;
  st = RegCreateKeyEx(parent, node.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (st != 0) return st;
  if (node.defaultValue) st = SetString(key, "", Substitute(*node.defaultValue, modulePath));
  for (std::size_t i = 0; st == 0 && i < node.values.size(); ++i)
    st = SetString(key, node.values[i].first.c_str(), Substitute(node.values[i].second, modulePath));
  // Children are written through the still open parent key; the first bad status ends the loops
  // but still reaches RegCloseKey.
  for (std::size_t i = 0; st == 0 && i < node.children.size(); ++i) st = Write(key, node.children[i], modulePath);
  RegCloseKey(key);
  return st;
}

bool IsEmptyKey(HKEY parent, const std::string& name) {
  HKEY key = nullptr;
  // A key that cannot be opened counts as not empty, so the caller leaves it alone.
  if (RegOpenKeyEx(parent, name.c_str(), 0, KEY_READ, &key) != 0) return false;
  char buf[256];
  DWORD len = sizeof buf;
  bool hasSub = RegEnumKeyEx(key, 0, buf, &len, nullptr, nullptr, nullptr, nullptr) == 0;
  len = sizeof buf;
  DWORD type = 0, size = 0;
  bool hasValue = RegEnumValue(key, 0, buf, &len, nullptr, &type, nullptr, &size) == 0;
  RegCloseKey(key);
  return !hasSub && !hasValue;
}

// ForceRemove deletes the whole subtree, foreign content included. NoRemove only descends into the
// children and keeps the key with its values. None deletes the listed values, then the key if that
// left it empty. A key that is already gone counts as success, so removal can be repeated.
LONG Remove(HKEY parent, const RegKeyNode& node) {
  if (node.flag == KeyFlag::ForceRemove) {
    LONG st = RegDeleteTree(parent, node.name.c_str());
    return st == 2 ? 0 : st;
  }
  HKEY key = nullptr;
  LONG st = RegOpenKeyEx(parent, node.name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (st == 2) return 0;
  if (st != 0) return st;
  for (const auto& child : node.children) {
    st = Remove(key, child);
    if (st != 0) break;
  }
  if (st == 0 && node.flag == KeyFlag::None) {
    // Our own values go; the key itself only when nothing foreign remains.
    if (node.defaultValue) RegDeleteValue(key, "");
    for (const auto& v : node.values) RegDeleteValue(key, v.first.c_str());
  }
  RegCloseKey(key);
  if (st == 0 && node.flag == KeyFlag::None && IsEmptyKey(parent, node.name)) {
    st = RegDeleteTree(parent, node.name.c_str());
    if (st == 2) st = 0;
  }
  return st;
}

}  // namespace

HRESULT RegisterTree(const std::vector<RegKeyNode>& roots, const std::string& modulePath) {
  for (const auto& root : roots) {
    LONG st = Write(HKEY_CLASSES_ROOT, root, modulePath);
    if (st != 0) {
      zen::SetLastError(uint32_t(st));
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

HRESULT UnregisterTree(const std::vector<RegKeyNode>& roots) {
  HRESULT result = S_OK;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    LONG st = Remove(HKEY_CLASSES_ROOT, *it);
    if (st != 0) {
      zen::SetLastError(uint32_t(st));
      result = SELFREG_E_CLASS;
    }
  }
  return result;
}

}  // namespace zen::com
