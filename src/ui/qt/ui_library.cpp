// SPDX-License-Identifier: GPL-2.0-or-later
// The library's one exported table: the event loop runner and the window
// factories the driver installs once it has loaded this library.
#include "ui/qt/ui_library.h"

#include <dlfcn.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/alert.h"
#include "platform/desktop.h"
#include "ui/qt/job_windows.h"
#include "ui/qt/qt_support.h"
#include "ui/ui_presenters.h"

namespace fjqt {

namespace {

// Shows the driver's windows and alerts with Qt, reached through one table of functions.
// prepareDisplay checks that a platform plugin can start before any QApplication exists;
// runEventLoop then gives the calling thread to Qt and runs the driver's work on a second thread.
// Calls from that work come back through the factories and the alert presenter. They share
// gLoopRunning: while it is false, the status, flip and wait notice factories return null and
// alerts from outside the Qt thread go to the console. It is atomic because both threads use it.
std::atomic<bool> gLoopRunning{false};

int32 runEventLoop(int32 (*work)(void*), void* data) {
  // QApplication keeps references to argc and argv, so they are static and outlive it.
  static int argc = 1;
  static char name[] = "ferljet";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> owned;
  if (qApp == nullptr) owned = std::make_unique<QApplication>(argc, argv);
  // Work may show several windows in turn; without this, closing the last visible one would end
  // exec() while work still runs.
  QApplication::setQuitOnLastWindowClosed(false);
  applyLook();
  // Set before the worker starts, so a factory that work calls at once already sees windows as
  // available.
  gLoopRunning = true;
  int32 result = 0;
  std::thread worker([&] {
    result = work(data);
    // Queued, so the quit is handled by the loop itself. If work returns before exec() has begun,
    // the request waits in the queue, whereas a direct quit() would have no effect.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  QApplication::exec();
  // After the join the worker can no longer write result, so it can be read without a lock.
  worker.join();
  gLoopRunning = false;
  return result;
}

TStatusPresenter* makeStatus() { return windowsAvailable() ? new TQtStatusPresenter : nullptr; }
TFlipPresenter* makeFlip() { return windowsAvailable() ? new TQtFlipPresenter : nullptr; }
TWaitNoticePresenter* makeWaitNotice() { return windowsAvailable() ? new TQtWaitNotice : nullptr; }

BAlertPresenter* alertPresenter() {
  static TQtAlertPresenter presenter;
  return &presenter;
}

}  // namespace

bool windowsAvailable() { return qApp != nullptr && gLoopRunning; }

void setWindowsAvailable(bool available) { gLoopRunning = available; }

namespace {

// The box has no parent, so whoever calls this has to arrange its deletion.
QMessageBox* buildAlert(const BAlertRequest& request) {
  auto* box = new QMessageBox();
  box->setObjectName(QStringLiteral("alert"));
  box->setWindowTitle(QString::fromStdString(request.title));
  box->setText(QString::fromStdString(request.text));
  QMessageBox::Icon icon = QMessageBox::Information;
  if (request.type == B_WARNING_ALERT) icon = QMessageBox::Warning;
  if (request.type == B_STOP_ALERT) icon = QMessageBox::Critical;
  if (request.type == B_EMPTY_ALERT) icon = QMessageBox::NoIcon;
  box->setIcon(icon);
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    // The buttons share one role, so the role cannot tell which was clicked; fjIndex keeps the
    // position in the request. Three buttons get 0, 1 and 2, and the third becomes the default.
    QPushButton* button = box->addButton(QString::fromStdString(request.buttons[i]), QMessageBox::AcceptRole);
    button->setObjectName(QStringLiteral("alertButton%1").arg(i));
    button->setProperty("fjIndex", int(i));
    // The platform's last button is the default one.
    if (i + 1 == request.buttons.size()) box->setDefaultButton(button);
  }
  return box;
}

int32 chosenIndex(QMessageBox* box) {
  QAbstractButton* clicked = box->clickedButton();
  // A box closed without a clicked button answers 0, the same as its first button.
  return clicked ? clicked->property("fjIndex").toInt() : 0;
}

}  // namespace

int32 TQtAlertPresenter::Present(const BAlertRequest& request) {
  // Posting and waiting here would block the very thread that has to show the box, so exec() runs
  // a nested loop instead.
  if (onUiThread()) {
    QMessageBox* box = buildAlert(request);
    box->exec();
    int32 answer = chosenIndex(box);
    delete box;
    return answer;
  }
  if (!windowsAvailable()) return fFallback.Present(request);
  // The caller waits; the Qt thread goes on with its loop meanwhile.
  struct Wait {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    int32 answer = 0;
  };
  // Shared by the waiting caller and the finished handler, so the lock and condition last until
  // both have let go of them.
  auto wait = std::make_shared<Wait>();
  postToUiThread([wait, copy = request] {
    QMessageBox* box = buildAlert(copy);
    box->setModal(true);
    QObject::connect(box, &QDialog::finished, box, [wait, box] {
      std::lock_guard<std::mutex> hold(wait->lock);
      wait->answer = chosenIndex(box);
      wait->answered = true;
      wait->done.notify_all();
      // The box is still emitting finished at this point, so its deletion is left to the event
      // loop.
      box->deleteLater();
    });
    // open() returns at once, unlike exec(), so the posted call ends and the answer arrives
    // through finished.
    box->open();
  });
  std::unique_lock<std::mutex> hold(wait->lock);
  // The predicate covers an answer given before the wait begins as well as spurious wakeups.
  wait->done.wait(hold, [&wait] { return wait->answered; });
  return wait->answer;
}

void TQtAlertPresenter::PresentAsync(const BAlertRequest& request) {
  if (!windowsAvailable()) {
    fFallback.PresentAsync(request);
    return;
  }
  // The request is copied because the caller may have returned before the Qt thread builds the
  // box.
  postToUiThread([copy = request] {
    QMessageBox* box = buildAlert(copy);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
  });
}

namespace {

// The folders Qt looks for its platform plugins in.
QStringList platformPluginFolders() {
  QStringList folders;
  const QString direct = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
  if (!direct.isEmpty()) folders << direct;
  for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    folders << path + QStringLiteral("/platforms");
  }
  folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  return folders;
}

// The plugin of a platform is installed and loads (its libraries are there).
bool platformPluginLoads(const QString& platform) {
  // Wayland has two possible plugin files, and either will do; other names map directly, so xcb
  // becomes libqxcb.so.
  const QStringList names =
      platform == QStringLiteral("wayland")
          ? QStringList{QStringLiteral("libqwayland-generic.so"), QStringLiteral("libqwayland-egl.so")}
          : QStringList{QStringLiteral("libq") + platform + QStringLiteral(".so")};
  for (const QString& folder : platformPluginFolders()) {
    for (const QString& name : names) {
      const QString path = QDir(folder).filePath(name);
      if (!QFileInfo::exists(path)) continue;
      // Kept loaded: Qt loads the same file again when it starts.
      if (::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL) != nullptr) return true;
    }
  }
  return false;
}

bool prepareDisplay() {
  if (qApp != nullptr) return true;
  const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
  if (!chosen.isEmpty()) {
    // The user's choice, when any of its platforms can start.
    for (const QString& entry : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // Options after a colon are cut off and Wayland variants are folded together:
      // "wayland-egl;xcb" is tried as wayland, then xcb.
      QString platform = entry.section(QLatin1Char(':'), 0, 0);
      if (platform.startsWith(QStringLiteral("wayland"))) platform = QStringLiteral("wayland");
      // Platforms other than these two, such as offscreen, need no display server, so only their
      // plugin is checked.
      const bool display = platform == QStringLiteral("xcb")       ? x11_display_reachable()
                           : platform == QStringLiteral("wayland") ? wayland_display_reachable()
                                                                   : true;
      if (display && platformPluginLoads(platform)) return true;
    }
    // An explicit choice that cannot start is final; the automatic order below is not tried.
    return false;
  }
  // Wayland first in a Wayland session, X11 (also through XWayland) otherwise.
  QStringList order{QStringLiteral("xcb"), QStringLiteral("wayland")};
  if (qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland")) order.swapItemsAt(0, 1);
  for (const QString& platform : order) {
    const bool display = platform == QStringLiteral("xcb") ? x11_display_reachable() : wayland_display_reachable();
    if (display && platformPluginLoads(platform)) {
      // Stored in the environment so that the QApplication created later starts with the platform
      // that was just checked.
      qputenv("QT_QPA_PLATFORM", platform.toLatin1());
      return true;
    }
  }
  return false;
}

}  // namespace

}  // namespace fjqt

extern "C" __attribute__((visibility("default"))) const TFerlJetUIPresenters* ferljet_ui_presenters() {
  // The entries are positional and must follow the field order of the struct. The loader compares
  // the leading size with its own before it uses any function.
  static const TFerlJetUIPresenters table = {
      sizeof(TFerlJetUIPresenters),
      fjqt::runEventLoop,
      fjqt::makePageSetupPresenter,
      fjqt::makePrintDialogPresenter,
      fjqt::makeAddPrinterPresenter,
      fjqt::makeInfoPresenter,
      fjqt::openAlignmentWizard,
      fjqt::makeStatus,
      fjqt::makeFlip,
      fjqt::makeWaitNotice,
      fjqt::alertPresenter,
      fjqt::prepareDisplay,
  };
  return &table;
}
