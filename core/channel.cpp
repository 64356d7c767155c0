/*
 * SelectByte decodes each of the four selectors on its own against the same unchanged source, and
 * the results are packed as R, G, B, A.
 */
#include "core/channel.h"

namespace {

uint8_t SelectByte(T_ColorPacked source, T_ChannelSelector selector) {
  // 0x8000 gives 0x80, and 0xFFFE gives 0xFF, the same byte as full intensity.
  if (selector < kChannelFull) return static_cast<uint8_t>(selector >> 8);
  if (selector == kChannelFull) return 0xFF;
  // Unsigned differences: codes below the base wrap far above 4.
  const uint32_t sourceK = selector - kChannelSource;
  if (sourceK < 4) return Color_PackedChannel(source, static_cast<int>(sourceK));
  const uint32_t invertedK = selector - kChannelInverted;
  // An inverted source byte of 0x40 gives 0xBF.
  if (invertedK < 4)
    return static_cast<uint8_t>(0xFF - Color_PackedChannel(source, static_cast<int>(invertedK)));
  return 0;  // not a valid code
}

}  // namespace

T_ColorPacked Color_SwizzlePacked(T_ColorPacked source, T_ChannelSelector selR, T_ChannelSelector selG,
                                  T_ChannelSelector selB, T_ChannelSelector selA) {
  return Color_MakePacked(SelectByte(source, selR), SelectByte(source, selG), SelectByte(source, selB),
                          SelectByte(source, selA));
}
