// Whole-conversion digests over a table of generated cases: keys, frame
// sizes (odd and even), depths, output types, tone and colour settings,
// gains, matrices, defect tables, rectangles and frame contents. Every
// output of the conversions, the kept luminance and the three measurements
// goes into one FNV-1a digest per case.
//
// The expected digests were recorded from the plain drivers that walk each
// stage's element function over whole planes, before the row-wise and vector
// forms replaced them; they guard that those forms give the same bytes.
// To print the digests of a build instead (after an intended change of a
// rule), compile this file alone with -DKRD_DIGEST_GENERATOR and link it to
// libKRDlib.so.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "krd.h"

namespace {

// Running FNV-1a state. Each Add goes on from where the last one stopped, so the result depends on
// the order of the calls as much as on their data: moving, adding or dropping one Add in
// CaseDigest changes the digest of the cases that reach it.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void Add(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  void Add(int32_t v) { Add(&v, sizeof v); }
};

// splitmix64: the same sequence on every platform.
struct Rng {
  uint64_t s;
  uint64_t Next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Both ends can come up: In(-255, 255) takes the draw modulo 511, giving 0 to 510, and adds
  // -255. The span hi - lo + 1 must be positive. A span of one value still uses up a draw.
  int32_t In(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint64_t(hi - lo + 1)); }
  bool OneIn(int32_t n) { return In(0, n - 1) == 0; }
};

constexpr int kCases = 64;
constexpr int kFullSize = 6;  // the first cases develop the whole sensor

// Develops one generated case and returns its digest. The random choices come from one sequence
// seeded by the index, so a draw added, dropped or moved shifts the later choices of the case and
// voids its expected value, even when the library has not changed.
uint64_t CaseDigest(int32_t ctx, int index) {
  Rng rng{uint64_t(index) * 7919u + 17u};
  Digest d;
  // The full-size cases use no draw here; for index 0 to 5 the formula gives keys 1, 4, 7, 10, 3
  // and 6.
  const int32_t key = index < kFullSize ? int32_t(1 + (index * 3) % 10) : rng.In(1, 10);
  const int32_t h = sdp_open(ctx, key);
  // The number of a good handle is not part of the result under test, so 1 stands in for it; an
  // error code is hashed as it is.
  d.Add(h > 0 ? 1 : h);
  int32_t w = sdp_get_width(h), hh = sdp_get_height(h);
  const bool full = index < kFullSize;
  if (!full) {
    w = rng.In(9, 260);
    hh = rng.In(9, 180);
  }
  d.Add(sdp_set_fsize(h, w, hh));
  // Full-size cases 0, 2 and 4 keep the settings sdp_open gave them; 1, 3, 5 and the smaller cases
  // vary them. Each setting takes one draw to decide and more only when it is chosen. The setter's
  // result is hashed too, so a refusal is part of the expected behaviour.
  if (!full || index % 2 == 1) {
    if (rng.OneIn(3)) d.Add(sdp_set_depth(h, 12));
    if (rng.OneIn(3)) d.Add(sdp_set_enh(h, 2 * rng.In(0, 3)));
    if (rng.OneIn(3)) d.Add(sdp_set_chroma(h, rng.In(0, 0x20000)));
    if (rng.OneIn(4)) d.Add(sdp_set_hue(h, rng.In(-461, 461) * 256));
    if (rng.OneIn(3)) d.Add(sdp_set_gain(h, 6 * rng.In(0, 2)));
    if (rng.OneIn(3)) d.Add(sdp_set_brightness(h, rng.In(-255, 255)));
    if (rng.OneIn(3)) d.Add(sdp_set_contrast(h, rng.In(0, 0x30000)));
    if (rng.OneIn(5)) d.Add(sdp_set_colorf(h, rng.In(1, 3)));
    if (rng.OneIn(3)) d.Add(sdp_set_gamma(h, 2 * rng.In(0, 2)));
    if (rng.OneIn(3)) d.Add(sdp_set_knee(h, rng.In(0, 1)));
    if (rng.OneIn(4)) d.Add(sdp_set_filter_ptn(h, rng.In(1, 4)));
    if (rng.OneIn(3)) d.Add(sdp_set_lpf(h, rng.In(0, 1)));
    if (rng.OneIn(3)) d.Add(sdp_set_rgbmatrix(h, rng.In(0, 1)));
    if (rng.OneIn(3)) {
      static const int32_t dres[] = {0, 2, 3, 6};
      d.Add(sdp_set_dres(h, dres[rng.In(0, 3)]));
    }
    if (rng.OneIn(3)) {
      static const int32_t lut[] = {4, 7, 9};
      d.Add(sdp_set_lut(h, lut[rng.In(0, 2)]));
    }
    if (rng.OneIn(4)) d.Add(sdp_set_custom_lut(h, rng.In(0, 4095), rng.In(0, 4095), rng.In(1, 300)));
    if (rng.OneIn(2)) {
      int32_t g[3];
      // Gains are 16.16 fixed point, 0x10000 being 1.0, so the usual range is 0.25 to 4.0. One in
      // four is a raw 32-bit pattern, which brings in negative and huge gains.
      for (int32_t& v : g) v = rng.OneIn(4) ? int32_t(uint32_t(rng.Next())) : rng.In(0x4000, 0x40000);
      d.Add(sdp_set_rgbgain(h, g));
    }
    if (rng.OneIn(3)) {  // large entries take the 64-bit matrix
      int32_t m[9];
      const int32_t big = rng.OneIn(3) ? 100000 : 300;
      for (int32_t& v : m) v = rng.In(-big, big);
      d.Add(sdp_set_rgbmatdat(h, m));
    }
    if (rng.OneIn(2)) {
      const int32_t count = rng.In(1, 200);
      // Layout built here: eight zero bytes, four 16-bit fields at bytes 8 to 15, then four bytes
      // per point from byte 16, low byte first throughout.
      std::vector<uint8_t> t(16 + 4 * std::size_t(count), 0);
      for (int32_t i = 0; i < count; ++i) {
        // Points reach two places past each edge, as -2 to w + 1 against valid columns 0 to w - 1.
        // A negative one is stored in two's complement: -2 becomes 0xFFFE, bytes FE FF.
        const auto x = uint16_t(int16_t(rng.In(-2, w + 1))), y = uint16_t(int16_t(rng.In(-2, hh + 1)));
        t[16 + 4 * i] = uint8_t(x);
        t[17 + 4 * i] = uint8_t(x >> 8);
        t[18 + 4 * i] = uint8_t(y);
        t[19 + 4 * i] = uint8_t(y >> 8);
      }
      // A reference size larger than the frame makes the library shift the points by half the
      // difference, so the extra 0 to 64 gives shifts of up to 32.
      const int32_t rw = w + (rng.OneIn(3) ? rng.In(0, 64) : 0), rh = hh + (rng.OneIn(3) ? rng.In(0, 64) : 0);
      const int32_t fields[4] = {count, rw, rh, 16};  // count, reference size, entry offset
      for (int i = 0; i < 4; ++i) {
        t[8 + 2 * i] = uint8_t(fields[i]);
        t[9 + 2 * i] = uint8_t(fields[i] >> 8);
      }
      d.Add(sdp_set_defect(h, t.data()));
    }
    if (rng.OneIn(4)) {  // detail levels and corings outside the 32-bit forms
      uint8_t dsp[KRD_DSP_PARAM_SIZE];
      sdp_get_dsp_param(h, dsp);
      for (int i = 0; i < 24; ++i) dsp[rng.In(0, KRD_DSP_PARAM_SIZE - 1)] = uint8_t(rng.Next());
      d.Add(sdp_set_dsp_param(h, dsp));
    }
  }
  const int32_t btype = full ? 2 + index % 5 : rng.In(2, 6);
  d.Add(sdp_set_btype(h, btype));
  if (!full && rng.OneIn(2)) {
    // The corner lies in the frame and the size takes at most what is left, so the rectangle stays
    // inside; a width or height of zero can come up.
    const int32_t x = rng.In(0, w - 1), y = rng.In(0, hh - 1);
    d.Add(sdp_set_brect(h, x, y, rng.In(0, w - x), rng.In(0, hh - y)));
  } else {
    d.Add(sdp_set_brect(h, 0, 0, w, hh));
  }
  const int32_t top = sdp_get_depth(h) == 12 ? 4095 : 1023;
  std::vector<int16_t> frame(std::size_t(w) * std::size_t(hh));
  const int32_t kind = rng.In(0, 4);
  for (int32_t y = 0; y < hh; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t v;
      switch (kind) {
        case 0: v = rng.In(0, top); break;
        case 1: v = (x * 7 + y * 3 + (x ^ y) % 97) % (top + 1); break;
        case 2: v = ((x / 16 + y / 16) & 1) ? top : rng.In(0, 40); break;
        case 3: v = int16_t(uint16_t(rng.Next())); break;  // anything, negative too
        default: v = (x + y) * top / (w + hh) + rng.In(-3, 3); break;
      }
      frame[std::size_t(y) * std::size_t(w) + std::size_t(x)] = int16_t(v);
    }

  const int32_t bw = sdp_get_brect_w(h), bh = sdp_get_brect_h(h);
  // Room for padded bitmap rows and for six bytes a pixel added together, which is more than
  // either conversion needs. The surplus is hashed as well, so a write into it changes the digest.
  // The extra 16 bytes keep the buffer non-empty when the rectangle is empty.
  std::vector<uint8_t> out(std::size_t((bw * 3 + 3) & ~3) * std::size_t(bh) + std::size_t(bw) * std::size_t(bh) * 6 + 16);
  std::memset(out.data(), 0xA5, out.size());
  const krd_bitmapinfoheader bih{40, bw, bh, 1, 24, 0, 0, 0, 0, 0, 0};
  d.Add(sdp_sd2dib(h, frame.data(), &bih, out.data()));
  d.Add(out.data(), out.size());
  // A second, different fill wipes the bitmap just hashed, so bytes that sdp_sd2rgb leaves alone
  // cannot pass for its output.
  std::memset(out.data(), 0x5A, out.size());
  d.Add(sdp_sd2rgb(h, frame.data(), out.data()));
  d.Add(out.data(), out.size());
  std::vector<int16_t> y(std::size_t(w) * std::size_t(hh));
  // Reads the luminance kept by the conversion before it, so it has to come after sdp_sd2rgb. The
  // plane starts as zeros, which gives fixed bytes to hash if the call writes nothing.
  d.Add(sdp_get_ydata(h, w, hh, y.data()));
  d.Add(y.data(), y.size() * sizeof(int16_t));
  if (!full) {
    int32_t g[3] = {0, 0, 0};
    d.Add(sdp_get_frame_wb(h, frame.data(), g));
    d.Add(g, sizeof g);
    d.Add(sdp_get_frame_wb2(h, frame.data(), g));
    d.Add(g, sizeof g);
    d.Add(sdp_get_area_wb(h, frame.data(), w / 4, hh / 4, w / 2, hh / 2, g));
    d.Add(g, sizeof g);
  }
  sdp_close(h);
  return d.h;
}

const int32_t kDevices[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};

}  // namespace

#ifdef KRD_DIGEST_GENERATOR
int main() {
  const int32_t ctx = krd_init(2, kDevices, 0);
  for (int i = 0; i < kCases; ++i) std::printf("    0x%016llxull,\n", static_cast<unsigned long long>(CaseDigest(ctx, i)));
  krd_term(ctx);
  return 0;
}
#else
#include <gtest/gtest.h>

namespace {

const uint64_t kExpected[kCases] = {
    0x959325f8a86f9caeull,
    0x39a6e15947fe7392ull,
    0x1d651bc10a3fa12aull,
    0x6d9d7c6d3429cd95ull,
    0x621bf3cc9ba10eaeull,
    0x1cbd30ad9cbc752full,
    0xc4946a8f0cee81d3ull,
    0xb5541752a30424baull,
    0x508954d536e3cc27ull,
    0x0c094f2ea7f279f8ull,
    0xf46dbb59d06d92acull,
    0xee49207243d7b1eeull,
    0x83d1bdff81dd1506ull,
    0x56e0f948b2c11903ull,
    0x8fa693bd59772f9eull,
    0x900575f2139d94e5ull,
    0x4c63fed1fd4e6ceaull,
    0x9770d705e2d0bfa1ull,
    0x7e69753f417998cdull,
    0x311ea922cb8c156aull,
    0x2cf3fd63415efc57ull,
    0x15985bfc7db426c4ull,
    0xd3e8c12cd98a6378ull,
    0x7ee09ab94ff7153aull,
    0x86a7a5c0fffa4d12ull,
    0x9d9f905cc4b58ef9ull,
    0x5f52a26529de6f47ull,
    0x9bc08c08d1a26891ull,
    0x72e167de4a6f64c2ull,
    0xb04e8d0e236c13acull,
    0x667c7d01f39756edull,
    0x0e618c19f140bd46ull,
    0xe4d8038e8d4e4f09ull,
    0x93ca702e1f6d4731ull,
    0x171c6454bb71c5fdull,
    0xba7082334b55d2f0ull,
    0x576f42521765ca6full,
    0x682cbb3762a5bd15ull,
    0x38e334691ace765dull,
    0xe11e3a2f5ae6f05dull,
    0x4fcf8da2fda90888ull,
    0x0207ef3cc2337140ull,
    0xadb92ff9077da7ddull,
    0x2addeb4b8c84c55eull,
    0x28bf86d415559323ull,
    0x7536bc31ac66eb0full,
    0x4ffd4fcfca6d7c13ull,
    0xa9c63892e3cfff23ull,
    0x2199b7208426be83ull,
    0x4d1a3389fcedb050ull,
    0x7414c7a3e1748ec2ull,
    0x124764876f27287full,
    0xbc4df22b1db20ee5ull,
    0x393e33cc34a8e5beull,
    0xb00c0f7605bc9560ull,
    0x3b623d02c6c36302ull,
    0xc62b87b76ac5ed7aull,
    0xd0b17032dee2a812ull,
    0x89d0fd1fdfe03febull,
    0x8f9fa23bc0a6952dull,
    0x9ea260a2c3a0f150ull,
    0xbf11a176b1bac1fdull,
    0x7bc708cd67f888abull,
    0x45b2f646316c8c70ull,
};

TEST(KrdDigest, ConversionsAndMeasurementsKeepTheirBytes) {
  const int32_t ctx = krd_init(2, kDevices, 0);
  ASSERT_GT(ctx, 0);
  // The cases share one context, each with its own handle. EXPECT rather than ASSERT lets the loop
  // go on, so a run lists each case that changed.
  for (int i = 0; i < kCases; ++i)
    EXPECT_EQ(CaseDigest(ctx, i), kExpected[i]) << "case " << i;
  krd_term(ctx);
}

}  // namespace
#endif
