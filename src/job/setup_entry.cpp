// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/setup_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/model_rules.h"
#include "job/page_geometry.h"
#include "job/print_drv.h"
#include "platform/kernel.h"
#include "platform/looper.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/page_units.h"
#include "runtime/ui_str.h"
#include "transport/transport_kind.h"

// Turns a printer node and an optional settings message into a new settings message, by way of a
// record that a dialog window edits. For config_page and config_job, runSetupEntry opens the
// printer's folder and builds the job globals, page_setup or print_setup fills the record, and
// runDialog blocks until the window signals. A result of 1 yields a new message for the caller to
// delete; otherwise the answer is null. add_printer polls its record instead and passes the choice
// to save_setup, which stores it as folder attributes. Saved defaults take a separate path through
// a flattened file and need no globals.
sem_id gPageSettingsSemaphore = -1;
sem_id gPrintDialogSemaphore = -1;

TPageSetupWindowFactory gPageSetupWindowFactory = nullptr;
TPrintDialogWindowFactory gPrintDialogWindowFactory = nullptr;
TAddPrinterWindowFactory gAddPrinterWindowFactory = nullptr;
TAddPrinterWindowShow gAddPrinterWindowShow = nullptr;

namespace {

// Marks an accepted answer: it replaces the incoming message's what, while default_settings leaves
// what at its initial value.
constexpr uint32 kOkOk = FourCC("okok");
// Buffers of this size are declared one byte longer, so a value that fills the limit still ends in
// a zero.
constexpr size_t kPrinterNameMax = 256;
constexpr size_t kTransportNameMax = 128;
// In microseconds: 50000 is 50 ms, so add_printer looks at the result about 20 times a second.
constexpr bigtime_t kAddPrinterPoll = 50000;

void note(const char* text) { std::fprintf(stderr, "ferljet: %s\n", text); }

// The printer's settings folder by name; an empty directory object (not
// initialised) when the name is unusable.
BDirectory* openPrinterFolder(const char* printerName) {
  BPath path;
  // A missing or rejected name and a folder that does not open both answer null, so callers test
  // only the pointer. On success the caller owns the directory.
  if (printerName == nullptr || printer_settings_path(printerName, &path) != B_OK) return nullptr;
  auto* dir = new BDirectory(path.Path());
  if (dir->InitCheck() != B_OK) {
    delete dir;
    return nullptr;
  }
  return dir;
}

// "Printer Name" of the node the printing system hands over (at most 256
// bytes); false when it cannot be read.
bool readPrinterName(BNode* node, char (&name)[kPrinterNameMax + 1]) {
  // At most 256 of the 257 bytes are filled below, so the last one stays zero even if the
  // attribute has no terminator.
  std::memset(name, 0, sizeof name);
  if (node == nullptr) return false;
  ssize_t n = node->ReadAttr("Printer Name", B_ASCII_TYPE, 0, name, kPrinterNameMax);
  // The count alone is not enough: a stored value of just a terminator reads as one byte but is
  // still an empty name.
  return n > 0 && name[0] != '\0';
}

bool readInt32Attr(const BNode& node, const char* attr, int32* value) {
  // A value shorter than four bytes counts as unreadable, just like a missing attribute.
  return node.ReadAttr(attr, B_INT32_TYPE, 0, value, sizeof *value) == ssize_t(sizeof *value);
}

// The empty model lets page_setup and print_setup run when no job settings exist.
const char* jobModel() { return gJobSettings != nullptr ? gJobSettings->getPrinterModel() : ""; }

// Pairs with a release store of fResult: once the answer is seen, the record edits made before
// that store are visible too.
int32 loadResult(const int32& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }

// The dialog's window, once its semaphore was released: the entry point
// closes it (the window's destructor runs here).
void closeWindow(BLooper* window) {
  if (window == nullptr) return;
  // Quit must be called with the looper locked. It also ends the window's life, so no unlock
  // follows and the pointer is dead afterwards.
  window->Lock();
  window->Quit();
}

// Shows a dialog made by `factory` and waits until it releases `semaphore`
// (the global the window signals); without a dialog the record's settings
// are taken as they are. The window is closed before this returns.
template <typename Record>
void runDialog(sem_id& semaphore, const char* semaphoreName, BLooper* (*factory)(Record*), Record* record,
               const char* noDialogNote) {
  // Must exist before the factory runs, because a window may answer while it is being built. Such
  // an early release raises the count from 0 to 1, and the acquire below returns at once.
  semaphore = create_sem(0, semaphoreName);
  FJ_ASSERT(semaphore >= 0);
  BLooper* window = factory != nullptr ? factory(record) : nullptr;
  if (window != nullptr) {
    acquire_sem(semaphore);
  } else {
    note(noDialogNote);
    // Counts as OK, so the caller builds its answer from the values it put in the record
    // beforehand.
    record->fResult = 1;
  }
  delete_sem(semaphore);
  semaphore = -1;
  // The record has to outlive this call, since the window was given a pointer to it; callers
  // delete the record only after runDialog returns.
  closeWindow(window);
}

// What config_page and config_job share: the printer's name and settings
// folder from the node, then the globals a dialog needs (the folder, the
// memory manager, the job settings, the strings) for the dialog's run.
// `unavailable` ends the log line when the printer cannot be read.
template <typename Dialog>
BMessage* runSetupEntry(BNode* printerNode, const char* unavailable, Dialog dialog) {
  char name[kPrinterNameMax + 1];
  if (!readPrinterName(printerNode, name)) {
    note((std::string("the printer has no readable \"Printer Name\"; ") + unavailable).c_str());
    return nullptr;
  }
  BDirectory* folder = openPrinterFolder(name);
  if (folder == nullptr) {
    note((std::string("the printer's settings folder cannot be opened; ") + unavailable).c_str());
    return nullptr;
  }
  // The scope takes the folder over as an owned node, which is why nothing below deletes it.
  TEntryScope call(folder, TEntryScope::eOwnedNode);
  TPrintDrv drv;
  call.makeMemMgr();
  call.makeJobSettings();
  call.makeUI();
  // Runs while the scope is alive, so jobModel() finds the job settings. The name lives in this
  // function's buffer and must not be kept by the dialog.
  return dialog(drv, name);
}

void writeGeometry(BMessage* msg, const TPageGeometry& g) {
  msg->SetRect(settings_key::kPaperRect, g.fPaperRect);
  msg->SetRect(settings_key::kPrintableRect, g.fPrintableRect);
}

}  // namespace

BMessage* TPrintDrv::page_setup(BMessage* msg, const char* printerName) {
  // Takes the place of a null message, so that each lookup falls back to its default and the
  // answer starts out blank.
  BMessage empty;
  if (msg == nullptr) msg = &empty;
  auto* record = new TPageSetupSettings;
  // Starting from 2 makes a window that closes without answering count as cancelled.
  record->fResult = 2;
  const int32 orientation = msg->GetInt32(settings_key::kOrientation, ePortrait);
  // Anything but eLandscape is treated as portrait, and the two flags are kept opposite.
  record->fLandscape = orientation == eLandscape;
  record->fPortrait = !record->fLandscape;

  BDirectory* folder = openPrinterFolder(printerName);
  if (folder == nullptr) {
    // The name comes from the printing system: refuse cleanly.
    note("the printer's settings folder cannot be opened; no page settings");
    delete record;
    return nullptr;
  }
  int32 paperSize = eUSLetter;
  // The message wins over the printer's attribute, and US letter is the last resort: a message
  // with 2 on a printer set to 26 gives letter. The final assignment holds even if a failed lookup
  // changed the variable.
  if (msg->FindInt32(settings_key::kPaperSizeType, &paperSize) != B_OK &&
      !readInt32Attr(*folder, "paper size", &paperSize))
    paperSize = eUSLetter;
  delete folder;
  // Any size other than A4 becomes letter, so an incoming 7 is answered as 2.
  record->fA4 = paperSize == eA4;
  record->fUSLetter = !record->fA4;
  record->fTwoSidedSafeMargins = msg->GetInt32(settings_key::kSafeMargins, 0) != 0;

  runDialog(gPageSettingsSemaphore, "pageSetupSemaphore", gPageSetupWindowFactory, record,
            "no dialog can be shown; the page settings are taken as they are");

  BMessage* result = nullptr;
  if (loadResult(record->fResult) == 1) {
    // Copying first keeps keys this code does not know and leaves the caller's message unchanged;
    // the setters then overwrite the rest.
    result = new BMessage(*msg);
    result->what = kOkOk;
    result->SetInt32(settings_key::kOrientation, record->fLandscape ? eLandscape : ePortrait);
    result->SetInt32(settings_key::kPaperSizeType, record->fA4 ? eA4 : eUSLetter);
    // Computed from the record as the window left it. A4 turned to landscape therefore gets a
    // paper of about 841.89 x 595.28 points, whatever the incoming message said.
    writeGeometry(result, pageSetupGeometry(record->fA4 ? eA4 : eUSLetter, record->fLandscape,
                                            record->fTwoSidedSafeMargins, jobModel()));
    result->SetInt32(settings_key::kXRes, kDotsPerInch);
    result->SetInt32(settings_key::kYRes, kDotsPerInch);
    result->SetInt32(settings_key::kSafeMargins, record->fTwoSidedSafeMargins ? 1 : 0);
  }
  delete record;
  return result;
}

BMessage* TPrintDrv::print_setup(BMessage* msg, const char*) {
  BMessage empty;
  if (msg == nullptr) msg = &empty;
  auto* record = new TPrintDialogSettings;
  record->fResult = 2;
  record->fQuality = msg->GetInt32(settings_key::kQuality, eFasterQuality);
  record->fReverseOrderEnabled = msg->GetInt32(settings_key::kReverseOrder, 0);
  // Duplexing, copies and page range are not taken from the message: one that carries 4 copies
  // still opens the dialog at 1.
  record->fDuplexEngaged = false;
  record->fCopies = 1;
  record->fFirstPage = 0;
  record->fLastPage = 2147483647;
  // Depends on the model alone; an incoming useAutoDuplexer value is not consulted.
  record->fUseAutoDuplexer = autoDuplexerDefault(jobModel());

  runDialog(gPrintDialogSemaphore, "printDialogSemaphore", gPrintDialogWindowFactory, record,
            "no dialog can be shown; the job settings are taken as they are");

  BMessage* result = nullptr;
  if (loadResult(record->fResult) == 1) {
    result = new BMessage(*msg);
    result->what = kOkOk;
    // With an empty incoming message, the order of these calls becomes the field order seen by
    // code that walks the answer by index.
    result->SetInt32(settings_key::kFirstPage, record->fFirstPage);
    result->SetInt32(settings_key::kLastPage, record->fLastPage);
    result->SetInt32(settings_key::kCopies, record->fCopies);
    result->SetInt32(settings_key::kReverseOrder, record->fReverseOrderEnabled);
    result->SetInt32(settings_key::kQuality, record->fQuality);
    result->SetInt32(settings_key::kDuplexEngaged, record->fDuplexEngaged ? 1 : 0);
    result->SetInt32(settings_key::kUseAutoDuplexer, record->fUseAutoDuplexer);
  }
  delete record;
  return result;
}

bool save_setup(const char* printerName, const char* model, long paperSize, long language) {
  BDirectory* folder = openPrinterFolder(printerName);
  if (folder == nullptr) return false;
  // Narrowed so that the attribute is exactly the four bytes readInt32Attr accepts.
  const int32 paper = int32(paperSize);
  const int32 lang = int32(language);
  // Text is stored with its terminator, so "DeskJet 895" takes 12 bytes. These four attributes are
  // written before the transport is checked and stay in place when that check fails.
  folder->WriteAttr("Comments", B_ASCII_TYPE, 0, model, std::strlen(model) + 1);
  folder->WriteAttr("Printer Name msg", B_ASCII_TYPE, 0, printerName, std::strlen(printerName) + 1);
  folder->WriteAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper);
  folder->WriteAttr("UI Language", B_INT32_TYPE, 0, &lang, sizeof lang);

  char transport[kTransportNameMax + 1] = {};
  // Only a failed read raises the alert; a transport attribute that exists but is empty goes on.
  if (folder->ReadAttr("transport", B_ASCII_TYPE, 0, transport, kTransportNameMax) < 0) {
    delete folder;
    // add_printer's string table; a caller without one gets a short-lived one.
    TUIStr* own = gUI == nullptr ? new TUIStr(TUIStr::eEnglish) : nullptr;
    TUIStr* ui = own != nullptr ? own : gUI;
    showErrorAlert(ui, eStrNoTransportForAddPrinter);
    // Null when gUI was used, in which case this does nothing and gUI stays with its owner.
    delete own;
    return false;
  }
  // The line settings are written for this kind alone; the names "Serial" and "Serial Port2" do
  // not get them.
  if (transportKind(transport) == ETransportKind::eSerialPort) {
    struct SerialAttr {
      const char* name;
      const char* value;
    };
    static const SerialAttr kSerialAttrs[] = {
        {"_serial/DataRate", "57600"}, {"_serial/StopBits", "1"},     {"_serial/DataBits", "8"},
        {"_serial/Parity", "No"},      {"_serial/FlowControl", "No"},
    };
    for (const SerialAttr& a : kSerialAttrs)
      folder->WriteAttr(a.name, B_ASCII_TYPE, 0, a.value, std::strlen(a.value) + 1);
  }
  delete folder;
  return true;
}

BMessage* load_printer_defaults(const char* printerName, char* why, size_t whySize) {
  // The buffer is optional; a text too long for it is cut and still terminated.
  auto explain = [&](const char* text) {
    if (why != nullptr && whySize > 0) std::snprintf(why, whySize, "%s", text);
  };
  BPath folder;
  if (printerName == nullptr || printer_settings_path(printerName, &folder) != B_OK) {
    explain("not a usable printer name");
    return nullptr;
  }
  BPath path(folder.Path(), kPrinterDefaultsFile);
  BFile file(path.Path(), B_READ_ONLY);
  if (file.InitCheck() != B_OK) {
    // Emptying the text lets a caller tell a file that does not open, which is normal before the
    // first save, from a damaged one.
    explain("");
    return nullptr;
  }
  auto* msg = new BMessage;
  if (msg->Unflatten(&file) != B_OK) {
    delete msg;
    explain("the printer's saved defaults are damaged and are not used");
    return nullptr;
  }
  explain("");
  return msg;
}

status_t save_printer_defaults(const char* printerName, const BMessage& settings) {
  BPath folder;
  if (printerName == nullptr || printer_settings_path(printerName, &folder) != B_OK) return B_BAD_VALUE;
  const std::string target = std::string(folder.Path()) + "/" + kPrinterDefaultsFile;
  // Kept in the same folder as the target, because a rename replaces a file in one step only
  // within one file system.
  const std::string temp = target + ".new";
  const ssize_t size = settings.FlattenedSize();
  if (size <= 0) return B_ERROR;
  // The whole message is flattened in memory first, so one that cannot be flattened never touches
  // the disk.
  std::vector<char> bytes(static_cast<size_t>(size));
  if (settings.Flatten(bytes.data(), size) != B_OK) return B_ERROR;
  // Truncation clears what an interrupted save left behind, and O_NOFOLLOW makes the open fail if
  // the temporary name is a symbolic link.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return B_ERROR;
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the data: of 100 bytes, 60 may go now and 40 on the next pass.
    // An interrupted call is repeated; other errors end the loop short.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete contents.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  // The order of the tests matters: close runs whatever happened before, so the descriptor is not
  // leaked, and the rename is tried only after a complete, synced and closed file.
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return B_ERROR;
  }
  return B_OK;
}

extern "C" {

__attribute__((visibility("default"))) BMessage* config_page(BNode* printerNode, BMessage* settings) {
  return runSetupEntry(printerNode, "no page settings",
                       [&](TPrintDrv& drv, const char* name) { return drv.page_setup(settings, name); });
}

__attribute__((visibility("default"))) BMessage* config_job(BNode* printerNode, BMessage* settings) {
  // The print dialog may replace the job settings; the scope deletes the
  // ones in place at the end.
  return runSetupEntry(printerNode, "no job settings",
                       [&](TPrintDrv& drv, const char* name) { return drv.print_setup(settings, name); });
}

__attribute__((visibility("default"))) char* add_printer(char* printerName) {
  if (printerName == nullptr || printerName[0] == '\0') {
    note("add printer needs the printer's name");
    return nullptr;
  }
  if (gAddPrinterWindowFactory == nullptr) {
    note("no add printer window can be shown; give the model on the command line instead");
    return nullptr;
  }
  TEntryScope call;
  // This path has no printer node, so only the string table is made; save_setup finds it in gUI
  // for its alert.
  call.makeUI(TUIStr::eEnglish);
  auto* record = new TAddPrinterSettings;
  record->fResult = 0;
  BLooper* window = gAddPrinterWindowFactory(record);
  if (window != nullptr && gAddPrinterWindowShow != nullptr) gAddPrinterWindowShow(window);
  // Without a window nobody would ever answer, so the record is marked cancelled and the wait
  // below ends at once.
  if (window == nullptr) __atomic_store_n(&record->fResult, 2, __ATOMIC_RELEASE);
  while (loadResult(record->fResult) != 1 && loadResult(record->fResult) != 2) snooze(kAddPrinterPoll);
  // On success this becomes the caller's own pointer, not a copy, so there is no extra string to
  // free.
  char* result = nullptr;
  if (loadResult(record->fResult) == 1) {
    // The window filled this array; forcing a terminator bounds the strlen in save_setup.
    record->fPrinterModel[sizeof record->fPrinterModel - 1] = '\0';
    if (save_setup(printerName, record->fPrinterModel, record->fDefaultPaperSize, record->fLanguage))
      result = printerName;
  }
  // The window goes before its string table, so that nothing it still
  // draws points into freed texts.
  closeWindow(window);
  delete record;
  return result;
}

__attribute__((visibility("default"))) BMessage* default_settings(BNode* printerNode) {
  int32 paperSize = 0;
  // Stricter than page_setup: an unknown size such as 7 is refused here instead of being turned
  // into letter.
  if (printerNode == nullptr || !readInt32Attr(*printerNode, "paper size", &paperSize) ||
      (paperSize != eUSLetter && paperSize != eA4)) {
    note("the printer has no readable \"paper size\" (2 or 26); no default settings");
    return nullptr;
  }
  auto* msg = new BMessage;
  writeGeometry(msg, defaultSettingsGeometry(paperSize));
  msg->SetInt32(settings_key::kXRes, kDotsPerInch);
  msg->SetInt32(settings_key::kYRes, kDotsPerInch);
  return msg;
}

}  // extern "C"
