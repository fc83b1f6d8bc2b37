// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/add_printer_window.h"

#include <cstdio>
#include <cstring>

#include "imaging/model_rules.h"
#include "platform/message.h"
#include "runtime/ui_str.h"
#include "ui/ui_loader.h"

namespace {}  // namespace

// Keeps the state of the model chooser and fills the caller's settings record as messages arrive.
// Messages reach MessageReceived, which updates the record, the open series and the OK flag under
// fStateLock, then tells the presenter after releasing it. The presenter reads the list back
// through the const methods, and visibleItem turns its row numbers into series and model. The
// record is not owned and must outlive this object.
TAddPrinter2::TAddPrinter2(TAddPrinterSettings* settings) : BLooper("FerlJet Driver Setup"), fSettings(settings) {
  FJ_ASSERT(settings != nullptr);
  FJ_ASSERT(gUI != nullptr);
  fSettings->fDefaultPaperSize = 2;
  fSettings->fLanguage = 0;
  // One flag per series, all closed, so at first the visible rows are just the headings.
  fExpanded.assign(addPrinterModelList().size(), false);
  const TFerlJetUIPresenters* table = windowPresenters();
  if (table != nullptr && table->makeAddPrinterPresenter != nullptr) fPresenter = table->makeAddPrinterPresenter();
  // Run comes last because messages may be handled from here on, and they use the fields set
  // above.
  Run();
}

TAddPrinter2::~TAddPrinter2() {
  if (fPresenter != nullptr) {
    fPresenter->Quit();
    delete fPresenter;
    fPresenter = nullptr;
  }
}

void TAddPrinter2::Show() {
  if (fPresenter != nullptr) {
    fPresenter->Show(*this);
    return;
  }
  std::fprintf(stderr, "ferljet: no window can be shown to choose the model; give it with --model instead\n");
  // With nobody to choose a model, the result is the same as for message 2 or the close box.
  setResult(2);
}

const char* TAddPrinter2::Title() const { return gUI->getUIStr(eStrAddPrinterTitle); }

int32 TAddPrinter2::seriesCount() const { return int32(addPrinterModelList().size()); }

const char* TAddPrinter2::seriesHeading(int32 series) const {
  // The index is not checked: it must be from 0 to seriesCount() - 1. A string id takes precedence
  // over the fixed heading.
  const TModelSeries& s = addPrinterModelList()[size_t(series)];
  return s.fHeadingStringId != eStrNone ? gUI->getUIStr(s.fHeadingStringId) : s.fHeading;
}

int32 TAddPrinter2::modelCount(int32 series) const {
  // Takes no lock, which lets visibleCount and visibleItem call it while they hold fStateLock; the
  // mutex is not recursive.
  return int32(addPrinterModelList()[size_t(series)].fModels.size());
}

const char* TAddPrinter2::modelText(int32 series, int32 model) const {
  const TModelListEntry& e = addPrinterModelList()[size_t(series)].fModels[size_t(model)];
  return e.fStringId != eStrNone ? gUI->getUIStr(e.fStringId) : e.fText;
}

bool TAddPrinter2::isExpanded(int32 series) const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fExpanded[size_t(series)];
}

int32 TAddPrinter2::visibleCount() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  int32 count = 0;
  // With three series of 4, 2 and 5 models and only the second open, this gives 1 + 3 + 1 = 5.
  for (int32 s = 0; s < int32(fExpanded.size()); ++s) count += 1 + (fExpanded[size_t(s)] ? modelCount(s) : 0);
  return count;
}

TModelListItem TAddPrinter2::visibleItem(int32 index) const {
  std::lock_guard<std::mutex> hold(fStateLock);
  if (index < 0) return {};
  for (int32 s = 0; s < int32(fExpanded.size()); ++s) {
    // Each step uses up rows until index falls inside a series. With series 0 closed and series 1
    // open with two models, row 3 becomes 2, then 1, and gives {1, 1}.
    if (index == 0) return {s, -1};
    --index;
    if (!fExpanded[size_t(s)]) continue;
    if (index < modelCount(s)) return {s, index};
    index -= modelCount(s);
  }
  return {};
}

bool TAddPrinter2::okEnabled() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  return fOKEnabled;
}

TAddPrinterSettings TAddPrinter2::settings() const {
  std::lock_guard<std::mutex> hold(fStateLock);
  TAddPrinterSettings copy;
  std::memcpy(copy.fPrinterModel, fSettings->fPrinterModel, sizeof copy.fPrinterModel);
  copy.fDefaultPaperSize = fSettings->fDefaultPaperSize;
  copy.fLanguage = fSettings->fLanguage;
  copy.fResult = __atomic_load_n(&fSettings->fResult, __ATOMIC_ACQUIRE);
  return copy;
}

void TAddPrinter2::setResult(int32 result) {
  std::lock_guard<std::mutex> hold(fStateLock);
  // The release store pairs with an acquire load, so fResult can also be read without fStateLock.
  __atomic_store_n(&fSettings->fResult, result, __ATOMIC_RELEASE);
}

void TAddPrinter2::MessageReceived(BMessage* message) {
  switch (message->what) {
    case 1: setResult(1); return;
    case 2: setResult(2); return;
    case eMsgPaperA4:
    case eMsgPaperLetter: {
      std::lock_guard<std::mutex> hold(fStateLock);
      fSettings->fDefaultPaperSize = message->what == eMsgPaperA4 ? 26 : 2;
      return;
    }
    case eMsgLanguageEnglish:
    case eMsgLanguageGerman: {
      std::lock_guard<std::mutex> hold(fStateLock);
      fSettings->fLanguage = message->what == eMsgLanguageGerman ? 1000 : 0;
      return;
    }
    case eMsgModelSelected: break;
    default: BLooper::MessageReceived(message); return;
  }

  // A missing index counts as -1, which visibleItem turns into no item: OK goes off and no series
  // is toggled.
  const int32 index = message->GetInt32("index", -1);
  const TModelListItem item = visibleItem(index);
  if (item.fSeries >= 0 && !item.isHeading()) {
    {
      // The lock covers only the update. It is released before the presenter is called, since the
      // presenter may call back into methods that lock. Text too long for the field is cut and
      // still terminated.
      std::lock_guard<std::mutex> hold(fStateLock);
      std::snprintf(fSettings->fPrinterModel, sizeof fSettings->fPrinterModel, "%s",
                    modelText(item.fSeries, item.fModel));
      fOKEnabled = true;
    }
    if (fPresenter != nullptr) fPresenter->SetOKEnabled(true);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    fOKEnabled = false;
  }
  if (fPresenter != nullptr) fPresenter->SetOKEnabled(false);
  if (item.fSeries < 0) return;
  bool expanded;
  {
    std::lock_guard<std::mutex> hold(fStateLock);
    // Choosing a heading flips its series between open and closed.
    expanded = !fExpanded[size_t(item.fSeries)];
    fExpanded[size_t(item.fSeries)] = expanded;
  }
  if (fPresenter != nullptr) {
    fPresenter->SetExpanded(item.fSeries, expanded);
    fPresenter->DeselectAll();
  }
}

bool TAddPrinter2::QuitRequested() {
  setResult(2);
  if (fPresenter != nullptr) fPresenter->Hide();
  // False keeps the looper from ending itself; the window is only hidden and its state stays
  // readable until the owner deletes it.
  return false;
}
