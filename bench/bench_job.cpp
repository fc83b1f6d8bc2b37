// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench_job.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "color_table_model.h"
#include "imaging/color_match.h"
#include "imaging/print_guru.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

// Sets up the globals the imaging code reads, for as long as the object lives. The memory manager
// comes first, then a temporary file acts as the printer node while the job settings are made,
// then the rules object and a matcher over the generated table. The destructor deletes the matcher
// before the members go, so the table outlives it.
TBenchJob::TBenchJob(const char* model, int32 quality) {
  fCall.makeMemMgr();
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/imaging_bench_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  close(fd);
  {
    BNode node(path.c_str());
    // The length counts the terminating NUL, so the stored attribute is a complete C string.
    node.WriteAttr("Comments", B_ASCII_TYPE, 0, model, std::strlen(model) + 1);
    BMessage settings;
    settings.AddInt32(settings_key::kQuality, quality);
    settings.AddInt32(settings_key::kPaperSizeType, eUSLetter);
    gPrinterAttrDir = &node;
    fCall.makeJobSettings(&settings);
    gPrinterAttrDir = nullptr;
  }
  BEntry(path.c_str()).Remove();
  gPrintGuru = new TPrintGuru();
  fTable = colortables::generateColorTable(TColorMatch::chooseTableId());
  gColorMatch = new TColorMatch(fTable.data());
}

TBenchJob::~TBenchJob() {
  delete gColorMatch;
  gColorMatch = nullptr;
  delete gPrintGuru;
  gPrintGuru = nullptr;
}
