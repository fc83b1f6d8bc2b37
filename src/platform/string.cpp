// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/string.h"

#include <cstring>

// Keeps text in one std::string and gives null pointers, negative counts and out-of-range indexes
// defined results. The constructors and the C-string assignment funnel into SetTo, and the
// mutators return *this so that calls can be chained. A null text counts as empty when setting or
// comparing, is ignored when appending or prepending, and is an error when searching.
BString::BString(const char* text) { SetTo(text); }
BString::BString(const char* text, int32 maxLength) { SetTo(text, maxLength); }

BString& BString::operator=(const char* text) { return SetTo(text); }

BString& BString::SetTo(const char* text) {
  fText.assign(text ? text : "");
  return *this;
}

BString& BString::SetTo(const char* text, int32 maxLength) {
  if (!text || maxLength <= 0) {
    fText.clear();
    return *this;
  }
  // The source need not be terminated within maxLength: SetTo("abcdef", 3) stores "abc" and
  // SetTo("ab", 10) stores "ab".
  fText.assign(text, strnlen(text, size_t(maxLength)));
  return *this;
}

BString& BString::SetTo(char c, int32 count) {
  fText.assign(count > 0 ? size_t(count) : 0, c);
  return *this;
}

BString& BString::operator+=(const BString& other) {
  fText += other.fText;
  return *this;
}

BString& BString::operator+=(const char* text) {
  if (text) fText += text;
  return *this;
}

BString& BString::operator+=(char c) {
  fText += c;
  return *this;
}

BString& BString::Append(const char* text, int32 length) {
  if (text && length > 0) fText.append(text, strnlen(text, size_t(length)));
  return *this;
}

BString& BString::Truncate(int32 newLength) {
  if (newLength < 0) newLength = 0;
  // Only ever shortens; without the test, resize would pad the text with NUL bytes up to
  // newLength.
  if (size_t(newLength) < fText.size()) fText.resize(size_t(newLength));
  return *this;
}

BString& BString::Prepend(const char* text) {
  if (text) fText.insert(0, text);
  return *this;
}

char BString::ByteAt(int32 index) const {
  if (index < 0 || size_t(index) >= fText.size()) return 0;
  return fText[size_t(index)];
}

int32 BString::FindFirst(const char* text, int32 fromOffset) const {
  if (!text || fromOffset < 0) return B_BAD_VALUE;
  size_t at = fText.find(text, size_t(fromOffset));
  return at == std::string::npos ? B_ERROR : int32(at);
}

int32 BString::Compare(const char* text) const { return std::strcmp(fText.c_str(), text ? text : ""); }

bool BString::operator==(const char* text) const { return fText == (text ? text : ""); }
