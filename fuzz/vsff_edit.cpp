// Edits and copies arbitrary bytes opened as a VSFF recording for writing:
// moves the trigger of every valid block by -2 to 2, normalises ranges taken
// from the input, copies the valid range with defect marking into a new file
// and opens the copy with the CRC check.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <string>
#include <vector>

#include "object/QxIVSFF.h"
#include "zen/calendar/calendar.h"
#include "writer/QxIVSFFW.h"

#include "scratch.h"
#include "vsff_checksums.h"

namespace {

// Zeroes the byte a point would fall on in a one-byte-per-sample frame.
class ByteMarker : public DefectMarker {
 public:
  explicit ByteMarker(uint32_t width) : width_(width) {}
  void Mark(uint8_t* frame, uint32_t length,
            const std::vector<Point2D<int>>& points) const override {
    for (const auto& p : points) {
      if (p.x < 0 || p.y < 0 || uint32_t(p.x) >= width_) continue;
      const uint64_t at = uint64_t(p.y) * width_ + uint64_t(p.x);
      if (at < length) frame[at] = 0;
    }
  }

 private:
  uint32_t width_;
};

int32_t Take(const uint8_t* data, size_t size, size_t at) {
  if (size < 4) return 0;
  int32_t v = 0;
  for (int i = 0; i < 4; ++i) v = int32_t(uint32_t(v) << 8 | data[(at + i) % size]);
  return v % 64;
}

bool WriteFile(const char* path, const uint8_t* data, size_t size) {
  const int fd = ::open(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  return done == size;
}

void Edit(const std::string& path, const std::string& copy, const uint8_t* data, size_t size) {
  QxIVSFF r(path, false, 3);
  for (std::size_t b = 0; b < r.GetBlockCount(); ++b) {
    for (int s = -2; s <= 2; ++s) {
      try {
        if (r.IsT3Series()) r.SetTriggerFrameT3(int32_t(b), s);
        else if (r.IsVqSeries()) r.SetTriggerFrameVq(int32_t(b), s);
        else if (r.IsZ8Series()) r.SetTriggerFrameZ8(int32_t(b), s);
        else if (!r.IsJoSeries()) r.SetTriggerFrameQx(int32_t(b), s);
      } catch (const kzvException&) {
      } catch (const Range<int32_t>::illegal&) {
      } catch (const zen::DateError&) {
        // a start time that is no calendar date cannot be moved
      }
    }
  }
  int32_t bb = Take(data, size, 0) % 17, fb = Take(data, size, 4), be = Take(data, size, 8) % 17,
          fe = Take(data, size, 12);
  (void)r.NormalizeRange(bb, fb, be, fe);

  if (BaseDefect* d = r.GetDefect()) d->AddPoint(Point2D<int>(Take(data, size, 16), 1, false));
  const Range<int32_t> all = r.GetPlay()->GetBlockRange(-1);
  if (all.IsEmpty()) return;
  ByteMarker marker(uint32_t(std::max(r.GetFsz()->GetWidth(), 0)));
  {
    QxIVSFFW w(copy);
    w.SetDefectMarker(&marker);
    w.CopyFrames(r, all.First(), all.Last());
  }
  QxIVSFF c(copy, true, 1);
  volatile int32_t sink = c.GetPlay()->GetTotalFrames();
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pathText = zen_fuzz::TempTemplate("zen_fuzz_edit_");
  char* path = pathText.data();
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  ::close(fd);
  const std::string copy = std::string(path) + ".copy.vsf";
  // Checksums made right: the edit's own CRC-checked reads take the input.
  std::vector<uint8_t> sealed(data, data + size);
  zen_fuzz::FixVsffChecksums(sealed);
  if (WriteFile(path, sealed.data(), sealed.size())) {
    try {
      Edit(path, copy, data, size);
    } catch (const kzvException&) {
    } catch (const Range<int32_t>::illegal&) {
    } catch (const Range<int16_t>::illegal&) {
    } catch (const zen::DateError&) {
    }
  }
  ::unlink(path);
  ::unlink(copy.c_str());
  return 0;
}
