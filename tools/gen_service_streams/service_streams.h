// SPDX-License-Identifier: GPL-2.0-or-later
// The printer service streams (driver resources of type 'cat1', ids 0 to
// 10): alignment pattern pages, alignment result pages, the test page and
// the 970 family's requests, built with the project's own encapsulator.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kServiceStreamCount = 11;

// The bytes of stream `id`. Needs no globals: it sets up its own memory
// manager and captured connection when none is there (gSocket must be null).
std::vector<uint8_t> BuildServiceStream(int id);
