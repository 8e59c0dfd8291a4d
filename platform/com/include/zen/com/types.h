// Core value types of the COM-like runtime: status codes, GUIDs, BSTRs,
// VARIANTs and the argument blocks of IDispatch::Invoke. The layouts are our
// own; they only need to agree between the modules of this project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#define ZEN_COM_API __attribute__((visibility("default")))

namespace zen::com {

using HRESULT = int32_t;
using ULONG = uint32_t;
using DISPID = int32_t;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT hr_(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = hr_(0x80004001u);
constexpr HRESULT E_NOINTERFACE = hr_(0x80004002u);
constexpr HRESULT E_POINTER = hr_(0x80004003u);
constexpr HRESULT E_FAIL = hr_(0x80004005u);
constexpr HRESULT E_UNEXPECTED = hr_(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = hr_(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = hr_(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hr_(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = hr_(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hr_(0x80040111u);
constexpr HRESULT REGDB_E_READREGDB = hr_(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = hr_(0x80040151u);
constexpr HRESULT REGDB_E_CLASSNOTREG = hr_(0x80040154u);
constexpr HRESULT CO_E_DLLNOTFOUND = hr_(0x8004015Fu);
constexpr HRESULT CO_E_CLASSSTRING = hr_(0x800401F3u);
constexpr HRESULT CO_E_ERRORINDLL = hr_(0x800401F9u);
constexpr HRESULT SELFREG_E_CLASS = hr_(0x80040201u);
constexpr HRESULT CONNECT_E_NOCONNECTION = hr_(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = hr_(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = hr_(0x80040202u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hr_(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hr_(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hr_(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = hr_(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = hr_(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = hr_(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = hr_(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = hr_(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = hr_(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = hr_(0x8002000Bu);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hr_(0x8002000Eu);

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr uint16_t DISPATCH_METHOD = 1;
constexpr uint16_t DISPATCH_PROPERTYGET = 2;
constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_UNKNOWN = -1;

constexpr uint32_t CLSCTX_INPROC_SERVER = 1;

// ---------------------------------------------------------------- GUID
struct GUID {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  friend bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
ZEN_COM_API std::string GuidToString(const GUID& g);
// Accepts the braced form (case-insensitive); nothing else.
ZEN_COM_API std::optional<GUID> GuidFromString(std::string_view text);

// Compile-time GUID literal: MakeGuid(0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}).
constexpr GUID MakeGuid(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&d4)[8]) {
  GUID g;
  g.Data1 = d1;
  g.Data2 = d2;
  g.Data3 = d3;
  for (int i = 0; i < 8; ++i) g.Data4[i] = d4[i];
  return g;
}

inline constexpr GUID IID_NULL{};
inline constexpr GUID IID_IUnknown = MakeGuid(0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
inline constexpr GUID IID_IClassFactory = MakeGuid(0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
inline constexpr GUID IID_IDispatch = MakeGuid(0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
inline constexpr GUID IID_IConnectionPointContainer =
    MakeGuid(0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
inline constexpr GUID IID_IEnumConnectionPoints =
    MakeGuid(0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
inline constexpr GUID IID_IConnectionPoint =
    MakeGuid(0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
inline constexpr GUID IID_IEnumConnections =
    MakeGuid(0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
inline constexpr GUID IID_ISupportErrorInfo =
    MakeGuid(0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19});

// ---------------------------------------------------------------- BSTR
// A BSTR points at UTF-16 text preceded by a 4-byte byte count and followed by
// a NUL. Only these functions allocate or free one; nullptr is the empty BSTR.
ZEN_COM_API BSTR SysAllocString(const OLECHAR* text);
ZEN_COM_API BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
ZEN_COM_API void SysFreeString(BSTR s);
ZEN_COM_API uint32_t SysStringLen(BSTR s);
ZEN_COM_API uint32_t SysStringByteLen(BSTR s);
// Replaces *target with a copy of text (freeing the old one); false on allocation failure.
ZEN_COM_API bool SysReAllocString(BSTR* target, const OLECHAR* text);

// UTF-8 <-> BSTR. Invalid UTF-8 and unpaired surrogates become U+FFFD.
ZEN_COM_API BSTR BstrFromUtf8(std::string_view utf8);
ZEN_COM_API std::string Utf8FromBstr(BSTR s);
ZEN_COM_API std::u16string Utf16FromUtf8(std::string_view utf8);
ZEN_COM_API std::string Utf8FromUtf16(std::u16string_view text);

// ---------------------------------------------------------------- VARIANT
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

class IUnknown;
class IDispatch;

struct VARIANT {
  VARTYPE vt = VT_EMPTY;
  uint16_t wReserved1 = 0, wReserved2 = 0, wReserved3 = 0;
  union {
    int64_t llVal;
    uint64_t ullVal;
    int32_t lVal;
    uint32_t ulVal;
    int16_t iVal;
    uint16_t uiVal;
    int8_t cVal;
    uint8_t bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    int32_t* plVal;
    int16_t* piVal;
    uint8_t* pbVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    void* byref;
  };
  VARIANT() : llVal(0) {}
};
using VARIANTARG = VARIANT;

ZEN_COM_API void VariantInit(VARIANT* v);
// Frees what the variant owns (BSTR, interface reference) and sets it VT_EMPTY.
ZEN_COM_API HRESULT VariantClear(VARIANT* v);
ZEN_COM_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Converts src (by value or by reference) to vt. Numbers round half to even,
// out-of-range values give DISP_E_OVERFLOW, impossible conversions
// DISP_E_TYPEMISMATCH; dest is untouched on failure. dest may equal src.
ZEN_COM_API HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, VARTYPE vt);

struct DISPPARAMS {
  VARIANTARG* rgvarg = nullptr;  // arguments in reverse order
  DISPID* rgdispidNamedArgs = nullptr;
  uint32_t cArgs = 0;
  uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
  uint16_t wCode = 0;
  uint16_t wReserved = 0;
  BSTR bstrSource = nullptr;
  BSTR bstrDescription = nullptr;
  BSTR bstrHelpFile = nullptr;
  uint32_t dwHelpContext = 0;
  void* pvReserved = nullptr;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
  HRESULT scode = 0;
};
// Frees the three strings of an EXCEPINFO.
ZEN_COM_API void ClearExcepInfo(EXCEPINFO* info);

}  // namespace zen::com
