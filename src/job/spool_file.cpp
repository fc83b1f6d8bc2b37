// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/spool_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/data_io.h"
#include "platform/picture.h"

namespace {

// Widening each byte to uint32 before shifting keeps the top byte out of a signed int's sign bit,
// and building from bytes works on any host byte order: 2C 01 00 00 gives 0x12C, 300.
int32 getLE32(const uint8* p) {
  return int32(uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24);
}
// The low half goes through uint32 first. Widened as a negative int32, it would sign-extend and
// fill the high half with ones.
int64 getLE64(const uint8* p) { return int64(uint64(uint32(getLE32(p))) | uint64(uint32(getLE32(p + 4))) << 32); }
// Shifts the unsigned form, so negative values keep their two's complement bytes: -1 is stored as
// four FF bytes.
void putLE32(uint8* p, int32 v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8(uint32(v) >> (8 * i));
}
void putLE64(uint8* p, int64 v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8(uint64(v) >> (8 * i));
}
// Copies the bit pattern instead of converting the number: bytes 00 00 C6 42 become 0x42C60000,
// which is 99.0.
float getLEFloat(const uint8* p) {
  uint32 bits = uint32(getLE32(p));
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

// A short read counts as a failure, so callers never decode a partly filled buffer.
bool readAt(BPositionIO* file, off_t offset, void* buffer, size_t size) {
  if (offset < 0) return false;
  return file->ReadAt(offset, buffer, size) == ssize_t(size);
}

}  // namespace

// The fields fill the 28 bytes exactly: 4 + 4 + 20. The uninterpreted ones are carried through
// unchanged, so decoding and encoding again gives the same bytes.
void encode_file_header(const print_file_header& header, uint8 (&bytes)[kSpoolFileHeaderSize]) {
  putLE32(bytes, header.reserved0);
  putLE32(bytes + 4, header.page_count);
  std::memcpy(bytes + 8, header.reserved, sizeof(header.reserved));
}

print_file_header decode_file_header(const uint8 (&bytes)[kSpoolFileHeaderSize]) {
  print_file_header header;
  header.reserved0 = getLE32(bytes);
  header.page_count = getLE32(bytes + 4);
  std::memcpy(header.reserved, bytes + 8, sizeof(header.reserved));
  return header;
}

void encode_page_header(const spool_page_header& header, uint8 (&bytes)[kSpoolPageHeaderSize]) {
  // Only the first 12 bytes carry values; this clears the other 40, which would otherwise hold
  // whatever the caller's buffer did.
  std::memset(bytes, 0, sizeof(bytes));
  putLE32(bytes, header.pictureCount);
  // The 64-bit offset starts at byte 4, directly after the count, so the struct's own memory
  // layout cannot be relied on to match the file.
  putLE64(bytes + 4, header.nextPageOffset);
}

spool_page_header decode_page_header(const uint8 (&bytes)[kSpoolPageHeaderSize]) {
  spool_page_header header;
  header.pictureCount = getLE32(bytes);
  header.nextPageOffset = getLE64(bytes + 4);
  return header;
}

bool read_file_header(BPositionIO* file, print_file_header* header) {
  uint8 bytes[kSpoolFileHeaderSize];
  if (!readAt(file, 0, bytes, sizeof(bytes))) return false;
  *header = decode_file_header(bytes);
  return true;
}

bool read_page_header(BPositionIO* file, off_t offset, spool_page_header* header) {
  uint8 bytes[kSpoolPageHeaderSize];
  // Uses Seek and Read, not readAt, because the picture functions continue from the file's current
  // position, here offset + 52. A failure may leave the position moved, but *header is untouched.
  if (offset < 0 || file->Seek(offset, SEEK_SET) != offset) return false;
  if (file->Read(bytes, sizeof(bytes)) != ssize_t(sizeof(bytes))) return false;
  *header = decode_page_header(bytes);
  return true;
}

namespace {

// The point and rectangle before a picture; false (with a reason) when
// they cannot be read or are not numbers.
bool readPictureHead(BPositionIO* file, off_t at, float (&v)[6], char* why, size_t whySize) {
  uint8 head[kSpoolPictureHeadSize];
  // The read happens at the current position; `at` only serves the messages and catches a failed
  // Position() call. Success leaves the file 24 bytes further on, at the flattened picture.
  if (at < 0 || file->Read(head, sizeof(head)) != ssize_t(sizeof(head))) {
    snprintf(why, whySize, "The spool file ends inside a picture record (at byte %lld).", (long long)at);
    return false;
  }
  // v[0] and v[1] are the point, v[2] to v[5] the rectangle in the order BRect::Set takes them.
  for (size_t i = 0; i < 6; ++i) v[i] = getLEFloat(head + 4 * i);
  // Rejects infinities as well as NaN, so no caller places a picture with such coordinates.
  for (float f : v) {
    if (!std::isfinite(f)) {
      snprintf(why, whySize, "A picture record at byte %lld has a position that is not a number.", (long long)at);
      return false;
    }
  }
  return true;
}

}  // namespace

bool check_picture_record(BPositionIO* file, char* why, size_t whySize) {
  // Taken before anything is read, since reading moves the position. Messages add the 24-byte head
  // to it: a record at byte 1000 reports its picture at 1024.
  const off_t at = file->Position();
  float v[6];
  if (!readPictureHead(file, at, v, why, whySize)) return false;
  const status_t s = BPicture::CheckFlattened(file);
  // Kept apart from the damage case below, because running out of memory says nothing about the
  // file's contents.
  if (s == B_NO_MEMORY) {
    snprintf(why, whySize, "There is not enough memory to check the picture at byte %lld of the spool file.",
             (long long)at + (long long)kSpoolPictureHeadSize);
    return false;
  }
  if (s != B_OK) {
    snprintf(why, whySize, "The picture at byte %lld of the spool file is damaged.",
             (long long)at + (long long)kSpoolPictureHeadSize);
    return false;
  }
  return true;
}

bool skip_picture_record(BPositionIO* file, BPoint* where, BRect* rect, char* why, size_t whySize) {
  const off_t at = file->Position();
  float v[6];
  if (!readPictureHead(file, at, v, why, whySize)) return false;
  where->Set(v[0], v[1]);
  // Both outputs are set before the picture is skipped, so they have changed even if the call then
  // returns false.
  rect->Set(v[2], v[3], v[4], v[5]);
  if (BPicture::SkipFlattened(file) != B_OK) {
    snprintf(why, whySize, "The picture at byte %lld of the spool file is damaged.",
             (long long)at + (long long)kSpoolPictureHeadSize);
    return false;
  }
  return true;
}

bool read_picture_record(BPositionIO* file, BPoint* where, BRect* rect, BPicture* picture, char* why, size_t whySize) {
  const off_t at = file->Position();
  float v[6];
  if (!readPictureHead(file, at, v, why, whySize)) return false;
  where->Set(v[0], v[1]);
  rect->Set(v[2], v[3], v[4], v[5]);
  // Validate runs only after Unflatten has succeeded. On failure the picture's contents should not
  // be used, and the file position is not put back to the record's start.
  if (picture->Unflatten(file) != B_OK || picture->Validate() != B_OK) {
    snprintf(why, whySize, "The picture at byte %lld of the spool file is damaged.",
             (long long)at + (long long)kSpoolPictureHeadSize);
    return false;
  }
  return true;
}
