// SPDX-License-Identifier: GPL-2.0-or-later
// BResources: the resource set of a file. Resources are read from the
// ".ferljet.rsrc" section of an ELF file (the driver file, or any program
// the build attached resources to), or from a bare resource blob.
//
// Blob layout, little-endian: "FJRS", u32 version 1, u32 count, u32 0, then
// count entries of { u32 type, i32 id, u32 offset, u32 size } (offset from
// the blob's start), then the data. Damaged input is refused as a whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/support_defs.h"

class BResources {
 public:
  static constexpr const char* kSectionName = ".ferljet.rsrc";

  BResources();
  // Opens the resources of the file at path (read-only, mapped: the file
  // must not be rewritten in place while they are open).
  explicit BResources(const char* path);
  ~BResources();
  BResources(const BResources&) = delete;
  BResources& operator=(const BResources&) = delete;

  status_t SetTo(const char* path);
  // Parses a blob held in memory (copied).
  status_t SetToBlob(const void* data, size_t size);
  status_t InitCheck() const { return fInit; }

  bool HasResource(type_code type, int32 id) const;
  // The data of resource (type, id), owned by this object; null if absent.
  const void* LoadResource(type_code type, int32 id, size_t* outSize) const;
  // Resource number index in type and id order; false past the end.
  bool GetResourceInfo(int32 index, type_code* typeFound, int32* idFound, const char** nameFound,
                       size_t* lengthFound) const;
  int32 CountResources() const { return int32(fEntries.size()); }

 private:
  struct Entry {
    type_code type;
    int32 id;
    uint32 offset;
    uint32 size;
  };
  void unset();
  status_t parse(const uint8* blob, size_t size);
  const Entry* find(type_code type, int32 id) const;

  status_t fInit = B_NO_INIT;
  const uint8* fBase = nullptr;  // the blob: in fData, or in the file's mapping
  std::vector<uint8> fData;
  void* fMapping = nullptr;
  size_t fMappingSize = 0;
  std::vector<Entry> fEntries;
};
