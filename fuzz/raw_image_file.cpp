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
    for (int32_t f = r.GetFirstFrame() - 2, k = 0; k < 8; ++f, ++k) {
      try {
        const uint8_t* p = r.ReadFrame(f);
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
