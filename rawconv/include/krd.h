/* Raw-image conversion library: develops raw sensor frames of the built-in
 * camera types into bitmaps, RGB or grey buffers, and measures white balance.
 *
 * Plain C interface. Contexts and handles cross as small positive int32_t
 * tokens; 0 is the null token. Every function returns int32_t (except
 * sdp_get_defect); a result is a failure when KRD_FAILED(result) holds.
 * Gains, chroma and contrast are 16.16 fixed point (0x10000 = 1.0).
 *
 * A failed conversion leaves the caller's output buffer untouched: always test
 * the result of sdp_sd2dib / sdp_sd2rgb before using the buffer.
 *
 * The library serialises its calls internally; conversions on two threads are
 * safe but do not run in parallel (they share one work buffer). */
#ifndef KRD_H
#define KRD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KRD_BUILDING_LIBRARY)
#define KRD_API __attribute__((visibility("default")))
#else
#define KRD_API
#endif

typedef int32_t krd_ctx_id;    /* context token, 0 = null */
typedef int32_t sdp_handle_id; /* conversion-handle token, 0 = null */

#define KRD_FAILED(r) ((uint32_t)(r) >= 0xFFFF0000u)

#define KRD_OK 0
#define KRD_E_NULL ((int32_t)0xFFFF0001)          /* -65535: null handle/context/pointer; bad depth */
#define KRD_E_MEMORY ((int32_t)0xFFFF0002)        /* -65534: allocation failed, work buffer missing or small */
#define KRD_E_NO_SLOT ((int32_t)0xFFFF0004)       /* -65532: no free handle slot */
#define KRD_E_BAD_KEY ((int32_t)0xFFFF0005)       /* -65531: camera-type key not built in */
#define KRD_E_NOT_REGISTERED ((int32_t)0xFFFF0006) /* -65530: handle not open */
#define KRD_E_RANGE ((int32_t)0xFFFF0007)         /* -65529: value out of range */
#define KRD_E_CODE ((int32_t)0xFFFF0008)          /* -65528: not an allowed code */
#define KRD_E_SIZE ((int32_t)0xFFFF0009)          /* -65527: header size differs from the output rectangle */
#define KRD_E_NOT_INIT ((int32_t)0xFFFF000B)      /* -65525: library not initialised */

/* Output types for sdp_set_btype. */
#define KRD_BTYPE_DIB24 2
#define KRD_BTYPE_GREY8 3
#define KRD_BTYPE_GREY16 4
#define KRD_BTYPE_RGB8 5
#define KRD_BTYPE_RGB16 6

/* BITMAPINFOHEADER layout: 40 bytes, little-endian on every supported host. */
typedef struct krd_bitmapinfoheader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
} krd_bitmapinfoheader;

#ifdef __cplusplus
static_assert(sizeof(krd_bitmapinfoheader) == 40, "BITMAPINFOHEADER is 40 bytes");
#else
_Static_assert(sizeof(krd_bitmapinfoheader) == 40, "BITMAPINFOHEADER is 40 bytes");
#endif

/* Defect table: 16-bit little-endian header fields at these byte offsets,
 * entries (x, y as int16 little-endian) starting at the offset field. */
#define KRD_DEFECT_ROOM 6
#define KRD_DEFECT_COUNT 8
#define KRD_DEFECT_REF_WIDTH 10
#define KRD_DEFECT_REF_HEIGHT 12
#define KRD_DEFECT_OFFSET 14
#define KRD_DSP_PARAM_SIZE 512
#define KRD_AWBLIMIT_SIZE 6

/* The function list: X(return type, name, parameter list). */
#define KRD_FUNCTIONS(X)                                                                     \
  X(int32_t, krd_init, (int32_t max_handles, const int32_t* device_list, int32_t user_value)) \
  X(int32_t, krd_term, (krd_ctx_id ctx))                                                     \
  X(int32_t, krd_ref, (int32_t op))                                                          \
  X(int32_t, krd_cs, (void))                                                                 \
  X(int32_t, sdp_open, (krd_ctx_id ctx, int32_t key))                                        \
  X(int32_t, sdp_close, (sdp_handle_id h))                                                   \
  X(int32_t, sdp_get_width, (sdp_handle_id h))                                               \
  X(int32_t, sdp_get_height, (sdp_handle_id h))                                              \
  X(int32_t, sdp_set_fsize, (sdp_handle_id h, int32_t width, int32_t height))                \
  X(int32_t, sdp_get_depth, (sdp_handle_id h))                                               \
  X(int32_t, sdp_set_depth, (sdp_handle_id h, int32_t depth))                                \
  X(int32_t, sdp_get_rgbgain, (sdp_handle_id h, int32_t gains[3]))                           \
  X(int32_t, sdp_set_rgbgain, (sdp_handle_id h, const int32_t gains[3]))                     \
  X(int32_t, sdp_get_enh, (sdp_handle_id h))                                                 \
  X(int32_t, sdp_set_enh, (sdp_handle_id h, int32_t code))                                   \
  X(int32_t, sdp_get_chroma, (sdp_handle_id h))                                              \
  X(int32_t, sdp_set_chroma, (sdp_handle_id h, int32_t chroma))                              \
  X(int32_t, sdp_get_hue, (sdp_handle_id h))                                                 \
  X(int32_t, sdp_set_hue, (sdp_handle_id h, int32_t hue))                                    \
  X(int32_t, sdp_get_gain, (sdp_handle_id h))                                                \
  X(int32_t, sdp_set_gain, (sdp_handle_id h, int32_t db))                                    \
  X(int32_t, sdp_get_brightness, (sdp_handle_id h))                                          \
  X(int32_t, sdp_set_brightness, (sdp_handle_id h, int32_t brightness))                      \
  X(int32_t, sdp_get_contrast, (sdp_handle_id h))                                            \
  X(int32_t, sdp_set_contrast, (sdp_handle_id h, int32_t contrast))                          \
  X(int32_t, sdp_get_colorf, (sdp_handle_id h))                                              \
  X(int32_t, sdp_set_colorf, (sdp_handle_id h, int32_t kind))                                \
  X(int32_t, sdp_get_gamma, (sdp_handle_id h))                                               \
  X(int32_t, sdp_set_gamma, (sdp_handle_id h, int32_t code))                                 \
  X(int32_t, sdp_get_knee, (sdp_handle_id h))                                                \
  X(int32_t, sdp_set_knee, (sdp_handle_id h, int32_t on))                                    \
  X(int32_t, sdp_get_brect_x, (sdp_handle_id h))                                             \
  X(int32_t, sdp_get_brect_y, (sdp_handle_id h))                                             \
  X(int32_t, sdp_get_brect_w, (sdp_handle_id h))                                             \
  X(int32_t, sdp_get_brect_h, (sdp_handle_id h))                                             \
  X(int32_t, sdp_set_brect, (sdp_handle_id h, int32_t x, int32_t y, int32_t w, int32_t hh))  \
  X(int32_t, sdp_get_btype, (sdp_handle_id h))                                               \
  X(int32_t, sdp_set_btype, (sdp_handle_id h, int32_t type))                                 \
  X(int32_t, sdp_get_filter_ptn, (sdp_handle_id h))                                          \
  X(int32_t, sdp_set_filter_ptn, (sdp_handle_id h, int32_t code))                            \
  X(int32_t, sdp_get_lpf, (sdp_handle_id h))                                                 \
  X(int32_t, sdp_set_lpf, (sdp_handle_id h, int32_t on))                                     \
  X(const void*, sdp_get_defect, (sdp_handle_id h))                                          \
  X(int32_t, sdp_set_defect, (sdp_handle_id h, const void* table))                           \
  X(int32_t, sdp_get_dsp_param, (sdp_handle_id h, void* block))                              \
  X(int32_t, sdp_set_dsp_param, (sdp_handle_id h, const void* block))                        \
  X(int32_t, sdp_get_rgbmatrix, (sdp_handle_id h))                                           \
  X(int32_t, sdp_set_rgbmatrix, (sdp_handle_id h, int32_t on))                               \
  X(int32_t, sdp_get_rgbmatdat, (sdp_handle_id h, int32_t m[9]))                             \
  X(int32_t, sdp_set_rgbmatdat, (sdp_handle_id h, const int32_t m[9]))                       \
  X(int32_t, sdp_get_awblimit, (sdp_handle_id h, uint8_t limits[6]))                         \
  X(int32_t, sdp_set_awblimit, (sdp_handle_id h, const uint8_t limits[6]))                   \
  X(int32_t, sdp_get_dres, (sdp_handle_id h))                                                \
  X(int32_t, sdp_set_dres, (sdp_handle_id h, int32_t code))                                  \
  X(int32_t, sdp_get_lut, (sdp_handle_id h))                                                 \
  X(int32_t, sdp_set_lut, (sdp_handle_id h, int32_t kind))                                   \
  X(int32_t, sdp_get_custom_dmin, (sdp_handle_id h))                                         \
  X(int32_t, sdp_get_custom_dmax, (sdp_handle_id h))                                         \
  X(int32_t, sdp_get_custom_gamma, (sdp_handle_id h))                                        \
  X(int32_t, sdp_set_custom_lut, (sdp_handle_id h, int32_t lower, int32_t upper, int32_t gamma)) \
  X(int32_t, sdp_rb2rgbgain, (int32_t unused, const int32_t in[3], int32_t out[3]))          \
  X(int32_t, sdp_rgb2rbgain, (int32_t unused, const int32_t in[3], int32_t out[3]))          \
  X(int32_t, sdp_sd2dib, (sdp_handle_id h, const int16_t* frame, const krd_bitmapinfoheader* bih, uint8_t* bits)) \
  X(int32_t, sdp_sd2rgb, (sdp_handle_id h, const int16_t* frame, void* out))                 \
  X(int32_t, sdp_get_ydata, (sdp_handle_id h, int32_t width, int32_t height, int16_t* out))  \
  X(int32_t, sdp_get_frame_wb, (sdp_handle_id h, const int16_t* frame, int32_t gains[3]))    \
  X(int32_t, sdp_get_frame_wb2, (sdp_handle_id h, const int16_t* frame, int32_t gains[3]))   \
  X(int32_t, sdp_get_area_wb, (sdp_handle_id h, const int16_t* frame, int32_t x, int32_t y, int32_t w, int32_t hh, int32_t gains[3]))

#define KRD_DECLARE_FUNCTION(ret, name, params) KRD_API ret name params;
#define KRD_DECLARE_POINTER(ret, name, params) typedef ret(*name##_fn) params;
KRD_FUNCTIONS(KRD_DECLARE_FUNCTION)
KRD_FUNCTIONS(KRD_DECLARE_POINTER)
#undef KRD_DECLARE_FUNCTION
#undef KRD_DECLARE_POINTER

#ifdef __cplusplus
}
#endif

#endif /* KRD_H */
