// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/image_input.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jerror.h>
#include <png.h>
#include <stdio.h>

#include <csetjmp>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>

namespace ferljet {

namespace {

// Images up to this many pixels may be decoded whole (interlaced PNG, BMP).
constexpr int64 kWholeDecodePixels = 24'000'000;

// Always returns false, so a refusal can be written in one step as `return fail(why, ...)` or at
// the end of an `ok || fail(...)` expression. `why` is written without a check and must not be
// null.
bool fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// Built byte by byte, so neither the alignment of `p` nor the byte order of the machine matters:
// 28 00 00 00 (hex) gives 40. There is no length check; the caller must know that four bytes are
// there.
uint32 le32(const uint8* p) { return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24; }
uint16 le16(const uint8* p) { return uint16(p[0] | p[1] << 8); }

// Shared by the format sniffing and by checkBMP(), so both accept the same set of header sizes.
// Size 12 is the old form with 16-bit dimensions, which checkBMP() reads at other offsets than the
// rest.
bool validBMPHeaderSize(uint32 size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

// Receives decoded rows (RGBA, 8 bits a channel, top down) and averages
// them down by a whole factor into an opaque intermediate image; the last
// step scales that to the exact printed size with cairo.
class TImageFitter {
 public:
  // Both box sides must be at least 1, because finish() clamps the printed size to the range 1 to
  // box side. The calls then run in a fixed order: begin() once, row() for each decoded row,
  // finish() once.
  TImageFitter(int32 boxWidth, int32 boxHeight, int64 maxPixels)
      : fBoxW(boxWidth), fBoxH(boxHeight), fMaxPixels(maxPixels) {}

  int64 maxPixels() const { return fMaxPixels; }

  // The fit factor for an image of w x h as stored (orientation 5 to 8
  // turn it a quarter).
  double fitFor(int64 w, int64 h, int orientation) const {
    // A 3000 x 2000 image with orientation 6 prints as 2000 x 3000, so in a 1000 x 1000 box the
    // factor is min(0.5, 0.333) = 0.333. Neither side may be zero; the decoders call
    // checkDimensions() before they get here.
    const bool turned = orientation >= 5 && orientation <= 8;
    const double ow = double(turned ? h : w), oh = double(turned ? w : h);
    return std::min(double(fBoxW) / ow, double(fBoxH) / oh);
  }

  bool begin(int32 w, int32 h, int orientation, std::string* why) {
    fW = w;
    fH = h;
    // Anything outside 1 to 8 becomes 1, which lets finish() test for a turned image with `>= 5`
    // alone.
    fOrientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    const double fit = fitFor(w, h, fOrientation);
    // Rounding down keeps the averaged image at least as large as the print: a fit of 0.3 gives 1
    // / 0.3 = 3.33, so factor 3, and cairo does the small rest. The cap also protects the 32-bit
    // sums: 4096 * 4096 * 255 = 4278190080 still fits in a uint32, even with the rounding term
    // that emitRow() adds. An image that is to be enlarged keeps factor 1.
    fFactor = fit < 1 ? int32(std::min(4096.0, std::floor(1 / fit))) : 1;
    // Rounded up, so leftover columns and rows get a cell of their own: 10 columns at factor 3
    // make 4 cells, the last one averaging a single column.
    fIW = (w + fFactor - 1) / fFactor;
    fIH = (h + fFactor - 1) / fFactor;
    try {
      fIntermediate.assign(size_t(fIW) * size_t(fIH), 0xFFFFFFFFu);
      fSums.assign(size_t(fIW) * 3, 0);
    } catch (const std::bad_alloc&) { return fail(why, "not enough memory for the image"); }
    fRow = 0;
    return true;
  }

  void row(const uint8* rgba) {
    // Rows beyond the announced height are dropped; emitRow() would otherwise write past the end
    // of the intermediate image.
    if (fRow >= fH) return;
    uint32* sums = fSums.data();
    for (int32 x = 0; x < fW; ++x) {
      const uint8* p = rgba + size_t(x) * 4;
      const uint32 a = p[3];
      uint32 r = p[0], g = p[1], b = p[2];
      // Opaque pixels skip the blend. For the others, adding 127 rounds the division to the
      // nearest value: black with alpha 128 becomes (0 + 255 * 127 + 127) / 255 = 127.
      if (a != 255) {
        // Over white paper.
        r = (r * a + 255 * (255 - a) + 127) / 255;
        g = (g * a + 255 * (255 - a) + 127) / 255;
        b = (b * a + 255 * (255 - a) + 127) / 255;
      }
      // The sums hold one block row only. Columns 0 to fFactor - 1 add to the first cell, the next
      // fFactor columns to the second, and so on.
      uint32* s = sums + size_t(x / fFactor) * 3;
      s[0] += r;
      s[1] += g;
      s[2] += b;
    }
    ++fRow;
    // A block is written out when it has its full number of rows, or when the image ends in the
    // middle of one. fRow is already counted up here, and emitRow() relies on that.
    if (fRow % fFactor == 0 || fRow == fH) emitRow();
  }

  bool finish(TFittedImage* image, std::string* why) {
    // begin() announced fH rows; a decoder that delivered fewer must not leave a white band in the
    // print.
    if (fRow != fH) return fail(why, "the image ends early");
    const bool turned = fOrientation >= 5;
    const int32 ow = turned ? fIH : fIW, oh = turned ? fIW : fIH;
    // The printed size is reckoned from the decoded size, not from the
    // averaged one, so that it does not depend on the factor.
    const double fit = fitFor(fW, fH, fOrientation);
    const double sw = turned ? fH : fW, sh = turned ? fW : fH;
    // A very thin image would round down to nothing: 5000 x 1 in a box 500 wide has a fit of 0.1,
    // and its height of 0.1 is raised to 1. The upper bound catches a product that lands just
    // above the box side.
    const int32 tw = std::clamp(int32(std::floor(sw * fit)), 1, fBoxW);
    const int32 th = std::clamp(int32(std::floor(sh * fit)), 1, fBoxH);
    try {
      image->dots.assign(size_t(tw) * size_t(th), 0xFFFFFFFFu);
    } catch (const std::bad_alloc&) { return fail(why, "not enough memory for the image"); }
    image->width = tw;
    image->height = th;
    // Cairo works directly in the two vectors and does not own them, so neither may be resized or
    // freed until its surface is destroyed. A 0xFFRRGGBB word has the layout that
    // CAIRO_FORMAT_RGB24 expects, on either byte order.
    cairo_surface_t* source = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(fIntermediate.data()), CAIRO_FORMAT_RGB24, fIW, fIH, fIW * 4);
    cairo_surface_t* target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image->dots.data()),
                                                                  CAIRO_FORMAT_RGB24, tw, th, tw * 4);
    cairo_t* cr = cairo_create(target);
    // Scale first, turn second: cairo applies the transformation added last to the coordinates
    // first. The stored image is thus turned upright and then stretched from ow x oh to tw x th.
    cairo_scale(cr, double(tw) / ow, double(th) / oh);
    const double w = fIW, h = fIH;
    cairo_matrix_t turn;
    // Each matrix maps stored coordinates to upright ones, with w and h moving the result back
    // into the positive quadrant. For orientation 6, x' = h - y and y' = x, so the stored top left
    // corner lands at the top right, a quarter turn clockwise. Orientation 8 gives x' = y and y' =
    // w - x, the turn the other way.
    switch (fOrientation) {
      case 2: cairo_matrix_init(&turn, -1, 0, 0, 1, w, 0); break;
      case 3: cairo_matrix_init(&turn, -1, 0, 0, -1, w, h); break;
      case 4: cairo_matrix_init(&turn, 1, 0, 0, -1, 0, h); break;
      case 5: cairo_matrix_init(&turn, 0, 1, 1, 0, 0, 0); break;
      case 6: cairo_matrix_init(&turn, 0, 1, -1, 0, h, 0); break;
      case 7: cairo_matrix_init(&turn, 0, -1, -1, 0, h, w); break;
      case 8: cairo_matrix_init(&turn, 0, -1, 1, 0, 0, w); break;
      default: cairo_matrix_init_identity(&turn); break;
    }
    cairo_transform(cr, &turn);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // When the filter reaches past the border it repeats the edge pixels; otherwise it would mix
    // in transparent black and darken the rim of the print.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    // The status has to be read before the context is destroyed. It is kept in a variable so that
    // the surfaces are released on failure as well.
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    // The top byte is unused in RGB24 and cairo promises nothing about it, while TFittedImage
    // promises 0xFF there.
    for (uint32& d : image->dots) d |= 0xFF000000u;
    // Swapping with an empty vector gives the memory back, which clear() would not do. This must
    // follow the destruction of `source`, which pointed into the buffer.
    std::vector<uint32>().swap(fIntermediate);
    return ok || fail(why, "cannot scale the image");
  }

 private:
  void emitRow() {
    // With 10 rows at factor 3, the call after row 10 gives outRow = 9 / 3 = 3 and rows = 10 - 9 =
    // 1, so the short last block is divided by the rows it really has.
    const int32 outRow = (fRow - 1) / fFactor;
    const int32 rows = fRow - outRow * fFactor;
    uint32* out = &fIntermediate[size_t(outRow) * size_t(fIW)];
    for (int32 c = 0; c < fIW; ++c) {
      const int32 cols = std::min(fFactor, fW - c * fFactor);
      const uint32 n = uint32(cols) * uint32(rows);
      uint32* s = &fSums[size_t(c) * 3];
      // Adding half the divisor rounds to nearest. The last column may cover fewer pixels than the
      // others, which is why n is worked out for each cell.
      const uint32 r = (s[0] + n / 2) / n, g = (s[1] + n / 2) / n, b = (s[2] + n / 2) / n;
      out[c] = 0xFF000000u | r << 16 | g << 8 | b;
      // The same sums serve the next block of rows, so they must be back at zero before row() runs
      // again.
      s[0] = s[1] = s[2] = 0;
    }
  }

  int32 fBoxW, fBoxH;
  int64 fMaxPixels;
  int32 fW = 0, fH = 0;
  int fOrientation = 1;
  int32 fFactor = 1;
  int32 fIW = 0, fIH = 0;
  int32 fRow = 0;
  std::vector<uint32> fIntermediate;
  std::vector<uint32> fSums;
};

std::string dimensions(int64 w, int64 h) { return std::to_string(w) + " x " + std::to_string(h) + " pixels"; }

bool checkDimensions(int64 w, int64 h, int64 maxPixels, std::string* why) {
  if (w <= 0 || h <= 0) return fail(why, "the image has no pixels");
  // The sides are tested before the product is formed, so the multiplication sees only values up
  // to 65535 and cannot overflow an int64.
  if (w > kMaxImageSide || h > kMaxImageSide || w * h > maxPixels) {
    return fail(why, dimensions(w, h) + " is too large to print (at most " + std::to_string(kMaxImageSide) +
                         " pixels a side and " + std::to_string(maxPixels / 1'000'000) + " megapixels)");
  }
  return true;
}

// --- PNG (libpng, row by row) ---

struct TPNGError {
  // A fixed array rather than a std::string: the text is written just before a longjmp, which runs
  // no destructors.
  char message[200];
};

// libpng requires that an error handler does not return. The text is cut to fit the buffer, then
// control jumps back to the setjmp in decodePNG().
void pngError(png_structp png, png_const_charp text) {
  auto* error = static_cast<TPNGError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", text);
  png_longjmp(png, 1);
}

// Warnings are dropped: they neither reach stderr nor make the decoding fail.
void pngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame: libpng leaves it with longjmp.
bool decodePNG(FILE* file, TImageFitter* fitter, std::string* why) {
  // The dimensions first, straight from the header: an absurd image is
  // refused as such even when the rest of it is missing.
  uint8 header[24];
  // The signature takes bytes 0 to 7, the chunk length 8 to 11, the chunk type 12 to 15, and then
  // follow width and height, high byte first. A short or different header is not refused here; it
  // is left to libpng, which words the error.
  if (std::fread(header, 1, sizeof header, file) == sizeof header && std::memcmp(header + 12, "IHDR", 4) == 0) {
    const int64 w = int64(header[16]) << 24 | header[17] << 16 | header[18] << 8 | header[19];
    const int64 h = int64(header[20]) << 24 | header[21] << 16 | header[22] << 8 | header[23];
    if (!checkDimensions(w, h, fitter->maxPixels(), why)) return false;
  }
  // libpng checks the signature itself and so has to start at the first byte again.
  std::rewind(file);
  TPNGError error = {};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
  if (png == nullptr) return fail(why, "not enough memory for the image");
  png_infop info = png_create_info_struct(png);
  // Volatile because these are assigned after setjmp and read after a possible longjmp; without it
  // their values would be indeterminate there and the clean-up could free a wrong pointer. The
  // same holds for `outcome`.
  png_bytep volatile row = nullptr;
  png_bytep volatile whole = nullptr;
  // 0 failed, 1 decoded, 2 refused before decoding (why set).
  volatile int outcome = 0;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail(why, "not enough memory for the image");
  }
  // A libpng error comes back here with a value other than zero and skips the whole block.
  // `outcome` is then still 0, and the clean-up below runs as it does after a success.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!checkDimensions(w, h, fitter->maxPixels(), why)) {
      outcome = 2;
    } else {
      // These steps bring the different PNG kinds to one layout: palette, low-depth grey and
      // transparency entries are expanded, 16-bit channels cut to 8, grey widened to RGB, and a
      // missing alpha filled with 255. The fitter always gets four bytes a pixel.
      png_set_expand(png);
      png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
      // Must come before png_read_update_info(), which fixes the transformations. It returns 1 for
      // a plain PNG and 7 for an interlaced one.
      const int passes = png_set_interlace_handling(png);
      png_read_update_info(png, info);
      const size_t stride = size_t(w) * 4;
      // The row buffers below are sized at four bytes a pixel, so any other row length would make
      // libpng write outside them.
      if (png_get_rowbytes(png, info) != stride) {
        fail(why, "unsupported PNG pixel layout");
        outcome = 2;
      } else if (passes > 1 && int64(w) * int64(h) > kWholeDecodePixels) {
        fail(why, dimensions(w, h) + " in an interlaced PNG is too large to print; save it without interlacing");
        outcome = 2;
      } else if (!fitter->begin(int32(w), int32(h), 1, why)) {
        outcome = 2;
      } else if (passes > 1) {
        // An interlaced image has its final rows only after the last pass, so the whole picture is
        // held, at most 24 million pixels or 96 million bytes. png_malloc() reports a lack of
        // memory through pngError(), so no null check is needed.
        whole = static_cast<png_bytep>(png_malloc(png, stride * h));
        for (int pass = 0; pass < passes; ++pass) {
          // Each pass adds its pixels to the rows left by the earlier ones, so the passes must
          // share one buffer.
          for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, whole + stride * y, nullptr);
        }
        png_read_end(png, nullptr);
        for (png_uint_32 y = 0; y < h; ++y) fitter->row(whole + stride * y);
        outcome = 1;
      } else {
        row = static_cast<png_bytep>(png_malloc(png, stride));
        for (png_uint_32 y = 0; y < h; ++y) {
          png_read_row(png, row, nullptr);
          fitter->row(row);
        }
        // Reading on to the end of the file makes a missing or damaged tail an error, although all
        // rows were already delivered. That is why `outcome` becomes 1 only afterwards.
        png_read_end(png, nullptr);
        outcome = 1;
      }
    }
  }
  // Both buffers came from png_malloc() and must be released before the read struct they belong to
  // is destroyed.
  if (row != nullptr) png_free(png, row);
  if (whole != nullptr) png_free(png, whole);
  png_destroy_read_struct(&png, &info, nullptr);
  if (outcome == 0) {
    return fail(why, std::string("damaged PNG image (") + (error.message[0] ? error.message : "cannot be read") + ")");
  }
  return outcome == 1;
}

// --- JPEG (libjpeg, scaled while decoding) ---

struct TJPEGError {
  // Must stay the first member: the handlers get only a pointer to the manager and cast it back to
  // the whole struct.
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool damaged;
};

// error_exit may not return to libjpeg. The message is formatted while the decompress object still
// holds its parameters, then control jumps to decodeJPEG().
void jpegExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TJPEGError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings that mean the picture is missing data (libjpeg fills it with
// grey); the others (stray bytes between markers, odd version numbers) do
// not change what is printed.
void jpegMessage(j_common_ptr info, int level) {
  auto* error = reinterpret_cast<TJPEGError*>(info->err);
  // Negative levels are warnings, zero and above are trace messages. Once damage is recorded, the
  // first message is kept.
  if (level >= 0 || error->damaged) return;
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      // No jump is made from here; libjpeg carries on, and the scanline loop in decodeJPEG() stops
      // when it sees the flag.
      error->damaged = true;
      (*info->err->format_message)(info, error->message);
      break;
    default: break;
  }
}

// The orientation tag of an Exif block (1 when there is none).
int exifOrientation(const uint8* data, size_t size) {
  // Six bytes of signature and eight of TIFF header are the least needed; with them, the read of
  // the directory offset at tiff + 4 stays inside the block.
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const uint8* tiff = data + 6;
  const size_t n = size - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  auto u16 = [&](size_t at) {
    return little ? uint32(tiff[at] | tiff[at + 1] << 8) : uint32(tiff[at] << 8 | tiff[at + 1]);
  };
  auto u32 = [&](size_t at) { return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2)); };
  const size_t ifd = u32(4);
  // Compared by subtraction, after ifd is known not to exceed n, so a huge offset from the file
  // cannot wrap around and pass.
  if (ifd > n || n - ifd < 2) return 1;
  const size_t count = u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    if (entry > n || n - entry < 12) return 1;
    // An entry has 12 bytes: tag, type, a four-byte count and a four-byte value field. Type 3 is a
    // 16-bit number stored at the start of that field, so reading two bytes at +8 works in both
    // byte orders: 00 06 00 00 in an "MM" block gives 6.
    if (u16(entry) == 0x0112 && u16(entry + 2) == 3) {
      const uint32 value = u16(entry + 8);
      return value >= 1 && value <= 8 ? int(value) : 1;
    }
  }
  return 1;
}

bool decodeJPEG(FILE* file, TImageFitter* fitter, std::string* why) {
  jpeg_decompress_struct info = {};
  TJPEGError error = {};
  // The error manager has to be in place before jpeg_create_decompress(), which can already report
  // errors. jpeg_std_error() fills in all handlers, so the two replacements must come after it.
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegExit;
  error.manager.emit_message = jpegMessage;
  volatile int outcome = 0;
  if (setjmp(error.jump) == 0) {
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // libjpeg skips APP1 markers unless told to keep them, so this must precede
    // jpeg_read_header(). The limit of 0xFFFF is enough for a marker of any length.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    int orientation = 1;
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
      if (m->marker == JPEG_APP0 + 1) orientation = exifOrientation(m->data, m->data_length);
    }
    if (!checkDimensions(info.image_width, info.image_height, fitter->maxPixels(), why)) {
      outcome = 2;
    } else {
      const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
      info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
      // Decoding at 1/2, 1/4 or 1/8 of the size where the print is that
      // much smaller anyway.
      const double fit = fitter->fitFor(info.image_width, info.image_height, orientation);
      info.scale_num = 1;
      // Never goes below the printed size: at a fit of 0.3 a width of 3000 is decoded at 1/2 to
      // 1500, and the fitter brings that down to 900.
      info.scale_denom = fit <= 1.0 / 8 ? 8 : fit <= 1.0 / 4 ? 4 : fit <= 1.0 / 2 ? 2 : 1;
      jpeg_start_decompress(&info);
      const JDIMENSION w = info.output_width;
      // The rows belong to libjpeg's image pool and are released with the decompress object, even
      // after a longjmp. The second row is used only for CMYK.
      JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, w * 4, 2);
      JSAMPROW line = rows[0];
      JSAMPROW rgba = rows[1];
      // The fitter is given the reduced output size, not the size in the file, since those are the
      // rows it will receive.
      if (!fitter->begin(int32(w), int32(info.output_height), orientation, why)) {
        outcome = 2;
      } else {
        // Adobe writes CMYK inverted, as every reader expects.
        const bool inverted = info.saw_Adobe_marker;
        while (info.output_scanline < info.output_height && !error.damaged) {
          jpeg_read_scanlines(&info, &line, 1);
          if (cmyk) {
            for (JDIMENSION x = 0; x < w; ++x) {
              const JSAMPLE* p = line + size_t(x) * 4;
              uint32 c = p[0], m = p[1], y = p[2], k = p[3];
              // From here on 255 means no ink in both cases, so each colour is simply the ink
              // value times the black value: c = 255 and k = 128 give (32640 + 127) / 255 = 128.
              if (!inverted) { c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k; }
              JSAMPLE* q = rgba + size_t(x) * 4;
              q[0] = JSAMPLE((c * k + 127) / 255);
              q[1] = JSAMPLE((m * k + 127) / 255);
              q[2] = JSAMPLE((y * k + 127) / 255);
              q[3] = 255;
            }
            fitter->row(rgba);
          } else {
            // The fourth byte of RGBX is undefined, and row() would take it for alpha.
            for (JDIMENSION x = 0; x < w; ++x) line[x * 4 + 3] = 255;
            fitter->row(line);
          }
        }
        // Finishing can still raise a warning about missing data, so `damaged` is looked at once
        // more for the outcome.
        if (!error.damaged) jpeg_finish_decompress(&info);
        outcome = error.damaged ? 0 : 1;
      }
    }
  }
  jpeg_destroy_decompress(&info);
  if (outcome == 0) {
    return fail(why, std::string("damaged JPEG image (") + (error.message[0] ? error.message : "cannot be read") + ")");
  }
  return outcome == 1;
}

// --- BMP (gdk-pixbuf, after checking the file holds all its pixels) ---

bool checkBMP(const std::string& bytes, int64 maxPixels, int64* w, int64* h, std::string* why) {
  const auto* b = reinterpret_cast<const uint8*>(bytes.data());
  const size_t size = bytes.size();
  // 26 is the 14-byte file header plus the smallest info header, 54 the same with a 40-byte one.
  // The size test comes first, so the reads at offset 14 stay inside the data, as do all header
  // reads further down.
  if (size < 26 || !validBMPHeaderSize(le32(b + 14)) || (le32(b + 14) > 12 && size < 54)) {
    return fail(why, "damaged BMP image (the header is incomplete)");
  }
  const uint32 headerSize = le32(b + 14);
  const uint32 offset = le32(b + 10);
  uint32 bpp, compression = 0;
  if (headerSize == 12) {
    *w = le16(b + 18);
    *h = le16(b + 20);
    bpp = le16(b + 24);
  } else {
    *w = int32(le32(b + 18));
    *h = int32(le32(b + 22));
    bpp = le16(b + 28);
    compression = le32(b + 30);
  }
  // A negative height marks rows stored top down. The value was widened to int64 before, so even
  // the lowest int32 can be negated.
  if (*h < 0) *h = -*h;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return fail(why, "damaged BMP image (" + std::to_string(bpp) + " bits a pixel)");
  }
  // A palette of more than 256 colours is no BMP (the decoder would take
  // whatever memory the count asks for).
  if (headerSize > 12 && le32(b + 46) > (bpp <= 8 ? (1u << bpp) : 256u)) {
    return fail(why, "damaged BMP image (" + std::to_string(le32(b + 46)) + " palette colours)");
  }
  if (!checkDimensions(*w, *h, maxPixels, why)) return false;
  if (*w * *h > kWholeDecodePixels) return fail(why, dimensions(*w, *h) + " in a BMP file is too large to print");
  if (offset > size) return fail(why, "damaged BMP image (truncated)");
  if (compression == 0 || compression == 3) {
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes. The sum is kept in 64 bits so that a false offset cannot wrap.
    const uint64 stride = (uint64(*w) * bpp + 31) / 32 * 4;
    if (offset + stride * uint64(*h) > size) return fail(why, "damaged BMP image (truncated)");
    return true;
  }
  if (compression == 1 || compression == 2) {
    // Run-length data must reach its end-of-bitmap code.
    size_t at = offset;
    while (at + 2 <= size) {
      // The data comes in pairs. A count other than 0 is a run; after a 0, code 0 ends a line, 1
      // ends the bitmap, 2 is followed by two bytes of movement, and 3 or more announces that many
      // literal pixels.
      const uint8 count = b[at], code = b[at + 1];
      at += 2;
      if (count != 0 || code == 0) continue;
      if (code == 1) return true;
      if (code == 2) {
        at += 2;
        continue;
      }
      // Literal pixels take a byte each in RLE8 and half a byte in RLE4, padded to an even length:
      // code 5 in RLE4 is 3 bytes, stored as 4. A step beyond the data ends the loop and counts as
      // truncated.
      const size_t data = compression == 1 ? code : (size_t(code) + 1) / 2;
      at += (data + 1) & ~size_t(1);
    }
    return fail(why, "damaged BMP image (truncated)");
  }
  return fail(why, "unsupported BMP compression " + std::to_string(compression));
}

bool decodeBMP(const std::string& file, TImageFitter* fitter, std::string* why) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return fail(why, "cannot open the file");
  // Uncompressed pixels of the largest BMP decoded whole, at 32 bits.
  if (int64(in.tellg()) > kWholeDecodePixels * 4 + 65536) return fail(why, "the BMP file is too large to print");
  in.seekg(0);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int64 w = 0, h = 0;
  // Runs before the loader sees any data. The size found here serves only the check; the fitter is
  // given the size of the decoded pixbuf.
  if (!checkBMP(bytes, fitter->maxPixels(), &w, &h, why)) return false;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
  if (loader == nullptr) return fail(why, "BMP images cannot be read on this system");
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader has to be closed before its last reference goes, also after a failed write. In that
  // case `error` is already set, and a second error must not be stored over it.
  if (!gdk_pixbuf_loader_close(loader, ok ? &error : nullptr)) ok = false;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr) {
    std::string text = error != nullptr ? error->message : "cannot be read";
    if (error != nullptr) g_error_free(error);
    g_object_unref(loader);
    return fail(why, "damaged BMP image (" + text + ")");
  }
  const int pw = gdk_pixbuf_get_width(pixbuf), ph = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
  ok = fitter->begin(pw, ph, 1, why);
  if (ok) {
    std::vector<uint8> row(size_t(pw) * 4);
    for (int y = 0; y < ph; ++y) {
      // The pixbuf may pad its rows, so they are stepped by its own stride, not by width times
      // channels.
      const guchar* p = px + size_t(y) * size_t(stride);
      for (int x = 0; x < pw; ++x) {
        const guchar* q = p + size_t(x) * size_t(channels);
        row[size_t(x) * 4] = q[0];
        row[size_t(x) * 4 + 1] = q[1];
        row[size_t(x) * 4 + 2] = q[2];
        row[size_t(x) * 4 + 3] = alpha ? q[3] : 255;
      }
      fitter->row(row.data());
    }
  }
  // The pixbuf was borrowed from the loader, so the loader may be released only after the last row
  // has been copied.
  g_object_unref(loader);
  return ok;
}

}  // namespace

bool SniffImageFormat(const std::string& head, EImageFormat* format) {
  // Tests the length first, so a short or empty head simply matches nothing. When no format
  // matches, `*format` is left as it was.
  auto starts = [&head](const char* magic, size_t n) {
    return head.size() >= n && std::memcmp(head.data(), magic, n) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) {
    *format = EImageFormat::ePNG;
    return true;
  }
  if (starts("\xFF\xD8\xFF", 3)) {
    *format = EImageFormat::eJPEG;
    return true;
  }
  // "BM" alone starts many a text; the header's own size must be one of
  // the known ones.
  if (starts("BM", 2) && head.size() >= 18 &&
      validBMPHeaderSize(le32(reinterpret_cast<const uint8*>(head.data()) + 14))) {
    *format = EImageFormat::eBMP;
    return true;
  }
  return false;
}

bool LoadFittedImage(const std::string& file, EImageFormat format, int32 boxWidth, int32 boxHeight, TFittedImage* image,
                     std::string* why, int64 maxPixels) {
  TImageFitter fitter(boxWidth, boxHeight, maxPixels);
  std::string reason;
  bool ok = false;
  if (format == EImageFormat::eBMP) {
    ok = decodeBMP(file, &fitter, &reason);
  } else {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return fail(why, file + ": cannot open the file");
    // BMP was handled above, so whatever is not PNG here goes to the JPEG decoder. The file is
    // closed on success and failure alike, as both decoders return normally even after a library
    // error.
    ok = format == EImageFormat::ePNG ? decodePNG(f, &fitter, &reason) : decodeJPEG(f, &fitter, &reason);
    std::fclose(f);
  }
  // Only a complete decoding is scaled. The decoders and finish() write a bare reason, and the
  // file name is put in front here.
  if (ok) ok = fitter.finish(image, &reason);
  if (!ok) return fail(why, file + ": " + reason);
  return true;
}

}  // namespace ferljet
