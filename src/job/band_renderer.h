// SPDX-License-Identifier: GPL-2.0-or-later
// Pieces of the band renderer that tests drive on their own: where a picture
// lands in a band, the band's drawing, the two turns and the page message.
#pragma once

#include <array>

#include "platform/support_defs.h"

class BBitmap;
class BPicture;
class BView;
class TPrintDrv;

// Where picture i is drawn in band b, in the band view's coordinates
// (points; the view scales them to 300 dpi).
struct TBandPlacement {
  BPoint fOrigin;  // the picture's own (0, 0)
  BRect fClip;     // the picture's rectangle, moved along with it
};

// The page's strip for band b starts 72 x b points along the band axis: the
// page's vertical axis in portrait, its horizontal axis in landscape. The
// picture is drawn at its point and shows only its rectangle (in the
// picture's coordinates), so the rectangle moves with it on both axes.
TBandPlacement bandPlacement(int32 band, bool landscape, BRect printable, BPoint point, BRect rect);

// Reads a page's pictures when the first band that shows them is drawn, so
// that a page holds only the pictures of the bands in hand, not all of them.
class TPictureLoader {
 public:
  virtual ~TPictureLoader() = default;
  // Picture i of the page, read; null when it cannot be read (the page stops).
  virtual BPicture* load(int32 i) = 0;
};

// Prints a page's bands as TPrintDrv::do_image does. With a loader,
// pictures[i] starts null and is read before the first band (in the order
// the bands are drawn) that it can reach and deleted (and set to null) after
// the last; false when a picture could not be read: the page is then to be
// ended by the caller and the job failed.
bool printBands(TPrintDrv& drv, int32 count, BPicture** pictures, BPoint* points, BRect* rects, int32 pageIndex,
                TPictureLoader* loader);

// Whether picture i can draw into band b (drawn in `view`): its rectangle,
// with a point to spare, meets what the band shows.
bool pictureReachesBand(BView* view, int32 band, bool landscape, BRect printable, BPoint point, BRect rect);

// Fills the band view with white and draws every picture clipped to its
// rectangle (a picture that cannot reach the band may be null). The view
// carries the 300/72 scale already.
void drawBand(BView* view, int32 band, bool landscape, BRect printable, int32 count, BPicture** pictures,
              BPoint* points, BRect* rects);

// Portrait pixel (column j, row x) = landscape pixel (column x, row H - j).
void quarterTurnBand(BBitmap* landscape, BBitmap* portrait);
// Turns the bitmap by 180 degrees in place.
void halfTurnBand(BBitmap* bitmap);
// Rows [first, first + count) of the portrait band that quarterTurnBand
// (and, for a back side, halfTurnBand after it) would make of `landscape`,
// into rows 0 to count - 1 of `out` (as wide as the portrait band).
void turnBandRows(BBitmap* landscape, bool backSide, int32 first, int32 count, BBitmap* out);

// Threads a page may use: 1 keeps every stage on the job thread; 0 (the
// default) uses the cores the process may run on: with more than one, the
// job thread draws a band and colour matches it half a band at a time while
// the rows before are dithered (black and colour on threads of their own)
// and compressed and sent on another. The printer gets the same bytes
// either way.
extern int32 gBandThreads;

// The page message drawn at the top of every page: 128 bytes, stored
// enciphered in the driver's data. Its text is chosen when the driver is
// built (FERLJET_PAGE_MESSAGE, empty by default: nothing is drawn).
constexpr int32 kPageMessageLength = 128;
using TEncipheredMessage = std::array<char, kPageMessageLength>;

// The cipher's series: each value is the sum of the two before it.
constexpr uint8 kPageMessageSeedOlder = 0x2B;
constexpr uint8 kPageMessageSeedFirst = 0x59;

// The inverse of FibonacciDecrypt, for texts enciphered at compile time
// (the plain text then never reaches the driver file).
constexpr TEncipheredMessage encipherPageMessage(const char* text) {
  TEncipheredMessage out{};
  uint8 older = kPageMessageSeedOlder;
  uint8 s = kPageMessageSeedFirst;
  bool ended = false;
  for (int32 i = 0; i < kPageMessageLength; ++i) {
    uint8 plain = 0;
    if (!ended) {
      plain = uint8(text[i]);
      ended = plain == 0;
    }
    out[size_t(i)] = char(uint8(plain + s));
    uint8 next = uint8(older + s);
    older = s;
    s = next;
  }
  return out;
}

// The deciphered shipped message (up to its NUL), into a 128-byte buffer.
void decipherPageMessage(char out[128]);

// Deciphers `message` into a block of gMemMgr and draws it on the band
// view (8 points, black, pen at (76, 11) in the view's scaled
// coordinates); an empty message draws nothing.
void drawPageMessage(BView* view, const TEncipheredMessage& message);
