// Desktop files of any content: a clear error or a desktop, never a crash
// or an over-read; what reads without fault writes back and reads the same.
#include <cstdio>
#include <cstdlib>

#include "zen/app/desktop_file.h"

using namespace zen::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr;
  if (size && !f) return 0;
  const Desktop d = ReadDesktop(f, size);
  if (f) std::fclose(f);
  if (d.refused || !d.error.empty()) return 0;

  DesktopOut out;
  for (const auto& v : d.videos) out.videos.push_back({&v.state, v.geometry, &v.adjustments});
  for (const auto& g : d.graphs) {
    DesktopGraphOut o;
    for (const auto& c : g.channels) o.channels.push_back(c.get());
    o.geometry = g.geometry;
    o.xMin = g.xMin;
    o.xMax = g.xMax;
    out.graphs.push_back(std::move(o));
  }
  out.dataSets = d.dataSets;
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* w = open_memstream(&buf, &len);
  if (!w) return 0;
  const bool ok = WriteDesktop(w, out);
  std::fclose(w);
  if (!ok) __builtin_trap();
  std::FILE* r = len ? fmemopen(buf, len, "rb") : nullptr;
  const Desktop again = ReadDesktop(r, len);
  if (r) std::fclose(r);
  std::free(buf);
  if (!again.error.empty() || again.videos.size() != d.videos.size() || again.graphs.size() != d.graphs.size() ||
      again.dataSets.size() != d.dataSets.size())
    __builtin_trap();
  return 0;
}
