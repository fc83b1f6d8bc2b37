// SPDX-License-Identifier: GPL-2.0-or-later
// The job's windows in Qt: the status monitor ("FerlJet Monitor"), the page
// flip prompt of manual two-sided printing and the wait notice. Their logic
// lives in the job library; these presenters are called on the job thread
// (or a dialog's thread), copy what they need and cross into the Qt thread.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <mutex>

#include "job/flip_window.h"
#include "job/status_monitor.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace fjqt {

// The link between a presenter and its Qt window; the Qt thread reaches the
// driver's window only through it, under its lock, and not after Quit.
template <class Window>
struct TWindowLink {
  std::mutex fLock;
  Window* fWindow = nullptr;
};

// The status bar: a leading and a trailing label over a bar.
class TStatusBarWidget : public QWidget {
 public:
  TStatusBarWidget(QWidget* parent, QRect frame, const QString& label, const QString& trailing);
  void setPercent(float percent);
  float percent() const { return fPercent; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString fLabel;
  QString fTrailing;
  float fPercent = 0;
};

class TStatusView : public QWidget {
 public:
  TStatusView(QWidget* parent, QRect frame);
  void setImage(const QImage& image);
  const QImage& image() const { return fImage; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage fImage;
};

class TQtStatusWindow : public QWidget {
 public:
  explicit TQtStatusWindow(std::shared_ptr<TWindowLink<TStatusWindow>> link);
  // Moves without reporting the move as the user's.
  void placeAt(BPoint where);

  QLabel* fPageCounter;
  QLabel* fCopyCounter;
  TStatusBarWidget* fStatusBar;
  TStatusView* fThumbnail;
  QPushButton* fCancelButton;

 protected:
  void moveEvent(QMoveEvent* event) override;
  // The monitor has no close box; it goes with the job.
  void closeEvent(QCloseEvent* event) override;

 private:
  std::shared_ptr<TWindowLink<TStatusWindow>> fLink;
  QPoint fPlaced;
};

class TQtStatusPresenter : public TStatusPresenter {
 public:
  TQtStatusPresenter();
  ~TQtStatusPresenter() override;
  void Show(TStatusWindow& window) override;
  void Changed(TStatusWindow& window, uint32 changes) override;
  void Beep() override;
  void Quit(TStatusWindow& window) override;

 private:
  std::shared_ptr<TWindowLink<TStatusWindow>> fLink;
  std::shared_ptr<QPointer<TQtStatusWindow>> fWidget;
};

class TFlipPictureView : public QWidget {
 public:
  TFlipPictureView(QWidget* parent, QRect frame, const TFlipWindow& window);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage fThumbNailBM;
};

class TQtFlipWindow : public QDialog {
 public:
  TQtFlipWindow(const TFlipWindow& window, std::shared_ptr<TWindowLink<TFlipWindow>> link);
  QPushButton* fContinueButton;

 protected:
  void reject() override {}  // no close box, Escape does nothing
  void closeEvent(QCloseEvent* event) override;

 private:
  std::shared_ptr<TWindowLink<TFlipWindow>> fLink;
};

class TQtFlipPresenter : public TFlipPresenter {
 public:
  TQtFlipPresenter();
  ~TQtFlipPresenter() override;
  void Show(TFlipWindow& window) override;
  void Beep() override;
  void Quit(TFlipWindow& window) override;

 private:
  std::shared_ptr<TWindowLink<TFlipWindow>> fLink;
  std::shared_ptr<QPointer<TQtFlipWindow>> fWidget;
};

class TQtWaitNotice : public TWaitNoticePresenter {
 public:
  TQtWaitNotice();
  ~TQtWaitNotice() override;
  void Show(BRect frame, const char* text) override;
  void Update(const char* text) override;
  void Quit() override;

 private:
  std::shared_ptr<QPointer<QDialog>> fWidget;
};

}  // namespace fjqt
