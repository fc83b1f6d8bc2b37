// SPDX-License-Identifier: GPL-2.0-or-later
// BAlert: a modal message with up to three buttons, shown through a
// pluggable presenter (console by default; windows or a recorder can be
// swapped in).
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/support_defs.h"

class BInvoker;

enum alert_type {
  B_EMPTY_ALERT = 0,
  B_INFO_ALERT,
  B_IDEA_ALERT,
  B_WARNING_ALERT,
  B_STOP_ALERT,
};

enum button_width {
  B_WIDTH_AS_USUAL = 0,
  B_WIDTH_FROM_WIDEST,
  B_WIDTH_FROM_LABEL,
};

struct BAlertRequest {
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  button_width width = B_WIDTH_AS_USUAL;
  alert_type type = B_INFO_ALERT;
};

class BAlertPresenter {
 public:
  virtual ~BAlertPresenter();
  // Shows the alert and blocks until a button is chosen; returns its index.
  virtual int32 Present(const BAlertRequest& request) = 0;
  // Shows the alert without waiting for it.
  virtual void PresentAsync(const BAlertRequest& request) = 0;
};

// Set while a console progress line on stderr has no line end yet; whoever
// writes to stderr next ends that line first (end_console_progress_line).
extern std::atomic<bool> gConsoleProgressLineOpen;
void end_console_progress_line();

// Writes "ferljet: <text>" on stderr. With a terminal on stdin and more than
// one button it asks for a choice; otherwise it answers 0 at once.
class BConsoleAlertPresenter : public BAlertPresenter {
 public:
  int32 Present(const BAlertRequest& request) override;
  void PresentAsync(const BAlertRequest& request) override;
};

// For tests: records every alert and answers from a script.
class BRecordingAlertPresenter : public BAlertPresenter {
 public:
  struct Record {
    BAlertRequest request;
    bool async;
  };
  int32 Present(const BAlertRequest& request) override;
  void PresentAsync(const BAlertRequest& request) override;
  // Answers used in turn; after they run out, the default (0).
  void ScriptAnswers(std::vector<int32> answers);
  void SetDefaultAnswer(int32 answer);
  std::vector<Record> Records() const;
  size_t Count() const;
  void Clear();

 private:
  mutable std::mutex fLock;
  std::vector<Record> fRecords;
  std::deque<int32> fAnswers;
  int32 fDefaultAnswer = 0;
};

// Installs the presenter used by every later alert and returns the previous
// one; null restores the console presenter. The caller keeps it alive while
// it is installed.
BAlertPresenter* set_alert_presenter(BAlertPresenter* presenter);
BAlertPresenter* get_alert_presenter();

class BAlert {
 public:
  BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
         const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL, alert_type type = B_INFO_ALERT);
  ~BAlert();
  BAlert(const BAlert&) = delete;
  BAlert& operator=(const BAlert&) = delete;

  // Blocks until a button is pressed; returns its index and deletes the
  // alert (allocate it with new).
  int32 Go();
  // Shows the alert without waiting; deletes the alert and the invoker.
  status_t Go(BInvoker* invoker);
  void SetShortcut(int32 index, char key);
  int32 CountButtons() const { return int32(fRequest.buttons.size()); }
  const BAlertRequest& Request() const { return fRequest; }

 private:
  BAlertRequest fRequest;
};
