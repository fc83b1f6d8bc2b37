// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/page_index.h"

#include <cstdio>
#include <cstring>

#include "job/spool_file.h"
#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "runtime/mem_mgr.h"

TPageIndex* gPageIndex = nullptr;

namespace {

constexpr size_t kListGrowth = 20;
// The least a picture record can take: point, rectangle, empty picture.
constexpr off_t kMinPictureRecord = off_t(kSpoolPictureHeadSize + kMinFlattenedPictureSize);

}  // namespace

TPageIndex::TPageIndex(BFile* spoolFile) : TPageIndex(static_cast<BPositionIO*>(spoolFile)) {}

TPageIndex::TPageIndex(BPositionIO* spoolFile) {
  const off_t remembered = spoolFile->Position();
  fIndexList = new std::vector<void*>();
  fIndexList->reserve(kListGrowth);
  build(spoolFile);
  spoolFile->Seek(remembered, SEEK_SET);
}

TPageIndex::~TPageIndex() {
  while (!fIndexList->empty()) {
    gMemMgr->FreeBlock(fIndexList->back());
    fIndexList->pop_back();
  }
  delete fIndexList;
  fIndexList = nullptr;
}

void TPageIndex::fail(const char* text) {
  fStatus = B_BAD_DATA;
  snprintf(fError, sizeof(fError), "%s", text);
}

void TPageIndex::build(BPositionIO* file) {
  FJ_ASSERT(gMemMgr != nullptr);
  char text[256];
  off_t fileSize = 0;
  if (file->GetSize(&fileSize) != B_OK) {
    fail("The spool file cannot be read.");
    return;
  }
  print_file_header header;
  if (!read_file_header(file, &header)) {
    fail("The spool file is shorter than its 28-byte header.");
    return;
  }
  if (header.page_count < 1) {
    snprintf(text, sizeof(text), "The spool file's header gives %d pages; a job has at least one.",
             int(header.page_count));
    fail(text);
    return;
  }
  if (file->Seek(off_t(kSpoolFileHeaderSize), SEEK_SET) != off_t(kSpoolFileHeaderSize)) {
    fail("The spool file cannot be read.");
    return;
  }
  {
    BMessage settings;
    if (settings.Unflatten(file) != B_OK) {
      fail("The job settings message in the spool file is damaged.");
      return;
    }
  }

  off_t offset = file->Position();
  for (int32 page = 1; page <= header.page_count; ++page) {
    spool_page_header pageHeader;
    if (offset < 0 || offset > fileSize - off_t(kSpoolPageHeaderSize) || !read_page_header(file, offset, &pageHeader)) {
      snprintf(text, sizeof(text), "The spool file's header gives %d pages, but the file holds only %d page records.",
               int(header.page_count), int(page - 1));
      fail(text);
      return;
    }
    const bool last = page == header.page_count;
    const off_t next = off_t(pageHeader.nextPageOffset);
    const off_t firstPicture = offset + off_t(kSpoolPageHeaderSize);
    if (!last && (next < firstPicture || next > fileSize)) {
      snprintf(text, sizeof(text),
               "The next-page offset of page %d (%lld) lies outside the spool file or inside the page itself.",
               int(page), (long long)next);
      fail(text);
      return;
    }
    if (last && next >= firstPicture && next <= fileSize - off_t(kSpoolPageHeaderSize)) {
      snprintf(text, sizeof(text), "The spool file holds more page records than the %d its header gives.",
               int(header.page_count));
      fail(text);
      return;
    }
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

off_t TPageIndex::getPageOffsetInSpoolFile(int32 pageIndex) {
  FJ_ASSERT(pageIndex >= 0 && pageIndex < getTotalPageCount());
  int64 offset;
  std::memcpy(&offset, (*fIndexList)[size_t(pageIndex)], sizeof(offset));
  return off_t(offset);
}

bool TPageIndex::verifySpoolFile(BPositionIO* file, char* why, size_t whySize) {
  const off_t remembered = file->Position();
  bool ok = true;
  {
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
      const off_t end = (i + 1 < pages) ? off_t(pageHeader.nextPageOffset) : fileSize;
      for (int32 p = 0; ok && p < pageHeader.pictureCount; ++p) {
        ok = check_picture_record(file, why, whySize);
        if (ok && file->Position() > end) {
          snprintf(why, whySize, "The pictures of page %d run past the page's record.", int(i + 1));
          ok = false;
        }
      }
    }
  }
  file->Seek(remembered, SEEK_SET);
  return ok;
}
