// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/setup_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/kernel.h"
#include "platform/looper.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"

namespace {

// Tests the setup entry points and the saved defaults against printers created in a temporary
// settings folder. The fixture redirects the configuration folder and records alerts. Scripted
// factories replace the dialogs: they copy the record as the entry point filled it, let the test's
// script edit it and then answer, so a test can check what the dialog was offered as well as what
// came back. Window counters and checks for null globals show that each call tidied up after
// itself. Scripts and counters are globals shared by the tests, so a test sets those it relies on.
constexpr float kLeft = 9.63792f;  // A4
// Centres the 576 point print width on letter paper: (612 - 576) / 2 = 18.
constexpr float kLetterLeft = 18;
// A4 in points: 210 mm / 25.4 * 72 is about 595.28, and 297 mm gives about 841.89.
constexpr float kA4W = 595.27557f;
constexpr float kA4H = 841.88977f;

// A printer under a temporary settings folder, as the printing system
// leaves it before add_printer / config_page.
class SetupEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/ferljet-setup-XXXXXX";
    fRoot = mkdtemp(tmpl);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The flag is kept beside the text because a variable set to an empty value and one not set at
    // all must be restored differently.
    fOldConfig = old != nullptr ? old : "";
    fHadConfig = old != nullptr;
    // Must come before any printer is made, so that the folders land under the temporary root and
    // not in the user's own configuration.
    setenv("XDG_CONFIG_HOME", fRoot.c_str(), 1);
    fPrevAlerts = set_alert_presenter(&fAlerts);
  }
  void TearDown() override {
    // The factories are process-wide. Left in place, they would give the next test a dialog it did
    // not ask for.
    gPageSetupWindowFactory = nullptr;
    gPrintDialogWindowFactory = nullptr;
    gAddPrinterWindowFactory = nullptr;
    gAddPrinterWindowShow = nullptr;
    // fAlerts dies with the fixture, so the earlier presenter has to be back before that.
    set_alert_presenter(fPrevAlerts);
    if (fHadConfig) setenv("XDG_CONFIG_HOME", fOldConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(fRoot);
  }

  // Creates the printer's folder; model / paper left out when empty / 0.
  std::string MakePrinter(const char* name, const char* model, int32 paper, const char* transport = "Print To File") {
    BPath path;
    // The third argument is passed only here: the folder has to come into being, while the entry
    // points expect it to exist.
    EXPECT_EQ(printer_settings_path(name, &path, true), B_OK);
    BNode node(path.Path());
    text(node, "Printer Name", name);
    if (transport != nullptr) text(node, "transport", transport);
    if (model != nullptr && model[0] != '\0') text(node, "Comments", model);
    // With 0 no attribute is written, which is how a test gets a printer without a paper size.
    if (paper != 0) node.WriteAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper);
    return path.Path();
  }
  static void text(BNode& node, const char* attr, const char* value) {
    // The terminator is stored too, as save_setup does.
    node.WriteAttr(attr, B_ASCII_TYPE, 0, value, std::strlen(value) + 1);
  }
  static std::string readText(const std::string& folder, const char* attr) {
    BNode node(folder.c_str());
    char buf[300] = {};
    ssize_t n = node.ReadAttr(attr, B_ASCII_TYPE, 0, buf, sizeof buf - 1);
    // Built from the byte count, so a stored terminator stays in the string. Comparisons therefore
    // spell it out, as in std::string("Desk\0", 5).
    return n < 0 ? "<missing>" : std::string(buf, size_t(n));
  }
  static int32 readInt(const std::string& folder, const char* attr) {
    BNode node(folder.c_str());
    // An unlikely start value, so that a failed read shows up as a mismatch and does not pass for
    // a real 0.
    int32 v = -12345;
    node.ReadAttr(attr, B_INT32_TYPE, 0, &v, sizeof v);
    return v;
  }

  std::string fRoot;
  std::string fOldConfig;
  bool fHadConfig = false;
  // Collects the alerts so that tests can count them and read their text.
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevAlerts = nullptr;
};

// Dialog stand-ins: take the record, let the script edit it, answer, and
// release the entry point's semaphore as the windows do.
int gWindowsMade = 0;
// Counted in the destructor, so it shows that the window was really destroyed and not merely asked
// to quit.
int gWindowsClosed = 0;
// Copies taken before the script runs; they hold what the entry point offered, not what the script
// made of it.
TPageSetupSettings gPageSeen;
TPrintDialogSettings gPrintSeen;
// These stay set when a test ends, and some hold references to that test's locals. That does no
// harm because TearDown removes the factories that lead to them, and each test that installs a
// factory sets its own script.
std::function<void(TPageSetupSettings&)> gPageScript;
std::function<void(TPrintDialogSettings&)> gPrintScript;
std::function<void(TAddPrinterSettings&)> gAddScript;

// A looper without any interface; the tests never start its message loop, and closeWindow can
// still lock and quit it.
class ScriptedWindow : public BLooper {
 public:
  ScriptedWindow() { ++gWindowsMade; }
  ~ScriptedWindow() override { ++gWindowsClosed; }
};

// Answers before it even returns: the script edits the record, then the semaphore is released.
// runDialog's later acquire finds the count at 1 and does not block.
BLooper* scriptedPageWindow(TPageSetupSettings* s) {
  gPageSeen = *s;
  // Without a script, or with one that leaves fResult alone, the record keeps its 2 and the call
  // counts as cancelled.
  if (gPageScript) gPageScript(*s);
  auto* w = new ScriptedWindow;
  release_sem(gPageSettingsSemaphore);
  return w;
}

// Works like scriptedPageWindow, but on the print record and its own semaphore; releasing the
// other one would leave print_setup waiting.
BLooper* scriptedPrintWindow(TPrintDialogSettings* s) {
  gPrintSeen = *s;
  if (gPrintScript) gPrintScript(*s);
  auto* w = new ScriptedWindow;
  release_sem(gPrintDialogSemaphore);
  return w;
}

// Carries the record from the factory to the show function, which receives only the window.
TAddPrinterSettings* gAddRecord = nullptr;
// Releases no semaphore, since add_printer watches fResult; the answer is given later, in
// scriptedAddShow.
BLooper* scriptedAddWindow(TAddPrinterSettings* s) {
  gAddRecord = s;
  return new ScriptedWindow;
}
// Runs the script directly inside add_printer's show call, so the answer is there before the
// polling starts and the test never waits for a poll.
void scriptedAddShow(BLooper*) {
  if (gAddScript) gAddScript(*gAddRecord);
}

// Compares with a small tolerance, because values such as 792 - 50.4f do not come out exact in
// float.
void expectRect(const BRect& got, const BRect& want, const std::string& what) {
  EXPECT_FLOAT_EQ(got.left, want.left) << what;
  EXPECT_FLOAT_EQ(got.top, want.top) << what;
  EXPECT_FLOAT_EQ(got.right, want.right) << what;
  EXPECT_FLOAT_EQ(got.bottom, want.bottom) << what;
}

// The node is gone when this returns, so the answer must not depend on it. The caller deletes the
// message.
BMessage* runConfigPage(const std::string& folder, BMessage* in) {
  BNode node(folder.c_str());
  return config_page(&node, in);
}

BMessage* runConfigJob(const std::string& folder, BMessage* in) {
  BNode node(folder.c_str());
  return config_job(&node, in);
}

TEST_F(SetupEntry, PageSetupGeometryTable) {
  // The seen fields describe the record when the dialog opens; the fields after them describe the
  // answer.
  struct Case {
    const char* name;
    const char* model;
    int32 paperAttr;
    int32 inOrientation;  // 0: key absent
    int32 inPaper;        // 0: key absent
    int32 inSafe;         // -1: key absent
    std::function<void(TPageSetupSettings&)> user;
    bool seenLandscape, seenA4, seenSafe;
    int32 orientation, paperType, safe;
    BRect paper, printable;
  };
  // Flips both flags to keep them opposite, though page_setup reads only fLandscape afterwards.
  auto landscape = [](TPageSetupSettings& s) {
    s.fLandscape = true;
    s.fPortrait = false;
  };
  auto safe = [](TPageSetupSettings& s) { s.fTwoSidedSafeMargins = true; };
  // Rectangles are in points, 72 to the inch. On letter, the DeskJet 690 leaves 792 - 748.8 = 43.2
  // at the bottom, which is 0.6 inch, and the DeskJet 970 leaves 36. Safe margins put 50.4, or 0.7
  // inch, at top and bottom. In landscape the axes swap, so those margins move to the left and
  // right edges: 792 - 756 = 36 on the right.
  const Case cases[] = {
      {"A4 from the printer, OK at once", "DeskJet 970", 26, 0, 0, -1, nullptr, false, true, false, 1, 26, 0,
       BRect(0, 0, kA4W, kA4H), BRect(kLeft, 18, kLeft + 576, kA4H - 36)},
      {"A4 turned to landscape", "DeskJet 970", 26, 0, 0, -1, landscape, false, true, false, 2, 26, 0,
       BRect(0, 0, kA4H, kA4W), BRect(18, kLeft, kA4H - 36, kLeft + 576)},
      {"safe margins on, letter", "DeskJet 970", 2, 0, 0, -1, safe, false, false, false, 1, 2, 1, BRect(0, 0, 612, 792),
       BRect(kLetterLeft, 50.4f, kLetterLeft + 576, 792 - 50.4f)},
      {"0.6 inch bottom margin", "DeskJet 690", 2, 0, 0, -1, nullptr, false, false, false, 1, 2, 0,
       BRect(0, 0, 612, 792), BRect(kLetterLeft, 18, kLetterLeft + 576, 748.8f)},
      {"message keys win over the printer", "DeskJet 970", 26, 2, 2, 0, nullptr, true, false, false, 2, 2, 0,
       BRect(0, 0, 792, 612), BRect(18, kLetterLeft, 756, kLetterLeft + 576)},
      {"incoming safe margins kept without the box", "DeskJet 895", 2, 1, 0, 1, nullptr, false, false, true, 1, 2, 1,
       BRect(0, 0, 612, 792), BRect(kLetterLeft, 50.4f, kLetterLeft + 576, 741.6f)},
      {"landscape A4 with safe margins", "DeskJet 950", 26, 2, 0, 1, nullptr, true, true, true, 2, 26, 1,
       BRect(0, 0, kA4H, kA4W), BRect(50.4f, kLeft, kA4H - 50.4f, kLeft + 576)},
      {"unlisted model: 0.5 inch", "", 2, 0, 0, -1, nullptr, false, false, false, 1, 2, 0, BRect(0, 0, 612, 792),
       BRect(kLetterLeft, 18, kLetterLeft + 576, 756)},
  };
  gPageSetupWindowFactory = scriptedPageWindow;
  for (const Case& c : cases) {
    const std::string folder = MakePrinter("Office", c.model, c.paperAttr);
    BMessage in(FourCC("pset"));
    // A key is added only when the case names one; otherwise page_setup has to fall back to the
    // printer's attribute or its own default.
    if (c.inOrientation) in.AddInt32(settings_key::kOrientation, c.inOrientation);
    if (c.inPaper) in.AddInt32(settings_key::kPaperSizeType, c.inPaper);
    // Here -1 means absent, because 0 is a real value: safe margins switched off.
    if (c.inSafe >= 0) in.AddInt32(settings_key::kSafeMargins, c.inSafe);
    // A key page_setup does not know; it must survive into the answer.
    in.AddString("keep me", "yes");
    // The case's own edit comes first and the OK last, in the order a user would act.
    gPageScript = [&](TPageSetupSettings& s) {
      if (c.user) c.user(s);
      s.fResult = 1;
    };
    gWindowsMade = gWindowsClosed = 0;
    BMessage* out = runConfigPage(folder, &in);
    // Stops the test here on failure, since the checks below dereference the answer.
    ASSERT_NE(out, nullptr) << c.name;
    // The copy predates the script, so this is the cancelled state the record starts in.
    EXPECT_EQ(gPageSeen.fResult, 2) << c.name;
    EXPECT_EQ(gPageSeen.fLandscape, c.seenLandscape) << c.name;
    // For two booleans, unequal means that exactly one of them is set.
    EXPECT_NE(gPageSeen.fPortrait, gPageSeen.fLandscape) << c.name;
    EXPECT_EQ(gPageSeen.fA4, c.seenA4) << c.name;
    EXPECT_NE(gPageSeen.fUSLetter, gPageSeen.fA4) << c.name;
    EXPECT_EQ(gPageSeen.fTwoSidedSafeMargins, c.seenSafe) << c.name;
    EXPECT_EQ(out->what, FourCC("okok")) << c.name;
    EXPECT_EQ(out->GetInt32(settings_key::kOrientation, 0), c.orientation) << c.name;
    EXPECT_EQ(out->GetInt32(settings_key::kPaperSizeType, 0), c.paperType) << c.name;
    EXPECT_EQ(out->GetInt32(settings_key::kSafeMargins, -1), c.safe) << c.name;
    EXPECT_EQ(out->GetInt32(settings_key::kXRes, 0), 300) << c.name;
    EXPECT_EQ(out->GetInt32(settings_key::kYRes, 0), 300) << c.name;
    EXPECT_STREQ(out->GetString("keep me", ""), "yes") << c.name;
    expectRect(out->GetRect(settings_key::kPaperRect, BRect()), c.paper, c.name);
    expectRect(out->GetRect(settings_key::kPrintableRect, BRect()), c.printable, c.name);
    EXPECT_EQ(gWindowsMade, 1) << c.name;
    EXPECT_EQ(gWindowsClosed, 1) << c.name;
    delete out;
  }
  // The entry scope has to take its globals away again on return; the semaphore must be back at -1
  // as well.
  EXPECT_EQ(gMemMgr, nullptr);
  EXPECT_EQ(gUI, nullptr);
  EXPECT_EQ(gJobSettings, nullptr);
  EXPECT_EQ(gPrinterAttrDir, nullptr);
  EXPECT_EQ(gPageSettingsSemaphore, -1);
}

TEST_F(SetupEntry, CancelReturnsNullAndWritesNothing) {
  const std::string folder = MakePrinter("Office", "DeskJet 970", 2);
  // Counts the folder's entries so that a file left behind by a cancelled dialog would be noticed.
  const auto before = std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
  gPageSetupWindowFactory = scriptedPageWindow;
  gPrintDialogWindowFactory = scriptedPrintWindow;
  // The edits are there on purpose: a cancelled dialog must drop them even though the record was
  // changed.
  gPageScript = [](TPageSetupSettings& s) {
    s.fLandscape = true;
    s.fPortrait = false;
  };  // fResult stays 2
  gPrintScript = [](TPrintDialogSettings& s) { s.fCopies = 5; };
  BMessage in;
  gWindowsMade = gWindowsClosed = 0;
  EXPECT_EQ(runConfigPage(folder, &in), nullptr);
  EXPECT_EQ(runConfigJob(folder, &in), nullptr);
  EXPECT_EQ(gWindowsMade, 2);
  EXPECT_EQ(gWindowsClosed, 2);
  // Neither call may write into the caller's message, not even the defaults they looked up.
  EXPECT_TRUE(in.IsEmpty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), before);
  // Eleven characters and the terminator make 12; the attribute is unchanged.
  EXPECT_EQ(readText(folder, "Comments"), std::string("DeskJet 970\0", 12));
  EXPECT_EQ(gPrintDialogSemaphore, -1);
}

TEST_F(SetupEntry, PrintSetupRecordAndMessage) {
  // The marker for an absent key is -99, because -1 is a quality that really occurs.
  struct Case {
    const char* model;
    int32 inQuality;  // -99: absent
    int32 inReverse;  // -99: absent
    int32 autoDuplexer, quality, reverse;
  };
  // An absent quality becomes -1 and an absent reverse order 0. The duplexer default follows the
  // model: 1 for the PhotoSmart P1100 and DeskJet 970, 0 for the DeskJet 890 and 930.
  const Case cases[] = {
      {"PhotoSmart P1100", -99, -99, 1, -1, 0},
      {"DeskJet 970", 2, 1, 1, 2, 1},
      {"DeskJet 890", 0, 0, 0, 0, 0},
      {"DeskJet 930", -99, 1, 0, -1, 1},
  };
  gPrintDialogWindowFactory = scriptedPrintWindow;
  gPrintScript = [](TPrintDialogSettings& s) { s.fResult = 1; };
  for (const Case& c : cases) {
    const std::string folder = MakePrinter("Office", c.model, 2);
    BMessage in;
    if (c.inQuality != -99) in.AddInt32(settings_key::kQuality, c.inQuality);
    if (c.inReverse != -99) in.AddInt32(settings_key::kReverseOrder, c.inReverse);
    BMessage* out = runConfigJob(folder, &in);
    ASSERT_NE(out, nullptr) << c.model;
    EXPECT_EQ(gPrintSeen.fResult, 2);
    EXPECT_EQ(gPrintSeen.fUseAutoDuplexer, c.autoDuplexer) << c.model;
    EXPECT_EQ(gPrintSeen.fQuality, c.quality) << c.model;
    EXPECT_EQ(gPrintSeen.fReverseOrderEnabled, c.reverse) << c.model;
    EXPECT_FALSE(gPrintSeen.fDuplexEngaged);
    EXPECT_EQ(gPrintSeen.fCopies, 1);
    EXPECT_EQ(gPrintSeen.fFirstPage, 0);
    EXPECT_EQ(gPrintSeen.fLastPage, 2147483647);
    EXPECT_EQ(out->what, FourCC("okok"));
    // The fallback of 99 matches no expected value, so a missing key fails the check.
    EXPECT_EQ(out->GetInt32(settings_key::kQuality, 99), c.quality);
    EXPECT_EQ(out->GetInt32(settings_key::kUseAutoDuplexer, 99), c.autoDuplexer);
    delete out;
  }
  EXPECT_EQ(gJobSettings, nullptr);
  EXPECT_EQ(gMemMgr, nullptr);
}

TEST_F(SetupEntry, PrintSetupWritesTheRecordInOrder) {
  const std::string folder = MakePrinter("Office", "DeskJet 970", 2);
  gPrintDialogWindowFactory = scriptedPrintWindow;
  // Each value differs from what print_setup starts with on this model, for example copies 3
  // against 1 and useAutoDuplexer 0 against 1, so a field that was not copied back would show.
  gPrintScript = [](TPrintDialogSettings& s) {
    s.fResult = 1;
    s.fCopies = 3;
    s.fFirstPage = 2;
    s.fLastPage = 7;
    s.fDuplexEngaged = true;
    s.fQuality = 0;
    s.fUseAutoDuplexer = 0;
    s.fReverseOrderEnabled = 1;
  };
  BMessage in;
  BMessage* out = runConfigJob(folder, &in);
  ASSERT_NE(out, nullptr);
  const char* expected[] = {"first_page", "last_page",     "copies",         "reverseOrderEnabled",
                            "quality",    "duplexEngaged", "useAutoDuplexer"};
  const int32 values[] = {2, 7, 3, 1, 0, 1, 0};
  // The incoming message is empty, so the answer holds the seven keys print_setup writes and
  // nothing else.
  ASSERT_EQ(out->CountNames(B_ANY_TYPE), 7);
  for (int32 i = 0; i < 7; ++i) {
    const char* name = nullptr;
    type_code type = 0;
    // Looks fields up by position, which ties the test to the order of the setters in print_setup.
    ASSERT_EQ(out->GetInfo(B_ANY_TYPE, i, &name, &type), B_OK);
    EXPECT_STREQ(name, expected[i]);
    EXPECT_EQ(type, B_INT32_TYPE);
    EXPECT_EQ(out->GetInt32(expected[i], -1), values[i]) << expected[i];
  }
  delete out;
}

TEST_F(SetupEntry, WithoutDialogsTheIncomingSettingsAreAnswered) {
  const std::string folder = MakePrinter("Office", "DeskJet 970", 26);
  // No factory is installed in this test, so runDialog takes its branch without a window and
  // accepts the prepared record.
  BMessage in;
  in.AddInt32(settings_key::kOrientation, 2);
  in.AddInt32(settings_key::kQuality, 0);
  testing::internal::CaptureStderr();
  BMessage* page = runConfigPage(folder, &in);
  // Gets the same message as the call before, which works because page_setup changes a copy.
  BMessage* job = runConfigJob(folder, &in);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(page, nullptr);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(page->GetInt32(settings_key::kOrientation, 0), 2);
  // The message names no paper, so 26 comes from the printer's attribute.
  EXPECT_EQ(page->GetInt32(settings_key::kPaperSizeType, 0), 26);
  EXPECT_EQ(job->GetInt32(settings_key::kQuality, -5), 0);
  EXPECT_EQ(job->GetInt32(settings_key::kCopies, 0), 1);
  EXPECT_EQ(job->GetInt32(settings_key::kLastPage, 0), 2147483647);
  // Each entry point has to leave its own note on the error stream, since the user saw no dialog.
  EXPECT_NE(err.find("page settings"), std::string::npos) << err;
  EXPECT_NE(err.find("job settings"), std::string::npos) << err;
  delete page;
  delete job;
}

TEST_F(SetupEntry, BadPrinterNodesAreRefused) {
  BMessage in;
  testing::internal::CaptureStderr();
  // A null node fails in readPrinterName, before any folder is opened or any global is made.
  EXPECT_EQ(config_page(nullptr, &in), nullptr);
  EXPECT_EQ(config_job(nullptr, &in), nullptr);
  EXPECT_EQ(default_settings(nullptr), nullptr);
  // A name the printing system wrote that is not a plain folder name.
  const std::string folder = MakePrinter("Office", "DeskJet 970", 2);
  BNode node(folder.c_str());
  // This name reads without trouble, so the refusal has to come from openPrinterFolder.
  text(node, "Printer Name", "../escape");
  EXPECT_EQ(config_page(&node, &in), nullptr);
  EXPECT_EQ(config_job(&node, &in), nullptr);
  // Readable and of the right length, but neither 2 nor 26, so the value check is what refuses it.
  const int32 bogus = 7;
  node.WriteAttr("paper size", B_INT32_TYPE, 0, &bogus, sizeof bogus);
  EXPECT_EQ(default_settings(&node), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Printer Name"), std::string::npos) << err;
  EXPECT_NE(err.find("paper size"), std::string::npos) << err;
  // Both refusals come before the entry scope is created, so no global may have appeared.
  EXPECT_EQ(gMemMgr, nullptr);
  EXPECT_EQ(gPrinterAttrDir, nullptr);
}

TEST_F(SetupEntry, DefaultSettingsTable) {
  struct Case {
    int32 paper;
    BRect paperRect, printable;
  };
  // The side margins are a plain 18 here, not the centred 576 point width of page_setup: on A4 the
  // printable width is 595.28 - 36, about 559.28. The bottom keeps 36, so letter ends at 792 - 36
  // = 756.
  const Case cases[] = {
      {2, BRect(0, 0, 612, 792), BRect(18, 18, 594, 756)},
      {26, BRect(0, 0, kA4W, kA4H), BRect(18, 18, kA4W - 18, kA4H - 36)},
  };
  for (const Case& c : cases) {
    const std::string folder = MakePrinter("Office", "DeskJet 970", c.paper);
    BNode node(folder.c_str());
    BMessage* msg = default_settings(&node);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->what, 0u);
    // Two rectangles and two resolutions; a fifth key would be one the function is not expected to
    // give.
    EXPECT_EQ(msg->CountNames(B_ANY_TYPE), 4);
    EXPECT_FALSE(msg->HasData(settings_key::kOrientation, B_ANY_TYPE));
    expectRect(msg->GetRect(settings_key::kPaperRect, BRect()), c.paperRect, "paper");
    expectRect(msg->GetRect(settings_key::kPrintableRect, BRect()), c.printable, "printable");
    EXPECT_EQ(msg->GetInt32(settings_key::kXRes, 0), 300);
    EXPECT_EQ(msg->GetInt32(settings_key::kYRes, 0), 300);
    delete msg;
  }
}

TEST_F(SetupEntry, SaveSetupAttributes) {
  struct Case {
    const char* transport;  // null: none
    bool ok;
    bool serial;
    int alerts;
  };
  // Only the exact name "Serial Port" brings the line settings; the near misses "Serial Port2" and
  // "Serial" are accepted as transports without them. No transport at all fails with one alert.
  const Case cases[] = {
      {"Serial Port", true, true, 0}, {"Parallel Port", true, false, 0}, {"Serial Port2", true, false, 0},
      {"Serial", true, false, 0},     {nullptr, false, false, 1},
  };
  for (const Case& c : cases) {
    // The presenter keeps its records from row to row, so the count has to start again from zero.
    fAlerts.Clear();
    const std::string folder = MakePrinter("Desk", nullptr, 0, c.transport);
    EXPECT_EQ(save_setup("Desk", "DeskJet 895", 26, 1000), c.ok) << (c.transport ? c.transport : "-");
    // The first four are written whatever follows.
    EXPECT_EQ(readText(folder, "Comments"), std::string("DeskJet 895\0", 12));
    EXPECT_EQ(readText(folder, "Printer Name msg"), std::string("Desk\0", 5));
    EXPECT_EQ(readInt(folder, "paper size"), 26);
    EXPECT_EQ(readInt(folder, "UI Language"), 1000);
    const char* serialAttrs[][2] = {{"_serial/DataRate", "57600"},
                                    {"_serial/StopBits", "1"},
                                    {"_serial/DataBits", "8"},
                                    {"_serial/Parity", "No"},
                                    {"_serial/FlowControl", "No"}};
    for (auto& a : serialAttrs) {
      // Rows that are not serial must lack the attributes altogether, not hold empty ones.
      const std::string want = c.serial ? std::string(a[1], std::strlen(a[1]) + 1) : "<missing>";
      EXPECT_EQ(readText(folder, a[0]), want) << a[0];
    }
    // Has to stop on a mismatch, because the first record is read next.
    ASSERT_EQ(int(fAlerts.Count()), c.alerts);
    if (c.alerts) {
      const auto rec = fAlerts.Records()[0].request;
      EXPECT_EQ(rec.title, "");
      EXPECT_EQ(rec.text, "Printer does not have an associated transport so add printer will be cancelled.");
      ASSERT_EQ(rec.buttons.size(), 1u);
      EXPECT_EQ(rec.buttons[0], "OK");
    }
    // The rows share one printer name. Without this, the serial attributes of the first row would
    // still be there for the second.
    std::filesystem::remove_all(folder);
  }
  // No folder: false, silently.
  fAlerts.Clear();
  // One name has no folder and the other is not a plain folder name; both end before the transport
  // check that raises the alert.
  EXPECT_FALSE(save_setup("Nobody", "DeskJet 895", 2, 0));
  EXPECT_FALSE(save_setup("../x", "DeskJet 895", 2, 0));
  EXPECT_EQ(fAlerts.Count(), 0u);
  // The table made for the alert when gUI is null must not stay behind as the global.
  EXPECT_EQ(gUI, nullptr);
}

TEST_F(SetupEntry, AddPrinterOutcomes) {
  struct Case {
    const char* name;
    const char* transport;
    int32 result;  // what the window answers
    bool added;
  };
  // In the last row the user accepts, yet the call fails because the printer has no transport.
  const Case cases[] = {
      {"chosen on a serial printer", "Serial Port", 1, true},
      {"cancelled", "Serial Port", 2, false},
      {"no transport", nullptr, 1, false},
  };
  gAddPrinterWindowFactory = scriptedAddWindow;
  gAddPrinterWindowShow = scriptedAddShow;
  for (const Case& c : cases) {
    fAlerts.Clear();
    const std::string folder = MakePrinter("Studio", nullptr, 0, c.transport);
    // Becomes 0 once the script has run, so the check below proves both that the window was shown
    // and that the record started as open.
    int32 seenResult = -1;
    gAddScript = [&](TAddPrinterSettings& s) {
      seenResult = s.fResult;
      std::snprintf(s.fPrinterModel, sizeof s.fPrinterModel, "PhotoSmart P1100");
      s.fDefaultPaperSize = 26;
      s.fLanguage = 1000;
      // Stored last and with release order, so that add_printer sees the model, paper and language
      // once it sees the answer.
      __atomic_store_n(&s.fResult, c.result, __ATOMIC_RELEASE);
    };
    gWindowsMade = gWindowsClosed = 0;
    // An array, because add_printer takes a non-const pointer and hands the same one back.
    char name[] = "Studio";
    char* got = add_printer(name);
    EXPECT_EQ(seenResult, 0) << c.name;
    // Compares addresses, not text: success returns the caller's own buffer.
    EXPECT_EQ(got, c.added ? name : nullptr) << c.name;
    EXPECT_EQ(gWindowsMade, 1) << c.name;
    EXPECT_EQ(gWindowsClosed, 1) << c.name;
    EXPECT_EQ(gUI, nullptr) << c.name;
    // Differs from added in the row without a transport: save_setup writes the model before it
    // finds the transport missing, so the attribute is there although the call returns null.
    const bool written = c.result == 1;
    EXPECT_EQ(readText(folder, "Comments"), written ? std::string("PhotoSmart P1100\0", 17) : "<missing>") << c.name;
    EXPECT_EQ(readText(folder, "_serial/DataRate"), c.added ? std::string("57600\0", 6) : "<missing>") << c.name;
    EXPECT_EQ(fAlerts.Count(), c.transport == nullptr ? 1u : 0u) << c.name;
    std::filesystem::remove_all(folder);
  }
  // Without an add printer window: a clear message, nothing written.
  gAddPrinterWindowFactory = nullptr;
  const std::string folder = MakePrinter("Studio", nullptr, 0);
  char name[] = "Studio";
  testing::internal::CaptureStderr();
  EXPECT_EQ(add_printer(name), nullptr);
  // A null name is refused before the factory is looked at, so it gets a different note from the
  // call above.
  EXPECT_EQ(add_printer(nullptr), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  // The word comes from the note that advises giving the model on the command line.
  EXPECT_NE(err.find("model"), std::string::npos) << err;
  EXPECT_EQ(readText(folder, "Comments"), "<missing>");
}

TEST_F(SetupEntry, PrinterDefaultsRoundTripAndDamage) {
  const std::string folder = MakePrinter("Office", "DeskJet 970", 2);
  // Filled beforehand, so that the empty text afterwards shows the function cleared it.
  char why[128] = "x";
  // Nothing has been saved yet: the answer is null without an explanation, unlike the damaged file
  // further down.
  EXPECT_EQ(load_printer_defaults("Office", why, sizeof why), nullptr);
  EXPECT_STREQ(why, "");
  BMessage settings(FourCC("okok"));
  settings.AddInt32(settings_key::kCopies, 4);
  settings.AddRect(settings_key::kPaperRect, BRect(0, 0, 612, 792));
  ASSERT_EQ(save_printer_defaults("Office", settings), B_OK);
  BMessage* back = load_printer_defaults("Office", why, sizeof why);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->what, FourCC("okok"));
  EXPECT_EQ(back->GetInt32(settings_key::kCopies, 0), 4);
  delete back;
  // The rename has to have used up the temporary file.
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + kPrinterDefaultsFile + ".new"));

  {
    // The inner block closes the stream, so the bad contents are on file before the next load
    // reads them.
    std::ofstream damaged(folder + "/" + kPrinterDefaultsFile, std::ios::binary | std::ios::trunc);
    damaged << "not a message";
  }
  EXPECT_EQ(load_printer_defaults("Office", why, sizeof why), nullptr);
  EXPECT_NE(std::string(why).find("damaged"), std::string::npos);
  // A name that is not a plain folder name is refused on loading and on saving, before any file is
  // opened.
  EXPECT_EQ(load_printer_defaults("../Office", why, sizeof why), nullptr);
  EXPECT_NE(save_printer_defaults("../Office", settings), B_OK);
}

}  // namespace
