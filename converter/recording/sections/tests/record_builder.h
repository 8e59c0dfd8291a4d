// Hand-built section records and start stamps for the section tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sections/Play.h"

namespace sections_test {

// A zeroed record whose fields are set big-endian, as the files store them.
struct Rec {
  explicit Rec(std::size_t n) : b(n, 0) {}
  Rec& u8(std::size_t o, uint8_t v) { b.at(o) = v; return *this; }
  Rec& u16(std::size_t o, uint16_t v) {
    b.at(o) = uint8_t(v >> 8); b.at(o + 1) = uint8_t(v); return *this;
  }
  Rec& u32(std::size_t o, uint32_t v) { u16(o, uint16_t(v >> 16)); return u16(o + 2, uint16_t(v)); }
  // A 12-byte start stamp at `o`.
  Rec& stamp(std::size_t o, int y, int mo, int d, int h, int mi, int s, int ms, int sub) {
    u16(o, uint16_t(y)).u8(o + 2, uint8_t(mo)).u8(o + 3, uint8_t(d)).u8(o + 5, uint8_t(h));
    u8(o + 6, uint8_t(mi)).u8(o + 7, uint8_t(s));
    return u16(o + 8, uint16_t(ms)).u16(o + 10, uint16_t(sub));
  }
  std::vector<uint8_t> b;
};

// A start stamp in host order; `sub` is the field below the millisecond.
inline PlayTimeStamp S(int y, int mo, int d, int h, int mi, int s, int ms = 0, int sub = 0) {
  PlayTimeStamp p;
  p.year = uint16_t(y), p.month = uint8_t(mo), p.day = uint8_t(d), p.hour = uint8_t(h);
  p.minute = uint8_t(mi), p.second = uint8_t(s), p.millisecond = int16_t(ms);
  p.subMillisecond = int16_t(sub);
  return p;
}

}  // namespace sections_test
