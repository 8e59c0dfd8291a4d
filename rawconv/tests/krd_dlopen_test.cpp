// Loads the built shared library by its path, as the converter does, and
// binds the converter's table of names.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <string>

#include "krd.h"

namespace {

// sdp_cs is in the table although the library does not export it, so the lookup of that one name
// has to fail.
const char* const kConverterNames[] = {
    "krd_init", "krd_term", "sdp_open", "sdp_close", "sdp_sd2dib", "sdp_get_frame_wb", "sdp_get_area_wb",
    "sdp_get_ydata", "sdp_get_width", "sdp_get_height", "sdp_set_fsize", "sdp_rb2rgbgain", "sdp_get_rgbgain",
    "sdp_set_rgbgain", "sdp_get_enh", "sdp_set_enh", "sdp_get_chroma", "sdp_set_chroma", "sdp_get_hue",
    "sdp_set_hue", "sdp_get_gain", "sdp_set_gain", "sdp_get_brightness", "sdp_set_brightness",
    "sdp_get_contrast", "sdp_set_contrast", "sdp_get_colorf", "sdp_set_colorf", "sdp_get_filter_ptn",
    "sdp_set_filter_ptn", "sdp_get_lpf", "sdp_set_lpf", "sdp_get_gamma", "sdp_set_gamma", "sdp_get_knee",
    "sdp_set_knee", "sdp_get_brect_x", "sdp_get_brect_y", "sdp_get_brect_w", "sdp_get_brect_h", "sdp_set_brect",
    "sdp_get_btype", "sdp_set_btype", "sdp_rgb2rbgain", "sdp_cs", "sdp_set_defect", "sdp_get_defect",
    "sdp_set_dsp_param", "sdp_get_rgbmatrix", "sdp_set_rgbmatrix", "sdp_get_rgbmatdat", "sdp_set_rgbmatdat",
    "sdp_get_awblimit", "sdp_set_awblimit", "sdp_get_frame_wb2", "sdp_get_dres", "sdp_set_dres", "sdp_set_lut",
    "sdp_get_lut", "sdp_get_depth", "sdp_set_depth", "sdp_get_custom_dmin", "sdp_get_custom_dmax",
    "sdp_get_custom_gamma", "sdp_set_custom_lut", "sdp_sd2rgb"};

}  // namespace

TEST(KrdShared, ConverterBindsItsNames) {
  // Ties the 65 expected below to the table: 66 names less sdp_cs. A name added to the table needs
  // both numbers raised.
  static_assert(sizeof(kConverterNames) / sizeof(kConverterNames[0]) == 66);
  // RTLD_NOW resolves the library's own undefined functions during loading, so a missing one fails
  // here with a message and not at its first call.
  void* lib = ::dlopen(KRD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(lib) << ::dlerror();
  int resolved = 0;
  for (const char* name : kConverterNames) {
    void* sym = ::dlsym(lib, name);
    if (std::string(name) == "sdp_cs") EXPECT_EQ(sym, nullptr);
    else EXPECT_NE(sym, nullptr) << name;
    resolved += sym != nullptr;
  }
  EXPECT_EQ(resolved, 65);

  // The pointer types come from krd.h, so the calls below use the declared signatures and take
  // only the addresses from the library.
  auto init = reinterpret_cast<krd_init_fn>(::dlsym(lib, "krd_init"));
  auto open = reinterpret_cast<sdp_open_fn>(::dlsym(lib, "sdp_open"));
  auto width = reinterpret_cast<sdp_get_width_fn>(::dlsym(lib, "sdp_get_width"));
  auto close = reinterpret_cast<sdp_close_fn>(::dlsym(lib, "sdp_close"));
  auto term = reinterpret_cast<krd_term_fn>(::dlsym(lib, "krd_term"));
  const int32_t devices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
  const int32_t ctx = init(2, devices, 0);
  ASSERT_FALSE(KRD_FAILED(ctx));
  const int32_t h = open(ctx, 6);
  ASSERT_FALSE(KRD_FAILED(h));
  // No size has been set, so this is the width that key 6 starts with.
  EXPECT_EQ(width(h), 1600);
  EXPECT_EQ(close(h), 0);
  EXPECT_EQ(term(ctx), 0);
  ::dlclose(lib);
}

TEST(KrdShared, ExportsExactlyTheInterface) {
  FILE* p = ::popen("nm -D --defined-only " KRD_LIBRARY, "r");
  ASSERT_TRUE(p);
  std::array<char, 512> line;
  int api = 0, other = 0;
  while (std::fgets(line.data(), line.size(), p)) {
    const std::string l = line.data();
    // In nm's listing T marks a global symbol in the text section; symbols of other kinds, such as
    // weak ones, are counted in neither total.
    if (l.find(" T krd_") != std::string::npos || l.find(" T sdp_") != std::string::npos) ++api;
    else if (l.find(" T ") != std::string::npos) ++other;
    EXPECT_EQ(l.find("sdp_cs"), std::string::npos);
  }
  ::pclose(p);
  // The 65 names the converter binds and three more that its table lacks.
  EXPECT_EQ(api, 68);
  EXPECT_EQ(other, 0);
}
