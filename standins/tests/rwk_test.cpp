// The RWK stand-in and the driver stand-in: exported names, the binding to
// the raw-image library module, and the variants the converter tests use.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krd.h"
#include "rwk.h"

namespace {

// Expands the function list of rwk.h into its names, so the export test follows the header without
// a second list to maintain.
std::vector<std::string> AllNames() {
  std::vector<std::string> v;
#define RWK_NAME(ret, name, params) v.push_back(#name);
  RWK_FUNCTIONS(RWK_NAME)
#undef RWK_NAME
  return v;
}

// Holds a library open for the lifetime of the object. The constructor does not report a failed
// dlopen; h is then null, so tests look at h.
struct Module {
  explicit Module(const char* path) : h(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Module() {
    if (h) ::dlclose(h);
  }
  template <typename F>
  F Sym(const char* name) const {
    // Gives null when the symbol is missing. F must match the real signature, since the cast
    // checks nothing.
    return reinterpret_cast<F>(::dlsym(h, name));
  }
  void* h;
};

// The names that the reduced library may leave out. There are six, the number the test below
// expects to be missing from it.
const std::vector<std::string> kOptional = {"rwk_set_fpn2",      "rwk_set_defect",    "rwk_get_ydata",
                                            "rwk_set_rgbmatrix", "rwk_get_frame_wb2", "rwk_set_alignment"};

TEST(RwkExports, FullAndReducedLibraries) {
  // 45 forwarded entries plus the 11 that rwk.cpp writes out itself. A change to the list in rwk.h
  // has to change this number too.
  ASSERT_EQ(AllNames().size(), 56u);
  struct Case {
    const char* path;
    size_t missing;
  };
  for (const Case& c : {Case{RWK_LIBRARY, 0}, Case{RWK_REDUCED, 6}, Case{RWK_ALIGN, 0}}) {
    Module m(c.path);
    ASSERT_NE(m.h, nullptr) << c.path;
    size_t missing = 0;
    for (const auto& n : AllNames()) {
      const bool found = ::dlsym(m.h, n.c_str()) != nullptr;
      if (!found) {
        ++missing;
        // Together with the count below this pins the exact set: six different names missing, each
        // of them in kOptional, means precisely those six.
        EXPECT_NE(std::find(kOptional.begin(), kOptional.end(), n), kOptional.end()) << n;
      }
    }
    EXPECT_EQ(missing, c.missing) << c.path;
    // Nothing of the raw-image library leaks out of the stand-in.
    EXPECT_EQ(::dlsym(m.h, "sdp_open"), nullptr);
  }
}

TEST(RwkExports, DriverRevision) {
  Module full(KWDZ_LIBRARY), reduced(KWDZ_REDUCED);
  ASSERT_NE(full.h, nullptr);
  ASSERT_NE(reduced.h, nullptr);
  auto rev = full.Sym<kwdzGetRevision_fn>("kwdzGetRevision");
  ASSERT_NE(rev, nullptr);
  EXPECT_GT(rev(), 0);
  EXPECT_EQ(::dlsym(reduced.h, "kwdzGetRevision"), nullptr);
}

// Opens the stand-in over the raw-image library the way a converter does.
class RwkBinding : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can use both libraries
  // without checking the handles again.
  void SetUp() override {
    ASSERT_NE(krd.h, nullptr);
    ASSERT_NE(rwk.h, nullptr);
    cs = krd.Sym<krd_cs_fn>("krd_cs");
    ASSERT_NE(cs, nullptr);
// One name serves as member, type prefix and symbol, so each member must be called exactly like
// its export.
#define RWK_LOOKUP(n) n = rwk.Sym<n##_fn>(#n);
    RWK_LOOKUP(rwk_init) RWK_LOOKUP(rwk_term) RWK_LOOKUP(rwk_open) RWK_LOOKUP(rwk_close)
    RWK_LOOKUP(rwk_set_fpn) RWK_LOOKUP(rwk_get_fpn) RWK_LOOKUP(rwk_set_alignment) RWK_LOOKUP(rwk_get_alignment)
    RWK_LOOKUP(rwk_set_gamma) RWK_LOOKUP(rwk_get_gamma) RWK_LOOKUP(rwk_rb2rgbgain)
#undef RWK_LOOKUP
  }
  // Declared before rwk, so it is closed after it: members are destroyed in reverse order.
  Module krd{KRD_LIBRARY};
  Module rwk{RWK_LIBRARY};
  krd_cs_fn cs = nullptr;
  rwk_init_fn rwk_init = nullptr;
  rwk_term_fn rwk_term = nullptr;
  rwk_open_fn rwk_open = nullptr;
  rwk_close_fn rwk_close = nullptr;
  rwk_set_fpn_fn rwk_set_fpn = nullptr;
  rwk_get_fpn_fn rwk_get_fpn = nullptr;
  rwk_set_alignment_fn rwk_set_alignment = nullptr;
  rwk_get_alignment_fn rwk_get_alignment = nullptr;
  rwk_set_gamma_fn rwk_set_gamma = nullptr;
  rwk_get_gamma_fn rwk_get_gamma = nullptr;
  rwk_rb2rgbgain_fn rwk_rb2rgbgain = nullptr;
  const int32_t list[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
};

TEST_F(RwkBinding, InitOpensTheRawLibrarysContext) {
  EXPECT_EQ(uint32_t(rwk_init(4, list, nullptr, 0)), 0xFFFF0001u);
  const int32_t ctx = rwk_init(4, list, cs, 0);
  ASSERT_FALSE(RWK_FAILED(ctx));
  // The raw library's own context: a second init shares it.
  auto krd_init = krd.Sym<krd_init_fn>("krd_init");
  auto krd_term = krd.Sym<krd_term_fn>("krd_term");
  const int32_t direct = krd_init(4, list, 0);
  EXPECT_EQ(direct, ctx);
  krd_term(direct);

  // Keys the stand-in takes, and one it refuses.
  for (int key : {1, 2, 4, 5}) {
    const int32_t h = rwk_open(ctx, key);
    ASSERT_FALSE(RWK_FAILED(h)) << key;
    EXPECT_EQ(rwk_close(h), 0);
  }
  EXPECT_EQ(uint32_t(rwk_open(ctx, 9)), 0xFFFF0005u);

  const int32_t h = rwk_open(ctx, 1);
  // Parameters reach the raw library's handle.
  EXPECT_EQ(rwk_set_gamma(h, 4), 0);
  EXPECT_EQ(rwk_get_gamma(h), 4);
  // Asks the library directly with the same number, which shows that the value was forwarded and
  // that the handle is the library's own.
  EXPECT_EQ(krd.Sym<sdp_get_gamma_fn>("sdp_get_gamma")(h), 4);
  // FPN and alignment are kept for their getters only.
  int dummy = 0;
  EXPECT_EQ(rwk_set_fpn(h, 1, &dummy), 0);
  int32_t en = 0;
  const void* data = nullptr;
  EXPECT_EQ(rwk_get_fpn(h, &en, &data), 0);
  EXPECT_EQ(en, 1);
  EXPECT_EQ(data, &dummy);
  EXPECT_EQ(rwk_set_alignment(h, 0x1234), 0);
  EXPECT_EQ(rwk_get_alignment(h), 0x1234);
  const int32_t in[3] = {0, 65536, 0};
  int32_t out[3] = {0, 0, 0};
  EXPECT_EQ(rwk_rb2rgbgain(h, in, out), 0);
  EXPECT_EQ(out[1], 65536);
  EXPECT_EQ(rwk_close(h), 0);
  // The count falls from 1 to 0, so the binding is dropped. The open that follows uses a valid
  // key, so its error can only come from the missing binding.
  EXPECT_EQ(rwk_term(ctx), 0);
  // The last context is gone: nothing is bound any more.
  EXPECT_EQ(uint32_t(rwk_open(ctx, 1)), 0xFFFF000Bu);
}

// The same path as the fixture, but with the library variant whose rwk_set_alignment answers 1 on
// a valid handle. A converter test can use it to see a refusal.
TEST(RwkAlignmentVariant, RefusesTheAlignment) {
  Module krd(KRD_LIBRARY), rwk(RWK_ALIGN);
  ASSERT_NE(rwk.h, nullptr);
  const int32_t list[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
  const int32_t ctx = rwk.Sym<rwk_init_fn>("rwk_init")(2, list, krd.Sym<krd_cs_fn>("krd_cs"), 0);
  ASSERT_FALSE(RWK_FAILED(ctx));
  const int32_t h = rwk.Sym<rwk_open_fn>("rwk_open")(ctx, 2);
  ASSERT_FALSE(RWK_FAILED(h));
  // 1 is the variant's own reply and not one of the 0xFFFF error codes; an unknown handle would
  // still give kNotRegistered.
  EXPECT_EQ(rwk.Sym<rwk_set_alignment_fn>("rwk_set_alignment")(h, 7), 1);
  rwk.Sym<rwk_close_fn>("rwk_close")(h);
  rwk.Sym<rwk_term_fn>("rwk_term")(ctx);
}

}  // namespace
