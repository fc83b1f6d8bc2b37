// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/info_window.h"

#include <cstring>

#include "ferljet_version.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/roster.h"
#include "runtime/entry_scope.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "ui/ui_loader.h"

// The window owns the presenter and deletes it, either in QuitRequested() or in the destructor.
HelloWindow::HelloWindow(BRect frame, sem_id quitSemaphore, TInfoPresenter* presenter)
    : BLooper("FerlJet Information"), fFrame(frame), fQuitSemaphore(quitSemaphore), fPresenter(presenter) {
  Run();
}

HelloWindow::~HelloWindow() {
  if (fPresenter != nullptr) {
    fPresenter->Quit();
    delete fPresenter;
  }
}

void HelloWindow::Show() {
  if (fPresenter != nullptr) fPresenter->Show(*this);
}

void HelloWindow::MessageReceived(BMessage* message) {
  // 7 and 8 are the values of eMsgWebPage and eMsgLocalDocs in the setup dialogs.
  if (message->what != 7 && message->what != 8) return;
  const char* text = gUI->getUIStr(message->what == 7 ? eStrWebAddress : eStrDocumentationAddress);
  const size_t length = std::strlen(text) + 1;
  char* block = static_cast<char*>(gMemMgr->AllocBlock(length, __FILE__, __LINE__, "", 1, 24));
  if (block != nullptr) {
    std::memcpy(block, text, length);
    const char* args[] = {block};
    be_roster->Launch("text/html", 1, args);
    gMemMgr->FreeBlock(block);
  }
  if (fPresenter != nullptr) {
    fPresenter->Beep();
    fPresenter->GraphicFeedback(message->what);
  }
}

bool HelloWindow::QuitRequested() {
  // The toolkit window goes now, while its event loop still runs.
  if (fPresenter != nullptr) {
    fPresenter->Quit();
    delete fPresenter;
    // Cleared so that the destructor does not quit and delete the presenter a second time.
    fPresenter = nullptr;
  }
  // Released last, because it wakes HelloApplication::Run(), after which the application may end.
  // Returning true then lets the looper delete itself.
  release_sem(fQuitSemaphore);
  return true;
}

// The count starts at 0, so Run() blocks until the window is closed.
HelloApplication::HelloApplication() : fQuit(create_sem(0, "helloQuit")) {}

HelloApplication::~HelloApplication() { delete_sem(fQuit); }

bool HelloApplication::Run() {
  const TFerlJetUIPresenters* table = windowPresenters();
  TInfoPresenter* presenter =
      table != nullptr && table->makeInfoPresenter != nullptr ? table->makeInfoPresenter() : nullptr;
  // Without a presenter no window is made, and the caller writes the texts instead.
  if (presenter == nullptr) return false;
  // There is no delete for this window: it goes by itself once QuitRequested() has returned true.
  auto* window = new HelloWindow(BRect(100, 100, 420, 300), fQuit, presenter);
  window->Show();
  acquire_sem(fQuit);
  return true;
}

void writeAboutTexts(FILE* out) {
  // The nine strings must keep the order of the nine placeholders; the version is joined to the
  // format at compile time.
  std::fprintf(out, "%s" FERLJET_VERSION_SHORT "\n%s\n%s\n\n%s\n%s\n  %s\n\n%s\n%s\n  %s\n",
               gUI->getUIStr(eStrAboutVersion), gUI->getUIStr(eStrAboutCopyright), gUI->getUIStr(eStrAboutLicence),
               gUI->getUIStr(eStrAboutDocumentation), gUI->getUIStr(eStrAboutDocumentationWhere),
               gUI->getUIStr(eStrDocumentationAddress), gUI->getUIStr(eStrAboutUpdates),
               gUI->getUIStr(eStrAboutWebsite), gUI->getUIStr(eStrWebAddress));
}

int runInformationApplication(FILE* out) {
  // Declared before the application, so the memory manager and the texts outlive it.
  TEntryScope call;
  call.makeMemMgr();
  call.makeUI(TUIStr::eEnglish);
  HelloApplication app;
  if (!app.Run()) writeAboutTexts(out);
  return 0;
}
