// SPDX-License-Identifier: GPL-2.0-or-later
// Internal: the pango side of BFont, shared by BFont and BView.
#pragma once

#include <pango/pangocairo.h>

#include <string>

#include "platform/font.h"

namespace fj_gfx {

// Serialises pango and fontconfig use across threads.
void LockText();
void UnlockText();
struct TextLock {
  TextLock() { LockText(); }
  ~TextLock() { UnlockText(); }
  TextLock(const TextLock&) = delete;
  TextLock& operator=(const TextLock&) = delete;
};

// Text of the font's encoding as valid UTF-8 (bad bytes replaced).
std::string ToUtf8(const BFont& font, const char* text, size_t length);

// A new layout of the text in the font, unhinted, for the given cairo context
// (null: a measuring context). Caller holds TextLock and unrefs the layout.
PangoLayout* CreateLayout(const BFont& font, const std::string& utf8, cairo_t* cr);

}  // namespace fj_gfx
