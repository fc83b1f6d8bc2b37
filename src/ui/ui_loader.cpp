// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/ui_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "job/flip_window.h"
#include "job/status_monitor.h"
#include "platform/alert.h"
#include "platform/desktop.h"
#include "runtime/resource_mgr.h"

namespace {

// Obtains the table of window functions and routes the driver's window calls through it, with a
// fallback when there is none. windowPresenters is the common way in: it returns the override when
// one is set, otherwise the result of a single load attempt, with this lock guarding both. The
// other calls then use the table's entries where they are present, and otherwise run work
// directly, keep the current presenters or report false.
std::mutex gLoadLock;
bool gTried = false;
const TFerlJetUIPresenters* gLoaded = nullptr;
bool gOverridden = false;
const TFerlJetUIPresenters* gOverride = nullptr;

void why(const std::string& text) { std::fprintf(stderr, "ferljet: %s\n", text.c_str()); }

const TFerlJetUIPresenters* loadLibrary() {
  const char* driver = ourAddOnPath();
  std::string dir = driver != nullptr ? driver : "";
  const size_t slash = dir.rfind('/');
  // The library is looked up beside the driver: "/opt/x/driver.so" gives "/opt/x", and a path
  // without a slash gives the current folder.
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  const std::string path = dir + "/" + kFerlJetUILibraryName;
  // RTLD_NOW resolves functions here, so a missing symbol counts as a failed load instead of
  // ending the process at a later call.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    why("windows are not available (" + std::string(error != nullptr ? error : path) + ")");
    return nullptr;
  }
  auto entry = reinterpret_cast<TFerlJetUIPresentersFunc>(::dlsym(handle, kFerlJetUIPresentersSymbol));
  const TFerlJetUIPresenters* table = entry != nullptr ? entry() : nullptr;
  // A different size means the two sides disagree on the table's layout, so this is checked before
  // any other field is read.
  if (table == nullptr || table->fSize != sizeof(TFerlJetUIPresenters)) {
    why(path + " does not match this driver; windows are not available");
    ::dlclose(handle);
    return nullptr;
  }
  if (table->prepareDisplay != nullptr && !table->prepareDisplay()) {
    why("the window toolkit cannot use this display (no working platform plugin for it); going on without "
        "windows");
    return nullptr;
  }
  // Kept loaded for the rest of the process: its windows may outlive a call.
  return table;
}

}  // namespace

bool displayAvailable() { return display_available(); }

const TFerlJetUIPresenters* windowPresenters() {
  std::lock_guard<std::mutex> hold(gLoadLock);
  if (gOverridden) return gOverride;
  if (!gTried) {
    // Set before the attempt, so a missing display or a failed load is remembered too: later calls
    // return null without trying again.
    gTried = true;
    if (displayAvailable()) gLoaded = loadLibrary();
  }
  return gLoaded;
}

void setWindowPresenters(const TFerlJetUIPresenters* table) {
  std::lock_guard<std::mutex> hold(gLoadLock);
  // A separate flag is needed because a null table is a valid override, meaning no windows.
  gOverridden = true;
  gOverride = table;
}

void restoreWindowPresenters() {
  std::lock_guard<std::mutex> hold(gLoadLock);
  // gTried and gLoaded are left alone, so an earlier load result is used again.
  gOverridden = false;
  gOverride = nullptr;
}

int32 runWithWindows(int32 (*work)(void* data), void* data) {
  const TFerlJetUIPresenters* table = windowPresenters();
  if (table != nullptr && table->runEventLoop != nullptr) return table->runEventLoop(work, data);
  return work(data);
}

void installJobWindowPresenters() {
  const TFerlJetUIPresenters* table = windowPresenters();
  if (table == nullptr) return;
  if (table->makeStatusPresenter != nullptr) gStatusPresenterFactory = table->makeStatusPresenter;
  if (table->makeFlipPresenter != nullptr) gFlipPresenterFactory = table->makeFlipPresenter;
  if (table->makeWaitNoticePresenter != nullptr) gWaitNoticePresenterFactory = table->makeWaitNoticePresenter;
  if (table->alertPresenter != nullptr) {
    if (BAlertPresenter* alerts = table->alertPresenter()) set_alert_presenter(alerts);
  }
}

bool openAlignmentWizard(BLooper* replyLooper) {
  const TFerlJetUIPresenters* table = windowPresenters();
  return table != nullptr && table->openAlignmentWizard != nullptr && table->openAlignmentWizard(replyLooper);
}
