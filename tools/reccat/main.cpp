// reccat [--no-crc] FILE BLOCK FRAME [--pgm | --stamp]: one frame's image
// bytes (or a 16-bit PGM of its samples, or its time-stamp record).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "Unpack.h"
#include "object/FrameTimeStamp.h"
#include "object/Recording.h"
#include "sections/QxPlay.h"
#include "zen/base/tool_main.h"

namespace {

enum class Mode { Bytes, Pgm, Stamp };

// Accepts a decimal number only if it takes up the whole string and fits 32 bits: "12x" and "" are
// refused. A number too long even for strtoll comes back as its limit, which the range test
// refuses too. On failure v keeps its value.
bool ParseInt(const char* s, int32_t& v) {
  char* end = nullptr;
  const long long x = std::strtoll(s, &end, 10);
  if (!*s || *end || x < INT32_MIN || x > INT32_MAX) return false;
  v = int32_t(x);
  return true;
}

// The result doubles as the exit code: 0 when all bytes went out, 1 on a short write.
int WriteBytes(const uint8_t* p, std::size_t n) {
  return std::fwrite(p, 1, n, stdout) == n ? 0 : 1;
}

int WritePgm(FrameLayout layout, unsigned maxval, int32_t w, int32_t h, const uint8_t* data,
             std::size_t length) {
  // Tested before the casts below, which would turn a negative size into a huge sample count.
  if (w <= 0 || h <= 0) {
    std::fprintf(stderr, "reccat: frame has no geometry\n");
    return 1;
  }
  std::vector<uint16_t> s;
  // Unpacking comes before the header is printed, so a refused frame leaves stdout empty.
  if (!UnpackSamples(layout, data, length, std::size_t(w) * std::size_t(h), s)) {
    std::fprintf(stderr, "reccat: frame is shorter than its layout\n");
    return 1;
  }
  std::printf("P5\n%d %d\n%u\n", w, h, maxval);
  std::vector<uint8_t> out(s.size() * 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A PGM sample may not exceed the maxval in the header, so larger ones are cut to it: with
    // 4095, a stored 5000 is written as 4095.
    const uint16_t v = s[i] > maxval ? uint16_t(maxval) : s[i];
    // With a maxval above 255, PGM stores two bytes per sample, high byte first: 0x03A5 goes out
    // as 03 A5.
    out[2 * i] = uint8_t(v >> 8);
    out[2 * i + 1] = uint8_t(v);
  }
  return WriteBytes(out.data(), out.size());
}

// Handles recordings addressed by block and frame. A stamp request is answered first and reads no
// image. For the image, the vq length check runs before the frame is read, and applies to raw
// bytes as well as to PGM.
int Cat(QxIVSFF& r, int32_t block, int32_t frame, Mode mode, const char*) {
  if (mode == Mode::Stamp) {
    auto s = r.ReadTimeStamp(block, frame);
    if (s.empty()) {
      std::fprintf(stderr, "reccat: no time stamp for block %d frame %d\n", block, frame);
      return 1;
    }
    // Sixteen bytes to a line, with a line break after the last byte as well: a 20-byte record
    // prints as 16 and 4.
    for (std::size_t i = 0; i < s.size(); ++i)
      std::printf("%02x%s", s[i], (i % 16 == 15 || i + 1 == s.size()) ? "\n" : " ");
    FrameTimeStamp t(s);
    const auto m = t.GetMinSecMsUs();
    const auto d = t.GetDayHour();
    std::printf("primary=%u %u %u %u\n", m.minute, m.second, m.millisecond, m.microsecond);
    std::printf("day_hour=%u %u %u\n", d.day, d.hour, d.quarter);
    std::printf("status_word=0x%04x\nstatus_number=%u\n", t.GetStatusWord(), t.GetStatusNumber());
    return 0;
  }
  const std::string series = r.SeriesName();
  const int16_t bits = r.GetFsz()->GetPixelBitLength();
  // A Vq frame is one packed stream of samples after the first line's
  // offset: a frame length too short for it is refused as the converters
  // refuse it, not written out cut.
  if (series == "vq" && (bits == 8 || bits == 10 || bits == 12)) {
    const BaseFsz& f = *r.GetFsz();
    const int64_t w = f.GetWidth(), h = f.GetLineCount();
    // Worked out in 64 bits so that an offset beyond the frame length gives a negative number,
    // which fails the test below, and does not wrap to a large one.
    const int64_t avail = int64_t(f.GetFrameLength()) - f.GetFirstLineOffset();
    const FrameLayout l = bits == 8 ? FrameLayout::Stream8 : bits == 12 ? FrameLayout::Stream12 : FrameLayout::Stream10;
    // For example, 1920 x 1080 samples of 10 bits need 2073600 / 4 * 5 = 2592000 bytes. Without a
    // valid size the need is 0, and WritePgm is left to report the missing geometry.
    const int64_t need = w > 0 && h > 0 ? int64_t(PackedBytes(l, std::size_t(w) * std::size_t(h))) : 0;
    if (avail < need) {
      std::fprintf(stderr,
                   "reccat: %s: frame length %u (PLAY section) leaves %lld bytes after the first line offset %d; "
                   "the %lld x %lld frame of %d-bit samples needs %lld\n",
                   r.GetPath().c_str(), f.GetFrameLength(), static_cast<long long>(avail), f.GetFirstLineOffset(),
                   static_cast<long long>(w), static_cast<long long>(h), int(bits), static_cast<long long>(need));
      return 1;
    }
  }
  const uint8_t* p = r.ReadFrame(block, frame);
  const std::size_t n = r.GetImageLength();
  if (mode == Mode::Bytes) return WriteBytes(p, n);
  const std::string device = r.GetGen()->GetDeviceType();
  // The layout for every series not named below: 10-bit samples in groups of 32, with 1023 as the
  // largest value.
  FrameLayout layout = FrameLayout::Groups10;
  unsigned maxval = 1023;
  if (series == "t3" && device == "vqe3") layout = FrameLayout::Bytes4;
  else if (series == "jo") layout = FrameLayout::Bytes4;
  else if (series == "z8") {
    layout = FrameLayout::Le16;
    if (bits == 12) maxval = 4095;
  } else if (series == "vq") {
    // The same choice as in the length check above, so the two have to be changed together. A
    // depth other than 8 or 12 is read as 10-bit.
    layout = bits == 8 ? FrameLayout::Stream8 : bits == 12 ? FrameLayout::Stream12 : FrameLayout::Stream10;
    if (bits == 12) maxval = 4095;
  }
  return WritePgm(layout, maxval, r.GetFsz()->GetWidth(), r.GetFsz()->GetHeight(), p, n);
}

// Raw image files are read by frame number alone; the block argument is ignored. Their one-byte
// samples are widened to 10 bits for PGM, hence the maxval of 1023.
int Cat(vemRowFile& r, int32_t, int32_t frame, Mode mode, const char*) {
  if (mode == Mode::Stamp) {
    std::fprintf(stderr, "reccat: raw image files carry no time stamps\n");
    return 1;
  }
  const uint8_t* p = r.ReadFrame(frame);
  if (mode == Mode::Bytes) return WriteBytes(p, r.GetFrameLength());
  return WritePgm(FrameLayout::Bytes4, 1023, r.GetFsz()->GetWidth(), r.GetFsz()->GetHeight(), p,
                  r.GetFrameLength());
}

int Cat(MagazineRecording& r, int32_t block, int32_t frame, Mode mode, const char* path) {
  if (mode == Mode::Stamp) {
    std::fprintf(stderr, "reccat: magazine scenes carry no time stamps\n");
    return 1;
  }
  // A scene has only block 0. Another block gives a null pointer here and so ends in the same
  // message as a frame that cannot be read.
  const uint8_t* p = block == 0 ? r.ReadFrame(frame) : nullptr;
  if (!p) {
    std::fprintf(stderr, "reccat: %s: scene %d has no frame %d in block %d\n", path, r.CurrentScene(),
                 frame, block);
    return 1;
  }
  const std::size_t n = std::size_t(r.FrameLength());
  if (mode == Mode::Bytes) return WriteBytes(p, n);
  return WritePgm(FrameLayout::Bytes4, 1023, r.GetFsz()->GetWidth(), r.GetFsz()->GetHeight(), p, n);
}

}  // namespace

// Only the payload goes to stdout; notices and errors go to stderr, so output redirected to a file
// stays unmixed. Returns 2 for bad usage, 1 for a failure, otherwise what Cat returns.
static int RunTool(int argc, char** argv) {
  bool crc = true;
  Mode mode = Mode::Bytes;
  std::vector<const char*> pos;
  bool bad = false;
  int32_t scene = 0;
  // Options may stand anywhere among the three positional arguments. Anything else starting with
  // two dashes is an error, which also catches --scene without a value and a second mode: after
  // --pgm, --stamp no longer matches its own branch. A single dash is let through, so -1 reaches
  // ParseInt as a number.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--no-crc") == 0) crc = false;
    else if (std::strcmp(a, "--scene") == 0 && i + 1 < argc) bad = !ParseInt(argv[++i], scene) || bad;
    else if (std::strcmp(a, "--pgm") == 0 && mode == Mode::Bytes) mode = Mode::Pgm;
    else if (std::strcmp(a, "--stamp") == 0 && mode == Mode::Bytes) mode = Mode::Stamp;
    else if (a[0] == '-' && a[1] == '-') bad = true;
    else pos.push_back(a);
  }
  int32_t block = 0, frame = 0;
  if (bad || pos.size() != 3 || !ParseInt(pos[1], block) || !ParseInt(pos[2], frame)) {
    std::fprintf(stderr, "usage: reccat [--no-crc] FILE BLOCK FRAME [--scene K] [--pgm | --stamp] > OUT\n");
    return 2;
  }
  try {
    Recording rec = openRecording(pos[0], crc, 1);
    // The scene has to be selected before Cat reads a frame. For other recordings, scene 0 is the
    // same as leaving the option out, and any other number is refused.
    if (auto* m = std::get_if<std::unique_ptr<MagazineRecording>>(&rec)) {
      (*m)->SelectScene(scene);
    } else if (scene != 0) {
      std::fprintf(stderr, "reccat: %s is not a magazine: it has no scene %d\n", pos[0], scene);
      return 1;
    }
    // What the reader corrected or left aside, as the other readers say it.
    for (const std::string& note : ReaderNotices(rec))
      std::fprintf(stderr, "reccat: warning: %s: %s\n", pos[0], note.c_str());
    // The type of reader held in rec picks the Cat overload. rec outlives the call, so the reader
    // exists until its frame has been written.
    return std::visit([&](auto& r) { return Cat(*r, block, frame, mode, pos[0]); }, rec);
  } catch (const kzvException& e) {
    // The file is named unless the message names it already.
    const std::string file = pos[0];
    const std::string in = e.GetMessage().find(file) == std::string::npos ? " in " + file : std::string();
    std::fprintf(stderr, "reccat: error %d (%s line %d): %s%s\n", e.GetCode(), e.GetSourceFile(),
                 e.GetLine(), e.What(), in.c_str());
    if (const std::string why = RefusalReason(e); !why.empty())
      std::fprintf(stderr, "reccat: %s\n", why.c_str());
    if (const std::string end = FrameBeyondEndText(e, pos[0], frame); !end.empty())
      std::fprintf(stderr, "reccat: %s\n", end.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reccat: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "reccat: unknown failure\n");
  }
  // Reached only after one of the handlers above has printed its message.
  return 1;
}

int main(int argc, char** argv) {
  return zen::GuardedMain("reccat", [&] { return RunTool(argc, argv); });
}
