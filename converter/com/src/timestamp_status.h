// The client's form of a frame's time-stamp status.
#pragma once

#include <cstdint>

namespace qxfc_impl {

// From the stamp mode of the recording, the frame's status word and the low
// nibble of its record's byte 23: the stamp code (0, 1 or 2) in bits 0-1,
// then bits 4 and 5 of the word, bits 6 and 7 inverted, and bit 8.
int TimeStampStatusCode(bool mode, uint16_t status, int nibble);

}  // namespace qxfc_impl
