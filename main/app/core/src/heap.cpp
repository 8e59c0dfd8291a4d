#include "zen/app/heap.h"

#include <malloc.h>

namespace zen::app {

void KeepFreedMemoryForReuse() {
  // Setting either value turns glibc's own adjustment of both off, so both
  // are set. 32 MB is the largest mmap threshold glibc accepts.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

}  // namespace zen::app
