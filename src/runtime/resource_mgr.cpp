// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/resource_mgr.h"

#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <mutex>

#include "platform/bitmap.h"
#include "platform/image.h"
#include "platform/resources.h"

namespace {

// The driver's own image, looked up once per process.
std::once_flag sLookupOnce;
// Stays false for the life of the process if the one lookup finds nothing, as std::call_once does
// not run it again.
bool foundOurSelvesYet = false;
image_info sOurImage;

void lookUpOurImage() {
  int32 cookie = 0;
  image_info info;
  while (get_next_image_info(B_CURRENT_TEAM, &cookie, &info) == B_OK) {
    void* cookieSym = nullptr;
    // Only the symbol's presence counts; its value is not read. The first image that exports it
    // ends the walk.
    if (get_image_symbol(info.id, "FerlJet20MagicCookie", B_SYMBOL_TYPE_DATA, &cookieSym) == B_OK && cookieSym) {
      sOurImage = info;
      foundOurSelvesYet = true;
      return;
    }
  }
}

}  // namespace

void getImageInfoForOurAddOn(image_info* info) {
  // Threads that arrive during the lookup wait here until it has returned, so sOurImage can then
  // be read without a lock.
  std::call_once(sLookupOnce, lookUpOurImage);
  FJ_ASSERT(true == foundOurSelvesYet);
  *info = sOurImage;
}

const char* ourAddOnPath() {
  image_info info;
  getImageInfoForOurAddOn(&info);
  // Taken from the static record, which outlasts the call, and not from the local copy; the call
  // above makes sure the lookup has run.
  return sOurImage.name;
}

BResources* openOurResources() {
  BResources* res = new BResources(ourAddOnPath());
  if (res->InitCheck() != B_OK) {
    delete res;
    return nullptr;
  }
  return res;
}

TResourceMgr::TResourceMgr(uint32 type, int32 id) {
  fRes = openOurResources();
  FJ_ASSERT(fRes);
  // The data belongs to fRes, so the pointer is good only while this object lives.
  fResPtr = fRes->LoadResource(type, id, &fResSize);
  FJ_ASSERT(fResPtr);
}

TResourceMgr::~TResourceMgr() {
  FJ_ASSERT(fRes);
  delete fRes;
  fRes = nullptr;
}

namespace {

// Decodes BMP or PNG bytes into a 32-bit bitmap; null when they are not a
// picture gdk-pixbuf understands.
BBitmap* decodePicture(const void* data, size_t size) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar*>(data), size, nullptr);
  // The close stands before "&& ok" so that it runs even after a failed write.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  // The loader owns the pixbuf, so the pixels must be copied before the unref at the end.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  BBitmap* bitmap = nullptr;
  if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
      gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    if (w > 0 && h > 0 && (channels == 3 || channels == 4)) {
      // BRect bounds are inclusive: a picture of 33 x 24 gets (0, 0, 32, 23).
      bitmap = new BBitmap(BRect(0, 0, float(w - 1), float(h - 1)), alpha ? B_RGBA32 : B_RGB32);
      if (!bitmap->IsValid()) {
        delete bitmap;
        bitmap = nullptr;
      } else {
        uint8* bits = static_cast<uint8*>(bitmap->Bits());
        const int32 bpr = bitmap->BytesPerRow();
        for (int y = 0; y < h; y++) {
          // Rows are found by stride, not by w * channels, because either side may pad its rows.
          const guchar* s = src + size_t(y) * size_t(stride);
          uint8* d = bits + size_t(y) * size_t(bpr);
          for (int x = 0; x < w; x++, s += channels, d += 4) {
            // gdk-pixbuf stores red, green, blue; the bitmap wants blue first. An opaque pixel 10,
            // 20, 30 becomes 30, 20, 10, 255.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = alpha ? s[3] : 255;
          }
        }
      }
    }
  }
  g_object_unref(loader);
  return bitmap;
}

}  // namespace

void loadBitmapFromResource(uint32 type, int32 id, BBitmap** bitmap) {
  TResourceMgr res(type, id);
  *bitmap = decodePicture(res.getResourcePtr(), res.getResourceSize());
}
