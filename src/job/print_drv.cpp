// SPDX-License-Identifier: GPL-2.0-or-later
// The print entry point take_job and the job driver TPrintDrv::handle_job:
// every job-wide object is built in one fixed order, the pages are printed,
// and everything is torn down again in a fixed order (the encapsulator before
// the connection closes, the memory manager last).
#include "job/print_drv.h"

#include <cstdio>
#include <cstring>

#include "imaging/model_rules.h"
#include "imaging/print_guru.h"
#include "job/page_index.h"
#include "job/page_sequencer.h"
#include "job/spool_file.h"
#include "job/spool_file_stream.h"
#include "job/status_monitor.h"
#include "pcl/model_families.h"
#include "pcl/pcl_encapsulator.h"
#include "platform/bitmap.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/message_text.h"
#include "runtime/ui_str.h"
#include "transport/ferl_io.h"

namespace {

// handle_job's answer for a job that did not print (bad input, a printer that
// stopped taking data); take_job replies 'baad'.
constexpr int32 kJobRefused = -1;

// A damaged job's alert names the problem.
std::string refuseJob(const char* reason) {
  std::string text = MessageText(gUI->fLanguage, eMsgJobRefused, {reason});
  showErrorAlert(gUI, text.c_str());
  return text;
}

// The resolutions and levels of the printer model and quality.
void configureEncapsulator() {
  const int32 quality = gJobSettings->getQuality();
  std::optional<TResAndLevels> r =
      encapsulatorResAndLevels(gJobSettings->getPrinterModel(), quality, gPrintGuru->TwoPenColor600());
  FJ_ASSERT(r.has_value());
  gPCLEncap->setKResAndLevels(r->fBlackResX, r->fBlackResY, r->fBlackLevels);
  gPCLEncap->setColorResAndLevels(r->fColorResX, r->fColorResY, r->fColorLevels);
  gPCLEncap->setPenType(ePenTypeDefault);
  gPCLEncap->setMediaSurfaceType(ePlainPaper);
  gPCLEncap->setMediaSizeType(static_cast<ePaperSizeType>(gJobSettings->getPaperSizeType()));
  gPCLEncap->setPrintQuality(quality == eBetterQuality ? ePQNormal : ePQDraft);
}

// A reason as a sentence of the job's alert (the spool writer's reasons
// are written as clauses).
void copySentence(char* out, size_t size, const char* text) {
  const size_t n = std::strlen(text);
  const bool ends = n > 0 && std::strchr(".!?", text[n - 1]) != nullptr;
  snprintf(out, size, "%s%s", text, ends ? "" : ".");
}

// The 0-based number of the page the job prints first.
int32 firstPrintedPage(int32 pageCount) {
  TNextPageNumberCalculater sequencer(gJobSettings->getUseAutoDuplexer() != 0, gJobSettings->getDuplexEngaged() != 0,
                                      gJobSettings->getReverseOrderEnabled() != 0, pageCount,
                                      gJobSettings->getCopies());
  const int32 code = sequencer.nextPageNumber();
  return code > 0 ? code - 1 : 0;
}

// The job's own objects (steps 3, 4 and 7 to 12), released in the order of
// the full teardown on every way out of handle_job; the entry scope then
// deletes the string table, the job settings and the memory manager.
// Returns true when the connection failed (the printer stopped taking data,
// a write error); its reason becomes the job's unless the job has one.
bool releaseJobObjects(TPrintDrv& drv) {
  delete drv.setup;
  drv.setup = nullptr;
  delete gPageIndex;
  gPageIndex = nullptr;
  delete gPCLEncap;  // flushes its last buffered command into the connection
  gPCLEncap = nullptr;
  bool failed = false;
  if (gSocket != nullptr) {
    gSocket->Close();
    failed = !gSocket->FailureText().empty();
    if (failed && drv.fFailureText.empty()) drv.fFailureText = gSocket->FailureText();
    delete gSocket;
    gSocket = nullptr;
  }
  delete drv.fPortraitBitmap;  // with its attached view
  drv.fPortraitBitmap = nullptr;
  drv.fPortraitView = nullptr;
  delete drv.fLandscapeBitmap;
  drv.fLandscapeBitmap = nullptr;
  drv.fLandscapeView = nullptr;
  drv.fCurrentView = nullptr;
  drv.fCurrentBitmap = nullptr;
  delete gPrintGuru;
  gPrintGuru = nullptr;
  if (gStatusWindow != nullptr) {
    gStatusWindow->Lock();
    gStatusWindow->Quit();
    gStatusWindow = nullptr;
  }
  return failed;
}

// Runs releaseJobObjects when handle_job leaves early.
class TJobObjectsGuard {
 public:
  explicit TJobObjectsGuard(TPrintDrv& drv) : fDrv(drv) {}
  ~TJobObjectsGuard() { releaseJobObjects(fDrv); }
  TJobObjectsGuard(const TJobObjectsGuard&) = delete;
  TJobObjectsGuard& operator=(const TJobObjectsGuard&) = delete;

 private:
  TPrintDrv& fDrv;
};

}  // namespace

TPrintDrv::TPrintDrv() { SetUpPrintAddonDirs(); }

TPrintDrv::~TPrintDrv() {}

BMessage* TPrintDrv::take_job(BFile* spoolFile, BNode*, BMessage*) {
  const int32 status = handle_job(spoolFile);
  const bool failed = status < 0;
  BMessage* reply = new BMessage(failed ? FourCC("baad") : FourCC("okok"));
  FJ_ASSERT(reply != nullptr);
  if (failed) reply->AddString(kJobErrorField, fFailureText.empty() ? "the job did not print" : fFailureText.c_str());
  if (failed && fNotConnected) reply->AddBool(kJobNotConnectedField, true);
  // Only a job that went out whole is "Completed".
  static const char kCancelled[] = "Cancelled";
  static const char kCompleted[] = "Completed";
  const char* text = failed || fCancelled ? kCancelled : kCompleted;
  spoolFile->WriteAttr("_spool/Status", B_ASCII_TYPE, 0, text, sizeof(kCompleted));
  return reply;
}

int32 TPrintDrv::handle_job(BFile* spoolFile) {
  fFailureText.clear();
  fCancelled = false;
  fNotConnected = false;
  // 1. The memory manager of this job. The scope deletes the string table,
  // the job settings and the memory manager, in that order, on every way
  // out; the guard before it the job's own objects.
  TEntryScope call;
  call.makeMemMgr();
  TJobObjectsGuard jobObjects(*this);

  // 2. The spool header; 3. the settings message that follows it. A
  // damaged file is reported once the string table exists (step 5).
  char problem[256] = {};
  // A file that prints while it is written (by this process): its settings
  // are there once the writer has published them.
  auto* stream = dynamic_cast<TSpoolFileStream*>(spoolFile);
  bool cancelledEarly = false;
  if (stream != nullptr && stream->WaitForStart(gCancelRequested) != TSpoolFileStream::eReady) {
    cancelledEarly = gCancelRequested;
    if (!cancelledEarly) copySentence(problem, sizeof(problem), stream->FailureText().c_str());
  }
  print_file_header header;
  if (problem[0] == '\0' && !cancelledEarly && !read_file_header(spoolFile, &header))
    snprintf(problem, sizeof(problem), "The spool file is shorter than its 28-byte header.");
  spoolFile->Seek(off_t(kSpoolFileHeaderSize), SEEK_SET);
  setup = new BMessage;
  if (problem[0] == '\0' && !cancelledEarly && setup->Unflatten(spoolFile) != B_OK)
    snprintf(problem, sizeof(problem), "The job settings message in the spool file is damaged.");

  // 4. The connection object; no other job may hold the printer.
  FJ_ASSERT(gSocket == nullptr);
  gSocket = new TFerlIO;

  // 5. Job settings and string table, before the connection's alerts need them.
  call.makeJobSettings(setup);
  call.makeUI();

  // Outside input is checked in full before the connection opens, so that a
  // damaged job sends nothing to the printer.
  if (problem[0] == '\0') gJobSettings->validate(problem, sizeof(problem));
  if (problem[0] == '\0') TJobSettings::validateMessage(setup, problem, sizeof(problem));
  if (problem[0] == '\0' && !isSupportedModel(gJobSettings->getPrinterModel()))
    snprintf(problem, sizeof(problem), "The printer's model \"%.200s\" is not one this driver knows.",
             gJobSettings->getPrinterModel());
  if (problem[0] == '\0' && !cancelledEarly) {
    if (stream == nullptr) {
      TPageIndex::verifySpoolFile(spoolFile, problem, sizeof(problem));
    } else {
      // The rest arrives while the job prints: each page is checked before
      // it is read, the first one before the connection opens, so that a
      // job whose first page cannot be spooled sends nothing.
      gPageIndex = new TPageIndex(stream);
      if (gPageIndex->InitCheck() != B_OK) {
        snprintf(problem, sizeof(problem), "%s", gPageIndex->ErrorText());
      } else if (!gPageIndex->pageReady(firstPrintedPage(gPageIndex->getTotalPageCount()), gCancelRequested)) {
        cancelledEarly = gPageIndex->ErrorText()[0] == '\0' || gCancelRequested;
        if (!cancelledEarly) copySentence(problem, sizeof(problem), gPageIndex->ErrorText());
      }
    }
  }
  // A cancel asked for while the writer had not got as far as the first page.
  if (cancelledEarly) {
    fCancelled = true;
    return 0;
  }
  const bool refused = problem[0] != '\0';
  if (refused) fFailureText = refuseJob(problem);

  // 6. Open the connection (it shows its own alert when it cannot). A
  // connection that cannot be opened is a job that did not print, unless
  // the user cancelled it in the transport.
  if (refused || !gSocket->Open()) {
    if (refused) return kJobRefused;
    fFailureText = gSocket->FailureText();
    fCancelled = gSocket->CancelledByUser();
    fNotConnected = !fCancelled;
    return fCancelled ? 0 : kJobRefused;
  }

  // 7. The page index (made above for a streamed file); 8. the capability
  // rules; 9. the band bitmaps.
  if (gPageIndex == nullptr) gPageIndex = new TPageIndex(spoolFile);
  if (gPageIndex->InitCheck() != B_OK) {
    // The file changed after it was checked: stop before anything is sent.
    fFailureText = refuseJob(gPageIndex->ErrorText());
    gSocket->MarkIncomplete();
    return kJobRefused;
  }
  gPrintGuru = new TPrintGuru;
  setup_bitmap();

  // 10. A new job starts uncancelled, unless its owner already asked for a cancel.
  startJobUncancelled();

  // 11. The status monitor.
  const int32 copies = gJobSettings->getCopies();
  const int32 pageCount = gPageIndex->getTotalPageCount();
  gStatusWindow = new TStatusWindow(copies, pageCount, gPrintGuru->GetNumBands());
  gStatusWindow->Lock();
  gStatusWindow->updatePage(gJobSettings->getFirstPage(), pageCount);
  gStatusWindow->updateCopy(1, copies);
  gStatusWindow->Show();
  gStatusWindow->Unlock();

  // 12. The encapsulator of the printer's family; 13. configured, job started.
  gPCLEncap = setUpPCLEncapsulator();
  FJ_ASSERT(gPCLEncap != nullptr);
  configureEncapsulator();
  gPCLEncap->startJob();

  // 14. Every page of every copy; 15. the job's end.
  int32 status = doAllPagesOfAllCopies(spoolFile, header);
  gPCLEncap->endJob();
  if (status < 0) {
    // A streamed page that never came names the writer's reason.
    char why[256] = {};
    copySentence(why, sizeof(why), gPageIndex->ErrorText());
    fFailureText = stream != nullptr && gPageIndex->ErrorText()[0] != '\0'
                       ? MessageText(gUI->fLanguage, eMsgJobStoppedBecause, {why})
                       : MessageText(gUI->fLanguage, eMsgDamagedPage);
    showErrorAlert(gUI, fFailureText.c_str());
  }
  // Whatever keeps the job (a file, a preview) must not keep part of it as
  // the whole job.
  // A cancel that comes later (while the connection closes, a preview
  // renders) finds the whole job sent: it is kept, and answered, as done.
  const bool cancelled = gUserCancel;
  if (status < 0 || cancelled) gSocket->MarkIncomplete();

  // 16. Tear down (the rest when the scope ends).
  // A connection that failed was reported by the connection (printer not
  // responding, a write error); the job did not print, so it is not
  // answered as done. A cancel while the printer took nothing is a cancel.
  const bool failed = releaseJobObjects(*this);
  if (failed) status = kJobRefused;
  fCancelled = cancelled;

  // 17.
  return status;
}

extern "C" __attribute__((visibility("default"))) BMessage* take_job(BFile* spoolFile, BNode* printerNode,
                                                                     BMessage* msg) {
  TEntryScope call(printerNode);
  TPrintDrv driver;
  return driver.take_job(spoolFile, printerNode, msg);
}
