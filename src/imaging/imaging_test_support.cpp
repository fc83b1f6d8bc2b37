// SPDX-License-Identifier: GPL-2.0-or-later
#include "imaging/imaging_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "imaging/print_guru.h"
#include "platform/message.h"
#include "platform/storage.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"

// Sets up the globals the imaging code reads and tears them down again. The constructor makes the
// memory manager first, then writes the model into an attribute of a temporary file that plays the
// printer node, so that the job settings can read it, and creates the guru last. The destructor
// deletes the guru before it checks for leftover chunks. Two helpers find the source tree and load
// a table from it.
TTestJob::TTestJob(const char* model, int32 quality, int32 paperSizeType) {
  fCall.makeMemMgr();
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/imaging_printer_XXXXXX";
  const int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  close(fd);
  {
    BNode node(path.c_str());
    EXPECT_EQ(node.InitCheck(), B_OK);
    // The length includes the closing zero, so "970" is stored as 4 bytes.
    node.WriteAttr("Comments", B_ASCII_TYPE, 0, model, std::strlen(model) + 1);
    BMessage settings;
    settings.AddInt32(settings_key::kQuality, quality);
    settings.AddInt32(settings_key::kPaperSizeType, paperSizeType);
    // The model is read from the node now; the node goes before the job.
    gPrinterAttrDir = &node;
    fCall.makeJobSettings(&settings);
    gPrinterAttrDir = nullptr;
  }
  BEntry(path.c_str()).Remove();
  EXPECT_STREQ(gJobSettings->getPrinterModel(), model);
  gPrintGuru = new TPrintGuru();
}

TTestJob::~TTestJob() {
  delete gPrintGuru;
  gPrintGuru = nullptr;
  // Every raster, ditherer and halftoner gave its blocks back.
  EXPECT_TRUE(gMemMgr->NoChunksAllocated());
}

std::string sourceDir() {
  const char* dir = std::getenv("FERLJET_SOURCE_DIR");
  return dir != nullptr ? dir : FERLJET_SOURCE_DIR_FALLBACK;
}

std::vector<uint8> loadCommittedTable(int id) {
  // A file that cannot be opened gives an empty vector and no error, so callers have to check the
  // size.
  std::ifstream in(sourceDir() + "/resources/cat0/" + std::to_string(id) + ".bin", std::ios::binary);
  return std::vector<uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lets TResourceMgr find this test program's attached resources.
extern "C" __attribute__((visibility("default"), used, weak)) const uint32 FerlJet20MagicCookie = FourCC("FJ20");
