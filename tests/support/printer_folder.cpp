// SPDX-License-Identifier: GPL-2.0-or-later
#include "printer_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/storage.h"

namespace {

// Creates uniquely named temporary folders and deletes them with their contents when the owning
// object ends. The printer folder also writes typed attributes through a single node, which is
// opened on first use and then shared by the setters, Remove and callers of Node().
std::string makeTempDir(const char* stem) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/" + stem + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

}  // namespace

TTempPrinterFolder::TTempPrinterFolder() : fPath(makeTempDir("ferljet-printer")) {}

TTempPrinterFolder::~TTempPrinterFolder() {
  fNode.reset();
  // With an error code, remove_all reports a file system failure there instead of throwing out of
  // the destructor.
  std::error_code ec;
  std::filesystem::remove_all(fPath, ec);
}

BNode* TTempPrinterFolder::Node() {
  if (!fNode) fNode = std::make_unique<BNode>(fPath.c_str());
  FJ_ASSERT(fNode->InitCheck() == B_OK);
  return fNode.get();
}

void TTempPrinterFolder::SetText(const char* name, const std::string& value) {
  // The extra byte is the terminator that c_str() guarantees, so "abc" is stored as 4 bytes and an
  // empty value as 1.
  SetRaw(name, std::string(value.c_str(), value.size() + 1));
}

void TTempPrinterFolder::SetRaw(const char* name, const std::string& bytes) {
  ssize_t n = Node()->WriteAttr(name, B_ASCII_TYPE, 0, bytes.data(), bytes.size());
  FJ_ASSERT(n == ssize_t(bytes.size()));
}

void TTempPrinterFolder::SetInt32(const char* name, int32 value) {
  ssize_t n = Node()->WriteAttr(name, B_INT32_TYPE, 0, &value, sizeof value);
  FJ_ASSERT(n == ssize_t(sizeof value));
}

void TTempPrinterFolder::Remove(const char* name) { Node()->RemoveAttr(name); }

TTempFolder::TTempFolder() : fPath(makeTempDir("ferljet-test")) {}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(fPath, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
