// SPDX-License-Identifier: GPL-2.0-or-later
// How a halftoner turns ink amounts into dots.
#pragma once

enum EDitherType : int {
  eErrorDiffusion = 1,
  eOrderedDither = 2,
};
