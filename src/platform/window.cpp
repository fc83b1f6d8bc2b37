// SPDX-License-Identifier: GPL-2.0-or-later
// BWindow: the lock a window's views are drawn under.
#include "platform/view.h"

BWindow::BWindow(const char* name) : fName(name ? name : "") {}

bool BWindow::Lock() {
  fMutex.lock();
  fOwner = std::this_thread::get_id();
  fDepth++;
  return true;
}

void BWindow::Unlock() {
  if (fDepth <= 0 || fOwner != std::this_thread::get_id()) return;  // not ours to release
  if (--fDepth == 0) fOwner = std::thread::id();
  fMutex.unlock();
}

bool BWindow::IsLocked() const { return fDepth > 0 && fOwner == std::this_thread::get_id(); }
