// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/storage.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Provides paths, nodes with typed attributes, files, directories and the lookup of standard
// folders on top of POSIX calls. An attribute is a type code plus bytes: a file keeps it in
// extended attributes, or in a sidecar file where those are unsupported or switched off, while a
// directory keeps its set in a text file mirrored to that other store. Edits of a whole set take
// gSidecarLock, then lock the node, load, change and replace the stored file by rename. BFile and
// BDirectory build on BNode, which owns the descriptor.
constexpr const char* kSidecarSuffix = ".ferljet-attrs";
constexpr const char* kXattrPrefix = "user.";
constexpr size_t kMaxAttrName = 250;  // XATTR_NAME_MAX minus "user."
// 64 MiB. It bounds offset plus length in WriteAttr and the size XattrGet accepts, which may be 4
// bytes more for the type code.
constexpr size_t kMaxAttrValue = size_t(64) << 20;
constexpr uint32 kSidecarMagic = FourCC("FJAT");
constexpr uint32 kSidecarVersion = 1;

// Atomic because the attribute calls test it without holding a lock.
std::atomic<bool> gSidecarForced{false};
// Serialises sidecar read-modify-write inside the process; flock on the
// node serialises it between processes.
std::mutex gSidecarLock;

status_t LastError() { return errno_to_status(errno); }

bool IsUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

std::string CurrentDir() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    // ERANGE means the buffer is too small, so it doubles from 4096 bytes. Any other error, or a
    // failure with more than 1 MiB, falls back to the root.
    if (errno != ERANGE || buf.size() > (1u << 20)) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// Collapses repeated and trailing slashes; with resolveDots also "." and
// ".." (lexically). The input is absolute.
std::string CleanPath(const std::string& path, bool resolveDots) {
  // "/a//b/../c/" becomes "/a/b/../c", or "/a/c" with resolveDots. A ".." at the root is dropped,
  // and a path without parts gives "/".
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) {
      std::string part = path.substr(i, j - i);
      if (resolveDots && part == ".") {
      } else if (resolveDots && part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else {
        parts.push_back(std::move(part));
      }
    }
    i = j;
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// Dots stay in the path: taking ".." away as text would give another place when the part before it
// is a symbolic link.
std::string MakeAbsolute(const char* path) {
  std::string p = path;
  if (p.empty() || p[0] != '/') p = CurrentDir() + "/" + p;
  return CleanPath(p, false);
}

// "/a/b" gives "/a"; "/a", "/" and a text without a slash give "/".
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The root gives an empty string, so a caller that needs a name for it must supply one, as
// BEntry::GetName does.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows symbolic links, so a link to a directory counts. A path that cannot be examined
// counts as no directory.
bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

status_t CheckAttrName(const char* name) {
  if (!name || !name[0]) return B_BAD_VALUE;
  // The same limit holds for the sidecar and the text file, so a name accepted for one store also
  // fits an extended attribute with its prefix.
  if (std::strlen(name) > kMaxAttrName) return B_NAME_TOO_LONG;
  return B_OK;
}

// High byte first on every host: 0x54455854 is stored as the bytes of "TEXT". GetTypeCode is the
// inverse, and the four bytes stand before the data in an extended attribute.
void PutTypeCode(std::vector<uint8>& out, type_code type) {
  out.push_back(uint8(type >> 24));
  out.push_back(uint8(type >> 16));
  out.push_back(uint8(type >> 8));
  out.push_back(uint8(type));
}

type_code GetTypeCode(const uint8* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

// --- one attribute value: type + bytes ---
struct AttrValue {
  type_code type = 0;
  std::vector<uint8> data;
};

// --- extended attributes ---

// B_OK with the value, B_ENTRY_NOT_FOUND, B_NOT_SUPPORTED or another error.
status_t XattrGet(int fd, const char* name, AttrValue* value) {
  std::string key = std::string(kXattrPrefix) + name;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The size and the value come from two calls, and another writer may act in between. A value
    // that grew gives ERANGE and a new attempt; after four attempts the answer is B_BUSY.
    ssize_t size = fgetxattr(fd, key.c_str(), nullptr, 0);
    if (size < 0) return errno == ENODATA ? B_ENTRY_NOT_FOUND : IsUnsupported(errno) ? B_NOT_SUPPORTED : LastError();
    if (size_t(size) > kMaxAttrValue + 4) return B_BAD_DATA;
    std::vector<uint8> buf(static_cast<size_t>(size));
    ssize_t got = fgetxattr(fd, key.c_str(), buf.data(), buf.size());
    if (got < 0 && errno == ERANGE) continue;  // grew in between
    if (got < 0) return errno == ENODATA ? B_ENTRY_NOT_FOUND : LastError();
    if (got < 4) return B_BAD_DATA;  // not one of ours
    value->type = GetTypeCode(buf.data());
    // The second call's count bounds the copy, since the value may have shrunk. 10 bytes read
    // leave 6 bytes of data after the type code.
    value->data.assign(buf.begin() + 4, buf.begin() + got);
    return B_OK;
  }
  return B_BUSY;
}

// Type and data go in with a single call, so they change together; 3 bytes of data make a 7-byte
// attribute. Flag 0 creates the attribute or replaces it.
status_t XattrSet(int fd, const char* name, const AttrValue& value) {
  std::string key = std::string(kXattrPrefix) + name;
  std::vector<uint8> buf;
  buf.reserve(value.data.size() + 4);
  PutTypeCode(buf, value.type);
  buf.insert(buf.end(), value.data.begin(), value.data.end());
  if (fsetxattr(fd, key.c_str(), buf.data(), buf.size(), 0) == 0) return B_OK;
  return IsUnsupported(errno) ? B_NOT_SUPPORTED : LastError();
}

status_t XattrRemove(int fd, const char* name) {
  std::string key = std::string(kXattrPrefix) + name;
  if (fremovexattr(fd, key.c_str()) == 0) return B_OK;
  if (errno == ENODATA) return B_ENTRY_NOT_FOUND;
  return IsUnsupported(errno) ? B_NOT_SUPPORTED : LastError();
}

status_t XattrList(int fd, std::vector<std::string>* names) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return IsUnsupported(errno) ? B_NOT_SUPPORTED : LastError();
    // The extra byte keeps the buffer from being empty: given size 0, flistxattr would report the
    // needed length again instead of filling in names.
    std::vector<char> buf(size_t(size) + 1);
    ssize_t got = flistxattr(fd, buf.data(), buf.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return LastError();
    size_t prefix = std::strlen(kXattrPrefix);
    // The list is a run of NUL-terminated names. "user.a" followed by "security.b" adds just "a":
    // the prefix is required and then cut off.
    for (ssize_t i = 0; i < got;) {
      const char* n = buf.data() + i;
      size_t len = strnlen(n, size_t(got - i));
      if (len > prefix && std::strncmp(n, kXattrPrefix, prefix) == 0) names->emplace_back(n + prefix, len - prefix);
      i += ssize_t(len) + 1;
    }
    return B_OK;
  }
  return B_BUSY;
}

// --- sidecar files ---
// Layout (little-endian): 'FJAT', version 1, then entries of
// u32 name length, name, u32 type, u32 data length, data.

using AttrMap = std::vector<std::pair<std::string, AttrValue>>;

// Entries are packed without padding, so a number can start at any address; memcpy reads it
// without needing alignment.
uint32 Get32(const uint8* p) {
  uint32 v;
  std::memcpy(&v, p, 4);
  return v;
}

void Put32(std::vector<uint8>& out, uint32 v) {
  uint8 b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

// Lengths are compared with the bytes that remain instead of being added to pos first, so a huge
// length cannot wrap past the check. On failure the map may already hold the entries before the
// bad one, so it is to be used only after B_OK.
status_t ParseSidecar(const std::vector<uint8>& buf, AttrMap* map) {
  if (buf.size() < 8 || Get32(buf.data()) != kSidecarMagic || Get32(buf.data() + 4) != kSidecarVersion)
    return B_BAD_DATA;
  size_t pos = 8;
  while (pos < buf.size()) {
    if (buf.size() - pos < 4) return B_BAD_DATA;
    uint32 nameLength = Get32(buf.data() + pos);
    pos += 4;
    if (nameLength == 0 || nameLength > kMaxAttrName || buf.size() - pos < nameLength) return B_BAD_DATA;
    std::string name(reinterpret_cast<const char*>(buf.data() + pos), nameLength);
    pos += nameLength;
    if (name.find('\0') != std::string::npos) return B_BAD_DATA;
    if (buf.size() - pos < 8) return B_BAD_DATA;
    AttrValue value;
    value.type = Get32(buf.data() + pos);
    uint32 length = Get32(buf.data() + pos + 4);
    pos += 8;
    if (buf.size() - pos < length) return B_BAD_DATA;
    value.data.assign(buf.begin() + long(pos), buf.begin() + long(pos + length));
    pos += length;
    map->emplace_back(std::move(name), std::move(value));
  }
  return B_OK;
}

// Writes what ParseSidecar reads. One attribute "a" with 4 bytes of data takes 8 bytes of header
// and 4 + 1 + 4 + 4 + 4 for the entry, 25 in all.
std::vector<uint8> SerializeSidecar(const AttrMap& map) {
  std::vector<uint8> out;
  Put32(out, kSidecarMagic);
  Put32(out, kSidecarVersion);
  for (const auto& [name, value] : map) {
    Put32(out, uint32(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    Put32(out, value.type);
    Put32(out, uint32(value.data.size()));
    out.insert(out.end(), value.data.begin(), value.data.end());
  }
  return out;
}

// The file "/d/f" gets "/d/.f.ferljet-attrs" and the directory "/d" gets "/d/.ferljet-attrs". The
// root is turned into an empty string first, so that no double slash arises.
std::string SidecarPath(const std::string& nodePath, bool isDirectory) {
  if (isDirectory) return (nodePath == "/" ? std::string() : nodePath) + "/" + kSidecarSuffix;
  std::string dir = DirName(nodePath);
  return (dir == "/" ? std::string() : dir) + "/." + BaseName(nodePath) + kSidecarSuffix;
}

status_t ReadWholeFile(const std::string& path, std::vector<uint8>* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError();
  struct stat st;
  // The buffer below is sized from st_size, so the file must be a regular one, where that size has
  // a meaning, and at most 256 MiB.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kMaxAttrValue * 4) {
    ::close(fd);
    return B_BAD_DATA;
  }
  out->resize(size_t(st.st_size));
  size_t done = 0;
  while (done < out->size()) {
    ssize_t n = ::read(fd, out->data() + done, out->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  out->resize(done);
  return B_OK;
}

// Missing sidecar = no attributes.
status_t LoadSidecar(const std::string& path, AttrMap* map) {
  std::vector<uint8> buf;
  status_t st = ReadWholeFile(path, &buf);
  if (st == B_ENTRY_NOT_FOUND) return B_OK;
  if (st != B_OK) return st;
  return ParseSidecar(buf, map);
}

// Written to a temporary beside it and renamed over it, so readers see the
// old or the new set, never a partial one.
status_t StoreBytes(const std::string& path, const std::vector<uint8>& bytes) {
  // The process id and this counter keep the temporary names of parallel writers apart; O_EXCL
  // makes the open fail if a leftover has the same name.
  static std::atomic<uint32> counter{0};
  std::string temp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return LastError();
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      status_t st = n < 0 ? LastError() : B_IO_ERROR;
      ::close(fd);
      ::unlink(temp.c_str());
      return st;
    }
    // write may accept only part of the bytes, so the loop goes on from the first one not yet
    // taken.
    done += size_t(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    status_t st = LastError();
    ::unlink(temp.c_str());
    return st;
  }
  // The rename comes after the sync, so the final name does not come to stand for contents that
  // are not on disk. A failed rename leaves the old file as it was.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    status_t st = LastError();
    ::unlink(temp.c_str());
    return st;
  }
  return B_OK;
}

status_t StoreSidecar(const std::string& path, const AttrMap& map) {
  // An empty set is stored as no file, which LoadSidecar reads back as no attributes. A file that
  // was already absent is therefore no error.
  if (map.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return LastError();
    return B_OK;
  }
  return StoreBytes(path, SerializeSidecar(map));
}

// Holds a flock on a node for one scope: shared for reading, exclusive for a change. The lock
// belongs to the open file, so two separate opens of a node exclude each other even inside one
// process. The descriptor is borrowed and must stay open until the destructor has run. A wait
// broken off by a signal starts again, and a negative descriptor takes no lock.
class NodeLock {
 public:
  NodeLock(int fd, bool exclusive) : fFd(fd) {
    if (fFd >= 0)
      while (flock(fFd, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {}
  }
  ~NodeLock() {
    if (fFd >= 0) flock(fFd, LOCK_UN);
  }

 private:
  int fFd;
};

// The pointer leads into the map and is good only until an entry is added or erased.
AttrValue* FindIn(AttrMap& map, const char* name) {
  for (auto& [n, v] : map)
    if (n == name) return &v;
  return nullptr;
}

// --- the attribute text file of a directory node ---
// One attribute per line: the name in double quotes, the type code, the
// value: a quoted text for TEXT and CSTR values that end in their NUL, a
// number for LONG, "x y" for BPNT, else "hex:" and the bytes. Files copied
// or backed up without their extended attributes keep them this way.

constexpr const char* kAttrTextHeader = "# FerlJet attributes of this folder: \"name\" TYPE value, one per line.\n"
                                        "# TEXT/CSTR \"text\", LONG number, BPNT x y, other types hex:bytes.\n";

std::string AttrTextPath(const std::string& dirPath) {
  return (dirPath == "/" ? std::string() : dirPath) + "/" + kAttrTextFile;
}

// Escapes whatever would end the quoted text or the line, so an attribute stays on one line. Byte
// 1 becomes \x01, while bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
// ParseQuoted undoes these escapes.
void QuoteInto(std::string& out, const uint8* p, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < n; ++i) {
    const uint8 c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  out += '"';
}

// A code of four printable characters is written as those characters. One space, control
// character, quote, backslash or byte from 0x7F up turns the whole code into hex, as 0x00000001
// for 1. ParseAttrLine tells the forms apart by length, 4 against 10.
std::string TypeToken(type_code type) {
  std::string t;
  for (int i = 0; i < 4; ++i) {
    const char c = char(type >> (24 - 8 * i));
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char hex[12];
      std::snprintf(hex, sizeof hex, "0x%08x", type);
      return hex;
    }
    t += c;
  }
  return t;
}

std::string FormatAttrText(const AttrMap& map) {
  std::string out = kAttrTextHeader;
  // Sorted in a copy, so the text depends on the attributes alone and not on the order in which
  // they were added.
  AttrMap sorted = map;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, value] : sorted) {
    QuoteInto(out, reinterpret_cast<const uint8*>(name.data()), name.size());
    out += ' ';
    out += TypeToken(value.type);
    out += ' ';
    const std::vector<uint8>& d = value.data;
    // The parser puts back exactly one NUL, so the quoted form is only for values whose single NUL
    // is the last byte. "ab" with its NUL is quoted; a value with a NUL in the middle, or with
    // none, goes out as hex and keeps its bytes.
    const bool text = (value.type == B_ASCII_TYPE || value.type == B_STRING_TYPE) && !d.empty() && d.back() == 0 &&
                      std::find(d.begin(), d.end() - 1, uint8(0)) == d.end() - 1;
    char number[64];
    if (text) {
      QuoteInto(out, d.data(), d.size() - 1);
    } else if (value.type == B_INT32_TYPE && d.size() == 4) {
      int32 v;
      std::memcpy(&v, d.data(), 4);
      out += std::to_string(v);
    } else if (value.type == B_POINT_TYPE && d.size() == 8) {
      float xy[2];
      std::memcpy(xy, d.data(), 8);
      // Nine significant digits bring a finite float back to the same value; 0.1f is written as
      // 0.100000001.
      std::snprintf(number, sizeof number, "%.9g %.9g", double(xy[0]), double(xy[1]));
      out += number;
    } else {
      static const char kHex[] = "0123456789abcdef";
      // Also takes LONG and BPNT values of an unexpected size. An empty value is written as "hex:"
      // alone and reads back as no bytes.
      out += "hex:";
      for (uint8 c : d) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
    out += '\n';
  }
  return out;
}

// Accepts capital letters too, though the writer uses small ones. The -1 lets callers refuse any
// other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text at line[*pos]; false when it is not one.
bool ParseQuoted(const std::string& line, size_t* pos, std::string* out) {
  // On success *pos stands just after the closing quote. The text is appended to *out, so that
  // must start empty; on failure it may hold part of the text while *pos is unchanged.
  if (*pos >= line.size() || line[*pos] != '"') return false;
  for (size_t i = *pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++i >= line.size()) return false;
    const char e = line[i];
    if (e == '"' || e == '\\') {
      *out += e;
    } else if (e == 'n') {
      *out += '\n';
    } else if (e == 'x' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 && HexDigit(line[i + 2]) >= 0) {
      *out += char(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2]));
      // Steps over the two digits: \x41 has added one 'A', and the loop's own increment moves on
      // to the next character.
      i += 2;
    } else {
      return false;
    }
  }
  return false;
}

// Reads the name, type and value separated by single spaces, as FormatAttrText writes them. The
// value must be used up to the end of the line, so trailing text makes the line invalid. On
// failure *name and *value may be partly filled.
bool ParseAttrLine(const std::string& line, std::string* name, AttrValue* value) {
  size_t pos = 0;
  if (!ParseQuoted(line, &pos, name) || name->empty() || name->size() > kMaxAttrName ||
      name->find('\0') != std::string::npos)
    return false;
  if (pos >= line.size() || line[pos] != ' ') return false;
  const size_t typeEnd = line.find(' ', pos + 1);
  if (typeEnd == std::string::npos) return false;
  const std::string type = line.substr(pos + 1, typeEnd - pos - 1);
  // Four characters are the code itself, high byte first; ten characters starting with 0x are its
  // number in hex. Any other length is refused.
  if (type.size() == 4) {
    value->type = (type_code(uint8(type[0])) << 24) | (type_code(uint8(type[1])) << 16) |
                  (type_code(uint8(type[2])) << 8) | type_code(uint8(type[3]));
  } else if (type.size() == 10 && type.compare(0, 2, "0x") == 0) {
    char* end = nullptr;
    value->type = type_code(std::strtoul(type.c_str() + 2, &end, 16));
    // strtoul stops at the first character that is no hex digit, so stopping early means the token
    // is malformed.
    if (end != type.c_str() + type.size()) return false;
  } else {
    return false;
  }
  const std::string rest = line.substr(typeEnd + 1);
  value->data.clear();
  // Tested before the typed forms because any type may be written as hex, for example a LONG that
  // is not 4 bytes long.
  if (rest.compare(0, 4, "hex:") == 0) {
    if ((rest.size() - 4) % 2 != 0) return false;
    for (size_t i = 4; i < rest.size(); i += 2) {
      const int hi = HexDigit(rest[i]);
      const int lo = HexDigit(rest[i + 1]);
      if (hi < 0 || lo < 0) return false;
      value->data.push_back(uint8(hi * 16 + lo));
    }
    return true;
  }
  if (!rest.empty() && rest[0] == '"') {
    if (value->type != B_ASCII_TYPE && value->type != B_STRING_TYPE) return false;
    size_t at = 0;
    std::string text;
    if (!ParseQuoted(rest, &at, &text) || at != rest.size()) return false;
    value->data.assign(text.begin(), text.end());
    // Puts back the closing NUL that the quoted form leaves out.
    value->data.push_back(0);
    return true;
  }
  if (value->type == B_INT32_TYPE) {
    char* end = nullptr;
    // strtoll reports overflow through errno and does not clear it on success, so an old value
    // would look like a failure. The range test then keeps 2147483648, which fits a long long, out
    // of the 32-bit value.
    errno = 0;
    const long long v = std::strtoll(rest.c_str(), &end, 10);
    if (rest.empty() || end != rest.c_str() + rest.size() || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    const int32 v32 = int32(v);
    value->data.resize(4);
    std::memcpy(value->data.data(), &v32, 4);
    return true;
  }
  if (value->type == B_POINT_TYPE) {
    char* end = nullptr;
    const float x = std::strtof(rest.c_str(), &end);
    // The end pointer equal to the start means no number was read. "12 -3.5" passes with one space
    // between the numbers and gives two floats, 8 bytes.
    if (end == rest.c_str() || *end != ' ') return false;
    const char* second = end + 1;
    const float y = std::strtof(second, &end);
    if (end == second || *end != '\0') return false;
    const float xy[2] = {x, y};
    value->data.resize(8);
    std::memcpy(value->data.data(), xy, 8);
    return true;
  }
  return false;
}

// B_OK with *exists false when the folder has no text file (yet).
status_t LoadAttrText(const std::string& path, AttrMap* map, bool* exists) {
  *exists = false;
  std::vector<uint8> buf;
  status_t st = ReadWholeFile(path, &buf);
  if (st == B_ENTRY_NOT_FOUND) return B_OK;
  if (st != B_OK) return st;
  *exists = true;
  const std::string text(buf.begin(), buf.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack its newline; it then ends with the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string name;
    AttrValue value;
    // One bad line fails the whole file. If it were skipped, the next change would rewrite the
    // file from the map and lose that attribute for good.
    if (!ParseAttrLine(line, &name, &value)) return B_BAD_DATA;
    // A repeated name keeps its first position and takes the later value, so the map holds a name
    // once.
    if (AttrValue* old = FindIn(*map, name.c_str())) *old = std::move(value);
    else map->emplace_back(std::move(name), std::move(value));
  }
  return B_OK;
}

// Written beside it and renamed over it, like the sidecar.
status_t StoreAttrText(const std::string& path, const AttrMap& map) {
  const std::string text = FormatAttrText(map);
  return StoreBytes(path, std::vector<uint8>(text.begin(), text.end()));
}

// Every attribute of a node as the extended attributes (or the sidecar)
// hold it; the caller holds the locks.
status_t LoadStoredAttrs(int fd, const std::string& path, bool isDir, AttrMap* map) {
  if (!gSidecarForced) {
    std::vector<std::string> names;
    status_t st = XattrList(fd, &names);
    if (st == B_OK) {
      for (const std::string& n : names) {
        AttrValue v;
        // An attribute that cannot be read, such as one with fewer than the 4 bytes of a type
        // code, is left out instead of failing the whole set.
        if (XattrGet(fd, n.c_str(), &v) == B_OK) map->emplace_back(n, std::move(v));
      }
      return B_OK;
    }
    // Only missing support leads on to the sidecar; another error is passed back, so that it is
    // not mistaken for an empty set.
    if (st != B_NOT_SUPPORTED) return st;
  }
  return LoadSidecar(SidecarPath(path, isDir), map);
}

// Mirrors one attribute into the extended attributes (or the sidecar);
// null value: removed. The caller holds the locks.
status_t MirrorStoredAttr(int fd, const std::string& path, bool isDir, const char* name, const AttrValue* value) {
  if (!gSidecarForced) {
    status_t st = value ? XattrSet(fd, name, *value) : XattrRemove(fd, name);
    if (st != B_NOT_SUPPORTED) return st;
  }
  // Reached when extended attributes are switched off or unsupported. The sidecar has no update in
  // place, so the whole set is read, changed and written again.
  const std::string sidecar = SidecarPath(path, isDir);
  AttrMap map;
  status_t st = LoadSidecar(sidecar, &map);
  if (st != B_OK) return st;
  auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
  if (value == nullptr) {
    if (it == map.end()) return B_ENTRY_NOT_FOUND;
    map.erase(it);
  } else if (it != map.end()) {
    it->second = *value;
  } else {
    map.emplace_back(name, *value);
  }
  return StoreSidecar(sidecar, map);
}

}  // namespace

// Applies to the whole process from the next attribute call on. Nothing is moved, so attributes
// already in one store are not carried to the other by the switch.
void set_attr_sidecar_forced(bool forced) { gSidecarForced = forced; }
bool attr_sidecar_forced() { return gSidecarForced; }

// ---------------------------------------------------------------------------
// entry_ref, BPath

entry_ref::entry_ref(const char* path) { set_path(path); }

// The path is made absolute against the current directory at this moment, so a later change of
// directory does not affect it. Whether anything exists there is not checked.
status_t entry_ref::set_path(const char* path) {
  if (!path || !path[0]) {
    fPath.clear();
    return B_BAD_VALUE;
  }
  fPath = MakeAbsolute(path);
  return B_OK;
}

// Points into fPath and is good until the ref changes. An empty ref and the root both give an
// empty string.
const char* entry_ref::name() const {
  size_t slash = fPath.rfind('/');
  return slash == std::string::npos ? fPath.c_str() : fPath.c_str() + slash + 1;
}

BPath::BPath() : fStatus(B_NO_INIT) {}
BPath::BPath(const char* dir, const char* leaf, bool normalize) : fStatus(B_NO_INIT) { SetTo(dir, leaf, normalize); }
BPath::BPath(const BPath& other) = default;
BPath::BPath(const entry_ref* ref) : fStatus(B_NO_INIT) { SetTo(ref); }
BPath& BPath::operator=(const BPath& other) = default;
BPath& BPath::operator=(const char* path) {
  if (path) SetTo(path);
  else Unset();
  return *this;
}
BPath::~BPath() = default;

status_t BPath::SetTo(const char* dir, const char* leaf, bool normalize) {
  Unset();
  // The leaf may have several parts but must be relative. "/a" with leaf "b/../c" gives
  // "/a/b/../c", or "/a/c" with normalize.
  if (!dir || !dir[0] || (leaf && leaf[0] == '/')) return fStatus = B_BAD_VALUE;
  std::string p = MakeAbsolute(dir);
  if (leaf && leaf[0]) p += "/" + std::string(leaf);
  fPath = CleanPath(p, normalize);
  return fStatus = B_OK;
}

status_t BPath::SetTo(const entry_ref* ref) {
  if (!ref || ref->fPath.empty()) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->fPath.c_str());
}

void BPath::Unset() {
  fPath.clear();
  fStatus = B_NO_INIT;
}

// A bad argument returns an error but leaves the path and its status as they were; an empty text
// adds nothing and succeeds.
status_t BPath::Append(const char* path, bool normalize) {
  if (fStatus != B_OK) return fStatus;
  if (!path || path[0] == '/') return B_BAD_VALUE;
  if (!path[0]) return B_OK;
  fPath = CleanPath(fPath + "/" + path, normalize);
  return B_OK;
}

// The pointer leads into the object and lasts only until the path changes. A path that is not set
// gives null, so callers test for it.
const char* BPath::Path() const { return fStatus == B_OK ? fPath.c_str() : nullptr; }

const char* BPath::Leaf() const {
  if (fStatus != B_OK) return nullptr;
  size_t slash = fPath.rfind('/');
  // A set path is absolute, so a slash is always found. The root gives an empty leaf, not "/".
  return fPath.c_str() + slash + 1;
}

status_t BPath::GetParent(BPath* parent) const {
  if (!parent) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  if (fPath == "/") {
    parent->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  // DirName returns a separate string, so parent may be this very object.
  return parent->SetTo(DirName(fPath).c_str());
}

bool BPath::operator==(const BPath& o) const { return fStatus == o.fStatus && fPath == o.fPath; }
// An unset path equals a null pointer and nothing else. The text is compared as it is, so "/a/"
// does not match "/a".
bool BPath::operator==(const char* path) const {
  if (fStatus != B_OK) return path == nullptr;
  return path && fPath == path;
}

// ---------------------------------------------------------------------------
// BNode

BNode::BNode() = default;
BNode::BNode(const char* path) { SetTo(path); }
BNode::BNode(const entry_ref* ref) { SetTo(ref); }
BNode::~BNode() { Unset(); }

// A read-only descriptor also serves WriteAttr and RemoveAttr, because Linux checks the file's
// permissions for extended attributes and not the mode of the open.
status_t BNode::SetTo(const char* path) {
  Unset();
  if (!path || !path[0]) return fStatus = B_BAD_VALUE;
  std::string abs = MakeAbsolute(path);
  // Non-blocking, so a node that is a FIFO does not hang the open.
  int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fStatus = LastError();
  return AdoptFd(fd, abs);
}

status_t BNode::SetTo(const entry_ref* ref) {
  if (!ref) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->path());
}

// Takes over fd whatever happens: it is closed here on failure and by Unset later on success. The
// caller must have called Unset before, or the previous descriptor would be lost. The path must be
// absolute, since the sidecar and text file paths are built from it.
status_t BNode::AdoptFd(int fd, const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    status_t err = LastError();
    ::close(fd);
    return fStatus = err;
  }
  fFd = fd;
  fPath = path;
  fIsDirectory = S_ISDIR(st.st_mode);
  fAttrCookie = 0;
  return fStatus = B_OK;
}

// The descriptor becomes -1, so a second call closes nothing. The status ends as B_NO_INIT, which
// is why callers that fail set their own status after this call.
void BNode::Unset() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
  fPath.clear();
  fIsDirectory = false;
  fStatus = B_NO_INIT;
  fAttrCookie = 0;
}

namespace {
// Reads one attribute of a node: a directory's text file when it has one,
// else the xattr or the sidecar.
status_t GetAttr(int fd, const std::string& path, bool isDir, const char* name, AttrValue* value) {
  if (isDir) {
    std::lock_guard<std::mutex> guard(gSidecarLock);
    NodeLock lock(fd, false);
    AttrMap map;
    bool exists = false;
    status_t st = LoadAttrText(AttrTextPath(path), &map, &exists);
    if (st != B_OK) return st;
    // Once the text file exists it alone decides: a name missing from it is not looked up in the
    // extended attributes, even if they hold one.
    if (exists) {
      AttrValue* found = FindIn(map, name);
      if (!found) return B_ENTRY_NOT_FOUND;
      *value = std::move(*found);
      return B_OK;
    }
  }
  if (!gSidecarForced) {
    status_t st = XattrGet(fd, name, value);
    // "Not found" is a final answer here; only missing support leads on to the sidecar.
    if (st != B_NOT_SUPPORTED) return st;
  }
  std::lock_guard<std::mutex> guard(gSidecarLock);
  NodeLock lock(fd, false);
  AttrMap map;
  status_t st = LoadSidecar(SidecarPath(path, isDir), &map);
  if (st != B_OK) return st;
  AttrValue* found = FindIn(map, name);
  if (!found) return B_ENTRY_NOT_FOUND;
  *value = std::move(*found);
  return B_OK;
}

// Offset 0 replaces the whole value; a later offset overwrites from there, keeps what lies beyond
// and fills a gap with zeros. With 4 bytes stored, 2 bytes at offset 6 give 8 bytes, of which the
// fifth and sixth are zero. The type is replaced in both cases. The caller has to bound offset
// plus length.
void Patch(AttrValue* value, type_code type, off_t offset, const void* buffer, size_t length) {
  value->type = type;
  if (offset == 0) value->data.clear();
  size_t end = size_t(offset) + length;
  if (value->data.size() < end) value->data.resize(end, 0);
  if (length) std::memcpy(value->data.data() + offset, buffer, length);
}

// Adding an entry may move the others, so pointers taken from the map earlier are no longer good
// after this call.
AttrValue* FindOrAdd(AttrMap& map, const char* name) {
  if (AttrValue* value = FindIn(map, name)) return value;
  map.emplace_back(name, AttrValue{});
  return &map.back().second;
}

// `change` edits the map and says which value it left (null: the attribute
// went); B_ENTRY_NOT_FOUND or another error stores nothing.
using AttrChange = std::function<status_t(AttrMap&, const AttrValue**)>;

// A directory's attributes live in its text file (a folder that had only
// extended attributes takes them all over); the extended attributes mirror it.
status_t ChangeDirectoryAttr(int fd, const std::string& path, const char* name, const AttrChange& change) {
  // The process-wide mutex comes first and the node lock second, as in the other functions that
  // take both; the reverse order in one place could deadlock.
  std::lock_guard<std::mutex> guard(gSidecarLock);
  NodeLock lock(fd, true);
  const std::string text = AttrTextPath(path);
  AttrMap map;
  bool exists = false;
  status_t st = LoadAttrText(text, &map, &exists);
  // Happens only until the first change has been stored. Removing the last attribute still leaves
  // a text file with its header, so the old set is not taken over again.
  if (st == B_OK && !exists) st = LoadStoredAttrs(fd, path, true, &map);
  if (st != B_OK) return st;
  // Will point into map, so map has to live until the mirror call is done.
  const AttrValue* changed = nullptr;
  st = change(map, &changed);
  if (st == B_OK) st = StoreAttrText(text, map);
  if (st != B_OK) return st;
  // The result is not passed on: the change is already in the text file, which is what later reads
  // go by. The mirror may, for instance, never have held the attribute being removed.
  MirrorStoredAttr(fd, path, true, name, changed);
  return B_OK;
}

status_t ChangeSidecarAttr(int fd, const std::string& path, bool isDir, const AttrChange& change) {
  // Both locks are held from the load to the store. Otherwise two writers could start from the
  // same set, and the second store would drop the first one's change.
  std::lock_guard<std::mutex> guard(gSidecarLock);
  NodeLock lock(fd, true);
  const std::string sidecar = SidecarPath(path, isDir);
  AttrMap map;
  status_t st = LoadSidecar(sidecar, &map);
  const AttrValue* changed = nullptr;
  if (st == B_OK) st = change(map, &changed);
  return st == B_OK ? StoreSidecar(sidecar, map) : st;
}

status_t EraseFrom(AttrMap& map, const char* name) {
  auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
  // The error stops the callers before they store, so removing an unknown name rewrites no file.
  if (it == map.end()) return B_ENTRY_NOT_FOUND;
  map.erase(it);
  return B_OK;
}
}  // namespace

// Loads the whole value and copies the part asked for, returning its length or a status. From a
// 10-byte value, 4 bytes at offset 8 yield 2, and offset 10 yields 0. The type asked for is not
// compared with the stored one; GetAttrInfo reports that.
ssize_t BNode::ReadAttr(const char* name, type_code /*type*/, off_t offset, void* buffer, size_t length) const {
  if (fStatus != B_OK) return fStatus;
  if (status_t st = CheckAttrName(name); st != B_OK) return st;
  if (offset < 0 || (!buffer && length)) return B_BAD_VALUE;
  AttrValue value;
  status_t st = GetAttr(fFd, fPath, fIsDirectory, name, &value);
  if (st != B_OK) return st;
  if (size_t(offset) >= value.data.size()) return 0;
  size_t n = std::min(length, value.data.size() - size_t(offset));
  if (n) std::memcpy(buffer, value.data.data() + offset, n);
  return ssize_t(n);
}

ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length) {
  if (fStatus != B_OK) return fStatus;
  if (status_t st = CheckAttrName(name); st != B_OK) return st;
  // The subtraction cannot wrap, because length has just been checked against the limit, whereas
  // offset plus length could.
  if (offset < 0 || (!buffer && length) || length > kMaxAttrValue || size_t(offset) > kMaxAttrValue - length)
    return B_BAD_VALUE;
  // Shared by the directory and the sidecar route. It holds references to this call's arguments,
  // so it must not be kept beyond the call.
  const AttrChange patch = [&](AttrMap& map, const AttrValue** changed) {
    AttrValue* value = FindOrAdd(map, name);
    Patch(value, type, offset, buffer, length);
    *changed = value;
    return B_OK;
  };
  if (fIsDirectory) {
    status_t st = ChangeDirectoryAttr(fFd, fPath, name, patch);
    return st == B_OK ? ssize_t(length) : st;
  }
  if (!gSidecarForced) {
    AttrValue value;
    status_t st = B_OK;
    // Offset 0 replaces the value and needs no old one. Any other offset merges with the stored
    // bytes, so the node stays locked from the read to the write.
    if (offset > 0) {
      NodeLock lock(fFd, true);
      st = XattrGet(fFd, name, &value);
      // A missing attribute is no error here: the value starts empty and Patch fills the bytes
      // before the offset with zeros.
      if (st == B_OK || st == B_ENTRY_NOT_FOUND) {
        Patch(&value, type, offset, buffer, length);
        st = XattrSet(fFd, name, value);
      }
    } else {
      Patch(&value, type, 0, buffer, length);
      st = XattrSet(fFd, name, value);
    }
    if (st != B_NOT_SUPPORTED) return st == B_OK ? ssize_t(length) : st;
  }
  status_t st = ChangeSidecarAttr(fFd, fPath, fIsDirectory, patch);
  return st == B_OK ? ssize_t(length) : st;
}

status_t BNode::RemoveAttr(const char* name) {
  if (fStatus != B_OK) return fStatus;
  if (status_t st = CheckAttrName(name); st != B_OK) return st;
  // The null in *changed tells ChangeDirectoryAttr to remove the attribute from the mirror as
  // well.
  const AttrChange remove = [&](AttrMap& map, const AttrValue** changed) {
    *changed = nullptr;
    return EraseFrom(map, name);
  };
  if (fIsDirectory) return ChangeDirectoryAttr(fFd, fPath, name, remove);
  if (!gSidecarForced) {
    status_t st = XattrRemove(fFd, name);
    if (st != B_NOT_SUPPORTED) return st;
  }
  return ChangeSidecarAttr(fFd, fPath, fIsDirectory, remove);
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const {
  if (fStatus != B_OK) return fStatus;
  if (!info) return B_BAD_VALUE;
  if (status_t st = CheckAttrName(name); st != B_OK) return st;
  AttrValue value;
  status_t st = GetAttr(fFd, fPath, fIsDirectory, name, &value);
  if (st != B_OK) return st;
  info->type = value.type;
  // Counts the data alone, without the 4-byte type code an extended attribute carries.
  info->size = off_t(value.data.size());
  return B_OK;
}

// Each call reads the names again and returns the one at position fAttrCookie in sorted order.
// Changes during a walk shift the positions: with a, b and c, removing a after it was returned
// makes the next call return c. The buffer needs 251 bytes for the longest name and its NUL.
status_t BNode::GetNextAttrName(char* buffer) {
  if (fStatus != B_OK) return fStatus;
  if (!buffer) return B_BAD_VALUE;
  std::vector<std::string> names;
  status_t st = B_NOT_SUPPORTED;
  bool fromText = false;
  if (fIsDirectory) {
    std::lock_guard<std::mutex> guard(gSidecarLock);
    NodeLock lock(fFd, false);
    AttrMap map;
    st = LoadAttrText(AttrTextPath(fPath), &map, &fromText);
    if (st != B_OK) return st;
    for (const auto& e : map) names.push_back(e.first);
  }
  // A text file ends the search even when it lists no attributes, just as in GetAttr.
  if (!fromText) st = gSidecarForced ? B_NOT_SUPPORTED : XattrList(fFd, &names);
  if (!fromText && st == B_NOT_SUPPORTED) {
    std::lock_guard<std::mutex> guard(gSidecarLock);
    NodeLock lock(fFd, false);
    AttrMap map;
    st = LoadSidecar(SidecarPath(fPath, fIsDirectory), &map);
    for (const auto& e : map) names.push_back(e.first);
  }
  if (st != B_OK) return st;
  std::sort(names.begin(), names.end());
  if (fAttrCookie < 0 || size_t(fAttrCookie) >= names.size()) return B_ENTRY_NOT_FOUND;
  const std::string& n = names[size_t(fAttrCookie++)];
  std::memcpy(buffer, n.c_str(), n.size() + 1);  // names are at most kMaxAttrName bytes
  return B_OK;
}

status_t BNode::RewindAttrs() {
  if (fStatus != B_OK) return fStatus;
  fAttrCookie = 0;
  return B_OK;
}

// ---------------------------------------------------------------------------
// BFile

BFile::BFile() = default;
BFile::BFile(const char* path, uint32 openMode) { SetTo(path, openMode); }
BFile::BFile(const entry_ref* ref, uint32 openMode) { SetTo(ref, openMode); }
BFile::~BFile() = default;

status_t BFile::SetTo(const char* path, uint32 openMode) {
  BNode::Unset();
  if (!path || !path[0]) return fStatus = B_BAD_VALUE;
  int flags = O_CLOEXEC;
  // The access mode is one value in the low two bits, not a set of flags, so it is compared as a
  // whole and anything else is refused.
  switch (openMode & 3) {
    case B_READ_ONLY: flags |= O_RDONLY; break;
    case B_WRITE_ONLY: flags |= O_WRONLY; break;
    case B_READ_WRITE: flags |= O_RDWR; break;
    default: return fStatus = B_BAD_VALUE;
  }
  if (openMode & B_CREATE_FILE) flags |= O_CREAT;
  if ((openMode & B_FAIL_IF_EXISTS) && (openMode & B_CREATE_FILE)) flags |= O_EXCL;
  if (openMode & B_ERASE_FILE) flags |= O_TRUNC;
  if (openMode & B_OPEN_AT_END) flags |= O_APPEND;
  std::string abs = MakeAbsolute(path);
  // O_EXCL has a defined meaning only together with O_CREAT, so without B_CREATE_FILE the
  // existence is tested by hand. A missing file then fails in the open itself.
  if ((openMode & B_FAIL_IF_EXISTS) && !(openMode & B_CREATE_FILE) && ::access(abs.c_str(), F_OK) == 0)
    return fStatus = B_FILE_EXISTS;
  int fd = ::open(abs.c_str(), flags, 0644);
  if (fd < 0) return fStatus = LastError();
  struct stat st;
  // A directory can be opened for reading, so the open alone does not keep it out.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fStatus = B_IS_A_DIRECTORY;
  }
  fMode = openMode;
  return AdoptFd(fd, abs);
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode) {
  if (!ref) {
    Unset();
    return fStatus = B_BAD_VALUE;
  }
  return SetTo(ref->path(), openMode);
}

// fMode is cleared along with the node, so no access mode is left over from the previous file.
void BFile::Unset() {
  BNode::Unset();
  fMode = 0;
}

bool BFile::IsReadable() const { return fStatus == B_OK && (fMode & 3) != B_WRITE_ONLY; }
bool BFile::IsWritable() const { return fStatus == B_OK && (fMode & 3) != B_READ_ONLY; }

// Returns what a single read delivers, which may be less than size; 0 means the end of the file.
// Only an interrupted call is repeated, so a caller that needs all the bytes has to loop. Write,
// ReadAt and WriteAt work alike.
ssize_t BFile::Read(void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  for (;;) {
    ssize_t n = ::read(fFd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? LastError() : n;
  }
}

ssize_t BFile::Write(const void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  for (;;) {
    ssize_t n = ::write(fFd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? LastError() : n;
  }
}

// pread leaves the file position alone, so this can be mixed with Read and Seek.
ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  if (position < 0) return B_BAD_VALUE;
  for (;;) {
    ssize_t n = ::pread(fFd, buffer, size, position);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? LastError() : n;
  }
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size) {
  if (fStatus != B_OK) return fStatus;
  if (position < 0) return B_BAD_VALUE;
  for (;;) {
    ssize_t n = ::pwrite(fFd, buffer, size, position);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? LastError() : n;
  }
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
  if (fStatus != B_OK) return fStatus;
  // lseek on Linux knows further modes, such as the search for holes; these are refused. The
  // result is the new position counted from the start.
  if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END) return B_BAD_VALUE;
  off_t r = ::lseek(fFd, position, int(seekMode));
  return r < 0 ? off_t(LastError()) : r;
}

off_t BFile::Position() const {
  if (fStatus != B_OK) return fStatus;
  off_t r = ::lseek(fFd, 0, SEEK_CUR);
  return r < 0 ? off_t(LastError()) : r;
}

// Growing the file fills the new part with zeros. The file position stays where it was, even if
// that is now past the end.
status_t BFile::SetSize(off_t size) {
  if (fStatus != B_OK) return fStatus;
  if (size < 0) return B_BAD_VALUE;
  return ::ftruncate(fFd, size) == 0 ? B_OK : LastError();
}

status_t BFile::GetSize(off_t* size) const {
  if (fStatus != B_OK) return fStatus;
  if (!size) return B_BAD_VALUE;
  struct stat st;
  if (fstat(fFd, &st) != 0) return LastError();
  *size = st.st_size;
  return B_OK;
}

// ---------------------------------------------------------------------------
// BEntry, BDirectory

BEntry::BEntry() = default;
BEntry::BEntry(const char* path) { SetTo(path); }
BEntry::BEntry(const entry_ref* ref) {
  if (ref) SetTo(ref->path());
}

// B_OK means only that a path is set; whether something is there is for Exists to say.
status_t BEntry::SetTo(const char* path) {
  if (!path || !path[0]) {
    fPath.clear();
    return fStatus = B_BAD_VALUE;
  }
  fPath = MakeAbsolute(path);
  return fStatus = B_OK;
}

// lstat looks at the link itself, so a dangling symbolic link exists, although IsFile and
// IsDirectory, which follow links, both deny it.
bool BEntry::Exists() const {
  struct stat st;
  return fStatus == B_OK && ::lstat(fPath.c_str(), &st) == 0;
}

bool BEntry::IsDirectory() const { return fStatus == B_OK && IsDir(fPath); }

bool BEntry::IsFile() const {
  struct stat st;
  return fStatus == B_OK && ::stat(fPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

status_t BEntry::GetPath(BPath* path) const {
  if (!path) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  return path->SetTo(fPath.c_str());
}

status_t BEntry::GetRef(entry_ref* ref) const {
  if (!ref) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  return ref->set_path(fPath.c_str());
}

status_t BEntry::GetName(char* buffer) const {
  if (!buffer) return B_BAD_VALUE;
  if (fStatus != B_OK) return fStatus;
  std::string leaf = fPath == "/" ? std::string("/") : BaseName(fPath);
  // The buffer must hold B_FILE_NAME_LENGTH bytes. The comparison refuses a name of exactly that
  // length, since its NUL would no longer fit.
  if (leaf.size() >= B_FILE_NAME_LENGTH) return B_NAME_TOO_LONG;
  std::memcpy(buffer, leaf.c_str(), leaf.size() + 1);
  return B_OK;
}

status_t BEntry::Remove() {
  if (fStatus != B_OK) return fStatus;
  int r = IsDir(fPath) ? ::rmdir(fPath.c_str()) : ::unlink(fPath.c_str());
  if (r != 0) return LastError();
  // The sidecar of a removed file goes with it.
  ::unlink(SidecarPath(fPath, false).c_str());
  return B_OK;
}

namespace {
std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  size_t suffix = std::strlen(kSidecarSuffix);
  while (dirent* e = ::readdir(dir)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    // Attribute sidecars are part of their nodes, not entries.
    if (n[0] == '.' && n.size() >= suffix && n.compare(n.size() - suffix, suffix, kSidecarSuffix) == 0) continue;
    // Temporaries of StoreBytes, which can be seen while a sidecar is being written or after a
    // process died doing so.
    if (n[0] == '.' && n.find(std::string(kSidecarSuffix) + ".tmp.") != std::string::npos) continue;
    // So is a directory's attribute text file.
    if (n == kAttrTextFile || n.rfind(std::string(kAttrTextFile) + ".tmp.", 0) == 0) continue;
    names.push_back(std::move(n));
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting lets GetNextEntry find its place again by number in a
  // fresh listing.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

BDirectory::BDirectory() = default;
BDirectory::BDirectory(const char* path) { SetTo(path); }

status_t BDirectory::SetTo(const char* path) {
  status_t st = BNode::SetTo(path);
  if (st != B_OK) return st;
  if (!fIsDirectory) {
    // Unset closes the node that was opened and resets the status, so the error has to be set
    // after it.
    BNode::Unset();
    return fStatus = B_NOT_A_DIRECTORY;
  }
  fEntryCookie = 0;
  return B_OK;
}

// An absolute name is tested as it stands, not below this directory. Attribute files are found
// here by name, although GetNextEntry leaves them out.
bool BDirectory::Contains(const char* name) const {
  if (fStatus != B_OK || !name || !name[0]) return false;
  struct stat st;
  std::string p = name[0] == '/' ? std::string(name) : fPath + "/" + name;
  return ::lstat(p.c_str(), &st) == 0;
}

status_t BDirectory::GetNextEntry(BEntry* entry) {
  if (fStatus != B_OK) return fStatus;
  if (!entry) return B_BAD_VALUE;
  std::vector<std::string> names = ListDirectory(fPath);
  if (fEntryCookie < 0 || size_t(fEntryCookie) >= names.size()) return B_ENTRY_NOT_FOUND;
  // In the root this builds "//x", which SetTo collapses to "/x". The position is a number in a
  // new listing, so entries added or removed during a walk can shift it.
  return entry->SetTo((fPath + "/" + names[size_t(fEntryCookie++)]).c_str());
}

status_t BDirectory::Rewind() {
  if (fStatus != B_OK) return fStatus;
  fEntryCookie = 0;
  return B_OK;
}

int32 BDirectory::CountEntries() const {
  if (fStatus != B_OK) return fStatus;
  return int32(ListDirectory(fPath).size());
}

status_t BDirectory::CreateDirectory(const char* name, BDirectory* created) {
  if (fStatus != B_OK) return fStatus;
  if (!name || !name[0]) return B_BAD_VALUE;
  std::string p = name[0] == '/' ? std::string(name) : fPath + "/" + name;
  // Creates the last part only; the parent must exist. create_directory makes the whole chain.
  if (::mkdir(p.c_str(), 0755) != 0) return LastError();
  return created ? created->SetTo(p.c_str()) : B_OK;
}

status_t create_directory(const char* path, mode_t mode) {
  if (!path || !path[0]) return B_BAD_VALUE;
  std::string abs = MakeAbsolute(path);
  if (IsDir(abs)) return B_OK;
  std::string partial;
  size_t i = 0;
  while (i < abs.size()) {
    size_t j = abs.find('/', i + 1);
    if (j == std::string::npos) j = abs.size();
    partial = abs.substr(0, j);
    // For "/a/b" the passes try "/a" and then "/a/b". EEXIST is let through because another
    // process may have made the folder after the test; if a plain file is in the way, a later step
    // or the final check fails.
    if (!IsDir(partial) && ::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return LastError();
    i = j;
  }
  return IsDir(abs) ? B_OK : B_NOT_A_DIRECTORY;
}

// ---------------------------------------------------------------------------
// find_directory

namespace {

// HOME counts only when it is absolute; otherwise the user database is asked. An empty result
// means that neither gave an absolute path.
std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && h[0] == '/') return CleanPath(h, false);
  struct passwd pw;
  struct passwd* result = nullptr;
  std::vector<char> buf(16384);
  // The strings in pw lie inside buf, so pw_dir has to be copied before buf goes away.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return CleanPath(result->pw_dir, false);
  return {};
}

// An absolute value of the variable (a relative one is ignored, as the
// desktop rules say), else HOME + fallback.
bool XdgBase(const char* variable, const char* homeRelative, std::string* out) {
  const char* v = std::getenv(variable);
  if (v && v[0] == '/') {
    *out = CleanPath(v, false);
    return true;
  }
  std::string home = HomeDir();
  if (home.empty()) return false;
  *out = CleanPath(home + "/" + homeRelative, false);
  return true;
}

// The folder of the file that holds this code: the driver library when it
// is linked into one, else the program.
std::string OwnImageDir() {
  Dl_info info;
  std::string file;
  // dladdr names the loaded image that contains this function. For a program that can be a
  // relative name, which is not used; the link in /proc then gives the path.
  if (dladdr(reinterpret_cast<void*>(&OwnImageDir), &info) && info.dli_fname && info.dli_fname[0] == '/')
    file = info.dli_fname;
  if (file.empty()) {
    std::vector<char> buf(4096);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    // readlink adds no closing NUL, so the length comes from its result.
    file.assign(buf.data(), size_t(n));
  }
  char* real = ::realpath(file.c_str(), nullptr);
  // Symbolic links are resolved so that neighbouring folders are looked for beside the real file.
  // If that fails, the name found above is used.
  if (real) {
    file = real;
    std::free(real);
  }
  return DirName(file);
}

std::string FirstExisting(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates)
    if (IsDir(c)) return CleanPath(c, true);
  return {};
}

// The installed add-ons beside the driver; the build tree's own folder only
// for code that runs from the build tree, so that an installed copy never
// loads add-ons from wherever it was built.
std::string SystemAddOnDir() {
  std::string dir = OwnImageDir();
  if (!dir.empty()) {
    // The driver file sits in the folder that holds the add-ons, in a build
    // tree and in an install alike.
    std::string found = FirstExisting({dir + "/add-ons"});
    if (!found.empty()) return found;
  }
#ifdef FERLJET_ADDON_DIR
  // Test programs sit deeper in the build tree than the driver file.
  const std::string build = DirName(CleanPath(FERLJET_ADDON_DIR, true));
  // The added slash keeps a neighbour out: with the build folder "/b/tree", "/b/tree/test" is
  // inside and "/b/tree2" is not.
  if (!dir.empty() && (dir == build || dir.rfind(build + "/", 0) == 0)) return FERLJET_ADDON_DIR;
#endif
  // The folder does not exist at this point, but its expected place is still returned, so
  // find_directory can name it or create it.
  return dir.empty() ? std::string() : dir + "/add-ons";
}

std::string DocumentationDir() {
  std::string dir = OwnImageDir();
  if (!dir.empty()) {
    std::string found = FirstExisting({dir + "/" FERLJET_DOC_RELDIR});
    if (!found.empty()) return found;
  }
#ifdef FERLJET_SOURCE_DIR
  // Used when no documentation was found beside the image; whether this folder exists is not
  // checked.
  return std::string(FERLJET_SOURCE_DIR) + "/docs";
#else
  return dir.empty() ? std::string() : CleanPath(dir + "/" FERLJET_DOC_RELDIR, true);
#endif
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool create) {
  if (!path) return B_BAD_VALUE;
  std::string dir;
  switch (which) {
    case B_BEOS_ADDONS_DIRECTORY:
    case B_COMMON_ADDONS_DIRECTORY: dir = SystemAddOnDir(); break;
    case B_USER_ADDONS_DIRECTORY:
      // Without a base, dir stays empty and nothing is appended; otherwise the empty test below
      // would be passed with a path starting at the root.
      if (XdgBase("XDG_DATA_HOME", ".local/share", &dir)) dir += "/ferljet/add-ons";
      break;
    case B_USER_SETTINGS_DIRECTORY:
    case B_COMMON_SETTINGS_DIRECTORY:
    case B_USER_CONFIG_DIRECTORY:
      if (XdgBase("XDG_CONFIG_HOME", ".config", &dir)) dir += "/ferljet";
      break;
    case B_BEOS_DOCUMENTATION_DIRECTORY: dir = DocumentationDir(); break;
    case B_USER_DIRECTORY: dir = HomeDir(); break;
    default: path->Unset(); return B_BAD_VALUE;
  }
  if (dir.empty()) {
    // Failures from here on clear the caller's path, so an earlier value cannot be taken for the
    // answer.
    path->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  if (create) {
    // New folders are open to the user alone; folders that already exist keep their permissions.
    status_t st = create_directory(dir.c_str(), 0700);
    if (st != B_OK) {
      path->Unset();
      return st;
    }
  }
  return path->SetTo(dir.c_str());
}

// Refusing a leading dot rules out "." and ".." along with hidden names, and refusing slashes
// keeps the name a direct child of its folder. A NUL inside would cut the path short once it is
// passed on as a C string.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name.size() < B_FILE_NAME_LENGTH && name[0] != '.' &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

status_t printer_settings_path(std::string_view printerName, BPath* path, bool create) {
  if (!path) return B_BAD_VALUE;
  if (!is_plain_file_name(printerName)) {
    path->Unset();
    return B_BAD_VALUE;
  }
  BPath settings;
  status_t st = find_directory(B_COMMON_SETTINGS_DIRECTORY, &settings, create);
  if (st != B_OK) {
    path->Unset();
    return st;
  }
  // With the settings in "/c/ferljet", the printer "Laser" gets "/c/ferljet/printers/Laser". With
  // create, the printers folder is made on the way.
  std::string p = std::string(settings.Path()) + "/printers/" + std::string(printerName);
  if (create) {
    st = create_directory(p.c_str(), 0700);
    if (st != B_OK) {
      path->Unset();
      return st;
    }
  }
  return path->SetTo(p.c_str());
}
