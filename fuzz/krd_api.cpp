// Drives the conversion library's whole interface from arbitrary bytes: key,
// frame size, setters with arbitrary values, a defect table, a DSP block, the
// output rectangle and the frame; then every conversion and measurement.
// Every result must be 0, a listed failure code or a getter's value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "krd.h"

namespace {

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t u8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
    return int32_t(v);
  }
  int32_t small(int32_t lo, int32_t hi) { return lo + int32_t(u8() % uint32_t(hi - lo + 1)); }
};

bool Listed(int32_t r) {
  switch (r) {
    case 0: case KRD_E_NULL: case KRD_E_MEMORY: case KRD_E_NO_SLOT: case KRD_E_BAD_KEY:
    case KRD_E_NOT_REGISTERED: case KRD_E_RANGE: case KRD_E_CODE: case KRD_E_SIZE: case KRD_E_NOT_INIT:
      return true;
    default:
      return false;
  }
}

void Expect(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t devices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
  Bytes in{data, size};
  // One context for the whole run: its work buffer is large, and a context
  // outliving many handles is the converter's own pattern.
  static const int32_t ctx = krd_init(2, devices, 0);
  Expect(ctx > 0);
  static const int32_t keys[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const int32_t h = sdp_open(ctx, keys[in.u8() % 10]);
  Expect(h > 0);
  const int32_t w = in.small(1, 64), hh = in.small(1, 64);
  Expect(sdp_set_fsize(h, w, hh) == 0);

  typedef int32_t (*Setter)(sdp_handle_id, int32_t);
  static const Setter setters[] = {sdp_set_depth, sdp_set_enh,    sdp_set_chroma, sdp_set_hue,      sdp_set_gain,
                                   sdp_set_brightness, sdp_set_contrast, sdp_set_colorf, sdp_set_gamma, sdp_set_knee,
                                   sdp_set_btype, sdp_set_filter_ptn, sdp_set_lpf, sdp_set_rgbmatrix, sdp_set_dres,
                                   sdp_set_lut};
  const int nset = in.small(0, 24);
  for (int i = 0; i < nset; ++i) {
    const uint8_t which = in.u8();
    int32_t v = in.i32();
    if (which & 0x80) v = int8_t(v);  // often small values, so valid codes come up
    const Setter s = setters[which % (sizeof setters / sizeof setters[0])];
    const int32_t r = s(h, v);
    Expect(Listed(r) || (s == sdp_set_depth && (r == 10 || r == 12)));
  }
  if (in.u8() & 1) Expect(sdp_set_custom_lut(h, in.i32(), in.i32(), in.i32()) == 0);
  if (in.u8() & 1) {
    const int32_t g[3] = {in.i32(), in.i32(), in.i32()};
    Expect(sdp_set_rgbgain(h, g) == 0);
  }
  if (in.u8() & 1) {
    int32_t m[9];
    for (int32_t& v : m) v = in.i32() % 1024;
    Expect(Listed(sdp_set_rgbmatdat(h, m)));
  }
  if (in.u8() & 1) {
    uint8_t lim[6];
    for (uint8_t& v : lim) v = in.u8();
    Expect(Listed(sdp_set_awblimit(h, lim)));
  }
  if (in.u8() & 1) {  // defect table: count and entry offset chosen by the input
    const uint16_t count = uint16_t(in.small(0, 200)), offset = uint16_t(in.small(16, 64));
    std::vector<uint8_t> t(size_t(offset) + 4u * count, 0);
    for (uint8_t& b : t) b = in.u8();
    t[8] = uint8_t(count);
    t[9] = uint8_t(count >> 8);
    t[14] = uint8_t(offset);
    t[15] = uint8_t(offset >> 8);
    Expect(Listed(sdp_set_defect(h, t.data())));
  }
  if (in.u8() & 1) {
    uint8_t dsp[512];
    for (uint8_t& b : dsp) b = in.u8();
    Expect(Listed(sdp_set_dsp_param(h, dsp)));
  }
  const int32_t rx = in.small(-1, 64), ry = in.small(-1, 64), rw = in.small(0, 65), rh = in.small(0, 65);
  Expect(Listed(sdp_set_brect(h, rx, ry, rw, rh)));

  std::vector<int16_t> frame(size_t(w) * hh);
  for (int16_t& v : frame) {
    const uint8_t lo = in.u8(), hi = in.u8();
    v = int16_t(lo | (hi << 8));
    if (!(hi & 0x80)) v = int16_t(v & 0x0FFF);  // mostly in range, sometimes anything
  }
  const int32_t bw = sdp_get_brect_w(h), bh = sdp_get_brect_h(h);
  std::vector<uint8_t> out(size_t((bw * 3 + 3) & ~3) * size_t(bh) + size_t(bw) * size_t(bh) * 6 + 16);
  krd_bitmapinfoheader bih{40, bw, bh, 1, 24, 0, 0, 0, 0, 0, 0};
  Expect(Listed(sdp_sd2dib(h, frame.data(), &bih, out.data())));
  Expect(Listed(sdp_sd2rgb(h, frame.data(), out.data())));
  std::vector<int16_t> y(size_t(w) * hh);
  Expect(Listed(sdp_get_ydata(h, w, hh, y.data())));
  int32_t g[3];
  Expect(Listed(sdp_get_frame_wb(h, frame.data(), g)));
  Expect(Listed(sdp_get_frame_wb2(h, frame.data(), g)));
  Expect(Listed(sdp_get_area_wb(h, frame.data(), in.small(-1, 64), in.small(-1, 64), in.small(0, 65),
                                in.small(0, 65), g)));
  Expect(sdp_close(h) == 0);
  return 0;
}
