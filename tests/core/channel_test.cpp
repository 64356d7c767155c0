/*
 * Checks Color_SwizzlePacked, which builds each of the four output bytes from a selector code
 * applied to a packed source colour. A few named cases cover typical reorderings. Then every code
 * up to 0x40010, plus some far values, is tried in each output position against the reference
 * decoder ExpectedByte, with fixed constants in the other three positions.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Bytes 0x44, 0x33, 0x22, 0x11, byte 0 first.
constexpr T_ColorPacked kSource = 0x11223344u;

TEST(ChannelSelection, CallersSelections) {
  struct Case {
    const char* name;
    T_ChannelSelector r, g, b, a;
    T_ColorPacked expected;
  };
  // Worked cases: the first row takes source bytes 2, 1, 0, 3, that is 0x22, 0x33, 0x44, 0x11,
  // giving 0x11443322. In the fifth row 0x30000 gives 255 − 0x44 = 0xBB, 0x8000 gives 0x80, and
  // both 0x00FF and the unlisted 0x20000 give 0.
  const Case cases[] = {
      {"bitmap order to own order, alpha kept", 0x10002, 0x10001, 0x10000, 0x10003, 0x11443322u},
      {"red and blue exchanged, alpha 0", 0x10002, 0x10001, 0x10000, 0, 0x00443322u},
      {"red and blue exchanged, alpha full", 0x10002, 0x10001, 0x10000, 0xFFFF, 0xFF443322u},
      {"grey from red, alpha full", 0x10000, 0x10000, 0x10000, 0xFFFF, 0xFF444444u},
      {"inverted red, constants, invalid code", 0x30000, 0x8000, 0x00FF, 0x20000, 0x000080BBu},
      {"identity", 0x10000, 0x10001, 0x10002, 0x10003, kSource},
      {"every channel inverted", 0x30000, 0x30001, 0x30002, 0x30003, ~kSource},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Color_SwizzlePacked(kSource, c.r, c.g, c.b, c.a), c.expected) << c.name;
}

// The decoding table for an 8-bit output, written out per code class.
uint8_t ExpectedByte(T_ColorPacked source, uint32_t code) {
  const uint8_t bytes[4] = {uint8_t(source), uint8_t(source >> 8), uint8_t(source >> 16),
                            uint8_t(source >> 24)};
  if (code <= 0xFFFE) return uint8_t(code / 256);
  if (code == 0xFFFF) return 255;
  if (code >= 0x10000 && code <= 0x10003) return bytes[code - 0x10000];
  if (code >= 0x30000 && code <= 0x30003) return uint8_t(255 - bytes[code - 0x30000]);
  return 0;
}

TEST(ChannelSelection, EveryCodeInEveryPosition) {
  std::vector<uint32_t> codes;
  for (uint32_t code = 0; code <= 0x40010; ++code) codes.push_back(code);
  for (uint32_t code : {0x0FFFFu, 0x10004u, 0x2FFFFu, 0x30004u, 0x7FFFFFFFu, 0x80010000u, 0x80030000u,
                        0xFFFF0000u, 0xFFFFFFFFu})
    codes.push_back(code);
  // The source bytes 0x55, 0x01, 0xFF and 0xA0 all differ, so picking or inverting the wrong byte
  // shows up.
  const T_ColorPacked source = 0xA0FF0155u;
  for (uint32_t code : codes) {
    // The constants 0x0100, 0x0200 and 0x0300 decode to bytes 1, 2 and 3, which is where
    // 0x03020100 and its variants below come from.
    const T_ColorPacked e = ExpectedByte(source, code);
    // The other three outputs take fixed constants, which must stay untouched.
    ASSERT_EQ(Color_SwizzlePacked(source, code, 0x0100, 0x0200, 0x0300), 0x03020100u | e) << std::hex << code;
    ASSERT_EQ(Color_SwizzlePacked(source, 0x0100, code, 0x0200, 0x0300), 0x03020001u | e << 8)
        << std::hex << code;
    ASSERT_EQ(Color_SwizzlePacked(source, 0x0100, 0x0200, code, 0x0300), 0x03000201u | e << 16)
        << std::hex << code;
    ASSERT_EQ(Color_SwizzlePacked(source, 0x0100, 0x0200, 0x0300, code), 0x00030201u | e << 24)
        << std::hex << code;
  }
}

}  // namespace
