// Opens arbitrary bytes as a recording (CRC check on and off), reads every
// frame of every play range up to a cap, asks for time stamps of blocks -1 to
// 17 and calls the getters recinfo prints.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "object/Recording.h"

namespace {

volatile long long g_sink = 0;

void Getters(const BasePlay& p) {
  long long sink = 0;
  sink += (long long)p.GetTotalFrames() + (long long)p.GetNumBlocks() + (long long)p.GetNumPlayBlocks() + (long long)p.GetUsedBlockCount();
  sink += (long long)p.GetShutterSpeed() + (long long)p.GetGain() + (long long)p.GetChroma() + (long long)p.GetIIGate() + (long long)p.ExposureTimmingCode();
  for (int b = -1; b <= 17; ++b) {
    sink += (long long)p.GetBlockBegin(b) + (long long)p.GetBlockEnd(b) + (long long)p.GetRecordStart(b) + (long long)p.GetPlayEnd(b);
    try {
      sink += (long long)p.GetBlockRange(b).First();
    } catch (const Range<int32_t>::illegal&) {
    }
  }
  for (int preset = 0; preset <= 5; ++preset) sink += (long long)p.GetWBPresetR(preset) + (long long)p.GetWBPresetB(preset);
  try {
    sink += (long long)p.GetValidBlockRange().First();
  } catch (const Range<int16_t>::illegal&) {
  }
  g_sink = g_sink + sink;
}

void Exercise(QxIVSFF& r) {
  Getters(*r.GetPlay());
  if (r.GetSavedPlay()) Getters(*r.GetSavedPlay());
  int reads = 0;
  for (std::size_t b = 0; b < r.GetBlockCount() && reads < 64; ++b) {
    const auto& range = r.GetBlockIndex(int32_t(b)).PlayRange();
    if (range.IsEmpty()) continue;
    for (int64_t f = range.First(); f <= range.Last() && reads < 64; ++f, ++reads) {
      try {
        const uint8_t* p = r.ReadFrame(int32_t(b), int32_t(f));
        volatile uint8_t last = p[r.GetImageLength() - 1];
        (void)last;
      } catch (const kzvException&) {
      }
    }
  }
  for (int b = -1; b <= 17; ++b) {
    auto s = r.ReadTimeStamp(b, 0);
    if (!s.empty()) {
      volatile uint8_t last = s.back();
      (void)last;
    }
  }
}

void Exercise(vemRowFile& r) {
  Getters(*r.GetPlay());
  for (int32_t f = r.GetFirstFrame(), n = 0; n < 8; ++f, ++n) {
    try {
      r.ReadFrame(f);
    } catch (const kzvException&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/zen_fuzz_recording_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  ::close(fd);
  for (bool crc : {true, false}) {
    try {
      Recording rec = openRecording(path, crc, 1);
      std::visit([](auto& r) { Exercise(*r); }, rec);
    } catch (const kzvException&) {
    }
  }
  ::unlink(path);
  return 0;
}
