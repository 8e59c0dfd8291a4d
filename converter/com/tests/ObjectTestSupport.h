// Helpers the converter object's tests share: a new object owned by a smart
// pointer, the code of the converter exception a call throws, and a fresh
// scratch folder per test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QxVsffFc.h"
#include "kzvLib/Utility/kzvException.h"
#include "zen/qxfc/dispatch.h"

struct ObjectDeleter {
  void operator()(qxfc_impl::CQxVsffFc* o) const { static_cast<zen::qxfc::IQxVsffFc*>(o)->Release(); }
};
using ObjectPtr = std::unique_ptr<qxfc_impl::CQxVsffFc, ObjectDeleter>;

inline ObjectPtr NewObject() {
  zen::qxfc::IQxVsffFc* p = nullptr;
  EXPECT_EQ(zen::com::ComObject<qxfc_impl::CQxVsffFc>::CreateInstance(zen::qxfc::IID_IQxVsffFc,
                                                                     reinterpret_cast<void**>(&p)),
            zen::com::S_OK);
  return ObjectPtr(static_cast<qxfc_impl::CQxVsffFc*>(p));
}

// The code of the converter exception a call throws, or -1 when it returns.
inline int CodeOf(const std::function<void()>& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const kzvException& e) {
    if (message) *message = e.GetMessage();
    return e.GetCode();
  }
  return -1;
}

// A new empty folder in the temporary directory named after the prefix and
// the running test, with random characters that keep it apart from every
// other process's (another suite on the same machine runs the same tests).
inline std::filesystem::path FreshTestDir(const std::string& prefix) {
  std::string dir = (std::filesystem::temp_directory_path() /
                     (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-XXXXXX"))
                        .string();
  if (!::mkdtemp(dir.data())) throw std::runtime_error("cannot make the scratch folder " + dir);
  return dir;
}

// Every member of the interface, from its definition file: dispid, name,
// kind, property type and the kinds of a method's arguments.
namespace MemberTable {
using zen::com::DISPID;
using zen::com::VARTYPE;
using zen::com::VT_EMPTY;
using zen::qxfc::MemberKind;
enum class A { InLong, InInt, InShort, InBstr, InFloat, RefLong, RefShort, RefFloat, RefBstr, RetLong, Buffer };
struct Row {
  DISPID id;
  const char* name;
  MemberKind kind;
  VARTYPE propType;
  std::vector<A> args;
};

inline const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define QX_ARG(kind, name) A::kind
#define QX_GET(id, name, T) {id, #name, zen::qxfc::MemberKind::Get, zen::qxfc::prop::T::vt, {}},
#define QX_GETPUT(id, name, T) \
  {id, #name, zen::qxfc::MemberKind::Get, zen::qxfc::prop::T::vt, {}}, {id, #name, zen::qxfc::MemberKind::Put, zen::qxfc::prop::T::vt, {}},
#define QX_METHOD(id, name, ...) {id, #name, zen::qxfc::MemberKind::Method, VT_EMPTY, {__VA_ARGS__}},
#include "zen/qxfc/iqxvsfffc.def"
#undef QX_METHOD
#undef QX_GETPUT
#undef QX_GET
#undef QX_ARG
  };
  return rows;
}
}  // namespace MemberTable
