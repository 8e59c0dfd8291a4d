// Every member of IQxVsffFc with the behaviour it has until its own code
// lands: while no recording is open it refuses with 215 "not initialized";
// while one is open it answers 100 "Not support operation.". CQxVsffFc
// overrides the members it implements.
#pragma once

#include "zen/qxfc/iqxvsfffc.h"

namespace qxfc_impl {

using namespace zen::qxfc;

class QxVsffFcMembers : public IQxVsffFc {
 public:
#define QX_ARG(kind, name) ::zen::qxfc::arg::kind::type
#define QX_GET(id, name, T) \
  HRESULT get_##name(::zen::qxfc::prop::T::type*) override { return Unbuilt(id); }
#define QX_GETPUT(id, name, T)                                                              \
  HRESULT get_##name(::zen::qxfc::prop::T::type*) override { return Unbuilt(id); }          \
  HRESULT put_##name(::zen::qxfc::prop::T::type) override { return Unbuilt(id); }
#define QX_METHOD(id, name, ...) \
  HRESULT name(__VA_ARGS__) override { return Unbuilt(id); }
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
#undef QX_ARG

 protected:
  ~QxVsffFcMembers() = default;
  // Applies the boundary rule for a member that has no body yet; never
  // returns normally. The dispatch identifier stands in for the line.
  virtual HRESULT Unbuilt(int dispid) = 0;
};

}  // namespace qxfc_impl
