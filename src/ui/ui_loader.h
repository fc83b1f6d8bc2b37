// SPDX-License-Identifier: GPL-2.0-or-later
// Finding the window presenters: libferljet-ui.so beside the driver file,
// loaded only when a window is needed and a display is present; and
// running work with the toolkit's event loop on the main thread.
#pragma once

#include "platform/support_defs.h"
#include "ui/ui_presenters.h"

// A desktop session to show windows on (asked of the platform stand-in).
bool displayAvailable();

// The toolkit library's table; loads the library on the first call when a
// display is present. Null without a display or when the library is missing
// or unusable (the reason is written once on stderr).
const TFerlJetUIPresenters* windowPresenters();

// Tests: use this table instead of loading anything (null: no windows at
// all). Call restoreWindowPresenters() to go back to loading.
void setWindowPresenters(const TFerlJetUIPresenters* table);
void restoreWindowPresenters();

// Runs work(data) with the toolkit's event loop on the calling thread (which
// must be the process's main thread) when windows can be shown; otherwise
// runs it directly. Returns work's value.
int32 runWithWindows(int32 (*work)(void* data), void* data);

// Installs the library's status, page flip, wait notice and alert
// presenters in place of the console ones (when it provides them).
void installJobWindowPresenters();

// The alignment wizard for replyLooper; false when no window can be shown
// (the caller then posts its own done message).
bool openAlignmentWizard(BLooper* replyLooper);
