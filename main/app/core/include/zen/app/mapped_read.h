#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zen::app {

enum class MappedRead {
  Done,       // `use` ran to its end
  CutShort,   // the range was mapped, but the file no longer holds all of it
  NotMapped,  // the file cannot be mapped (a pipe, some network or FUSE file systems)
};

// Hands `use` the bytes [offset, offset + length) of the open file `fd`
// through a read-only mapping, with no copy. A range that the file no longer
// holds (cut short by another process, or never there) makes the kernel
// raise SIGBUS on first touch instead of returning a short read; inside this
// call that fault ends `use` early and the call answers CutShort, so a
// caller only has to treat it as a failed read. `use` must leave whatever it
// writes usable if it is stopped at any point, and must not allocate.
// NotMapped leaves `use` uncalled: read the range another way.
MappedRead ReadMapped(int fd, uint64_t offset, std::size_t length, const std::function<void(const uint8_t*)>& use);

}  // namespace zen::app
