// SPDX-License-Identifier: GPL-2.0-or-later
// Shared set-up of the renderer's tests: the job globals a page needs
// (memory manager, strings, a printer node, job settings) and small
// recorded pictures.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/picture.h"
#include "platform/storage.h"
#include "platform/support_defs.h"
#include "runtime/entry_scope.h"

struct TRenderJob {
  int32 paper = 2;        // eUSLetter
  int32 orientation = 1;  // ePortrait
  int32 quality = 0;      // eBetterQuality
  int32 copies = 1;
  int32 duplexEngaged = 0;
  int32 useAutoDuplexer = 0;
  int32 reverse = 0;
  const char* model = "DeskJet 970";
};

// Creates gMemMgr, gUI, a printer folder as gPrinterAttrDir and gJobSettings
// from the page geometry of the job; removes them all again.
class TRenderGlobals {
 public:
  explicit TRenderGlobals(const TRenderJob& job = TRenderJob());
  ~TRenderGlobals();
  BMessage& Settings() { return fSettings; }
  BNode* Node() { return fNode.get(); }
  const std::string& Folder() const { return fFolder; }

 private:
  std::string fFolder;
  std::unique_ptr<BNode> fNode;
  BMessage fSettings;
  std::optional<TEntryScope> fCall;
};

// The settings message of a job, as the page and print dialogs write it.
BMessage MakeJobSettings(const TRenderJob& job);

// A picture holding one DRAW_PIXELS op of a B_RGB32 image (width x height
// pixels, bytes B, G, R, A) shown at 300 dpi with its top left at (0, 0).
BPicture MakePixelsPicture(int32 width, int32 height, const std::vector<uint32>& pixels);
// A picture that fills rect with one colour.
BPicture MakeRectPicture(BRect rect, rgb_color color);
