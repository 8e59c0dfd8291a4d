// Arbitrary bytes as a raw image file: open, then read frames around the
// header's range.
#include <unistd.h>

#include <cstdint>

#include "object/RawFile.h"

#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pathText = zen_fuzz::TempTemplate("zen_fuzz_raw_");
  char* path = pathText.data();
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  ::close(fd);
  try {
    vemRowFile r(path);
    // The header's first frame may be any 32-bit value: the frames around it
    // are counted in 64 bits, and those past the 32-bit range skipped.
    const int64_t first = r.GetFirstFrame();
    for (int64_t f = first - 2; f < first + 6; ++f) {
      if (f < INT32_MIN || f > INT32_MAX) continue;
      try {
        const uint8_t* p = r.ReadFrame(int32_t(f));
        volatile uint8_t last = p[r.GetFrameLength() - 1];
        (void)last;
      } catch (const kzvException&) {
      }
    }
  } catch (const kzvException&) {
  }
  ::unlink(path);
  return 0;
}
