// SPDX-License-Identifier: GPL-2.0-or-later
// BString: the platform's owned, NUL-terminated text.
#pragma once

#include <string>

#include "platform/support_defs.h"

// Puts one std::string behind an interface that takes C strings and int32 lengths and offsets. The
// setters and appenders change that string in place and return the object, while copying and
// moving are left to the string itself. Comparisons between two objects use the whole stored text,
// and those with a C string treat null as empty text.
class BString {
 public:
  BString() = default;
  BString(const char* text);  // NOLINT: implicit like the platform's
  BString(const char* text, int32 maxLength);
  BString(const BString&) = default;
  BString(BString&&) noexcept = default;
  ~BString() = default;

  BString& operator=(const BString&) = default;
  BString& operator=(BString&&) noexcept = default;
  BString& operator=(const char* text);

  BString& SetTo(const char* text);
  BString& SetTo(const char* text, int32 maxLength);
  BString& SetTo(char c, int32 count);

  // Always a valid C string (empty when nothing was set), valid until the
  // next change.
  const char* String() const { return fText.c_str(); }
  // Counts bytes, not characters: a letter that takes two bytes in UTF-8 adds 2.
  int32 Length() const { return int32(fText.size()); }
  bool IsEmpty() const { return fText.empty(); }

  BString& operator+=(const BString& other);
  BString& operator+=(const char* text);
  BString& operator+=(char c);
  BString& Append(const char* text, int32 length);
  BString& Truncate(int32 newLength);
  BString& Prepend(const char* text);
  char ByteAt(int32 index) const;
  int32 FindFirst(const char* text, int32 fromOffset = 0) const;
  int32 Compare(const char* text) const;

  bool operator==(const BString& other) const { return fText == other.fText; }
  bool operator!=(const BString& other) const { return fText != other.fText; }
  bool operator==(const char* text) const;
  // Goes through the const char* form of ==, so null is handled the same way in both.
  bool operator!=(const char* text) const { return !(*this == text); }
  bool operator<(const BString& other) const { return fText < other.fText; }

 private:
  std::string fText;
};
