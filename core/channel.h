#pragma once
// Channel selection: rebuilds a pixel channel by channel, each output channel decoded from
// its own selector against the unchanged source pixel.

#include <cstdint>

#include "core/color.h"

// Code of one output channel:
//   0x0000..0xFFFE  a constant, a 16-bit fraction scaled to the output (its high byte in 8 bits)
//   0xFFFF          full intensity
//   0x10000 + k     source channel k (0..3, memory order)
//   0x30000 + k     source channel k inverted
//   anything else   0
using T_ChannelSelector = uint32_t;

inline constexpr T_ChannelSelector kChannelFull = 0xFFFF;
inline constexpr T_ChannelSelector kChannelSource = 0x10000;
inline constexpr T_ChannelSelector kChannelInverted = 0x30000;

// Output byte 0 from selR, 1 from selG, 2 from selB, 3 from selA, each against the four source bytes.
T_ColorPacked Color_SwizzlePacked(T_ColorPacked source, T_ChannelSelector selR, T_ChannelSelector selG,
                                  T_ChannelSelector selB, T_ChannelSelector selA);
