#include "QxVsffFc.h"

#include <cxxabi.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kzvLib/Utility/WinRegs.h"
#include "kzvLib/Utility/kzvException.h"
#include "kzvLib/Utility/kzvFile.h"
#include "module.h"
#include "zen/base/byteorder.h"
#include "zen/base/lasterror.h"
#include "zen/base/trace.h"
#include "zen/qxfc/dispatch.h"

namespace qxfc_impl {

using namespace zen::com;

namespace {

constexpr char kSource[] = "QxVsffFc";

[[noreturn]] void Throw(int32_t code, const std::string& message, int line) {
  throw kzvException(code, message, zen::GetLastError(), kSource, line);
}

// The name of the exception being handled, for a description.
std::string CurrentExceptionName() {
  std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown exception";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type->name();
  std::free(demangled);
  return name;
}

}  // namespace

RecordingOpeners RecordingOpeners::Default() {
  // The recording layer's readers are not part of this build yet: opening
  // any file is an operation this build does not support.
  RecordingOpeners o;
  o.vsff = [](const std::string&, bool, int) -> std::unique_ptr<RecordingFile> {
    Throw(100, "Not support operation.", __LINE__);
  };
  o.raw = [](const std::string&) -> std::unique_ptr<RecordingFile> {
    Throw(100, "Not support operation.", __LINE__);
  };
  return o;
}

CQxVsffFc::CQxVsffFc()
    : openers_(RecordingOpeners::Default()),
      events_(static_cast<IConnectionPointContainer*>(this), DIID__IQxVsffFcEvents),
      creator_(std::this_thread::get_id()) {
  // The stand-in container header: "VSFF", size (bytes 8-15, set at open),
  // "MMMM", version 0x10000, in host byte order.
  std::memcpy(containerHeader_.data(), "VSFF", 4);
  std::memcpy(containerHeader_.data() + 20, "MMMM", 4);
  uint32_t version = 0x10000;
  std::memcpy(containerHeader_.data() + 24, &version, 4);
  zen::Trace("!!!!  ::QX_VSFF_FC FinalConstruct. !!!!\n");
}

CQxVsffFc::~CQxVsffFc() {
  CloseAll();
  zen::Trace("!!!!  ::QX_VSFF_FC FinalRelease. !!!!\n");
  CloseAll();
  zen::Trace("!!!!  ::QX_VSFF_FC destruct. !!!!\n");
  events_.UnadviseAll();
}

ComModule& CQxVsffFc::Module() { return ServerModule(); }

HRESULT CQxVsffFc::InternalQueryInterface(REFIID iid, void** ppv) {
  static const QiEntry<CQxVsffFc> table[] = {
      QiRow<CQxVsffFc, IQxVsffFc>(&IID_IQxVsffFc),
      QiRow<CQxVsffFc, IQxVsffFc>(&IID_IDispatch),
      QiRow<CQxVsffFc, ISupportErrorInfo>(&IID_ISupportErrorInfo),
      QiRow<CQxVsffFc, IConnectionPointContainer>(&IID_IConnectionPointContainer),
  };
  return QiLookup(this, table, iid, ppv);
}

void CQxVsffFc::CheckThread() const {
  // Every call arrives on the creating thread.
  assert(std::this_thread::get_id() == creator_);
}

void CQxVsffFc::RequireOpen(int line) const {
  if (!open_) Throw(215, "not initialized", line);
}

HRESULT CQxVsffFc::Unbuilt(int dispid) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(dispid);
  Throw(100, "Not support operation.", dispid);
}

// ------------------------------------------------------------ IDispatch

HRESULT CQxVsffFc::GetTypeInfoCount(uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;  // no type library on this platform
  return S_OK;
}

HRESULT CQxVsffFc::GetTypeInfo(uint32_t, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT CQxVsffFc::GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID, DISPID* ids) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  for (uint32_t i = 0; i < count; ++i) {
    // Only member names are known; argument names are not.
    ids[i] = (i == 0 && names[0]) ? FindDispid(names[0]) : DISPID_UNKNOWN;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CQxVsffFc::Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, uint32_t* argErr) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const MemberEntry* member = FindMember(id, flags);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none;
  if (params == nullptr) params = &none;
  if (params->cNamedArgs != 0) {
    bool putValue = member->kind == MemberKind::Put && params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                    params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
    if (!putValue) return DISP_E_NONAMEDARGS;
  }
  if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  IQxVsffFc* self = this;
  // Without an EXCEPINFO a failure travels to the caller as it does from
  // the virtual table.
  if (excep == nullptr) return member->thunk(self, params, result, argErr);
  try {
    return member->thunk(self, params, result, argErr);
  } catch (const kzvException& e) {
    ClearExcepInfo(excep);
    *excep = EXCEPINFO{};
    excep->wCode = static_cast<uint16_t>(e.GetCode());
    excep->bstrSource = BstrFromUtf8(e.GetSourceFile() ? e.GetSourceFile() : "");
    excep->bstrDescription = BstrFromUtf8(e.GetMessage());
    return DISP_E_EXCEPTION;
  } catch (...) {
    ClearExcepInfo(excep);
    *excep = EXCEPINFO{};
    excep->scode = E_FAIL;
    excep->bstrSource = BstrFromUtf8(kSource);
    excep->bstrDescription = BstrFromUtf8(CurrentExceptionName());
    return DISP_E_EXCEPTION;
  }
}

HRESULT CQxVsffFc::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IID_IQxVsffFc ? S_OK : S_FALSE; }

HRESULT CQxVsffFc::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CQxVsffFc::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!(iid == DIID__IQxVsffFcEvents)) return CONNECT_E_NOCONNECTION;
  events_.AddRef();
  *out = &events_;
  return S_OK;
}

// ------------------------------------------------------------ open and close

void CQxVsffFc::CloseAll() {
  rawFile_.reset();
  vsffFile_.reset();
  open_ = false;
  fileKind_ = 0;
}

HRESULT CQxVsffFc::Close() {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  CloseAll();
  return S_OK;
}

HRESULT CQxVsffFc::Open(BSTR path) { return Open2(path, 1); }

void CQxVsffFc::BuildConverter() {
  // No converter class is part of this build yet: every cell of the
  // factory answers that the device type is not supported.
  throw BaseFcException(213, "not support device type.", 0, nullptr, 0);
}

HRESULT CQxVsffFc::Open2(BSTR pszFile, int16_t nMode) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  const std::string path = Utf8FromBstr(pszFile);
  if (open_) Close();
  // A failed earlier open may have left its kind behind; nothing else.
  CloseAll();

  // Stage VSFF.
  bool tryOthers = false;
  fileKind_ = 1;
  try {
    vsffFile_ = openers_.vsff(path, crcCheck_, nMode == 2 ? 3 : 1);
  } catch (const VSFFException&) {
    vsffFile_.reset();
    if (nMode == 2) throw;
    tryOthers = true;
  } catch (const kzvException&) {
    vsffFile_.reset();
    throw;
  } catch (...) {
    vsffFile_.reset();
    Throw(219, "VSFF Open unknown exception occured.", __LINE__);
  }

  if (tryOthers) {
    // Stage magazine, step 1: the file's size goes into the stand-in
    // header (raw files need it); a failure here is of no consequence.
    try {
      kzvRfile file(path);
      uint64_t size = file.GetFileSize();
      std::memcpy(containerHeader_.data() + 8, &size, 8);
    } catch (...) {
    }
    // No magazine reader is part of this build: every file is "not a
    // magazine" (205), which leads on to the raw-file stage.
    fileKind_ = 2;

    // Stage raw file.
    fileKind_ = 3;
    try {
      rawFile_ = openers_.raw(path);
    } catch (const kzvException&) {
      rawFile_.reset();
      throw;
    } catch (...) {
      rawFile_.reset();
      Throw(219, "VSFF Open unknown exception occured.", __LINE__);
    }
  }

  // Converter.
  try {
    BuildConverter();
  } catch (const BaseFcException& e) {
    CloseAll();
    throw kzvException(e);
  } catch (...) {
    CloseAll();
    Throw(219, "FC Initialize unknown exception occured.", __LINE__);
  }
  return S_OK;
}

HRESULT CQxVsffFc::get_FileType(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = fileKind_;
  return S_OK;
}

HRESULT CQxVsffFc::get_EnableCRCCheck(int32_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = crcCheck_ ? 1 : 0;
  return S_OK;
}

HRESULT CQxVsffFc::put_EnableCRCCheck(int32_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  crcCheck_ = newVal != 0;  // applies from the next open
  return S_OK;
}

// ------------------------------------------------------------ conversion class and quality

HRESULT CQxVsffFc::get_ConversionClass(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = static_cast<int16_t>(conversionClass_);
  return S_OK;
}

HRESULT CQxVsffFc::put_ConversionClass(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  // Taken as unsigned: every negative value is above 4 too.
  if (static_cast<uint16_t>(newVal) > 4) Throw(215, "Invalid Conversion class set.", __LINE__);
  conversionClass_ = newVal;  // takes effect at the next converter creation
  return S_OK;
}

HRESULT CQxVsffFc::get_ImageQuality(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  if (!open_) {
    *pVal = 0;
    return S_OK;
  }
  Throw(100, "Not support operation.", __LINE__);
}

HRESULT CQxVsffFc::put_ImageQuality(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (!open_) imageQuality_ = newVal == 1 ? 1 : 0;  // while open it changes nothing
  return S_OK;
}

// ------------------------------------------------------------ frame times

HRESULT CQxVsffFc::get_FrameTime(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  *pVal = frameTime_;
  return S_OK;
}

HRESULT CQxVsffFc::put_FrameTime(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  frameTime_ = newVal;
  return S_OK;
}

HRESULT CQxVsffFc::get_QxTimeAccuracy(int16_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  *pVal = timeAccuracy_;
  return S_OK;
}

HRESULT CQxVsffFc::put_QxTimeAccuracy(int16_t newVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  timeAccuracy_ = newVal != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CQxVsffFc::get_FTimeMode(BSTR* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal == nullptr) return E_POINTER;
  if (!open_) {
    *pVal = SysAllocString(u"");
    return S_OK;
  }
  Throw(100, "Not support operation.", __LINE__);
}

// ------------------------------------------------------------ custom tone curve and dialogs

HRESULT CQxVsffFc::CustomEnhanceDlg(int32_t*) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  zen::qxfc::MarkOutLeftUnset();  // does nothing, by design
  return S_OK;
}

HRESULT CQxVsffFc::CustomLutDlg(int32_t* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pVal) *pVal = 0;
  if (!open_) return S_OK;
  Throw(100, "Not support operation.", __LINE__);
}

#define QX_CUSTOM_LUT_MEMBER(Name)                        \
  HRESULT CQxVsffFc::get_##Name(int16_t*) {               \
    ModuleStateGuard guard(&ServerModuleState());         \
    CheckThread();                                        \
    if (!open_) {                                         \
      zen::qxfc::MarkOutLeftUnset();                      \
      return S_OK;                                        \
    }                                                     \
    Throw(100, "Not support operation.", __LINE__);       \
  }                                                       \
  HRESULT CQxVsffFc::put_##Name(int16_t) {                \
    ModuleStateGuard guard(&ServerModuleState());         \
    CheckThread();                                        \
    if (!open_) return S_OK;                              \
    Throw(100, "Not support operation.", __LINE__);       \
  }
QX_CUSTOM_LUT_MEMBER(CustomLutMin)
QX_CUSTOM_LUT_MEMBER(CustomLutMax)
QX_CUSTOM_LUT_MEMBER(CustomLutGamma)
#undef QX_CUSTOM_LUT_MEMBER

// ------------------------------------------------------------ time stamps and images

HRESULT CQxVsffFc::GetTimeStampData(int16_t, int32_t, int16_t* pBufLen, int32_t*) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (!open_) {
    if (pBufLen) *pBufLen = 0;
    return S_OK;
  }
  Throw(100, "Not support operation.", __LINE__);
}

HRESULT CQxVsffFc::SetTimeStampData(int16_t, int32_t, int16_t, int32_t*) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (!open_) return S_OK;
  Throw(100, "Not support operation.", __LINE__);
}

HRESULT CQxVsffFc::GetConvImage(int16_t, int32_t* pBufLen, int32_t*) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (pBufLen == nullptr) return S_OK;
  if (!open_) {
    *pBufLen = 0;
    return S_OK;
  }
  Throw(100, "Not support operation.", __LINE__);
}

HRESULT CQxVsffFc::GetCuttingRect(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  if (!left || !top || !right || !bottom) return E_POINTER;
  *left = static_cast<int16_t>(cuttingRect_.left);
  *top = static_cast<int16_t>(cuttingRect_.top);
  *right = static_cast<int16_t>(cuttingRect_.right);
  *bottom = static_cast<int16_t>(cuttingRect_.bottom);
  return S_OK;
}

// ------------------------------------------------------------ version

HRESULT CQxVsffFc::get_FCVersion(BSTR* pVal) {
  ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (pVal == nullptr) return E_POINTER;
  std::string text;
  try {
    CRreg key("QX_VSFF_FC.QX_VSFF_FC\\FCVer", zen::HKEY_CLASSES_ROOT);
    zen::LONG status = key.QueryString("", text);
    if (status != 0) {
      zen::SetLastError(static_cast<uint32_t>(status));
      throw RegError(kSource, __LINE__);
    }
  } catch (const RegError& e) {
    throw kzvException(e.GetCode(), e.GetMessage(), e.GetLastErrorValue(), kSource, __LINE__);
  }
  // The stored size counts the terminating NUL.
  text.resize(std::strlen(text.c_str()));
  *pVal = BstrFromUtf8(text);
  return S_OK;
}

}  // namespace qxfc_impl
