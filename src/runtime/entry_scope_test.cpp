// SPDX-License-Identifier: GPL-2.0-or-later
#include "runtime/entry_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

namespace {

// A printer folder whose model and language the job settings read.
class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ferljet-scope-XXXXXX";
    fDir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  // The caller gets a new node and must delete it or hand it to an owning scope. sizeof model
  // counts the closing NUL, so 12 bytes are stored for the 11 characters.
  BNode* newNode(int32 language) {
    auto* node = new BNode(fDir.c_str());
    const char model[] = "DeskJet 970";
    node->WriteAttr("Comments", B_ASCII_TYPE, 0, model, sizeof model);
    node->WriteAttr("UI Language", B_INT32_TYPE, 0, &language, sizeof language);
    return node;
  }
  static bool noneLeft() {
    return gPrinterAttrDir == nullptr && gMemMgr == nullptr && gJobSettings == nullptr && gUI == nullptr;
  }
  std::string fDir;
};

TEST_F(ScopeTest, MakesInOrderAndLeavesNothingOnEveryWayOut) {
  struct Case {
    const char* name;
    bool withMessage;
    bool throws;
  };
  const Case cases[] = {
      {"dialog settings, normal end", false, false},
      {"job message, normal end", true, false},
      {"job message, thrown out", true, true},
  };
  for (const Case& c : cases) {
    BMessage settings;
    settings.AddInt32(settings_key::kCopies, 2);
    try {
      // Nothing here deletes the node: with eOwnedNode the scope does so when it ends.
      TEntryScope call(newNode(TUIStr::eGerman), TEntryScope::eOwnedNode);
      ASSERT_NE(gPrinterAttrDir, nullptr) << c.name;
      call.makeMemMgr();
      ASSERT_NE(gMemMgr, nullptr) << c.name;
      if (c.withMessage) call.makeJobSettings(&settings);
      else call.makeJobSettings();
      ASSERT_NE(gJobSettings, nullptr) << c.name;
      EXPECT_STREQ(gJobSettings->getPrinterModel(), "DeskJet 970") << c.name;
      // The message carries 2 copies. The dialogs' form reads no message, so the field keeps its
      // initial 0.
      EXPECT_EQ(gJobSettings->getCopies(), c.withMessage ? 2 : 0) << c.name;
      call.makeUI();
      ASSERT_NE(gUI, nullptr) << c.name;
      EXPECT_EQ(gUI->fLanguage, TUIStr::eGerman) << c.name;  // from the job settings
      if (c.throws) throw std::runtime_error("leave early");
    } catch (const std::runtime_error&) { EXPECT_TRUE(c.throws) << c.name; }
    // The scope has ended here on both paths, because a throw destroys `call` before the handler
    // runs.
    EXPECT_TRUE(noneLeft()) << c.name;
  }
}

TEST_F(ScopeTest, ReplacedSettingsAreTheOnesDeleted) {
  {
    TEntryScope call(newNode(0), TEntryScope::eOwnedNode);
    call.makeJobSettings();
    // The print dialog replaces the job settings with its own.
    delete gJobSettings;
    // This constructor reads its attributes through gPrinterAttrDir, so it has to run while the
    // scope still holds the node.
    gJobSettings = new TJobSettings();
    call.makeUI();
    EXPECT_EQ(gUI->fLanguage, TUIStr::eEnglish);
  }
  EXPECT_TRUE(noneLeft());
}

TEST_F(ScopeTest, InnerScopeWithoutNodeKeepsTheCallersNode) {
  BNode* node = newNode(0);
  {
    // Ownership defaults to eBorrowedNode, so the scope's end only sets the global to null and the
    // node outlives it.
    TEntryScope outer(node);
    {
      TEntryScope inner;
      inner.makeMemMgr();
      inner.makeUI();  // no job settings: English
      EXPECT_EQ(gUI->fLanguage, TUIStr::eEnglish);
    }
    EXPECT_EQ(gMemMgr, nullptr);
    EXPECT_EQ(gUI, nullptr);
    EXPECT_EQ(gPrinterAttrDir, node);
  }
  EXPECT_EQ(gPrinterAttrDir, nullptr);
  delete node;  // borrowed: still the caller's
}

// Each death-test block runs in a child process, so the globals it sets don't reach this one. In
// the first block the memory manager comes after the later UI step. In the second, each scope
// makes only one step, so the order holds and the global that is already set has to stop it.
TEST_F(ScopeTest, MakingOutOfOrderIsAProgrammingError) {
  EXPECT_DEATH(
      {
        TEntryScope call;
        call.makeUI(TUIStr::eEnglish);
        call.makeMemMgr();
      },
      "next > fLast");
  EXPECT_DEATH(
      {
        TEntryScope first;
        first.makeMemMgr();
        TEntryScope second;
        second.makeMemMgr();
      },
      "gMemMgr == nullptr");
}

}  // namespace
