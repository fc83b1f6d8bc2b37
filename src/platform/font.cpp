// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/font_pango.h"

namespace fj_gfx {

namespace {
// Measures text and builds Pango layouts for drawing from the plain attributes a BFont holds. To
// measure, ResolvedFamily picks an installed family, description_for turns family, style and size
// into a Pango description, and CreateLayout builds the layout, on a cairo context when one is
// given and on a per-thread measuring context otherwise. The mutex here guards that work through
// TextLock; it is recursive, so code already holding the lock can still call StringWidth or
// GetHeight.
std::recursive_mutex gTextMutex;

// FcFontList returns only fonts that carry this family, where FcFontMatch would come back with a
// substitute, so an empty set means the family is not installed.
bool fontconfig_has_family(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  bool found = set != nullptr && set->nfont > 0;
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

// The platform's font families and the metric-compatible families that
// stand in for them, best first.
struct FamilyMapping {
  const char* platform;
  // Tried in order; the third is also the answer when none is installed, so each row needs all
  // three.
  const char* candidates[3];
};
const FamilyMapping kFamilyMappings[] = {
    {"Swis721 BT", {"Nimbus Sans", "Liberation Sans", "DejaVu Sans"}},
    {"Courier10 BT", {"Nimbus Mono PS", "Liberation Mono", "DejaVu Sans Mono"}},
    {"Dutch801 Rm BT", {"Nimbus Roman", "Liberation Serif", "DejaVu Serif"}},
};

PangoContext* measuring_context() {
  // The default font map is per thread; so is this context.
  struct Holder {
    PangoContext* context = nullptr;
    ~Holder() {
      if (context) g_object_unref(context);
    }
  };
  thread_local Holder holder;
  if (holder.context == nullptr) { holder.context = pango_font_map_create_context(pango_cairo_font_map_get_default()); }
  return holder.context;
}

// Options set on a pango context replace the cairo context's own, so the
// drawing's antialiasing choice is carried over here.
void set_unhinted(PangoContext* context, cairo_antialias_t antialias = CAIRO_ANTIALIAS_DEFAULT) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, antialias);
  // Hinted metrics and rounded glyph positions would snap advances to whole pixels, and a width at
  // size 20 would no longer be twice the width at size 10.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
}

PangoFontDescription* description_for(const BFont& font) {
  PangoFontDescription* desc = pango_font_description_new();
  std::string family = font.ResolvedFamily();
  pango_font_description_set_family(desc, family.c_str());
  std::string style = font.Style();
  uint16 face = font.Face();
  PangoWeight weight = PANGO_WEIGHT_NORMAL;
  // Later matches win: "Bold" or the bold bit gives bold, "Black" or "Heavy" overrides that, and
  // "Light" overrides both. A style "Black" with B_BOLD_FACE set ends up heavy.
  if (style.find("Bold") != std::string::npos || (face & B_BOLD_FACE)) weight = PANGO_WEIGHT_BOLD;
  if (style.find("Black") != std::string::npos || style.find("Heavy") != std::string::npos) weight = PANGO_WEIGHT_HEAVY;
  if (style.find("Light") != std::string::npos) weight = PANGO_WEIGHT_LIGHT;
  pango_font_description_set_weight(desc, weight);
  bool italic =
      style.find("Italic") != std::string::npos || style.find("Oblique") != std::string::npos || (face & B_ITALIC_FACE);
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // SetSize allows 0, so a tiny positive size takes its place: 0.001 * 1024 is about one Pango
  // unit.
  double size = font.Size() > 0 ? font.Size() : 0.001;
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

}  // namespace

void LockText() { gTextMutex.lock(); }
void UnlockText() { gTextMutex.unlock(); }

std::string ToUtf8(const BFont& font, const char* text, size_t length) {
  if (text == nullptr || length == 0) return std::string();
  std::string raw(text, length);
  if (font.Encoding() != B_UNICODE_UTF8) {
    // Single-byte encodings are read as Latin-1, which agrees with all of
    // them on ASCII and with ISO-8859-1 everywhere.
    std::string out;
    out.reserve(length * 2);
    for (unsigned char c : raw) {
      if (c < 0x80) {
        out.push_back(char(c));
      } else {
        // Splits the code point into its top two and low six bits: 0xE9 gives 0xC0 | 3 = 0xC3,
        // then 0x80 | 0x29 = 0xA9.
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
      }
    }
    return out;
  }
  gchar* valid = g_utf8_make_valid(raw.data(), gssize(raw.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

PangoLayout* CreateLayout(const BFont& font, const std::string& utf8, cairo_t* cr) {
  PangoLayout* layout;
  if (cr != nullptr) {
    layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* drawing = cairo_font_options_create();
    cairo_get_font_options(cr, drawing);
    set_unhinted(pango_layout_get_context(layout), cairo_font_options_get_antialias(drawing));
    cairo_font_options_destroy(drawing);
    // The options were changed behind the layout's back, so it must be told to drop anything it
    // worked out from the old ones.
    pango_layout_context_changed(layout);
  } else {
    PangoContext* context = measuring_context();
    set_unhinted(context);
    layout = pango_layout_new(context);
  }
  PangoFontDescription* desc = description_for(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
  return layout;
}

}  // namespace fj_gfx

namespace {
const BFont kPlainFont;
BFont make_font(const char* family, const char* style, float size) {
  BFont f;
  f.SetFamilyAndStyle(family, style);
  f.SetSize(size);
  return f;
}
const BFont kBoldFont = make_font("Swis721 BT", "Bold", 12);
const BFont kFixedFont = make_font("Courier10 BT", "Roman", 12);
}  // namespace

const BFont* be_plain_font = &kPlainFont;
const BFont* be_bold_font = &kBoldFont;
const BFont* be_fixed_font = &kFixedFont;

BFont::BFont() : fFamily("Swis721 BT"), fStyle("Roman") {}

// Both names are checked before either is stored, so a failed call leaves the font as it was. A
// null argument keeps the current value; an empty family is refused, an empty style is not. The
// longest name accepted is 63 characters, which leaves room for the terminator.
status_t BFont::SetFamilyAndStyle(const font_family family, const font_style style) {
  if (family != nullptr) {
    size_t n = strnlen(family, sizeof(font_family));
    if (n == 0 || n >= sizeof(font_family)) return B_BAD_VALUE;
  }
  if (style != nullptr && strnlen(style, sizeof(font_style)) >= sizeof(font_style)) return B_BAD_VALUE;
  if (family != nullptr) fFamily = family;
  if (style != nullptr) {
    fStyle = style;
    // Clearing the explicit bits makes Face() derive them from the new style name.
    fFace = 0;
  }
  return B_OK;
}

void BFont::SetFamilyAndFace(const font_family family, uint16 face) {
  // A refused family skips the face too, so the font is not changed by half.
  if (family != nullptr && SetFamilyAndStyle(family, nullptr) != B_OK) return;
  SetFace(face);
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const {
  if (family) {
    std::strncpy(*family, fFamily.c_str(), sizeof(font_family) - 1);
    (*family)[sizeof(font_family) - 1] = 0;
  }
  if (style) {
    std::strncpy(*style, fStyle.c_str(), sizeof(font_style) - 1);
    (*style)[sizeof(font_style) - 1] = 0;
  }
}

void BFont::SetSize(float size) {
  // NaN would fail both comparisons below and be stored, so non-finite values are dropped and the
  // old size stays.
  if (!std::isfinite(size)) return;
  fSize = size < 0 ? 0 : (size > 10000 ? 10000 : size);
}

void BFont::SetShear(float shear) {
  if (!std::isfinite(shear)) return;
  fShear = shear < 45 ? 45 : (shear > 135 ? 135 : shear);
}

void BFont::SetRotation(float rotation) {
  if (std::isfinite(rotation)) fRotation = rotation;
}

void BFont::SetFace(uint16 face) {
  fFace = face;
  bool bold = face & B_BOLD_FACE, italic = face & B_ITALIC_FACE;
  // Only bold and italic shape the style name; other bits, such as B_UNDERSCORE_FACE, live in
  // fFace alone. Passing 0 gives "Roman" and leaves Face() to derive its answer from the name.
  fStyle = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Roman";
}

uint16 BFont::Face() const {
  if (fFace != 0) return fFace;
  uint16 face = 0;
  if (fStyle.find("Bold") != std::string::npos) face |= B_BOLD_FACE;
  if (fStyle.find("Italic") != std::string::npos || fStyle.find("Oblique") != std::string::npos) face |= B_ITALIC_FACE;
  return face ? face : uint16(B_REGULAR_FACE);
}

float BFont::StringWidth(const char* string) const {
  return string ? StringWidth(string, int32(std::strlen(string))) : 0.0f;
}

float BFont::StringWidth(const char* string, int32 length) const {
  if (string == nullptr || length <= 0) return 0.0f;
  size_t n = strnlen(string, size_t(length));
  fj_gfx::TextLock lock;
  PangoLayout* layout = fj_gfx::CreateLayout(*this, fj_gfx::ToUtf8(*this, string, n), nullptr);
  PangoRectangle logical;
  // The logical rectangle covers advances, so trailing spaces count, where the ink rectangle would
  // miss them. A width of 30720 units is returned as 30.
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return float(double(logical.width) / PANGO_SCALE);
}

void BFont::GetHeight(font_height* height) const {
  if (height == nullptr) return;
  fj_gfx::TextLock lock;
  PangoLayout* layout = fj_gfx::CreateLayout(*this, "", nullptr);
  PangoContext* context = pango_layout_get_context(layout);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, pango_layout_get_font_description(layout), nullptr);
  height->ascent = float(double(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE);
  height->descent = float(double(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE);
  double total = double(pango_font_metrics_get_height(metrics)) / PANGO_SCALE;
  // Pango reports the whole line height; what ascent and descent do not use is leading. With 9, 3
  // and 13.5 that is 1.5, while a height of 0 gives -12, which is clamped to 0.
  double leading = total - height->ascent - height->descent;
  height->leading = float(leading > 0 ? leading : 0);
  pango_font_metrics_unref(metrics);
  g_object_unref(layout);
}

bool BFont::operator==(const BFont& o) const {
  // Compares Face() rather than fFace, so "Bold" set by name equals "Bold" set through
  // B_BOLD_FACE.
  return fFamily == o.fFamily && fStyle == o.fStyle && fSize == o.fSize && fShear == o.fShear &&
         fRotation == o.fRotation && fSpacing == o.fSpacing && fEncoding == o.fEncoding && Face() == o.Face() &&
         fFlags == o.fFlags;
}

// Looks in the cache, then in the mapping table; a family outside the table resolves to itself.
// The cache lock is not held while fontconfig runs, so two threads may resolve the same family at
// once, and the later one just overwrites the entry.
std::string BFont::ResolvedFamily() const {
  static std::mutex cacheMutex;
  static std::map<std::string, std::string> cache;
  {
    std::lock_guard<std::mutex> lock(cacheMutex);
    auto it = cache.find(fFamily);
    if (it != cache.end()) return it->second;
  }
  std::string resolved = fFamily;
  for (const auto& mapping : fj_gfx::kFamilyMappings) {
    if (fFamily != mapping.platform) continue;
    resolved = mapping.candidates[2];
    for (const char* candidate : mapping.candidates) {
      if (fj_gfx::fontconfig_has_family(candidate)) {
        resolved = candidate;
        break;
      }
    }
  }
  std::lock_guard<std::mutex> lock(cacheMutex);
  cache[fFamily] = resolved;
  return resolved;
}

// fontconfig and pango keep process-lifetime caches (and a matcher thread)
// that the leak checker cannot see as reachable; they are not ours to free.
#if defined(__SANITIZE_ADDRESS__)
#define FJ_LSAN_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FJ_LSAN_HOOK 1
#endif
#endif
#ifdef FJ_LSAN_HOOK
// LeakSanitizer's runtime finds this function by its C name and drops leaks whose stack passes
// through one of the listed libraries.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libglib-2.0.so\n";
}
#endif
