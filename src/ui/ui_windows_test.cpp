// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "event_log.h"
#include "imaging/print_guru.h"
#include "job/setup_entry.h"
#include "platform/alert.h"
#include "platform/kernel.h"
#include "platform/message.h"
#include "platform/roster.h"
#include "platform/storage.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"
#include "ui/add_printer_window.h"
#include "ui/info_window.h"
#include "ui/page_setup_window.h"
#include "ui/print_dialog_window.h"
#include "ui/ui_loader.h"

// The windows' strings and pictures come from this program's resources.
extern "C" __attribute__((visibility("default"), used, weak)) const uint32 FerlJet20MagicCookie = FourCC("FJ20");

namespace {

// Every presenter call as one line, e.g. "buttons 0", "feedback 7".
TEventLog gLog;
// The looper the fake alignment wizard was last asked to reply to. Tests put it back to null to
// show that a later Align message did not reach the wizard.
BLooper* gWizardLooper = nullptr;
// The answer the fake wizard gives. False plays the case where no wizard window can be shown, so
// the dialog has to finish the alignment step by itself.
bool gWizardOpens = true;

// Show returns at once and ignores the window, so nothing happens by itself afterwards: a test
// plays the user by sending the message codes and reads the presenter calls back from gLog.
class PageSetupRecorder : public TPageSetupPresenter {
 public:
  void Show(TPageSetupWindow&) override { gLog.add("show"); }
  void InvalidateThumbnail() override { gLog.add("thumbnail"); }
  void SetButtonsEnabled(bool on) override { gLog.add(on ? "buttons 1" : "buttons 0"); }
  void Beep() override { gLog.add("beep"); }
  void GraphicFeedback(uint32 what) override { gLog.add("feedback " + std::to_string(what)); }
  void Quit() override { gLog.add("quit"); }
};

class PrintDialogRecorder : public TPrintDialogPresenter {
 public:
  void Show(TPrintDialogWindow&) override { gLog.add("show"); }
  void SetButtonsEnabled(bool on) override { gLog.add(on ? "buttons 1" : "buttons 0"); }
  void InvalidateQualityPicture() override { gLog.add("quality"); }
  void InvalidatePageOrderPicture() override { gLog.add("order"); }
  void SetPageRangeFromOn() override { gLog.add("from on"); }
  void SetCopiesText(const char* text) override { gLog.add(std::string("copies ") + text); }
  void Beep() override { gLog.add("beep"); }
  void GraphicFeedback(uint32 what) override { gLog.add("feedback " + std::to_string(what)); }
  void Quit() override { gLog.add("quit"); }
};

class AddPrinterRecorder : public TAddPrinterPresenter {
 public:
  void Show(TAddPrinter2&) override { gLog.add("show"); }
  void SetOKEnabled(bool on) override { gLog.add(on ? "ok 1" : "ok 0"); }
  void SetExpanded(int32 series, bool on) override {
    gLog.add("expand " + std::to_string(series) + (on ? " 1" : " 0"));
  }
  void DeselectAll() override { gLog.add("deselect"); }
  void Hide() override { gLog.add("hide"); }
  void Quit() override { gLog.add("quit"); }
};

class InfoRecorder : public TInfoPresenter {
 public:
  void Show(HelloWindow&) override { gLog.add("show"); }
  void Beep() override { gLog.add("beep"); }
  void GraphicFeedback(uint32 what) override { gLog.add("feedback " + std::to_string(what)); }
  void Quit() override { gLog.add("quit"); }
};

// The table starts zeroed, so the entries not set here stay null, which means "not provided". Each
// factory returns a new object because the window deletes its presenter after Quit; a shared one
// would be deleted twice.
TFerlJetUIPresenters RecordingTable() {
  TFerlJetUIPresenters t = {};
  t.fSize = sizeof t;
  t.makePageSetupPresenter = []() -> TPageSetupPresenter* { return new PageSetupRecorder; };
  t.makePrintDialogPresenter = []() -> TPrintDialogPresenter* { return new PrintDialogRecorder; };
  t.makeAddPrinterPresenter = []() -> TAddPrinterPresenter* { return new AddPrinterRecorder; };
  t.makeInfoPresenter = []() -> TInfoPresenter* { return new InfoRecorder; };
  // A lambda without captures converts to the plain function pointer the table needs. That is why
  // the looper and the answer are kept in globals and not in the fixture.
  t.openAlignmentWizard = [](BLooper* reply) {
    gWizardLooper = reply;
    return gWizardOpens;
  };
  return t;
}
const TFerlJetUIPresenters gRecordingTable = RecordingTable();

// The globals a dialog finds when its entry point has made them.
class Windows : public ::testing::Test {
 protected:
  // Builds the state the windows expect before any is made: a printer folder as the owned node,
  // then the memory manager, then the English string table. The log and the wizard globals outlive
  // a test, so they are reset here.
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ferljet-uiwin-XXXXXX";
    fFolder = mkdtemp(tmpl);
    fCall.emplace(new BNode(fFolder.c_str()), TEntryScope::eOwnedNode);
    fCall->makeMemMgr();
    fCall->makeUI(TUIStr::eEnglish);
    gLog.clear();
    gWizardLooper = nullptr;
    gWizardOpens = true;
    setWindowPresenters(&gRecordingTable);
    // Records the launch request instead of starting a program. Each entry is the type, a space
    // and the first argument, for example "text/html " followed by an address. The lock is needed
    // because a window may launch from its own message thread.
    fPreviousLauncher = set_roster_launcher([this](const std::string& type, const std::vector<std::string>& args) {
      std::lock_guard<std::mutex> hold(fLaunchLock);
      fLaunched.push_back(type + " " + (args.empty() ? "" : args[0]));
      return B_OK;
    });
  }
  void TearDown() override {
    // The recording launcher captures this fixture, so the previous one has to be back before the
    // fixture is destroyed.
    set_roster_launcher(fPreviousLauncher);
    restoreWindowPresenters();
    // SetModel's settings come after the scope's string table: the test's own.
    delete gJobSettings;
    gJobSettings = nullptr;
    // The scope owns the node of the temporary folder, so it is ended before that folder is
    // deleted.
    fCall.reset();
    std::filesystem::remove_all(fFolder);
  }
  // Makes the given model the current printer. The attribute is written first, including its
  // terminating zero, and the job settings are built after it, so they cannot be based on the
  // model before. May be called repeatedly in a test: the old settings are deleted each time, and
  // deleting null after a print dialog has removed them does nothing.
  void SetModel(const char* model) {
    gPrinterAttrDir->WriteAttr("Comments", B_ASCII_TYPE, 0, model, std::strlen(model) + 1);
    delete gJobSettings;
    gJobSettings = new TJobSettings();
  }
  // Handles one message the way the window thread does, holding the lock.
  static void Send(BLooper* window, BMessage message) {
    // Runs the handler on the test's thread, so its effects on the record, the log and the
    // semaphore are complete when Send returns and can be checked without waiting. PostMessage
    // gives no such guarantee.
    window->Lock();
    window->MessageReceived(&message);
    window->Unlock();
  }
  static void Send(BLooper* window, uint32 what) { Send(window, BMessage(what)); }
  static BMessage Text(uint32 what, const char* text) {
    BMessage m(what);
    m.AddString("text", text);
    return m;
  }
  // Quit is called with the looper locked and ends the window, so there is no Unlock after it and
  // the pointer must not be used again.
  static void Close(BLooper* window) {
    window->Lock();
    window->Quit();
  }
  // Waits up to 5,000,000 microseconds, that is 5 seconds, and takes one count when it succeeds.
  // Released followed by NotReleased therefore proves that the semaphore was released exactly
  // once.
  static bool Released(sem_id sem) { return acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 5000000) == B_OK; }
  // A timeout of 0 polls without waiting, so this is meaningful only once the action that might
  // release the semaphore has finished, as it has after Send.
  static bool NotReleased(sem_id sem) { return acquire_sem_etc(sem, 1, B_RELATIVE_TIMEOUT, 0) != B_OK; }
  // Returns a copy made under the lock, so the caller can go through it while a window thread may
  // still be adding entries.
  std::vector<std::string> Launched() {
    std::lock_guard<std::mutex> hold(fLaunchLock);
    return fLaunched;
  }

  std::string fFolder;
  // Optional so that SetUp can create the scope once the folder exists and TearDown can end it at
  // a fixed point, before the folder is removed.
  std::optional<TEntryScope> fCall;
  std::mutex fLaunchLock;
  std::vector<std::string> fLaunched;
  BRosterLauncher fPreviousLauncher;
};

// A stored position is kept when the top-left or the bottom-right corner of the moved frame is on
// the screen; otherwise the window is centred. With a 350 x 287 frame, (-100, -50) puts the
// bottom-right at (250, 237), which is on screen. (-400, -300) puts it at (-50, -13), so both
// corners are off and the window is centred.
TEST(DialogPlacement, Table) {
  const BRect frame(100, 100, 450, 387);  // 350 x 287
  const BRect screen(0, 0, 1023, 767);
  struct Case {
    const char* name;
    bool stored;
    BPoint point;
    BPoint expected;
  };
  // Centre: 1023 * 0.5 - 350 / 2 = 336.5, 767 * 0.5 - 287 / 2 = 240.5.
  const Case cases[] = {
      {"nothing stored: centred", false, BPoint(10, 10), BPoint(336.5f, 240.5f)},
      {"stored on screen", true, BPoint(40, 60), BPoint(40, 60)},
      {"top-left off, bottom-right on", true, BPoint(-100, -50), BPoint(-100, -50)},
      {"both corners off: centred", true, BPoint(3000, 2000), BPoint(336.5f, 240.5f)},
      {"far left and up: centred", true, BPoint(-400, -300), BPoint(336.5f, 240.5f)},
  };
  for (const Case& c : cases) {
    const BPoint got = dialogPlacement(frame, c.stored, c.point, screen);
    EXPECT_FLOAT_EQ(got.x, c.expected.x) << c.name;
    EXPECT_FLOAT_EQ(got.y, c.expected.y) << c.name;
  }
  // Odd sizes use integer halves of the rounded-up size.
  const BPoint odd = dialogPlacement(BRect(0, 0, 10.5f, 20.2f), false, BPoint(), BRect(0, 0, 100, 100));
  EXPECT_FLOAT_EQ(odd.x, 50 - 5);   // ceil(10.5) = 11, 11 / 2 = 5
  EXPECT_FLOAT_EQ(odd.y, 50 - 10);  // ceil(20.2) = 21, 21 / 2 = 10
}

TEST(PageSetupThumbnail, Table) {
  struct Case {
    const char* name;
    const char* model;
    bool a4, landscape, safe;
    float scale;
    BRect paper, printable;  // before centring
  };
  // A4 in points: 210 mm / 25.4 * 72 = 595.2756 and 297 mm / 25.4 * 72 = 841.8898.
  const float a4w = 595.2756f, a4h = 841.8898f;
  const Case cases[] = {
      {"landscape A4 with safe margins", "DeskJet 970", true, true, true, 160.0f / 841, BRect(0, 0, a4h, a4w),
       BRect(50.4f, 18, a4h - 50.4f, a4w - 18)},
      {"0.6 inch model, letter", "DeskJet 690", false, false, false, 170.0f / 792, BRect(0, 0, 612, 792),
       BRect(18, 18, 594, 792 - 43.2f)},
      {"970, letter", "DeskJet 970", false, false, false, 170.0f / 792, BRect(0, 0, 612, 792), BRect(18, 18, 594, 756)},
      {"safe margins without the box", "DeskJet 895", false, false, true, 170.0f / 792, BRect(0, 0, 612, 792),
       BRect(18, 50.4f, 594, 792 - 50.4f)},
      {"portrait A4: height truncated", "", true, false, false, 170.0f / 841, BRect(0, 0, a4w, a4h),
       BRect(18, 18, a4w - 18, a4h - 36)},
  };
  for (const Case& c : cases) {
    TPageSetupSettings s;
    // The record keeps paper and orientation as pairs of opposite flags, so both flags of a pair
    // are set to keep it consistent.
    s.fA4 = c.a4;
    s.fUSLetter = !c.a4;
    s.fLandscape = c.landscape;
    s.fPortrait = !c.landscape;
    s.fTwoSidedSafeMargins = c.safe;
    const TPageSetupThumbnail t = pageSetupThumbnail(s, c.model);
    EXPECT_FLOAT_EQ(t.fScale, c.scale) << c.name;
    // The paper rectangle starts at (0, 0), so its right and bottom edges are also its width and
    // height.
    const float w = c.paper.right, h = c.paper.bottom;
    // The centre is half the scaled paper size. For portrait letter the scale is 170 / 792, which
    // gives 612 * 170 / 792 / 2, about 65.68, across and 85 down.
    EXPECT_FLOAT_EQ(t.fCentre.x, c.scale * w / 2) << c.name;
    EXPECT_FLOAT_EQ(t.fCentre.y, c.scale * h / 2) << c.name;
    // Both rectangles are moved so that the origin lies at the middle of the paper, using halves
    // cut to whole numbers. For portrait A4, 595.2756 / 2 = 297.64 gives a shift of -297, so the
    // paper runs from -297 to 298.2756.
    const float dx = -std::trunc(w / 2), dy = -std::trunc(h / 2);
    EXPECT_FLOAT_EQ(t.fPaper.left, dx) << c.name;
    EXPECT_FLOAT_EQ(t.fPaper.bottom, h + dy) << c.name;
    // The printable edges are sums of rounded floats, and the test may add them in another order
    // than the code does, so a small difference is allowed here.
    EXPECT_NEAR(t.fPrintable.left, c.printable.left + dx, 1e-3) << c.name;
    EXPECT_NEAR(t.fPrintable.top, c.printable.top + dy, 1e-3) << c.name;
    EXPECT_NEAR(t.fPrintable.right, c.printable.right + dx, 1e-3) << c.name;
    EXPECT_NEAR(t.fPrintable.bottom, c.printable.bottom + dy, 1e-3) << c.name;
  }
}

// A number field holds at most three digits. Text that is selected will be replaced by the key, so
// a fourth digit passes when at least one character is selected. Editing and navigation keys pass
// whatever the length, and so does any key typed with the command modifier or aimed at another
// view.
TEST(NumberFieldKeys, Table) {
  struct Case {
    const char* name;
    ENumberField target;
    int32 modifiers;
    const char* bytes;
    // The length of the text already in the field and the number of its characters that are
    // selected, both as they are before the key is applied.
    int32 length, selected;
    bool passes;
  };
  const Case cases[] = {
      {"digit into an empty field", eCopiesField, 0, "5", 0, 0, true},
      {"third digit", eFromPageField, 0, "9", 2, 0, true},
      {"fourth digit", eToPageField, 0, "9", 3, 0, false},
      {"fourth digit over a selection", eCopiesField, 0, "9", 3, 1, true},
      {"letter", eCopiesField, 0, "a", 0, 0, false},
      {"punctuation", eFromPageField, 0, "-", 0, 0, false},
      {"space", eToPageField, 0, " ", 0, 0, false},
      {"backspace when full", eCopiesField, 0, "\b", 3, 0, true},
      {"tab", eCopiesField, 0, "\t", 3, 0, true},
      {"enter", eCopiesField, 0, "\n", 3, 0, true},
      {"left arrow", eCopiesField, 0, "\x1c", 3, 0, true},
      {"down arrow", eCopiesField, 0, "\x1f", 3, 0, true},
      {"delete", eCopiesField, 0, "\x7f", 3, 0, true},
      {"command shortcut", eCopiesField, 0x2, "a", 3, 0, true},
      {"other modifiers do not help", eCopiesField, 0x1, "a", 0, 0, false},
      {"another view", eNotANumberField, 0, "a", 9, 0, true},
      {"no bytes", eCopiesField, 0, nullptr, 3, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(numberFieldKeyPasses(c.target, c.modifiers, c.bytes, c.length, c.selected), c.passes) << c.name;
    // The same case again through the overload that takes the key message itself. A null bytes
    // pointer becomes a message without the "bytes" field, which has to pass as well.
    BMessage keyDown(FourCC("_KYD"));
    keyDown.AddInt32("modifiers", c.modifiers);
    if (c.bytes) keyDown.AddString("bytes", c.bytes);
    EXPECT_EQ(numberFieldKeyPasses(c.target, keyDown, c.length, c.selected), c.passes) << c.name;
  }
}

TEST(NumberFieldValue, ParsesLikeStrtol) {
  // Leading blanks are skipped, reading stops at the first character that is not a digit, and text
  // without a leading number gives 0. A value too large for an int32 ends at 2147483647 and does
  // not wrap round.
  const std::pair<const char*, int32> cases[] = {
      {"", 0}, {"abc", 0}, {"12", 12}, {" 7", 7}, {"5x", 5}, {"-3", -3}, {"99999999999", 2147483647},
  };
  for (auto& [text, value] : cases) EXPECT_EQ(numberFieldValue(text), value) << text;
  // A null pointer counts as an empty text.
  EXPECT_EQ(numberFieldValue(nullptr), 0);
}

TEST_F(Windows, PageSetupRecordFollowsTheControls) {
  SetModel("DeskJet 970");
  // Created with a count of 0, so an acquire succeeds only after the window has released it. The
  // window reaches the semaphore through this global, so it has to exist before the window does.
  gPageSettingsSemaphore = create_sem(0, "pageSetupSemaphore");
  TPageSetupSettings record;
  // The constructor shows the window itself, so "show" is in the log without a call to Show here.
  // It also makes gPrintGuru, which goes away again when the window closes.
  auto* window = new TPageSetupWindow(&record);
  EXPECT_EQ(gLog.count("show"), 1);
  EXPECT_NE(gPrintGuru, nullptr);
  EXPECT_STREQ(window->Title(), "FerlJet Page Setup");
  EXPECT_TRUE(window->hasSafeMarginsCheckBox());
  Send(window, eMsgA4);
  Send(window, eMsgLandscape);
  BMessage safeOn(eMsgSafeMargins);
  // The check box reports its new state in the "be:value" field, 1 for on and 0 for off, so the
  // message has to carry it; the paper and orientation codes need no field.
  safeOn.AddInt32("be:value", 1);
  Send(window, safeOn);
  TPageSetupSettings s = window->settings();
  EXPECT_TRUE(s.fA4 && !s.fUSLetter && s.fLandscape && !s.fPortrait && s.fTwoSidedSafeMargins);
  BMessage safeOff(eMsgSafeMargins);
  safeOff.AddInt32("be:value", 0);
  Send(window, safeOff);
  Send(window, eMsgUSLetter);
  Send(window, eMsgPortrait);
  s = window->settings();
  EXPECT_TRUE(!s.fA4 && s.fUSLetter && !s.fLandscape && s.fPortrait && !s.fTwoSidedSafeMargins);
  // Six changes were sent, A4, Landscape and safe margins on, then off, US Letter and Portrait,
  // and each one asks for one redraw of the thumbnail.
  EXPECT_EQ(gLog.count("thumbnail"), 6);
  // Codes of the print dialog change nothing here.
  Send(window, eMsgQualityBetter);
  EXPECT_EQ(gLog.count("thumbnail"), 6);
  EXPECT_TRUE(NotReleased(gPageSettingsSemaphore));
  Send(window, eMsgOK);
  // OK writes 1 into the caller's own record, not just into the window's copy, before the
  // semaphore wakes whoever waits for the answer.
  EXPECT_EQ(record.fResult, 1);
  EXPECT_TRUE(Released(gPageSettingsSemaphore));
  EXPECT_TRUE(NotReleased(gPageSettingsSemaphore));
  Close(window);
  EXPECT_EQ(gLog.count("quit"), 1);
  EXPECT_EQ(gPrintGuru, nullptr);
  delete_sem(gPageSettingsSemaphore);
  // The global is set to -1 so that it does not keep naming a deleted semaphore.
  gPageSettingsSemaphore = -1;
}

TEST_F(Windows, PageSetupCheckBoxOnlyForTwoSidedModels) {
  const std::pair<const char*, bool> cases[] = {
      {"DeskJet 970", true},  {"PhotoSmart P1000", true}, {"DeskJet 932", true},
      {"DeskJet 895", false}, {"DeskJet 690", false},     {"", false},
  };
  gPageSettingsSemaphore = create_sem(0, "pageSetupSemaphore");
  for (auto& [model, box] : cases) {
    // The model has to be set before the window is built, as a new window is made for each model
    // and asked for its check box right away.
    SetModel(model);
    TPageSetupSettings record;
    auto* window = new TPageSetupWindow(&record);
    EXPECT_EQ(window->hasSafeMarginsCheckBox(), box) << model;
    Close(window);
  }
  delete_sem(gPageSettingsSemaphore);
  gPageSettingsSemaphore = -1;
}

TEST_F(Windows, CloseBoxCancelsOnlyWhenIdle) {
  SetModel("DeskJet 895");  // aligns through the wizard
  gPageSettingsSemaphore = create_sem(0, "pageSetupSemaphore");
  TPageSetupSettings record;
  record.fResult = 2;
  auto* window = new TPageSetupWindow(&record);
  // Align hands the window to the wizard as the reply looper and disables the buttons. The window
  // then counts as busy until the done message arrives.
  Send(window, eMsgAlign);
  EXPECT_EQ(gWizardLooper, window);
  EXPECT_FALSE(window->serviceIdle());
  EXPECT_EQ(gLog.count("buttons 0"), 1);
  // A second Align while the wizard runs starts nothing.
  gWizardLooper = nullptr;
  Send(window, eMsgAlign);
  EXPECT_EQ(gWizardLooper, nullptr);
  window->Lock();
  // While the wizard runs, the close box is refused with a beep, and the semaphore stays
  // unreleased. Releasing it would let the entry point close the window that the wizard still has
  // to reply to.
  EXPECT_FALSE(window->QuitRequested());
  window->Unlock();
  EXPECT_EQ(gLog.count("beep"), 1);
  EXPECT_TRUE(NotReleased(gPageSettingsSemaphore));
  // The fake wizard posts nothing, so the test sends the done message that a real one posts on
  // every way out.
  Send(window, eMsgServiceDone);
  EXPECT_TRUE(window->serviceIdle());
  EXPECT_EQ(gLog.count("buttons 1"), 1);
  // Cleared so that the 2 found below must have been written by this close and cannot be left over
  // from the start of the test.
  record.fResult = 0;
  window->Lock();
  // False again, though the close is accepted this time: the window records Cancel and releases
  // the semaphore, and leaves quitting to the code that waits on it. Returning true would let the
  // looper end itself and that code would then close a window already gone.
  EXPECT_FALSE(window->QuitRequested());
  window->Unlock();
  EXPECT_EQ(record.fResult, 2);
  EXPECT_TRUE(Released(gPageSettingsSemaphore));
  Close(window);
  delete_sem(gPageSettingsSemaphore);
  gPageSettingsSemaphore = -1;
}

TEST_F(Windows, AlignWithoutTheWizardPostsOneDoneMessage) {
  SetModel("DeskJet 690");
  gWizardOpens = false;
  gPrintDialogSemaphore = create_sem(0, "printDialogSemaphore");
  TPrintDialogSettings record;
  auto* window = new TPrintDialogWindow(&record);
  testing::internal::CaptureStderr();
  // Posted, not sent, so the window's own thread handles Align and then the done message that
  // follows it. Waiting for "buttons 1" shows that the whole round trip took place.
  window->PostMessage(eMsgAlign);
  ASSERT_TRUE(gLog.waitFor("buttons 1"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("alignment"), std::string::npos);
  // Let anything still queued arrive before counting.
  window->PostMessage(eMsgTwoSided);
  while (window->CountQueuedMessages() > 0) snooze(1000);
  // An empty queue means only that the last message was taken out, not that its handler is done.
  // Taking the lock waits for a handler that is still running, so the counts below are final.
  window->Lock();
  window->Unlock();
  EXPECT_EQ(gLog.count("buttons 0"), 1);
  EXPECT_EQ(gLog.count("buttons 1"), 1);
  EXPECT_TRUE(window->serviceIdle());
  Close(window);
  delete_sem(gPrintDialogSemaphore);
  gPrintDialogSemaphore = -1;
}

TEST_F(Windows, LinksOpenTheirAddressesAndPlayTheFeedback) {
  SetModel("DeskJet 970");
  gPageSettingsSemaphore = create_sem(0, "pageSetupSemaphore");
  TPageSetupSettings record;
  auto* window = new TPageSetupWindow(&record);
  // A web click on both sides of the documentation click checks that the links can be used again
  // and that the order is kept.
  Send(window, eMsgWebPage);
  Send(window, eMsgLocalDocs);
  Send(window, eMsgWebPage);
  // The documentation address of the platform's folder is mapped to the
  // installed documentation by the launcher.
  const std::vector<std::string> launched = Launched();
  ASSERT_EQ(launched.size(), 3u);
  EXPECT_EQ(launched[0], std::string("text/html ") + gUI->getUIStr(eStrWebAddress));
  // Just the start and the file name are compared, since the folder between them depends on where
  // the documentation is installed.
  EXPECT_EQ(launched[1].rfind("text/html file://", 0), 0u) << launched[1];
  EXPECT_NE(launched[1].find("FerlJet2.5.html"), std::string::npos) << launched[1];
  EXPECT_EQ(launched[2], launched[0]);
  // Every click gives one beep and one fade: three beeps for two web clicks and one documentation
  // click.
  EXPECT_EQ(gLog.count("beep"), 3);
  EXPECT_EQ(gLog.count("feedback 7"), 2);
  EXPECT_EQ(gLog.count("feedback 8"), 1);
  Close(window);
  delete_sem(gPageSettingsSemaphore);
  gPageSettingsSemaphore = -1;
}

TEST_F(Windows, PositionIsReadAndRewrittenOnEveryMove) {
  SetModel("DeskJet 970");
  const BRect screen(0, 0, 1279, 1023);
  gPageSettingsSemaphore = create_sem(0, "pageSetupSemaphore");
  {
    TPageSetupSettings record;
    auto* window = new TPageSetupWindow(&record);
    // The printer folder is new for each test, so no position can be stored yet and the window is
    // centred.
    EXPECT_FALSE(window->hasStoredPosition());
    const BPoint centred = window->placement(screen);
    EXPECT_FLOAT_EQ(centred.x, 1279 * 0.5f - 175);
    // The height of 287 is halved as an integer to 143, so the result is 511.5 - 143 = 368.5.
    EXPECT_FLOAT_EQ(centred.y, 1023 * 0.5f - 143);
    // Two moves are made so that the second has to replace the stored value of the first. The
    // attribute is read after each, which shows that it is written at the move and not when the
    // window closes.
    for (const BPoint p : {BPoint(30, 40), BPoint(200, 250)}) {
      window->FrameMoved(p);
      BPoint stored;
      // A point is stored as two 4-byte floats, hence the 8 bytes.
      ASSERT_EQ(gPrinterAttrDir->ReadAttr("ferl_pagesetup_window_posn", B_POINT_TYPE, 0, &stored, sizeof stored), 8);
      EXPECT_FLOAT_EQ(stored.x, p.x);
      EXPECT_FLOAT_EQ(stored.y, p.y);
      EXPECT_FLOAT_EQ(window->Frame().left, p.x);
      // A move shifts the window's frame and leaves its size alone.
      EXPECT_FLOAT_EQ(window->Frame().Width(), 350);
    }
    Close(window);
  }
  attr_info info;
  ASSERT_EQ(gPrinterAttrDir->GetAttrInfo("ferl_pagesetup_window_posn", &info), B_OK);
  EXPECT_EQ(info.type, B_POINT_TYPE);
  EXPECT_EQ(info.size, 8);
  // The next window opens where the last one was left; the print dialog
  // keeps its own position.
  TPageSetupSettings record;
  auto* window = new TPageSetupWindow(&record);
  EXPECT_TRUE(window->hasStoredPosition());
  EXPECT_FLOAT_EQ(window->placement(screen).x, 200);
  EXPECT_FLOAT_EQ(window->placement(screen).y, 250);
  Close(window);
  gPrintDialogSemaphore = create_sem(0, "printDialogSemaphore");
  TPrintDialogSettings printRecord;
  auto* dialog = new TPrintDialogWindow(&printRecord);
  // A page setup position is already stored at this point, so this shows that the print dialog
  // does not pick it up.
  EXPECT_FALSE(dialog->hasStoredPosition());
  dialog->FrameMoved(BPoint(5, 6));
  Close(dialog);
  BPoint stored;
  ASSERT_EQ(gPrinterAttrDir->ReadAttr("ferl_printdialog_window_posn", B_POINT_TYPE, 0, &stored, 8), 8);
  EXPECT_FLOAT_EQ(stored.x, 5);
  delete_sem(gPageSettingsSemaphore);
  gPageSettingsSemaphore = -1;
  delete_sem(gPrintDialogSemaphore);
  gPrintDialogSemaphore = -1;
}

// Drives the copies and page fields as typing does, one message per change, and compares the whole
// record after every step. A value typed into one field can also change the result of the other,
// so the order of the steps is part of each case.
TEST_F(Windows, PrintDialogCopiesAndPageRange) {
  SetModel("DeskJet 895");
  gPrintDialogSemaphore = create_sem(0, "printDialogSemaphore");
  struct Step {
    BMessage message;
    int32 copies, first, last;
    bool fromOn;
  };
  // The largest int32 stands for "up to the last page". It is the last page as long as the To
  // field is empty or "All" is on.
  const int32 all = 2147483647;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The last page is not left below the first while typing: From "12" and To "5" give 12 to 12, in
  // whichever order they are typed. With To alone the first page stays 0. A copies text that reads
  // as less than 1 counts as 1.
  const Case cases[] = {
      {"From then To", {{Text(eMsgFromPage, "12"), 1, 12, all, true}, {Text(eMsgToPage, "5"), 1, 12, 12, true}}},
      {"To then From", {{Text(eMsgToPage, "5"), 1, 0, 5, true}, {Text(eMsgFromPage, "12"), 1, 12, 12, true}}},
      {"All keeps the fields, From re-reads them",
       {{Text(eMsgFromPage, "12"), 1, 12, all, true},
        {Text(eMsgToPage, "5"), 1, 12, 12, true},
        {BMessage(eMsgPageRangeAll), 1, 0, all, false},
        {BMessage(eMsgPageRangeFrom), 1, 12, 5, true}}},
      {"copies",
       {{Text(eMsgCopies, "3"), 3, 0, all, false},
        {Text(eMsgCopies, "999"), 999, 0, all, false},
        {Text(eMsgCopies, ""), 1, 0, all, false},
        {Text(eMsgCopies, "0"), 1, 0, all, false},
        {Text(eMsgCopies, "x"), 1, 0, all, false}}},
  };
  for (const Case& c : cases) {
    // The expected call counts are for one case, so the log starts empty each time.
    gLog.clear();
    TPrintDialogSettings record;
    auto* window = new TPrintDialogWindow(&record);
    for (const Step& step : c.steps) {
      Send(window, step.message);
      const TPrintDialogSettings s = window->settings();
      EXPECT_EQ(s.fCopies, step.copies) << c.name;
      EXPECT_EQ(s.fFirstPage, step.first) << c.name;
      EXPECT_EQ(s.fLastPage, step.last) << c.name;
      EXPECT_EQ(window->pageRangeFromOn(), step.fromOn) << c.name;
    }
    if (std::string(c.name) == "copies") {
      // Empty, 0 and a letter each put "1" back, selected, with a beep.
      EXPECT_EQ(gLog.count("copies 1"), 3);
      EXPECT_EQ(gLog.count("beep"), 3);
      EXPECT_EQ(window->copiesText(), "1");
    } else {
      // Typing in a page field turns the From button on, once for each of the two fields typed in.
      // Choosing "All" or "From" by its own message adds no such call, so the longer case also
      // ends at 2.
      EXPECT_EQ(gLog.count("from on"), 2);
    }
    Close(window);
  }
  delete_sem(gPrintDialogSemaphore);
  gPrintDialogSemaphore = -1;
}

TEST_F(Windows, PrintDialogQualityOrderAndTwoSided) {
  gPrintDialogSemaphore = create_sem(0, "printDialogSemaphore");
  struct Case {
    const char* model;
    int32 inQuality;
    bool tab;
    int32 label, picture;
  };
  // The quality in the incoming record picks the label and picture shown at first: 0 gives 53 and
  // 6, 2 gives 54 and 4, and both 1 and -1 end at Faster with 52 and 5. The same pictures come
  // back below when the Better, Gray and Faster codes are sent.
  const Case cases[] = {
      {"DeskJet 895", 1, false, 52, 5},  // unknown quality: Faster
      {"DeskJet 930", 0, true, 53, 6},
      {"PhotoSmart P1100", 2, true, 54, 4},
      {"DeskJet 690", -1, false, 52, 5},
  };
  for (const Case& c : cases) {
    SetModel(c.model);
    TPrintDialogSettings record;
    record.fQuality = c.inQuality;
    auto* window = new TPrintDialogWindow(&record);
    EXPECT_EQ(window->hasTwoSidedTab(), c.tab) << c.model;
    EXPECT_EQ(window->qualityLabelId(), c.label) << c.model;
    EXPECT_EQ(window->qualityPictureId(), c.picture) << c.model;
    EXPECT_STREQ(window->Title(), "FerlJet Print Dialog");
    Close(window);
  }
  SetModel("DeskJet 970");
  gLog.clear();
  TPrintDialogSettings record;
  auto* window = new TPrintDialogWindow(&record);
  const std::pair<uint32, int32> qualities[] = {{eMsgQualityGray, 4}, {eMsgQualityBetter, 6}, {eMsgQualityFaster, 5}};
  for (auto& [code, picture] : qualities) {
    Send(window, code);
    EXPECT_EQ(window->qualityPictureId(), picture);
  }
  EXPECT_EQ(gLog.count("quality"), 3);
  EXPECT_EQ(window->pageOrderPictureId(), 1);
  // The same message switches reverse order on and off again, so it is sent twice. Each time the
  // page order picture is redrawn once.
  Send(window, eMsgReverseOrder);
  EXPECT_EQ(window->pageOrderPictureId(), 0);
  EXPECT_EQ(window->settings().fReverseOrderEnabled, 1);
  Send(window, eMsgReverseOrder);
  EXPECT_EQ(window->settings().fReverseOrderEnabled, 0);
  EXPECT_EQ(gLog.count("order"), 2);
  Send(window, eMsgTwoSided);
  EXPECT_TRUE(window->settings().fDuplexEngaged);
  Send(window, eMsgManualDuplex);
  EXPECT_EQ(window->settings().fUseAutoDuplexer, 0);
  Send(window, eMsgAutoDuplex);
  EXPECT_EQ(window->settings().fUseAutoDuplexer, 1);
  // The page setup codes are not this window's.
  Send(window, eMsgA4);
  // Cancel writes 2 and releases the semaphore once. The single release also shows that the A4
  // code sent just before did not end the dialog.
  Send(window, eMsgCancel);
  EXPECT_EQ(record.fResult, 2);
  EXPECT_TRUE(Released(gPrintDialogSemaphore));
  EXPECT_TRUE(NotReleased(gPrintDialogSemaphore));
  Close(window);
  // The dialog owned the job settings and capability rules it made.
  EXPECT_EQ(gJobSettings, nullptr);
  EXPECT_EQ(gPrintGuru, nullptr);
  delete_sem(gPrintDialogSemaphore);
  gPrintDialogSemaphore = -1;
}

TEST_F(Windows, AddPrinterModelListAndChoices) {
  TAddPrinterSettings record;
  // 99 is neither a known paper nor a known language. The constructor replaces such values in the
  // caller's record with US Letter, 2, and English, 0, so the window always starts with a valid
  // choice.
  record.fDefaultPaperSize = 99;
  record.fLanguage = 99;
  auto* window = new TAddPrinter2(&record);
  EXPECT_EQ(record.fDefaultPaperSize, 2);
  EXPECT_EQ(record.fLanguage, 0);
  EXPECT_EQ(gLog.count("show"), 0);  // built, not shown
  // Unlike the page setup and print dialog windows, this one is not shown by its constructor; the
  // caller has to do it.
  window->Show();
  EXPECT_EQ(gLog.count("show"), 1);
  EXPECT_STREQ(window->Title(), "FerlJet Driver Setup");
  // With every heading collapsed, the visible rows are just the seven headings.
  ASSERT_EQ(window->seriesCount(), 7);
  EXPECT_EQ(window->visibleCount(), 7);
  EXPECT_FALSE(window->okEnabled());
  EXPECT_STREQ(window->seriesHeading(0), "HP DeskJet 600 Series");
  EXPECT_STREQ(window->seriesHeading(2), "HP DeskJet 900 Series");
  EXPECT_STREQ(window->seriesHeading(5), "HP PhotoSmart Series");
  EXPECT_EQ(window->modelCount(0), 16);
  EXPECT_STREQ(window->modelText(5, 0), "PhotoSmart P1100");

  // Plays a click in the model list. The index counts visible rows, so the same number means
  // another entry once a heading above it has been opened or closed.
  auto select = [&](int32 index) {
    BMessage m(eMsgModelSelected);
    m.AddInt32("index", index);
    Send(window, m);
  };
  select(5);  // the PhotoSmart heading opens
  EXPECT_TRUE(window->isExpanded(5));
  // Seven headings plus the two PhotoSmart models now in view.
  EXPECT_EQ(window->visibleCount(), 9);
  EXPECT_EQ(gLog.count("expand 5 1"), 1);
  EXPECT_EQ(gLog.count("deselect"), 1);
  EXPECT_FALSE(window->okEnabled());
  // Rows 0 to 5 are headings, so row 6 is the first model under the opened heading 5. Choosing a
  // model, and not a heading, is what enables OK.
  select(6);
  EXPECT_TRUE(window->okEnabled());
  EXPECT_STREQ(window->settings().fPrinterModel, "PhotoSmart P1100");
  select(0);  // a heading again: OK off, the 600 series opens above
  EXPECT_FALSE(window->okEnabled());
  EXPECT_TRUE(window->isExpanded(0));
  // The 16 models of the 600 series now fill rows 1 to 16. Row 6 is therefore its model 5, counted
  // from 0, and row 17 is the heading of series 1.
  EXPECT_EQ(window->visibleItem(6).fModel, 5);
  EXPECT_EQ(window->visibleItem(17).fSeries, 1);
  EXPECT_TRUE(window->visibleItem(17).isHeading());
  select(3);  // "DeskJet 694"
  EXPECT_STREQ(window->settings().fPrinterModel, "DeskJet 694");
  // A second click on an open heading closes it and takes its models out of view. The PhotoSmart
  // heading is left open, so nine rows remain, and index 100 below is past the end.
  select(0);  // closes it again
  EXPECT_FALSE(window->isExpanded(0));
  EXPECT_EQ(gLog.count("expand 0 0"), 1);
  select(-1);  // nothing selected
  EXPECT_FALSE(window->okEnabled());
  select(100);  // past the end
  EXPECT_FALSE(window->okEnabled());
  // OK was enabled for the two models chosen, rows 6 and 3. Headings, no selection and an index
  // out of range did not enable it.
  EXPECT_EQ(gLog.count("ok 1"), 2);

  Send(window, eMsgPaperA4);
  EXPECT_EQ(window->settings().fDefaultPaperSize, 26);
  Send(window, eMsgPaperLetter);
  EXPECT_EQ(window->settings().fDefaultPaperSize, 2);
  Send(window, eMsgLanguageGerman);
  EXPECT_EQ(window->settings().fLanguage, 1000);
  Send(window, eMsgLanguageEnglish);
  EXPECT_EQ(window->settings().fLanguage, 0);
  EXPECT_EQ(window->settings().fResult, 0);
  Send(window, 1);
  EXPECT_EQ(window->settings().fResult, 1);
  window->Lock();
  // The close box records Cancel over the earlier OK, hides the window and answers false. The
  // object stays alive so that its settings can still be read, until Close ends it.
  EXPECT_FALSE(window->QuitRequested());
  window->Unlock();
  EXPECT_EQ(window->settings().fResult, 2);
  EXPECT_EQ(gLog.count("hide"), 1);
  Close(window);
  EXPECT_EQ(gLog.count("quit"), 1);
}

TEST_F(Windows, WithoutAWindow) {
  // Replaces the recording table that SetUp installed, so no presenter can be made and the windows
  // have to answer by themselves.
  setWindowPresenters(nullptr);
  SetModel("DeskJet 970");
  testing::internal::CaptureStderr();
  // The dialogs answer as if OK was pressed at once.
  gPageSettingsSemaphore = create_sem(0, "pageSetupSemaphore");
  TPageSetupSettings page;
  page.fA4 = true;
  page.fUSLetter = false;
  auto* pageWindow = new TPageSetupWindow(&page);
  // The constructor has already released the semaphore, so an entry point that waits on it goes
  // straight on instead of blocking for a user who sees no window.
  EXPECT_TRUE(Released(gPageSettingsSemaphore));
  Close(pageWindow);
  EXPECT_EQ(page.fResult, 1);
  EXPECT_TRUE(page.fA4);
  gPrintDialogSemaphore = create_sem(0, "printDialogSemaphore");
  TPrintDialogSettings job;
  auto* jobWindow = new TPrintDialogWindow(&job);
  EXPECT_TRUE(Released(gPrintDialogSemaphore));
  Close(jobWindow);
  EXPECT_EQ(job.fResult, 1);
  // The add printer window cannot choose for the user.
  TAddPrinterSettings add;
  auto* addWindow = new TAddPrinter2(&add);
  addWindow->Show();
  // Without a list to choose from there is no model, so the answer is Cancel, 2, where the two
  // dialogs above give 1. The message on stderr names --model.
  EXPECT_EQ(add.fResult, 2);
  Close(addWindow);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("page settings"), std::string::npos) << err;
  EXPECT_NE(err.find("job settings"), std::string::npos) << err;
  EXPECT_NE(err.find("--model"), std::string::npos) << err;
  delete_sem(gPageSettingsSemaphore);
  gPageSettingsSemaphore = -1;
  delete_sem(gPrintDialogSemaphore);
  gPrintDialogSemaphore = -1;
}

TEST_F(Windows, InformationWindow) {
  sem_id quit = create_sem(0, "helloQuit");
  // The window takes over the presenter and deletes it after Quit, so the test must not delete it.
  auto* window = new HelloWindow(BRect(100, 100, 420, 300), quit, new InfoRecorder);
  window->Show();
  EXPECT_STREQ(window->Title(), "FerlJet Information");
  EXPECT_FLOAT_EQ(window->Frame().Width(), 320);
  EXPECT_FLOAT_EQ(window->Frame().Height(), 200);
  Send(window, 7);
  Send(window, 7);
  Send(window, 8);
  Send(window, 3);  // ignored
  // Codes 7, 7 and 8 launch something and code 3 does not, hence three launches, three beeps and
  // three fades.
  EXPECT_EQ(Launched().size(), 3u);
  EXPECT_EQ(gLog.count("feedback 7"), 2);
  EXPECT_EQ(gLog.count("feedback 8"), 1);
  EXPECT_EQ(gLog.count("beep"), 3);
  // Here the window ends itself on its own thread, so Close is not called and the pointer is not
  // used after this line. Waiting for the semaphore and for the log entry separately makes the
  // order of the two irrelevant.
  window->PostMessage(B_QUIT_REQUESTED);
  EXPECT_TRUE(Released(quit));
  EXPECT_TRUE(gLog.waitFor("quit"));
  EXPECT_EQ(gLog.count("quit"), 1);
  delete_sem(quit);
}

// Has no fixture, because the program makes and removes its own globals. The null checks at the
// end show that it left none behind.
TEST(InformationApplication, AboutTextsWithoutADisplay) {
  setWindowPresenters(nullptr);
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(runInformationApplication(out), 0);
  // The program wrote through the same stream, which now stands at the end of the text, so it has
  // to go back to the start before reading.
  std::rewind(out);
  char buf[4096] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  const std::string text(buf, n);
  // Searching backwards from position 0 can match only at the very start, so this means "begins
  // with".
  EXPECT_EQ(text.rfind("FerlJet version 2.5\n", 0), 0u) << text;
  EXPECT_NE(text.find("You can view the FerlJet documentation"), std::string::npos);
  EXPECT_NE(text.find("FerlJet printer driver visit our website at:"), std::string::npos);
  EXPECT_EQ(gMemMgr, nullptr);
  EXPECT_EQ(gUI, nullptr);
  restoreWindowPresenters();
}

// The stand-alone program with a window: the web button once, then the
// close box ends it with nothing left in the memory manager.
class ClosingInfoPresenter : public InfoRecorder {
 public:
  // The messages are posted from inside Show, before the program starts to wait. They are handled
  // in order, so the web button is done before the close request ends the window.
  void Show(HelloWindow& window) override {
    InfoRecorder::Show(window);
    window.PostMessage(7);
    window.PostMessage(B_QUIT_REQUESTED);
  }
};

TEST(InformationApplication, ClosingTheWindowEndsTheProgram) {
  // A local table, so restoreWindowPresenters has to run before the test returns and the table is
  // gone.
  TFerlJetUIPresenters table = RecordingTable();
  table.makeInfoPresenter = []() -> TInfoPresenter* { return new ClosingInfoPresenter; };
  setWindowPresenters(&table);
  BRecordingAlertPresenter alerts;
  BAlertPresenter* previousAlerts = set_alert_presenter(&alerts);
  int launched = 0;
  BRosterLauncher previous = set_roster_launcher([&](const std::string&, const std::vector<std::string>&) {
    ++launched;
    return B_OK;
  });
  gLog.clear();
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(runInformationApplication(out), 0);
  // The stream is still at position 0, so nothing was printed: the texts are the substitute for a
  // window, not an addition to it.
  EXPECT_EQ(std::ftell(out), 0L);  // the window, not the texts
  std::fclose(out);
  EXPECT_EQ(launched, 1);
  EXPECT_EQ(gLog.count("feedback 7"), 1);
  EXPECT_EQ(gLog.count("quit"), 1);
  EXPECT_EQ(alerts.Count(), 0u);  // no "Block not freed"
  EXPECT_EQ(gMemMgr, nullptr);
  EXPECT_EQ(gUI, nullptr);
  set_roster_launcher(previous);
  set_alert_presenter(previousAlerts);
  restoreWindowPresenters();
}

// The entry points with the real windows, driven by presenters that press
// the controls as soon as the window is shown.
std::vector<BMessage> gScript;

// Posts the script instead of running the handlers directly. Show is called on the entry point's
// thread, which must be free to go on to its wait, while the window's thread works through the
// messages in order.
template <typename Window>
void playScript(Window& window) {
  for (BMessage& m : gScript) window.PostMessage(&m);
}

class ScriptedPagePresenter : public PageSetupRecorder {
 public:
  void Show(TPageSetupWindow& window) override {
    PageSetupRecorder::Show(window);
    playScript(window);
  }
};
class ScriptedPrintPresenter : public PrintDialogRecorder {
 public:
  void Show(TPrintDialogWindow& window) override {
    PrintDialogRecorder::Show(window);
    playScript(window);
  }
};
class ScriptedAddPresenter : public AddPrinterRecorder {
 public:
  void Show(TAddPrinter2& window) override {
    AddPrinterRecorder::Show(window);
    playScript(window);
  }
};

// Starts from the recording table and exchanges the three factories whose windows need a script;
// the information window and the wizard stay as they are there. The scripted presenters derive
// from the recorders, so their calls still appear in the log.
TFerlJetUIPresenters ScriptedTable() {
  TFerlJetUIPresenters t = RecordingTable();
  t.makePageSetupPresenter = []() -> TPageSetupPresenter* { return new ScriptedPagePresenter; };
  t.makePrintDialogPresenter = []() -> TPrintDialogPresenter* { return new ScriptedPrintPresenter; };
  t.makeAddPrinterPresenter = []() -> TAddPrinterPresenter* { return new ScriptedAddPresenter; };
  return t;
}
const TFerlJetUIPresenters gScriptedTable = ScriptedTable();

// Makes no entry scope and no globals, unlike the fixture for single windows: the entry points
// called here create and remove their own, and the tests check that these are null again
// afterwards.
class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ferljet-uientry-XXXXXX";
    fRoot = mkdtemp(tmpl);
    // The printer settings are looked up under this directory, so pointing it at the temporary
    // root keeps the tests away from the user's own printers.
    setenv("XDG_CONFIG_HOME", fRoot.c_str(), 1);
    setWindowPresenters(&gScriptedTable);
    fPrevAlerts = set_alert_presenter(&fAlerts);
    gLog.clear();
  }
  void TearDown() override {
    set_alert_presenter(fPrevAlerts);
    restoreWindowPresenters();
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(fRoot);
    // The script is global, so it is emptied to keep a later test from replaying it.
    gScript.clear();
  }
  // Creates the folder of a printer named "Desk" with its attributes and returns the path. Passing
  // null for the model leaves "Comments" out, which is how a printer looks before its model has
  // been chosen.
  std::string MakePrinter(const char* model, const char* transport) {
    BPath path;
    EXPECT_EQ(printer_settings_path("Desk", &path, true), B_OK);
    BNode node(path.Path());
    auto text = [&](const char* attr, const char* value) {
      node.WriteAttr(attr, B_ASCII_TYPE, 0, value, std::strlen(value) + 1);
    };
    text("Printer Name", "Desk");
    if (transport) text("transport", transport);
    if (model) text("Comments", model);
    const int32 letter = 2;
    node.WriteAttr("paper size", B_INT32_TYPE, 0, &letter, sizeof letter);
    return path.Path();
  }
  static BMessage Code(uint32 what) { return BMessage(what); }
  static BMessage Text(uint32 what, const char* text) {
    BMessage m(what);
    m.AddString("text", text);
    return m;
  }
  static BMessage Index(int32 index) {
    BMessage m(eMsgModelSelected);
    m.AddInt32("index", index);
    return m;
  }

  std::string fRoot;
  BRecordingAlertPresenter fAlerts;
  BAlertPresenter* fPrevAlerts = nullptr;
};

TEST_F(EntryPoints, PageSetupWaysOut) {
  struct Case {
    const char* name;
    std::vector<BMessage> script;
    bool answered;
    int32 orientation, paper;
  };
  // Cancel and the close box give no reply message even though a setting was changed before them,
  // so a change counts only once OK follows.
  const Case cases[] = {
      {"OK at once", {Code(eMsgOK)}, true, 1, 2},
      {"landscape A4, OK", {Code(eMsgLandscape), Code(eMsgA4), Code(eMsgOK)}, true, 2, 26},
      {"Cancel", {Code(eMsgA4), Code(eMsgCancel)}, false, 0, 0},
      {"close box", {Code(eMsgLandscape), Code(B_QUIT_REQUESTED)}, false, 0, 0},
  };
  const std::string folder = MakePrinter("DeskJet 970", "Print To File");
  for (const Case& c : cases) {
    // Has to be set before the entry point is called, because the presenter plays it as soon as
    // the window is shown.
    gScript = c.script;
    gLog.clear();
    BNode node(folder.c_str());
    BMessage in;
    // Returns after the window has closed, so the log and the globals can be checked without
    // waiting. The caller owns the returned message.
    std::unique_ptr<BMessage> out(config_page(&node, &in));
    EXPECT_EQ(out != nullptr, c.answered) << c.name;
    if (out) {
      EXPECT_EQ(out->GetInt32(settings_key::kOrientation, 0), c.orientation) << c.name;
      EXPECT_EQ(out->GetInt32(settings_key::kPaperSizeType, 0), c.paper) << c.name;
    }
    EXPECT_EQ(gLog.count("show"), 1) << c.name;
    EXPECT_EQ(gLog.count("quit"), 1) << c.name;
    EXPECT_EQ(gPrintGuru, nullptr);
    EXPECT_EQ(gUI, nullptr);
  }
}

TEST_F(EntryPoints, PrintDialogFieldsReachTheMessage) {
  const std::string folder = MakePrinter("DeskJet 970", "Print To File");
  gScript = {Text(eMsgFromPage, "2"), Text(eMsgToPage, "4"), Text(eMsgCopies, "3"),  Code(eMsgQualityBetter),
             Code(eMsgReverseOrder),  Code(eMsgTwoSided),    Code(eMsgManualDuplex), Code(eMsgOK)};
  BNode node(folder.c_str());
  BMessage in;
  // The print dialog has no orientation control, so this value has to come out of the reply as it
  // went in.
  in.AddInt32(settings_key::kOrientation, 2);
  std::unique_ptr<BMessage> out(config_job(&node, &in));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetInt32(settings_key::kFirstPage, 0), 2);
  EXPECT_EQ(out->GetInt32(settings_key::kLastPage, 0), 4);
  EXPECT_EQ(out->GetInt32(settings_key::kCopies, 0), 3);
  // The fallback of -5 is returned if the key is absent. Using 0 would hide that, because 0 is
  // also the value expected for Better; the duplexer check below uses -1 for the same reason.
  EXPECT_EQ(out->GetInt32(settings_key::kQuality, -5), 0);
  EXPECT_EQ(out->GetInt32(settings_key::kReverseOrder, 0), 1);
  EXPECT_EQ(out->GetInt32(settings_key::kDuplexEngaged, 0), 1);
  EXPECT_EQ(out->GetInt32(settings_key::kUseAutoDuplexer, -1), 0);
  EXPECT_EQ(out->GetInt32(settings_key::kOrientation, 0), 2);
  EXPECT_EQ(gJobSettings, nullptr);
}

TEST_F(EntryPoints, AddPrinterWritesTheChoice) {
  const std::string folder = MakePrinter(nullptr, "Serial Port");
  // Open the PhotoSmart heading, pick its first model, A4, German, OK.
  gScript = {Index(5), Index(6), Code(eMsgPaperA4), Code(eMsgLanguageGerman), Code(1)};
  char name[] = "Desk";
  // Success is reported by returning the very pointer passed in, and a cancelled setup by null.
  EXPECT_EQ(add_printer(name), name);
  BNode node(folder.c_str());
  char model[64] = {};
  // Reads one byte less than the zeroed buffer holds, so the text is terminated in every case.
  node.ReadAttr("Comments", B_ASCII_TYPE, 0, model, sizeof model - 1);
  EXPECT_STREQ(model, "PhotoSmart P1100");
  int32 paper = 0, language = 0;
  node.ReadAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper);
  node.ReadAttr("UI Language", B_INT32_TYPE, 0, &language, sizeof language);
  EXPECT_EQ(paper, 26);
  EXPECT_EQ(language, 1000);
  char rate[16] = {};
  // Five digits and the terminating zero make 6 bytes. No message in the script sets the data
  // rate: the entry point writes it along with the choice for this serial port printer.
  EXPECT_EQ(node.ReadAttr("_serial/DataRate", B_ASCII_TYPE, 0, rate, sizeof rate), 6);
  EXPECT_STREQ(rate, "57600");
  EXPECT_EQ(gLog.count("quit"), 1);
  EXPECT_EQ(gUI, nullptr);

  // The close box cancels: nothing more is written.
  gScript = {Index(0), Index(3), Code(B_QUIT_REQUESTED)};
  // Removes the model written by the first run; otherwise the check at the end could not tell
  // whether the cancelled run had written one.
  node.RemoveAttr("Comments");
  EXPECT_EQ(add_printer(name), nullptr);
  // The log was not cleared between the two runs, so this also shows that the run ended by OK did
  // not hide the window.
  EXPECT_EQ(gLog.count("hide"), 1);
  // A negative result means the attribute does not exist. The script had opened the first heading
  // and picked a model under it, so a choice was made and then dropped.
  EXPECT_LT(node.ReadAttr("Comments", B_ASCII_TYPE, 0, model, sizeof model), 0);
}

}  // namespace
