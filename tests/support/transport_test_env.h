// SPDX-License-Identifier: GPL-2.0-or-later
// Test fixture pieces shared by the transport tests: a memory manager, the
// English string table, a recording alert presenter, a temporary printer
// folder installed as gPrinterAttrDir, and the test add-on folders.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/storage.h"
#include "printer_folder.h"
#include "recorder_state.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

inline std::string BuildDir() {
  const char* dir = std::getenv("FERLJET_TEST_BUILD_DIR");
  return dir != nullptr ? dir : ".";
}
inline std::string TestAddonDir() { return BuildDir() + "/test-add-ons/system/Print"; }
inline std::string TestUserAddonDir() { return BuildDir() + "/test-add-ons/user/Print"; }
inline std::string RealAddonDir() { return BuildDir() + "/add-ons/Print"; }

// Where the connection looks for transport add-ons.
inline void UseAddonDirs(const std::string& system, const std::string& user) {
  gPrint_addon_dir.SetTo(system.c_str());
  gPrint_user_addon_dir.SetTo(user.c_str());
}

// The connection's alerts are the string table's text, then the reason in
// parentheses: "Tranport could not ... cancelled. (Network Port: ...)".
inline std::string AlertHead(const std::string& text) {
  const size_t open = text.find(" (");
  return open == std::string::npos ? text : text.substr(0, open);
}
inline std::string AlertDetail(const std::string& text) {
  const size_t open = text.find(" (");
  if (open == std::string::npos || text.back() != ')') return {};
  return text.substr(open + 2, text.size() - open - 3);
}

// A clock that only moves when the connection sleeps.
struct TFakeClock {
  static inline bigtime_t now = 0;
  static inline std::vector<bigtime_t> sleeps;
  static bigtime_t Now() { return now; }
  static void Sleep(bigtime_t t) {
    sleeps.push_back(t);
    now += t;
  }
};

class TransportEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    fCall.emplace(fPrinter.Node());
    fCall->makeMemMgr();
    fCall->makeUI(TUIStr::eEnglish);
    fPrevious = set_alert_presenter(&fAlerts);
    gUserCancel = false;
    fSavedPolicy = TFerlIO::RetryPolicy();
    TFakeClock::now = 0;
    TFakeClock::sleeps.clear();
    UseAddonDirs(TestAddonDir(), TestUserAddonDir());
  }
  void TearDown() override {
    for (void* h : fHandles) dlclose(h);
    TFerlIO::RetryPolicy() = fSavedPolicy;
    gUserCancel = false;
    set_alert_presenter(fPrevious);
    EXPECT_EQ(gMemMgr->CountChunks(), 0);
    fCall.reset();
  }

  static void UseAddonDirs(const std::string& system, const std::string& user) { ::UseAddonDirs(system, user); }

  void UseFakeClock(bigtime_t giveUpAfter) {
    TFerlIO::RetryPolicy().fGiveUpAfter = giveUpAfter;
    TFerlIO::RetryPolicy().fNow = &TFakeClock::Now;
    TFerlIO::RetryPolicy().fSleep = &TFakeClock::Sleep;
  }

  // The recorder state of a test add-on; the test keeps the file loaded so
  // that the state outlives the connection's unload.
  TRecorderState* Recorder(const std::string& dir, const std::string& name) {
    std::string path = dir + "/transport/" + name;
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    if (h == nullptr) return nullptr;
    fHandles.push_back(h);
    auto fn = reinterpret_cast<recorder_state_func>(dlsym(h, "recorder_state"));
    EXPECT_NE(fn, nullptr);
    TRecorderState* state = fn();
    state->Reset();
    return state;
  }

  std::vector<std::string> AlertTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : fAlerts.Records()) texts.push_back(r.request.text);
    return texts;
  }

  TTempPrinterFolder fPrinter;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevious = nullptr;
  TFerlIORetryPolicy fSavedPolicy;
  std::vector<void*> fHandles;
  std::optional<TEntryScope> fCall;
};

// Opens a connection and expects the outcome; the object is deleted at once
// when the open fails, which needs nothing left loaded.
inline std::unique_ptr<TFerlIO> OpenConnection(bool expectOpen) {
  auto io = std::make_unique<TFerlIO>();
  bool opened = io->Open();
  EXPECT_EQ(opened, expectOpen);
  if (!opened) {
    EXPECT_EQ(io->fAddon_image, -1);
    EXPECT_EQ(io->fExit_func, nullptr);
  }
  return io;
}
