// The exported entry points: context and handle life cycle, parameters and
// gain-ratio conversions. Conversions and measurements are in pipeline.cpp
// and whitebalance.cpp.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "internal.hpp"
#include "zen/base/byteorder.h"
#include "zen/base/trace.h"

using namespace krd;

namespace krd {

// Holds the one library state and exports the calls that work on it. krd_init creates or shares a
// single context, sdp_open copies a built-in camera type into a new handle, the setters edit that
// copy, and the conversion and measurement calls pass it on to the pipeline. Callers hold integer
// tokens, which are looked up under the library lock on each call. The map owns the handles, while
// the context's slots only point to them and limit how many are open. krd_term releases whatever
// is still open once the last reference is gone.
Library& Lib() {
  static Library lib;
  return lib;
}

// Call with the library lock held. The pointer stays good when the map grows, since the map stores
// unique_ptr, but it dies when the handle is closed.
Handle* FindHandle(int32_t token) {
  auto& lib = Lib();
  auto it = lib.handles.find(token);
  return it == lib.handles.end() ? nullptr : it->second.get();
}

}  // namespace krd

namespace {

// Reference count with its own lock, as the count may be changed by
// krd_ref directly while the library lock is not held.
struct RefCount {
  std::mutex mutex;
  int32_t count = 0;
};
RefCount& Ref() {
  static RefCount r;
  return r;
}

// Takes only the count's own lock and never the library lock, so it can be called with or without
// the latter held. Operations 1 and 2 set the count to 1 and 0, and 3 and 4 step it up and down.
int32_t RefOp(int32_t op) {
  static const char* const names[] = {"krd_ref_init", "krd_ref_term", "krd_ref_inc", "krd_ref_dec"};
  if (op < 1 || op > 4) return -1;  // an unknown operation changes nothing
  int32_t after;
  {
    auto& r = Ref();
    std::lock_guard<std::mutex> lock(r.mutex);
    switch (op) {
      case 1: r.count = 1; break;
      case 2: r.count = 0; break;
      case 3: ++r.count; break;
      case 4: --r.count; break;
    }
    // Copied under the lock, so the trace line and the return value show this call's own result
    // even if another thread changes the count straight after.
    after = r.count;
  }
  if (zen::TraceEnabled()) {
    char line[64];
    std::snprintf(line, sizeof line, "RefCount(%s) = %d\n", names[op - 1], after);
    zen::Trace(line);
  }
  return after;
}

// Erasing the map entry destroys the handle, so the caller must also clear the slot that points to
// it.
void FreeHandle(Handle* h) {
  auto& lib = Lib();
  lib.handles.erase(h->token);
}

// The guard lives until the end of the exporting function, so the whole call, conversions
// included, runs under the lock.
#define LOCK std::lock_guard<std::mutex> lock_(Lib().mutex)
// Use after LOCK, because the lookup needs it. It declares hp and h in the caller's scope, so a
// function using it cannot have a parameter named h; heights are called hh. No context check is
// needed, as krd_term frees every open handle with the context.
#define HANDLE_OR_FAIL(token)                     \
  if ((token) == 0) return KRD_E_NULL;            \
  Handle* hp = FindHandle(token);                 \
  if (!hp) return KRD_E_NOT_REGISTERED;           \
  Handle& h = *hp

}  // namespace

extern "C" {

int32_t krd_init(int32_t max_handles, const int32_t* device_list, int32_t user_value) {
  LOCK;
  auto& lib = Lib();
  if (device_list == nullptr || max_handles <= 0) return KRD_E_NULL;
  // A repeated call shares the existing context and adds a reference. Its arguments are checked
  // but otherwise ignored, so the first call's handle limit stays in force.
  if (lib.context) {
    RefOp(3);
    return lib.context->token;
  }
  if (lib.nextContextToken <= 0) return KRD_E_MEMORY;
  auto ctx = std::unique_ptr<Context>(new (std::nothrow) Context);
  if (!ctx) return KRD_E_MEMORY;
  ctx->maxHandles = max_handles;
  // Only the pointer is kept; the array itself is not copied.
  ctx->deviceList = device_list;
  ctx->userValue = user_value;
  ctx->workSize = WorkBufferSize();
  ctx->work.reset(new (std::nothrow) uint8_t[ctx->workSize]);
  if (!ctx->work) return KRD_E_MEMORY;
  // The token and the count are touched only after the allocations succeeded, so a failed call
  // uses up nothing.
  ctx->token = lib.nextContextToken;
  // After INT32_MAX the counter turns to -1 instead of overflowing, and later attempts to create a
  // context fail.
  lib.nextContextToken = lib.nextContextToken == INT32_MAX ? -1 : lib.nextContextToken + 1;
  RefOp(1);
  lib.context = std::move(ctx);
  return lib.context->token;
}

int32_t krd_term(krd_ctx_id ctx) {
  LOCK;
  auto& lib = Lib();
  if (ctx == 0) return KRD_E_NULL;
  if (!lib.context) return KRD_E_NOT_INIT;
  if (ctx != lib.context->token) return KRD_E_NULL;
  // Each krd_init needs its own krd_term. Only the call that brings the count to zero or below
  // goes on to tear down.
  if (RefOp(4) > 0) return KRD_OK;
  std::unique_ptr<Context> c = std::move(lib.context);
  for (Handle*& slot : c->slots) {
    if (slot) FreeHandle(slot);
    slot = nullptr;
  }
  c.reset();
  // Sets the count to exactly 0, as krd_ref calls may have pushed it below.
  RefOp(2);
  return KRD_OK;
}

int32_t krd_ref(int32_t op) { return RefOp(op); }

int32_t krd_cs(void) { return 0; }

int32_t sdp_open(krd_ctx_id ctx, int32_t key) {
  LOCK;
  auto& lib = Lib();
  if (ctx == 0) return KRD_E_NULL;
  if (!lib.context) return KRD_E_NOT_INIT;
  if (ctx != lib.context->token) return KRD_E_NULL;
  const CameraType* type = FindCameraType(key);
  if (!type) return KRD_E_BAD_KEY;
  Context& c = *lib.context;
  // Takes the first free slot, or one past the end if there is none. With three slots and the
  // middle one closed, the next handle gets slot 1.
  std::size_t slot = c.slots.size();
  for (std::size_t i = 0; i < c.slots.size(); ++i)
    if (!c.slots[i]) {
      slot = i;
      break;
    }
  if (slot >= std::size_t(c.maxHandles)) return KRD_E_NO_SLOT;
  if (lib.nextHandleToken <= 0) return KRD_E_MEMORY;
  try {
    auto h = std::make_unique<Handle>();
    h->frameWidth = type->block.sensorWidth;
    h->frameHeight = type->block.sensorHeight;
    h->depth = 10;
    h->key = key;
    h->colourKind = type->block.sensorColour;
    h->tone = type->tone;
    h->output = type->output;
    h->block = type->block;
    // The 4096 bytes are room for 1024 entries of 4 bytes; the other 20 cover the 16-byte header
    // and 4 spare bytes. sdp_set_defect relies on the same 20 when it works out the room.
    h->defect.assign(20 + 4096, 0);
    zen::store_le16(&h->defect[KRD_DEFECT_ROOM], 4096);
    zen::store_le16(&h->defect[KRD_DEFECT_OFFSET], kDefectHeader);
    // Sized for the full sensor plus a margin on both sides, so changing the frame size later
    // needs no new allocation.
    h->keptWidth = type->block.sensorWidth + 2 * type->block.marginX;
    h->keptHeight = type->block.sensorHeight + 2 * type->block.marginY;
    h->kept.assign(std::size_t(h->keptWidth) * std::size_t(h->keptHeight), 0);
    if (slot == c.slots.size()) c.slots.push_back(nullptr);
    h->token = lib.nextHandleToken;
    // Tokens only count up and are not reused, so the token of a closed handle can never reach a
    // newer one.
    lib.nextHandleToken = lib.nextHandleToken == INT32_MAX ? -1 : lib.nextHandleToken + 1;
    c.slots[slot] = h.get();
    // Read before the move below, which leaves h empty.
    const int32_t token = h->token;
    lib.handles.emplace(token, std::move(h));
    return token;
  } catch (const std::bad_alloc&) {
    return KRD_E_MEMORY;
  }
}

int32_t sdp_close(sdp_handle_id token) {
  LOCK;
  auto& lib = Lib();
  if (token == 0) return KRD_E_NULL;
  if (!lib.context) return KRD_E_NOT_INIT;
  Handle* h = FindHandle(token);
  if (!h) return KRD_E_NOT_REGISTERED;
  // The slot is emptied but not removed, so the other handles keep their places and sdp_open can
  // fill the gap.
  for (Handle*& slot : lib.context->slots)
    if (slot == h) slot = nullptr;
  FreeHandle(h);
  return KRD_OK;
}

// ---- Frame size and depth ----

int32_t sdp_get_width(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.frameWidth; }
int32_t sdp_get_height(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.frameHeight; }

// The output rectangle is not adjusted here. sdp_set_brect checks against the size set here, so
// set the frame size first.
int32_t sdp_set_fsize(sdp_handle_id t, int32_t width, int32_t height) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (width < 0 || height < 0 || width > h.block.sensorWidth || height > h.block.sensorHeight) return KRD_E_RANGE;
  h.frameWidth = width;
  h.frameHeight = height;
  return KRD_OK;
}

int32_t sdp_get_depth(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.depth; }

// Returns the depth itself on success, not KRD_OK.
int32_t sdp_set_depth(sdp_handle_id t, int32_t depth) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (depth != 10 && depth != 12) return KRD_E_NULL;
  // These types build 1024-entry tone tables only.
  if (depth == 12 && (h.key == 3 || h.key == 4 || h.key == 10)) return KRD_E_NULL;
  h.depth = depth;
  // This replaces any upper level given to sdp_set_custom_lut, so set the depth before the custom
  // curve.
  h.tone.customHi = depth == 10 ? 1096 : 4000;
  return depth;
}

// ---- Gains, enhancement, chroma, hue ----

int32_t sdp_get_rgbgain(sdp_handle_id t, int32_t gains[3]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!gains) return KRD_E_NULL;
  // Shifting as unsigned keeps negative gains well defined.
  for (int i = 0; i < 3; ++i) gains[i] = int32_t(uint32_t(h.block.gain[i]) << 9);
  return KRD_OK;
}

int32_t sdp_set_rgbgain(sdp_handle_id t, const int32_t gains[3]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!gains) return KRD_E_NULL;
  // Stored gains have 7 fraction bits against 16 outside, so 0x10000 (1.0) becomes 128. The low 9
  // bits are lost: 0x10100 reads back as 0x10000.
  for (int i = 0; i < 3; ++i) h.block.gain[i] = gains[i] >> 9;
  return KRD_OK;
}

// Code 6 stands for a level that depends on the colour kind. If sdp_set_colorf switches to or from
// kind 2 after code 6 was set, this returns KRD_E_CODE until the enhancement is set again.
int32_t sdp_get_enh(sdp_handle_id t) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (h.block.hEnh != h.block.vEnh) return KRD_E_CODE;
  switch (h.block.hEnh) {
    case 0: return 0;
    case 128: return 2;
    case 256: return 4;
    case 384: return h.colourKind == 2 ? 6 : KRD_E_CODE;
    case 512: return h.colourKind != 2 ? 6 : KRD_E_CODE;
    default: return KRD_E_CODE;
  }
}

int32_t sdp_set_enh(sdp_handle_id t, int32_t code) {
  LOCK;
  HANDLE_OR_FAIL(t);
  int32_t level;
  switch (code) {
    case 0: level = 0; break;
    case 2: level = 128; break;
    case 4: level = 256; break;
    case 6: level = h.colourKind == 2 ? 384 : 512; break;
    default: return KRD_E_CODE;
  }
  h.block.hEnh = h.block.vEnh = level;
  return KRD_OK;
}

int32_t sdp_get_chroma(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return int32_t(uint32_t(h.block.chroma) << 9); }

int32_t sdp_set_chroma(sdp_handle_id t, int32_t chroma) {
  LOCK;
  HANDLE_OR_FAIL(t);
  const int32_t v = chroma >> 9;
  // The stored range 0 to 256 means 0 to 2.0. The right shift rounds down, so even -1 becomes -1
  // and is refused.
  if (v < 0 || v > 256) return KRD_E_RANGE;
  h.block.chroma = v;
  return KRD_OK;
}

int32_t sdp_get_hue(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return int32_t(uint32_t(h.block.hue) << 8); }

int32_t sdp_set_hue(sdp_handle_id t, int32_t hue) {
  LOCK;
  HANDLE_OR_FAIL(t);
  // Rounds down, so a hue of -1 is stored as -1 and reads back as -256. Inputs from -118016 to
  // 118015 pass the check.
  const int32_t v = hue >> 8;
  if (v < -461 || v > 460) return KRD_E_RANGE;
  h.block.hue = v;
  return KRD_OK;
}

// Offsets of gain index i from the stored DSP block (complementary sensors).
static void LoadGainOffsets(Handle& h, int32_t i) {
  for (int c = 0; c < 3; ++c)
    h.block.compOffset[c] = int16_t(zen::load_le16(&h.dsp[82 + 16 * i + 2 * c])) / 4;
}

int32_t sdp_get_gain(sdp_handle_id t) {
  LOCK;
  HANDLE_OR_FAIL(t);
  switch (h.tone.gain / 128) {
    case 1: return 0;
    case 2: return 6;
    case 4: return 12;
    default: return KRD_E_CODE;
  }
}

int32_t sdp_set_gain(sdp_handle_id t, int32_t db) {
  LOCK;
  HANDLE_OR_FAIL(t);
  int32_t index;
  switch (db) {
    case 0: index = 0; break;
    case 6: index = 1; break;
    case 12: index = 2; break;
    default: return KRD_E_CODE;
  }
  // 0, 6 and 12 dB become 128, 256 and 512, that is gains of 1, 2 and 4 with 7 fraction bits.
  h.tone.gain = 128 << index;
  // Tests the sensor's own colour type, which sdp_set_colorf does not change, and not the handle's
  // colour kind.
  if (h.block.sensorColour == 2) LoadGainOffsets(h, index);
  return KRD_OK;
}

int32_t sdp_get_brightness(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.tone.brightness; }

int32_t sdp_set_brightness(sdp_handle_id t, int32_t v) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (v < -255 || v > 255) return KRD_E_RANGE;
  h.tone.brightness = v;
  return KRD_OK;
}

int32_t sdp_get_contrast(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return int32_t(uint32_t(h.tone.contrast) << 9); }

int32_t sdp_set_contrast(sdp_handle_id t, int32_t contrast) {
  LOCK;
  HANDLE_OR_FAIL(t);
  const int32_t v = contrast >> 9;
  // The limit of 64000 is a contrast of 500.0, and shifting it back by 9 in the getter still fits
  // 32 bits.
  if (v < 0 || v > 64000) return KRD_E_RANGE;
  h.tone.contrast = v;
  return KRD_OK;
}

int32_t sdp_get_colorf(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.colourKind; }

// Kinds 2 and 3 also switch the colour matrix on or off, while kind 1 leaves it alone. Call
// sdp_set_rgbmatrix afterwards to choose otherwise.
int32_t sdp_set_colorf(sdp_handle_id t, int32_t kind) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (kind < 1 || kind > 3) return KRD_E_CODE;
  h.colourKind = kind;
  if (kind == 2) h.block.rgbMatrixOn = 1;
  if (kind == 3) h.block.rgbMatrixOn = 0;
  return KRD_OK;
}

int32_t sdp_get_gamma(sdp_handle_id t) {
  LOCK;
  HANDLE_OR_FAIL(t);
  // Compared by ranges, as the gamma is a double. Values between the ranges, such as 0.6, have no
  // code.
  const double g = h.tone.gamma;
  if (g > 0.95 && g < 1.05) return 0;
  if (g > 0.65 && g < 0.75) return 2;
  if (g > 0.4 && g < 0.5) return 4;
  return KRD_E_CODE;
}

int32_t sdp_set_gamma(sdp_handle_id t, int32_t code) {
  LOCK;
  HANDLE_OR_FAIL(t);
  switch (code) {
    case 0: h.tone.gamma = 1.0; return KRD_OK;
    case 2: h.tone.gamma = 0.7; return KRD_OK;
    case 4: h.tone.gamma = 0.45; return KRD_OK;
    default: return KRD_E_CODE;
  }
}

int32_t sdp_get_knee(sdp_handle_id t) {
  LOCK;
  HANDLE_OR_FAIL(t);
  return (h.tone.knee == 0 || h.tone.knee == 1) ? h.tone.knee : KRD_E_CODE;
}

int32_t sdp_set_knee(sdp_handle_id t, int32_t on) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (on != 0 && on != 1) return KRD_E_CODE;
  h.tone.knee = on;
  return KRD_OK;
}

// ---- Output rectangle and type ----

int32_t sdp_get_brect_x(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.output.x; }
int32_t sdp_get_brect_y(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.output.y; }
int32_t sdp_get_brect_w(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.output.w; }
int32_t sdp_get_brect_h(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.output.h; }

int32_t sdp_set_brect(sdp_handle_id t, int32_t x, int32_t y, int32_t w, int32_t hh) {
  LOCK;
  HANDLE_OR_FAIL(t);
  // The sums are made in 64 bits, so a large x plus w cannot wrap round and pass. Empty rectangles
  // are accepted.
  if (x < 0 || y < 0 || w < 0 || hh < 0 || int64_t(x) + w > h.frameWidth || int64_t(y) + hh > h.frameHeight)
    return KRD_E_RANGE;
  h.output.x = x;
  h.output.y = y;
  h.output.w = w;
  h.output.h = hh;
  return KRD_OK;
}

int32_t sdp_get_btype(sdp_handle_id t) {
  LOCK;
  HANDLE_OR_FAIL(t);
  return (h.output.btype >= 1 && h.output.btype <= 6) ? h.output.btype : KRD_E_CODE;
}

// Type 1 is refused here although sdp_get_btype can report it.
int32_t sdp_set_btype(sdp_handle_id t, int32_t type) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (type < 2 || type > 6) return KRD_E_CODE;
  h.output.btype = type;
  return KRD_OK;
}

int32_t sdp_get_filter_ptn(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.block.filterPtn; }

int32_t sdp_set_filter_ptn(sdp_handle_id t, int32_t code) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (code < 1 || code > 4) return KRD_E_CODE;
  h.block.filterPtn = code;
  return KRD_OK;
}

int32_t sdp_get_lpf(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.block.lpf; }

int32_t sdp_set_lpf(sdp_handle_id t, int32_t on) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (on != 0 && on != 1) return KRD_E_CODE;
  h.block.lpf = on;
  return KRD_OK;
}

// ---- Defect table and DSP block ----

const void* sdp_get_defect(sdp_handle_id t) {
  LOCK;
  if (t == 0) return nullptr;
  Handle* h = FindHandle(t);
  return h ? h->defect.data() : nullptr;
}

// No size is passed in, so the caller must supply a full header and, at the offset it names, 4
// bytes for each counted entry.
int32_t sdp_set_defect(sdp_handle_id t, const void* table) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!table) return KRD_E_CODE;
  const auto* src = static_cast<const uint8_t*>(table);
  const uint16_t count = zen::load_le16(src + KRD_DEFECT_COUNT);
  if (count == 0) return KRD_E_CODE;
  const uint16_t offset = zen::load_le16(src + KRD_DEFECT_OFFSET);
  const std::size_t needed = std::size_t(count) * 4;
  const std::size_t room = h.defect.size() - 20;
  // The larger table is built aside and swapped in only when complete, so running out of memory
  // leaves the old one untouched. The table never shrinks. For example, 2000 entries need 8000
  // bytes, more than the first 4096, and give a vector of 8020.
  if (needed > room) {
    std::vector<uint8_t> grown;
    try {
      grown.assign(20 + needed, 0);
    } catch (const std::bad_alloc&) {
      return KRD_E_MEMORY;
    }
    h.defect.swap(grown);
  }
  std::memcpy(h.defect.data(), src, kDefectHeader);
  // The room field is 16 bits; a larger room is recorded as the most it holds.
  const std::size_t haveRoom = h.defect.size() - 20;
  zen::store_le16(&h.defect[KRD_DEFECT_ROOM], uint16_t(haveRoom > 0xFFFF ? 0xFFFF : haveRoom));
  std::memcpy(h.defect.data() + kDefectHeader, src + offset, needed);
  // The copied header holds the source's offset, but here the entries start right behind the
  // header, so the field is rewritten.
  zen::store_le16(&h.defect[KRD_DEFECT_OFFSET], kDefectHeader);
  return KRD_OK;
}

int32_t sdp_get_dsp_param(sdp_handle_id t, void* block) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!block) return KRD_E_NULL;
  std::memcpy(block, h.dsp, KRD_DSP_PARAM_SIZE);
  return KRD_OK;
}

int32_t sdp_set_dsp_param(sdp_handle_id t, const void* block) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!block) return KRD_E_NULL;
  // The block is stored before its gain code is checked. On KRD_E_CODE the new block and matrix
  // are therefore in place already, and only the offsets keep their former values.
  std::memcpy(h.dsp, block, KRD_DSP_PARAM_SIZE);
  if (h.block.sensorColour != 2) return KRD_OK;
  // Rows list the cell samples in the order (1,0), (1,1), (0,0), (0,1).
  static const int kColumnOf[4] = {2, 3, 0, 1};
  for (int row = 0; row < 3; ++row)
    for (int j = 0; j < 4; ++j) {
      const int32_t v = int32_t(zen::load_le32(&h.dsp[16 + 16 * row + 4 * j]));
      // Brings 16 fraction bits down to 7, so 0x10000 becomes 128. Division drops the fraction
      // toward zero, unlike the shifts in the gain setters.
      h.block.compMatrix[row * 4 + kColumnOf[j]] = v / 512;
    }
  // Picks the offset group by the block's own dB code; the handle's tone gain is not changed.
  switch (zen::load_le16(&h.dsp[64])) {
    case 0: LoadGainOffsets(h, 0); return KRD_OK;
    case 6: LoadGainOffsets(h, 1); return KRD_OK;
    case 12: LoadGainOffsets(h, 2); return KRD_OK;
    default: return KRD_E_CODE;
  }
}

// ---- Colour matrix, limits, tone settings ----

int32_t sdp_get_rgbmatrix(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.block.rgbMatrixOn; }

int32_t sdp_set_rgbmatrix(sdp_handle_id t, int32_t on) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (on != 0 && on != 1) return KRD_E_CODE;
  h.block.rgbMatrixOn = on;
  return KRD_OK;
}

int32_t sdp_get_rgbmatdat(sdp_handle_id t, int32_t m[9]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!m) return KRD_E_NULL;
  std::memcpy(m, h.block.matrix, sizeof h.block.matrix);
  return KRD_OK;
}

int32_t sdp_set_rgbmatdat(sdp_handle_id t, const int32_t m[9]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!m) return KRD_E_NULL;
  bool any = false;
  for (int i = 0; i < 9; ++i) any |= m[i] != 0;
  if (!any) return KRD_E_CODE;
  std::memcpy(h.block.matrix, m, sizeof h.block.matrix);
  return KRD_OK;
}

int32_t sdp_get_awblimit(sdp_handle_id t, uint8_t limits[6]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!limits) return KRD_E_NULL;
  std::memcpy(limits, h.block.awbLimit, 6);
  return KRD_OK;
}

int32_t sdp_set_awblimit(sdp_handle_id t, const uint8_t limits[6]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!limits) return KRD_E_NULL;
  // All six limits are checked before the copy, so a refused array changes nothing.
  for (int i = 0; i < 6; ++i)
    if (limits[i] == 0) return KRD_E_CODE;
  std::memcpy(h.block.awbLimit, limits, 6);
  return KRD_OK;
}

int32_t sdp_get_dres(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.tone.dres; }

int32_t sdp_set_dres(sdp_handle_id t, int32_t code) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (code != 0 && code != 2 && code != 3 && code != 6) return KRD_E_CODE;
  h.tone.dres = code;
  return KRD_OK;
}

int32_t sdp_get_lut(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.tone.lut; }

int32_t sdp_set_lut(sdp_handle_id t, int32_t kind) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (kind != 4 && kind != 7 && kind != 9) return KRD_E_CODE;
  h.tone.lut = kind;
  return KRD_OK;
}

int32_t sdp_get_custom_dmin(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.tone.customLo; }
int32_t sdp_get_custom_dmax(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.tone.customHi; }
int32_t sdp_get_custom_gamma(sdp_handle_id t) { LOCK; HANDLE_OR_FAIL(t); return h.tone.customGamma; }

// The levels are not checked. A lower level above the upper one is allowed and makes CustomEntry
// build a falling curve.
int32_t sdp_set_custom_lut(sdp_handle_id t, int32_t lower, int32_t upper, int32_t gamma) {
  LOCK;
  HANDLE_OR_FAIL(t);
  h.tone.customLo = lower;
  h.tone.customHi = upper;
  h.tone.customGamma = gamma;
  return KRD_OK;
}

// ---- Gain ratios ----

int32_t sdp_rb2rgbgain(int32_t, const int32_t in[3], int32_t out[3]) {
  if (!in || !out) return KRD_E_NULL;
  if (in[0] == 0 || in[2] == 0) {
    out[0] = out[1] = out[2] = 0x10000;
    return KRD_OK;
  }
  const double r = FixedToDouble(in[0]);
  const double b = FixedToDouble(in[2]);
  // Scales the gains so that 0.299, 0.587 and 0.114, each divided by its channel's gain, add up to
  // 1. For r = 2 and b = 1, g is 0.8505 and the result is 1.701, 0.8505, 0.8505.
  const double g = 0.299 / r + 0.587 + 0.114 / b;
  out[0] = DoubleToFixed(r * g);
  out[1] = DoubleToFixed(g);
  out[2] = DoubleToFixed(b * g);
  return KRD_OK;
}

// Undoes sdp_rb2rgbgain by dividing by green: 1.701, 0.8505, 0.8505 gives back 2 and 1. out[1] is
// never written.
int32_t sdp_rgb2rbgain(int32_t, const int32_t in[3], int32_t out[3]) {
  if (!in || !out) return KRD_E_NULL;
  if (in[1] == 0) {
    out[0] = out[2] = 0x10000;
    return KRD_OK;
  }
  const double g = FixedToDouble(in[1]);
  out[0] = DoubleToFixed(FixedToDouble(in[0]) / g);
  out[2] = DoubleToFixed(FixedToDouble(in[2]) / g);
  return KRD_OK;
}

// ---- Conversions and measurements ----

int32_t sdp_sd2dib(sdp_handle_id t, const int16_t* frame, const krd_bitmapinfoheader* bih, uint8_t* bits) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!frame || !bih || !bits) return KRD_E_NULL;
  // The header must match the output rectangle exactly. A negative biHeight does not match a
  // height set through sdp_set_brect, which is never below zero.
  if (bih->biWidth != h.output.w || bih->biHeight != h.output.h) return KRD_E_SIZE;
  // Passes type 2 whatever output type the handle is set to.
  return Convert(h, frame, 2, true, bits);
}

int32_t sdp_sd2rgb(sdp_handle_id t, const int16_t* frame, void* out) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!frame || !out) return KRD_E_NULL;
  return Convert(h, frame, h.output.btype, h.output.btype == 2, out);
}

// The size must equal the current frame size. Output rows are packed without gaps, while the
// source rows step by the wider kept plane. Before the first conversion the plane holds zeros.
int32_t sdp_get_ydata(sdp_handle_id t, int32_t width, int32_t height, int16_t* out) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!out) return KRD_E_NULL;
  if (width != h.frameWidth || height != h.frameHeight) return KRD_E_RANGE;
  // Rows are as long as the kept plane's current width; the copy never reads
  // past the plane's own samples.
  const std::size_t total = h.kept.size();
  for (int32_t r = 0; r < height; ++r) {
    const std::size_t start = std::size_t(r) * std::size_t(h.keptWidth);
    for (int32_t x = 0; x < width; ++x) {
      const std::size_t i = start + std::size_t(x);
      out[std::size_t(r) * width + x] = i < total ? h.kept[i] : 0;
    }
  }
  return KRD_OK;
}

int32_t sdp_get_frame_wb(sdp_handle_id t, const int16_t* frame, int32_t gains[3]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!frame || !gains) return KRD_E_NULL;
  return MeasureFrameWb(h, frame, gains);
}

int32_t sdp_get_frame_wb2(sdp_handle_id t, const int16_t* frame, int32_t gains[3]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!frame || !gains) return KRD_E_NULL;
  return MeasureFrameWb2(h, frame, gains);
}

int32_t sdp_get_area_wb(sdp_handle_id t, const int16_t* frame, int32_t x, int32_t y, int32_t w, int32_t hh,
                        int32_t gains[3]) {
  LOCK;
  HANDLE_OR_FAIL(t);
  if (!frame || !gains) return KRD_E_NULL;
  // The area is checked against the frame, with 64-bit sums as in sdp_set_brect; the handle's
  // output rectangle plays no part in this check.
  if (x < 0 || y < 0 || w < 0 || hh < 0 || int64_t(x) + w > h.frameWidth || int64_t(y) + hh > h.frameHeight)
    return KRD_E_RANGE;
  return MeasureAreaWb(h, frame, x, y, w, hh, gains);
}

}  // extern "C"
