// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/message_text.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/resources.h"
#include "runtime/resource_mgr.h"

namespace {

// The placeholders a text uses.
std::set<char> placeholders(const std::string& text) {
  std::set<char> found;
  // The bound is i + 1 < size() because size() - 1 would wrap round for an empty text; a lone % at
  // the end is skipped as well.
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.insert(text[i + 1]);
  return found;
}

// Looks each id up in the resource file before asking MessageText, which gives an answer even for
// a text it cannot read. The loops need the ids to run without gaps from 2000 to eMsgEnd - 1: the
// last pair is 2097 and 3097.
TEST(MessageText, EveryMessageHasBothLanguagesWithTheSamePlaceholders) {
  BResources res(ourAddOnPath());
  ASSERT_EQ(res.InitCheck(), B_OK);
  int same = 0;
  for (int32 id = 2000; id < eMsgEnd; ++id) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(res.HasResource(B_STRING_TYPE, id));
    ASSERT_TRUE(res.HasResource(B_STRING_TYPE, id + 1000));
    const std::string en = MessageText(TUIStr::eEnglish, EMsgText(id));
    const std::string de = MessageText(TUIStr::eGerman, EMsgText(id));
    EXPECT_FALSE(en.empty());
    // None of the three values holds a %, so a placeholder found here is one the filling left
    // behind.
    EXPECT_TRUE(placeholders(MessageText(TUIStr::eGerman, EMsgText(id), {"a", "b", "c"})).empty());
    // Adds 1 for a German text equal to the English one, so a text left untranslated makes the sum
    // checked below differ from 0.
    same += en == de;
  }
  // Each text is written once: the names end where the texts do.
  EXPECT_FALSE(res.HasResource(B_STRING_TYPE, eMsgEnd));
  EXPECT_FALSE(res.HasResource(B_STRING_TYPE, int32(eMsgEnd) + 1000));
  EXPECT_EQ(same, 0);
  // And both languages ask for the same values.
  for (int32 id = 2000; id < eMsgEnd; ++id) {
    size_t size = 0;
    const char* en = static_cast<const char*>(res.LoadResource(B_STRING_TYPE, id, &size));
    const char* de = static_cast<const char*>(res.LoadResource(B_STRING_TYPE, id + 1000, &size));
    // Sets are compared, so a language may name the values in another order or name one twice.
    EXPECT_EQ(placeholders(en), placeholders(de)) << id;
  }
}

TEST(MessageText, ValuesFillThePlaceholdersOnce) {
  struct Case {
    TUIStr::UILanguage language;
    EMsgText id;
    // Aggregate initialisation keeps the array behind each list alive as long as cases, so the
    // loop below can still read it.
    std::initializer_list<std::string> args;
    const char* text;
  } cases[] = {
      {TUIStr::eEnglish,
       eMsgCannotConnect,
       {"127.0.0.1:9", "connection refused"},
       "cannot connect to 127.0.0.1:9: connection refused"},
      {TUIStr::eGerman,
       eMsgCannotConnect,
       {"127.0.0.1:9", "Verbindung abgelehnt"},
       "keine Verbindung zu 127.0.0.1:9: Verbindung abgelehnt"},
      // A value that looks like a placeholder stays as it is.
      {TUIStr::eEnglish, eMsgFileExists, {"/tmp/%2.pcl"}, "/tmp/%2.pcl exists; it is not overwritten"},
      // A stem named twice.
      {TUIStr::eGerman,
       eMsgPagesWritten,
       {"3", "/p/job-1"},
       "3 Seiten geschrieben als /p/job-1-page-N.png (PCL in /p/job-1.pcl)"},
      // A value left out is empty.
      {TUIStr::eEnglish, eMsgCannotOpen, {"/dev/lp0"}, "cannot open /dev/lp0: "},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageText(c.language, c.id, c.args), c.text);
}

TEST(MessageText, ErrorsInTheJobsLanguage) {
  EXPECT_EQ(ErrorText(TUIStr::eEnglish, ECONNREFUSED), "connection refused");
  EXPECT_EQ(ErrorText(TUIStr::eGerman, ECONNREFUSED), "Verbindung abgelehnt");
  // A wrapped errno and the platform's own code for a full device must end in the same message.
  EXPECT_EQ(StatusText(TUIStr::eGerman, B_FROM_POSIX_ERROR(ENOSPC)), "auf dem Gerät ist kein Platz mehr frei");
  EXPECT_EQ(StatusText(TUIStr::eGerman, B_DEVICE_FULL), "auf dem Gerät ist kein Platz mehr frei");
  // Without a message of its own: the system's English text.
  EXPECT_EQ(ErrorText(TUIStr::eGerman, EDOM), status_text(B_FROM_POSIX_ERROR(EDOM)));
}

TEST(MessageText, AFileWithoutTheTextsStillSaysWhichMessage) {
  EXPECT_EQ(MessageText("/nonexistent/texts", TUIStr::eGerman, eMsgCannotOpen, {"/dev/lp0", "x"}),
            "message " + std::to_string(int32(eMsgCannotOpen)) + " /dev/lp0 x");
  // Without values nothing follows the number, not even a space: "message 2000".
  EXPECT_EQ(MessageText("", TUIStr::eEnglish, eMsgPortInUse), "message " + std::to_string(int32(eMsgPortInUse)));
}

}  // namespace
