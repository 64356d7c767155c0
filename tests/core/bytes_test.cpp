// Little-endian fields of stored layouts, at any address and at any offset from a base.

#include "core/bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(Bytes, LittleEndianAtAnyOffset) {
  Bytes bytes(32, 0);
  Bytes_StoreAt<uint32_t>(bytes.data(), 1, 0x11223344u);
  Bytes_StoreAt<int32_t>(bytes.data(), 5, -2);
  Bytes_StoreAt<float>(bytes.data(), 9, 1.0f);
  Bytes_StoreAt<double>(bytes.data(), 13, -2.0);
  const Bytes expected = {0,    0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                          0x80, 0x3F, 0,    0,    0,    0,    0,    0,    0,    0xC0};
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 21), expected);
  EXPECT_EQ(Bytes_LoadAt<uint32_t>(bytes.data(), 1), 0x11223344u);
  EXPECT_EQ(Bytes_LoadAt<int32_t>(bytes.data(), 5), -2);
  EXPECT_EQ(Bytes_LoadAt<float>(bytes.data(), 9), 1.0f);
  EXPECT_EQ(Bytes_LoadAt<double>(bytes.data(), 13), -2.0);
  // The offset forms are the plain ones at base + offset.
  EXPECT_EQ(Bytes_Load<uint32_t>(bytes.data() + 1), 0x11223344u);
  EXPECT_EQ(Bytes_LoadU32(bytes.data() + 1), 0x11223344u);
  Bytes_Store<uint16_t>(bytes.data() + 30, 0xBEEF);
  EXPECT_EQ(Bytes_LoadAt<uint16_t>(bytes.data(), 30), 0xBEEF);
  EXPECT_EQ(bytes[30], 0xEF);
}

}  // namespace
