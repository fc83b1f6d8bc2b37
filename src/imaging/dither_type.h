// How a halftoner turns ink amounts into dots.
#pragma once

enum EDitherType : int {
  eErrorDiffusion = 1,
  eOrderedDither = 2,
};
