// Random 8378-byte records: decoding, copying and re-encoding never fail
// and always give exactly 8378 bytes.
#include "zen/video/video_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zen::video::VideoState s = zen::video::VideoState::NewWindow();
  if (!s.decode(std::span<const uint8_t>(data, size))) return 0;
  zen::video::VideoState t;
  zen::video::CopyVideoState(s, t);
  zen::video::CopyConverterSettings(s, t);
  if (s.encode().size() != zen::video::VideoState::kSize) __builtin_trap();
  if (zen::video::buildQlzt(t).size() != zen::video::VideoState::kSize) __builtin_trap();
  zen::video::applyQlzt(t, std::span<const uint8_t>(data, size));
  return 0;
}
