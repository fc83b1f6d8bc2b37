// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/color_map.h"

#include <mutex>

namespace {

// Our palette: a 32-step gray ramp (0 black .. 31 white), the 6 x 6 x 6
// colour cube (levels 0, 51, ..., 255), seven half-intensity colours, and
// the transparent entry 255.
void build_palette(rgb_color* list) {
  // Adding 15 rounds to the nearest level, so step 1 gives 270 / 31 = 8 and step 31 gives exactly
  // 255.
  for (int i = 0; i < 32; i++) {
    uint8 v = uint8((i * 255 + 15) / 31);
    list[i] = rgb_color{v, v, v, 255};
  }
  // Fills entries 32 to 247, as 5 * 36 + 5 * 6 + 5 = 215; the extra colours start right after, at
  // 248.
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++)
        list[32 + r * 36 + g * 6 + b] = rgb_color{uint8(r * 51), uint8(g * 51), uint8(b * 51), 255};
  static const rgb_color extra[7] = {{128, 0, 0, 255},   {0, 128, 0, 255},   {0, 0, 128, 255},    {128, 128, 0, 255},
                                     {0, 128, 128, 255}, {128, 0, 128, 255}, {192, 192, 192, 255}};
  for (int i = 0; i < 7; i++) list[248 + i] = extra[i];
  list[255] = B_TRANSPARENT_COLOR;
}

uint8 nearest(const rgb_color* list, int r, int g, int b) {
  int best = 0;
  int bestDistance = 1 << 30;
  // Stops before entry 255, so the transparent colour is never a match. The strict comparison
  // below keeps the lowest index among equals: black gives 0, not 32.
  for (int i = 0; i < 255; i++) {
    int dr = list[i].red - r, dg = list[i].green - g, db = list[i].blue - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return uint8(best);
}

color_map* build_map() {
  auto* map = new color_map();
  map->id = 0;
  build_palette(map->color_list);
  for (int i = 0; i < 32768; i++) {
    int r = (i >> 10) & 31, g = (i >> 5) & 31, b = i & 31;
    // Repeating the top bits widens 5 bits to the full 8-bit range: 31 becomes 248 | 7 = 255.
    map->index_map[i] = nearest(map->color_list, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
  }
  for (int i = 0; i < 256; i++) {
    const rgb_color& c = map->color_list[i];
    map->inversion_map[i] = i == 255 ? 255 : nearest(map->color_list, 255 - c.red, 255 - c.green, 255 - c.blue);
  }
  return map;
}

}  // namespace

const color_map* system_colors() {
  // A local static is initialised once, even when several threads make the first call together.
  static const color_map* map = build_map();  // lives for the process
  return map;
}

uint8 index_for_color(uint8 red, uint8 green, uint8 blue) {
  return system_colors()->index_map[((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3)];
}
