// SPDX-License-Identifier: GPL-2.0-or-later
// BMessage: a what code and named fields of typed items, flattened in the
// platform's formats. Reads the R5 format (either byte order, mini and full
// field forms) and the newer native format; writes the R5 format.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/string.h"
#include "platform/support_defs.h"

class BDataIO;

// Magic values of the flattened forms, as host-order u32.
enum : uint32 {
  kMessageMagicR5 = FourCC("FOB1"),
  kMessageMagicR5Swapped = 0x31424F46,
  kMessageMagicNative = 0x31464D48,  // "HMF1" in little-endian bytes
  kMessageMagicNativeSwapped = 0x484D4631,
};

enum : uint32 {
  B_QUIT_REQUESTED = FourCC("_QRQ"),
};

class BMessage {
 public:
  uint32 what = 0;

  BMessage();
  explicit BMessage(uint32 what);
  BMessage(const BMessage& other);
  BMessage& operator=(const BMessage& other);
  virtual ~BMessage();

  // --- inspection ---
  // Type and item count of the field, B_NAME_NOT_FOUND when absent.
  status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
  status_t GetInfo(const char* name, type_code* typeFound, bool* fixedSize) const;
  // The index-th field of the given type (B_ANY_TYPE: of any type), in
  // insertion order. *nameFound stays valid until the message changes.
  status_t GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
                   int32* countFound = nullptr) const;
  int32 CountNames(type_code type) const;
  bool IsEmpty() const;
  bool HasData(const char* name, type_code type, int32 index = 0) const;
  status_t MakeEmpty();
  status_t RemoveName(const char* name);
  status_t RemoveData(const char* name, int32 index = 0);
  void PrintToStream() const;

  // --- raw data ---
  // Adding to an existing name needs the same type (else B_BAD_TYPE); a
  // fixed-size field takes only items of its first item's size.
  status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes, bool isFixedSize = true,
                   int32 count = 1);
  status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
  status_t FindData(const char* name, type_code type, int32 index, const void** data, ssize_t* numBytes) const;
  status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
  status_t ReplaceData(const char* name, type_code type, int32 index, const void* data, ssize_t numBytes);
  // Replace item 0 when the field exists with this type, else add it (a
  // field of another type under this name is removed first).
  status_t SetData(const char* name, type_code type, const void* data, ssize_t numBytes, bool isFixedSize = true);

  // --- typed items: Add appends, Find reads item 0 or item index,
  // Replace overwrites an existing item, Set replaces item 0 or adds it,
  // Get returns the item or the default when it is missing. ---
#define FJ_MESSAGE_TYPED(Name, Type)                                     \
  status_t Add##Name(const char* name, Type value);                      \
  status_t Find##Name(const char* name, Type* value) const;              \
  status_t Find##Name(const char* name, int32 index, Type* value) const; \
  status_t Replace##Name(const char* name, Type value);                  \
  status_t Replace##Name(const char* name, int32 index, Type value);     \
  status_t Set##Name(const char* name, Type value);                      \
  Type Get##Name(const char* name, Type defaultValue) const;             \
  Type Get##Name(const char* name, int32 index, Type defaultValue) const;
  FJ_MESSAGE_TYPED(Int8, int8)
  FJ_MESSAGE_TYPED(UInt8, uint8)
  FJ_MESSAGE_TYPED(Int16, int16)
  FJ_MESSAGE_TYPED(UInt16, uint16)
  FJ_MESSAGE_TYPED(Int32, int32)
  FJ_MESSAGE_TYPED(UInt32, uint32)
  FJ_MESSAGE_TYPED(Int64, int64)
  FJ_MESSAGE_TYPED(UInt64, uint64)
  FJ_MESSAGE_TYPED(Bool, bool)
  FJ_MESSAGE_TYPED(Float, float)
  FJ_MESSAGE_TYPED(Double, double)
  FJ_MESSAGE_TYPED(Point, BPoint)
  FJ_MESSAGE_TYPED(Rect, BRect)
  FJ_MESSAGE_TYPED(Color, rgb_color)
#undef FJ_MESSAGE_TYPED

  // Strings are stored with their NUL. A found pointer stays valid until
  // the message changes.
  status_t AddString(const char* name, const char* string);
  status_t AddString(const char* name, const BString& string);
  status_t FindString(const char* name, const char** string) const;
  status_t FindString(const char* name, int32 index, const char** string) const;
  status_t FindString(const char* name, BString* string) const;
  status_t FindString(const char* name, int32 index, BString* string) const;
  status_t ReplaceString(const char* name, const char* string);
  status_t ReplaceString(const char* name, int32 index, const char* string);
  status_t SetString(const char* name, const char* string);
  const char* GetString(const char* name, const char* defaultValue) const;
  const char* GetString(const char* name, int32 index, const char* defaultValue) const;

  // Nested messages are kept flattened, as the platform does.
  status_t AddMessage(const char* name, const BMessage* message);
  status_t FindMessage(const char* name, BMessage* message) const;
  status_t FindMessage(const char* name, int32 index, BMessage* message) const;
  status_t ReplaceMessage(const char* name, const BMessage* message);
  status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
  status_t SetMessage(const char* name, const BMessage* message);

  // --- flattening: R5 format, mini field form where it fits ---
  ssize_t FlattenedSize() const;
  status_t Flatten(char* buffer, ssize_t size) const;
  // *size (if given) receives the bytes written.
  status_t Flatten(BDataIO* stream, ssize_t* size = nullptr) const;

  // Unflatten replaces this message's what and fields. On error the
  // message is left empty and the status is B_NOT_A_MESSAGE (unknown magic)
  // or B_BAD_DATA (a malformed message).
  // Reads at most `available` bytes of `data`.
  status_t Unflatten(const char* data, size_t available);
  // The platform form: the buffer is trusted to hold the whole message its
  // header claims. Prefer the sized form for anything from outside.
  status_t Unflatten(const char* flatBuffer);
  // Reads exactly one message from the stream's current position and
  // leaves the stream right after it (also on a BPositionIO / BFile).
  status_t Unflatten(BDataIO* stream);

 private:
  struct Field;
  Field* FindField(const char* name);
  const Field* FindField(const char* name) const;
  status_t FindItem(const char* name, type_code type, int32 index, const void** data, ssize_t* size) const;
  template <typename T>
  status_t FindFixed(const char* name, type_code type, int32 index, T* value) const;
  status_t DecodeR5(const uint8* data, size_t size, bool swapped);
  status_t DecodeNative(const uint8* data, size_t size);
  status_t UnflattenBounded(const uint8* data, size_t size);
  std::vector<uint8> FlattenToVector() const;

  std::vector<std::unique_ptr<Field>> fFields;
};

// Replace-or-add and missing-key reads in the form the settings code uses:
// missing int32 reads 0, missing rect reads the invalid rect (0, 0, -1, -1).
status_t set_int32(BMessage* message, const char* name, int32 value);
status_t set_rect(BMessage* message, const char* name, BRect value);
status_t set_bool(BMessage* message, const char* name, bool value);
status_t set_string(BMessage* message, const char* name, const char* value);
int32 get_int32_or_zero(const BMessage* message, const char* name);
BRect get_rect_or_invalid(const BMessage* message, const char* name);
