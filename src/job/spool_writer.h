// SPDX-License-Identifier: GPL-2.0-or-later
// TSpoolWriter: writes spool files in the layout the driver reads (header,
// flattened settings message, pages of flattened pictures), as the print
// server does. Used by the document input, the tools and the tests.
//
//   TSpoolWriter writer(&file);
//   writer.writeSettings(settings);
//   writer.beginPage();
//   writer.addPicture(BPoint(0, 0), BRect(0, 0, 611, 791), picture);
//   writer.endPage();
//   ...
//   writer.finish();
#pragma once

#include <cstddef>
#include <vector>

#include "platform/bitmap.h"
#include "platform/support_defs.h"

class BMessage;
class BPicture;
class BPositionIO;
class TSpoolFileStream;

class TSpoolWriter {
 public:
  // Writes from offset 0 of `out`, which the caller owns.
  explicit TSpoolWriter(BPositionIO* out);

  // A file printed while it is written: its header gives `pages` from the
  // start, and `stream` (the reading side) is told of every part as it is
  // complete; the k-th page written is page order[k] of the document
  // (0-based). Call before writeSettings; finish() then fails unless exactly
  // that many pages were written.
  void streamTo(TSpoolFileStream* stream, std::vector<int32> order);

  // The file header (page count filled in by finish) and the settings message.
  status_t writeSettings(const BMessage& settings);
  status_t beginPage();
  // One picture record: where the picture goes on the page and the part of
  // it to show (points), then the picture flattened.
  status_t addPicture(BPoint where, BRect rect, const BPicture& picture);
  // The same with a picture that is already flattened.
  status_t addFlattenedPicture(BPoint where, BRect rect, const void* data, size_t size);
  // The same with a picture of the ops `leadingOps` (as a recorder wrote
  // them: the view's state at BeginPicture, say) and then one
  // DrawPixels(src, dst, width, height, bytesPerRow, space, pixels, length),
  // as recording it would flatten it; the pixels go straight from `pixels`
  // to the file (a strip's pixels are large).
  status_t addPixelsPicture(BPoint where, BRect rect, const std::vector<uint8>& leadingOps, BRect src, BRect dst,
                            int32 width, int32 height, int32 bytesPerRow, color_space space, const void* pixels,
                            size_t length);
  // Fills in the page header: picture count and the next page's offset.
  status_t endPage();
  // Fills in the header's page count. The file is complete afterwards.
  status_t finish();

  int32 pageCount() const { return fPageCount; }

 private:
  status_t write(const void* data, size_t size);

  BPositionIO* fOut;
  status_t fStatus = B_OK;
  int32 fPageCount = 0;
  int32 fPictureCount = 0;
  off_t fPageStart = -1;
  TSpoolFileStream* fStream = nullptr;
  std::vector<int32> fOrder;
};

// A small playable picture: a filled rectangle in one colour, flattened in
// the platform's picture format (for test pages and tests).
std::vector<uint8> make_filled_rect_picture(BRect rect, rgb_color color);
