// SPDX-License-Identifier: GPL-2.0-or-later
// The system colour map: the 256-colour palette that B_CMAP8 pixels index,
// and the inverse lookup from 5-5-5 RGB to the nearest palette entry.
#pragma once

#include "platform/support_defs.h"

struct color_map {
  int32 id;
  rgb_color color_list[256];  // index -> colour; entry 255 is the transparent magic colour
  uint8 inversion_map[256];   // index -> index of the inverted colour
  uint8 index_map[32768];     // (r5 << 10 | g5 << 5 | b5) -> nearest index (never 255)
};

// The process-wide system colour map (built once, never freed, thread-safe).
const color_map* system_colors();

// Index of the palette entry nearest to an 8-bit colour (never the transparent 255).
uint8 index_for_color(uint8 red, uint8 green, uint8 blue);
inline uint8 index_for_color(rgb_color c) { return index_for_color(c.red, c.green, c.blue); }

// B_CMAP8 index that reads as transparent, and its colour.
constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 0xFF;
constexpr uint8 B_TRANSPARENT_8_BIT = 0xFF;
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
constexpr rgb_color B_TRANSPARENT_32_BIT = {0x77, 0x74, 0x77, 0x00};
// B_RGB32 pixel that reads as transparent, as a little-endian u32.
constexpr uint32 B_TRANSPARENT_MAGIC_RGBA32 = 0x00777477;
