// SPDX-License-Identifier: GPL-2.0-or-later
// The driver's own resources: finding the driver's image through the
// FerlJet20MagicCookie symbol, loading one resource by type and id
// (TResourceMgr), and decoding picture resources into bitmaps.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"

class BResources;
class BBitmap;
struct image_info;

// Copies the image information of the driver's own image (the one that
// exports FerlJet20MagicCookie), found once per process.
void getImageInfoForOurAddOn(image_info* info);

// Opens the resource set of the driver's own file (the image that exports
// FerlJet20MagicCookie). Asserts when there is none.
BResources* openOurResources();

// Path of the driver's own file, as found through the cookie symbol.
const char* ourAddOnPath();

class TResourceMgr {
 public:
  TResourceMgr(uint32 type, int32 id);
  ~TResourceMgr();
  TResourceMgr(const TResourceMgr&) = delete;
  TResourceMgr& operator=(const TResourceMgr&) = delete;

  const void* getResourcePtr() const { return fResPtr; }
  size_t getResourceSize() const { return fResSize; }

  const void* fResPtr = nullptr;
  size_t fResSize = 0;
  BResources* fRes = nullptr;
};

// Decodes image resource (type, id) into a new 32-bit bitmap the caller owns;
// *bitmap is null when the data cannot be decoded.
void loadBitmapFromResource(uint32 type, int32 id, BBitmap** bitmap);
