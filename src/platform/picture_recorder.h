// SPDX-License-Identifier: GPL-2.0-or-later
// Internal: the recorder a view writes a picture's ops through, between
// BeginPicture and EndPicture.
#pragma once

#include <cstddef>

#include "platform/picture.h"
#include "platform/picture_io.h"
#include "platform/support_defs.h"

namespace fj_gfx {

// One picture being recorded.
class PictureRecorder {
 public:
  explicit PictureRecorder(BPicture* picture) : fPicture(picture), fWriter(&picture->OpData()) {}

  BPicture* Picture() const { return fPicture; }
  OpWriter& Writer() { return fWriter; }

  // The pen location the picture last set, to skip repeating it.
  bool PenRecorded(BPoint p) const { return fPenKnown && fPen == p; }
  void SetRecordedPen(BPoint p) {
    fPen = p;
    fPenKnown = true;
  }
  void ForgetPen() { fPenKnown = false; }

  // State ops are grouped into one ENTER_STATE_CHANGE block until the next
  // drawing op; font ops into one ENTER_FONT_STATE inside it.
  size_t BeginStateOp(int16 op) {
    CloseFont();
    if (!fStateOpen) {
      fStateAt = fWriter.BeginOp(B_PIC_ENTER_STATE_CHANGE);
      fStateOpen = true;
    }
    return fWriter.BeginOp(op);
  }
  void EndStateOp(size_t at) {
    fWriter.EndOp(at);
    fWriter.EndOp(fStateAt);
  }
  size_t BeginFontOp(int16 op) {
    if (!fFontOpen) {
      if (!fStateOpen) {
        fStateAt = fWriter.BeginOp(B_PIC_ENTER_STATE_CHANGE);
        fStateOpen = true;
      }
      fFontAt = fWriter.BeginOp(B_PIC_ENTER_FONT_STATE);
      fFontOpen = true;
    }
    return fWriter.BeginOp(op);
  }
  void EndFontOp(size_t at) {
    fWriter.EndOp(at);
    fWriter.EndOp(fFontAt);
    fWriter.EndOp(fStateAt);
  }
  size_t BeginDrawOp(int16 op) {
    CloseFont();
    fStateOpen = false;
    return fWriter.BeginOp(op);
  }
  void EndDrawOp(size_t at) { fWriter.EndOp(at); }

 private:
  void CloseFont() { fFontOpen = false; }

  BPicture* fPicture;
  OpWriter fWriter;
  bool fStateOpen = false;
  bool fFontOpen = false;
  size_t fStateAt = 0;
  size_t fFontAt = 0;
  BPoint fPen;
  bool fPenKnown = false;
};

}  // namespace fj_gfx
