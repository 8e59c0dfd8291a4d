// What the member files share: the boundary rule around a converter member,
// the object's exception, and record text into a BSTR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "module.h"
#include "zen/base/codepage.h"
#include "zen/base/lasterror.h"

namespace qxfc_impl {

inline constexpr char kMemberSource[] = "QxVsffFc";

[[noreturn]] inline void ThrowMember(int32_t code, const char* message, int line) {
  throw kzvException(code, message, zen::GetLastError(), kMemberSource, line);
}

// Record text is in the system code page; an empty text is an empty BSTR.
inline BSTR AnsiBstr(std::string_view text) {
  return zen::com::BstrFromUtf8(zen::DecodeToUtf8(text, zen::SystemCodePage()));
}

template <class F>
HRESULT CQxVsffFc::WithConverter(F&& f) {
  zen::com::ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (!fc_) ThrowMember(215, "not initialized", __LINE__);
  return f(*fc_);
}

}  // namespace qxfc_impl
