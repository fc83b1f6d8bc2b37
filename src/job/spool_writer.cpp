// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/spool_writer.h"

#include <climits>
#include <cstring>

#include "job/spool_file.h"
#include "job/spool_file_stream.h"
#include "platform/data_io.h"
#include "platform/message.h"
#include "platform/picture.h"

namespace {

// Writes a spool file front to back through one BPositionIO, going back to overwrite headers whose
// values were unknown when first written. Call writeSettings first, then beginPage, the picture
// records and endPage for each page, and finish last. fPageStart holds the offset of the open
// page's header and is negative between pages, which lets the assertions check that order. A
// failure kept in fStatus stops later writes. With a stream attached, the file header carries its
// final page count from the start, and completed parts are announced to the reader.
void appendLE32(std::vector<uint8>* out, uint32 v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8(v >> (8 * i)));
}
void appendLE16(std::vector<uint8>* out, uint16 v) {
  out->push_back(uint8(v));
  out->push_back(uint8(v >> 8));
}
// Copies the float's bits unchanged through memcpy, which avoids an aliasing violation; 1.0 is
// stored as 00 00 80 3F.
void appendFloat(std::vector<uint8>* out, float f) {
  uint32 bits;
  std::memcpy(&bits, &f, sizeof(bits));
  appendLE32(out, bits);
}

}  // namespace

TSpoolWriter::TSpoolWriter(BPositionIO* out) : fOut(out) {}

void TSpoolWriter::streamTo(TSpoolFileStream* stream, std::vector<int32> order) {
  fStream = stream;
  fOrder = std::move(order);
}

// A short write counts as a failure, because whatever followed it would sit at the wrong offset.
status_t TSpoolWriter::write(const void* data, size_t size) {
  if (fStatus != B_OK) return fStatus;
  if (fOut->Write(data, size) != ssize_t(size)) fStatus = B_IO_ERROR;
  return fStatus;
}

status_t TSpoolWriter::writeSettings(const BMessage& settings) {
  if (fOut->Seek(0, SEEK_SET) != 0) return fStatus = B_IO_ERROR;
  print_file_header fileHeader;
  // Without a stream the count keeps its default here, and finish() overwrites it.
  if (fStream != nullptr) fileHeader.page_count = int32(fOrder.size());
  uint8 header[kSpoolFileHeaderSize];
  encode_file_header(fileHeader, header);
  if (write(header, sizeof(header)) != B_OK) return fStatus;
  // Flatten writes to fOut itself, bypassing write(), so its failure must be stored in fStatus
  // here for later calls to see it.
  if (settings.Flatten(fOut) != B_OK) return fStatus = B_IO_ERROR;
  // The position after the settings is where the first page will start.
  if (fStream != nullptr) fStream->PublishStart(fOut->Position());
  return fStatus;
}

status_t TSpoolWriter::beginPage() {
  if (fStatus != B_OK) return fStatus;
  FJ_ASSERT(fPageStart < 0);
  fPageStart = fOut->Position();
  fPictureCount = 0;
  uint8 header[kSpoolPageHeaderSize];
  // A default header only reserves the space; endPage() overwrites it at fPageStart once the real
  // values are known.
  encode_page_header(spool_page_header(), header);
  return write(header, sizeof(header));
}

status_t TSpoolWriter::addFlattenedPicture(BPoint where, BRect rect, const void* data, size_t size) {
  FJ_ASSERT(fPageStart >= 0);
  std::vector<uint8> head;
  for (float f : {where.x, where.y, rect.left, rect.top, rect.right, rect.bottom}) appendFloat(&head, f);
  if (write(head.data(), head.size()) != B_OK) return fStatus;
  if (write(data, size) != B_OK) return fStatus;
  // Counted only after the whole record is written, since endPage() stores this number in the page
  // header.
  ++fPictureCount;
  return B_OK;
}

status_t TSpoolWriter::addPicture(BPoint where, BRect rect, const BPicture& picture) {
  FJ_ASSERT(fPageStart >= 0);
  std::vector<uint8> head;
  for (float f : {where.x, where.y, rect.left, rect.top, rect.right, rect.bottom}) appendFloat(&head, f);
  if (write(head.data(), head.size()) != B_OK) return fStatus;
  // Straight to the file: a page's pictures are large.
  if (picture.Flatten(fOut) != B_OK) return fStatus = B_IO_ERROR;
  ++fPictureCount;
  return B_OK;
}

status_t TSpoolWriter::addPixelsPicture(BPoint where, BRect rect, const std::vector<uint8>& leadingOps, BRect src,
                                        BRect dst, int32 width, int32 height, int32 bytesPerRow, color_space space,
                                        const void* pixels, size_t length) {
  FJ_ASSERT(fPageStart >= 0);
  // The op's own bytes: code, size, the two rectangles, five values.
  constexpr size_t kOpHead = 2 + 4;
  constexpr size_t kOpFields = 16 + 16 + 5 * 4;
  // The sizes below go into 32-bit fields. Subtracting from the limit keeps a huge length from
  // wrapping a sum: with 10 bytes of leadingOps the largest length accepted is 2147483647 - 6 - 52
  // - 10 = 2147483579.
  if (length > size_t(INT32_MAX) - kOpHead - kOpFields - leadingOps.size()) return fStatus = B_BAD_VALUE;
  std::vector<uint8> head;
  for (float f : {where.x, where.y, rect.left, rect.top, rect.right, rect.bottom}) appendFloat(&head, f);
  appendLE32(&head, 2);  // picture version
  appendLE32(&head, 0);
  appendLE32(&head, 0);  // no sub-pictures
  // Size of all ops together: 10 bytes of leadingOps and 1000 of pixels give 10 + 6 + 52 + 1000 =
  // 1068. The op's own size field below leaves out its code and size, so it holds 1052.
  appendLE32(&head, uint32(leadingOps.size() + kOpHead + kOpFields + length));
  head.insert(head.end(), leadingOps.begin(), leadingOps.end());
  appendLE16(&head, uint16(B_PIC_DRAW_PIXELS));
  appendLE32(&head, uint32(kOpFields + length));
  for (float f : {src.left, src.top, src.right, src.bottom, dst.left, dst.top, dst.right, dst.bottom})
    appendFloat(&head, f);
  for (int32 v : {width, height, bytesPerRow, int32(space), int32(0)}) appendLE32(&head, uint32(v));
  if (write(head.data(), head.size()) != B_OK) return fStatus;
  if (write(pixels, length) != B_OK) return fStatus;
  ++fPictureCount;
  return B_OK;
}

status_t TSpoolWriter::endPage() {
  FJ_ASSERT(fPageStart >= 0);
  if (fStatus != B_OK) return fStatus;
  spool_page_header page;
  page.pictureCount = fPictureCount;
  page.nextPageOffset = fOut->Position();
  uint8 header[kSpoolPageHeaderSize];
  encode_page_header(page, header);
  // The next beginPage() takes its start from Position(), so this relies on WriteAt leaving the
  // file position at the end of the page.
  if (fOut->WriteAt(fPageStart, header, sizeof(header)) != ssize_t(sizeof(header))) return fStatus = B_IO_ERROR;
  if (fStream != nullptr) {
    // A page the order does not name is more than the header promised.
    if (size_t(fPageCount) >= fOrder.size()) return fStatus = B_MISMATCHED_VALUES;
    // Published only after the real header is in place, so the reader is not pointed at the
    // placeholder. With an order of {2, 0, 1}, the first page written is announced as page 2.
    fStream->PublishPage(fOrder[size_t(fPageCount)], fPageStart, off_t(page.nextPageOffset));
  }
  fPageStart = -1;
  ++fPageCount;
  return B_OK;
}

status_t TSpoolWriter::finish() {
  FJ_ASSERT(fPageStart < 0);
  if (fStatus != B_OK) return fStatus;
  // A streamed file's header has held its page count from the start (and
  // the reader may be reading it).
  if (fStream != nullptr) return size_t(fPageCount) == fOrder.size() ? B_OK : fStatus = B_MISMATCHED_VALUES;
  // The header has a fixed size, so rewriting it leaves the settings behind it untouched.
  print_file_header fileHeader;
  fileHeader.page_count = fPageCount;
  uint8 header[kSpoolFileHeaderSize];
  encode_file_header(fileHeader, header);
  if (fOut->WriteAt(0, header, sizeof(header)) != ssize_t(sizeof(header))) return fStatus = B_IO_ERROR;
  return B_OK;
}

std::vector<uint8> make_filled_rect_picture(BRect rect, rgb_color color) {
  std::vector<uint8> ops;
  // ENTER_STATE_CHANGE holding SET_FORE_COLOR, then FILL_RECT.
  appendLE16(&ops, uint16(B_PIC_ENTER_STATE_CHANGE));
  // The nested op counts in full: 2 bytes of code, 4 of size and 4 of colour.
  appendLE32(&ops, 10);
  appendLE16(&ops, uint16(B_PIC_SET_FORE_COLOR));
  appendLE32(&ops, 4);
  ops.insert(ops.end(), {color.red, color.green, color.blue, color.alpha});
  appendLE16(&ops, uint16(B_PIC_FILL_RECT));
  appendLE32(&ops, 16);
  for (float f : {rect.left, rect.top, rect.right, rect.bottom}) appendFloat(&ops, f);

  std::vector<uint8> flat;
  appendLE32(&flat, 2);  // version
  appendLE32(&flat, 0);
  appendLE32(&flat, 0);  // no sub-pictures
  // The ops take 16 + 22 = 38 bytes, so the whole picture is 54 bytes long.
  appendLE32(&flat, uint32(ops.size()));
  flat.insert(flat.end(), ops.begin(), ops.end());
  return flat;
}
