// Packers for the Vq and byte layouts: the inverse of each unpacker, used to
// build synthetic frames and by the round-trip tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vqpack {

// MSB-first stream of 8, 10 or 12-bit samples.
std::vector<uint8_t> PackStream(int bits, const std::vector<uint16_t>& stream);
// Picture-order samples (stream units, before the companding table) into the
// stream order of a head kind: 0 quad, 1 N2R6, 2 D7T2 (by readout word).
// False for a geometry or readout word the head cannot take.
bool ToStream(int head, int w, int h, uint16_t readout, const std::vector<uint16_t>& picture,
              std::vector<uint16_t>& stream);
// The packed frame of a Vq head.
bool PackVq(int head, int bits, int w, int h, uint16_t readout, const std::vector<uint16_t>& picture,
            std::vector<uint8_t>& out);
// The 8-bit code whose table value is nearest to v (table of 256 entries).
uint8_t Inverse8(const std::vector<uint16_t>& lut, uint16_t v);

}  // namespace vqpack
