// SPDX-License-Identifier: GPL-2.0-or-later
// The driver object: one per entry-point call. take_job and handle_job live in
// print_drv.cpp, the band renderer in band_renderer.cpp, the page and copy
// loop in page_loop.cpp, page_setup/print_setup in setup_entry.cpp.
#pragma once

#include <string>

#include "platform/support_defs.h"

class BBitmap;
class BView;
class BFile;
class BNode;
class BMessage;
class BPicture;
struct print_file_header;

class TPrintDrv {
 public:
  TPrintDrv();
  ~TPrintDrv();

  BMessage* take_job(BFile* spoolFile, BNode* printerNode, BMessage* msg);
  int32 handle_job(BFile* spoolFile);

  // Band renderer.
  void setup_bitmap();
  int32 determineWidthInPixelsOfRaster(BRect a_rect);
  void do_image(int32 count, BPicture** pictures, BPoint* points, BRect* rects, int32 pageIndex);
  void processAndSend_bitmap();

  // Page and copy loop.
  int32 doAllPagesOfAllCopies(BFile* spoolFile, print_file_header& header);

  // Setup entry points.
  BMessage* page_setup(BMessage* msg, const char* printerName);
  BMessage* print_setup(BMessage* msg, const char* printerName);

  BBitmap* fLandscapeBitmap = nullptr;
  BView* fLandscapeView = nullptr;
  BBitmap* fPortraitBitmap = nullptr;
  BView* fPortraitView = nullptr;
  BView* fCurrentView = nullptr;
  BBitmap* fCurrentBitmap = nullptr;
  BMessage* setup = nullptr;
  int32 fRasterNumberBase = 0;
  // Why the last job did not print (the text of its alert); empty when it
  // printed or was cancelled.
  std::string fFailureText;
  // The last job was cancelled before it printed (in the transport's own
  // dialog), or while it printed.
  bool fCancelled = false;
  // The last job did not print because its connection could not be opened:
  // nothing was sent.
  bool fNotConnected = false;
};

// What take_job answers for a job that did not print: reply 'baad' with the
// reason in its "error" string, and the spool file's "_spool/Status" says
// "Cancelled" (the print server knows no other word for a job that did not
// complete). A job the user cancelled is answered 'okok' and "Cancelled".
constexpr const char kJobErrorField[] = "error";
// A 'baad' reply carries this bool, true, when the job's connection to the
// printer could not be opened: not a byte was sent, so the same job may be
// tried again once the printer can be reached.
constexpr const char kJobNotConnectedField[] = "not_connected";

// True once the user has cancelled the job or the printer has stopped taking
// data: the page loop and the band loop stop at their next check (the job is
// still ended and torn down as usual).
bool jobStopped();

void FibonacciDecrypt(const char* in, int32 length, char* out);

// The driver file's exported entry points (C linkage), as the print server
// calls them: take_job in print_drv.cpp, the setup ones in setup_entry.cpp.
extern "C" {
BMessage* take_job(BFile* spoolFile, BNode* printerNode, BMessage* msg);
BMessage* config_page(BNode* printerNode, BMessage* settings);
BMessage* config_job(BNode* printerNode, BMessage* settings);
char* add_printer(char* printerName);
BMessage* default_settings(BNode* printerNode);
}
