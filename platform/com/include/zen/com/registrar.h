// Server registration as data: a tree of keys under HKEY_CLASSES_ROOT with
// their string values and a removal flag per key, written by Register and
// taken away again by Unregister.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zen/com/types.h"

namespace zen::com {

enum class KeyFlag {
  None,         // written; removed at unregistration only when nothing foreign is left under it
  NoRemove,     // never removed (shared keys such as CLSID); its children are still handled
  ForceRemove,  // deleted with its whole subtree before it is written, and removed whole
};

struct RegKeyNode {
  std::string name;
  std::optional<std::string> defaultValue;
  std::vector<std::pair<std::string, std::string>> values;  // named string values
  KeyFlag flag = KeyFlag::None;
  std::vector<RegKeyNode> children;
};

// Writes the trees below HKEY_CLASSES_ROOT. "%MODULE%" in any value is
// replaced by modulePath. Returns S_OK or SELFREG_E_CLASS (the last error
// holds the registry status).
ZEN_COM_API HRESULT RegisterTree(const std::vector<RegKeyNode>& roots, const std::string& modulePath);

// Removes what RegisterTree wrote, bottom-up, honouring the flags. Keys that
// are already gone are no error.
ZEN_COM_API HRESULT UnregisterTree(const std::vector<RegKeyNode>& roots);

}  // namespace zen::com
