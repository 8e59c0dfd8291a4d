// An FTIM payload and a PLAY record: the input's first two bytes give the
// payload length, the PLAY record follows it. The table is loaded, dated,
// looked up and cut for ranges taken from the input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sections/FTime.h"
#include "sections/QxPlay.h"
#include "zen/calendar/calendar.h"

int FuzzFrameTimeTable(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t len = (std::size_t(data[0]) << 8 | data[1]);
  data += 2, size -= 2;
  if (len > size) len = size;
  std::vector<uint8_t> payload(data, data + len);
  std::vector<uint8_t> rec(T3Play::kRecordSize, 0);
  std::memcpy(rec.data(), data + len, std::min(rec.size(), size - len));
  T3Play play(rec.data(), rec.size());
  try {
    std::vector<uint8_t> copy = payload;
    T3FTime t(copy.data(), copy.size());
    t.SetBlocks(play);
    t.SetTriggerOffset(static_cast<int32_t>(rec[100] << 8 | rec[101]) - 32768);
    try {
      t.FillDates(0);
    } catch (const zen::DateError&) {
    }
    for (int32_t b = -1; b <= 17; ++b)
      for (int32_t f : {INT32_MIN, -2, -1, 0, 1, 2, INT32_MAX}) {
        std::string s, m, e;
        t.GetFrameTimeTexts(b, f, s, m, e);
      }
    const int32_t b0 = rec[102] % 18 - 1, b1 = rec[103] % 18 - 1;
    const int32_t f0 = static_cast<int8_t>(rec[104]), f1 = static_cast<int8_t>(rec[105]);
    std::vector<uint8_t> cut = payload;
    T3FTime::Cut(cut, play, b0, f0, b1, f1);
  } catch (const Range<int32_t>::illegal&) {
  } catch (const Range<int16_t>::illegal&) {
  } catch (const zen::DateError&) {
  }
  return 0;
}

#ifndef ZEN_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return FuzzFrameTimeTable(data, size);
}
#endif
