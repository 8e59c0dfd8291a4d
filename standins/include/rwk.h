/* The RWK conversion library's interface as the class 3 converters call it,
 * and the camera driver library's revision probe.
 *
 * Plain C. Contexts and handles cross as int32_t tokens; a result is a
 * failure when it is 0xFFFF0000 or more taken as unsigned. Gains, chroma and
 * contrast are 16.16 fixed point (0x10000 = 1.0). */
#ifndef RWK_H
#define RWK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(RWK_BUILDING_LIBRARY)
/* Default visibility keeps the functions exported even when the library is compiled with hidden
   visibility as its default. RWK_BUILDING_LIBRARY has to be defined before this header is first
   included, because the include guard makes later inclusions empty. Code that merely calls the
   library gets an empty RWK_API and plain declarations. */
#define RWK_API __attribute__((visibility("default")))
#else
#define RWK_API
#endif

/* As signed numbers the failures are -65536 to -1: -1 becomes 0xFFFFFFFF and fails, while 0,
   positive tokens and even -65537 (0xFFFEFFFF) pass. A plain test for a negative result would
   therefore not be equivalent. The argument is evaluated once, so a call can be written directly
   inside the macro. It suits the int32_t results, not rwk_get_defect, which returns a pointer. */
#define RWK_FAILED(r) ((uint32_t)(r) >= 0xFFFF0000u)

/* The raw-image library's context-less entry whose address rwk_init takes to
 * find the library module it develops with. */
typedef int32_t (*rwk_krd_cs_fn)(void);

/* The function list: X(return type, name, parameter list). */
#define RWK_FUNCTIONS(X)                                                                              \
  X(int32_t, rwk_init, (int32_t max_handles, const int32_t* device_list, rwk_krd_cs_fn krd_cs, int32_t user_value)) \
  X(int32_t, rwk_term, (int32_t ctx))                                                                 \
  X(int32_t, rwk_open, (int32_t ctx, int32_t key))                                                    \
  X(int32_t, rwk_close, (int32_t h))                                                                  \
  X(int32_t, rwk_get_fpn, (int32_t h, int32_t* enable, const void** data))                            \
  X(int32_t, rwk_set_fpn, (int32_t h, int32_t enable, const void* data))                              \
  X(int32_t, rwk_get_fpn2, (int32_t h, int32_t* enable, const void** data))                           \
  X(int32_t, rwk_set_fpn2, (int32_t h, int32_t enable, const void* data))                             \
  X(int32_t, rwk_rd2dib, (int32_t h, const int16_t* frame, const void* bih, uint8_t* bits))           \
  X(int32_t, rwk_get_ydata, (int32_t h, int32_t width, int32_t height, int16_t* out))                 \
  X(int32_t, rwk_get_lut, (int32_t h))                                                                \
  X(int32_t, rwk_get_frame_wb, (int32_t h, const int16_t* frame, int32_t gains[3]))                   \
  X(int32_t, rwk_get_area_wb, (int32_t h, const int16_t* frame, int32_t x, int32_t y, int32_t w, int32_t hh, int32_t gains[3])) \
  X(int32_t, rwk_get_width, (int32_t h))                                                              \
  X(int32_t, rwk_get_height, (int32_t h))                                                             \
  X(int32_t, rwk_set_fsize, (int32_t h, int32_t width, int32_t height))                               \
  X(int32_t, rwk_rb2rgbgain, (int32_t h, const int32_t in[3], int32_t out[3]))                        \
  X(int32_t, rwk_get_rgbgain, (int32_t h, int32_t gains[3]))                                          \
  X(int32_t, rwk_set_rgbgain, (int32_t h, const int32_t gains[3]))                                    \
  X(int32_t, rwk_get_enh, (int32_t h))                                                                \
  X(int32_t, rwk_set_enh, (int32_t h, int32_t code))                                                  \
  X(int32_t, rwk_get_chroma, (int32_t h))                                                             \
  X(int32_t, rwk_set_chroma, (int32_t h, int32_t chroma))                                             \
  X(int32_t, rwk_get_hue, (int32_t h))                                                                \
  X(int32_t, rwk_set_hue, (int32_t h, int32_t hue))                                                   \
  X(int32_t, rwk_get_gain, (int32_t h))                                                               \
  X(int32_t, rwk_set_gain, (int32_t h, int32_t db))                                                   \
  X(int32_t, rwk_get_brightness, (int32_t h))                                                         \
  X(int32_t, rwk_set_brightness, (int32_t h, int32_t brightness))                                     \
  X(int32_t, rwk_get_contrast, (int32_t h))                                                           \
  X(int32_t, rwk_set_contrast, (int32_t h, int32_t contrast))                                         \
  X(int32_t, rwk_get_colorf, (int32_t h))                                                             \
  X(int32_t, rwk_set_colorf, (int32_t h, int32_t kind))                                               \
  X(int32_t, rwk_get_lpf, (int32_t h))                                                                \
  X(int32_t, rwk_set_lpf, (int32_t h, int32_t on))                                                    \
  X(int32_t, rwk_get_gamma, (int32_t h))                                                              \
  X(int32_t, rwk_set_gamma, (int32_t h, int32_t code))                                                \
  X(int32_t, rwk_get_knee, (int32_t h))                                                               \
  X(int32_t, rwk_set_knee, (int32_t h, int32_t on))                                                   \
  X(int32_t, rwk_get_brect_x, (int32_t h))                                                            \
  X(int32_t, rwk_get_brect_y, (int32_t h))                                                            \
  X(int32_t, rwk_get_brect_w, (int32_t h))                                                            \
  X(int32_t, rwk_get_brect_h, (int32_t h))                                                            \
  X(int32_t, rwk_set_brect, (int32_t h, int32_t x, int32_t y, int32_t w, int32_t hh))                 \
  X(int32_t, rwk_get_btype, (int32_t h))                                                              \
  X(int32_t, rwk_set_btype, (int32_t h, int32_t type))                                                \
  X(int32_t, rwk_rgb2rbgain, (int32_t h, const int32_t in[3], int32_t out[3]))                        \
  X(int32_t, rwk_set_defect, (int32_t h, const void* table))                                          \
  X(const void*, rwk_get_defect, (int32_t h))                                                         \
  X(int32_t, rwk_get_rgbmatrix, (int32_t h))                                                          \
  X(int32_t, rwk_set_rgbmatrix, (int32_t h, int32_t on))                                              \
  X(int32_t, rwk_get_alignment, (int32_t h))                                                          \
  X(int32_t, rwk_set_alignment, (int32_t h, int32_t word))                                            \
  X(int32_t, rwk_get_awblimit, (int32_t h, uint8_t limits[6]))                                        \
  X(int32_t, rwk_set_awblimit, (int32_t h, const uint8_t limits[6]))                                  \
  X(int32_t, rwk_get_frame_wb2, (int32_t h, const int16_t* frame, int32_t gains[3]))

/* Turns one list entry into a prototype, so the rwk_open entry becomes a function taking ctx and
   key and returning int32_t. The parameter list travels in its own parentheses, which keeps its
   commas from splitting it into several macro arguments. The semicolon belongs here because the
   list has no separators between its entries. */
#define RWK_DECLARE_FUNCTION(ret, name, params) RWK_API ret name params;
/* Appends _fn to the function's name to form a pointer type: rwk_open gives rwk_open_fn, which can
   hold the address of a function with exactly that signature. Array parameters such as gains[3]
   and limits[6] decay to pointers in C, so the compiler does not enforce their lengths and the
   caller has to provide that many elements. */
#define RWK_DECLARE_POINTER(ret, name, params) typedef ret(*name##_fn) params;
/* Running both macros over the same list keeps every prototype and its pointer type in step, so
   adding or changing a function means editing one entry. The helper macros are undefined
   afterwards, but RWK_FUNCTIONS stays defined, and an including file can expand it with a macro of
   its own, for example to build a table of function pointers. */
RWK_FUNCTIONS(RWK_DECLARE_FUNCTION)
RWK_FUNCTIONS(RWK_DECLARE_POINTER)
#undef RWK_DECLARE_FUNCTION
#undef RWK_DECLARE_POINTER

/* The camera driver library: its revision number. */
RWK_API int32_t kwdzGetRevision(void);
/* Written by hand because this function belongs to another library and is not in RWK_FUNCTIONS. An
   expansion of that list therefore does not cover it, and a change to the prototype above must be
   repeated here. The explicit void matters in C, where empty parentheses before C23 would leave
   the arguments unchecked. */
typedef int32_t (*kwdzGetRevision_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* RWK_H */
