// SPDX-License-Identifier: GPL-2.0-or-later
// The localized UI string table: text n is 'CSTR' resource n in English and
// n + 1000 in German, loaded from the driver's resources on first use.
#pragma once

#include <mutex>

#include "platform/support_defs.h"

class BString;
class BResources;

class TUIStr {
 public:
  enum UILanguage { eEnglish = 0, eGerman = 1000 };

  explicit TUIStr(UILanguage language);
  ~TUIStr();
  TUIStr(const TUIStr&) = delete;
  TUIStr& operator=(const TUIStr&) = delete;

  // The text of string id (0 to 186) in the table's language; valid until
  // the table is destroyed.
  const char* getUIStr(int32 id);

  int32 fNumStrings = 0;
  BString** engStrings = nullptr;
  BString** gerStrings = nullptr;
  BResources* fRes = nullptr;
  UILanguage fLanguage = eEnglish;

 private:
  std::mutex fFillLock;  // window threads and the job thread fill at once
};

// The string table of the running entry point; null outside one.
extern TUIStr* gUI;

// The driver's error alert, the one every layer shows: no title, the text,
// one button with the table's "OK"; blocks until it is pressed.
void showErrorAlert(TUIStr* ui, const char* text);
// The same alert with text textId of ui.
void showErrorAlert(TUIStr* ui, int32 textId);
