// SPDX-License-Identifier: GPL-2.0-or-later
// Spool files come from applications: indexing and checking any bytes must
// end in an index or a reason, never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "job/page_index.h"
#include "platform/data_io.h"
#include "platform/message.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemMgr memory(8);
  gMemMgr = &memory;
  BMemoryIO file(data, size);
  {
    TPageIndex index(&file);
    if (index.InitCheck() == B_OK) {
      const int32 pages = index.getTotalPageCount();
      if (pages < 1) abort();
      for (int32 i = 0; i < pages; ++i) {
        const off_t at = index.getPageOffsetInSpoolFile(i);
        if (at < 28 || at + 52 > off_t(size)) abort();
      }
    } else if (index.ErrorText()[0] == '\0') {
      abort();
    }
  }
  char why[256] = {};
  // The settings, as the job reads them after the header.
  if (size > 28) {
    BMessage settings;
    if (settings.Unflatten(reinterpret_cast<const char*>(data) + 28, size - 28) == B_OK) {
      TJobSettings job(&settings);
      if (!job.validate(why, sizeof(why)) && why[0] == '\0') abort();
    }
  }
  why[0] = '\0';
  if (!TPageIndex::verifySpoolFile(&file, why, sizeof(why)) && why[0] == '\0') abort();
  if (memory.CountChunks() != 0) abort();
  gMemMgr = nullptr;
  return 0;
}
