// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/alignment_windows.h"

#include <cstdio>
#include <cstring>

#include "imaging/model_rules.h"
#include "job/status_monitor.h"
#include "pcl/model_families.h"
#include "pcl/pcl_encapsulator.h"
#include "pcl/service_jobs.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

// Walks the user through the manual cartridge alignment as a chain of self-running windows. The
// start window's Align spawns the pattern page job and opens the selection window, whose Continue
// waits for that job, opens the finish window and then sends the values. Constructors fill the
// text, sets and choices before open() starts the thread, because messages may arrive from then
// on. The pattern job and the sending code share the printer through gSocket, where null means
// free. Each step stores its window in a global and then quits the one before it.
TAlignStartWindow* gAlignStartWindow = nullptr;
TAlignSelectionWindow* gAlignSettingsWindow = nullptr;
TAlignFinishWindow* gAlignFinishWindow = nullptr;

namespace {

// The constant is local to this file, so the dialog behind replyLooper has to test for the same
// number.
constexpr uint32 kDone = 6;

struct TWindowStrings {
  EUIStr title, cancel, action;  // eStrNone: no text
};

// The finish window borrows the four-set window's title and has no label ids, so cancelLabel()
// gives an empty string for it and actionLabel() gives "OK".
TWindowStrings stringsOf(EAlignWindow kind) {
  switch (kind) {
    case eAlignStart: return {eStrAlignStartTitle, eStrAlignStartCancel, eStrAlignStartAlign};
    case eAlignBi: return {eStrAlignBiTitle, eStrAlignBiCancel, eStrAlignBiContinue};
    case eAlignQuad: return {eStrAlignQuadTitle, eStrAlignQuadCancel, eStrAlignQuadContinue};
    case eAlignFinish: return {eStrAlignQuadTitle, eStrNone, eStrNone};
  }
  return {eStrAlignStartTitle, eStrAlignStartCancel, eStrAlignStartAlign};
}

BRect frameOf(EAlignWindow kind) {
  switch (kind) {
    case eAlignStart: return BRect(100, 100, 412, 280);
    case eAlignBi: return BRect(100, 100, 501, 363);
    case eAlignQuad: return BRect(100, 100, 522, 464);
    case eAlignFinish: return BRect(100, 100, 348, 292);
  }
  return BRect();
}

// The "none yet" value of each set, in set order.
constexpr int32 kNone[] = {-99, -98, -97, -96};

// Paragraphs joined with a blank line, in a block of the parts' length
// plus 10 from the memory manager.
std::string joinTexts(std::initializer_list<EUIStr> ids) {
  // The 10 spare bytes hold the two-character separators and the terminator: three parts need 2 *
  // 2 + 1 = 5. Six parts would need 11, and the bounded appends below would then cut the text
  // short.
  size_t length = 10;
  for (EUIStr id : ids) length += std::strlen(gUI->getUIStr(id));
  char* block = static_cast<char*>(gMemMgr->AllocBlock(length, __FILE__, __LINE__, "", 1, 24));
  // Without a block the window still opens, only with an empty text.
  if (block == nullptr) return {};
  block[0] = '\0';
  bool first = true;
  for (EUIStr id : ids) {
    // The bound of strncat excludes the terminator, hence the extra - 1.
    if (!first) std::strncat(block, "\n\n", length - std::strlen(block) - 1);
    std::strncat(block, gUI->getUIStr(id), length - std::strlen(block) - 1);
    first = false;
  }
  std::string text(block);
  gMemMgr->FreeBlock(block);
  return text;
}

}  // namespace

TAlignWindow::TAlignWindow(EAlignWindow kind, BLooper* replyLooper, TAlignPresenterFactory factory)
    : BLooper("alignment window"), fKind(kind), fReplyLooper(replyLooper), fFactory(factory), fFrame(frameOf(kind)) {
  FJ_ASSERT(replyLooper != nullptr);
}

// The window owns its presenter. A presenter's Quit therefore marks the end of the window itself,
// whichever way it was closed.
TAlignWindow::~TAlignWindow() {
  if (fPresenter != nullptr) {
    fPresenter->Quit();
    delete fPresenter;
    fPresenter = nullptr;
  }
}

// Call this only when fText, fSets and fChoices are complete: Run starts the thread that reads
// them, and Show lets the presenter ask for them.
void TAlignWindow::open() {
  if (fFactory != nullptr) fPresenter = fFactory(fKind);
  Run();
  if (fPresenter != nullptr) fPresenter->Show(*this);
}

const char* TAlignWindow::Title() const { return gUI->getUIStr(stringsOf(fKind).title); }

const char* TAlignWindow::cancelLabel() const {
  const EUIStr id = stringsOf(fKind).cancel;
  return id != eStrNone ? gUI->getUIStr(id) : "";
}

const char* TAlignWindow::actionLabel() const {
  const EUIStr id = stringsOf(fKind).action;
  return id != eStrNone ? gUI->getUIStr(id) : "OK";
}

int32 TAlignWindow::choice(int32 set) const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fChoices[size_t(set)];
}

// Zero is a real choice (the middle button), so "not chosen" is tested against the set's own value
// in kNone. Windows without sets report false.
bool TAlignWindow::continueEnabled() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  if (fChoices.empty()) return false;
  for (size_t i = 0; i < fChoices.size(); ++i)
    if (fChoices[i] == kNone[i]) return false;
  return true;
}

// Callers post before quitSelf, while the window and its fReplyLooper still exist.
void TAlignWindow::postDone() {
  const status_t posted = fReplyLooper->PostMessage(kDone, fReplyLooper);
  FJ_ASSERT(posted == B_OK);
}

// Nothing of the window may be used after this call, so the message handlers return at once.
void TAlignWindow::quitSelf() {
  // The window's own thread already holds the lock; another Lock there
  // would never be given back.
  if (Thread() != find_thread(nullptr)) Lock();
  Quit();
}

// --- start ---

TAlignStartWindow::TAlignStartWindow(BLooper* replyLooper, TAlignPresenterFactory factory)
    : TAlignWindow(eAlignStart, replyLooper, factory) {
  fText = joinTexts({eStrAlignStartText1, eStrAlignStartText2, eStrAlignStartText3});
  open();
}

void TAlignStartWindow::MessageReceived(BMessage* message) {
  switch (message->what) {
    case 4: {
      const char* model = gJobSettings != nullptr ? gJobSettings->getPrinterModel() : "";
      const auto kind = alignWindowKind(model);
      if (!kind) {
        // startAlignmentWizard refuses such models; end the wizard cleanly all the same.
        postDone();
        quitSelf();
        return;
      }
      // Spawned first so the selection window knows the job before it can be used.
      const thread_id thread = spawn_thread(manualAlignThread, "manualAlignThread", B_NORMAL_PRIORITY, fReplyLooper);
      FJ_ASSERT(thread >= 0);
      if (*kind == eAlignBiWindowKind) gAlignSettingsWindow = new TAlignBiWindow(fReplyLooper, fFactory, thread);
      else gAlignSettingsWindow = new TAlignQuadWindow(fReplyLooper, fFactory, thread);
      // A spawned thread stays suspended until it is resumed, so the pattern page cannot start
      // before the selection window holds its id.
      const status_t resumed = resume_thread(thread);
      FJ_ASSERT(resumed == B_OK);
      quitSelf();
      return;
    }
    case 2:
      postDone();
      quitSelf();
      return;
    default: BLooper::MessageReceived(message);
  }
}

// Returning true makes the looper quit by itself, so quitSelf is not called here.
bool TAlignStartWindow::QuitRequested() {
  postDone();
  return true;
}

// --- selection ---

TAlignSelectionWindow::TAlignSelectionWindow(EAlignWindow kind, BLooper* replyLooper, TAlignPresenterFactory factory,
                                             thread_id patternJob)
    : TAlignWindow(kind, replyLooper, factory), fPatternJob(patternJob) {}

TAlignBiWindow::TAlignBiWindow(BLooper* replyLooper, TAlignPresenterFactory factory, thread_id patternJob)
    : TAlignSelectionWindow(eAlignBi, replyLooper, factory, patternJob) {
  fText = gUI->getUIStr(eStrAlignBiText);
  // A set's position is also its index in fChoices and kNone. The code ranges, here 20 to 30 and
  // 40 to 50, must not overlap each other or the button codes 1 and 2.
  fSets = {
      {BRect(20, 57, 385, 127), eStrAlignBiNumberSet, eStrAlignBiNumbers, 11, 22, 20},
      {BRect(20, 137, 385, 207), eStrAlignBiLetterSet, eStrAlignBiLetters, 11, 22, 40},
  };
  fChoices = {kNone[0], kNone[1]};
  open();
}

TAlignQuadWindow::TAlignQuadWindow(BLooper* replyLooper, TAlignPresenterFactory factory, thread_id patternJob)
    : TAlignSelectionWindow(eAlignQuad, replyLooper, factory, patternJob) {
  fText = gUI->getUIStr(eStrAlignQuadText);
  fSets = {
      {BRect(17, 53, 405, 123), eStrAlignQuadSetA, eStrAlignQuadSetALabels, 11, 32, 60},
      {BRect(17, 137, 405, 207), eStrAlignQuadSetB, eStrAlignQuadSetBLabels, 11, 32, 80},
      {BRect(17, 225, 208, 295), eStrAlignQuadSetC, eStrAlignQuadSetCLabels, 5, 22, 100},
      {BRect(216, 225, 405, 295), eStrAlignQuadSetD, eStrAlignQuadSetDLabels, 5, 22, 120},
  };
  fChoices = {kNone[0], kNone[1], kNone[2], kNone[3]};
  open();
}

// Call it only once continueEnabled() is true: a "none" value such as -99 fits into int8 and would
// be passed on like a choice.
void TAlignSelectionWindow::settingsToSend(int8 out[4]) const {
  std::lock_guard<std::mutex> hold(fStateLock);
  if (fKind == eAlignBi) {
    // Letters are the horizontal setting, numbers the vertical one.
    out[0] = int8(fChoices[1]);
    out[1] = int8(fChoices[0]);
    out[2] = 127;
    out[3] = 127;
  } else {
    for (size_t i = 0; i < 4; ++i) out[i] = int8(fChoices[i]);
  }
}

void TAlignSelectionWindow::MessageReceived(BMessage* message) {
  const uint32 what = message->what;
  bool radio = false;
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    for (size_t s = 0; s < fSets.size(); ++s) {
      const TAlignSet& set = fSets[s];
      if (what >= set.fFirstCode && what < set.fFirstCode + uint32(set.fButtons)) {
        // The middle button means 0. Code 27 in the set starting at 20 gives 7 - 5 = 2; code 104
        // in the five-button set starting at 100 gives 4 - 2 = 2.
        fChoices[s] = int32(what - set.fFirstCode) - set.fButtons / 2;
        radio = true;
      }
    }
  }
  if (!radio) {
    switch (what) {
      case 1:
        // The code is checked here as well, so a Continue posted too early does nothing. The
        // return matters: after sending, the window has quit and fPresenter must not be touched.
        if (continueEnabled()) sendSettingsAndFinish();
        return;
      case 2:
        postDone();
        quitSelf();
        return;
      default: BLooper::MessageReceived(message);
    }
  }
  // The state lock is released by now, as continueEnabled() takes the same non-recursive mutex.
  // Choices never go back to "none", so Continue is never switched off again.
  if (fPresenter != nullptr && continueEnabled()) fPresenter->SetContinueEnabled(true);
}

// Runs in the window's message handler, so the window handles no other message until the waits and
// the sending are over.
void TAlignSelectionWindow::sendSettingsAndFinish() {
  EnsurePreviousIOIsDone(Frame());
  // The pattern job may not have taken the printer yet (a slow start), and
  // the wait above sees only a job that has: without this the values could
  // go out first, or both jobs would share the connection.
  if (fPatternJob >= 0) {
    wait_for_thread(fPatternJob, nullptr);
    fPatternJob = -1;
  }
  if (fPresenter != nullptr) fPresenter->Hide();
  // Opened before the sending, so the finish window appears even if the printer cannot be reached.
  // It has its own thread and may be closed while the values still go out.
  gAlignFinishWindow = new TAlignFinishWindow(fReplyLooper, fFactory);
  if (gSocket == nullptr) {
    gSocket = new TFerlIO;
    if (gSocket->Open()) {
      gPCLEncap = setUpPCLEncapsulator();
      if (gPCLEncap != nullptr) {
        int8 values[4];
        settingsToSend(values);
        gPCLEncap->AlignmentTransmitSettings(char(values[0]), char(values[1]), char(values[2]), char(values[3]));
        gPCLEncap->AlignmentPrintResultsPage();
      }
      gSocket->Close();
      delete gPCLEncap;
      gPCLEncap = nullptr;
    }
    delete gSocket;
    // Null marks the printer as free again, also after a failed Open.
    gSocket = nullptr;
  } else {
    // Another job took the printer after the wait: send nothing rather than mix the streams.
    std::fprintf(stderr, "ferljet: the printer is busy; the alignment values were not sent\n");
  }
  // No done message here: the finish window posts it.
  quitSelf();
}

bool TAlignSelectionWindow::QuitRequested() {
  postDone();
  return true;
}

// --- finish ---

TAlignFinishWindow::TAlignFinishWindow(BLooper* replyLooper, TAlignPresenterFactory factory)
    : TAlignWindow(eAlignFinish, replyLooper, factory) {
  fText = joinTexts({eStrAlignFinishText1, eStrAlignFinishText2});
  open();
}

void TAlignFinishWindow::MessageReceived(BMessage* message) {
  if (message->what == 1) {
    postDone();
    quitSelf();
    return;
  }
  BLooper::MessageReceived(message);
}

bool TAlignFinishWindow::QuitRequested() {
  postDone();
  return true;
}

// Both checks come before the window is built, so a refusal leaves gAlignStartWindow as it was. An
// opened window runs on its own and ends itself; the caller must not delete it.
bool startAlignmentWizard(BLooper* replyLooper, TAlignPresenterFactory factory) {
  if (factory == nullptr || replyLooper == nullptr) return false;
  const char* model = gJobSettings != nullptr ? gJobSettings->getPrinterModel() : "";
  if (!alignWindowKind(model)) return false;
  gAlignStartWindow = new TAlignStartWindow(replyLooper, factory);
  return true;
}
