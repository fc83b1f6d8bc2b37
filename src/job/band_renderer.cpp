// Band renderer: draws each band of a page into the band bitmap, then hands
// the band's rows to the halftoner and the PCL encapsulator.
#include "job/print_drv.h"

void TPrintDrv::setup_bitmap() {}

int32 TPrintDrv::determineWidthInPixelsOfRaster(BRect a_rect) {
  return static_cast<int32>(a_rect.right - a_rect.left + 1);
}

int32 TPrintDrv::do_image(int32, BPicture**, BPoint*, BRect*, int32) { return 0; }

void TPrintDrv::processAndSend_bitmap() {}

void FibonacciDecrypt(const char* in, int32 length, char* out) {
  for (int32 i = 0; i < length; ++i) out[i] = in[i];
}
