// SPDX-License-Identifier: GPL-2.0-or-later
// The printer model behind the colour tables: builds the 17 x 17 x 17 x 4
// byte cube (k, c, m, y per grid point) of each table id.
#pragma once

#include <cstdint>
#include <vector>

namespace colortables {

constexpr int kGrid = 17;
constexpr int kTableBytes = kGrid * kGrid * kGrid * 4;
constexpr int kTableCount = 8;

// The whole resource for `id` (0..7), trailing bytes included.
std::vector<uint8_t> generateColorTable(int id);

}  // namespace colortables
