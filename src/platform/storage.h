// SPDX-License-Identifier: GPL-2.0-or-later
// Storage of the platform stand-in: files (BFile), nodes with typed
// attributes (BNode), paths, directories, entries and find_directory.
//
// Attributes are Linux extended attributes "user.<name>" whose value is the
// 4-byte type code (its four characters in order) followed by the data.
// Where the file system refuses extended attributes, a sidecar file holds
// them: "<dir>/.<leaf>.ferljet-attrs" for a file, "<dir>/.ferljet-attrs"
// inside a directory node. Both forms are replaced atomically.
//
// A directory node (a printer's settings folder) also keeps its attributes
// in a plain text file in it, kAttrTextFile, so that a copy or a backup
// without extended attributes keeps them: "name" TYPE value, one per line.
// The text file wins when it exists; a folder that has only extended
// attributes (or a sidecar) is read from them and moves to the text file
// on its first write. The extended attributes mirror the text file.
#pragma once

#include <fcntl.h>
#include <limits.h>

#include <string>
#include <string_view>

#include "platform/data_io.h"
#include "platform/support_defs.h"

#ifndef B_FILE_NAME_LENGTH
#define B_FILE_NAME_LENGTH 256
#endif
#ifndef B_PATH_NAME_LENGTH
#define B_PATH_NAME_LENGTH 1024
#endif
#ifndef B_ATTR_NAME_LENGTH
#define B_ATTR_NAME_LENGTH 256
#endif

constexpr const char kAttrTextFile[] = "attributes.txt";

// Open modes (BFile).
enum : uint32 {
  B_READ_ONLY = 0x0000,
  B_WRITE_ONLY = 0x0001,
  B_READ_WRITE = 0x0002,
  B_FAIL_IF_EXISTS = 0x0100,
  B_CREATE_FILE = 0x0200,
  B_ERASE_FILE = 0x0400,
  B_OPEN_AT_END = 0x0800,
};

struct attr_info {
  uint32 type;
  off_t size;
};

// A reference to a file system entry; the stand-in keeps its path.
struct entry_ref {
  entry_ref() = default;
  explicit entry_ref(const char* path);
  status_t set_path(const char* path);
  const char* path() const { return fPath.c_str(); }
  const char* name() const;  // the leaf
  bool operator==(const entry_ref& o) const { return fPath == o.fPath; }
  bool operator!=(const entry_ref& o) const { return fPath != o.fPath; }

  std::string fPath;
};

class BPath {
 public:
  BPath();
  BPath(const char* dir, const char* leaf = nullptr, bool normalize = false);
  BPath(const BPath& other);
  BPath(const entry_ref* ref);
  BPath& operator=(const BPath& other);
  BPath& operator=(const char* path);
  ~BPath();

  status_t InitCheck() const { return fStatus; }
  // Joins dir and leaf; a relative dir is made absolute against the working
  // folder. normalize resolves "." and ".." (lexically).
  status_t SetTo(const char* dir, const char* leaf = nullptr, bool normalize = false);
  status_t SetTo(const entry_ref* ref);
  void Unset();
  // Appends a relative path; an absolute one is refused with B_BAD_VALUE.
  status_t Append(const char* path, bool normalize = false);
  // Null when the path is not initialised.
  const char* Path() const;
  const char* Leaf() const;
  status_t GetParent(BPath* parent) const;
  bool operator==(const BPath& o) const;
  bool operator==(const char* path) const;
  bool operator!=(const BPath& o) const { return !(*this == o); }

 private:
  std::string fPath;
  status_t fStatus;
};

// A node of the file system (file or directory) with typed attributes.
class BNode {
 public:
  BNode();
  explicit BNode(const char* path);
  explicit BNode(const entry_ref* ref);
  BNode(const BNode&) = delete;
  BNode& operator=(const BNode&) = delete;
  virtual ~BNode();

  status_t SetTo(const char* path);
  status_t SetTo(const entry_ref* ref);
  void Unset();
  status_t InitCheck() const { return fStatus; }
  // The node's path as opened (for the sidecar and the transport's request).
  const char* NodePath() const { return fPath.c_str(); }
  bool IsDirectory() const { return fIsDirectory; }

  // Reads up to `length` bytes of the value from `offset`; returns the bytes
  // read or B_ENTRY_NOT_FOUND / another negative status. The stored type is
  // not checked (as on the platform); GetAttrInfo tells it.
  ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const;
  // offset 0 replaces the whole value; a larger offset patches (and grows)
  // the existing value. Returns the bytes written or a negative status.
  ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length);
  status_t RemoveAttr(const char* name);
  status_t GetAttrInfo(const char* name, attr_info* info) const;
  // Attribute names in turn; B_ENTRY_NOT_FOUND after the last one.
  status_t GetNextAttrName(char* buffer);
  status_t RewindAttrs();

 protected:
  // For BFile: take over an open descriptor.
  status_t AdoptFd(int fd, const std::string& path);
  int fFd = -1;
  std::string fPath;
  status_t fStatus = B_NO_INIT;
  bool fIsDirectory = false;

 private:
  int32 fAttrCookie = 0;
};

class BFile : public BNode, public BPositionIO {
 public:
  BFile();
  BFile(const char* path, uint32 openMode);
  BFile(const entry_ref* ref, uint32 openMode);
  ~BFile() override;

  status_t SetTo(const char* path, uint32 openMode);
  status_t SetTo(const entry_ref* ref, uint32 openMode);
  void Unset();
  status_t InitCheck() const { return fStatus; }
  bool IsReadable() const;
  bool IsWritable() const;

  ssize_t Read(void* buffer, size_t size) override;
  ssize_t Write(const void* buffer, size_t size) override;
  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  off_t Seek(off_t position, uint32 seekMode) override;
  off_t Position() const override;
  status_t SetSize(off_t size) override;
  status_t GetSize(off_t* size) const override;

 private:
  uint32 fMode = 0;
};

class BEntry {
 public:
  BEntry();
  explicit BEntry(const char* path);
  explicit BEntry(const entry_ref* ref);
  status_t SetTo(const char* path);
  status_t InitCheck() const { return fStatus; }
  bool Exists() const;
  bool IsDirectory() const;
  bool IsFile() const;
  status_t GetPath(BPath* path) const;
  status_t GetRef(entry_ref* ref) const;
  status_t GetName(char* buffer) const;  // at least B_FILE_NAME_LENGTH bytes
  status_t Remove();

 private:
  std::string fPath;
  status_t fStatus = B_NO_INIT;
};

class BDirectory : public BNode {
 public:
  BDirectory();
  explicit BDirectory(const char* path);
  status_t SetTo(const char* path);
  bool Contains(const char* name) const;
  // Entries in name order, without "." and ".."; B_ENTRY_NOT_FOUND at the end.
  status_t GetNextEntry(BEntry* entry);
  status_t Rewind();
  int32 CountEntries() const;
  status_t CreateDirectory(const char* name, BDirectory* created = nullptr);

 private:
  int32 fEntryCookie = 0;
};

// mkdir -p; B_OK when the folder exists afterwards.
status_t create_directory(const char* path, mode_t mode);

// A fixed underlying type: a value no constant names is still a defined value,
// which find_directory refuses.
enum directory_which : int {
  B_DESKTOP_DIRECTORY = 0,
  B_BEOS_DIRECTORY = 1000,
  B_BEOS_SYSTEM_DIRECTORY = 1001,
  B_BEOS_ADDONS_DIRECTORY = 1002,
  B_BEOS_DOCUMENTATION_DIRECTORY = 1010,
  B_COMMON_DIRECTORY = 2000,
  B_COMMON_ADDONS_DIRECTORY = 2002,
  B_COMMON_SETTINGS_DIRECTORY = 2010,
  B_USER_DIRECTORY = 3000,
  B_USER_CONFIG_DIRECTORY = 3001,
  B_USER_ADDONS_DIRECTORY = 3002,
  B_USER_SETTINGS_DIRECTORY = 3006,
};

// System add-ons: <install>/lib/ferljet/add-ons (found beside the running
// image) or the build tree's add-ons folder; user add-ons:
// $XDG_DATA_HOME/ferljet/add-ons; settings: $XDG_CONFIG_HOME/ferljet;
// documentation: <install>/share/doc/ferljet or the source tree's docs/.
// create makes the folder when it is missing.
status_t find_directory(directory_which which, BPath* path, bool create = false);

// <settings>/printers/<printerName>. A name that is empty, starts with a
// dot, or holds a slash or a NUL is refused with B_BAD_VALUE.
status_t printer_settings_path(std::string_view printerName, BPath* path, bool create = false);
bool is_plain_file_name(std::string_view name);

// Test switch: store attributes in sidecar files even where extended
// attributes work.
void set_attr_sidecar_forced(bool forced);
bool attr_sidecar_forced();
