/*
 * Checks the RIFF chunk search, the error texts and the AVI reader and writer on input built in
 * the test itself. The search tests assemble byte trees in a growing buffer, patch each list's
 * size once its content is in, and search them through a callback that serves the buffer like a
 * file. The picture tests write computed frames, close the writer so the file is complete, then
 * read the frames back by path or from memory and compare them with the originals kept in a
 * vector.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <opencv2/core.hpp>

#include "zen/avi/avi.h"
#include "zen/avi/writer.h"

using namespace zen::avi;

namespace {
// Lists nest by keeping the offset from open() until their content is in. An offset stays valid
// when the vector reallocates; a pointer would not.
struct Bytes {
  std::vector<uint8_t> b;
  void fcc(const char* s) { b.insert(b.end(), s, s + 4); }
  void u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
  void chunk(const char* id, std::vector<uint8_t> body) {
    fcc(id);
    u32(uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    // RIFF pads an odd body to an even length, but the size field keeps the true length: a 3-byte
    // body says 3 and takes 4 bytes.
    if (body.size() & 1) b.push_back(0);
  }
  // Opens a list; returns the offset of its size field for close().
  size_t open(const char* kind, const char* form) {
    fcc(kind);
    size_t at = b.size();
    u32(0);
    fcc(form);
    return at;
  }
  void close(size_t at) {
    // The size counts the form type but not the size field itself: an empty list opened at offset
    // 0 has at = 4 and 12 bytes in all, giving 12 - 4 - 4 = 4.
    uint32_t size = uint32_t(b.size() - at - 4);
    std::memcpy(&b[at], &size, 4);
  }
};

// Runs findChunk over a vector. The callback gives a short count near the end and 0 past it, and
// tests off first so that the subtraction cannot wrap.
std::optional<std::vector<uint8_t>> Find(const std::vector<uint8_t>& b, const char* id, size_t max = 1 << 20) {
  ReadAt read = [&](uint64_t off, uint8_t* buf, size_t len) -> size_t {
    if (off >= b.size()) return 0;
    size_t n = std::min<size_t>(len, b.size() - off);
    std::memcpy(buf, b.data() + off, n);
    return n;
  };
  // The first character lands in the lowest byte, so "qlzt" gives 0x747A6C71. Going through
  // uint8_t stops a negative char from spreading its sign over the upper bytes.
  uint32_t fcc = uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
                 uint32_t(uint8_t(id[3])) << 24;
  return findChunk(read, b.size(), fcc, max);
}
}  // namespace

TEST(Riff, FindsChunkWhereItMayLie) {
  // The wanted chunk lies in hdrl, between hdrl and movi, after idx1, or in the second RIFF. In
  // the last two cases the decoy in movi comes first, so a search that entered movi would return
  // the sevens.
  for (int where : {0, 1, 2, 3}) {
    Bytes f;
    size_t riff = f.open("RIFF", "AVI ");
    size_t hdrl = f.open("LIST", "hdrl");
    f.chunk("avih", std::vector<uint8_t>(56, 0));
    if (where == 0) f.chunk("qlzt", {1, 2, 3});
    f.close(hdrl);
    if (where == 1) f.chunk("qlzt", {1, 2, 3});
    size_t movi = f.open("LIST", "movi");
    f.chunk("00db", {9, 9});
    f.chunk("qlzt", {7, 7, 7});  // inside movi: never looked at
    f.close(movi);
    f.chunk("idx1", std::vector<uint8_t>(16, 0));
    if (where == 2) f.chunk("qlzt", {1, 2, 3});
    f.close(riff);
    size_t avix = f.open("RIFF", "AVIX");
    if (where == 3) f.chunk("qlzt", {1, 2, 3});
    f.close(avix);
    auto c = Find(f.b, "qlzt");
    ASSERT_TRUE(c.has_value()) << where;
    EXPECT_EQ(*c, (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST(Riff, HostileTrees) {
  Bytes f;
  size_t riff = f.open("RIFF", "AVI ");
  f.fcc("JUNK");
  // The body starts at offset 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, which would send a
  // 32-bit walk back to the start.
  f.u32(0xFFFFFFF0u);  // past the end
  f.close(riff);
  EXPECT_FALSE(Find(f.b, "qlzt").has_value());

  Bytes z;  // zero-size chunks still move forward
  size_t r2 = z.open("RIFF", "AVI ");
  // Each of these is only an 8-byte header, so a walk that advanced by the body size alone would
  // never leave the first.
  for (int i = 0; i < 100; ++i) z.chunk("JUNK", {});
  z.chunk("qlzt", std::vector<uint8_t>(20, 5));
  z.close(r2);
  auto c = Find(z.b, "qlzt", 8);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->size(), 8u);  // capped

  Bytes t;  // a chunk whose body runs past the end gives what is there
  size_t r3 = t.open("RIFF", "AVI ");
  t.fcc("qlzt");
  t.u32(9000);
  t.b.insert(t.b.end(), 10, 1);
  t.close(r3);
  c = Find(t.b, "qlzt");
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->size(), 10u);

  // Neither input holds even one complete chunk header.
  EXPECT_FALSE(Find({}, "qlzt").has_value());
  EXPECT_FALSE(Find({'R', 'I', 'F', 'F'}, "qlzt").has_value());
}

TEST(Avi, ErrorTexts) {
  EXPECT_EQ(aviErrorText("Write Frame", 0), "");
  EXPECT_EQ(aviErrorText("Write Frame", AVIERR_UNSUPPORTED), "Write Frame : AVIERR_UNSUPPORTED");
  EXPECT_EQ(aviErrorText("x", AVIERR_CANTCOMPRESS), "x : AVIERR_CANTCOMPRESS");
  EXPECT_EQ(aviErrorText("x", AVIERR_NOCOMPRESSOR), "x : AVIERR_NOCOMPRESSOR");
  EXPECT_EQ(aviErrorText("x", AVIERR_USERABORT), "x : AVIERR_USERABORT");
  EXPECT_EQ(aviErrorText("x", AVIERR_ERROR), "x : AVIERR_ERROR");
  EXPECT_EQ(aviErrorText("x", 0x1234abcd), "x : Unknown Error 1234ABCD");
}

TEST(Avi, OpenFailures) {
  AviReader r;
  // The same reader fails twice, by path and from memory, and must then refuse a frame.
  EXPECT_NE(r.open("/no/such/file.avi"), 0u);
  EXPECT_FALSE(r.error().empty());
  std::vector<uint8_t> junk(100, 7);
  EXPECT_NE(r.openMemory(junk), 0u);
  cv::Mat m;
  EXPECT_FALSE(r.readFrame(0, m));
}

namespace {
// Values wrap modulo 256, and each step of seed adds 31 to every byte, so neighbouring frames
// differ everywhere. For x = 1, y = 2, c = 1, seed = 3 the byte is 7 + 26 + 50 + 93 = 176.
cv::Mat Pattern(int w, int h, int seed) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) m.ptr<uint8_t>(y)[3 * x + c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 50 + seed * 31);
  return m;
}

// Returns the source pictures for comparison. The checks are EXPECT because gtest's ASSERT macros
// need a function returning void.
std::vector<cv::Mat> WriteAvi(AviWriter& w, const std::string& path, uint32_t handler, int width, int height,
                              int count) {
  WriterOptions o;
  o.handler = handler;
  o.width = width;
  o.height = height;
  std::vector<cv::Mat> frames;
  EXPECT_EQ(w.create(path, o), 0u);
  for (int i = 0; i < count; ++i) {
    frames.push_back(Pattern(width, height, i));
    EXPECT_EQ(w.writeFrame(i, frames.back()), 0u);
  }
  EXPECT_EQ(w.close(), 0u);
  return frames;
}
}  // namespace

// One writer used for two files; the frames come back in any order, from a
// file and from memory, with padded rows (width 13) and bottom-up storage.
TEST(Avi, WriterReuseAndFrameReads) {
  // The process id keeps concurrent runs out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("zen-avi-reuse-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  AviWriter w;
  const auto first = WriteAvi(w, (dir / "a.avi").string(), FourCC("DIB "), 20, 10, 5);
  const auto second = WriteAvi(w, (dir / "b.avi").string(), FourCC("DIB "), 13, 7, 3);
  for (const auto& [name, frames] : {std::pair{"a.avi", first}, std::pair{"b.avi", second}}) {
    SCOPED_TRACE(name);
    AviReader file, memory;
    ASSERT_EQ(file.open((dir / name).string()), 0u) << file.error();
    std::vector<uint8_t> bytes;
    {
      std::ifstream in(dir / name, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(memory.openMemory(bytes), 0u) << memory.error();
    ASSERT_EQ(file.info().frameCount, static_cast<int>(frames.size()));
    ASSERT_EQ(memory.info().frameCount, static_cast<int>(frames.size()));
    cv::Mat out, held;
    int heldFrame = -1;
    for (int n : {2, 0, 1, 1, static_cast<int>(frames.size()) - 1, 0}) {
      ASSERT_TRUE(file.readFrame(n, out)) << n;
      EXPECT_EQ(cv::norm(out, frames[static_cast<size_t>(n)], cv::NORM_INF), 0) << n;
      // A picture the caller still holds elsewhere is never written over.
      if (heldFrame >= 0) {
        EXPECT_EQ(cv::norm(held, frames[static_cast<size_t>(heldFrame)], cv::NORM_INF), 0);
      }
      // Assigning a cv::Mat shares its pixels, so the next readFrame into out must use another
      // buffer or held would change.
      held = out;
      heldFrame = n;
      cv::Mat m;
      ASSERT_TRUE(memory.readFrame(n, m)) << n;
      EXPECT_EQ(cv::norm(m, frames[static_cast<size_t>(n)], cv::NORM_INF), 0) << n;
    }
  }
  // Motion JPEG frames decode close to what was written (smooth pictures:
  // the chroma is subsampled).
  WriterOptions o;
  o.handler = FourCC("MJPG");
  o.width = 64;
  o.height = 48;
  std::vector<cv::Mat> jpeg;
  ASSERT_EQ(w.create((dir / "c.avi").string(), o), 0u);
  for (int i = 0; i < 3; ++i) {
    // A new Mat for each frame, since push_back shares the pixels. The largest value is 63 + 47 +
    // 80 = 190, so nothing wraps and the gradients stay smooth.
    cv::Mat m(48, 64, CV_8UC3);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        m.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uint8_t>(2 * x + 20 * i), static_cast<uint8_t>(3 * y + 10),
                                          static_cast<uint8_t>(x + y + 40 * i));
    jpeg.push_back(m);
    ASSERT_EQ(w.writeFrame(i, m), 0u);
  }
  ASSERT_EQ(w.close(), 0u);
  AviReader r;
  ASSERT_EQ(r.open((dir / "c.avi").string()), 0u) << r.error();
  ASSERT_EQ(r.info().frameCount, 3);
  cv::Mat out;
  for (int n : {1, 2, 0}) {
    ASSERT_TRUE(r.readFrame(n, out)) << n;
    ASSERT_EQ(out.size(), jpeg[static_cast<size_t>(n)].size());
    EXPECT_GT(cv::PSNR(out, jpeg[static_cast<size_t>(n)]), 30) << n;
  }
  std::filesystem::remove_all(dir);
}
