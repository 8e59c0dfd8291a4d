// Opens arbitrary bytes as a recording (CRC check on and off, checksums made
// right first), reads every
// frame of every play range up to a cap, asks for time stamps of blocks -1 to
// 17 and calls the getters recinfo prints.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "object/Recording.h"
#include "sections/JoPlay.h"
#include "sections/VqPlay.h"

#include "scratch.h"
#include "vsff_checksums.h"

namespace {

// Volatile, so the compiler must store the sums and cannot drop the getter calls that feed them.
volatile long long g_sink = 0;

// Runs on the play section of the three recording kinds. The getters outside a try block are
// expected not to throw: a kzvException from one would end the whole exercise of this opening.
void Getters(const BasePlay& p) {
  long long sink = 0;
  sink += (long long)p.GetTotalFrames() + (long long)p.GetNumBlocks() + (long long)p.GetNumPlayBlocks() + (long long)p.GetUsedBlockCount();
  // Every value getter recinfo prints.
#define G(name) sink += (long long)(p.name())
  // The macro casts to long long so that flags, codes and numbers can go into one sum; the total
  // itself has no meaning.
  G(GetTag); G(GetSize); G(GetVersion); G(GetSceneNumber); G(GetTimeBase); G(GetRecMethod);
  G(GetAutoExposure); G(GetTriggerSelect); G(GetTriggerValue); G(GetLutSel); G(GetShutterCode);
  G(GetShutterSpeed); G(GetShutterNumerator); G(GetShutterDenominator); G(GetSensorTemp);
  G(GetCameraSN); G(IsMultiBlock); G(IsTriggerMode4); G(GetExposureTimming); G(GetAEMode);
  G(GetAERateLow); G(GetAERateHigh); G(GetAELevel); G(GetAEMarea); G(GetExposureTimming2);
  G(GetDresMode); G(GetExposureTimmingCode); G(ExposureTimmingCode); G(GetBBSel);
  G(GetImageTrigMode); G(GetImageTrigLevel); G(GetLiveRotate); G(GetLiveFlip); G(GetColorType);
  G(GetESTMode); G(GetESTModeVq); G(GetESTModeJ1EST1Polar); G(GetESTModeJ3EST2Polar);
  G(GetWhiteBalance); G(GetGain); G(GetEnhance); G(GetGamma); G(GetKnee); G(GetChroma);
  G(IsMatrixCorrect); G(IsIISupported); G(GetIIGate); G(GetIIExposure); G(GetIIExposureInterval);
  G(GetIIExposureCount); G(GetIIGain); G(GetIIFlags); G(GetIIProtect); G(GetIIAutoShutDown);
  G(GetIIWarningLevel); G(GetIIProtectLevel); G(GetIITimeoutProtect); G(IsESTModeValid);
  G(GetVqByte1); G(GetVqByte2); G(GetTimeStampStatus); G(GetExpPhase); G(CheckModeFlags);
  G(IsTriggerReset); G(IsESTActive); G(IsAEST);
#undef G
  for (int preset = 0; preset <= 5; ++preset) sink += (long long)p.GetWBPresetG(preset);
  // Goes past both ends on purpose, from -1 to 17. The plain getters must cope with such a block,
  // while GetBlockRange may refuse it by throwing.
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

// The three Exercise overloads are picked by the type openRecording returned. This one covers
// block-based recordings: sections first, then frames, then time stamps.
void Exercise(QxIVSFF& r) {
  Getters(*r.GetPlay());
  // The saved play section, like the defect and exposure-time sections below, may be absent and is
  // null then.
  if (r.GetSavedPlay()) Getters(*r.GetSavedPlay());
  long long sink = (long long)r.HasTimeStamps() + (long long)r.GetTimeStampSize() +
                   (long long)r.GetImageLength() + (long long)r.GetGen()->GetDeviceType().size();
  const BaseFsz& f = *r.GetFsz();
  sink += (long long)f.GetWidth() + (long long)f.GetHeight() + (long long)f.GetPixelBitLength() +
          (long long)f.GetPackingCode() + (long long)f.GetFirstLineOffset();
  // The cast yields null for another kind of play section, which skips the getters only this kind
  // has.
  if (auto* vq = dynamic_cast<const VqPlay*>(r.GetPlay()))
    sink += (long long)vq->GetHeadKind() + (long long)vq->IsFineExposure() +
            (long long)vq->IsVariableFrameRate() + (long long)vq->GetExposureOffset() +
            (long long)vq->UsesAETiming();
  if (auto* jo = dynamic_cast<const JoPlay*>(r.GetPlay())) sink += (long long)jo->GetShutterIndex();
  if (const BaseDefect* d = r.GetDefect()) {
    sink += (long long)d->GetCount() + (long long)d->GetRefWidth() + (long long)d->GetRefHeight();
    for (const auto& pt : d->GetPoints()) sink += (long long)pt.x + (long long)pt.y;
  }
  if (const BaseETime* e = r.GetETime()) {
    // The count can come from mutated bytes, so the cap of 4096 keeps one input from taking too
    // long.
    for (int32_t i = 0; i < e->GetRecordCount() && i < 4096; ++i) {
      int32_t first, last, num, den;
      e->GetRecord(i, first, last, num, den);
      sink += (long long)first + (long long)last + (long long)num + (long long)den;
    }
  }
  g_sink = g_sink + sink;
  int reads = 0;
  // The cap of 64 is shared by the blocks: if the first has 60 frames, 4 remain for the next.
  // Frames that throw count as well, since the counter moves in the loop header.
  for (std::size_t b = 0; b < r.GetBlockCount() && reads < 64; ++b) {
    const auto& range = r.GetBlockIndex(int32_t(b)).PlayRange();
    // Must come before First and Last, which have no meaning for an empty range.
    if (range.IsEmpty()) continue;
    // The counter is 64 bits wide because Last may be the largest 32-bit value; a 32-bit counter
    // would overflow on the step past it.
    for (int64_t f = range.First(); f <= range.Last() && reads < 64; ++f, ++reads) {
      try {
        const uint8_t* p = r.ReadFrame(int32_t(b), int32_t(f));
        // Touching the last byte lets the sanitizer notice a buffer shorter than the stated image
        // length; volatile keeps the read from being removed.
        volatile uint8_t last = p[r.GetImageLength() - 1];
        (void)last;
      } catch (const kzvException&) {
      }
    }
  }
  for (int b = -1; b <= 17; ++b) {
    auto s = r.ReadTimeStamp(b, 0);
    // An empty result means no stamp, and back() on an empty container is undefined.
    if (!s.empty()) {
      volatile uint8_t last = s.back();
      (void)last;
    }
  }
}

void Exercise(vemRowFile& r) {
  Getters(*r.GetPlay());
  // Counted in 64 bits: the header's first frame may be the largest 32-bit one.
  const int64_t first = r.GetFirstFrame();
  // Tries up to 8 frames and stops at the 32-bit limit: starting at 2147483646 it reads two.
  // Frames the file does not hold may throw, and the loop goes on.
  for (int64_t f = first; f < first + 8 && f <= INT32_MAX; ++f) {
    try {
      r.ReadFrame(int32_t(f));
    } catch (const kzvException&) {
    }
  }
}

void Exercise(MagazineRecording& r) {
  Getters(*r.GetPlay());
  // Covers two frames before 0 and six from 0 on. There is no try here, so an exception would also
  // skip the scene list.
  for (int32_t f = -2; f < 6; ++f) r.ReadFrame(f);
  (void)r.SceneListText();
}

}  // namespace

namespace {

// Opens without O_CREAT, so the file must exist already; mkstemp makes it. O_TRUNC matters because
// the same path is written twice, and bytes of a longer earlier content must not remain. Gives
// true only if everything was written, which includes an empty vector.
bool WriteAll(const char* path, const std::vector<uint8_t>& bytes) {
  const int fd = ::open(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  ::close(fd);
  return done == bytes.size();
}

void OpenAndExercise(const char* path, bool crc) {
  try {
    // Declared inside the try block, so the recording is destroyed before the caller rewrites or
    // unlinks the file.
    Recording rec = openRecording(path, crc, 1);
    // The generic lambda is compiled for the alternatives of the variant, so a new recording kind
    // needs its own Exercise overload or the build fails.
    std::visit([](auto& r) { Exercise(*r); }, rec);
  } catch (const kzvException&) {
  }
}

}  // namespace

// The input with its checksums made right (so the CRC check lets the mutated
// fields through), opened with the check on and off; the input as it is,
// when that differs, with the check on (the refusal of a broken checksum).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pathText = zen_fuzz::TempTemplate("zen_fuzz_recording_");
  char* path = pathText.data();
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  ::close(fd);
  std::vector<uint8_t> bytes(data, data + size);
  // Changes the bytes in place, which is why the last step makes a fresh copy from data. Without a
  // change that step is skipped, as it would repeat the first opening.
  const bool fixed = zen_fuzz::FixVsffChecksums(bytes);
  if (WriteAll(path, bytes))
    for (bool crc : {true, false}) OpenAndExercise(path, crc);
  if (fixed && WriteAll(path, std::vector<uint8_t>(data, data + size))) OpenAndExercise(path, true);
  ::unlink(path);
  return 0;
}
