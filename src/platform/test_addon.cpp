// SPDX-License-Identifier: GPL-2.0-or-later
// A tiny add-on for the image tests: one data symbol named like the
// driver's own-image marker and one function.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) int32_t FerlJet20MagicCookie = 0x46524A54;
__attribute__((visibility("default"))) int32_t test_addon_answer() { return 42; }
}
