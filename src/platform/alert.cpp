// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/alert.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/looper.h"

namespace {

// Shows alerts through whichever presenter is installed. BAlert gathers its texts and buttons in a
// request, and both forms of Go() pass that to get_alert_presenter(), which falls back to the
// console while none is set. The console presenter prints to stderr and may ask on stdin; the
// recording one stores the request and answers from a queue. Go() deletes the alert, so it must be
// created with new and not be touched afterwards. The console presenter is created on first use
// and never deleted, so alerts raised while the program exits still find it.
BConsoleAlertPresenter& ConsolePresenter() {
  static BConsoleAlertPresenter* presenter = new BConsoleAlertPresenter;
  return *presenter;
}

// Null stands for the console presenter. It is atomic because alerts may come from job threads
// while another thread swaps the presenter.
std::atomic<BAlertPresenter*> gPresenter{nullptr};
std::mutex gConsoleLock;  // one alert's lines at a time

// The caller holds gConsoleLock. An open progress line is ended first, or the text would be
// appended to it.
void PrintAlert(const BAlertRequest& request) {
  end_console_progress_line();
  // Only the text: alert windows show no title either, and the driver's
  // titles are internal names in English whatever the printer's language.
  std::fprintf(stderr, "ferljet: %s\n", request.text.c_str());
}

}  // namespace

std::atomic<bool> gConsoleProgressLineOpen{false};

void end_console_progress_line() {
  // The exchange reads and clears the flag in one step, so when two threads get here together only
  // one of them writes the line end.
  if (gConsoleProgressLineOpen.exchange(false)) {
    ssize_t ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
  }
}

BAlertPresenter::~BAlertPresenter() = default;

int32 BConsoleAlertPresenter::Present(const BAlertRequest& request) {
  // Held until the question is answered, so an alert from another thread cannot print between the
  // prompt and the reply.
  std::lock_guard<std::mutex> guard(gConsoleLock);
  PrintAlert(request);
  int32 buttons = int32(request.buttons.size());
  // Nobody can answer a pipe or a CI log: take the first button.
  if (buttons <= 1 || !isatty(STDIN_FILENO)) {
    std::fflush(stderr);
    return 0;
  }
  for (;;) {
    std::fprintf(stderr, "ferljet:");
    for (int32 i = 0; i < buttons; ++i)
      std::fprintf(stderr, " [%d] %s", int(i + 1), request.buttons[size_t(i)].c_str());
    std::fprintf(stderr, " ? ");
    std::fflush(stderr);
    char line[64];
    // End of input counts as the first button; without this the loop would never end.
    if (!std::fgets(line, sizeof(line), stdin)) return 0;
    char* end = nullptr;
    // Buttons are numbered from 1 on screen and from 0 in the result: "2" gives 1. Text without a
    // number leaves `end` at the start of the line, and that or a number out of range brings the
    // prompt up again.
    long choice = std::strtol(line, &end, 10);
    if (end != line && choice >= 1 && choice <= buttons) return int32(choice - 1);
  }
}

void BConsoleAlertPresenter::PresentAsync(const BAlertRequest& request) {
  std::lock_guard<std::mutex> guard(gConsoleLock);
  PrintAlert(request);
  std::fflush(stderr);
}

// Takes the next scripted answer, or the default once the script is used up. The answer is not
// checked here; BAlert::Go() corrects one that fits no button.
int32 BRecordingAlertPresenter::Present(const BAlertRequest& request) {
  std::lock_guard<std::mutex> guard(fLock);
  fRecords.push_back({request, false});
  int32 answer = fDefaultAnswer;
  if (!fAnswers.empty()) {
    answer = fAnswers.front();
    fAnswers.pop_front();
  }
  return answer;
}

// Nobody waits for this alert, so it uses up no scripted answer.
void BRecordingAlertPresenter::PresentAsync(const BAlertRequest& request) {
  std::lock_guard<std::mutex> guard(fLock);
  fRecords.push_back({request, true});
}

void BRecordingAlertPresenter::ScriptAnswers(std::vector<int32> answers) {
  std::lock_guard<std::mutex> guard(fLock);
  fAnswers.assign(answers.begin(), answers.end());
}

void BRecordingAlertPresenter::SetDefaultAnswer(int32 answer) {
  std::lock_guard<std::mutex> guard(fLock);
  fDefaultAnswer = answer;
}

std::vector<BRecordingAlertPresenter::Record> BRecordingAlertPresenter::Records() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fRecords;
}

size_t BRecordingAlertPresenter::Count() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fRecords.size();
}

// Forgets the records and the unused answers but keeps the default answer.
void BRecordingAlertPresenter::Clear() {
  std::lock_guard<std::mutex> guard(fLock);
  fRecords.clear();
  fAnswers.clear();
}

BAlertPresenter* set_alert_presenter(BAlertPresenter* presenter) {
  BAlertPresenter* previous = gPresenter.exchange(presenter);
  // Gives the console presenter instead of null, so the result can be used directly and also be
  // handed back later to restore it.
  return previous ? previous : &ConsolePresenter();
}

BAlertPresenter* get_alert_presenter() {
  BAlertPresenter* p = gPresenter.load();
  return p ? p : &ConsolePresenter();
}

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1, const char* button2,
               button_width width, alert_type type) {
  fRequest.title = title ? title : "";
  fRequest.text = text ? text : "";
  for (const char* b : {button0, button1, button2}) {
    // The first null button ends the list, so a third button without a second one is dropped.
    if (!b) break;
    fRequest.buttons.emplace_back(b);
  }
  fRequest.width = width;
  fRequest.type = type;
}

BAlert::~BAlert() = default;

int32 BAlert::Go() {
  int32 result = get_alert_presenter()->Present(fRequest);
  int32 count = CountButtons();
  // An answer that fits no button reads as the first one: with three buttons, 7 or -1 becomes 0.
  // The count has to be taken before the alert is deleted.
  if (result < 0 || (count > 0 && result >= count)) result = 0;
  delete this;
  return result;
}

// The invoker is deleted without being invoked, and null is allowed for it, as delete ignores
// null. Neither pointer may be used after the call.
status_t BAlert::Go(BInvoker* invoker) {
  get_alert_presenter()->PresentAsync(fRequest);
  delete invoker;
  delete this;
  return B_OK;
}

void BAlert::SetShortcut(int32, char) {}
