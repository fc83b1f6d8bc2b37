// SPDX-License-Identifier: GPL-2.0-or-later
// Page and copy loop: asks the page sequencer for code after code, reads each
// page's pictures from the spool file, shows the page in the status monitor,
// renders it band by band and frames it with the PCL page start and end.
#include <cstring>

#include "job/band_renderer.h"
#include "job/flip_window.h"
#include "job/page_index.h"
#include "job/page_sequencer.h"
#include "job/print_drv.h"
#include "job/spool_file.h"
#include "job/status_monitor.h"
#include "pcl/pcl_encapsulator.h"
#include "platform/bitmap.h"
#include "platform/kernel.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "platform/view.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "transport/ferl_io.h"

namespace {

// One page's pictures as read from the spool file; released at the page's end.
// The pictures themselves are read whole only for a status window that shows
// the page; otherwise the band renderer reads each one when a band first
// needs it (through this loader) and lets it go after its last band.
struct TPageRecord : public TPictureLoader {
  BFile* fFile = nullptr;
  int32 fCount = 0;
  BPoint* fPoints = nullptr;
  BRect* fRects = nullptr;
  BPicture** fPictures = nullptr;
  off_t* fOffsets = nullptr;  // each picture record's start

  ~TPageRecord() override {
    deletePictures();
    if (fPictures) gMemMgr->FreeBlock(fPictures);
    if (fRects) gMemMgr->FreeBlock(fRects);
    if (fPoints) gMemMgr->FreeBlock(fPoints);
    if (fOffsets) gMemMgr->FreeBlock(fOffsets);
  }

  BPicture* load(int32 i) override {
    FJ_ASSERT(i >= 0 && i < fCount && fPictures[i] == nullptr);
    if (fFile->Seek(fOffsets[i], SEEK_SET) < 0) return nullptr;
    BPicture* picture = new BPicture();
    BPoint where;
    BRect rect;
    char why[160];
    if (!read_picture_record(fFile, &where, &rect, picture, why, sizeof why) || where != fPoints[i] ||
        rect != fRects[i]) {
      delete picture;
      return nullptr;
    }
    return picture;
  }

  // Clears each pointer after deleting it, so the page loop can release the pictures early and the
  // destructor can call this again without deleting twice.
  void deletePictures() {
    for (int32 i = 0; fPictures && i < fCount; ++i) {
      delete fPictures[i];
      fPictures[i] = nullptr;
    }
  }

  // False when the record is damaged or too large to hold. `whole`: every
  // picture is read now; otherwise only the records' points, rectangles and
  // places.
  bool read(BFile* spoolFile, int32 pageIndex, bool whole) {
    fFile = spoolFile;
    spool_page_header header;
    off_t offset = gPageIndex->getPageOffsetInSpoolFile(pageIndex);
    if (!read_page_header(spoolFile, offset, &header)) return false;
    if (header.pictureCount < 0) return false;
    if (spoolFile->Seek(offset + off_t(kSpoolPageHeaderSize), SEEK_SET) < 0) return false;
    // A page without pictures prints as an empty page.
    if (header.pictureCount == 0) return true;
    off_t size = 0;
    if (spoolFile->GetSize(&size) != B_OK) return false;
    off_t room = size - offset - off_t(kSpoolPageHeaderSize);
    if (off_t(header.pictureCount) > room / off_t(kSpoolPictureHeadSize + kMinFlattenedPictureSize)) { return false; }
    size_t n = size_t(header.pictureCount);
    fPoints = static_cast<BPoint*>(gMemMgr->AllocBlock(n * sizeof(BPoint), __FILE__, __LINE__, "", 1, 24));
    fRects = static_cast<BRect*>(gMemMgr->AllocBlock(n * sizeof(BRect), __FILE__, __LINE__, "", 1, 24));
    // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers
    fPictures = static_cast<BPicture**>(gMemMgr->AllocBlock(n * sizeof(BPicture*), __FILE__, __LINE__, "", 1, 24));
    fOffsets = static_cast<off_t*>(gMemMgr->AllocBlock(n * sizeof(off_t), __FILE__, __LINE__, "", 1, 24));
    if (!fPoints || !fRects || !fPictures || !fOffsets) return false;
    for (size_t i = 0; i < n; ++i) {
      fPoints[i] = BPoint();
      fRects[i] = BRect();
      fPictures[i] = nullptr;
      fOffsets[i] = 0;
    }
    for (int32 i = 0; i < header.pictureCount; ++i) {
      fCount = i + 1;
      fOffsets[i] = spoolFile->Position();
      char why[160];
      if (!whole) {
        if (!skip_picture_record(spoolFile, &fPoints[i], &fRects[i], why, sizeof why)) return false;
        continue;
      }
      fPictures[i] = new BPicture();
      if (!read_picture_record(spoolFile, &fPoints[i], &fRects[i], fPictures[i], why, sizeof why)) { return false; }
    }
    return true;
  }
};

}  // namespace

bool jobStopped() { return gUserCancel || (gSocket != nullptr && gSocket->IsBroken()); }

int32 TPrintDrv::doAllPagesOfAllCopies(BFile* spoolFile, print_file_header& header) {
  TNextPageNumberCalculater sequencer(gJobSettings->getUseAutoDuplexer() != 0, gJobSettings->getDuplexEngaged() != 0,
                                      gJobSettings->getReverseOrderEnabled() != 0, header.page_count,
                                      gJobSettings->getCopies());
  int32 status = 0;
  int32 printedPages = 0;
  int32 copy = 1;
  int32 totalPages = gPageIndex->getTotalPageCount();
  int32 copies = gJobSettings->getCopies();

  int32 code = sequencer.nextPageNumber();
  while (code != ePagesDone && !jobStopped()) {
    if (code > 0) {
      int32 pageIndex = code - 1;
      // A streamed page is checked when it has been written; one that never
      // comes (the writer failed) ends the job after the pages before it.
      if (!gPageIndex->pageReady(pageIndex, gUserCancel)) {
        if (!gUserCancel) status = B_BAD_DATA;
        break;
      }
      gPCLEncap->startPage();
      fRasterNumberBase = 0;
      TPageRecord page;
      const bool whole = gStatusWindow != nullptr && gStatusWindow->showsThumbnail();
      bool readOk = page.read(spoolFile, pageIndex, whole);
      if (!readOk) {
        // A damaged page: end it and stop the job cleanly.
        gPCLEncap->endPage();
        status = B_BAD_DATA;
        break;
      }
      printedPages += 1;
      if (printedPages > totalPages) {
        printedPages = 1;
        copy += 1;
      }
      if (gStatusWindow) {
        gStatusWindow->Lock();
        gStatusWindow->updatePage(printedPages, totalPages);
        gStatusWindow->updateThumbNail(page.fCount, page.fPictures, page.fPoints, page.fRects);
        gStatusWindow->updateCopy(copy, copies);
        gStatusWindow->Unlock();
      }
      fCurrentView->LockLooper();
      readOk =
          printBands(*this, page.fCount, page.fPictures, page.fPoints, page.fRects, pageIndex, whole ? nullptr : &page);
      fCurrentView->UnlockLooper();
      page.deletePictures();
      gPCLEncap->endPage();
      if (!readOk) {
        // A picture that could not be read after all: the page is ended, the job stops.
        status = B_BAD_DATA;
        break;
      }
    } else if (code == eFlipPages) {
      gSocket->Flush();
      TFlipWindow* flip = new TFlipWindow();
      acquire_sem(flip->fPageFlipDoneSemaphore);
      flip->Lock();
      flip->Quit();
    } else if (code == eBlankPage) {
      gPCLEncap->startPage();
      gPCLEncap->endPage();
    }
    code = sequencer.nextPageNumber();
  }
  return status;
}
