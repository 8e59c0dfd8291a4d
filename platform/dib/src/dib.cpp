/*
 * Builds, checks, copies and saves packed 24-bit bitmaps, and keeps a process-wide table that maps
 * ids to them. An image holds its header and rows in one byte vector; the sized constructor takes
 * that vector from a small free list and the destructor gives it back. Parse copies its input only
 * after the header has passed its checks, and ParseBmpFile ends in Parse. The free list and the id
 * table each have their own mutex, but an image has none, so threads sharing a writable one must
 * synchronise themselves.
 */
#include "zen/dib/dib.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "zen/base/byteorder.h"
#include "zen/base/replace_file.h"

namespace zen {

namespace {

void checkDimension(const char* what, int64_t v) {
  if (v < 1 || v > kDibMaxDimension)
    throw DibError(std::string("DIB ") + what + " " + std::to_string(v) + " is outside 1..65535");
}

}  // namespace

void WriteBitmapInfoHeader(const BitmapInfoHeader& h, std::span<uint8_t> out) {
  if (out.size() < kBitmapInfoHeaderSize) throw DibError("DIB header buffer shorter than 40 bytes");
  uint8_t* p = out.data();
  store_le32(p + 0, h.size);
  // The cast keeps the bit pattern, so negative values survive a round trip through
  // ReadBitmapInfoHeader: -1 is stored as FF FF FF FF.
  store_le32(p + 4, static_cast<uint32_t>(h.width));
  store_le32(p + 8, static_cast<uint32_t>(h.height));
  store_le16(p + 12, h.planes);
  store_le16(p + 14, h.bitCount);
  store_le32(p + 16, h.compression);
  store_le32(p + 20, h.sizeImage);
  store_le32(p + 24, static_cast<uint32_t>(h.xPelsPerMeter));
  store_le32(p + 28, static_cast<uint32_t>(h.yPelsPerMeter));
  store_le32(p + 32, h.clrUsed);
  store_le32(p + 36, h.clrImportant);
}

// Only the length is checked. Field values come back as stored, so callers must validate them
// before computing sizes.
BitmapInfoHeader ReadBitmapInfoHeader(std::span<const uint8_t> in) {
  if (in.size() < kBitmapInfoHeaderSize)
    throw DibError("DIB has " + std::to_string(in.size()) + " bytes, fewer than its 40-byte header");
  const uint8_t* p = in.data();
  BitmapInfoHeader h;
  h.size = load_le32(p + 0);
  h.width = static_cast<int32_t>(load_le32(p + 4));
  h.height = static_cast<int32_t>(load_le32(p + 8));
  h.planes = load_le16(p + 12);
  h.bitCount = load_le16(p + 14);
  h.compression = load_le32(p + 16);
  h.sizeImage = load_le32(p + 20);
  h.xPelsPerMeter = static_cast<int32_t>(load_le32(p + 24));
  h.yPelsPerMeter = static_cast<int32_t>(load_le32(p + 28));
  h.clrUsed = load_le32(p + 32);
  h.clrImportant = load_le32(p + 36);
  return h;
}

std::size_t DibImage::RowBytes(int width) {
  // Adding 3 and clearing the low two bits rounds up: width 5 gives 15 + 3 = 18, then 16, while
  // width 4 stays at 12. The width must not be negative, as the cast would wrap it.
  return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
}

std::size_t DibImage::PackedSize(int width, int height) {
  return kBitmapInfoHeaderSize + RowBytes(width) * static_cast<std::size_t>(height);
}

std::size_t DibStride(int64_t biWidth) {
  // Works on raw header values, so the sign is dropped: -5 gives 16, just as 5 does. The 64-bit
  // parameter lets even the lowest 32-bit width be negated without overflow.
  const uint64_t w = static_cast<uint64_t>(biWidth < 0 ? -biWidth : biWidth);
  return static_cast<std::size_t>((3 * w + 3) & ~uint64_t{3});
}

std::size_t DibPixelBytes(int64_t biWidth, int64_t biHeight) {
  const uint64_t h = static_cast<uint64_t>(biHeight < 0 ? -biHeight : biHeight);
  return DibStride(biWidth) * static_cast<std::size_t>(h);
}

std::size_t DibPackedBytes(int64_t biWidth, int64_t biHeight) {
  return kBitmapInfoHeaderSize + DibPixelBytes(biWidth, biHeight);
}

// S is the stride of the destination, which is R pixels wide for 90 and 270. With W = 2, R = 3, S
// = 12 and rotation 90, the result is {12, -12, 3}: source pixel (0, 0) lands at byte 12, (1, 0)
// at 0 and (1, 2) at 12 - 12 + 6 = 6.
TurnAddressing TurnedAddressing(int rotation, int W, int R, std::size_t S) {
  const auto s = static_cast<std::ptrdiff_t>(S);
  const std::ptrdiff_t w = W, r = R;
  switch (rotation) {
    case 90:
      return {s * (w - 1), -s, 3};
    case 180:
      return {s * (r - 1) + 3 * (w - 1), -3, -s};
    case 270:
      return {3 * (r - 1), s, -3};
    default:
      return {0, 3, s};
  }
}

namespace {
// The limit counts buffers, not bytes, so up to four buffers of whatever size stay allocated while
// idle.
constexpr std::size_t kMaxPooledBuffers = 4;
std::mutex& PoolMutex() {
  static std::mutex m;
  return m;
}
// Touch the returned list only while holding PoolMutex().
std::vector<std::vector<uint8_t>>& Pool() {
  static std::vector<std::vector<uint8_t>> pool;
  return pool;
}
}  // namespace

std::vector<uint8_t> AcquireDibBuffer(std::size_t bytes) {
  std::vector<uint8_t> buffer;
  {
    // The lock covers just the search and removal; the buffer is zeroed after it is dropped, so
    // clearing a large frame does not hold up other threads. With capacities 100, 400 and 900, a
    // request for 300 takes the 400. If none fits, a new buffer is allocated.
    std::lock_guard<std::mutex> lock(PoolMutex());
    auto& pool = Pool();
    // The smallest pooled buffer that is large enough.
    auto best = pool.end();
    for (auto it = pool.begin(); it != pool.end(); ++it)
      if (it->capacity() >= bytes && (best == pool.end() || it->capacity() < best->capacity())) best = it;
    if (best != pool.end()) {
      buffer = std::move(*best);
      pool.erase(best);
    }
  }
  // A reused buffer is cleared: images start black with zero padding.
  buffer.assign(bytes, 0);
  return buffer;
}

void ReleaseDibBuffer(std::vector<uint8_t>&& buffer) {
  if (buffer.capacity() == 0) return;
  std::lock_guard<std::mutex> lock(PoolMutex());
  auto& pool = Pool();
  if (pool.size() >= kMaxPooledBuffers) {
    // Keep the larger ones: they serve every smaller frame too.
    auto smallest = pool.begin();
    for (auto it = pool.begin(); it != pool.end(); ++it)
      if (it->capacity() < smallest->capacity()) smallest = it;
    // A full list of 100, 400, 900 and 1000 drops the 100 to admit a 300 but turns away a 50. A
    // buffer turned away is not moved from, so it stays with the caller's vector and is freed
    // there.
    if (smallest->capacity() >= buffer.capacity()) return;
    pool.erase(smallest);
  }
  pool.push_back(std::move(buffer));
}

std::size_t PooledDibBufferCount() {
  std::lock_guard<std::mutex> lock(PoolMutex());
  return Pool().size();
}

DibImage::~DibImage() {
  // A moved-from image has no bytes left, so a buffer is not returned twice.
  if (!bytes_.empty()) ReleaseDibBuffer(std::move(bytes_));
}

DibImage::DibImage(int width, int height) {
  checkDimension("width", width);
  checkDimension("height", height);
  width_ = width;
  height_ = height;
  // The buffer arrives zeroed, so the picture is already black with zero padding and only the
  // header remains to be written.
  bytes_ = AcquireDibBuffer(PackedSize(width, height));
  BitmapInfoHeader h;
  h.width = width;
  h.height = height;
  WriteBitmapInfoHeader(h, bytes_);
}

DibImage DibImage::Parse(std::span<const uint8_t> packed) {
  const BitmapInfoHeader h = ReadBitmapInfoHeader(packed);
  if (h.size != kBitmapInfoHeaderSize)
    throw DibError("DIB header size field is " + std::to_string(h.size) + ", not 40");
  // This must come before PackedSize, where a negative dimension would turn into a huge unsigned
  // number.
  checkDimension("width", h.width);
  checkDimension("height", h.height);
  if (h.planes != 1) throw DibError("DIB has " + std::to_string(h.planes) + " planes, not 1");
  if (h.bitCount != 24)
    throw DibError("DIB bit count is " + std::to_string(h.bitCount) + ", only 24 is supported");
  if (h.compression != kBiRgb)
    throw DibError("DIB compression is " + std::to_string(h.compression) + ", only BI_RGB (0) is supported");
  // A colour table would sit between the header and the rows; 24-bit images
  // written here never carry one, and skipping it silently would shift rows.
  if (h.clrUsed != 0)
    throw DibError("DIB declares a colour table of " + std::to_string(h.clrUsed) + " entries");
  // The size comes from the dimensions, and the stored sizeImage is ignored. A 2 x 2 image needs
  // 40 + 8 * 2 = 56 bytes.
  const std::size_t need = PackedSize(h.width, h.height);
  if (packed.size() < need)
    throw DibError("DIB of " + std::to_string(h.width) + " x " + std::to_string(h.height) + " needs " +
                   std::to_string(need) + " bytes, only " + std::to_string(packed.size()) + " given");
  DibImage img;
  img.width_ = h.width;
  img.height_ = h.height;
  img.bytes_.assign(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(need));
  // Normalise what we keep: the fields we never interpret are written as 0.
  BitmapInfoHeader clean;
  clean.width = h.width;
  clean.height = h.height;
  WriteBitmapInfoHeader(clean, img.bytes_);
  return img;
}

std::optional<DibImage> DibImage::TryParse(std::span<const uint8_t> packed, std::string* error) {
  try {
    return Parse(packed);
  } catch (const DibError& e) {
    // Only DibError becomes a message; other exceptions, such as a failed allocation, still reach
    // the caller. On success *error is left as it was.
    if (error) *error = e.what();
    return std::nullopt;
  }
}

DibImage DibImage::ParseBmpFile(std::span<const uint8_t> file) {
  if (file.size() < kBitmapFileHeaderSize + kBitmapInfoHeaderSize)
    throw DibError("BMP file of " + std::to_string(file.size()) + " bytes is shorter than its headers");
  if (file[0] != 'B' || file[1] != 'M') throw DibError("BMP file does not start with \"BM\"");
  const uint32_t offset = load_le32(file.data() + 10);
  // An offset equal to the file size passes here, but then no rows remain and Parse reports the
  // DIB as too short.
  if (offset < kBitmapFileHeaderSize + kBitmapInfoHeaderSize || offset > file.size())
    throw DibError("BMP pixel offset " + std::to_string(offset) + " is outside the file");
  const auto dib = file.subspan(kBitmapFileHeaderSize);
  const BitmapInfoHeader h = ReadBitmapInfoHeader(dib);
  if (h.size != kBitmapInfoHeaderSize)
    throw DibError("DIB header size field is " + std::to_string(h.size) + ", not 40");
  if (offset == kBitmapFileHeaderSize + kBitmapInfoHeaderSize) return Parse(dib);
  // Pixels further on (a gap or colour table we do not use): rebuild a packed
  // DIB from the header and the rows where the file says they are.
  std::vector<uint8_t> packed(dib.begin(), dib.begin() + kBitmapInfoHeaderSize);
  // With offset 70, the 16 bytes between the headers' end at 54 and the pixels are left out.
  packed.insert(packed.end(), file.begin() + offset, file.end());
  // Byte 32 is clrUsed, and Parse would refuse a non-zero count.
  store_le32(packed.data() + 32, 0);  // the colour table is skipped
  return Parse(packed);
}

std::span<uint8_t> DibImage::pixels() {
  // An empty image has no header to skip, and subspan past the end is undefined.
  if (bytes_.empty()) return {};
  return std::span<uint8_t>(bytes_).subspan(kBitmapInfoHeaderSize);
}

std::span<const uint8_t> DibImage::pixels() const {
  if (bytes_.empty()) return {};
  return std::span<const uint8_t>(bytes_).subspan(kBitmapInfoHeaderSize);
}

uint8_t* DibImage::row(int y) {
  // With height 3 and stride 16, y = 0 gives offset 40 + 2 * 16 = 72 and y = 2 gives 40. y is not
  // checked and must lie in 0..height - 1.
  return bytes_.data() + kBitmapInfoHeaderSize + static_cast<std::size_t>(height_ - 1 - y) * stride();
}

const uint8_t* DibImage::row(int y) const {
  return bytes_.data() + kBitmapInfoHeaderSize + static_cast<std::size_t>(height_ - 1 - y) * stride();
}

void DibImage::CopyFromTopDownBgr(const uint8_t* src, std::ptrdiff_t srcStride) {
  // Only pixel bytes are copied, which leaves the padding alone. src points at the top row even
  // when srcStride is negative.
  const std::size_t n = static_cast<std::size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y) std::memcpy(row(y), src + y * srcStride, n);
}

void DibImage::CopyToTopDownBgr(uint8_t* dst, std::ptrdiff_t dstStride) const {
  const std::size_t n = static_cast<std::size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y) std::memcpy(dst + y * dstStride, row(y), n);
}

namespace {

// The 14-byte file header in front of a packed DIB of `dibBytes` bytes.
std::array<uint8_t, kBitmapFileHeaderSize> BmpFileHeader(std::size_t dibBytes) {
  if (dibBytes == 0) throw DibError("cannot save an empty DIB");
  const std::size_t total = kBitmapFileHeaderSize + dibBytes;
  // The file header stores its size in 32 bits, so a 40000 x 40000 image, at 4.8 billion pixel
  // bytes, is refused rather than truncated.
  if (total > UINT32_MAX) throw DibError("DIB too large for a BMP file");
  std::array<uint8_t, kBitmapFileHeaderSize> h{};
  h[0] = 'B';
  h[1] = 'M';
  store_le32(h.data() + 2, static_cast<uint32_t>(total));
  store_le16(h.data() + 6, 0);
  store_le16(h.data() + 8, 0);
  store_le32(h.data() + 10, static_cast<uint32_t>(kBitmapFileHeaderSize + kBitmapInfoHeaderSize));
  return h;
}

}  // namespace

std::vector<uint8_t> DibImage::BmpFileBytes() const {
  const auto header = BmpFileHeader(bytes_.size());
  // Sized once and filled: appending to the header instead sends GCC 12's
  // bounds check down the reallocation path, where it warns falsely.
  std::vector<uint8_t> out(header.size() + bytes_.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(bytes_.begin(), bytes_.end(), out.begin() + std::ptrdiff_t(header.size()));
  return out;
}

void DibImage::SaveBmp(const std::filesystem::path& path) const {
  // Header and DIB go out in one gathered write: a frame-sized copy of the
  // whole file would cost as much as the write itself.
  const auto header = BmpFileHeader(bytes_.size());
  // The header is built first, so an empty or oversized image throws before a temporary file
  // exists.
  zen::ReplaceFile file(path);
  if (!file.ok()) throw DibError("cannot create a temporary file beside " + path.string() + ": " + file.Error());
  const int fd = file.Fd();
  const std::size_t total = header.size() + bytes_.size();
  std::size_t done = 0;
  // writev may stop anywhere, so done counts across both parts. For a 14-byte header and a 56-byte
  // DIB, stopping at 10 leaves 4 header bytes plus the DIB; stopping at 30 resumes at DIB byte 16
  // with 40 to go.
  while (done < total) {
    iovec parts[2];
    int count = 0;
    if (done < header.size()) {
      parts[count++] = {const_cast<uint8_t*>(header.data()) + done, header.size() - done};
      parts[count++] = {const_cast<uint8_t*>(bytes_.data()), bytes_.size()};
    } else {
      const std::size_t at = done - header.size();
      parts[count++] = {const_cast<uint8_t*>(bytes_.data()) + at, bytes_.size() - at};
    }
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 does not set errno, so it is reported as a full disk; retrying it could loop
    // forever.
    if (n <= 0) throw DibError("cannot write " + path.string() + ": " + std::strerror(n < 0 ? errno : ENOSPC));
    done += static_cast<std::size_t>(n);
  }
  if (!file.Commit()) throw DibError("cannot rename onto " + path.string() + ": " + file.Error());
}

// ---- bitmap handles ----

namespace {

// The mutex guards both live and next. Counting starts at 1 because 0 means failure.
struct BitmapTable {
  std::mutex mutex;
  std::unordered_map<BitmapId, std::shared_ptr<const DibImage>> live;
  BitmapId next = 1;
};

BitmapTable& table() {
  static BitmapTable t;
  return t;
}

}  // namespace

BitmapId CreateDibBitmap(DibImage image) {
  if (image.empty()) return 0;
  auto shared = std::make_shared<const DibImage>(std::move(image));
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // This limit guarantees a free non-zero id, so the search below ends. The refused image is
  // destroyed after the lock is released, since shared was declared before it.
  if (t.live.size() >= UINT32_MAX - 1) return 0;
  // Ids grow monotonically, wrap past 0 and skip any still in use, so a stale
  // id from a deleted bitmap is not handed out again until the counter wraps.
  while (t.next == 0 || t.live.count(t.next)) ++t.next;
  // After id 4294967295 the counter wraps to 0, which the next call skips.
  const BitmapId id = t.next++;
  t.live.emplace(id, std::move(shared));
  return id;
}

bool DeleteObject(BitmapId id) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // If the table held the last reference, the image's destructor runs here and takes the pool
  // mutex while the table mutex is held. Pool code must therefore never lock the table.
  return t.live.erase(id) != 0;
}

std::shared_ptr<const DibImage> LookupBitmap(BitmapId id) {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.live.find(id);
  if (it == t.live.end()) return nullptr;
  // The reference is copied under the lock, so a DeleteObject on another thread cannot free the
  // image in between.
  return it->second;
}

std::size_t LiveBitmapCount() {
  auto& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Images kept alive only by an earlier lookup are not counted.
  return t.live.size();
}

}  // namespace zen
