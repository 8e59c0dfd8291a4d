// Late binding for IQxVsffFc: the case-insensitive name map of
// GetIDsOfNames and one Invoke thunk per (dispatch identifier, kind). A thunk
// checks the argument count, coerces each argument, pre-sets the result to
// VT_EMPTY and calls the virtual member. Exceptions thrown by the member pass
// through; the object's Invoke decides what to do with them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

#include "zen/qxfc/iqxvsfffc.h"

namespace zen::qxfc {

// A member that leaves its [out, retval] value unwritten says so here, so that
// a dispatched call returns VT_EMPTY instead of an invented value.
inline thread_local bool tOutLeftUnset = false;
inline void MarkOutLeftUnset() { tOutLeftUnset = true; }

enum class MemberKind : uint8_t { Method, Get, Put };

using Thunk = HRESULT (*)(IQxVsffFc* self, com::DISPPARAMS* params, VARIANT* result, uint32_t* argErr);

struct MemberEntry {
  com::DISPID dispid;
  MemberKind kind;
  Thunk thunk;
  std::string_view name;
};

namespace detail {

inline HRESULT Mismatch(uint32_t position, uint32_t* argErr, HRESULT hr = com::DISP_E_TYPEMISMATCH) {
  if (argErr) *argErr = position;
  return hr;
}

// Takes the argument at rgvarg[position] for kind K into a holder.
template <class K>
struct Taker;

template <class P>
struct ValueTaker {
  struct Holder {
    typename P::type v{};
  };
  static constexpr bool kFromParams = true;
  static HRESULT Take(VARIANT& src, Holder& h, uint32_t position, uint32_t* argErr) {
    VARIANT t;
    HRESULT hr = com::VariantChangeType(&t, &src, 0, P::vt);
    if (com::FAILED(hr)) return Mismatch(position, argErr, hr);
    h.v = P::Load(t);
    return com::S_OK;
  }
  static typename P::type Pass(Holder& h) { return h.v; }
};
template <>
struct Taker<arg::InLong> : ValueTaker<prop::Long> {};
template <>
struct Taker<arg::InInt> : ValueTaker<prop::Long> {};
template <>
struct Taker<arg::InShort> : ValueTaker<prop::Short> {};
template <>
struct Taker<arg::InFloat> {
  struct Holder {
    float v = 0;
  };
  static constexpr bool kFromParams = true;
  static HRESULT Take(VARIANT& src, Holder& h, uint32_t position, uint32_t* argErr) {
    VARIANT t;
    HRESULT hr = com::VariantChangeType(&t, &src, 0, com::VT_R4);
    if (com::FAILED(hr)) return Mismatch(position, argErr, hr);
    h.v = t.fltVal;
    return com::S_OK;
  }
  static float Pass(Holder& h) { return h.v; }
};
// A BSTR argument is passed as the caller's own string when it is one;
// anything else is converted into a temporary that dies after the call.
template <>
struct Taker<arg::InBstr> {
  struct Holder {
    VARIANT tmp;
    BSTR v = nullptr;
    Holder() = default;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() { com::VariantClear(&tmp); }
  };
  static constexpr bool kFromParams = true;
  static HRESULT Take(VARIANT& src, Holder& h, uint32_t position, uint32_t* argErr) {
    if (src.vt == com::VT_BSTR) {
      h.v = src.bstrVal;
      return com::S_OK;
    }
    if (src.vt == (com::VT_BYREF | com::VT_BSTR)) {
      h.v = src.pbstrVal ? *src.pbstrVal : nullptr;
      return com::S_OK;
    }
    HRESULT hr = com::VariantChangeType(&h.tmp, &src, 0, com::VT_BSTR);
    if (com::FAILED(hr)) return Mismatch(position, argErr, hr);
    h.v = h.tmp.bstrVal;
    return com::S_OK;
  }
  static BSTR Pass(Holder& h) { return h.v; }
};
// Pointers to single values must come by reference with the exact type.
template <class T, VARTYPE VT>
struct RefTaker {
  struct Holder {
    T* v = nullptr;
  };
  static constexpr bool kFromParams = true;
  static HRESULT Take(VARIANT& src, Holder& h, uint32_t position, uint32_t* argErr) {
    if (src.vt != (com::VT_BYREF | VT)) return Mismatch(position, argErr);
    h.v = static_cast<T*>(src.byref);
    return com::S_OK;
  }
  static T* Pass(Holder& h) { return h.v; }
};
template <>
struct Taker<arg::RefLong> : RefTaker<int32_t, com::VT_I4> {};
template <>
struct Taker<arg::RefShort> : RefTaker<int16_t, com::VT_I2> {};
template <>
struct Taker<arg::RefFloat> : RefTaker<float, com::VT_R4> {};
template <>
struct Taker<arg::RefBstr> : RefTaker<BSTR, com::VT_BSTR> {};
// A caller's buffer: any reference, or the address as a 64-bit integer;
// empty or null is the null pointer.
template <>
struct Taker<arg::Buffer> {
  struct Holder {
    int32_t* v = nullptr;
  };
  static constexpr bool kFromParams = true;
  static HRESULT Take(VARIANT& src, Holder& h, uint32_t position, uint32_t* argErr) {
    if (src.vt & com::VT_BYREF) {
      h.v = static_cast<int32_t*>(src.byref);
    } else if (src.vt == com::VT_I8 || src.vt == com::VT_UI8) {
      h.v = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(src.ullVal));
    } else if (src.vt == com::VT_EMPTY || src.vt == com::VT_NULL) {
      h.v = nullptr;
    } else {
      return Mismatch(position, argErr);
    }
    return com::S_OK;
  }
  static int32_t* Pass(Holder& h) { return h.v; }
};
// The [out, retval] value: not among the arguments, it becomes the result.
template <>
struct Taker<arg::RetLong> {
  struct Holder {
    int32_t v = 0;
  };
  static constexpr bool kFromParams = false;
  static HRESULT Take(VARIANT&, Holder&, uint32_t, uint32_t*) { return com::S_OK; }
  static int32_t* Pass(Holder& h) { return &h.v; }
};

template <class... K>
constexpr uint32_t ParamCount() {
  return (0u + ... + (Taker<K>::kFromParams ? 1u : 0u));
}

template <class... K>
constexpr bool HasRetval() {
  return (false || ... || !Taker<K>::kFromParams);
}

inline void PresetResult(VARIANT* result) {
  if (result) com::VariantClear(result);
  tOutLeftUnset = false;
}

template <auto Fn, class... K, std::size_t... I>
HRESULT CallMethod(IQxVsffFc* self, com::DISPPARAMS* params, VARIANT* result, [[maybe_unused]] uint32_t* argErr,
                   std::index_sequence<I...>) {
  constexpr uint32_t n = ParamCount<K...>();
  if (params == nullptr || params->cArgs != n) return com::DISP_E_BADPARAMCOUNT;
  std::tuple<typename Taker<K>::Holder...> holders;
  HRESULT hr = com::S_OK;
  // Arguments arrive in reverse order; a [out, retval] kind is always last
  // and takes nothing.
  ((com::SUCCEEDED(hr) && Taker<K>::kFromParams
        ? (hr = Taker<K>::Take(params->rgvarg[n - 1 - I], std::get<I>(holders), n - 1 - I, argErr))
        : hr),
   ...);
  if (com::FAILED(hr)) return hr;
  PresetResult(result);
  hr = (self->*Fn)(Taker<K>::Pass(std::get<I>(holders))...);
  if constexpr (HasRetval<K...>()) {
    if (result && !tOutLeftUnset) {
      result->vt = com::VT_I4;
      result->lVal = std::get<sizeof...(K) - 1>(holders).v;
    }
  }
  return hr;
}

template <auto Fn, class... K>
HRESULT MethodThunk(IQxVsffFc* self, com::DISPPARAMS* params, VARIANT* result, uint32_t* argErr) {
  return CallMethod<Fn, K...>(self, params, result, argErr, std::index_sequence_for<K...>{});
}

template <auto Fn, class P>
HRESULT GetThunk(IQxVsffFc* self, com::DISPPARAMS* params, VARIANT* result, uint32_t*) {
  if (params == nullptr || params->cArgs != 0) return com::DISP_E_BADPARAMCOUNT;
  PresetResult(result);
  typename P::type value{};
  HRESULT hr = (self->*Fn)(&value);
  if (result && !tOutLeftUnset) {
    result->vt = P::vt;
    P::Store(*result, value);
  } else if constexpr (P::vt == com::VT_BSTR) {
    com::SysFreeString(value);  // nobody takes it
  }
  return hr;
}

template <auto Fn, class P>
HRESULT PutThunk(IQxVsffFc* self, com::DISPPARAMS* params, VARIANT* result, uint32_t* argErr) {
  if (params == nullptr || params->cArgs != 1) return com::DISP_E_BADPARAMCOUNT;
  if constexpr (P::vt == com::VT_BSTR) {
    typename Taker<arg::InBstr>::Holder h;
    HRESULT hr = Taker<arg::InBstr>::Take(params->rgvarg[0], h, 0, argErr);
    if (com::FAILED(hr)) return hr;
    PresetResult(result);
    return (self->*Fn)(h.v);
  } else {
    typename ValueTaker<P>::Holder h;
    HRESULT hr = ValueTaker<P>::Take(params->rgvarg[0], h, 0, argErr);
    if (com::FAILED(hr)) return hr;
    PresetResult(result);
    return (self->*Fn)(h.v);
  }
}

}  // namespace detail

// Every member, in table order.
inline constexpr MemberEntry kMembers[] = {
#define QX_ARG(kind, name) ::zen::qxfc::arg::kind
#define QX_GET(id, name, T) \
  {id, MemberKind::Get, &detail::GetThunk<&IQxVsffFc::get_##name, prop::T>, #name},
#define QX_GETPUT(id, name, T)                                                          \
  {id, MemberKind::Get, &detail::GetThunk<&IQxVsffFc::get_##name, prop::T>, #name},     \
      {id, MemberKind::Put, &detail::PutThunk<&IQxVsffFc::put_##name, prop::T>, #name},
#define QX_METHOD(id, name, ...) \
  {id, MemberKind::Method, &detail::MethodThunk<&IQxVsffFc::name __VA_OPT__(, ) __VA_ARGS__>, #name},
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
#undef QX_ARG
};
static_assert(std::size(kMembers) == 246, "one thunk per member");

// The dispatch identifier of a member name, compared without regard to ASCII
// case; DISPID_UNKNOWN when there is none.
inline com::DISPID FindDispid(std::u16string_view name) {
  auto lower = [](char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  for (const MemberEntry& m : kMembers) {
    if (m.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = lower(static_cast<char32_t>(static_cast<unsigned char>(m.name[i]))) == lower(name[i]);
    if (same) return m.dispid;
  }
  return com::DISPID_UNKNOWN;
}

// The thunk for a dispatch identifier and Invoke flags, or null. A put flag
// selects the put entry; otherwise a method call finds a method and a
// property get finds a get entry.
inline const MemberEntry* FindMember(com::DISPID dispid, uint16_t flags) {
  if (dispid < 1 || dispid > kDispidCount) return nullptr;
  const MemberEntry* found = nullptr;
  for (const MemberEntry& m : kMembers) {
    if (m.dispid != dispid) continue;
    switch (m.kind) {
      case MemberKind::Put:
        if (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) found = &m;
        break;
      case MemberKind::Get:
        if (!(flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) &&
            (flags & com::DISPATCH_PROPERTYGET))
          found = &m;
        break;
      case MemberKind::Method:
        if (flags & com::DISPATCH_METHOD) found = &m;
        break;
    }
    if (found) return found;
  }
  return nullptr;
}

}  // namespace zen::qxfc
