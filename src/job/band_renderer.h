// Pieces of the band renderer that tests drive on their own: where a picture
// lands in a band, the band's drawing, the two turns and the page message.
#pragma once

#include "platform/support_defs.h"

class BBitmap;
class BPicture;
class BView;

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

// Fills the band view with white and draws every picture clipped to its
// rectangle. The view carries the 300/72 scale already.
void drawBand(BView* view, int32 band, bool landscape, BRect printable, int32 count,
              BPicture** pictures, BPoint* points, BRect* rects);

// Portrait pixel (column j, row x) = landscape pixel (column x, row H - j).
void quarterTurnBand(BBitmap* landscape, BBitmap* portrait);
// Turns the bitmap by 180 degrees in place.
void halfTurnBand(BBitmap* bitmap);

// Threads a page may use: 1 keeps every stage on the job thread; 0 (the
// default) uses the cores the process may run on: the job thread draws and
// colour matches the next band (with helper threads) while the band before
// it is dithered and sent on a thread of its own. The printer gets the same
// bytes either way.
extern int32 gBandThreads;

// The deciphered page message (up to its NUL), into a 128-byte buffer.
void decipherPageMessage(char out[128]);
