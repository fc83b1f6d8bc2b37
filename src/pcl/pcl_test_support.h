// SPDX-License-Identifier: GPL-2.0-or-later
// Shared by the pcl tests: a memory manager and a captured printer
// connection for the test's lifetime, and byte-string helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "memory_sink.h"
#include "runtime/entry_scope.h"
#include "runtime/mem_mgr.h"

class TPCLTestEnv {
 public:
  TPCLTestEnv() { fCall.makeMemMgr(); }
  ~TPCLTestEnv() { EXPECT_EQ(gMemMgr->CountChunks(), 0) << "a block was not freed"; }

 private:
  TEntryScope fCall;
};

// Creates the memory manager first and destroys it last, the capture between.
class TPCLTest : public ::testing::Test {
 protected:
  TPCLTestEnv fEnv;
  TSocketCapture fCapture;
  const std::string& Wire() const { return fCapture.Bytes(); }
};

// The source tree: from the test environment, else the one this was built from.
inline std::string SourceDir() {
  const char* env = std::getenv("FERLJET_SOURCE_DIR");
  if (env && *env) return env;
#ifdef FERLJET_SOURCE_DIR_FALLBACK
  return FERLJET_SOURCE_DIR_FALLBACK;
#else
  return ".";
#endif
}

inline std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Escaped text for readable failure messages: \e for ESC, hex for others.
inline std::string Printable(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c == 0x1b) out += "\\e";
    else if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
    else {
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    }
  }
  return out;
}
