// What registering the converter module writes below HKEY_CLASSES_ROOT.
#include "module.h"
#include "zen/qxfc/iqxvsfffc.h"

namespace qxfc_impl {

using zen::com::KeyFlag;
using zen::com::RegKeyNode;

// Builds the tree of registry keys that describes the class and hands out the same tree on each
// call. The lambda runs once, on the first call, and the static keeps its result, so the returned
// reference stays valid while the module is loaded. The ProgID keys, the class key and the
// type-library key refer to one another through the same id strings, which are taken once at the
// top.
const std::vector<RegKeyNode>& RegistrationScript() {
  static const std::vector<RegKeyNode> script = [] {
    const std::string clsid = zen::com::GuidToString(zen::qxfc::CLSID_QxVsffFc);
    const std::string libid = zen::com::GuidToString(zen::qxfc::LIBID_QX_VSFF_FCLib);
    const std::string versioned = zen::qxfc::kProgIdVersioned;
    const std::string independent = zen::qxfc::kProgId;
    auto key = [](std::string name, std::optional<std::string> value, KeyFlag flag = KeyFlag::None,
                  std::vector<RegKeyNode> children = {}) {
      return RegKeyNode{std::move(name), std::move(value), {}, flag, std::move(children)};
    };

    RegKeyNode progidVersioned = key(versioned, "QxVsffFc Class", KeyFlag::None, {key("CLSID", clsid)});
    RegKeyNode progid = key(independent, "QxVsffFc Class", KeyFlag::None,
                            {key("CLSID", clsid), key("CurVer", versioned), key("FCVer", kRegisteredFcVersion)});

    RegKeyNode server = key("InprocServer32", "%MODULE%");
    // ThreadingModel is a named value of the key and not a subkey, and the helper leaves the
    // values empty, so it is added here. It must be in place before server is copied into the
    // children of cls.
    server.values.emplace_back("ThreadingModel", "Apartment");
    RegKeyNode cls = key(clsid, "QxVsffFc Class", KeyFlag::ForceRemove,
                         {key("ProgID", versioned), key("VersionIndependentProgID", independent),
                          key("Programmable", std::nullopt, KeyFlag::ForceRemove), server, key("TypeLib", libid)});
    RegKeyNode clsidRoot = key("CLSID", std::nullopt, KeyFlag::NoRemove, {cls});

    // No type-library file exists; the library's key names the module.
    RegKeyNode typelib = key(
        "TypeLib", std::nullopt, KeyFlag::NoRemove,
        {key(libid, std::nullopt, KeyFlag::None,
             {key("1.0", "QX_VSFF_FCLib", KeyFlag::None,
                  {key("0", std::nullopt, KeyFlag::None, {key("linux64", "%MODULE%")}), key("FLAGS", "0")})})});
    return std::vector<RegKeyNode>{progidVersioned, progid, clsidRoot, typelib};
  }();
  return script;
}

}  // namespace qxfc_impl
