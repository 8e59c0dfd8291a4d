// The converter's automation interface IQxVsffFc, its event interface and the
// identifiers of the type library, the interface, the class and the events.
// Everything is generated from iqxvsfffc.def.
#pragma once

#include <cstdint>

#include "zen/com/interfaces.h"

namespace zen::qxfc {

using zen::com::BSTR;
using zen::com::HRESULT;
using zen::com::VARIANT;
using zen::com::VARTYPE;

// Fixes the binary and dispatch contract of the converter object at compile time. The table
// iqxvsfffc.def is included several times, each time with different row macros, so the virtual
// table, the dispatch identifiers and the counts come from the same rows and cannot drift apart.
// The tag types in prop and arg tie a row's type word to its C++ type and, where they carry one,
// to the VARIANT type that goes with it. Static assertions at the end stop the build when the
// table loses a row or its numbering breaks.
inline constexpr com::GUID LIBID_QX_VSFF_FCLib =
    com::MakeGuid(0x5E3A1031, 0xD236, 0x4B11, {0x80, 0xD3, 0x08, 0x70, 0x95, 0xC1, 0x56, 0x95});
inline constexpr com::GUID IID_IQxVsffFc =
    com::MakeGuid(0x5E3A103E, 0xD236, 0x4B11, {0x80, 0xD3, 0x08, 0x70, 0x95, 0xC1, 0x56, 0x95});
inline constexpr com::GUID CLSID_QxVsffFc =
    com::MakeGuid(0x5E3A1041, 0xD236, 0x4B11, {0x80, 0xD3, 0x08, 0x70, 0x95, 0xC1, 0x56, 0x95});
inline constexpr com::GUID DIID__IQxVsffFcEvents =
    com::MakeGuid(0x5E3A1042, 0xD236, 0x4B11, {0x80, 0xD3, 0x08, 0x70, 0x95, 0xC1, 0x56, 0x95});

inline constexpr char kProgId[] = "QX_VSFF_FC.QX_VSFF_FC";
inline constexpr char kProgIdVersioned[] = "QX_VSFF_FC.QX_VSFF_FC.1";

// The one event: Converted(long bmpif).
inline constexpr com::DISPID DISPID_Converted = 1;

// Value types of the properties.
namespace prop {
// Store fills only the value field and leaves the VARIANT's own vt alone, so the caller must set
// that to this vt; Load likewise does not test it.
struct Long {
  using type = int32_t;
  static constexpr VARTYPE vt = com::VT_I4;
  static void Store(VARIANT& v, type x) { v.lVal = x; }
  static type Load(const VARIANT& v) { return v.lVal; }
};
struct Short {
  using type = int16_t;
  static constexpr VARTYPE vt = com::VT_I2;
  static void Store(VARIANT& v, type x) { v.iVal = x; }
  static type Load(const VARIANT& v) { return v.iVal; }
};
struct UShort {
  using type = uint16_t;
  static constexpr VARTYPE vt = com::VT_UI2;
  static void Store(VARIANT& v, type x) { v.uiVal = x; }
  static type Load(const VARIANT& v) { return v.uiVal; }
};
struct Double {
  using type = double;
  static constexpr VARTYPE vt = com::VT_R8;
  static void Store(VARIANT& v, type x) { v.dblVal = x; }
  static type Load(const VARIANT& v) { return v.dblVal; }
};
struct Bstr {
  using type = BSTR;
  static constexpr VARTYPE vt = com::VT_BSTR;
  // Only the pointer is stored, with no new string allocated, so the string must have one owner
  // afterwards.
  static void Store(VARIANT& v, type x) { v.bstrVal = x; }
  static type Load(const VARIANT& v) { return v.bstrVal; }
};
}  // namespace prop

// Argument kinds of the methods; the dispatch layer (dispatch.h) knows how to
// take each from a VARIANT.
namespace arg {
template <class P>
struct In {
  using prop = P;
  using type = typename P::type;
};
struct InLong : In<prop::Long> {};
// Same 32-bit type as InLong, but a distinct tag.
struct InInt : In<prop::Long> {};
struct InShort : In<prop::Short> {};
struct InBstr : In<prop::Bstr> {};
// No property type is a float, so this tag has no prop member, unlike those derived from In.
struct InFloat {
  using type = float;
};
template <class T, VARTYPE VT>
struct Ref {
  using type = T*;
  // The type of the value pointed to, without the VT_BYREF flag.
  static constexpr VARTYPE vt = VT;
};
struct RefLong : Ref<int32_t, com::VT_I4> {};
struct RefShort : Ref<int16_t, com::VT_I2> {};
struct RefFloat : Ref<float, com::VT_R4> {};
struct RefBstr : Ref<BSTR, com::VT_BSTR> {};
// RetLong, Buffer and RefLong all give int32_t*; only the tag tells them apart, and only RefLong
// has a vt.
struct RetLong {
  using type = int32_t*;
};
struct Buffer {
  using type = int32_t*;
};
}  // namespace arg

// The dual interface. Slot order is the order of the rows, get before put.
class IQxVsffFc : public com::IDispatch {
 public:
// Needed only here: the later expansions of QX_METHOD drop the argument list.
#define QX_ARG(kind, name) ::zen::qxfc::arg::kind::type name
#define QX_GET(id, name, T) virtual HRESULT get_##name(::zen::qxfc::prop::T::type* pVal) = 0;
// Two adjacent slots, so turning a QX_GET row into this one shifts every later slot and breaks
// clients already compiled.
#define QX_GETPUT(id, name, T)                                                  \
  virtual HRESULT get_##name(::zen::qxfc::prop::T::type* pVal) = 0;             \
  virtual HRESULT put_##name(::zen::qxfc::prop::T::type newVal) = 0;
#define QX_METHOD(id, name, ...) virtual HRESULT name(__VA_ARGS__) = 0;
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
#undef QX_ARG

 protected:
  // Protected and non-virtual: clients cannot delete through the interface and must use Release.
  ~IQxVsffFc() = default;
};

// Dispatch identifiers as constants: DISPID_Open, DISPID_CurrentFrame, ...
enum QxDispid : com::DISPID {
#define QX_GET(id, name, T) DISPID_##name = id,
// Getter and setter share one identifier; the flags given to Invoke choose between them.
#define QX_GETPUT(id, name, T) DISPID_##name = id,
#define QX_METHOD(id, name, ...) DISPID_##name = id,
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
};

inline constexpr int kDispidCount = 0
#define QX_GET(id, name, T) +1
#define QX_GETPUT(id, name, T) +1
#define QX_METHOD(id, name, ...) +1
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
    ;

// A read-write property counts twice here but once in kDispidCount, so 246 - 191 = 55 rows are
// read-write.
inline constexpr int kMemberCount = 0
#define QX_GET(id, name, T) +1
#define QX_GETPUT(id, name, T) +2
#define QX_METHOD(id, name, ...) +1
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
    ;

static_assert(kDispidCount == 191, "the interface has 191 dispatch identifiers");
static_assert(kMemberCount == 246, "the interface has 246 members");

namespace detail {
inline constexpr com::DISPID kDispidsInOrder[] = {
#define QX_GET(id, name, T) id,
#define QX_GETPUT(id, name, T) id,
#define QX_METHOD(id, name, ...) id,
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
};
// Row i must hold i + 1, so the identifiers run from 1 to 191; a gap, duplicate or swapped row
// fails.
constexpr bool DispidsRiseByOne() {
  for (int i = 0; i < kDispidCount; ++i)
    if (kDispidsInOrder[i] != i + 1) return false;
  return true;
}
static_assert(DispidsRiseByOne(), "dispatch identifiers rise by one with the table order");
}  // namespace detail

}  // namespace zen::qxfc
