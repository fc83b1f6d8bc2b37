// SPDX-License-Identifier: GPL-2.0-or-later
// Gives every test program the build and source folders in its environment,
// whether it runs under ctest or by hand.
#include <cstdlib>

namespace {
struct TestFolders {
  TestFolders() {
    setenv("FERLJET_TEST_BUILD_DIR", FERLJET_TEST_BUILD_DIR_VALUE, 0);
    setenv("FERLJET_SOURCE_DIR", FERLJET_SOURCE_DIR_VALUE, 0);
  }
} gTestFolders;
}  // namespace
