// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures come from spool files: reading any bytes ends in B_OK or an
// error, and a picture that was read validates, plays into a small bitmap
// and flattens back to a picture that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bitmap.h"
#include "platform/data_io.h"
#include "platform/picture.h"
#include "platform/view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BPicture picture;
  size_t used = 0;
  if (picture.Unflatten(data, size, &used) != B_OK) {
    // The stream form must agree.
    BMemoryIO stream(data, size);
    BPicture fromStream;
    if (fromStream.Unflatten(&stream) == B_OK) abort();
    return 0;
  }
  if (used > size) abort();
  picture.Validate();

  BBitmap bitmap(BRect(0, 0, 47, 31), B_RGB32, true);
  std::memset(bitmap.Bits(), 0xFF, size_t(bitmap.BitsLength()));
  BView* view = new BView(bitmap.Bounds(), "fuzz", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  bitmap.AddChild(view);
  if (bitmap.Lock()) {
    view->DrawPicture(&picture, BPoint(0, 0));
    view->Sync();
    bitmap.Unlock();
  }

  const std::vector<uint8> flat = picture.Flatten();
  if (flat.size() != picture.FlattenedSize()) abort();
  BPicture again;
  if (again.Unflatten(flat.data(), flat.size()) != B_OK) abort();
  if (again.Flatten() != flat) abort();
  return 0;
}
