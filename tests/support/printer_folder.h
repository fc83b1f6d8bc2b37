// SPDX-License-Identifier: GPL-2.0-or-later
// A temporary printer settings folder with typed attributes, removed again
// at the end of the test.
#pragma once

#include <memory>
#include <string>

#include "platform/support_defs.h"

class BNode;

class TTempPrinterFolder {
 public:
  // Creates a new empty folder under $TMPDIR (or /tmp).
  TTempPrinterFolder();
  ~TTempPrinterFolder();
  TTempPrinterFolder(const TTempPrinterFolder&) = delete;
  TTempPrinterFolder& operator=(const TTempPrinterFolder&) = delete;

  const std::string& Path() const { return fPath; }
  // A path inside the folder.
  std::string File(const std::string& leaf) const { return fPath + "/" + leaf; }

  // 'TEXT' attribute written with its NUL, as the printing system does.
  void SetText(const char* name, const std::string& value);
  // 'TEXT' attribute with exactly these bytes (for malformed values).
  void SetRaw(const char* name, const std::string& bytes);
  void SetInt32(const char* name, int32 value);
  void Remove(const char* name);

  // The folder's node, opened once (for gPrinterAttrDir).
  BNode* Node();

 private:
  std::string fPath;
  std::unique_ptr<BNode> fNode;
};

// Makes a temporary folder for other test files, removed at the end.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::string& Path() const { return fPath; }
  std::string File(const std::string& leaf) const { return fPath + "/" + leaf; }

 private:
  std::string fPath;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
