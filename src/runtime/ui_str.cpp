// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/ui_str.h"

#include <cstring>

#include "platform/alert.h"
#include "platform/resources.h"
#include "platform/string.h"
#include "runtime/message_text.h"
#include "runtime/resource_mgr.h"

// Serves UI texts by id from string resources, caching each one in a per-language table on its
// first request. The constructor opens the resources and sizes both tables, getUIStr fills single
// entries under a lock, and the destructor frees them. The alert helpers draw their texts from the
// same table, while the message helpers below add the add-on's path and pass the lookup on.
TUIStr* gUI = nullptr;

namespace {
constexpr type_code kStringType = B_STRING_TYPE;  // 'CSTR'
}

TUIStr::TUIStr(UILanguage language) : fLanguage(language) {
  fRes = openOurResources();
  FJ_ASSERT(fRes);
  // The table grows in steps of ten while the next step's first id exists.
  fNumStrings = 60;
  while (fRes->HasResource(kStringType, fNumStrings)) fNumStrings += 10;
  // The trailing () nulls every slot, and null is what getUIStr reads as not loaded yet.
  engStrings = new BString*[size_t(fNumStrings)]();
  gerStrings = new BString*[size_t(fNumStrings)]();
}

TUIStr::~TUIStr() {
  FJ_ASSERT(fRes);
  delete fRes;
  fRes = nullptr;
  for (int32 i = 0; i < fNumStrings; i++) {
    delete engStrings[i];
    delete gerStrings[i];
  }
  delete[] engStrings;
  delete[] gerStrings;
  engStrings = gerStrings = nullptr;
}

const char* TUIStr::getUIStr(EUIStr id) {
  FJ_ASSERT(id >= 0 && id < fNumStrings);
  FJ_ASSERT(fLanguage == eEnglish || fLanguage == eGerman);
  BString** table = fLanguage == eEnglish ? engStrings : gerStrings;
  // The check and the fill share one lock, so two threads can't both create an entry and the
  // returned pointer stays good.
  std::lock_guard<std::mutex> guard(fFillLock);
  if (!table[id]) {
    size_t size = 0;
    // The language value doubles as the id offset: id 13 is resource 13 in English and 1013 in
    // German.
    const char* toReturn = static_cast<const char*>(fRes->LoadResource(kStringType, id + int32(fLanguage), &size));
    FJ_ASSERT(toReturn);
    // A text without its NUL ends at the resource's end.
    table[id] = new BString(toReturn, int32(strnlen(toReturn, size)));
  }
  return table[id]->String();
}

void showErrorAlert(TUIStr* ui, const char* text) {
  FJ_ASSERT(ui != nullptr);
  BAlert* alert = new BAlert("", text, ui->getUIStr(eStrErrorOK), nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
  alert->Go();
}

void showErrorAlert(TUIStr* ui, EUIStr textId) {
  FJ_ASSERT(ui != nullptr);
  showErrorAlert(ui, ui->getUIStr(textId));
}

std::string MessageText(TUIStr::UILanguage language, EMsgText id, std::initializer_list<std::string> args) {
  return MessageText(ourAddOnPath(), language, id, args);
}

std::string ErrorText(TUIStr::UILanguage language, int err) { return ErrorText(ourAddOnPath(), language, err); }

std::string StatusText(TUIStr::UILanguage language, status_t status) {
  // Zero means the status has no errno counterpart, so its own text is used.
  const int err = status_errno(status);
  return err != 0 ? ErrorText(language, err) : std::string(status_text(status));
}
