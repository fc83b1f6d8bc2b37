// SPDX-License-Identifier: GPL-2.0-or-later
// The spool file: a 28-byte header, the job settings message (flattened),
// then one record per page: a 52-byte page header and pictureCount picture
// records (point, rectangle, flattened picture). Integers little-endian.
// Spool files come from applications: every read here is checked.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"

class BPositionIO;
class BPicture;

constexpr size_t kSpoolFileHeaderSize = 28;
constexpr size_t kSpoolPageHeaderSize = 52;
// BPoint and BRect before each flattened picture.
constexpr size_t kSpoolPictureHeadSize = 8 + 16;
// The smallest flattened picture: version, 0, sub-picture count, op size.
constexpr size_t kMinFlattenedPictureSize = 16;

struct print_file_header {
  int32 reserved0 = 0;  // not interpreted
  int32 page_count = 0;
  uint8 reserved[20] = {};  // not interpreted
};

struct spool_page_header {
  int32 pictureCount = 0;
  int64 nextPageOffset = 0;  // absolute offset of the next page's header
};

// Encoding and decoding of the two fixed headers.
void encode_file_header(const print_file_header& header, uint8 (&bytes)[kSpoolFileHeaderSize]);
print_file_header decode_file_header(const uint8 (&bytes)[kSpoolFileHeaderSize]);
void encode_page_header(const spool_page_header& header, uint8 (&bytes)[kSpoolPageHeaderSize]);
spool_page_header decode_page_header(const uint8 (&bytes)[kSpoolPageHeaderSize]);

// Reads the file header at offset 0; false on a short read.
bool read_file_header(BPositionIO* file, print_file_header* header);
// Seeks to `offset` and reads the page header, leaving the position at the
// first picture record; false on a short read.
bool read_page_header(BPositionIO* file, off_t offset, spool_page_header* header);
// Reads one picture record at the file's position: point, rectangle and the
// unflattened, validated picture. False (with a reason) on damaged data.
bool read_picture_record(BPositionIO* file, BPoint* where, BRect* rect, BPicture* picture, char* why, size_t whySize);
// Checks one picture record at the file's position without keeping its
// picture (BPicture::CheckFlattened: plain pixel data is skipped, coded
// pixel data checked); the position is then past the record. False (with a
// reason) on damaged data.
bool check_picture_record(BPositionIO* file, char* why, size_t whySize);
// Reads a picture record's point and rectangle and moves past its picture
// without reading it (a record checked before; read_picture_record at the
// same position reads it whole).
bool skip_picture_record(BPositionIO* file, BPoint* where, BRect* rect, char* why, size_t whySize);
