// Activation of in-process servers through the registry: ProgID to CLSID,
// CLSID to the server's shared object, and the class object from there.
#pragma once

#include <string>
#include <string_view>

#include "zen/com/interfaces.h"

namespace zen::com {

// HKCR\<progid>\CLSID default value. CO_E_CLASSSTRING when missing or not a GUID.
ZEN_COM_API HRESULT CLSIDFromProgID(std::string_view progid, CLSID* clsid);
ZEN_COM_API HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* clsid);

// Path registered under HKCR\CLSID\{clsid}\InprocServer32; REGDB_E_CLASSNOTREG when missing.
ZEN_COM_API HRESULT InprocServerPath(REFCLSID clsid, std::string* path);

// Loads the server (dlopen RTLD_NOW|RTLD_LOCAL, kept loaded for the life of
// the process) and asks its DllGetClassObject. CO_E_DLLNOTFOUND when the file
// does not load, CO_E_ERRORINDLL when the export is missing.
ZEN_COM_API HRESULT CoGetClassObject(REFCLSID clsid, uint32_t context, REFIID iid, void** ppv);
ZEN_COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, uint32_t context, REFIID iid, void** ppv);

}  // namespace zen::com
