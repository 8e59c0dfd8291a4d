/*
 * Checks fixed-width loads and stores against one known byte sequence in both byte orders, then
 * stores and reloads at eight consecutive offsets, seven of them unaligned.
 */
#include "zen/base/byteorder.h"

#include <gtest/gtest.h>

#include <array>

TEST(ByteOrder, LoadsAndStoresBothOrders) {
  const std::array<uint8_t, 8> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  EXPECT_EQ(zen::load_le16(bytes.data()), 0x0201u);
  EXPECT_EQ(zen::load_be16(bytes.data()), 0x0102u);
  EXPECT_EQ(zen::load_le32(bytes.data()), 0x04030201u);
  EXPECT_EQ(zen::load_be32(bytes.data()), 0x01020304u);
  EXPECT_EQ(zen::load_le64(bytes.data()), 0x0807060504030201ull);
  EXPECT_EQ(zen::load_be64(bytes.data()), 0x0102030405060708ull);

  std::array<uint8_t, 8> out{};
  zen::store_be64(out.data(), 0x0102030405060708ull);
  EXPECT_EQ(out, bytes);
  zen::store_le64(out.data(), 0x0807060504030201ull);
  EXPECT_EQ(out, bytes);
  // Store and load use opposite orders here, so a matching mistake in both cannot cancel out.
  zen::store_be32(out.data(), 0xA1B2C3D4u);
  EXPECT_EQ(zen::load_le32(out.data()), 0xD4C3B2A1u);
  zen::store_le16(out.data(), 0xBEEF);
  EXPECT_EQ(zen::load_be16(out.data()), 0xEFBEu);
}

TEST(ByteOrder, UnalignedAccessIsSafe) {
  std::array<uint8_t, 16> buf{};
  // The last offset, 7, touches bytes 7 to 14, still inside the 16-byte buffer.
  for (size_t off = 0; off < 8; ++off) {
    zen::store_le64(buf.data() + off, 0x1122334455667788ull + off);
    EXPECT_EQ(zen::load_le64(buf.data() + off), 0x1122334455667788ull + off);
  }
}
