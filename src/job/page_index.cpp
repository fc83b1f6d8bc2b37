// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/page_index.h"

#include <cstdio>
#include <cstring>

#include "job/spool_file.h"
#include "job/spool_file_stream.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "runtime/mem_mgr.h"

// Maps page numbers to the file offsets of their records, each held in an 8-byte block from
// gMemMgr. For a complete file, build follows the chain of next-page offsets and checks the page
// headers at once. For a stream, the constructor checks only the start and marks the pages
// kNotYet; pageReady then waits for a page, checks it with its pictures and stores its offset.
// Failures are kept as a status and a text, so the status must be looked at before offsets are
// used. verifySpoolFile builds a temporary index and adds the picture checks that build leaves
// out.
TPageIndex* gPageIndex = nullptr;

namespace {

constexpr size_t kListGrowth = 20;
// The least a picture record can take: point, rectangle, empty picture.
constexpr off_t kMinPictureRecord = off_t(kSpoolPictureHeadSize + kMinFlattenedPictureSize);
// The offset an index block holds for a page not checked yet.
constexpr int64 kNotYet = -1;

// The pictureCount picture records of page `page` (1-based), from the
// file's position on, each checked whole and none running past `end`.
bool checkPictures(BPositionIO* file, int32 page, int32 pictureCount, off_t end, char* why, size_t whySize) {
  // Each check starts where the one before left the file position, so the records must be read in
  // order. Ending exactly at `end` is accepted.
  for (int32 p = 0; p < pictureCount; ++p) {
    if (!check_picture_record(file, why, whySize)) return false;
    if (file->Position() > end) {
      snprintf(why, whySize, "The pictures of page %d run past the page's record.", int(page));
      return false;
    }
  }
  return true;
}

}  // namespace

TPageIndex::TPageIndex(BFile* spoolFile) : TPageIndex(static_cast<BPositionIO*>(spoolFile)) {}

TPageIndex::TPageIndex(BPositionIO* spoolFile) {
  // The position is put back after indexing, so the caller's own reading is not disturbed.
  const off_t remembered = spoolFile->Position();
  fIndexList = new std::vector<void*>();
  fIndexList->reserve(kListGrowth);
  build(spoolFile);
  spoolFile->Seek(remembered, SEEK_SET);
}

TPageIndex::TPageIndex(TSpoolFileStream* stream) : fStream(stream) {
  const off_t remembered = stream->Position();
  fIndexList = new std::vector<void*>();
  int32 pages = 0;
  if (readStart(stream, &pages)) {
    // Pages start right after the settings message; checkStreamedPage refuses a page start below
    // this offset.
    fFirstPage = stream->Position();
    fIndexList->reserve(size_t(pages));
    // The list gets its full length now, so getTotalPageCount gives the header's count before a
    // page has arrived.
    for (int32 i = 0; i < pages; ++i) {
      void* block = gMemMgr->AllocBlock(sizeof(int64), __FILE__, __LINE__, "", 1, 24);
      if (block == nullptr) {
        fail("There is not enough memory to index the spool file.");
        break;
      }
      std::memcpy(block, &kNotYet, sizeof(kNotYet));
      fIndexList->push_back(block);
    }
  }
  stream->Seek(remembered, SEEK_SET);
}

TPageIndex::~TPageIndex() {
  while (!fIndexList->empty()) {
    gMemMgr->FreeBlock(fIndexList->back());
    fIndexList->pop_back();
  }
  delete fIndexList;
  fIndexList = nullptr;
}

// Copies the text, cut to fit fError, so callers may pass a local buffer.
void TPageIndex::fail(const char* text) {
  fStatus = B_BAD_DATA;
  snprintf(fError, sizeof(fError), "%s", text);
}

// On success the position is left just after the settings message, where both callers take the
// first page record to start. On failure *pageCount is not written.
bool TPageIndex::readStart(BPositionIO* file, int32* pageCount) {
  FJ_ASSERT(gMemMgr != nullptr);
  print_file_header header;
  if (!read_file_header(file, &header)) {
    fail("The spool file is shorter than its 28-byte header.");
    return false;
  }
  if (header.page_count < 1) {
    char text[256];
    snprintf(text, sizeof(text), "The spool file's header gives %d pages; a job has at least one.",
             int(header.page_count));
    fail(text);
    return false;
  }
  if (file->Seek(off_t(kSpoolFileHeaderSize), SEEK_SET) != off_t(kSpoolFileHeaderSize)) {
    fail("The spool file cannot be read.");
    return false;
  }
  BMessage settings;
  if (settings.Unflatten(file) != B_OK) {
    fail("The job settings message in the spool file is damaged.");
    return false;
  }
  *pageCount = header.page_count;
  return true;
}

void TPageIndex::build(BPositionIO* file) {
  char text[256];
  off_t fileSize = 0;
  if (file->GetSize(&fileSize) != B_OK) {
    fail("The spool file cannot be read.");
    return;
  }
  print_file_header header;
  if (!readStart(file, &header.page_count)) return;

  off_t offset = file->Position();
  for (int32 page = 1; page <= header.page_count; ++page) {
    spool_page_header pageHeader;
    // Comparing with fileSize minus the header size also refuses a file too short for one page
    // header. A next offset equal to the file size passes the check of the page before and is
    // caught here, as page - 1 records found.
    if (offset < 0 || offset > fileSize - off_t(kSpoolPageHeaderSize) || !read_page_header(file, offset, &pageHeader)) {
      snprintf(text, sizeof(text), "The spool file's header gives %d pages, but the file holds only %d page records.",
               int(header.page_count), int(page - 1));
      fail(text);
      return;
    }
    const bool last = page == header.page_count;
    const off_t next = off_t(pageHeader.nextPageOffset);
    const off_t firstPicture = offset + off_t(kSpoolPageHeaderSize);
    // The next record must lie beyond this page's header, so the chain only moves forward and
    // cannot loop.
    if (!last && (next < firstPicture || next > fileSize)) {
      snprintf(text, sizeof(text),
               "The next-page offset of page %d (%lld) lies outside the spool file or inside the page itself.",
               int(page), (long long)next);
      fail(text);
      return;
    }
    // The last page has no successor, so its offset may be 0 or the file size, but not a place
    // where another page header would fit.
    if (last && next >= firstPicture && next <= fileSize - off_t(kSpoolPageHeaderSize)) {
      snprintf(text, sizeof(text), "The spool file holds more page records than the %d its header gives.",
               int(header.page_count));
      fail(text);
      return;
    }
    // Dividing these bytes by the smallest record bounds the count without a product that could
    // overflow. It is a quick limit only; the pictures themselves are not read here.
    const off_t pageBytes = (last ? fileSize : next) - firstPicture;
    // A page without pictures is a blank page; the page loop prints it empty.
    if (pageHeader.pictureCount < 0 || pageHeader.pictureCount > pageBytes / kMinPictureRecord) {
      snprintf(text, sizeof(text), "Page %d of the spool file gives %d pictures, which its %lld bytes cannot hold.",
               int(page), int(pageHeader.pictureCount), (long long)pageBytes);
      fail(text);
      return;
    }
    void* block = gMemMgr->AllocBlock(sizeof(int64), __FILE__, __LINE__, "", 1, 24);
    if (block == nullptr) {
      fail("There is not enough memory to index the spool file.");
      return;
    }
    const int64 stored = offset;
    std::memcpy(block, &stored, sizeof(stored));
    fIndexList->push_back(block);
    offset = next;
  }
}

int32 TPageIndex::getTotalPageCount() {
  FJ_ASSERT(fIndexList != nullptr);
  return int32(fIndexList->size());
}

// With a stream, pageReady must have returned true for this page first; otherwise the kNotYet
// assertion fails.
off_t TPageIndex::getPageOffsetInSpoolFile(int32 pageIndex) {
  FJ_ASSERT(pageIndex >= 0 && pageIndex < getTotalPageCount());
  int64 offset;
  std::memcpy(&offset, (*fIndexList)[size_t(pageIndex)], sizeof(offset));
  FJ_ASSERT(offset != kNotYet);
  return off_t(offset);
}

// A page already checked returns without waiting, but an earlier failure makes every later call
// false. A stop also gives false yet leaves fStatus alone, which tells it apart from a failure.
bool TPageIndex::pageReady(int32 pageIndex, const std::atomic<bool>& stop) {
  FJ_ASSERT(pageIndex >= 0 && pageIndex < getTotalPageCount());
  if (fStatus != B_OK) return false;
  int64 offset;
  std::memcpy(&offset, (*fIndexList)[size_t(pageIndex)], sizeof(offset));
  if (offset != kNotYet) return true;
  FJ_ASSERT(fStream != nullptr);
  off_t start = 0, end = 0;
  switch (fStream->WaitForPage(pageIndex, &start, &end, stop)) {
    case TSpoolFileStream::eStopped: return false;
    case TSpoolFileStream::eFailed: fail(fStream->FailureText().c_str()); return false;
    case TSpoolFileStream::eReady: break;
  }
  if (!checkStreamedPage(pageIndex, start, end)) return false;
  // Stored only after the whole check, so a damaged page keeps kNotYet.
  const int64 stored = start;
  std::memcpy((*fIndexList)[size_t(pageIndex)], &stored, sizeof(stored));
  return true;
}

bool TPageIndex::checkStreamedPage(int32 pageIndex, off_t start, off_t end) {
  const int32 page = pageIndex + 1;
  char text[256];
  spool_page_header header;
  if (start < fFirstPage || end < start + off_t(kSpoolPageHeaderSize) || !read_page_header(fStream, start, &header)) {
    snprintf(text, sizeof(text), "The record of page %d of the spool file cannot be read.", int(page));
    fail(text);
    return false;
  }
  const off_t pageBytes = end - start - off_t(kSpoolPageHeaderSize);
  // Here the last page too must give `end` as its next offset, which is stricter than build.
  if (header.nextPageOffset != end || header.pictureCount < 0 || header.pictureCount > pageBytes / kMinPictureRecord) {
    snprintf(text, sizeof(text), "The record of page %d of the spool file is damaged.", int(page));
    fail(text);
    return false;
  }
  if (!checkPictures(fStream, page, header.pictureCount, end, text, sizeof(text))) {
    fail(text);
    return false;
  }
  return true;
}

bool TPageIndex::verifySpoolFile(BPositionIO* file, char* why, size_t whySize) {
  const off_t remembered = file->Position();
  bool ok = true;
  {
    // The index restores the position it found, but the loop below moves it again, hence the final
    // Seek.
    TPageIndex index(file);
    if (index.InitCheck() != B_OK) {
      snprintf(why, whySize, "%s", index.ErrorText());
      ok = false;
    }
    off_t fileSize = 0;
    file->GetSize(&fileSize);
    const int32 pages = ok ? index.getTotalPageCount() : 0;
    for (int32 i = 0; ok && i < pages; ++i) {
      spool_page_header pageHeader;
      const off_t at = index.getPageOffsetInSpoolFile(i);
      if (!read_page_header(file, at, &pageHeader)) {
        snprintf(why, whySize, "The spool file cannot be read at page %d.", int(i + 1));
        ok = false;
        break;
      }
      // With three pages, pages 1 and 2 end at their next offsets and page 3 at the file size,
      // since build does not require the last offset to mark the end.
      const off_t end = (i + 1 < pages) ? off_t(pageHeader.nextPageOffset) : fileSize;
      ok = checkPictures(file, i + 1, pageHeader.pictureCount, end, why, whySize);
    }
  }
  file->Seek(remembered, SEEK_SET);
  return ok;
}
