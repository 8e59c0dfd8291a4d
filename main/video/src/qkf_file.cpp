// QKF recordings: header scan by offset, frame reading and development.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(ZEN_QKF_AVX2)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>

#include "zen/base/byteorder.h"
#include "zen/base/wholefile.h"
#include "zen/imaging/routines.h"
#include "zen/video/qkf_source.h"

#include "qkf_rows.h"

namespace zen::video {

namespace qkf_rows {
// The probe runs on the first call and its answer is kept in a static. AVX2, FMA and F16C must all
// be present for a true result.
bool HaveAvx2() {
#if defined(ZEN_QKF_AVX2)
  // F16C from CPUID leaf 1 (ECX bit 29): not every compiler's
  // __builtin_cpu_supports knows that feature's name.
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool f16c = __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_F16C) != 0;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
  }();
  return have;
#else
  return false;
#endif
}
#if !defined(ZEN_QKF_AVX2)
int EstimateRowAvx2(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                    const uint8_t*, bool, int c, int, uint8_t*, uint8_t*) {
  return c;
}
int OutputRowAvx2(const uint8_t*, const uint8_t*, const uint8_t*, const float*, const bool*, int c, int, uint8_t*) {
  return c;
}
int GreenRowAvx2(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t, int c, int, uint8_t*) {
  return c;
}
int ColumnSumAvx2(const uint8_t*, const uint8_t*, const uint8_t*, int c, int, uint16_t*) { return c; }
int BoxMeanRowAvx2(const uint16_t*, int c, int, uint8_t*) { return c; }
#endif
}  // namespace qkf_rows

namespace {
// developFast reads this once per frame, so a change takes effect with the next frame developed.
// It governs the AVX2 rows alone; the 128-bit loops run regardless.
std::atomic<bool> gQkfWide{true};
}  // namespace

void SetQkfDevelopWide(bool allowed) { gQkfWide = allowed; }

namespace {

// The 12 prefix bytes of a type 2 chunk lie between its header and its body and are not counted in
// its size field. The 384 bytes ahead of the pixels in frame and dark chunks are counted.
constexpr uint64_t kFileHeader = 16, kChunkHeader = 16, kType2Prefix = 12, kFrameInfo = 384;
constexpr int32_t kSettingsBytes = 1024;
constexpr int32_t kLayoutBCameraBytes = 156;

std::string At(uint64_t pos) { return "chunk at offset " + std::to_string(pos); }

// Returns -1 so that Create and ReadHeader can store the reason and leave in one statement; error
// may be null.
int Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return -1;
}

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(load_le32(p)); }

#if CV_SIMD128
// Sixteen bytes times k, rounded half to even and held to 0..255: a white
// balance table as arithmetic, so the last step needs no byte lookups.
inline cv::v_uint8x16 ScaleBytes(const cv::v_uint8x16& v, const cv::v_float32x4& k) {
  cv::v_uint16x8 a, b;
  cv::v_expand(v, a, b);
  cv::v_uint32x4 a0, a1, b0, b1;
  cv::v_expand(a, a0, a1);
  cv::v_expand(b, b0, b1);
  // The bytes were widened to 32 bits for the float product. The two packs then narrow with
  // saturation: 200 x 1.6 gives 320, which survives the 16-bit pack and becomes 255 in the
  // unsigned one.
  auto s = [&](const cv::v_uint32x4& x) { return cv::v_round(cv::v_cvt_f32(cv::v_reinterpret_as_s32(x)) * k); };
  return cv::v_pack_u(cv::v_pack(s(a0), s(a1)), cv::v_pack(s(b0), s(b1)));
}
#endif

}  // namespace

TQKSCFILECAM::TQKSCFILECAM() = default;

TQKSCFILECAM::~TQKSCFILECAM() {
  if (fd_ >= 0) ::close(fd_);
}

// Only marks the tables as stale; the picture already in output_ stays as it is until another
// frame is read. With preset 4 the tables come from the means of the first colour frame developed
// afterwards and are kept for the frames that follow.
void TQKSCFILECAM::setWhiteBalance(int preset) {
  wb_ = preset;
  built_ = false;
}

void TQKSCFILECAM::setCustomWhite(int red, int green, int blue) {
  custom_ = {red, green, blue};
  built_ = false;
}

// Reads exactly n bytes or fails. It needs fileSize_ to be set already, and uses pread, so no file
// position is shared between calls.
bool TQKSCFILECAM::readAt(uint64_t offset, void* dst, size_t n) {
  // Written as a subtraction because offset + n could wrap round for a huge offset; the first test
  // keeps the subtraction from going below zero.
  if (offset > fileSize_ || n > fileSize_ - offset) return false;
  auto* p = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    // Zero here means the file became shorter after its size was taken, which counts as a failure
    // just like a read error.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// Returns 0 with the first frame already developed, or -1 with the reason in error. A recording
// opened earlier is closed first. If the header is refused, the descriptor stays in fd_ until the
// next Create or the destructor closes it.
int TQKSCFILECAM::Create(const std::string& path, std::string* error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Checked before the open, which on a FIFO would wait for a writer.
  if (ExistsButIsNotRegularFile(path)) return Fail(error, path + ": not a regular file");
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return Fail(error, path + ": " + std::strerror(errno));
  struct stat st {};
  // Asked of the open descriptor, so the answer concerns the file actually opened even if the path
  // was replaced after the first check. The size must come from here before ReadHeader, since
  // readAt checks its bounds against it.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(error, path + ": not a regular file");
  fileSize_ = static_cast<uint64_t>(st.st_size);
  fileName_ = path;
  return ReadHeader(error);
}

// Takes a whole settings block of kSettingsBytes. A value outside its range is replaced by a
// default instead of refusing the file: a chroma of 250 becomes 100, which leaves the colours
// alone. Fields that the block's version does not cover keep what they had.
void TQKSCFILECAM::applySettings(const uint8_t* b) {
  // The version is the two bytes' decimal texts joined: 7 and 0 make 70.
  settingsVersion_ = std::stoi(std::to_string(b[0]) + std::to_string(b[1]));
  // Rotation is read for every version; the development settings need version 70 and the dark
  // frame switch needs 71.
  const int32_t rot = I32(b + 136);
  rotation_ = (rot == 0 || rot == 90 || rot == 180 || rot == 270) ? rot : 0;
  if (settingsVersion_ >= 70) {
    const int32_t c = I32(b + 53), g = I32(b + 57), w = I32(b + 61), e = I32(b + 65);
    chroma_ = c >= 0 && c <= 200 ? c : 100;
    gamma_ = g >= 0 && g <= 2 ? g : 0;
    wb_ = w >= 0 && w <= 5 ? w : 2;
    enhance_ = e >= 0 && e <= 4 ? e : 2;
  }
  if (settingsVersion_ >= 71) darkOn_ = I32(b + 128) == 137;
}

// Walks the chunks from the end of the file header to the first frame chunk, then checks the
// geometry, loads the dark frame, works out the frame range and develops the first frame.
// Recording information must come before the first frame, and for layout B camera information must
// come before that.
int TQKSCFILECAM::ReadHeader(std::string* error) {
  uint8_t h[kFileHeader];
  if (!readAt(0, h, sizeof h) || std::memcmp(h, "QKSC", 4) != 0) return Fail(error, "not a QKF file");

  bool haveRange = false, haveFirstFrame = false;
  // Held in 64 bits so that the window and range arithmetic further down cannot overflow on
  // extreme 32-bit values from the file.
  int64_t first = 0, last = 0;
  std::vector<uint8_t> camera;  // the camera-information body (its first 156 bytes)
  int32_t cameraSize = -1;
  std::string model;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint64_t darkAt = 0;
  int32_t darkSize = -1;

  uint64_t pos = kFileHeader;
  // Since a negative size is refused, pos grows by at least the 16 header bytes a turn, so even
  // empty chunks cannot stall the loop. A type 5 chunk of 1024 bytes at offset 16 leads on to 16 +
  // 16 + 1024 = 1056.
  while (!haveFirstFrame) {
    uint8_t c[kChunkHeader];
    if (!readAt(pos, c, sizeof c)) return Fail(error, "no first frame before the end of the file (offset " + std::to_string(pos) + ")");
    const int32_t type = I32(c + 4), size = I32(c + 8);
    if (size < 0) return Fail(error, At(pos) + ": negative size " + std::to_string(size));
    const uint64_t body = pos + kChunkHeader + (type == 2 ? kType2Prefix : 0);
    // Checked for all types before their bodies are touched. The first frame must therefore be
    // complete too, not merely have a header.
    if (body + uint64_t(size) > fileSize_)
      return Fail(error, At(pos) + " (type " + std::to_string(type) + ", " + std::to_string(size) + " bytes) runs past the end");
    switch (type) {
      case 1: {
        // Eight bytes are the least that reach the colour flag at offset 7.
        if (size < 8) return Fail(error, At(pos) + ": camera information of " + std::to_string(size) + " bytes");
        camera.assign(size_t(std::min<int32_t>(size, kLayoutBCameraBytes)), 0);
        if (!readAt(body, camera.data(), camera.size())) return Fail(error, At(pos) + ": read error");
        // The full size is kept beside the shortened copy, so the layout B branch can tell whether
        // the fields up to offset 151 were really there.
        cameraSize = size;
        model.assign(reinterpret_cast<const char*>(camera.data() + 5), 2);
        colour_ = camera[7] == 'C';
        break;
      }
      case 2: {
        uint8_t prefix[kType2Prefix];
        if (!readAt(pos + kChunkHeader, prefix, sizeof prefix)) return Fail(error, At(pos) + ": read error");
        first = I32(prefix + 4);
        last = I32(prefix + 8);
        if (size < 8) return Fail(error, At(pos) + ": recording information of " + std::to_string(size) + " bytes");
        // 136 bytes reach the end of the eight 16-bit time fields that start at offset 120. The
        // earlier test for 8 bytes covers the layout number at offset 4, and the one for 60 covers
        // the rate at offset 52.
        std::vector<uint8_t> info(size_t(std::min<int32_t>(size, 136)));
        if (!readAt(body, info.data(), info.size())) return Fail(error, At(pos) + ": read error");
        const int32_t layout = I32(&info[4]);
        if (layout == 0 || layout == 1) {
          if (size < 60) return Fail(error, At(pos) + ": recording information of " + std::to_string(size) + " bytes");
          // Rows come before columns in the file: top, left, bottom, right. The layout B fields
          // follow the same order.
          y0 = I32(&info[28]);
          x0 = I32(&info[32]);
          y1 = I32(&info[36]);
          x1 = I32(&info[40]);
          rate_ = I32(&info[52]);
          // The recording time only when the whole SYSTEMTIME is there.
          hasTime_ = size >= 136;
          if (hasTime_) {
            const uint8_t* t = &info[120];
            time_ = {load_le16(t), load_le16(t + 2), load_le16(t + 4), load_le16(t + 6),
                     load_le16(t + 8), load_le16(t + 10), load_le16(t + 12), load_le16(t + 14)};
          }
        } else {
          if (cameraSize < kLayoutBCameraBytes)
            return Fail(error, At(pos) + ": layout B needs camera information of at least 156 bytes before it");
          // In layout B the window and the rate are unsigned 16-bit values in the camera
          // information, and no recording time is taken.
          y0 = load_le16(&camera[142]);
          x0 = load_le16(&camera[144]);
          y1 = load_le16(&camera[146]);
          x1 = load_le16(&camera[148]);
          rate_ = load_le16(&camera[150]);
          hasTime_ = false;
        }
        haveRange = true;
        break;
      }
      case 3:
        // Only the place is noted. Whether the dark frame is wanted depends on a settings chunk
        // that may still follow, and checking it needs the window.
        darkAt = body;
        darkSize = size;
        break;
      case 4:
        if (!haveRange) return Fail(error, "no recording information before the first frame");
        // frameArea_ points at the first frame's chunk header, not its pixels, and the stride
        // includes that header. For 1280 x 1024 pixels plus 384 bytes the size is 1311104 and the
        // stride 1311120. ReadFrame finds later frames by multiplying, without walking chunks.
        frameArea_ = pos;
        stride_ = uint64_t(size) + kChunkHeader;
        frameDataSize_ = size;
        haveFirstFrame = true;
        break;
      case 5:
        // A block of another size is skipped like an unknown chunk. When several blocks precede
        // the first frame, they are applied in turn, so later values replace earlier ones.
        if (size == kSettingsBytes) {
          uint8_t block[kSettingsBytes];
          if (!readAt(body, block, sizeof block)) return Fail(error, At(pos) + ": read error");
          applySettings(block);
        }
        break;
      default:
        break;
    }
    if (!haveFirstFrame) pos = body + uint64_t(size);
  }

  // The sensor window.
  if (x1 < x0 || y1 < y0) return Fail(error, "window (" + std::to_string(x0) + ", " + std::to_string(y0) + ")-(" +
                                               std::to_string(x1) + ", " + std::to_string(y1) + ") is reversed");
  // The corners are inclusive, so columns 0 to 1279 make a width of 1280.
  const int64_t w = x1 - x0 + 1, hgt = y1 - y0 + 1;
  // At least 2 x 2 pixels keeps the divisor w * h / 4 of the channel means from being zero. The
  // side limits are tested before the product, which bounds the buffers allocated from it.
  if (w < 2 || hgt < 2 || w > 65535 || hgt > 65535 || w * hgt > 100'000'000)
    return Fail(error, "window of " + std::to_string(w) + " x " + std::to_string(hgt) + " pixels");
  width_ = int(w);
  height_ = int(hgt);
  window_ = {int(x0), int(y0), int(x1), int(y1)};
  // A frame chunk may be larger than this; the surplus is passed over by the stride and never read
  // into data_.
  if (uint64_t(frameDataSize_) < kFrameInfo + uint64_t(w * hgt))
    return Fail(error, "first frame of " + std::to_string(frameDataSize_) + " bytes, " +
                           std::to_string(kFrameInfo + uint64_t(w * hgt)) + " needed");

  // The dark frame: the full sensor, 1280 x 1024 for model 13.
  if (model == "13") {
    darkWidth_ = 1280;
    darkHeight_ = 1024;
  }
  if (darkSize >= 0) {
    const uint64_t need = kFrameInfo + uint64_t(darkWidth_) * uint64_t(darkHeight_);
    // A dark frame that is too short refuses the file even when subtraction is switched off.
    if (uint64_t(darkSize) < need)
      return Fail(error, "dark frame of " + std::to_string(darkSize) + " bytes, " + std::to_string(need) + " needed");
    if (darkOn_) {
      // The development steps index the dark frame by window position with no check of their own,
      // so the window has to lie inside it.
      if (x0 < 0 || y0 < 0 || x1 >= darkWidth_ || y1 >= darkHeight_)
        return Fail(error, "window outside the " + std::to_string(darkWidth_) + " x " + std::to_string(darkHeight_) +
                               " dark frame");
      dark_.resize(size_t(darkWidth_) * size_t(darkHeight_));
      if (!readAt(darkAt + kFrameInfo, dark_.data(), dark_.size())) return Fail(error, "dark frame: read error");
    }
  }
  if (dark_.empty()) darkOn_ = false;  // nothing to subtract

  // The range: as recorded, up to the last frame the file holds whole.
  if (last < first) return Fail(error, "last frame " + std::to_string(last) + " before first frame " + std::to_string(first));
  // Rounds down, so a frame cut off at the end is not counted. With frames 0..99 recorded and room
  // for 60 and a half, the last frame becomes 59.
  const uint64_t whole = (fileSize_ - frameArea_) / stride_;
  if (whole == 0) return Fail(error, "no complete frame");
  first_ = int(first);
  // Frame numbers may be negative: first -100 with 50 whole frames ends at -51. The minimum with
  // last, itself a 32-bit value, keeps the result within an int.
  last_ = int(std::min<int64_t>(last, first + int64_t(std::min<uint64_t>(whole, uint64_t(INT32_MAX))) - 1));
  data_.resize(size_t(kFrameInfo) + size_t(w * hgt));
  // Developing a frame here proves that the file is readable and gives output_ the size that
  // QkfSource::open reports.
  return ReadFrame(first_, error) ? 0 : -1;
}

// Finds the frame by arithmetic, loads it into data_ and develops it into output_. On failure
// output_ still holds the last frame developed.
bool TQKSCFILECAM::ReadFrame(int n, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "frame " + std::to_string(n) + ": " + why;
    return false;
  };
  // The stride stays zero until a header has been scanned, so this also covers a reader whose
  // first Create failed early.
  if (fd_ < 0 || stride_ == 0) return fail("no recording open");
  if (n < first_ || n > last_)
    return fail("outside " + std::to_string(first_) + ".." + std::to_string(last_));
  // Subtracting in 64 bits suits negative numbering: with first_ -100, frame -98 lies two strides
  // into the frame area.
  const uint64_t pos = frameArea_ + uint64_t(int64_t(n) - first_) * stride_;
  uint8_t h[kChunkHeader];
  if (!readAt(pos, h, sizeof h)) return fail("header past the end of the file");
  const int32_t size = I32(h + 8);
  // The position assumes equal frames, so a different size means the stride no longer lands on
  // frame chunks and the pixels would be wrong.
  if (size != frameDataSize_)
    return fail("pixel data of " + std::to_string(size) + " bytes, the first frame has " + std::to_string(frameDataSize_));
  if (!readAt(pos + kChunkHeader, data_.data(), data_.size())) return fail("pixels past the end of the file");
  decode();
  return true;
}

// Builds one lookup table per channel, in the order red, green, blue, from the chosen white and
// its largest component. Runs when the tables are stale, after the channel means of the current
// frame are known, because preset 4 uses them as its white.
void TQKSCFILECAM::buildTables() {
  int white[3];
  switch (wb_) {
    case 1: white[0] = 222; white[1] = 127; white[2] = 80; break;
    case 2: white[0] = 180; white[1] = 141; white[2] = 95; break;
    case 3: white[0] = 191; white[1] = 220; white[2] = 112; break;
    case 4: white[0] = means_[0]; white[1] = means_[1]; white[2] = means_[2]; break;
    case 5: white[0] = custom_[0]; white[1] = custom_[1]; white[2] = custom_[2]; break;
    // Equal components with the same maximum give a scale factor of 1 for all three channels.
    default: white[0] = white[1] = white[2] = 255; break;
  }
  const int m = std::max({white[0], white[1], white[2]});
  for (int c = 0; c < 3; ++c) tables_[size_t(c)] = BayerTable(white[c], m);
  built_ = true;
  // Each table as a scale factor, kept only when it reproduces all 256
  // entries: there are no others to get wrong.
  tablesAsScale_ = false;
#if CV_SIMD128
  bool exact = true;
  for (size_t c = 0; c < 3; ++c) {
    // The largest component over this channel's own: preset 2 has 180, 141 and 95, so red gets 1,
    // green about 1.277 and blue about 1.895. The inner maximums keep a zero white from dividing
    // by zero.
    tableScale_[c] = float(double(std::max(m, 1)) / double(std::max(white[c], 1)));
    tableIdentity_[c] = true;
    for (int i = 0; i < 256; ++i) tableIdentity_[c] = tableIdentity_[c] && tables_[c][size_t(i)] == i;
    const cv::v_float32x4 k = cv::v_setall_f32(tableScale_[c]);
    alignas(16) uint8_t in[16], got[16];
    // Runs the 256 possible bytes through ScaleBytes in 16 blocks and compares them with the
    // table. One differing entry in any channel sends the output of all three back to table
    // lookups.
    for (int i = 0; i < 256; i += 16) {
      for (int j = 0; j < 16; ++j) in[j] = uint8_t(i + j);
      cv::v_store(got, ScaleBytes(cv::v_load(in), k));
      exact = exact && std::memcmp(got, tables_[c].data() + i, 16) == 0;
    }
  }
  tablesAsScale_ = exact;
#endif
}

// The plain per-pixel development, kept as the measure of the fast one.
void TQKSCFILECAM::developReference(cv::Mat& out) {
  const int w = width_, h = height_;
  const uint8_t* px = data_.data() + kFrameInfo;
  mosaic_.resize(size_t(w) * size_t(h));
  // 1. The raw window, less the dark frame.
  if (darkOn_) {
    for (int r = 0; r < h; ++r) {
      // The dark frame covers the full sensor, so the window's corner is added: for a corner at
      // column 320, row 256 and a dark width of 1280, the first row starts at 256 x 1280 + 320 =
      // 328000.
      const uint8_t* d = dark_.data() + size_t(r + window_[1]) * size_t(darkWidth_) + size_t(window_[0]);
      uint8_t* o = mosaic_.data() + size_t(r) * size_t(w);
      const uint8_t* s = px + size_t(r) * size_t(w);
      // extraDark_ comes off together with the dark value, and a result below zero becomes 0
      // instead of wrapping to a bright byte.
      for (int c = 0; c < w; ++c) o[c] = uint8_t(std::max(0, int(s[c]) - int(d[c]) - extraDark_));
    }
  } else {
    std::memcpy(mosaic_.data(), px, mosaic_.size());
  }
  if (!colour_) {
    out.create(h, w, CV_8UC3);
    for (int r = 0; r < h; ++r) {
      uint8_t* o = out.ptr<uint8_t>(r);
      const uint8_t* s = mosaic_.data() + size_t(r) * size_t(w);
      for (int c = 0; c < w; ++c) o[3 * c] = o[3 * c + 1] = o[3 * c + 2] = s[c];
    }
  } else {
    // 2. Channel means of the GRBG mosaic: G R on even rows, B G on odd rows.
    uint64_t sum[3] = {0, 0, 0};  // red, green, blue
    for (int r = 0; r < h; ++r) {
      const uint8_t* s = mosaic_.data() + size_t(r) * size_t(w);
      uint32_t even = 0, odd = 0;
      int c = 0;
      for (; c + 1 < w; c += 2) {
        even += s[c];
        odd += s[c + 1];
      }
      if (c < w) even += s[c];
      if (r % 2 == 0) {
        sum[1] += even;
        sum[0] += odd;
      } else {
        sum[2] += even;
        sum[1] += odd;
      }
    }
    // A quarter of the sites are red, a quarter blue and half green, so 640 x 480 divides by 76800
    // and 153600. The floor of 1 keeps a black channel from giving a white component of zero.
    const uint64_t px4 = uint64_t(w) * uint64_t(h) / 4, px2 = uint64_t(w) * uint64_t(h) / 2;
    means_ = {int(std::max<uint64_t>(1, sum[0] / px4)), int(std::max<uint64_t>(1, sum[1] / px2)),
              int(std::max<uint64_t>(1, sum[2] / px4))};
    // Samples are 0..255, so -1 can mark a neighbour outside the picture without being taken for
    // one.
    auto mos = [&](int r, int c) -> int32_t {
      return (r < 0 || c < 0 || r >= h || c >= w) ? -1 : mosaic_[size_t(r) * size_t(w) + size_t(c)];
    };
    // Fills the nine cells row by row, which puts the pixel itself at index 4.
    auto nbhd = [&](auto&& at, int r, int c) {
      Nbhd n;
      for (int dr = -1, i = 0; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc, ++i) n[size_t(i)] = at(r + dr, c + dc);
      return n;
    };
    // Pixels with every neighbour inside take the routines' sums directly;
    // the border goes through the routines with the absent ones marked.
    const uint8_t* m = mosaic_.data();
    const size_t W = size_t(w);

    // 3. The green plane: red and blue sites take the mean of their side greens.
    green_.create(h, w, CV_8UC3);
    for (int r = 0; r < h; ++r) {
      uint8_t* g = green_.ptr<uint8_t>(r);
      const uint8_t* row = m + size_t(r) * W;
      const bool inner = r > 0 && r < h - 1;
      const uint8_t* up = inner ? row - W : row;
      const uint8_t* down = inner ? row + W : row;
      for (int c = 0; c < w; ++c) {
        g[3 * c] = g[3 * c + 2] = 0;
        // Greens sit where row and column have the same parity: even columns on even rows, odd
        // columns on odd rows.
        if ((r % 2) == (c % 2)) g[3 * c + 1] = row[c];
        else if (inner && c > 0 && c < w - 1)
          g[3 * c + 1] = uint8_t((row[c - 1] + row[c + 1] + up[c] + down[c]) / 4);
        else
          g[3 * c + 1] = uint8_t(BayerAvgCross(nbhd(mos, r, c)));
      }
    }
    // Filtering comes before the plane is extracted, so the colour differences below are taken
    // against the smoothed green.
    if (greenFilter_) GreenMean3x3(green_);
    cv::extractChannel(green_, greenPlane_, 1);
    if (!built_) buildTables();
    const cv::Mat& gp = greenPlane_;
    auto grn = [&](int r, int c) -> int32_t {
      return (r < 0 || c < 0 || r >= h || c >= w) ? -1 : gp.ptr<uint8_t>(r)[c];
    };
    const auto& tr = tables_[0];
    const auto& tg = tables_[1];
    const auto& tb = tables_[2];
    const bool chroma = chroma_ != 100;  // 100 leaves every pixel as it is
    out.create(h, w, CV_8UC3);
    auto clamp8 = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    auto put = [&](uint8_t* o, int red, int green, int blue) {
      if (!chroma) {
        o[0] = tb[uint8_t(blue)];
        o[1] = tg[uint8_t(green)];
        o[2] = tr[uint8_t(red)];
        return;
      }
      // The chroma step works on the three table outputs together and may leave 0..255, hence the
      // signed 16-bit values and the clamp before storing.
      int16_t R = tr[uint8_t(red)], G = tg[uint8_t(green)], B = tb[uint8_t(blue)];
      AdjustPixelChroma(chroma_, R, G, B);
      o[0] = uint8_t(clamp8(B));
      o[1] = uint8_t(clamp8(G));
      o[2] = uint8_t(clamp8(R));
    };
    // The site's parity picks the routine: at greens both red and blue are estimated, at red and
    // blue sites the sample itself serves as one and the diagonals give the other.
    auto edge = [&](int r, int c, uint8_t* o) {
      const Nbhd pn = nbhd(mos, r, c), qn = nbhd(grn, r, c);
      int16_t rr = 0, bb = 0;
      if (r % 2 == 0 && c % 2 == 0) {
        BayerDiffHorzVert(pn, qn, rr, bb);
      } else if (r % 2 == 1 && c % 2 == 1) {
        BayerDiffVertHorz(pn, qn, rr, bb);
      } else if (r % 2 == 0) {
        rr = int16_t(pn[4]);
        bb = BayerDiffDiag(pn, qn);
      } else {
        bb = int16_t(pn[4]);
        rr = BayerDiffDiag2(pn, qn);
      }
      put(o, rr, qn[4], bb);
    };
    for (int r = 0; r < h; ++r) {
      uint8_t* o = out.ptr<uint8_t>(r);
      if (r == 0 || r == h - 1 || w < 3) {
        for (int c = 0; c < w; ++c) edge(r, c, o + 3 * c);
        continue;
      }
      edge(r, 0, o);
      edge(r, w - 1, o + 3 * (w - 1));
      const uint8_t *pu = m + size_t(r - 1) * W, *pm = pu + W, *pd = pm + W;
      const uint8_t *gu = gp.ptr<uint8_t>(r - 1), *gm = gp.ptr<uint8_t>(r), *gd = gp.ptr<uint8_t>(r + 1);
      // Estimates the colour as the local green less the mean green-minus-mosaic difference of the
      // neighbours. With green 100 and differences 10, 12, 8 and 12, the sum 42 divided by 4 is
      // 10, giving 90.
      auto diag = [&](int c) {
        return clamp8(gm[c] - ((gu[c - 1] - pu[c - 1]) + (gu[c + 1] - pu[c + 1]) + (gd[c - 1] - pd[c - 1]) +
                               (gd[c + 1] - pd[c + 1])) / 4);
      };
      auto horz = [&](int c) { return clamp8(gm[c] - ((gm[c - 1] - pm[c - 1]) + (gm[c + 1] - pm[c + 1])) / 2); };
      auto vert = [&](int c) { return clamp8(gm[c] - ((gu[c] - pu[c]) + (gd[c] - pd[c])) / 2); };
      if (r % 2 == 0) {
        // G R G R ...: greens look sideways for red and up and down for blue.
        for (int c = 1; c < w - 1; ++c) {
          if (c & 1) put(o + 3 * c, pm[c], gm[c], diag(c));
          else put(o + 3 * c, horz(c), gm[c], vert(c));
        }
      } else {
        // B G B G ...: greens look up and down for red and sideways for blue.
        for (int c = 1; c < w - 1; ++c) {
          if (c & 1) put(o + 3 * c, vert(c), gm[c], horz(c));
          else put(o + 3 * c, diag(c), gm[c], pm[c]);
        }
      }
    }
  }
}

// The rows below run through pointers with the Bayer phase taken out of the
// inner loops (selects instead of branches), so the compiler vectorises
// them; every buffer lives in the reader and serves the next frame again.
void TQKSCFILECAM::developFast(cv::Mat& out) {
  const int w = width_, h = height_;
  const size_t W = size_t(w);
  // 1. The raw window, less the dark frame; without one the frame's own
  // bytes are the mosaic.
  const uint8_t* m = data_.data() + kFrameInfo;
  if (darkOn_) {
    mosaic_.resize(W * size_t(h));
    const int extra = extraDark_;
    for (int r = 0; r < h; ++r) {
      const uint8_t* d = dark_.data() + size_t(r + window_[1]) * size_t(darkWidth_) + size_t(window_[0]);
      uint8_t* o = mosaic_.data() + size_t(r) * W;
      const uint8_t* s = m + size_t(r) * W;
      for (int c = 0; c < w; ++c) {
        const int v = int(s[c]) - int(d[c]) - extra;
        o[c] = uint8_t(v < 0 ? 0 : v);
      }
    }
    // From here on m stands for the mosaic in either case, so the later steps need not know
    // whether a dark frame was subtracted.
    m = mosaic_.data();
  }
  out.create(h, w, CV_8UC3);
  if (!colour_) {
    for (int r = 0; r < h; ++r) {
      uint8_t* o = out.ptr<uint8_t>(r);
      const uint8_t* s = m + size_t(r) * W;
      int c = 0;
#if CV_SIMD128
      for (; c + 16 <= w; c += 16) {
        const cv::v_uint8x16 v = cv::v_load(s + c);
        cv::v_store_interleave(o + 3 * c, v, v, v);
      }
#endif
      for (; c < w; ++c) o[3 * c] = o[3 * c + 1] = o[3 * c + 2] = s[c];
    }
    return;
  }
  // 2. Channel means of the GRBG mosaic: G R on even rows, B G on odd rows.
  uint64_t sum[3] = {0, 0, 0};  // red, green, blue
  for (int r = 0; r < h; ++r) {
    const uint8_t* s = m + size_t(r) * W;
    uint32_t even = 0, odd = 0;
    int c = 0;
    for (; c + 1 < w; c += 2) {
      even += s[c];
      odd += s[c + 1];
    }
    if (c < w) even += s[c];
    if (r % 2 == 0) {
      sum[1] += even;
      sum[0] += odd;
    } else {
      sum[2] += even;
      sum[1] += odd;
    }
  }
  const uint64_t px4 = uint64_t(w) * uint64_t(h) / 4, px2 = uint64_t(w) * uint64_t(h) / 2;
  means_ = {int(std::max<uint64_t>(1, sum[0] / px4)), int(std::max<uint64_t>(1, sum[1] / px2)),
            int(std::max<uint64_t>(1, sum[2] / px4))};

  auto nbhd = [&](auto&& at, int r, int c) {
    Nbhd n;
    for (int dr = -1, i = 0; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc, ++i) n[size_t(i)] = at(r + dr, c + dc);
    return n;
  };
  auto mos = [&](int r, int c) -> int32_t {
    return (r < 0 || c < 0 || r >= h || c >= w) ? -1 : m[size_t(r) * W + size_t(c)];
  };

  // 3. The green plane: red and blue sites take the mean of their side greens.
  const bool wide = gQkfWide && qkf_rows::HaveAvx2();
  green1_.create(h, w, CV_8U);
  // Lane c of a row holds a green site when phase[c] is set (even rows).
  phase_.resize(W);
  // Full bytes rather than 0 and 1, because v_select uses them as masks.
  for (int c = 0; c < w; ++c) phase_[size_t(c)] = uint8_t((c & 1) == 0 ? 0xFF : 0);
  for (int r = 0; r < h; ++r) {
    uint8_t* g = green1_.ptr<uint8_t>(r);
    const uint8_t* row = m + size_t(r) * W;
    if (r == 0 || r == h - 1 || w < 3) {
      for (int c = 0; c < w; ++c)
        g[c] = (r % 2) == (c % 2) ? row[c] : uint8_t(BayerAvgCross(nbhd(mos, r, c)));
      continue;
    }
    for (int c : {0, w - 1}) g[c] = (r % 2) == (c % 2) ? row[c] : uint8_t(BayerAvgCross(nbhd(mos, r, c)));
    const uint8_t* up = row - W;
    const uint8_t* down = row + W;
    const uint8_t* ph = phase_.data();
    // Odd rows have their greens in odd columns. XOR with 0xFF turns the mask over: in row 1,
    // column 0 becomes 0 and is averaged, column 1 becomes 0xFF and keeps its sample.
    const uint8_t flip = (r & 1) ? 0xFF : 0;
    int c = wide ? qkf_rows::GreenRowAvx2(row, up, down, ph, flip, 1, w - 1, g) : 1;
#if CV_SIMD128
    const cv::v_uint8x16 vflip = cv::v_setall_u8(flip);
    // The right-hand load covers columns c + 1 to c + 16, so stopping at c + 16 <= w - 1 keeps it
    // within the row.
    for (; c + 16 <= w - 1; c += 16) {
      cv::v_uint16x8 l0, l1, r0, r1, u0, u1, d0, d1;
      cv::v_expand(cv::v_load(row + c - 1), l0, l1);
      cv::v_expand(cv::v_load(row + c + 1), r0, r1);
      cv::v_expand(cv::v_load(up + c), u0, u1);
      cv::v_expand(cv::v_load(down + c), d0, d1);
      // Four bytes add up to 1020 at most, which fits 16 bits, and the shift rounds down just as
      // the scalar loop does.
      const cv::v_uint8x16 avg = cv::v_pack(cv::v_shr<2>(l0 + r0 + u0 + d0), cv::v_shr<2>(l1 + r1 + u1 + d1));
      cv::v_store(g + c, cv::v_select(cv::v_load(ph + c) ^ vflip, cv::v_load(row + c), avg));
    }
#endif
    for (; c < w - 1; ++c) {
      const uint8_t avg = uint8_t((unsigned(row[c - 1]) + row[c + 1] + up[c] + down[c]) >> 2);
      g[c] = (ph[c] ^ flip) ? row[c] : avg;
    }
  }
  // Each inner green becomes the mean of its 3 x 3 neighbourhood; the border
  // keeps its own.
  cv::Mat& gp = greenPlane_;
  gp.create(h, w, CV_8U);
  // The filter reads green1_ and writes greenPlane_. In one buffer, rows already averaged would
  // leak into the next row's sums.
  if (greenFilter_ && w > 2 && h > 2) {
    colSum_.resize(W);
    std::memcpy(gp.ptr<uint8_t>(0), green1_.ptr<uint8_t>(0), W);
    std::memcpy(gp.ptr<uint8_t>(h - 1), green1_.ptr<uint8_t>(h - 1), W);
    // Each entry adds three rows of one column, at most 765. A 3 x 3 sum is then three adjacent
    // entries, so the vertical additions are shared between neighbouring pixels.
    uint16_t* cs = colSum_.data();
    for (int r = 1; r < h - 1; ++r) {
      const uint8_t *a = green1_.ptr<uint8_t>(r - 1), *b = green1_.ptr<uint8_t>(r), *c3 = green1_.ptr<uint8_t>(r + 1);
      uint8_t* d = gp.ptr<uint8_t>(r);
      int c = wide ? qkf_rows::ColumnSumAvx2(a, b, c3, 0, w, cs) : 0;
#if CV_SIMD128
      for (; c + 16 <= w; c += 16) {
        cv::v_uint16x8 a0, a1, b0, b1, c0, c1;
        cv::v_expand(cv::v_load(a + c), a0, a1);
        cv::v_expand(cv::v_load(b + c), b0, b1);
        cv::v_expand(cv::v_load(c3 + c), c0, c1);
        cv::v_store(cs + c, a0 + b0 + c0);
        cv::v_store(cs + c + 8, a1 + b1 + c1);
      }
#endif
      for (; c < w; ++c) cs[c] = uint16_t(a[c] + b[c] + c3[c]);
      d[0] = b[0];
      d[w - 1] = b[w - 1];
      c = wide ? qkf_rows::BoxMeanRowAvx2(cs, 1, w - 1, d) : 1;
#if CV_SIMD128
      // Sums up to 9 x 255: floor(s x 7282 / 65536) is s / 9 exactly there.
      const cv::v_uint16x8 ninth = cv::v_setall_u16(7282);
      for (; c + 16 <= w - 1; c += 16) {
        const cv::v_uint16x8 s0 = cv::v_load(cs + c - 1) + cv::v_load(cs + c) + cv::v_load(cs + c + 1);
        const cv::v_uint16x8 s1 = cv::v_load(cs + c + 7) + cv::v_load(cs + c + 8) + cv::v_load(cs + c + 9);
        cv::v_store(d + c, cv::v_pack(cv::v_mul_hi(s0, ninth), cv::v_mul_hi(s1, ninth)));
      }
#endif
      for (; c < w - 1; ++c) d[c] = uint8_t((cs[c - 1] + cs[c] + cs[c + 1]) / 9);
    }
  } else {
    green1_.copyTo(gp);
  }
  // Must follow the channel means above, which buildTables reads for preset 4.
  if (!built_) buildTables();
  auto grn = [&](int r, int c) -> int32_t {
    return (r < 0 || c < 0 || r >= h || c >= w) ? -1 : gp.ptr<uint8_t>(r)[c];
  };
  const uint8_t* tr = tables_[0].data();
  const uint8_t* tg = tables_[1].data();
  const uint8_t* tb = tables_[2].data();
  const bool chroma = chroma_ != 100;  // 100 leaves every pixel as it is
  auto clamp8 = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  auto put = [&](uint8_t* o, int red, int green, int blue) {
    if (!chroma) {
      o[0] = tb[uint8_t(blue)];
      o[1] = tg[uint8_t(green)];
      o[2] = tr[uint8_t(red)];
      return;
    }
    int16_t R = tr[uint8_t(red)], G = tg[uint8_t(green)], B = tb[uint8_t(blue)];
    AdjustPixelChroma(chroma_, R, G, B);
    o[0] = uint8_t(clamp8(B));
    o[1] = uint8_t(clamp8(G));
    o[2] = uint8_t(clamp8(R));
  };
  // The border, with the absent neighbours marked.
  auto edge = [&](int r, int c, uint8_t* o) {
    const Nbhd pn = nbhd(mos, r, c), qn = nbhd(grn, r, c);
    int16_t rr = 0, bb = 0;
    if (r % 2 == 0 && c % 2 == 0) {
      BayerDiffHorzVert(pn, qn, rr, bb);
    } else if (r % 2 == 1 && c % 2 == 1) {
      BayerDiffVertHorz(pn, qn, rr, bb);
    } else if (r % 2 == 0) {
      rr = int16_t(pn[4]);
      bb = BayerDiffDiag(pn, qn);
    } else {
      bb = int16_t(pn[4]);
      rr = BayerDiffDiag2(pn, qn);
    }
    put(o, rr, qn[4], bb);
  };
  redRow_.resize(W);
  blueRow_.resize(W);
  uint8_t* R = redRow_.data();
  uint8_t* B = blueRow_.data();
  const uint8_t* ph = phase_.data();
  for (int r = 0; r < h; ++r) {
    uint8_t* o = out.ptr<uint8_t>(r);
    if (r == 0 || r == h - 1 || w < 3) {
      for (int c = 0; c < w; ++c) edge(r, c, o + 3 * c);
      continue;
    }
    const uint8_t *pu = m + size_t(r - 1) * W, *pm = pu + W, *pd = pm + W;
    const uint8_t *gu = gp.ptr<uint8_t>(r - 1), *gm = gp.ptr<uint8_t>(r), *gd = gp.ptr<uint8_t>(r + 1);
    // Every estimate at every site, then the one the site's colour asks for:
    // on G R rows greens look sideways for red and up and down for blue, red
    // sites diagonally for blue; on B G rows the other way about.
    const bool odd = r & 1;
    // Columns 0 and w - 1 are left out because their neighbourhoods reach outside the row; edge
    // fills them once the rest is written.
    int c = wide ? qkf_rows::EstimateRowAvx2(pu, pm, pd, gu, gm, gd, ph, odd, 1, w - 1, R, B) : 1;
#if CV_SIMD128
    {
      using cv::v_int16x8;
      // Widened to signed 16 bits because the differences of green and mosaic run from -255 to
      // 255, and four of them from -1020 to 1020.
      auto ld = [](const uint8_t* p, v_int16x8& lo, v_int16x8& hi) {
        cv::v_uint16x8 a, b;
        cv::v_expand(cv::v_load(p), a, b);
        lo = cv::v_reinterpret_as_s16(a);
        hi = cv::v_reinterpret_as_s16(b);
      };
      // Division truncating toward zero, as the scalar code's.
      auto div4 = [](const v_int16x8& v) { return cv::v_shr<2>(v + (cv::v_shr<15>(v) & cv::v_setall_s16(3))); };
      // A plain shift rounds down, so negative values get 1 added first: -3 becomes -2, then -1,
      // the same as -3 / 2. div4 adds 3 for the same reason: -7 becomes -4, then -1.
      auto div2 = [](const v_int16x8& v) { return cv::v_shr<1>(v - cv::v_shr<15>(v)); };
      for (; c + 16 <= w - 1; c += 16) {
        v_int16x8 e[2][3][3];  // green less mosaic: half, row (up, mid, down), column (c-1, c, c+1)
        v_int16x8 g[2], own[2];
        const uint8_t* pr[3] = {pu, pm, pd};
        const uint8_t* gr[3] = {gu, gm, gd};
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) {
            v_int16x8 p0, p1, g0, g1;
            ld(pr[i] + c + j - 1, p0, p1);
            ld(gr[i] + c + j - 1, g0, g1);
            e[0][i][j] = g0 - p0;
            e[1][i][j] = g1 - p1;
            // The centre position supplies the site's own green and mosaic sample, so they are
            // kept from this pass instead of being loaded again.
            if (i == 1 && j == 1) {
              g[0] = g0, g[1] = g1, own[0] = p0, own[1] = p1;
            }
          }
        v_int16x8 dg[2], hz[2], vt[2];
        for (int q = 0; q < 2; ++q) {
          dg[q] = g[q] - div4(((e[q][0][0] + e[q][0][2]) + e[q][2][0]) + e[q][2][2]);
          hz[q] = g[q] - div2(e[q][1][0] + e[q][1][2]);
          vt[q] = g[q] - div2(e[q][0][1] + e[q][2][1]);
        }
        // The unsigned pack saturates to 0..255 and so does the work of clamp8.
        const cv::v_uint8x16 diag = cv::v_pack_u(dg[0], dg[1]), horz = cv::v_pack_u(hz[0], hz[1]),
                             vert = cv::v_pack_u(vt[0], vt[1]), mine = cv::v_pack_u(own[0], own[1]);
        // Here the mask means an even column and is not flipped for odd rows; the branch on odd
        // swaps the roles instead.
        const cv::v_uint8x16 even = cv::v_load(ph + c);
        if (!odd) {
          cv::v_store(R + c, cv::v_select(even, horz, mine));
          cv::v_store(B + c, cv::v_select(even, vert, diag));
        } else {
          cv::v_store(R + c, cv::v_select(even, diag, vert));
          cv::v_store(B + c, cv::v_select(even, mine, horz));
        }
      }
    }
#endif
    for (; c < w - 1; ++c) {
      const int g = gm[c];
      const int diag = clamp8(g - ((gu[c - 1] - pu[c - 1]) + (gu[c + 1] - pu[c + 1]) + (gd[c - 1] - pd[c - 1]) +
                                   (gd[c + 1] - pd[c + 1])) / 4);
      const int horz = clamp8(g - ((gm[c - 1] - pm[c - 1]) + (gm[c + 1] - pm[c + 1])) / 2);
      const int vert = clamp8(g - ((gu[c] - pu[c]) + (gd[c] - pd[c])) / 2);
      const bool evenCol = ph[c] != 0;
      const int own = pm[c];
      if (!odd) {
        R[c] = uint8_t(evenCol ? horz : own);
        B[c] = uint8_t(evenCol ? vert : diag);
      } else {
        R[c] = uint8_t(evenCol ? diag : vert);
        B[c] = uint8_t(evenCol ? own : horz);
      }
    }
    int c0 = 1;
#if CV_SIMD128
    // The vector path needs the channels to be independent and the tables to be exact scale
    // factors. A chroma change mixes the channels, so it goes pixel by pixel through put.
    if (!chroma && tablesAsScale_) {
      if (wide) c0 = qkf_rows::OutputRowAvx2(B, gm, R, tableScale_.data(), tableIdentity_.data(), c0, w - 1, o);
      const cv::v_float32x4 kr = cv::v_setall_f32(tableScale_[0]), kg = cv::v_setall_f32(tableScale_[1]),
                            kb = cv::v_setall_f32(tableScale_[2]);
      // A channel whose table changes nothing is loaded as it is, sparing the float conversion.
      auto scale = [&](const uint8_t* p, const cv::v_float32x4& k, size_t ch) {
        return tableIdentity_[ch] ? cv::v_load(p) : ScaleBytes(cv::v_load(p), k);
      };
      for (; c0 + 16 <= w - 1; c0 += 16)
        cv::v_store_interleave(o + 3 * c0, scale(B + c0, kb, 2), scale(gm + c0, kg, 1), scale(R + c0, kr, 0));
    }
#endif
    if (!chroma) {
      // One four-byte store a pixel; its fourth byte is the next pixel's
      // blue, written after it (the last column comes last).
      static_assert(std::endian::native == std::endian::little);
      for (int c = c0; c < w - 1; ++c) {
        const uint32_t v = uint32_t(tb[B[c]]) | uint32_t(tg[gm[c]]) << 8 | uint32_t(tr[R[c]]) << 16;
        std::memcpy(o + 3 * c, &v, 4);
      }
    } else {
      for (int c = 1; c < w - 1; ++c) put(o + 3 * c, R[c], gm[c], B[c]);
    }
    // Both edges are written after the row on purpose. With w = 640, the store at column 638
    // covers bytes 1914 to 1917, and byte 1917 is the blue of column 639, which this order then
    // sets correctly.
    edge(r, 0, o);
    edge(r, w - 1, o + 3 * (w - 1));
  }
}

// Develops data_ into output_. Gamma comes before enhancement and rotation is last, so the earlier
// steps work in sensor orientation.
void TQKSCFILECAM::decode() {
  // Steps 1-3 write the first buffer; gamma, enhancement and rotation each
  // the next. The last writes the output, whose memory serves again when
  // nobody else holds it; the others are the reader's own.
  const bool gamma = gamma_ >= 1 && gamma_ <= 3;
  const bool enhance = enhance_ != 0;
  const int turn = rotation_ == 90 ? cv::ROTATE_90_COUNTERCLOCKWISE
                   : rotation_ == 180 ? cv::ROTATE_180
                   : rotation_ == 270 ? cv::ROTATE_90_CLOCKWISE
                                      : -1;
  // Counting the stages beforehand lets next() recognise the final one and give it output_. With
  // gamma and rotation there are three: stage_[0], stage_[1], output_. With all four, stage_[0] is
  // used again for the third.
  int stages = 1 + int(gamma) + int(enhance) + int(turn >= 0);
  // If someone else still holds the previous picture, letting go of it makes the next create
  // allocate fresh memory, so their frame is not overwritten.
  if (!(output_.u && output_.u->refcount == 1)) output_.release();
  cv::Mat* scratch[2] = {&stage_[0], &stage_[1]};
  int k = 0;
  // Alternating between two buffers keeps a stage from writing into the one it is reading.
  auto next = [&]() -> cv::Mat& { return --stages == 0 ? output_ : *scratch[k++ % 2]; };
  cv::Mat* cur = &next();
  if (reference_) developReference(*cur);
  else developFast(*cur);
  if (gamma) {
    cv::Mat& d = next();
    ApplyGammaPreset(*cur, d, gamma_);
    cur = &d;
  }
  if (enhance) {
    cv::Mat& d = next();
    EdgeEnhance(*cur, d, enhance_);
    cur = &d;
  }
  if (turn >= 0) {
    cv::Mat& d = next();
    cv::rotate(*cur, d, turn);
  }
}

QkfSource::QkfSource(LocateFn locate) : locate_(std::move(locate)) {}

// Fills the state from the recording once the reader has developed its first frame. A path chosen
// in the file dialog has replaced s.fileName by the time Create uses it.
OpenResult QkfSource::open(VideoState& s) {
  std::string why;
  if (!LocateMissingFile(s, locate_, "Cannot find associated QKF File....", "VEM Quickarn File|*.QKF", &why))
    return {false, why};
  if (reader_.Create(s.fileName, &why) != 0) return {false, why};
  opened_ = true;
  state_ = &s;
  const cv::Mat& o = reader_.output();
  s.sourceType = kSourceQkf;
  // Both ends belong to the range, so -100 to -51 counts 50 frames.
  s.frameCount = std::abs(reader_.lastFrame() - reader_.firstFrame()) + 1;
  // Taken from the developed picture, so rotation is included: a 1280 x 1024 window turned by 90
  // degrees reports 1024 x 1280.
  s.width = o.cols;
  s.height = o.rows;
  s.frameOffset = 0;
  s.camera[kImagerMake] = "VEM Quickarn";
  s.camera[kImagerModel] = "SC";
  s.frameRate = reader_.frameRate();
  s.tzero = 0;
  // Numbering keeps the recording's own first frame, which need not be 0.
  s.currentFrame = s.firstFrame = s.markIn = s.batchFirst = reader_.firstFrame();
  s.lastFrame = s.markOut = s.batchLast = reader_.lastFrame();
  return {true, {}};
}

bool QkfSource::readFrame(int n, cv::Mat& out, std::string* error) {
  if (!opened_) {
    if (error) *error = "no QKF recording open";
    return false;
  }
  // The state's offset shifts the request: with an offset of 5, frame 10 reads recorded frame 15.
  // The sum is made in 64 bits and checked against the range before it is narrowed to int.
  const int64_t at = int64_t(n) + (state_ ? state_->frameOffset : 0);
  if (at < reader_.firstFrame() || at > reader_.lastFrame()) {
    if (error) *error = "frame " + std::to_string(at) + ": outside " + std::to_string(reader_.firstFrame()) + ".." +
                        std::to_string(reader_.lastFrame());
    return false;
  }
  if (!reader_.ReadFrame(int(at), error)) return false;
  // A copy, because the reader uses output_ again for the next frame; sharing it would also make
  // decode drop the buffer and allocate another.
  reader_.output().copyTo(out);
  return true;
}

// Gives null for any other kind of source and for a null pointer. The settings live inside the
// source, so the pointer must not outlast it.
QkfDevelopSettings* QkfSettingsOf(FrameSource* source) {
  auto* q = dynamic_cast<QkfSource*>(source);
  return q ? &q->reader() : nullptr;
}

}  // namespace zen::video
