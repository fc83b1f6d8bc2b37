// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/message.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/data_io.h"

// Stores a message as a code plus an ordered list of named fields, each holding byte items of one
// type, and converts it to and from flat bytes. The typed calls end in AddData, FindItem and
// ReplaceData, where names, types, indexes and sizes are checked. Writing produces the R5 layout
// in host byte order; reading looks at the first four bytes and picks the R5, swapped R5 or native
// decoder. A decoder builds a separate field list and installs it only when the whole input has
// passed, while the Unflatten calls empty the message if decoding fails. Nested messages are kept
// as flattened bytes inside an ordinary item.
static_assert(sizeof(BPoint) == 8 && std::is_trivially_copyable_v<BPoint>);
static_assert(sizeof(BRect) == 16 && std::is_trivially_copyable_v<BRect>);
static_assert(sizeof(rgb_color) == 4 && std::is_trivially_copyable_v<rgb_color>);

// Three rules hold for fields in a message: names are unique, items is not empty, and with
// fixedSize set the items all have the same length. Code that looks at items[0] without a check
// depends on the second rule, and comparing a new size with items[0] alone depends on the third.
struct BMessage::Field {
  std::string name;
  type_code type;
  bool fixedSize;
  std::vector<std::vector<uint8>> items;
};

namespace {

// Bits of the byte that opens an R5 field. Mini means the count and data size take one byte each
// instead of four; single means the count is left out and is one. A byte without the valid bit
// ends the field list.
constexpr uint8 kFieldValid = 0x01;
constexpr uint8 kFieldMini = 0x02;
constexpr uint8 kFieldFixed = 0x04;
constexpr uint8 kFieldSingle = 0x08;
// Header bits that announce extra bytes between the header and the first field: four for a target,
// sixteen for a reply. The writer sets neither.
constexpr uint8 kHeaderTarget = 0x02;
constexpr uint8 kHeaderReply = 0x04;
// Four 4-byte words (magic, checksum, size, code) and one flag byte make 17.
constexpr size_t kR5HeaderSize = 17;
// The fixed part of a native message. The hash table of 4-byte entries, the 24-byte field headers
// and the data section follow it in that order.
constexpr size_t kNativeBaseHeader = 48;
// Nothing a driver sends comes near this; it bounds what a lying header can
// make us allocate.
constexpr size_t kMaxMessageSize = size_t(256) << 20;
// Counts entries, not bytes: 4096 entries take 16384 bytes.
constexpr uint32 kMaxNativeHashSize = 4096;
// Items are kept one allocation each; this bounds a message of many tiny
// items as kMaxMessageSize bounds its bytes.
constexpr size_t kMaxItems = size_t(1) << 20;

uint32 Swap32(uint32 v) { return __builtin_bswap32(v); }

// Copies through memcpy because words inside a flat message may sit at any address, aligned or
// not.
uint32 Load32(const uint8* p, bool swapped) {
  uint32 v;
  std::memcpy(&v, p, 4);
  return swapped ? Swap32(v) : v;
}

// Has no swap option because only the native decoder uses it, and that format is read in host
// order.
uint16 Load16(const uint8* p) {
  uint16 v;
  std::memcpy(&v, p, 2);
  return v;
}

// Writes in host byte order. A reader of the other order recognises this by the reversed magic
// word.
void Put32(std::vector<uint8>& out, uint32 v) {
  uint8 b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

// Adding 7 and clearing the low three bits gives the next multiple of 8: 10 becomes 16, and 16
// stays 16.
size_t RoundUp8(size_t v) { return (v + 7) & ~size_t(7); }

// Natural item size of the fixed-size types the reader checks; 0 = any.
size_t NaturalSize(type_code type) {
  switch (type) {
    case B_INT8_TYPE:
    case B_UINT8_TYPE:
    case B_BOOL_TYPE: return 1;
    case B_INT16_TYPE:
    case B_UINT16_TYPE: return 2;
    case B_INT32_TYPE:
    case B_UINT32_TYPE:
    case B_FLOAT_TYPE:
    case B_RGB_COLOR_TYPE: return 4;
    case B_INT64_TYPE:
    case B_UINT64_TYPE:
    case B_DOUBLE_TYPE:
    case B_POINT_TYPE: return 8;
    case B_RECT_TYPE: return 16;
    default: return 0;
  }
}

// Unit in which an item of this type is byte-swapped; 0 = leave as is.
size_t SwapUnit(type_code type) {
  // Points and rects swap in fours, not as one 8- or 16-byte number, because each coordinate is a
  // separate 4-byte value. Nested messages fall to the default and stay as they are, since their
  // own magic word tells the byte order when they are decoded later.
  switch (type) {
    case B_INT16_TYPE:
    case B_UINT16_TYPE: return 2;
    case B_INT32_TYPE:
    case B_UINT32_TYPE:
    case B_FLOAT_TYPE:
    case B_POINT_TYPE:
    case B_RECT_TYPE: return 4;
    case B_INT64_TYPE:
    case B_UINT64_TYPE:
    case B_DOUBLE_TYPE: return 8;
    default: return 0;
  }
}

// Reverses one item in place. A B_REF_TYPE item is mixed: a 4-byte number, then an 8-byte number,
// then bytes that keep their order, so the two numbers are reversed separately. A ref shorter than
// 12 bytes is left unchanged.
void SwapItem(type_code type, std::vector<uint8>& item) {
  if (type == B_REF_TYPE) {
    if (item.size() >= 12) {
      std::reverse(item.begin(), item.begin() + 4);
      std::reverse(item.begin() + 4, item.begin() + 12);
    }
    return;
  }
  size_t unit = SwapUnit(type);
  // An item whose length is not a whole number of units is left alone, since reversing the last
  // unit would run past its end.
  if (!unit || item.size() % unit) return;
  for (size_t i = 0; i < item.size(); i += unit) std::reverse(item.begin() + i, item.begin() + i + unit);
}

// The limit is 255 because the R5 format stores the name length in one byte. Empty names are
// refused here as they are by the decoders.
bool ValidName(const char* name) { return name && name[0] && std::strlen(name) <= 255; }

// Reads `size` bytes from a stream into `out` (appended), growing the
// buffer only as data arrives, so a lying length cannot allocate much.
status_t ReadInto(BDataIO* stream, std::vector<uint8>& out, size_t size) {
  constexpr size_t kChunk = size_t{64} * 1024;
  while (size > 0) {
    size_t n = std::min(size, kChunk);
    size_t old = out.size();
    out.resize(old + n);
    size_t got = 0;
    status_t st = stream->ReadExactly(out.data() + old, n, &got);
    // A short read and a stream error both become B_BAD_DATA. The chunk just added stays in out,
    // so the caller must discard the buffer on failure.
    if (st != B_OK) return B_BAD_DATA;
    size -= n;
  }
  return B_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and inspection

BMessage::BMessage() = default;
BMessage::BMessage(uint32 w) : what(w) {}

// Clones each field, so the copy shares no item storage with the source and either can be changed
// or destroyed first.
BMessage::BMessage(const BMessage& other) : what(other.what) {
  for (const auto& f : other.fFields) fFields.push_back(std::make_unique<Field>(*f));
}

BMessage& BMessage::operator=(const BMessage& other) {
  // Without this test, assigning a message to itself would clear the fields it is about to copy.
  if (this == &other) return *this;
  what = other.what;
  fFields.clear();
  for (const auto& f : other.fFields) fFields.push_back(std::make_unique<Field>(*f));
  return *this;
}

BMessage::~BMessage() = default;

// A linear search, which returns the one match because names are unique. The pointer stays valid
// while other fields are added, since the list holds pointers and not the fields themselves.
BMessage::Field* BMessage::FindField(const char* name) {
  if (!name) return nullptr;
  for (auto& f : fFields)
    if (f->name == name) return f.get();
  return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const {
  // The cast only shares the search code; the non-const version modifies nothing.
  return const_cast<BMessage*>(this)->FindField(name);
}

// For an unknown name this overload zeroes the outputs, so a caller may look at the count alone.
// The fixedSize overload leaves its outputs untouched in that case.
status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const {
  if (!name) return B_BAD_VALUE;
  const Field* f = FindField(name);
  if (!f) {
    if (typeFound) *typeFound = 0;
    if (countFound) *countFound = 0;
    return B_NAME_NOT_FOUND;
  }
  if (typeFound) *typeFound = f->type;
  if (countFound) *countFound = int32(f->items.size());
  return B_OK;
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const {
  if (!name) return B_BAD_VALUE;
  const Field* f = FindField(name);
  if (!f) return B_NAME_NOT_FOUND;
  if (typeFound) *typeFound = f->type;
  if (fixedSize) *fixedSize = f->fixedSize;
  return B_OK;
}

// The index counts only fields of the requested type: with fields int32, string, int32, asking for
// B_INT32_TYPE and index 1 finds the third. The returned name points into the field and dies with
// it.
status_t BMessage::GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
                           int32* countFound) const {
  if (index < 0) return B_BAD_INDEX;
  int32 seen = 0;
  for (const auto& f : fFields) {
    if (type != B_ANY_TYPE && f->type != type) continue;
    if (seen++ == index) {
      if (nameFound) *nameFound = f->name.c_str();
      if (typeFound) *typeFound = f->type;
      if (countFound) *countFound = int32(f->items.size());
      return B_OK;
    }
  }
  // Tells "no field of this type" from "index past the last one". An empty message gives
  // B_BAD_TYPE even for B_ANY_TYPE.
  return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

int32 BMessage::CountNames(type_code type) const {
  if (type == B_ANY_TYPE) return int32(fFields.size());
  return int32(std::count_if(fFields.begin(), fFields.end(), [&](const auto& f) { return f->type == type; }));
}

bool BMessage::IsEmpty() const { return fFields.empty(); }

bool BMessage::HasData(const char* name, type_code type, int32 index) const {
  const void* data;
  ssize_t size;
  return FindItem(name, type, index, &data, &size) == B_OK;
}

status_t BMessage::MakeEmpty() {
  fFields.clear();
  return B_OK;
}

status_t BMessage::RemoveName(const char* name) {
  if (!name) return B_BAD_VALUE;
  for (auto it = fFields.begin(); it != fFields.end(); ++it) {
    if ((*it)->name == name) {
      fFields.erase(it);
      return B_OK;
    }
  }
  return B_NAME_NOT_FOUND;
}

status_t BMessage::RemoveData(const char* name, int32 index) {
  if (!name) return B_BAD_VALUE;
  if (index < 0) return B_BAD_INDEX;
  Field* f = FindField(name);
  if (!f) return B_NAME_NOT_FOUND;
  if (size_t(index) >= f->items.size()) return B_BAD_INDEX;
  // Later items move down by one, so a loop that removes by index should go from the end or stay
  // at the same index.
  f->items.erase(f->items.begin() + index);
  // A field must not remain without items, because AddData and others read items[0]; removing the
  // last item removes the name too.
  if (f->items.empty()) RemoveName(name);
  return B_OK;
}

// ---------------------------------------------------------------------------
// Raw data

status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes, bool isFixedSize,
                           int32 /*count*/) {
  // A null pointer is accepted only with a length of zero, which stores an empty item in a
  // variable-size field.
  if (!ValidName(name) || type == B_ANY_TYPE || numBytes < 0 || (numBytes > 0 && !data)) return B_BAD_VALUE;
  // The decoders refuse fixed fields with no data, so a zero-length fixed item could not be read
  // back.
  if (isFixedSize && numBytes == 0) return B_BAD_VALUE;
  if (size_t(numBytes) > kMaxMessageSize) return B_BAD_VALUE;
  Field* f = FindField(name);
  if (f) {
    // An existing field decides its own type and whether it is fixed; isFixedSize is used only
    // when the field is created. Adding 8 bytes to a fixed field of 4-byte items gives
    // B_BAD_VALUE.
    if (f->type != type) return B_BAD_TYPE;
    if (f->fixedSize && f->items[0].size() != size_t(numBytes)) return B_BAD_VALUE;
  } else {
    // Created only after all checks have passed, so a refused call does not leave an empty field
    // behind.
    fFields.push_back(std::make_unique<Field>(Field{name, type, isFixedSize, {}}));
    f = fFields.back().get();
  }
  const uint8* p = static_cast<const uint8*>(data);
  f->items.emplace_back(p, p + numBytes);
  return B_OK;
}

// Shared lookup behind the Find, Get and Has calls. On success the pointer refers to storage
// inside the message: it must not be freed, and it is valid only until that item is replaced or
// removed or the message is cleared. On failure the outputs are untouched.
status_t BMessage::FindItem(const char* name, type_code type, int32 index, const void** data, ssize_t* size) const {
  if (!name || !data) return B_BAD_VALUE;
  if (index < 0) return B_BAD_INDEX;
  const Field* f = FindField(name);
  if (!f) return B_NAME_NOT_FOUND;
  if (type != B_ANY_TYPE && f->type != type) return B_BAD_TYPE;
  if (size_t(index) >= f->items.size()) return B_BAD_INDEX;
  *data = f->items[size_t(index)].data();
  if (size) *size = ssize_t(f->items[size_t(index)].size());
  return B_OK;
}

status_t BMessage::FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const {
  return FindItem(name, type, 0, data, numBytes);
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const {
  return FindItem(name, type, index, data, numBytes);
}

status_t BMessage::ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes) {
  return ReplaceData(name, type, 0, data, numBytes);
}

// Changes an existing item and never creates one; a missing name, another type or an index past
// the end is an error.
status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data, ssize_t numBytes) {
  if (!name || type == B_ANY_TYPE || numBytes < 0 || (numBytes > 0 && !data)) return B_BAD_VALUE;
  if (index < 0) return B_BAD_INDEX;
  Field* f = FindField(name);
  if (!f) return B_NAME_NOT_FOUND;
  if (f->type != type) return B_BAD_TYPE;
  if (size_t(index) >= f->items.size()) return B_BAD_INDEX;
  // A fixed field keeps its item length even when it holds a single item. Changing the length
  // takes SetData, which rebuilds the field.
  if (f->fixedSize && f->items[0].size() != size_t(numBytes)) return B_BAD_VALUE;
  const uint8* p = static_cast<const uint8*>(data);
  f->items[size_t(index)].assign(p, p + numBytes);
  return B_OK;
}

status_t BMessage::SetData(const char* name, type_code type, const void* data, ssize_t numBytes, bool isFixedSize) {
  if (!ValidName(name)) return B_BAD_VALUE;
  Field* f = FindField(name);
  // With the same type and shape only item 0 is overwritten, so the field keeps its place and its
  // other items: setting 5 on the items 1, 2 gives 5, 2. Otherwise the whole field is dropped and
  // a new one with a single item goes to the end of the list.
  if (f && f->type == type && f->fixedSize == isFixedSize && (!isFixedSize || f->items[0].size() == size_t(numBytes)))
    return ReplaceData(name, type, 0, data, numBytes);
  if (f) RemoveName(name);
  return AddData(name, type, data, numBytes, isFixedSize);
}

// ---------------------------------------------------------------------------
// Typed items

template <typename T>
status_t BMessage::FindFixed(const char* name, type_code type, int32 index, T* value) const {
  // Common path of the typed Find and Get calls. The value is written only on success, so a
  // caller's preset survives each error.
  if (!value) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t st = FindItem(name, type, index, &data, &size);
  if (st != B_OK) return st;
  // AddData takes any length for any type code, so a matching type does not prove the length; an
  // int32 field holding 3 bytes ends here.
  if (size != ssize_t(sizeof(T))) return B_BAD_DATA;
  std::memcpy(value, data, sizeof(T));
  return B_OK;
}

// Copying a byte such as 2 straight into a bool would be undefined, so the byte is compared with
// zero and any other value reads as true.
template <>
status_t BMessage::FindFixed<bool>(const char* name, type_code type, int32 index, bool* value) const {
  if (!value) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t st = FindItem(name, type, index, &data, &size);
  if (st != B_OK) return st;
  if (size != 1) return B_BAD_DATA;
  *value = *static_cast<const uint8*>(data) != 0;
  return B_OK;
}

namespace {
// Holds the raw bytes of a value so that the macro below can pass v.b and its size for each type
// alike.
template <typename T>
struct Bytes {
  uint8 b[sizeof(T)];
  explicit Bytes(const T& v) { std::memcpy(b, &v, sizeof(T)); }
};
// Stores a bool as one byte that is exactly 0 or 1, however the platform represents bool.
template <>
struct Bytes<bool> {
  uint8 b[1];
  explicit Bytes(bool v) { b[0] = v ? 1 : 0; }
};
}  // namespace

// Generates the Add, Find, Replace, Set and Get calls for one type. Forms without an index work on
// item 0, and Add and Set mark the field as fixed-size. Get returns its default for any failure,
// including a wrong type or index, so use Find when the cause matters.
#define FJ_MESSAGE_TYPED_IMPL(Name, Type, Code)                                                                    \
  status_t BMessage::Add##Name(const char* name, Type value) {                                                     \
    Bytes<Type> v(value);                                                                                          \
    return AddData(name, Code, v.b, sizeof(v.b), true);                                                            \
  }                                                                                                                \
  status_t BMessage::Find##Name(const char* name, Type* value) const { return FindFixed(name, Code, 0, value); }   \
  status_t BMessage::Find##Name(const char* name, int32 index, Type* value) const {                                \
    return FindFixed(name, Code, index, value);                                                                    \
  }                                                                                                                \
  status_t BMessage::Replace##Name(const char* name, Type value) {                                                 \
    Bytes<Type> v(value);                                                                                          \
    return ReplaceData(name, Code, 0, v.b, sizeof(v.b));                                                           \
  }                                                                                                                \
  status_t BMessage::Replace##Name(const char* name, int32 index, Type value) {                                    \
    Bytes<Type> v(value);                                                                                          \
    return ReplaceData(name, Code, index, v.b, sizeof(v.b));                                                       \
  }                                                                                                                \
  status_t BMessage::Set##Name(const char* name, Type value) {                                                     \
    Bytes<Type> v(value);                                                                                          \
    return SetData(name, Code, v.b, sizeof(v.b), true);                                                            \
  }                                                                                                                \
  Type BMessage::Get##Name(const char* name, Type defaultValue) const { return Get##Name(name, 0, defaultValue); } \
  Type BMessage::Get##Name(const char* name, int32 index, Type defaultValue) const {                               \
    Type v;                                                                                                        \
    return FindFixed(name, Code, index, &v) == B_OK ? v : defaultValue;                                            \
  }

// In each line the size of the C++ type must agree with NaturalSize for its code. If they
// differed, a message could be built and flattened, but reading it back would fail with
// B_BAD_DATA.
FJ_MESSAGE_TYPED_IMPL(Int8, int8, B_INT8_TYPE)
FJ_MESSAGE_TYPED_IMPL(UInt8, uint8, B_UINT8_TYPE)
FJ_MESSAGE_TYPED_IMPL(Int16, int16, B_INT16_TYPE)
FJ_MESSAGE_TYPED_IMPL(UInt16, uint16, B_UINT16_TYPE)
FJ_MESSAGE_TYPED_IMPL(Int32, int32, B_INT32_TYPE)
FJ_MESSAGE_TYPED_IMPL(UInt32, uint32, B_UINT32_TYPE)
FJ_MESSAGE_TYPED_IMPL(Int64, int64, B_INT64_TYPE)
FJ_MESSAGE_TYPED_IMPL(UInt64, uint64, B_UINT64_TYPE)
FJ_MESSAGE_TYPED_IMPL(Bool, bool, B_BOOL_TYPE)
FJ_MESSAGE_TYPED_IMPL(Float, float, B_FLOAT_TYPE)
FJ_MESSAGE_TYPED_IMPL(Double, double, B_DOUBLE_TYPE)
FJ_MESSAGE_TYPED_IMPL(Point, BPoint, B_POINT_TYPE)
FJ_MESSAGE_TYPED_IMPL(Rect, BRect, B_RECT_TYPE)
FJ_MESSAGE_TYPED_IMPL(Color, rgb_color, B_RGB_COLOR_TYPE)
#undef FJ_MESSAGE_TYPED_IMPL

// Strings: the item is the text with its NUL; a found item must hold a NUL.
status_t BMessage::AddString(const char* name, const char* string) {
  if (!string) return B_BAD_VALUE;
  // "abc" is stored as 4 bytes including its NUL. The field is variable-size, so later strings may
  // have other lengths.
  return AddData(name, B_STRING_TYPE, string, ssize_t(std::strlen(string) + 1), false);
}

status_t BMessage::AddString(const char* name, const BString& string) { return AddString(name, string.String()); }

status_t BMessage::FindString(const char* name, const char** string) const { return FindString(name, 0, string); }

status_t BMessage::FindString(const char* name, int32 index, const char** string) const {
  if (!string) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t st = FindItem(name, B_STRING_TYPE, index, &data, &size);
  if (st != B_OK) return st;
  // Items from AddData or a flat buffer may lack the terminator. This search stays inside the
  // item, so a caller using the result as a C string cannot run past its end.
  if (size < 1 || !std::memchr(data, 0, size_t(size))) return B_BAD_DATA;
  *string = static_cast<const char*>(data);
  return B_OK;
}

status_t BMessage::FindString(const char* name, BString* string) const { return FindString(name, 0, string); }

status_t BMessage::FindString(const char* name, int32 index, BString* string) const {
  if (!string) return B_BAD_VALUE;
  const char* s;
  status_t st = FindString(name, index, &s);
  // Reached only with a valid string; on any error the caller's BString keeps its old text.
  if (st == B_OK) string->SetTo(s);
  return st;
}

status_t BMessage::ReplaceString(const char* name, const char* string) { return ReplaceString(name, 0, string); }

status_t BMessage::ReplaceString(const char* name, int32 index, const char* string) {
  if (!string) return B_BAD_VALUE;
  return ReplaceData(name, B_STRING_TYPE, index, string, ssize_t(std::strlen(string) + 1));
}

status_t BMessage::SetString(const char* name, const char* string) {
  if (!string) return B_BAD_VALUE;
  return SetData(name, B_STRING_TYPE, string, ssize_t(std::strlen(string) + 1), false);
}

const char* BMessage::GetString(const char* name, const char* defaultValue) const {
  return GetString(name, 0, defaultValue);
}

const char* BMessage::GetString(const char* name, int32 index, const char* defaultValue) const {
  const char* s;
  // The result is either text inside this message or the caller's own default pointer, so it must
  // not be freed.
  return FindString(name, index, &s) == B_OK ? s : defaultValue;
}

status_t BMessage::AddMessage(const char* name, const BMessage* message) {
  if (!message) return B_BAD_VALUE;
  // Stores a snapshot: later changes to the nested message do not reach this one. Because
  // flattening finishes before the field is added, a message can even be added to itself.
  std::vector<uint8> flat = message->FlattenToVector();
  // An empty vector is how FlattenToVector reports failure; even a message without fields flattens
  // to 18 bytes.
  if (flat.empty()) return B_BAD_VALUE;
  return AddData(name, B_MESSAGE_TYPE, flat.data(), ssize_t(flat.size()), false);
}

status_t BMessage::FindMessage(const char* name, BMessage* message) const { return FindMessage(name, 0, message); }

// If the item cannot be found, the target message is unchanged. If it is found but cannot be
// decoded, Unflatten leaves the target empty.
status_t BMessage::FindMessage(const char* name, int32 index, BMessage* message) const {
  if (!message) return B_BAD_VALUE;
  const void* data;
  ssize_t size;
  status_t st = FindItem(name, B_MESSAGE_TYPE, index, &data, &size);
  if (st != B_OK) return st;
  // Copy first: message may be this very message.
  std::vector<uint8> copy(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);
  return message->Unflatten(reinterpret_cast<const char*>(copy.data()), copy.size());
}

status_t BMessage::ReplaceMessage(const char* name, const BMessage* message) {
  return ReplaceMessage(name, 0, message);
}

status_t BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message) {
  if (!message) return B_BAD_VALUE;
  // Flattened before the replacement starts, so replacing an item of a message with that same
  // message works from complete bytes.
  std::vector<uint8> flat = message->FlattenToVector();
  if (flat.empty()) return B_BAD_VALUE;
  return ReplaceData(name, B_MESSAGE_TYPE, index, flat.data(), ssize_t(flat.size()));
}

status_t BMessage::SetMessage(const char* name, const BMessage* message) {
  if (!message) return B_BAD_VALUE;
  std::vector<uint8> flat = message->FlattenToVector();
  if (flat.empty()) return B_BAD_VALUE;
  return SetData(name, B_MESSAGE_TYPE, flat.data(), ssize_t(flat.size()), false);
}

// ---------------------------------------------------------------------------
// Writing the R5 format

std::vector<uint8> BMessage::FlattenToVector() const {
  // Builds the whole message in memory, starting with placeholders for checksum and size, which
  // are known only at the end. One int32 field named "v" takes 12 bytes: flags 0x0F, type (4),
  // data size (1), name length (1), name (1) and value (4). With the 17-byte header and the end
  // marker the message is 30 bytes.
  std::vector<uint8> out;
  Put32(out, kMessageMagicR5);
  Put32(out, 0);  // checksum, filled in below
  Put32(out, 0);  // size
  Put32(out, what);
  // Neither the target nor the reply bit is set, so fields start directly at offset 17.
  out.push_back(0x01);
  for (const auto& f : fFields) {
    size_t dataSize = 0;
    // A variable item costs a 4-byte length plus its bytes, rounded up to 8. "hello" with its NUL
    // is 6 bytes, so 4 + 6 = 10 takes 16. Fixed items are packed without lengths or padding.
    for (const auto& item : f->items) dataSize += f->fixedSize ? item.size() : RoundUp8(4 + item.size());
    size_t count = f->items.size();
    // The reader treats counts and sizes with the top bit set as invalid, so a field that large is
    // refused here.
    if (dataSize > size_t(INT32_MAX) || count > size_t(INT32_MAX) || f->name.size() > 255) return {};
    // Both numbers must fit in one byte for the short form, since a single flag covers the two.
    // Sixteen padded strings of 16 bytes make 256 and need the long form.
    bool mini = dataSize <= 255 && count <= 255;
    uint8 flags =
        kFieldValid | (mini ? kFieldMini : 0) | (f->fixedSize ? kFieldFixed : 0) | (count == 1 ? kFieldSingle : 0);
    out.push_back(flags);
    Put32(out, f->type);
    // A count of one is expressed by the single flag alone; writing it as well would shift
    // everything the reader expects next.
    if (count != 1) {
      if (mini) out.push_back(uint8(count));
      else Put32(out, uint32(count));
    }
    if (mini) out.push_back(uint8(dataSize));
    else Put32(out, uint32(dataSize));
    out.push_back(uint8(f->name.size()));
    out.insert(out.end(), f->name.begin(), f->name.end());
    for (const auto& item : f->items) {
      if (!f->fixedSize) Put32(out, uint32(item.size()));
      out.insert(out.end(), item.begin(), item.end());
      // Fills up to the rounded size counted in dataSize above: for a 6-byte item, 16 - 4 - 6 = 6
      // zero bytes. The two formulas must stay in step, or the reader would lose its place.
      if (!f->fixedSize) out.resize(out.size() + (RoundUp8(4 + item.size()) - 4 - item.size()), 0);
    }
    if (out.size() > size_t(INT32_MAX)) return {};
  }
  // A flag byte without the valid bit, which ends the reader's loop. It counts as part of the
  // message size.
  out.push_back(0);
  uint32 size = uint32(out.size());
  // Must come before the checksum, which covers these size bytes.
  std::memcpy(out.data() + 8, &size, 4);
  // Header bytes 8..16 as big-endian groups, the leftover byte added.
  uint32 sum = 0;
  // Runs for i = 8 and i = 12, that is the size and the code, and stops at 16 because a full group
  // would pass the 17-byte header. The field data is not part of the sum.
  for (size_t i = 8; i + 4 <= kR5HeaderSize; i += 4)
    sum += (uint32(out[i]) << 24) | (uint32(out[i + 1]) << 16) | (uint32(out[i + 2]) << 8) | out[i + 3];
  sum += out[16];
  std::memcpy(out.data() + 4, &sum, 4);
  return out;
}

ssize_t BMessage::FlattenedSize() const {
  // Flattens the complete message just to measure it, so asking for the size first and then
  // flattening does the work twice.
  std::vector<uint8> flat = FlattenToVector();
  return flat.empty() ? ssize_t(B_BAD_VALUE) : ssize_t(flat.size());
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const {
  if (!buffer) return B_BAD_VALUE;
  std::vector<uint8> flat = FlattenToVector();
  if (flat.empty()) return B_BAD_VALUE;
  // Checked before copying, so a buffer that is too small is left untouched.
  if (size < ssize_t(flat.size())) return B_BUFFER_OVERFLOW;
  std::memcpy(buffer, flat.data(), flat.size());
  return B_OK;
}

status_t BMessage::Flatten(BDataIO* stream, ssize_t* size) const {
  if (!stream) return B_BAD_VALUE;
  std::vector<uint8> flat = FlattenToVector();
  if (flat.empty()) return B_BAD_VALUE;
  size_t moved = 0;
  status_t st = stream->WriteExactly(flat.data(), flat.size(), &moved);
  // Set even when the write fails, so the caller learns how many bytes reached the stream.
  if (size) *size = ssize_t(moved);
  return st;
}

// ---------------------------------------------------------------------------
// Reading

status_t BMessage::DecodeR5(const uint8* data, size_t avail, bool swapped) {
  // The shortest message is the header and the end marker, 18 bytes. This also covers the header
  // reads below.
  if (avail < kR5HeaderSize + 1) return B_BAD_DATA;
  uint32 size = Load32(data + 8, swapped);
  // From here on the message's own size is the limit, not avail, so bytes following the message in
  // the buffer are ignored.
  if (size < kR5HeaderSize + 1 || size > avail) return B_BAD_DATA;
  uint32 newWhat = Load32(data + 12, swapped);
  uint8 headerFlags = data[16];
  size_t pos = kR5HeaderSize;
  // The optional parts are skipped, not stored. They can move pos beyond size, which the first
  // test in the loop catches before anything is read.
  if (headerFlags & kHeaderTarget) pos += 4;
  if (headerFlags & kHeaderReply) pos += 16;
  std::vector<std::unique_ptr<Field>> fields;
  size_t items = 0;
  for (;;) {
    // Also establishes pos < size for the rest of the round. The later checks are written as size
    // - pos < n, which cannot wrap as long as pos never passes size.
    if (pos >= size) return B_BAD_DATA;  // no end marker
    uint8 flags = data[pos++];
    if (!(flags & kFieldValid)) break;
    bool mini = flags & kFieldMini;
    if (size - pos < 4) return B_BAD_DATA;
    type_code type = Load32(data + pos, swapped);
    pos += 4;
    uint32 count = 1;
    if (!(flags & kFieldSingle)) {
      if (mini) {
        if (size - pos < 1) return B_BAD_DATA;
        count = data[pos++];
      } else {
        if (size - pos < 4) return B_BAD_DATA;
        count = Load32(data + pos, swapped);
        pos += 4;
      }
    }
    uint32 dataSize;
    if (mini) {
      if (size - pos < 1) return B_BAD_DATA;
      dataSize = data[pos++];
    } else {
      if (size - pos < 4) return B_BAD_DATA;
      dataSize = Load32(data + pos, swapped);
      pos += 4;
    }
    // A field without items would break the rule that items[0] exists, so a zero count is refused.
    // The signed casts reject values above INT32_MAX.
    if (count == 0 || int32(count) < 0 || dataSize == 0 || int32(dataSize) < 0) return B_BAD_DATA;
    // The total runs across all fields and is tested before this field's items are allocated.
    if ((items += count) > kMaxItems) return B_BAD_DATA;
    if (size - pos < 1) return B_BAD_DATA;
    uint8 nameLength = data[pos++];
    if (nameLength == 0 || size - pos < nameLength) return B_BAD_DATA;
    std::string name(reinterpret_cast<const char*>(data + pos), nameLength);
    pos += nameLength;
    // Names are handed out and compared as C strings, so one with a NUL inside could not be found
    // again by its full name.
    if (name.find('\0') != std::string::npos) return B_BAD_DATA;
    // FindField returns the first match, so a second field with the same name would be
    // unreachable.
    for (const auto& f : fields)
      if (f->name == name) return B_BAD_DATA;
    if (size - pos < dataSize) return B_BAD_DATA;
    const uint8* area = data + pos;
    // Moves on by the declared size, so the next field's position does not depend on how the items
    // inside the area are laid out.
    pos += dataSize;

    auto field = std::make_unique<Field>(Field{name, type, bool(flags & kFieldFixed), {}});
    if (field->fixedSize) {
      // The items must divide the area evenly: 12 bytes with a count of 3 gives 4 each, while 10
      // bytes with 3 is refused.
      if (dataSize % count) return B_BAD_DATA;
      size_t itemSize = dataSize / count;
      size_t natural = NaturalSize(type);
      // Types with a known size must match it, so an int32 field cannot arrive with 8-byte items.
      // For other types any equal split is accepted.
      if (natural && itemSize != natural) return B_BAD_DATA;
      for (uint32 i = 0; i < count; ++i) field->items.emplace_back(area + i * itemSize, area + (i + 1) * itemSize);
    } else {
      // Sixteen bytes can hold at most four items, even empty ones. Testing this first rejects an
      // impossible count before the loop stores anything.
      if (count > dataSize / 4) return B_BAD_DATA;  // each item needs its length
      size_t at = 0;
      for (uint32 i = 0; i < count; ++i) {
        if (dataSize - at < 4) return B_BAD_DATA;
        uint32 length = Load32(area + at, swapped);
        // The 4 can be subtracted because the line before the load ensured that many bytes are
        // left; comparing the remainder with length avoids a sum that could overflow.
        if (int32(length) < 0 || dataSize - at - 4 < length) return B_BAD_DATA;
        field->items.emplace_back(area + at + 4, area + at + 4 + length);
        // The last item's padding may be cut off by a sloppy writer.
        at = std::min<size_t>(dataSize, at + RoundUp8(4 + size_t(length)));
      }
    }
    // Lengths, counts and types were swapped while loading, so only the item contents remain. The
    // type decides how each is swapped.
    if (swapped)
      for (auto& item : field->items) SwapItem(type, item);
    fields.push_back(std::move(field));
  }
  // Nothing in the message has changed before this point, so a refused input leaves the old
  // contents for the caller to keep or clear.
  what = newWhat;
  fFields = std::move(fields);
  return B_OK;
}

status_t BMessage::DecodeNative(const uint8* data, size_t avail) {
  // The fixed header must be present before the words at offsets 8, 36, 40 and 44 are read.
  if (avail < kNativeBaseHeader) return B_BAD_DATA;
  uint32 flags = Load32(data + 8, false);
  uint32 dataSize = Load32(data + 36, false);
  uint32 fieldCount = Load32(data + 40, false);
  uint32 hashSize = Load32(data + 44, false);
  if (!(flags & 0x01) || (flags & 0x80)) return B_BAD_DATA;
  if (hashSize > kMaxNativeHashSize) return B_BAD_DATA;
  // Computed in 64 bits because the counts come from the input: 200 million field headers of 24
  // bytes are 4.8 billion, which would wrap in 32 bits and pass the length check.
  uint64_t headerSize = kNativeBaseHeader + uint64_t(hashSize) * 4;
  // The hash table is stepped over, not used; fields are read in the order of their headers.
  uint64_t fieldsAt = headerSize;
  uint64_t dataAt = fieldsAt + uint64_t(fieldCount) * 24;
  uint64_t total = dataAt + dataSize;
  if (total > avail) return B_BAD_DATA;
  const uint8* section = data + dataAt;
  std::vector<std::unique_ptr<Field>> fields;
  size_t items = 0;
  for (uint32 i = 0; i < fieldCount; ++i) {
    const uint8* h = data + fieldsAt + uint64_t(i) * 24;
    uint16 fflags = Load16(h);
    uint16 nameLength = Load16(h + 2);
    type_code type = Load32(h + 4, false);
    uint32 count = Load32(h + 8, false);
    uint32 itemBytes = Load32(h + 12, false);
    uint32 offset = Load32(h + 16, false);
    int32 next = int32(Load32(h + 20, false));
    // The name length includes the NUL, so the shortest valid name has length 2. A zero count is
    // refused for the same reason as in the R5 decoder.
    if (!(fflags & 0x1) || nameLength < 2 || count == 0) return B_BAD_DATA;
    if ((items += count) > kMaxItems) return B_BAD_DATA;
    // The link must be -1 or the index of an existing field. It is checked but not followed.
    if (next < -1 || (next >= 0 && uint32(next) >= fieldCount)) return B_BAD_DATA;
    // Each field's name and items lie together in the data section, name first. The 64-bit sum
    // keeps a large offset from wrapping back into range.
    if (uint64_t(offset) + nameLength + itemBytes > dataSize) return B_BAD_DATA;
    const char* namePtr = reinterpret_cast<const char*>(section + offset);
    // The first test guarantees that strlen stops within the name; the second then rejects a NUL
    // before the last byte.
    if (namePtr[nameLength - 1] != '\0' || std::strlen(namePtr) != size_t(nameLength - 1)) return B_BAD_DATA;
    std::string name(namePtr, nameLength - 1u);
    for (const auto& f : fields)
      if (f->name == name) return B_BAD_DATA;
    const uint8* area = section + offset + nameLength;
    auto field = std::make_unique<Field>(Field{name, type, bool(fflags & 0x2), {}});
    if (field->fixedSize) {
      // Fixed items are packed evenly as in R5, and the explicit zero test is needed because 0 %
      // count would pass.
      if (itemBytes == 0 || itemBytes % count) return B_BAD_DATA;
      size_t itemSize = itemBytes / count;
      size_t natural = NaturalSize(type);
      if (natural && itemSize != natural) return B_BAD_DATA;
      for (uint32 k = 0; k < count; ++k) field->items.emplace_back(area + k * itemSize, area + (k + 1) * itemSize);
    } else {
      // Same limit as in R5: each variable item needs at least its 4-byte length.
      if (count > itemBytes / 4) return B_BAD_DATA;
      size_t at = 0;
      for (uint32 k = 0; k < count; ++k) {
        if (itemBytes - at < 4) return B_BAD_DATA;
        uint32 length = Load32(area + at, false);
        if (itemBytes - at - 4 < length) return B_BAD_DATA;
        field->items.emplace_back(area + at + 4, area + at + 4 + length);
        // Unlike R5, items follow each other without padding: items of 5 and 3 bytes take 4 + 5 +
        // 4 + 3 = 16 bytes.
        at += 4 + size_t(length);
      }
    }
    fields.push_back(std::move(field));
  }
  what = Load32(data + 4, false);
  fFields = std::move(fields);
  return B_OK;
}

// Chooses the decoder from the magic word, read in host order, so an R5 message of the other byte
// order shows up as the swapped constant. It does not clear the message on failure; its callers do
// that.
status_t BMessage::UnflattenBounded(const uint8* data, size_t size) {
  if (size < 4) return B_BAD_DATA;
  uint32 magic = Load32(data, false);
  switch (magic) {
    case kMessageMagicR5: return DecodeR5(data, size, false);
    case kMessageMagicR5Swapped: return DecodeR5(data, size, true);
    case kMessageMagicNative: return DecodeNative(data, size);
    default: return B_NOT_A_MESSAGE;
  }
}

status_t BMessage::Unflatten(const char* data, size_t available) {
  // A null pointer with a nonzero length is a caller's mistake and gives B_BAD_VALUE; null with
  // length zero counts as input that is too short.
  status_t st = !data ? (available ? B_BAD_VALUE : B_BAD_DATA)
                      : UnflattenBounded(reinterpret_cast<const uint8*>(data), available);
  // The decoders keep the old contents on failure, so they are cleared here and a caller who
  // overlooks the status does not mistake them for new data.
  if (st != B_OK) {
    what = 0;
    fFields.clear();
  }
  return st;
}

// Takes no length, so the size comes from the header inside the buffer. The caller must guarantee
// that the buffer really holds that many bytes; use the overload with a length when this is not
// known.
status_t BMessage::Unflatten(const char* flatBuffer) {
  if (!flatBuffer) return B_BAD_VALUE;
  const uint8* p = reinterpret_cast<const uint8*>(flatBuffer);
  uint32 magic = Load32(p, false);
  size_t size;
  if (magic == kMessageMagicR5 || magic == kMessageMagicR5Swapped) {
    size = Load32(p + 8, magic == kMessageMagicR5Swapped);
  } else if (magic == kMessageMagicNative) {
    uint32 hashSize = Load32(p + 44, false);
    // Passing only the 48 header bytes lets the decoder refuse the message and the usual clearing
    // take place, without trusting the oversized table.
    if (hashSize > kMaxNativeHashSize) return Unflatten(flatBuffer, kNativeBaseHeader);
    uint64_t total =
        kNativeBaseHeader + uint64_t(hashSize) * 4 + uint64_t(Load32(p + 40, false)) * 24 + Load32(p + 36, false);
    // A size of zero makes the bounded version return B_BAD_DATA and empty the message.
    size = total > kMaxMessageSize ? 0 : size_t(total);
  } else {
    what = 0;
    fFields.clear();
    return B_NOT_A_MESSAGE;
  }
  return Unflatten(flatBuffer, size);
}

// Reads in steps, each just far enough to learn how much follows, so on success the stream stands
// right after the message and another can be read from there. A failure does not move the stream
// back.
status_t BMessage::Unflatten(BDataIO* stream) {
  if (!stream) return B_BAD_VALUE;
  auto fail = [this](status_t st) {
    what = 0;
    fFields.clear();
    return st;
  };
  std::vector<uint8> buf(4);
  if (stream->ReadExactly(buf.data(), 4) != B_OK) return fail(B_BAD_DATA);
  uint32 magic = Load32(buf.data(), false);
  if (magic == kMessageMagicR5 || magic == kMessageMagicR5Swapped) {
    // Brings the buffer to 12 bytes, which is where the size word ends. For a message of 30 bytes,
    // 18 then remain to be read.
    if (ReadInto(stream, buf, 8) != B_OK) return fail(B_BAD_DATA);
    uint32 size = Load32(buf.data() + 8, magic == kMessageMagicR5Swapped);
    // The lower limit also keeps size - 12 from wrapping below zero.
    if (size < kR5HeaderSize + 1 || size > kMaxMessageSize) return fail(B_BAD_DATA);
    if (ReadInto(stream, buf, size - 12) != B_OK) return fail(B_BAD_DATA);
  } else if (magic == kMessageMagicNative) {
    // With the magic already read, 44 more bytes complete the 48-byte header.
    if (ReadInto(stream, buf, kNativeBaseHeader - 4) != B_OK) return fail(B_BAD_DATA);
    uint32 hashSize = Load32(buf.data() + 44, false);
    if (hashSize > kMaxNativeHashSize) return fail(B_BAD_DATA);
    uint64_t rest =
        uint64_t(hashSize) * 4 + uint64_t(Load32(buf.data() + 40, false)) * 24 + Load32(buf.data() + 36, false);
    // The sum is 64-bit, so large counts are caught here and not cut down by the conversion to
    // size_t.
    if (rest > kMaxMessageSize) return fail(B_BAD_DATA);
    if (ReadInto(stream, buf, size_t(rest)) != B_OK) return fail(B_BAD_DATA);
  } else {
    return fail(B_NOT_A_MESSAGE);
  }
  status_t st = UnflattenBounded(buf.data(), buf.size());
  return st == B_OK ? st : fail(st);
}

// ---------------------------------------------------------------------------
// Debug output

namespace {
std::string TypeName(type_code t) {
  char s[5];
  for (int i = 0; i < 4; ++i) {
    char c = char((t >> (24 - 8 * i)) & 0xFF);
    s[i] = (c >= 32 && c < 127) ? c : '?';
  }
  s[4] = 0;
  return s;
}

// Declared early because the two functions call each other for nested messages.
void PrintMessage(const BMessage& m, int indent, int depth);

void PrintItem(type_code type, const void* data, ssize_t size, int indent, int depth) {
  const uint8* p = static_cast<const uint8*>(data);
  // Each typed case prints only if the length fits. Otherwise it breaks out of the switch and the
  // item is shown as hex, so odd data is still visible.
  auto fixed = [&](size_t n) { return size_t(size) == n; };
  switch (type) {
    // clang-format off
    case B_INT8_TYPE: if (fixed(1)) { std::printf("int8(%d)", int8(p[0])); return; } break;
    case B_UINT8_TYPE: if (fixed(1)) { std::printf("uint8(%u)", p[0]); return; } break;
    case B_BOOL_TYPE: if (fixed(1)) { std::printf("bool(%s)", p[0] ? "true" : "false"); return; } break;
    case B_INT16_TYPE: if (fixed(2)) { int16 v; std::memcpy(&v, p, 2); std::printf("int16(%d)", v); return; } break;
    case B_UINT16_TYPE: if (fixed(2)) { uint16 v; std::memcpy(&v, p, 2); std::printf("uint16(%u)", v); return; } break;
    case B_INT32_TYPE: if (fixed(4)) { int32 v; std::memcpy(&v, p, 4); std::printf("int32(%" PRId32 ")", v); return; } break;
    case B_UINT32_TYPE: if (fixed(4)) { uint32 v; std::memcpy(&v, p, 4); std::printf("uint32(%" PRIu32 ")", v); return; } break;
    case B_INT64_TYPE: if (fixed(8)) { int64 v; std::memcpy(&v, p, 8); std::printf("int64(%" PRId64 ")", v); return; } break;
    case B_UINT64_TYPE: if (fixed(8)) { uint64 v; std::memcpy(&v, p, 8); std::printf("uint64(%" PRIu64 ")", v); return; } break;
    case B_FLOAT_TYPE: if (fixed(4)) { float v; std::memcpy(&v, p, 4); std::printf("float(%g)", double(v)); return; } break;
    case B_DOUBLE_TYPE: if (fixed(8)) { double v; std::memcpy(&v, p, 8); std::printf("double(%g)", v); return; } break;
    case B_POINT_TYPE: if (fixed(8)) { BPoint v; std::memcpy(&v, p, 8); std::printf("BPoint(x:%g, y:%g)", double(v.x), double(v.y)); return; } break;
    // clang-format on
    case B_RECT_TYPE:
      if (fixed(16)) {
        BRect v;
        std::memcpy(&v, p, 16);
        std::printf("BRect(l:%g, t:%g, r:%g, b:%g)", double(v.left), double(v.top), double(v.right), double(v.bottom));
        return;
      }
      break;
    case B_STRING_TYPE:
    case B_ASCII_TYPE:
      // The text is printed with %s, so a NUL must exist within the item.
      if (size > 0 && std::memchr(p, 0, size_t(size))) {
        std::printf("string(\"%s\", %zd bytes)", reinterpret_cast<const char*>(p), size);
        return;
      }
      break;
    case B_MESSAGE_TYPE: {
      BMessage nested;
      // Limits recursion: messages nested beyond depth 8, and those that do not decode, are
      // printed as hex bytes.
      if (depth < 8 && nested.Unflatten(reinterpret_cast<const char*>(p), size_t(size)) == B_OK) {
        std::printf("message:\n");
        PrintMessage(nested, indent + 4, depth + 1);
        return;
      }
      break;
    }
    default: break;
  }
  std::printf("%zd bytes:", size);
  // Shows at most 32 bytes; the dots below mark that more follow.
  for (ssize_t i = 0; i < size && i < 32; ++i) std::printf(" %02x", p[i]);
  if (size > 32) std::printf(" ...");
}

void PrintMessage(const BMessage& m, int indent, int depth) {
  std::printf("%*sBMessage('%s', 0x%08" PRIx32 ") {\n", indent, "", TypeName(m.what).c_str(), m.what);
  const char* name;
  type_code type;
  int32 count;
  // There is no separate field count: the loop ends when GetInfo reports an index past the last
  // field.
  for (int32 i = 0; m.GetInfo(B_ANY_TYPE, i, &name, &type, &count) == B_OK; ++i) {
    for (int32 k = 0; k < count; ++k) {
      const void* data;
      ssize_t size;
      // The status is not needed, because name, type and count have just come from this message,
      // so the lookup succeeds and sets both outputs.
      m.FindData(name, type, k, &data, &size);
      std::printf("%*s  %s[%" PRId32 "] '%s' = ", indent, "", name, k, TypeName(type).c_str());
      PrintItem(type, data, size, indent, depth);
      std::printf("\n");
    }
  }
  std::printf("%*s}\n", indent, "");
}
}  // namespace

void BMessage::PrintToStream() const {
  PrintMessage(*this, 0, 0);
  // Pushes the text out at once, so it keeps its place among output written by other means.
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Settings helpers

status_t set_int32(BMessage* message, const char* name, int32 value) {
  // These helpers accept a null message and report B_BAD_VALUE, so callers need no test of their
  // own.
  return message ? message->SetInt32(name, value) : B_BAD_VALUE;
}
status_t set_rect(BMessage* message, const char* name, BRect value) {
  return message ? message->SetRect(name, value) : B_BAD_VALUE;
}
status_t set_bool(BMessage* message, const char* name, bool value) {
  return message ? message->SetBool(name, value) : B_BAD_VALUE;
}
status_t set_string(BMessage* message, const char* name, const char* value) {
  return message ? message->SetString(name, value) : B_BAD_VALUE;
}
// Zero stands for a null message, a missing name, a wrong type and a stored zero alike.
int32 get_int32_or_zero(const BMessage* message, const char* name) { return message ? message->GetInt32(name, 0) : 0; }
BRect get_rect_or_invalid(const BMessage* message, const char* name) {
  // A default-built BRect is returned when there is no message or no usable rect under the name.
  return message ? message->GetRect(name, BRect()) : BRect();
}
