#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zen::app {

// Hands `use` the bytes [offset, offset + length) of the open file `fd`
// through a read-only mapping, with no copy. A range that the file no longer
// holds (cut short by another process, or never there) makes the kernel
// raise SIGBUS on first touch instead of returning a short read; inside this
// call that fault ends `use` early and the call returns false, so a caller
// only has to treat false as a failed read. `use` must leave whatever it
// writes usable if it is stopped at any point. False too if the range
// cannot be mapped.
bool ReadMapped(int fd, uint64_t offset, std::size_t length, const std::function<void(const uint8_t*)>& use);

}  // namespace zen::app
