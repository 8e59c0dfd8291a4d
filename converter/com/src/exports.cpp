// The module's four entry points; the version script exports nothing else.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "QxVsffFc.h"
#include "module.h"
#include "ui/Dialogs.h"

using namespace zen::com;

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The real path of this shared object.
std::string ModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

// The module shows its dialogs through Qt when the client runs a
// QApplication; the host is a plain object, so loading creates no QObject.
qxfc_ui::QtDialogHost qtHost;
__attribute__((constructor)) void InstallDialogHost() { qxfc_dialogs::SetModuleDialogHost(&qtHost); }
__attribute__((destructor)) void RemoveDialogHost() { qxfc_dialogs::SetModuleDialogHost(nullptr); }

}  // namespace

QX_EXPORT HRESULT DllCanUnloadNow() {
  ModuleStateGuard guard(&qxfc_impl::ServerModuleState());
  return qxfc_impl::ServerModule().CanUnloadNow();
}

QX_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  ModuleStateGuard guard(&qxfc_impl::ServerModuleState());
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(clsid == zen::qxfc::CLSID_QxVsffFc)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory<qxfc_impl::CQxVsffFc>();
  if (factory == nullptr) return E_OUTOFMEMORY;
  factory->AddRef();
  HRESULT hr = factory->QueryInterface(iid, ppv);
  factory->Release();
  return hr;
}

QX_EXPORT HRESULT DllRegisterServer() {
  ModuleStateGuard guard(&qxfc_impl::ServerModuleState());
  std::string path = ModulePath();
  if (path.empty()) return E_UNEXPECTED;
  return RegisterTree(qxfc_impl::RegistrationScript(), path);
}

QX_EXPORT HRESULT DllUnregisterServer() {
  ModuleStateGuard guard(&qxfc_impl::ServerModuleState());
  return UnregisterTree(qxfc_impl::RegistrationScript());
}
