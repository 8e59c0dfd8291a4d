#include <gtest/gtest.h>

#include <cstring>

#include "zen/avi/avi.h"

using namespace zen::avi;

namespace {
struct Bytes {
  std::vector<uint8_t> b;
  void fcc(const char* s) { b.insert(b.end(), s, s + 4); }
  void u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
  void chunk(const char* id, std::vector<uint8_t> body) {
    fcc(id);
    u32(uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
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
    uint32_t size = uint32_t(b.size() - at - 4);
    std::memcpy(&b[at], &size, 4);
  }
};

std::optional<std::vector<uint8_t>> Find(const std::vector<uint8_t>& b, const char* id, size_t max = 1 << 20) {
  ReadAt read = [&](uint64_t off, uint8_t* buf, size_t len) -> size_t {
    if (off >= b.size()) return 0;
    size_t n = std::min<size_t>(len, b.size() - off);
    std::memcpy(buf, b.data() + off, n);
    return n;
  };
  uint32_t fcc = uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
                 uint32_t(uint8_t(id[3])) << 24;
  return findChunk(read, b.size(), fcc, max);
}
}  // namespace

TEST(Riff, FindsChunkWhereItMayLie) {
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
  f.u32(0xFFFFFFF0u);  // past the end
  f.close(riff);
  EXPECT_FALSE(Find(f.b, "qlzt").has_value());

  Bytes z;  // zero-size chunks still move forward
  size_t r2 = z.open("RIFF", "AVI ");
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
  EXPECT_NE(r.open("/no/such/file.avi"), 0u);
  EXPECT_FALSE(r.error().empty());
  std::vector<uint8_t> junk(100, 7);
  EXPECT_NE(r.openMemory(junk), 0u);
  cv::Mat m;
  EXPECT_FALSE(r.readFrame(0, m));
}
