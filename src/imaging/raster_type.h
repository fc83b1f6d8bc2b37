// SPDX-License-Identifier: GPL-2.0-or-later
// Plane layouts of a raster row; the numbers are fixed and passed around as
// numbers.
#pragma once

enum ERasterType : int {
  eKRaster = 1,       // one 1-bit black plane
  eK2Raster = 2,      // two-bit black only; not accepted by TRaster
  eKCMYRaster = 3,    // one 1-bit plane each for K, C, M, Y
  eK2CMY2Raster = 4,  // two bits per pixel for each of K, C, M, Y
  eKKCMY2Raster = 5,  // two 1-bit black rows, two bits per pixel for C, M, Y
};
