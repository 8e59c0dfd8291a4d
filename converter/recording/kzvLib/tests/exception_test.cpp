/*
 * Verifies the failure types and the checked Range. Exceptions are thrown, caught, sliced and
 * rebuilt to show which handler sees them and that their five fields survive. The Range tests
 * build pairs through Accepts, which turns a refusal into false, and then check that the refusal
 * marker is a type of its own for each instantiation.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kzvLib/Utility/kzvException.h"
#include "zen/base/lasterror.h"

namespace {

// The tests compare this by address, so the exception keeps the caller's pointer; the name passed
// in must outlive the exception.
static const char kUnit[] = "VSFF";

// Throws E with five distinct values, so a constructor that swapped, say, the code and the last
// error would return false. Anything not derived from kzvException ends in the catch-all and also
// fails.
template <typename E>
bool CaughtAsBase() {
  try {
    throw E(7, "write error", 112, kUnit, 321);
  } catch (const kzvException& e) {
    return e.GetCode() == 7 && e.GetMessage() == "write error" && e.GetLastErrorValue() == 112 &&
           e.GetSourceFile() == kUnit && e.GetLine() == 321;
  } catch (...) {
    return false;
  }
}

TEST(KzvException, EveryDerivedTypeIsCaughtAsTheBase) {
  EXPECT_TRUE(CaughtAsBase<kzvException>());
  EXPECT_TRUE(CaughtAsBase<VSFFException>());
  EXPECT_TRUE(CaughtAsBase<BaseFcException>());
  EXPECT_TRUE(CaughtAsBase<C5281FcException>());
  EXPECT_TRUE(CaughtAsBase<DefectException>());
  EXPECT_TRUE(CaughtAsBase<GPUFcException>());
  EXPECT_TRUE(CaughtAsBase<CudaRuntimeException>());
}

TEST(KzvException, DerivedHandlerMissesThePlainBaseAndOtherLayers) {
  // Handlers are tried from top to bottom, so the base handler has to come last or it would take
  // the layers' exceptions too.
  auto which = [](auto thrower) -> std::string {
    try {
      thrower();
    } catch (const VSFFException&) {
      return "vsff";
    } catch (const BaseFcException&) {
      return "basefc";
    } catch (const kzvException&) {
      return "base";
    }
    return "none";
  };
  EXPECT_EQ(which([] { throw kzvException(1, "x", 0, kUnit, 1); }), "base");
  EXPECT_EQ(which([] { throw VSFFException(1, "x", 0, kUnit, 1); }), "vsff");
  EXPECT_EQ(which([] { throw BaseFcException(1, "x", 0, kUnit, 1); }), "basefc");
  // No handler names this type, so it falls past its sibling layers to the base.
  EXPECT_EQ(which([] { throw GPUFcException(1, "x", 0, kUnit, 1); }), "base");
  EXPECT_EQ(which([] { throw RegError("WinRegs", 30); }), "base");
}

TEST(KzvException, CopyKeepsAllFiveFieldsAndOwnsItsMessage) {
  std::string text = "can't open /tmp/x.vsff";
  VSFFException original(1, text.c_str(), 2, kUnit, 77);
  // Overwrites the source text at the same length, so an exception that had only kept the pointer
  // would now show '#' characters.
  text.assign(text.size(), '#');  // the exception holds its own copy
  kzvException copy = original;   // sliced to the base, as handlers re-throw
  // Goes through the explicit constructor from kzvException, which restores a layer type around
  // the sliced fields.
  VSFFException again(copy);
  const kzvException* all[] = {&original, &copy, &again};
  for (const kzvException* e : all) {
    EXPECT_EQ(e->GetCode(), 1);
    EXPECT_STREQ(e->What(), "can't open /tmp/x.vsff");
    EXPECT_EQ(e->GetLastErrorValue(), 2u);
    EXPECT_EQ(e->GetSourceFile(), kUnit);
    EXPECT_EQ(e->GetLine(), 77);
  }
  kzvException nullMessage(3, static_cast<const char*>(nullptr), 0, kUnit, 1);
  EXPECT_EQ(nullMessage.GetMessage(), "");
}

TEST(KzvException, RegErrorReadsTheLastErrorWhenBuilt) {
  zen::SetLastError(zen::kErrorFileNotFound);
  RegError e("WinRegs", 30);
  // Clearing the last error after construction shows that the value 2 was captured by the
  // constructor and is not read on demand.
  zen::SetLastError(0);
  EXPECT_EQ(e.GetCode(), 0);
  EXPECT_EQ(e.GetMessage(), "RegError");
  EXPECT_EQ(e.GetLastErrorValue(), 2u);
  EXPECT_STREQ(e.GetSourceFile(), "WinRegs");
  EXPECT_EQ(e.GetLine(), 30);
}

// Returns true only if construction succeeds and both ends come back unchanged; a refused pair
// yields false.
template <typename T>
bool Accepts(T first, T last) {
  try {
    Range<T> r(first, last);
    return r.First() == first && r.Last() == last;
  } catch (const typename Range<T>::illegal&) {
    return false;
  }
}

TEST(KzvRange, AcceptsOrderedAndTheEmptyPairRefusesInverted) {
  EXPECT_TRUE(Accepts<int16_t>(0, -1));
  EXPECT_TRUE(Accepts<int16_t>(4, 4));
  EXPECT_FALSE(Accepts<int16_t>(5, 4));
  EXPECT_FALSE(Accepts<int16_t>(1, -1));  // only (0, -1) is the empty pair
  EXPECT_FALSE(Accepts<int16_t>(0, -2));
  EXPECT_TRUE(Accepts<int32_t>(0, -1));
  EXPECT_TRUE(Accepts<int32_t>(-10, 10));
  EXPECT_FALSE(Accepts<int32_t>(INT32_MAX, INT32_MIN));
  // An ordinary ordered pair for an unsigned type, so it passes without needing the empty-pair
  // exception that (0, -1) relies on.
  EXPECT_TRUE(Accepts<uint16_t>(0, 0xFFFF));
  EXPECT_FALSE(Accepts<uint16_t>(2, 1));
  EXPECT_TRUE(Accepts<uint64_t>(0, UINT64_MAX));
  EXPECT_FALSE(Accepts<uint64_t>(UINT64_MAX, 0));

  EXPECT_TRUE((Range<int16_t>(0, -1).IsEmpty()));
  EXPECT_FALSE((Range<int16_t>(0, 0).IsEmpty()));
  EXPECT_FALSE((Range<uint64_t>(0, UINT64_MAX).IsEmpty()));  // the whole range, not empty
}

TEST(KzvRange, IllegalIsNotAKzvExceptionAndTypesDiffer) {
  bool caughtOwn = false;
  try {
    // The inner handlers must both miss, letting the marker reach the outer one. The illegal
    // struct is nested in the template, so Range<int16_t> and Range<int32_t> have unrelated
    // markers.
    try {
      Range<int32_t>(3, 2);
    } catch (const Range<int16_t>::illegal&) {
      FAIL() << "a different instantiation's marker caught it";
    } catch (const kzvException&) {
      FAIL() << "markers are not kzvExceptions";
    }
  } catch (const Range<int32_t>::illegal&) {
    caughtOwn = true;
  }
  EXPECT_TRUE(caughtOwn);
}

TEST(KzvRange, CopyAndAssignKeepValues) {
  Range<int32_t> a(2, 9);
  Range<int32_t> b(a);
  // Starts as the empty pair, so the assignment has to replace both ends.
  Range<int32_t> c(0, -1);
  c = a;
  EXPECT_EQ(b, a);
  EXPECT_EQ(c.First(), 2);
  EXPECT_EQ(c.Last(), 9);
}

}  // namespace
