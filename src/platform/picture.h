// SPDX-License-Identifier: GPL-2.0-or-later
// BPicture: a recorded drawing in the platform's flattened picture format
// (version 2 container, nested sub-pictures, an op stream of records). A
// picture is made by drawing into a view between BeginPicture and
// EndPicture, or read from a flattened stream; it is played by
// BView::DrawPicture. Pictures come from spool files: every size and count
// is checked, and a malformed picture stops with B_BAD_DATA.
#pragma once

#include <memory>
#include <vector>

#include "platform/support_defs.h"

class BDataIO;
class BPositionIO;

// Op codes of the op stream.
enum : int16 {
  B_PIC_MOVE_PEN_BY = 0x0010,
  B_PIC_STROKE_LINE = 0x0100,
  B_PIC_STROKE_RECT = 0x0101,
  B_PIC_FILL_RECT = 0x0102,
  B_PIC_STROKE_ROUND_RECT = 0x0103,
  B_PIC_FILL_ROUND_RECT = 0x0104,
  B_PIC_STROKE_BEZIER = 0x0105,
  B_PIC_FILL_BEZIER = 0x0106,
  B_PIC_STROKE_POLYGON = 0x010B,
  B_PIC_FILL_POLYGON = 0x010C,
  B_PIC_STROKE_SHAPE = 0x010D,
  B_PIC_FILL_SHAPE = 0x010E,
  B_PIC_DRAW_STRING = 0x010F,
  B_PIC_DRAW_PIXELS = 0x0110,
  B_PIC_DRAW_PICTURE = 0x0112,
  B_PIC_STROKE_ARC = 0x0113,
  B_PIC_FILL_ARC = 0x0114,
  B_PIC_STROKE_ELLIPSE = 0x0115,
  B_PIC_FILL_ELLIPSE = 0x0116,
  B_PIC_DRAW_STRING_LOCATIONS = 0x0117,
  B_PIC_ENTER_STATE_CHANGE = 0x0200,
  B_PIC_SET_CLIPPING_RECTS = 0x0201,
  B_PIC_CLIP_TO_PICTURE = 0x0202,
  B_PIC_PUSH_STATE = 0x0203,
  B_PIC_POP_STATE = 0x0204,
  B_PIC_CLEAR_CLIPPING_RECTS = 0x0205,
  B_PIC_CLIP_TO_RECT = 0x0206,
  B_PIC_CLIP_TO_SHAPE = 0x0207,
  B_PIC_SET_ORIGIN = 0x0300,
  B_PIC_SET_PEN_LOCATION = 0x0301,
  B_PIC_SET_DRAWING_MODE = 0x0302,
  B_PIC_SET_LINE_MODE = 0x0303,
  B_PIC_SET_PEN_SIZE = 0x0304,
  B_PIC_SET_SCALE = 0x0305,
  B_PIC_SET_FORE_COLOR = 0x0306,
  B_PIC_SET_BACK_COLOR = 0x0307,
  B_PIC_SET_STIPPLE_PATTERN = 0x0308,
  B_PIC_ENTER_FONT_STATE = 0x0309,
  B_PIC_SET_BLENDING_MODE = 0x030A,
  B_PIC_SET_FONT_FAMILY = 0x0380,
  B_PIC_SET_FONT_STYLE = 0x0381,
  B_PIC_SET_FONT_SPACING = 0x0382,
  B_PIC_SET_FONT_ENCODING = 0x0383,
  B_PIC_SET_FONT_FLAGS = 0x0384,
  B_PIC_SET_FONT_SIZE = 0x0385,
  B_PIC_SET_FONT_ROTATE = 0x0386,
  B_PIC_SET_FONT_SHEAR = 0x0387,
  B_PIC_SET_FONT_BPP = 0x0388,
  B_PIC_SET_FONT_FACE = 0x0389,
};

class BPicture {
 public:
  // Limits applied to outside data.
  static constexpr int32 kMaxNesting = 16;              // sub-picture and block depth
  static constexpr int32 kMaxSubPictures = 4096;        // per container
  static constexpr uint32 kMaxTotalBytes = 512u << 20;  // op data of a whole picture tree

  BPicture();  // empty
  // Reads a flattened picture; check InitCheck().
  BPicture(const void* flattened, size_t size);
  BPicture(const BPicture& other);
  BPicture& operator=(const BPicture& other);
  ~BPicture();

  status_t InitCheck() const { return fInitStatus; }

  // The container format: i32 2, i32 0, i32 N, N sub-pictures, i32 S, S bytes.
  status_t Flatten(BDataIO* stream) const;
  std::vector<uint8> Flatten() const;
  // Reads one container from the stream's position; on failure the picture
  // is left empty and B_BAD_DATA / B_IO_ERROR / B_NO_MEMORY is returned.
  status_t Unflatten(BDataIO* stream);
  // From a buffer; *used (may be null) receives the bytes consumed.
  status_t Unflatten(const void* data, size_t size, size_t* used = nullptr);
  size_t FlattenedSize() const;

  // Raw access for the recorder, player and tests.
  const std::vector<uint8>& OpData() const { return fOps; }
  std::vector<uint8>& OpData() { return fOps; }
  int32 CountSubPictures() const { return int32(fSubPictures.size()); }
  const BPicture* SubPictureAt(int32 index) const;  // null when out of range
  // Appends a copy; returns its index (the reference a DRAW_PICTURE op stores).
  int32 AddSubPicture(const BPicture& picture);

  // Checks the record structure of the whole tree (sizes, nesting) without
  // drawing: B_OK or B_BAD_DATA.
  status_t Validate() const;

  // Checks the flattened picture at the stream's position without keeping
  // it: what Unflatten and Validate check, and every run-length coded pixel
  // payload, token by token (a damaged one would stop its playback); plain
  // pixel data is skipped unread. On B_OK the stream is just past the
  // picture. B_BAD_DATA, B_IO_ERROR or B_NO_MEMORY otherwise.
  static status_t CheckFlattened(BPositionIO* stream);
  // Moves the stream past the flattened picture at its position, reading
  // only the containers' counts and sizes (for a picture checked before):
  // B_OK, or B_BAD_DATA / B_IO_ERROR when the containers do not hold.
  static status_t SkipFlattened(BPositionIO* stream);

 private:
  void FlattenInto(std::vector<uint8>* out) const;
  // The end of an Unflatten: takes result's tree when s is B_OK, else
  // becomes an empty picture holding s. Returns s.
  status_t AdoptUnflattened(BPicture& result, status_t s);

  status_t fInitStatus = B_OK;
  std::vector<uint8> fOps;
  std::vector<std::unique_ptr<BPicture>> fSubPictures;
};
