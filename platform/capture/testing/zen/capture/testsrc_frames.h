// The frames of FFmpeg's own rendering of a lavfi test source, as BGR bytes,
// for checks that a captured frame is one of them: a hash per frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace zen::test {

inline uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Hash of frame -> its index, for the first `count` frames of `graph`.
inline std::unordered_map<uint64_t, int> TestsrcFrameIndex(const std::string& graph, int width, int height,
                                                           int count) {
  std::unordered_map<uint64_t, int> out;
  const std::string cmd = "ffmpeg -v error -f lavfi -i '" + graph + "' -frames:v " + std::to_string(count) +
                          " -pix_fmt bgr24 -f rawvideo - 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (int i = 0; i < count && std::fread(frame.data(), 1, frame.size(), p) == frame.size(); ++i)
    out.emplace(Fnv1a(frame.data(), frame.size()), i);
  pclose(p);
  return out;
}

}  // namespace zen::test
