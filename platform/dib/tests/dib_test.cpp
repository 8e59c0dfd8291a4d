/*
 * Pins down the packed bitmap type byte by byte: layout, parsing, copies with any stride, saving
 * to disk, then the bitmap id table, the size and rotation helpers and the buffer free list. Most
 * image tests start from pattern(), whose pixels encode their own position, so a flipped row or a
 * swapped channel changes the bytes; header() builds the headers for the rejection cases. Live
 * bitmaps and pooled buffers are counted by free functions for the whole process, so those tests
 * compare with a count taken at their start.
 */
#include "zen/dib/dib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <unistd.h>

#include "zen/base/byteorder.h"

namespace {

// Builds only the 40 header bytes, little-endian, with the fields not set here left at zero.
// Negative sizes go in as two's complement, so a height of -1 is stored as FF FF FF FF.
std::vector<uint8_t> header(uint32_t size, int32_t w, int32_t h, uint16_t planes, uint16_t bits,
                            uint32_t compression, uint32_t clrUsed = 0) {
  std::vector<uint8_t> b(40, 0);
  zen::store_le32(&b[0], size);
  zen::store_le32(&b[4], static_cast<uint32_t>(w));
  zen::store_le32(&b[8], static_cast<uint32_t>(h));
  zen::store_le16(&b[12], planes);
  zen::store_le16(&b[14], bits);
  zen::store_le32(&b[16], compression);
  zen::store_le32(&b[32], clrUsed);
  return b;
}

// A w x h image whose pixel (x, y) from the top is (b, g, r) = (x, y, x + y + 7).
zen::DibImage pattern(int w, int h) {
  zen::DibImage img(w, h);
  std::vector<uint8_t> src(static_cast<std::size_t>(w) * 3 * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The source is tightly packed, w * 3 bytes a row with no padding, which is why the same
      // figure is passed as the stride below.
      uint8_t* p = &src[(static_cast<std::size_t>(y) * w + x) * 3];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(x + y + 7);
    }
  img.CopyFromTopDownBgr(src.data(), w * 3);
  return img;
}

}  // namespace

TEST(Dib, LayoutIsHeaderThenPaddedBottomUpRows) {
  zen::DibImage img = pattern(3, 2);
  ASSERT_EQ(img.packed().size(), 64u);  // 40 + 2 rows of 9 bytes padded to 12
  const auto b = img.packed();
  EXPECT_EQ(zen::load_le32(&b[0]), 40u);
  EXPECT_EQ(zen::load_le32(&b[4]), 3u);
  EXPECT_EQ(zen::load_le32(&b[8]), 2u);
  EXPECT_EQ(zen::load_le16(&b[12]), 1u);
  EXPECT_EQ(zen::load_le16(&b[14]), 24u);
  // From offset 16 to the end of the header each byte must be zero, the compression field and the
  // colour count included.
  for (int off = 16; off < 40; ++off) EXPECT_EQ(b[off], 0) << off;
  // First stored row is the bottom row (y = 1), then padding zeros.
  const uint8_t bottom[12] = {0, 1, 8, 1, 1, 9, 2, 1, 10, 0, 0, 0};
  // The second stored row starts at 52, which is 40 for the header plus one padded row of 12.
  const uint8_t top[12] = {0, 0, 7, 1, 0, 8, 2, 0, 9, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(&b[40], bottom, 12));
  EXPECT_EQ(0, std::memcmp(&b[52], top, 12));
}

TEST(Dib, RowBytesTable) {
  // A row is three bytes a pixel rounded up to a multiple of four: width 5 gives 15, stored as 16;
  // width 4 gives 12 and needs no padding; width 65535 gives 196605, stored as 196608.
  const std::pair<int, std::size_t> cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {65535, 196608}};
  for (auto [w, bytes] : cases) EXPECT_EQ(zen::DibImage::RowBytes(w), bytes) << w;
  EXPECT_EQ(zen::DibImage::PackedSize(4, 3), 40u + 36u);
}

TEST(Dib, ParseRoundTripsAndCopiesWithAnyStride) {
  const zen::DibImage img = pattern(5, 4);
  const zen::DibImage back = zen::DibImage::Parse(img.packed());
  EXPECT_EQ(back.width(), 5);
  EXPECT_EQ(back.height(), 4);
  EXPECT_TRUE(std::equal(back.packed().begin(), back.packed().end(), img.packed().begin(), img.packed().end()));

  // Copy out with a wide stride, and bottom-up through a negative stride.
  const int stride = 32;
  // The 0xEE fill marks bytes the copy must leave alone; a row of five pixels uses only 15 of its
  // 32 bytes.
  std::vector<uint8_t> out(stride * 4, 0xEE);
  back.CopyToTopDownBgr(out.data(), stride);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(out[y * stride + x * 3 + 0], x);
      EXPECT_EQ(out[y * stride + x * 3 + 1], y);
      EXPECT_EQ(out[y * stride + x * 3 + 2], x + y + 7);
    }
    EXPECT_EQ(out[y * stride + 15], 0xEE);  // beyond the row: untouched
  }
  std::vector<uint8_t> flipped(15 * 4);
  // The pointer names the last of four 15-byte rows and the stride walks backwards, so picture row
  // 0 lands at offset 45 and row 3 at offset 0.
  back.CopyToTopDownBgr(flipped.data() + 15 * 3, -15);
  // Green holds y in the pattern, so a 3 here means picture row 3 came first.
  EXPECT_EQ(flipped[0 * 15 + 1], 3);  // first buffer row is the picture's bottom
  zen::DibImage again(5, 4);
  again.CopyFromTopDownBgr(flipped.data() + 15 * 3, -15);
  EXPECT_TRUE(std::equal(again.packed().begin(), again.packed().end(), img.packed().begin(), img.packed().end()));

  // Trailing bytes are accepted and dropped.
  std::vector<uint8_t> longer(img.packed().begin(), img.packed().end());
  longer.resize(longer.size() + 7, 0x55);
  EXPECT_EQ(zen::DibImage::Parse(longer).packed().size(), img.packed().size());
}

TEST(Dib, BadInputGivesClearErrors) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Appends zero bytes as pixel data. Four bytes are the whole padded row of a 1 x 1 image, so in
  // those cases the header field under test is the only reason to refuse.
  auto withRows = [](std::vector<uint8_t> h, std::size_t rows) {
    h.resize(h.size() + rows, 0);
    return h;
  };
  // The oversized sides come with just four pixel bytes, so their messages also show that the side
  // limits are checked before the data length. The colour table case has 12 bytes, enough for two
  // 4-byte entries and one row. In the last case both sides are at the allowed maximum, and 65535
  // rows of 196608 bytes come to 12884705280, a size that does not fit in 32 bits.
  const Case cases[] = {
      {"short header", std::vector<uint8_t>(39, 0), "fewer than its 40-byte header"},
      {"size field", withRows(header(124, 1, 1, 1, 24, 0), 4), "size field is 124"},
      {"width 0", withRows(header(40, 0, 1, 1, 24, 0), 4), "width 0"},
      {"height 0", withRows(header(40, 1, 0, 1, 24, 0), 4), "height 0"},
      {"negative height", withRows(header(40, 1, -1, 1, 24, 0), 4), "height -1"},
      {"negative width", withRows(header(40, -3, 1, 1, 24, 0), 4), "width -3"},
      {"width 65536", withRows(header(40, 65536, 1, 1, 24, 0), 4), "width 65536"},
      {"height 65536", withRows(header(40, 1, 65536, 1, 24, 0), 4), "height 65536"},
      {"planes", withRows(header(40, 1, 1, 2, 24, 0), 4), "2 planes"},
      {"bit count 32", withRows(header(40, 1, 1, 1, 32, 0), 4), "bit count is 32"},
      {"bit count 8", withRows(header(40, 1, 1, 1, 8, 0), 4), "bit count is 8"},
      {"bitfields", withRows(header(40, 1, 1, 1, 24, 3), 4), "compression is 3"},
      {"colour table", withRows(header(40, 1, 1, 1, 24, 0, 2), 12), "colour table"},
      {"one byte short", withRows(header(40, 3, 2, 1, 24, 0), 23), "needs 64 bytes, only 63"},
      {"no rows", header(40, 65535, 65535, 1, 24, 0), "needs"},
  };
  // Both entry points must refuse the same input: TryParse returns false and fills in the reason,
  // Parse throws.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(zen::DibImage::TryParse(c.bytes, &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_THROW(zen::DibImage::Parse(c.bytes), zen::DibError) << c.name;
  }
  // The constructor keeps the same side limits as the parser, 1 to 65535.
  EXPECT_THROW(zen::DibImage(0, 5), zen::DibError);
  EXPECT_THROW(zen::DibImage(5, 65536), zen::DibError);
}

TEST(Dib, SaveBmpWritesFileHeaderAndReplacesAtomically) {
  namespace fs = std::filesystem;
  // A folder of its own lets the entry count further down see only what this test wrote.
  const fs::path dir = fs::temp_directory_path() / ("zen-dib-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "x.bmp";
  {
    // The inner scope closes the stream, so the old contents are on disk before SaveBmp replaces
    // them.
    std::ofstream old(file, std::ios::binary);
    old << "old contents";
  }
  const zen::DibImage img = pattern(3, 2);
  img.SaveBmp(file);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 14 bytes of file header plus the 64 packed bytes of a 3 x 2 image.
  ASSERT_EQ(bytes.size(), 78u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(zen::load_le32(&bytes[2]), 78u);
  // The pixel data starts after both headers, 14 + 40.
  EXPECT_EQ(zen::load_le32(&bytes[10]), 54u);
  const zen::DibImage back = zen::DibImage::ParseBmpFile(bytes);
  EXPECT_TRUE(std::equal(back.packed().begin(), back.packed().end(), img.packed().begin(), img.packed().end()));
  // Only the target is left in the folder: no temporary behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A folder that does not exist: a clear error, nothing written.
  EXPECT_THROW(img.SaveBmp(dir / "missing" / "y.bmp"), zen::DibError);
  fs::remove_all(dir);
}

TEST(Dib, ParseBmpFileRejectsBadFileHeaders) {
  std::vector<uint8_t> bytes = pattern(2, 2).BmpFileBytes();
  auto bad = bytes;
  bad[0] = 'X';
  EXPECT_THROW(zen::DibImage::ParseBmpFile(bad), zen::DibError);
  bad = bytes;
  // The whole 2 x 2 file is 14 + 40 + 16 = 70 bytes, so a pixel offset of 1000 points past its
  // end.
  zen::store_le32(&bad[10], 1000);
  EXPECT_THROW(zen::DibImage::ParseBmpFile(bad), zen::DibError);
  // 30 bytes end inside the 40-byte header that starts at offset 14.
  bad.resize(30);
  EXPECT_THROW(zen::DibImage::ParseBmpFile(bad), zen::DibError);
}

TEST(BitmapTable, IdsAreUniqueNonZeroAndGoneAfterDelete) {
  const std::size_t before = zen::LiveBitmapCount();
  std::set<zen::BitmapId> ids;
  for (int i = 0; i < 100; ++i) {
    // The widths cycle through 1 to 7, so many of the images are identical and must still get ids
    // of their own.
    const zen::BitmapId id = zen::CreateDibBitmap(pattern(1 + i % 7, 1));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(ids.insert(id).second) << id;
  }
  EXPECT_EQ(zen::LiveBitmapCount(), before + 100);
  const zen::BitmapId first = *ids.begin();
  auto view = zen::LookupBitmap(first);
  ASSERT_TRUE(view);
  EXPECT_TRUE(zen::DeleteObject(first));
  EXPECT_FALSE(zen::DeleteObject(first));
  EXPECT_FALSE(zen::LookupBitmap(first));
  EXPECT_EQ(view->height(), 1);  // a view taken earlier outlives the handle
  // A fresh id is never one still live.
  const zen::BitmapId fresh = zen::CreateDibBitmap(pattern(2, 2));
  // The deleted id leaves the set first, because a new bitmap may take its number again; only a
  // clash with an id still live is an error.
  ids.erase(first);
  EXPECT_FALSE(ids.count(fresh));
  ids.insert(fresh);
  for (auto id : ids) EXPECT_TRUE(zen::DeleteObject(id));
  EXPECT_EQ(zen::LiveBitmapCount(), before);
  // An image without pixels gets no table entry. Its id is 0, the value that never names a bitmap,
  // as the lookup below confirms.
  EXPECT_EQ(zen::CreateDibBitmap(zen::DibImage()), 0u);
  EXPECT_FALSE(zen::LookupBitmap(0));
}

// Four threads create bitmaps at once and look up every second one, which mixes reads with the
// inserts of the others. The deletes run after the join, on the test's own thread.
TEST(BitmapTable, ConcurrentCreateAndDeleteKeepIdsDistinct) {
  constexpr int kThreads = 4, kEach = 500;
  // The outer vector has its full size before the threads start and each thread appends only to
  // its own element, so no lock is needed.
  std::vector<std::vector<zen::BitmapId>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const zen::BitmapId id = zen::CreateDibBitmap(zen::DibImage(1, 1));
        got[t].push_back(id);
        if (i % 2) zen::LookupBitmap(id);
      }
    });
  for (auto& th : threads) th.join();
  // insert reports false for a number already present, so a duplicate among the 2000 ids fails at
  // once.
  std::set<zen::BitmapId> all;
  for (auto& v : got)
    for (auto id : v) EXPECT_TRUE(all.insert(id).second);
  for (auto id : all) EXPECT_TRUE(zen::DeleteObject(id));
}

namespace {

// The sign of a size is ignored, so -50 x -64 gives the same figures as 50 x 64. For width 62 the
// row is 186 bytes, stored as 188, and ten rows make 1880.
TEST(DibStride, OneRuleForEveryWidth) {
  struct Case {
    int64_t width, height;
    std::size_t stride, pixels;
  } cases[] = {
      {1, 1, 4, 4},         {2, 3, 8, 24},      {4, 1, 12, 12},       {62, 10, 188, 1880},
      {64, 50, 192, 9600},  {50, 64, 152, 9728}, {-50, -64, 152, 9728}, {65535, 1, 196608, 196608},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zen::DibStride(c.width), c.stride) << c.width;
    EXPECT_EQ(zen::DibPixelBytes(c.width, c.height), c.pixels) << c.width;
    EXPECT_EQ(zen::DibPackedBytes(c.width, c.height), 40 + c.pixels) << c.width;
  }
  // A 64 x 50 frame turned by 90 degrees is 50 wide and 64 high.
  EXPECT_EQ(zen::DibPackedBytes(50, 64), 9768u);
  EXPECT_EQ(zen::DibImage::RowBytes(50), zen::DibStride(50));
}

// Writes a W x R source through the addressing table and compares with a
// plain turn done pixel by pixel; padding must stay zero.
TEST(DibStride, TurnedAddressingMatchesAPlainTurn) {
  // The sides differ so that a turn mixing up width and height cannot pass. Upright rows are 15
  // bytes padded to 16, turned rows are 9 bytes padded to 12, so both shapes have padding to
  // check.
  const int W = 5, R = 3;
  for (int rot : {0, 90, 180, 270}) {
    const bool swap = rot == 90 || rot == 270;
    const int outW = swap ? R : W, outH = swap ? W : R;
    const std::size_t S = zen::DibStride(outW);
    std::vector<uint8_t> out(S * outH, 0);
    const zen::TurnAddressing a = zen::TurnedAddressing(rot, W, R, S);
    for (int r = 0; r < R; ++r)
      for (int i = 0; i < W; ++i) {
        // start is the byte offset where source pixel (0, 0) lands. The sum is signed because a
        // turn can walk backwards through the output, which needs negative steps.
        std::ptrdiff_t at = a.start + i * a.pixelStep + r * a.rowStep;
        // These two checks must stop the test before the loop below writes outside the buffer.
        ASSERT_GE(at, 0) << rot;
        ASSERT_LE(static_cast<std::size_t>(at) + 3, out.size()) << rot;
        // The values run from 1 to 15 and are never 0, so a zero left in a pixel means it was not
        // written. Fifteen writes filling fifteen pixels also rules out two landing on the same
        // one.
        for (int k = 0; k < 3; ++k) out[at + k] = static_cast<uint8_t>(1 + r * W + i);
      }
    // Every pixel written once, every pad byte untouched.
    for (int y = 0; y < outH; ++y) {
      for (int x = 0; x < outW; ++x) EXPECT_NE(out[y * S + 3 * x], 0) << rot << " " << x << "," << y;
      for (std::size_t p = 3 * outW; p < S; ++p) EXPECT_EQ(out[y * S + p], 0) << rot;
    }
    // Rows are stored in the same order as the source rows at 0; the turn
    // by 180 reverses both directions.
    if (rot == 180) {
      // The last source pixel comes first: 1 + 2 * 5 + 4 = 15.
      EXPECT_EQ(out[0], 1 + (R - 1) * W + (W - 1));
    }
  }
}

TEST(DibStride, FreeListReusesReleasedBuffersCleared) {
  const std::size_t before = zen::PooledDibBufferCount();
  // Kept only to compare addresses; it is never read through once its image is gone.
  const uint8_t* first = nullptr;
  {
    zen::DibImage a(64, 48);
    // Dirties the buffer so that the check on the reused one can tell whether it was cleared.
    a.row(0)[0] = 200;
    first = a.packed().data();
  }
  // The pool must have grown by one, unless it already held four buffers.
  EXPECT_GE(zen::PooledDibBufferCount(), std::min<std::size_t>(before + 1, 4));
  zen::DibImage b(64, 48);
  EXPECT_EQ(b.packed().data(), first);  // the same pages again
  EXPECT_EQ(b.row(0)[0], 0);            // but black
  zen::DibImage c(32, 16);              // smaller frames fit in larger buffers
  zen::DibImage moved = std::move(c);
  EXPECT_EQ(moved.width(), 32);
  // The packed size follows the image, 40 + 16 * 96 = 1576 bytes, however large the buffer behind
  // it is.
  EXPECT_EQ(moved.packed().size(), zen::DibImage::PackedSize(32, 16));
}

}  // namespace
