// The library's one exported table: the event loop runner and the window
// factories the driver installs once it has loaded this library.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

#include "platform/alert.h"
#include "ui/qt/job_windows.h"
#include "ui/qt/qt_support.h"
#include "ui/qt/ui_library.h"
#include "ui/ui_presenters.h"

namespace fjqt {

namespace {

std::atomic<bool> gLoopRunning{false};

int32 runEventLoop(int32 (*work)(void*), void* data) {
  static int argc = 1;
  static char name[] = "ferljet";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> owned;
  if (qApp == nullptr) owned = std::make_unique<QApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  applyLook();
  gLoopRunning = true;
  int32 result = 0;
  std::thread worker([&] {
    result = work(data);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  QApplication::exec();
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
  return clicked ? clicked->property("fjIndex").toInt() : 0;
}

}  // namespace

int32 TQtAlertPresenter::Present(const BAlertRequest& request) {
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
  auto wait = std::make_shared<Wait>();
  BAlertRequest copy = request;
  postToUiThread([wait, copy] {
    QMessageBox* box = buildAlert(copy);
    box->setModal(true);
    QObject::connect(box, &QDialog::finished, box, [wait, box] {
      std::lock_guard<std::mutex> hold(wait->lock);
      wait->answer = chosenIndex(box);
      wait->answered = true;
      wait->done.notify_all();
      box->deleteLater();
    });
    box->open();
  });
  std::unique_lock<std::mutex> hold(wait->lock);
  wait->done.wait(hold, [&wait] { return wait->answered; });
  return wait->answer;
}

void TQtAlertPresenter::PresentAsync(const BAlertRequest& request) {
  if (!windowsAvailable()) {
    fFallback.PresentAsync(request);
    return;
  }
  BAlertRequest copy = request;
  postToUiThread([copy] {
    QMessageBox* box = buildAlert(copy);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
  });
}

}  // namespace fjqt

extern "C" __attribute__((visibility("default"))) const TFerlJetUIPresenters* ferljet_ui_presenters() {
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
  };
  return &table;
}
