// What the member files share: the boundary rule around a converter member,
// the object's exception, and record text into a BSTR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <string>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "module.h"
#include "zen/base/codepage.h"
#include "zen/base/lasterror.h"

namespace qxfc_impl {

// Record text is in the system code page; an empty text is an empty BSTR.
// Plain ASCII, what the time formatters write, is the same in every code
// page and widens byte by byte.
inline BSTR AnsiBstr(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    std::u16string wide(text.begin(), text.end());
    return zen::com::SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
  }
  return zen::com::BstrFromUtf8(zen::DecodeToUtf8(text, zen::SystemCodePage()));
}

template <class F>
HRESULT CQxVsffFc::WithConverter(F&& f) {
  zen::com::ModuleStateGuard guard(&ServerModuleState());
  CheckThread();
  RequireOpen(__LINE__);
  if (!fc_) Throw(215, "not initialized", __LINE__);
  return f(*fc_);
}

}  // namespace qxfc_impl
