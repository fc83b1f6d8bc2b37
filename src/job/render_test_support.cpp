// SPDX-License-Identifier: GPL-2.0-or-later
#include "job/render_test_support.h"

#include <cstdlib>

#include "job/page_geometry.h"
#include "platform/bitmap.h"
#include "platform/view.h"
#include "runtime/entry_scope.h"
#include "runtime/globals.h"
#include "runtime/job_settings.h"
#include "runtime/mem_mgr.h"
#include "runtime/ui_str.h"

// The renderer's tests find their own resources through this marker; a
// test file of the folder may define it too.
extern "C" __attribute__((visibility("default"), used, weak)) const uint32 FerlJet20MagicCookie = FourCC("FJ20");

// The paper and printable rectangles come from one pageSetupGeometry call on the job's paper,
// orientation and model, so they agree with the orientation and paper size stored beside them.
BMessage MakeJobSettings(const TRenderJob& job) {
  TPageGeometry g = pageSetupGeometry(job.paper, job.orientation == eLandscape, false, job.model);
  BMessage m(FourCC("okok"));
  m.SetInt32(settings_key::kOrientation, job.orientation);
  m.SetInt32(settings_key::kPaperSizeType, job.paper);
  m.SetRect(settings_key::kPaperRect, g.fPaperRect);
  m.SetRect(settings_key::kPrintableRect, g.fPrintableRect);
  m.SetInt32(settings_key::kXRes, 300);
  m.SetInt32(settings_key::kYRes, 300);
  m.SetInt32(settings_key::kSafeMargins, 0);
  m.SetInt32(settings_key::kFirstPage, 0);
  // The largest int32 leaves the page range open at its end, so a job of any length prints to its
  // last page.
  m.SetInt32(settings_key::kLastPage, 2147483647);
  m.SetInt32(settings_key::kCopies, job.copies);
  m.SetInt32(settings_key::kReverseOrder, job.reverse);
  m.SetInt32(settings_key::kQuality, job.quality);
  m.SetInt32(settings_key::kDuplexEngaged, job.duplexEngaged);
  m.SetInt32(settings_key::kUseAutoDuplexer, job.useAutoDuplexer);
  return m;
}

TRenderGlobals::TRenderGlobals(const TRenderJob& job) {
  // mkdtemp writes the folder's name over the X's, so the template has to be a writable array.
  char tmpl[] = "/tmp/ferljet-render-XXXXXX";
  fFolder = mkdtemp(tmpl);
  fNode = std::make_unique<BNode>(fFolder.c_str());
  auto text = [this](const char* name, const std::string& value) {
    // The extra byte stores the terminating NUL with the text.
    fNode->WriteAttr(name, B_ASCII_TYPE, 0, value.c_str(), value.size() + 1);
  };
  text("Comments", job.model);
  text("Printer Name msg", "Render Test");
  text("transport", "Print To File");
  int32 language = 0;
  fNode->WriteAttr("UI Language", B_INT32_TYPE, 0, &language, sizeof language);
  int32 paper = job.paper;
  fNode->WriteAttr("paper size", B_INT32_TYPE, 0, &paper, sizeof paper);
  fCall.emplace(fNode.get());
  fCall->makeMemMgr();
  fSettings = MakeJobSettings(job);
  // The settings are kept in a member, so the pointer handed over here stays valid until the
  // destructor resets fCall.
  fCall->makeJobSettings(&fSettings);
  fCall->makeUI(TUIStr::eEnglish);
  // A cancel left set by an earlier test would otherwise stop this one's rendering.
  gUserCancel = false;
}

TRenderGlobals::~TRenderGlobals() {
  // fCall was built on the raw node pointer, so it goes before the node, and the folder behind the
  // node goes last.
  fCall.reset();
  fNode.reset();
  std::filesystem::remove_all(fFolder);
  gUserCancel = false;
}

// Pixels are placed at 300 per inch on a 72-per-inch page: 600 x 300 pixels cover 144 x 72 points.
// `pixels` must hold width * height values, row by row without padding.
BPicture MakePixelsPicture(int32 width, int32 height, const std::vector<uint32>& pixels) {
  BPicture picture;
  BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
  recorder.BeginPicture(&picture);
  float w = float(width) * 72.0f / 300.0f;
  float h = float(height) * 72.0f / 300.0f;
  // BRect edges are inclusive, hence the - 1: 144 points run from 0 to 143.
  recorder.DrawPixels(BRect(0, 0, float(width - 1), float(height - 1)), BRect(0, 0, w - 1, h - 1), width, height,
                      width * 4, B_RGB32, pixels.data(), pixels.size() * 4);
  recorder.EndPicture();
  return picture;
}

BPicture MakeRectPicture(BRect rect, rgb_color color) {
  BPicture picture;
  BView recorder(BRect(0, 0, 100, 100), "recorder", B_FOLLOW_NONE, 0);
  recorder.BeginPicture(&picture);
  // Set while recording, so the colour is part of the picture and does not depend on the view that
  // plays it.
  recorder.SetHighColor(color);
  recorder.FillRect(rect);
  recorder.EndPicture();
  return picture;
}
