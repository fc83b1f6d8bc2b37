// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/resources.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Opens a resource set from an ELF section, a bare blob file or memory, and looks entries up by
// type and id. SetTo locates the blob and maps it, SetToBlob copies it; both pass it to parse,
// which checks the whole table before publishing the base pointer and the sorted entries. Lookups
// depend on that order and return pointers into the mapping or the copy, so these stay valid only
// until the object is set again or destroyed.
uint16 le16(const uint8* p) { return uint16(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. Reading by bytes also lets p be unaligned.
uint32 le32(const uint8* p) { return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24); }
uint64 le64(const uint8* p) { return uint64(le32(p)) | (uint64(le32(p + 4)) << 32); }

class FileReader {
 public:
  explicit FileReader(const char* path) : fFd(open(path, O_RDONLY | O_CLOEXEC)) {
    // fSize stays 0 for a failed open and for anything but a regular file, such as a directory, so
    // ok() rejects these together with empty files.
    struct stat st;
    if (fFd >= 0 && fstat(fFd, &st) == 0 && S_ISREG(st.st_mode)) fSize = uint64(st.st_size);
  }
  ~FileReader() {
    if (fFd >= 0) close(fFd);
  }
  bool ok() const { return fFd >= 0 && fSize > 0; }
  int fd() const { return fFd; }
  uint64 size() const { return fSize; }
  // Reads exactly n bytes at off, refusing anything past the end.
  bool readAt(uint64 off, void* buf, uint64 n) const {
    // Comparing n with the bytes left avoids off + n, which could wrap around for offsets taken
    // from a damaged file.
    if (off > fSize || n > fSize - off) return false;
    uint8* p = static_cast<uint8*>(buf);
    while (n > 0) {
      ssize_t r = pread(fFd, p, size_t(n), off_t(off));
      // pread may deliver less than asked, hence the loop; 0 means the file has become shorter
      // since its size was taken.
      if (r <= 0) return false;
      p += r;
      off += uint64(r);
      n -= uint64(r);
    }
    return true;
  }

 private:
  int fFd;
  uint64 fSize = 0;
};

constexpr uint8 kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
constexpr uint8 kBlobMagic[4] = {'F', 'J', 'R', 'S'};

// Finds the resource section of a little-endian ELF file.
bool findSection(const FileReader& f, uint64* secOff, uint64* secSize) {
  uint8 eh[64];
  // The 16 identification bytes come first because they tell the header's size: byte 4 is the
  // class (1 for 32-bit, 2 for 64-bit) and byte 5 is 1 for little-endian.
  if (!f.readAt(0, eh, 16) || memcmp(eh, kElfMagic, 4) != 0 || eh[5] != 1) return false;
  const bool is64 = eh[4] == 2;
  if (!is64 && eh[4] != 1) return false;
  if (!f.readAt(0, eh, is64 ? 64 : 52)) return false;
  uint64 shoff;
  uint16 shentsize, shnum, shstrndx;
  if (is64) {
    shoff = le64(eh + 0x28);
    shentsize = le16(eh + 0x3a);
    shnum = le16(eh + 0x3c);
    shstrndx = le16(eh + 0x3e);
  } else {
    shoff = le32(eh + 0x20);
    shentsize = le16(eh + 0x2e);
    shnum = le16(eh + 0x30);
    shstrndx = le16(eh + 0x32);
  }
  // Headers may be larger than the fields read here, so the table is later stepped by shentsize,
  // but smaller ones would make secInfo read past an entry. The name table's index must lie inside
  // the table too.
  if (shentsize < (is64 ? 64 : 40) || shnum == 0 || shstrndx >= shnum) return false;
  std::vector<uint8> sh(size_t(shentsize) * shnum);
  if (!f.readAt(shoff, sh.data(), sh.size())) return false;
  auto secInfo = [&](uint16 i, uint32* name, uint32* type, uint64* off, uint64* size) {
    const uint8* s = sh.data() + size_t(i) * shentsize;
    *name = le32(s);
    *type = le32(s + 4);
    *off = is64 ? le64(s + 0x18) : le32(s + 0x10);
    *size = is64 ? le64(s + 0x20) : le32(s + 0x14);
  };
  uint32 n, t;
  uint64 strOff, strSize;
  secInfo(shstrndx, &n, &t, &strOff, &strSize);
  // The size comes from the file, so it is capped at 16 MiB before memory is taken for it.
  if (strSize == 0 || strSize > (1u << 24)) return false;
  // The extra zero byte ends a last name that lacks its own terminator, which keeps strcmp inside
  // the buffer.
  std::vector<char> strtab(size_t(strSize) + 1, '\0');
  if (!f.readAt(strOff, strtab.data(), strSize)) return false;
  for (uint16 i = 0; i < shnum; i++) {
    uint64 off, size;
    secInfo(i, &n, &t, &off, &size);
    const uint32 kNoBits = 8;
    // A section of type 8 occupies no bytes in the file, so its offset and size describe nothing
    // that could be read.
    if (n >= strSize || t == kNoBits) continue;
    if (strcmp(strtab.data() + n, BResources::kSectionName) == 0) {
      *secOff = off;
      *secSize = size;
      return true;
    }
  }
  return false;
}

}  // namespace

BResources::BResources() = default;

BResources::BResources(const char* path) { SetTo(path); }

BResources::~BResources() { unset(); }

// Returns to the state of a new object. Callers that fail must store their error after this call,
// because it resets fInit.
void BResources::unset() {
  fInit = B_NO_INIT;
  if (fMapping != nullptr) munmap(fMapping, fMappingSize);
  fMapping = nullptr;
  fMappingSize = 0;
  fBase = nullptr;
  fData.clear();
  fEntries.clear();
}

status_t BResources::SetTo(const char* path) {
  unset();
  if (!path) return fInit = B_BAD_VALUE;
  FileReader f(path);
  if (!f.ok()) return fInit = B_ENTRY_NOT_FOUND;
  uint8 magic[4];
  if (!f.readAt(0, magic, 4)) return fInit = B_BAD_DATA;
  // A file without the ELF magic is taken as a bare blob that spans the whole file.
  uint64 off = 0, size = f.size();
  if (memcmp(magic, kElfMagic, 4) == 0) {
    if (!findSection(f, &off, &size)) return fInit = B_NAME_NOT_FOUND;
  }
  // Section offset and size are still unchecked here. Blob offsets have 32 bits, the header alone
  // takes 16 bytes, and touching mapped pages past the file's end would raise a signal instead of
  // an error.
  if (size > UINT32_MAX || size < 16 || off > f.size() || size > f.size() - off) return fInit = B_BAD_DATA;
  // The resources are mapped, not read: a job touches a few of them (its
  // strings, one colour table), and only the pages it touches take memory.
  const uint64 page = uint64(sysconf(_SC_PAGESIZE));
  // mmap needs a page-aligned offset. With 4096-byte pages a section at 4133 is mapped from 4096,
  // 37 bytes longer, and parsed from byte 37 of the mapping. The mapping outlives the descriptor
  // that f closes on return.
  const uint64 start = off / page * page;
  const size_t length = size_t(off - start + size);
  void* mapping = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, f.fd(), off_t(start));
  if (mapping == MAP_FAILED) return fInit = B_BAD_DATA;
  // Recorded before parsing so that unset() can release the mapping if the blob is refused.
  fMapping = mapping;
  fMappingSize = length;
  const status_t result = parse(static_cast<const uint8*>(mapping) + (off - start), size_t(size));
  if (result != B_OK) unset();
  return fInit = result;
}

status_t BResources::SetToBlob(const void* blob, size_t size) {
  unset();
  const uint8* p = static_cast<const uint8*>(blob);
  if (!p) return fInit = B_BAD_DATA;
  fData.assign(p, p + size);
  const status_t result = parse(fData.data(), fData.size());
  if (result != B_OK) unset();
  return fInit = result;
}

status_t BResources::parse(const uint8* p, size_t size) {
  if (size < 16 || memcmp(p, kBlobMagic, 4) != 0 || le32(p + 4) != 1) return fInit = B_BAD_DATA;
  const uint64 count = le32(p + 8);
  // Dividing the space left avoids an overflowing product and bounds the reserve below: a blob of
  // 54 bytes has room for (54 - 16) / 16 = 2 entries.
  if (count > (size - 16) / 16) return fInit = B_BAD_DATA;
  std::vector<Entry> entries;
  entries.reserve(size_t(count));
  for (uint64 i = 0; i < count; i++) {
    const uint8* e = p + 16 + 16 * i;
    Entry en{le32(e), int32(le32(e + 4)), le32(e + 8), le32(e + 12)};
    if (en.offset > size || en.size > size - en.offset) return fInit = B_BAD_DATA;
    entries.push_back(en);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.type != b.type ? a.type < b.type : a.id < b.id; });
  // Sorting has put equal keys next to each other, so comparing neighbours finds every duplicate.
  for (size_t i = 1; i < entries.size(); i++)
    if (entries[i].type == entries[i - 1].type && entries[i].id == entries[i - 1].id) return fInit = B_BAD_DATA;
  fBase = p;
  fEntries = std::move(entries);
  return fInit = B_OK;
}

const BResources::Entry* BResources::find(type_code type, int32 id) const {
  // The comparison must match the sort order in parse, type first and then id, or the binary
  // search would miss entries.
  auto it = std::lower_bound(fEntries.begin(), fEntries.end(), std::make_pair(type, id),
                             [](const Entry& e, const std::pair<type_code, int32>& k) {
                               return e.type != k.first ? e.type < k.first : e.id < k.second;
                             });
  if (it == fEntries.end() || it->type != type || it->id != id) return nullptr;
  return &*it;
}

bool BResources::HasResource(type_code type, int32 id) const { return find(type, id) != nullptr; }

const void* BResources::LoadResource(type_code type, int32 id, size_t* outSize) const {
  const Entry* e = find(type, id);
  // The size is set to 0 for an absent resource as well, so callers never see a stale value.
  if (outSize) *outSize = e ? e->size : 0;
  if (!e) return nullptr;
  return fBase + e->offset;
}

bool BResources::GetResourceInfo(int32 index, type_code* typeFound, int32* idFound, const char** nameFound,
                                 size_t* lengthFound) const {
  if (index < 0 || size_t(index) >= fEntries.size()) return false;
  const Entry& e = fEntries[size_t(index)];
  if (typeFound) *typeFound = e.type;
  if (idFound) *idFound = e.id;
  // Table entries carry no names, so each resource reports an empty one.
  if (nameFound) *nameFound = "";
  if (lengthFound) *lengthFound = e.size;
  return true;
}
