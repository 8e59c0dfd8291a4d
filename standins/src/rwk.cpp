// Stand-in RWK conversion library: every development and measurement entry
// passes its arguments to the raw-image conversion library module whose
// krd_cs address rwk_init receives. FPN data and the alignment word are kept
// for their getters only; the converter corrects the plane itself.
#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>

#include "krd.h"
#include "rwk.h"

namespace {

// Error codes returned to the caller as int32_t, so these bit patterns come out negative:
// 0xFFFF0001 is -65535. This one answers a null argument, and also a krd_cs whose module cannot be
// found, opened or bound.
constexpr int32_t kNull = int32_t(0xFFFF0001);
constexpr int32_t kBadKey = int32_t(0xFFFF0005);
constexpr int32_t kNotRegistered = int32_t(0xFFFF0006);
// Returned while no module is bound, and also by Forward when the bound module lacks the one entry
// that was asked for.
constexpr int32_t kNotInit = int32_t(0xFFFF000B);

// rwk entry -> sdp entry with the same arguments.
#define RWK_PASSTHROUGH(X)                                                                      \
  X(rwk_get_ydata, sdp_get_ydata) X(rwk_get_lut, sdp_get_lut) X(rwk_get_frame_wb, sdp_get_frame_wb) \
  X(rwk_get_area_wb, sdp_get_area_wb) X(rwk_get_width, sdp_get_width) X(rwk_get_height, sdp_get_height) \
  X(rwk_set_fsize, sdp_set_fsize) X(rwk_rb2rgbgain, sdp_rb2rgbgain) X(rwk_get_rgbgain, sdp_get_rgbgain) \
  X(rwk_set_rgbgain, sdp_set_rgbgain) X(rwk_get_enh, sdp_get_enh) X(rwk_set_enh, sdp_set_enh)     \
  X(rwk_get_chroma, sdp_get_chroma) X(rwk_set_chroma, sdp_set_chroma) X(rwk_get_hue, sdp_get_hue)  \
  X(rwk_set_hue, sdp_set_hue) X(rwk_get_gain, sdp_get_gain) X(rwk_set_gain, sdp_set_gain)          \
  X(rwk_get_brightness, sdp_get_brightness) X(rwk_set_brightness, sdp_set_brightness)              \
  X(rwk_get_contrast, sdp_get_contrast) X(rwk_set_contrast, sdp_set_contrast)                      \
  X(rwk_get_colorf, sdp_get_colorf) X(rwk_set_colorf, sdp_set_colorf) X(rwk_get_lpf, sdp_get_lpf)  \
  X(rwk_set_lpf, sdp_set_lpf) X(rwk_get_gamma, sdp_get_gamma) X(rwk_set_gamma, sdp_set_gamma)      \
  X(rwk_get_knee, sdp_get_knee) X(rwk_set_knee, sdp_set_knee) X(rwk_get_brect_x, sdp_get_brect_x)  \
  X(rwk_get_brect_y, sdp_get_brect_y) X(rwk_get_brect_w, sdp_get_brect_w)                          \
  X(rwk_get_brect_h, sdp_get_brect_h) X(rwk_set_brect, sdp_set_brect) X(rwk_get_btype, sdp_get_btype) \
  X(rwk_set_btype, sdp_set_btype) X(rwk_rgb2rbgain, sdp_rgb2rbgain) X(rwk_set_defect, sdp_set_defect) \
  X(rwk_get_defect, sdp_get_defect) X(rwk_get_rgbmatrix, sdp_get_rgbmatrix)                        \
  X(rwk_set_rgbmatrix, sdp_set_rgbmatrix) X(rwk_get_awblimit, sdp_get_awblimit)                    \
  X(rwk_set_awblimit, sdp_set_awblimit) X(rwk_get_frame_wb2, sdp_get_frame_wb2)

// The bound raw-image library: its dlopen handle and the entries resolved from it. A
// default-constructed Krd means "nothing bound", which the entries recognise by a null module or a
// null function pointer.
struct Krd {
  void* module = nullptr;
  krd_init_fn krd_init = nullptr;
  krd_term_fn krd_term = nullptr;
  sdp_open_fn sdp_open = nullptr;
  sdp_close_fn sdp_close = nullptr;
  sdp_sd2dib_fn sdp_sd2dib = nullptr;
// Makes one field per passthrough pair, named after the library entry and typed by its _fn
// typedef. The rwk name r is not used here. A pair added to RWK_PASSTHROUGH therefore gets its
// field and its lookup in Bind, but its exported rwk function must still be written by hand.
#define RWK_KRD_FIELD(r, s) s##_fn s = nullptr;
  RWK_PASSTHROUGH(RWK_KRD_FIELD)
#undef RWK_KRD_FIELD
};

struct HandleState {
  int32_t fpnEnable = 0, fpn2Enable = 0;
  // Caller's pointers, stored without copying the data. The caller keeps ownership, and the
  // getters hand back the same address.
  const void* fpn = nullptr;
  const void* fpn2 = nullptr;
  int32_t alignment = 0;
};

// Held whenever g_krd, g_contexts or g_handles changes. A std::mutex must not be locked twice by
// one thread, so the helpers Find and DropModuleLocked expect the caller to hold it already.
std::mutex g_lock;
Krd g_krd;
// Successful rwk_init calls not yet matched by a successful rwk_term. The module stays bound while
// this is above zero.
int g_contexts = 0;
// Keyed by the handle number that sdp_open returned, so callers and the raw-image library use the
// same number without translation.
std::map<int32_t, HandleState> g_handles;

// Resolves the entries into a local Krd first and copies it to g_krd only on success, so a failed
// bind leaves the global state untouched. On failure the caller still owns the module handle and
// must close it.
bool Bind(void* module) {
  Krd k;
  k.module = module;
// The argument serves as field name, type prefix and symbol name at once: RWK_SYM(sdp_open) sets
// k.sdp_open from dlsym(module, "sdp_open") cast to sdp_open_fn.
#define RWK_SYM(s) k.s = reinterpret_cast<s##_fn>(::dlsym(module, #s));
  RWK_SYM(krd_init) RWK_SYM(krd_term) RWK_SYM(sdp_open) RWK_SYM(sdp_close) RWK_SYM(sdp_sd2dib)
#define RWK_KRD_BIND(r, s) RWK_SYM(s)
  RWK_PASSTHROUGH(RWK_KRD_BIND)
#undef RWK_KRD_BIND
#undef RWK_SYM
  if (!k.krd_init || !k.krd_term || !k.sdp_open || !k.sdp_close || !k.sdp_sd2dib) return false;
  // Only the five entries tested above are required, because they are called without a null check.
  // A missing passthrough entry stays null and is dealt with in Forward.
  g_krd = k;
  return true;
}

// Needs g_lock held. Resetting g_krd after dlclose clears the function pointers too, so later
// calls see an unbound library instead of jumping into unloaded code.
void DropModuleLocked() {
  if (g_krd.module) ::dlclose(g_krd.module);
  g_krd = Krd{};
}

}  // namespace

extern "C" {

// Binds the library on the first successful call and opens a context in it. krd_cs is never
// called: its address only identifies the module. While a module is bound, later calls reuse it
// and check krd_cs for null only.
RWK_API int32_t rwk_init(int32_t max_handles, const int32_t* device_list, rwk_krd_cs_fn krd_cs, int32_t user_value) {
  if (!krd_cs) return kNull;
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_krd.module) {
    Dl_info info{};
    // dladdr gives the path of the file that the address was loaded from, which dlopen needs to
    // get a handle.
    if (!::dladdr(reinterpret_cast<void*>(krd_cs), &info) || !info.dli_fname) return kNull;
    // RTLD_NOLOAD takes a handle only if the module is already in the process, so no second
    // library gets loaded. The handle adds a reference, which DropModuleLocked or the failure path
    // below gives back.
    void* m = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!m) return kNull;
    if (!Bind(m)) {
      ::dlclose(m);
      return kNull;
    }
  }
  const int32_t ctx = g_krd.krd_init(max_handles, device_list, user_value);
  if (RWK_FAILED(ctx)) {
    // With no context open, the module was bound for this call alone and is released again. With
    // others open it must stay, since they still use it.
    if (g_contexts == 0) DropModuleLocked();
    return ctx;
  }
  ++g_contexts;
  return ctx;
}

// The count goes down only when krd_term succeeds, so a refused ctx cannot unbind the library
// under the others. After two inits, the first good term leaves 1 and keeps the module; the second
// reaches 0 and drops it.
RWK_API int32_t rwk_term(int32_t ctx) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_krd.module || g_contexts == 0) return kNotInit;
  const int32_t r = g_krd.krd_term(ctx);
  if (!RWK_FAILED(r) && --g_contexts == 0) DropModuleLocked();
  return r;
}

RWK_API int32_t rwk_open(int32_t ctx, int32_t key) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_krd.module) return kNotInit;
  // Checked here before the library is asked, so a key such as 3 or 9 gets kBadKey whatever the
  // library would accept.
  if (key != 1 && key != 2 && key != 4 && key != 5) return kBadKey;
  const int32_t h = g_krd.sdp_open(ctx, key);
  // Assigning a fresh state also resets an entry left under the same number, should the library
  // hand out that handle again.
  if (!RWK_FAILED(h)) g_handles[h] = HandleState{};
  return h;
}

RWK_API int32_t rwk_close(int32_t h) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_krd.module) return kNotInit;
  // The entry goes whatever sdp_close answers, so from here on the FPN and alignment calls report
  // kNotRegistered for this handle.
  g_handles.erase(h);
  return g_krd.sdp_close(h);
}

namespace {
// Needs g_lock held for as long as the result is used: the pointer leads into the map and dies
// when rwk_close erases the entry. Returns null for a handle that is not registered.
HandleState* Find(int32_t h) {
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : &it->second;
}
}  // namespace

RWK_API int32_t rwk_get_fpn(int32_t h, int32_t* enable, const void** data) {
  std::lock_guard<std::mutex> lock(g_lock);
  HandleState* s = Find(h);
  if (!s) return kNotRegistered;
  // Both outputs are required; if either is null, neither is written. The handle is looked up
  // first, so an unknown handle gives kNotRegistered even with null pointers.
  if (!enable || !data) return kNull;
  *enable = s->fpnEnable;
  *data = s->fpn;
  return 0;
}

RWK_API int32_t rwk_set_fpn(int32_t h, int32_t enable, const void* data) {
  std::lock_guard<std::mutex> lock(g_lock);
  HandleState* s = Find(h);
  if (!s) return kNotRegistered;
  s->fpnEnable = enable;
  s->fpn = data;
  return 0;
}

RWK_API int32_t rwk_get_fpn2(int32_t h, int32_t* enable, const void** data) {
  std::lock_guard<std::mutex> lock(g_lock);
  HandleState* s = Find(h);
  if (!s) return kNotRegistered;
  if (!enable || !data) return kNull;
  *enable = s->fpn2Enable;
  *data = s->fpn2;
  return 0;
}

RWK_API int32_t rwk_set_fpn2(int32_t h, int32_t enable, const void* data) {
  std::lock_guard<std::mutex> lock(g_lock);
  HandleState* s = Find(h);
  if (!s) return kNotRegistered;
  s->fpn2Enable = enable;
  s->fpn2 = data;
  return 0;
}

RWK_API int32_t rwk_get_alignment(int32_t h) {
  std::lock_guard<std::mutex> lock(g_lock);
  HandleState* s = Find(h);
  return s ? s->alignment : kNotRegistered;
}

RWK_API int32_t rwk_set_alignment(int32_t h, int32_t word) {
  std::lock_guard<std::mutex> lock(g_lock);
  HandleState* s = Find(h);
  if (!s) return kNotRegistered;
  // Stored before the reply is chosen, so the getter returns the new word even in the variant that
  // answers 1.
  s->alignment = word;
#ifdef RWK_ALIGNMENT_REFUSES
  return 1;
#else
  return 0;
#endif
}

RWK_API int32_t rwk_rd2dib(int32_t h, const int16_t* frame, const void* bih, uint8_t* bits) {
  if (!g_krd.module) return kNotInit;
  // Called without a null test because Bind accepts no module that lacks sdp_sd2dib; a bound
  // module is enough.
  return g_krd.sdp_sd2dib(h, frame, static_cast<const krd_bitmapinfoheader*>(bih), bits);
}

}  // extern "C"

namespace {
// The "not bound" answer for either return type: null for an entry that returns a pointer, so that
// no error code is passed off as an address, and kNotInit for the integer ones.
template <typename R>
R NotInit() {
  if constexpr (std::is_pointer_v<R>) return nullptr;
  else return R(kNotInit);
}
// Calls f with the arguments unchanged, or answers NotInit when f is null. The return type follows
// from f, so one template serves the integer entries and rwk_get_defect.
template <typename F, typename... A>
auto Forward(F f, A... a) -> decltype(f(a...)) {
  if (!f) return NotInit<decltype(f(a...))>();
  return f(a...);
}
}  // namespace

extern "C" {
// From here on the handle is not looked up in g_handles: it goes to the library as given, and the
// library judges it.
RWK_API int32_t rwk_get_ydata(int32_t h, int32_t w, int32_t hh, int16_t* out) { return Forward(g_krd.sdp_get_ydata, h, w, hh, out); }
RWK_API int32_t rwk_get_lut(int32_t h) { return Forward(g_krd.sdp_get_lut, h); }
RWK_API int32_t rwk_get_frame_wb(int32_t h, const int16_t* f, int32_t g[3]) { return Forward(g_krd.sdp_get_frame_wb, h, f, g); }
RWK_API int32_t rwk_get_area_wb(int32_t h, const int16_t* f, int32_t x, int32_t y, int32_t w, int32_t hh, int32_t g[3]) {
  return Forward(g_krd.sdp_get_area_wb, h, f, x, y, w, hh, g);
}
RWK_API int32_t rwk_get_width(int32_t h) { return Forward(g_krd.sdp_get_width, h); }
RWK_API int32_t rwk_get_height(int32_t h) { return Forward(g_krd.sdp_get_height, h); }
RWK_API int32_t rwk_set_fsize(int32_t h, int32_t w, int32_t hh) { return Forward(g_krd.sdp_set_fsize, h, w, hh); }
RWK_API int32_t rwk_rb2rgbgain(int32_t h, const int32_t in[3], int32_t out[3]) { return Forward(g_krd.sdp_rb2rgbgain, h, in, out); }
RWK_API int32_t rwk_get_rgbgain(int32_t h, int32_t g[3]) { return Forward(g_krd.sdp_get_rgbgain, h, g); }
RWK_API int32_t rwk_set_rgbgain(int32_t h, const int32_t g[3]) { return Forward(g_krd.sdp_set_rgbgain, h, g); }
RWK_API int32_t rwk_get_enh(int32_t h) { return Forward(g_krd.sdp_get_enh, h); }
RWK_API int32_t rwk_set_enh(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_enh, h, v); }
RWK_API int32_t rwk_get_chroma(int32_t h) { return Forward(g_krd.sdp_get_chroma, h); }
RWK_API int32_t rwk_set_chroma(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_chroma, h, v); }
RWK_API int32_t rwk_get_hue(int32_t h) { return Forward(g_krd.sdp_get_hue, h); }
RWK_API int32_t rwk_set_hue(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_hue, h, v); }
RWK_API int32_t rwk_get_gain(int32_t h) { return Forward(g_krd.sdp_get_gain, h); }
RWK_API int32_t rwk_set_gain(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_gain, h, v); }
RWK_API int32_t rwk_get_brightness(int32_t h) { return Forward(g_krd.sdp_get_brightness, h); }
RWK_API int32_t rwk_set_brightness(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_brightness, h, v); }
RWK_API int32_t rwk_get_contrast(int32_t h) { return Forward(g_krd.sdp_get_contrast, h); }
RWK_API int32_t rwk_set_contrast(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_contrast, h, v); }
RWK_API int32_t rwk_get_colorf(int32_t h) { return Forward(g_krd.sdp_get_colorf, h); }
RWK_API int32_t rwk_set_colorf(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_colorf, h, v); }
RWK_API int32_t rwk_get_lpf(int32_t h) { return Forward(g_krd.sdp_get_lpf, h); }
RWK_API int32_t rwk_set_lpf(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_lpf, h, v); }
RWK_API int32_t rwk_get_gamma(int32_t h) { return Forward(g_krd.sdp_get_gamma, h); }
RWK_API int32_t rwk_set_gamma(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_gamma, h, v); }
RWK_API int32_t rwk_get_knee(int32_t h) { return Forward(g_krd.sdp_get_knee, h); }
RWK_API int32_t rwk_set_knee(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_knee, h, v); }
RWK_API int32_t rwk_get_brect_x(int32_t h) { return Forward(g_krd.sdp_get_brect_x, h); }
RWK_API int32_t rwk_get_brect_y(int32_t h) { return Forward(g_krd.sdp_get_brect_y, h); }
RWK_API int32_t rwk_get_brect_w(int32_t h) { return Forward(g_krd.sdp_get_brect_w, h); }
RWK_API int32_t rwk_get_brect_h(int32_t h) { return Forward(g_krd.sdp_get_brect_h, h); }
RWK_API int32_t rwk_set_brect(int32_t h, int32_t x, int32_t y, int32_t w, int32_t hh) { return Forward(g_krd.sdp_set_brect, h, x, y, w, hh); }
RWK_API int32_t rwk_get_btype(int32_t h) { return Forward(g_krd.sdp_get_btype, h); }
RWK_API int32_t rwk_set_btype(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_btype, h, v); }
RWK_API int32_t rwk_rgb2rbgain(int32_t h, const int32_t in[3], int32_t out[3]) { return Forward(g_krd.sdp_rgb2rbgain, h, in, out); }
RWK_API int32_t rwk_set_defect(int32_t h, const void* t) { return Forward(g_krd.sdp_set_defect, h, t); }
// The one forwarded entry that returns a pointer. Null can come from the library or mean that the
// entry is not bound.
RWK_API const void* rwk_get_defect(int32_t h) { return Forward(g_krd.sdp_get_defect, h); }
RWK_API int32_t rwk_get_rgbmatrix(int32_t h) { return Forward(g_krd.sdp_get_rgbmatrix, h); }
RWK_API int32_t rwk_set_rgbmatrix(int32_t h, int32_t v) { return Forward(g_krd.sdp_set_rgbmatrix, h, v); }
RWK_API int32_t rwk_get_awblimit(int32_t h, uint8_t l[6]) { return Forward(g_krd.sdp_get_awblimit, h, l); }
RWK_API int32_t rwk_set_awblimit(int32_t h, const uint8_t l[6]) { return Forward(g_krd.sdp_set_awblimit, h, l); }
RWK_API int32_t rwk_get_frame_wb2(int32_t h, const int16_t* f, int32_t g[3]) { return Forward(g_krd.sdp_get_frame_wb2, h, f, g); }
}  // extern "C"
