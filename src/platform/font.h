// SPDX-License-Identifier: GPL-2.0-or-later
// BFont: family, style, size and the other font attributes; text is laid out
// and measured through pango. "Swis721 BT" (the platform's sans font) maps to
// a Helvetica-metric font: Nimbus Sans, else Liberation Sans, else DejaVu Sans.
#pragma once

#include <string>

#include "platform/support_defs.h"

typedef char font_family[64];
typedef char font_style[64];

struct font_height {
  float ascent;
  float descent;
  float leading;
};

struct escapement_delta {
  float nonspace;
  float space;
};

// Face bits.
enum : uint16 {
  B_ITALIC_FACE = 0x0001,
  B_UNDERSCORE_FACE = 0x0002,
  B_NEGATIVE_FACE = 0x0004,
  B_OUTLINED_FACE = 0x0008,
  B_STRIKEOUT_FACE = 0x0010,
  B_BOLD_FACE = 0x0020,
  B_REGULAR_FACE = 0x0040,
};

// Font flags.
enum : uint32 {
  B_DISABLE_ANTIALIASING = 0x00000001,
  B_FORCE_ANTIALIASING = 0x00000002,
};

// Spacing modes and encodings.
enum : uint8 { B_CHAR_SPACING = 0, B_STRING_SPACING = 1, B_BITMAP_SPACING = 2, B_FIXED_SPACING = 3 };
enum : uint8 { B_UNICODE_UTF8 = 0, B_ISO_8859_1 = 1, B_MACINTOSH_ROMAN = 11 };

// Which attributes SetFont copies.
enum : uint32 {
  B_FONT_FAMILY_AND_STYLE = 0x0001,
  B_FONT_SIZE = 0x0002,
  B_FONT_SHEAR = 0x0004,
  B_FONT_ROTATION = 0x0008,
  B_FONT_SPACING = 0x0010,
  B_FONT_ENCODING = 0x0020,
  B_FONT_FACE = 0x0040,
  B_FONT_FLAGS = 0x0080,
  B_FONT_ALL = 0x00FF,
};

class BFont {
 public:
  BFont();  // the plain font
  BFont(const BFont& font) = default;
  BFont& operator=(const BFont& font) = default;

  // Any family is accepted (fontconfig substitutes unknown ones); a null or
  // over-long name is B_BAD_VALUE. A null style keeps the current one.
  status_t SetFamilyAndStyle(const font_family family, const font_style style);
  // Selects the family and a style matching the face bits.
  void SetFamilyAndFace(const font_family family, uint16 face);
  void GetFamilyAndStyle(font_family* family, font_style* style) const;
  const char* Family() const { return fFamily.c_str(); }
  const char* Style() const { return fStyle.c_str(); }

  void SetSize(float size);  // points, clamped to [0, 10000]
  float Size() const { return fSize; }
  void SetShear(float shear);  // degrees, 90 = upright; clamped to [45, 135]
  float Shear() const { return fShear; }
  void SetRotation(float rotation);  // degrees; non-finite values are ignored
  float Rotation() const { return fRotation; }
  void SetSpacing(uint8 spacing) { fSpacing = spacing; }
  uint8 Spacing() const { return fSpacing; }
  void SetEncoding(uint8 encoding) { fEncoding = encoding; }
  uint8 Encoding() const { return fEncoding; }
  void SetFace(uint16 face);
  uint16 Face() const;
  void SetFlags(uint32 flags) { fFlags = flags; }
  uint32 Flags() const { return fFlags; }

  // Width of the text's advance at this size, in points (no hinting, so the
  // width scales linearly with the size).
  float StringWidth(const char* string) const;
  float StringWidth(const char* string, int32 length) const;
  void GetHeight(font_height* height) const;

  bool operator==(const BFont& o) const;
  bool operator!=(const BFont& o) const { return !(*this == o); }

  // The fontconfig family actually used for this font's family.
  std::string ResolvedFamily() const;

 private:
  std::string fFamily;
  std::string fStyle;
  float fSize = 10.0f;
  float fShear = 90.0f;
  float fRotation = 0.0f;
  uint8 fSpacing = B_CHAR_SPACING;
  uint8 fEncoding = B_UNICODE_UTF8;
  uint16 fFace = 0;  // 0: derived from the style name
  uint32 fFlags = 0;
};

extern const BFont* be_plain_font;  // Swis721 BT Roman 10
extern const BFont* be_bold_font;   // Swis721 BT Bold 12
extern const BFont* be_fixed_font;  // Courier10 BT Roman 12
