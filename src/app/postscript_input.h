// SPDX-License-Identifier: GPL-2.0-or-later
// PostScript and EPS documents, turned into PDF by Ghostscript (run with
// -dSAFER, in a child process with bounded memory and processor time) so
// that their pages print like a PDF's.
#pragma once

#include <atomic>
#include <string>

#include "platform/support_defs.h"

namespace ferljet {

// Writes `pdf` from the PostScript file `file` (an EPS file becomes one page
// the size of its bounding box); pages that ask for no size get `paper`
// ("letter" or "a4"). lastPage > 0 stops after that many pages.
// False with a reason; `interrupted` stops Ghostscript.
bool ConvertPostScriptToPDF(const std::string& file, bool eps, const char* paper, const std::string& pdf,
                            int32 lastPage, std::string* why, const std::atomic<bool>* interrupted);

// A private temporary folder (mode 0700) for such conversions, removed with
// everything in it when the object goes.
class TPrivateTempDir {
 public:
  TPrivateTempDir();
  ~TPrivateTempDir();
  TPrivateTempDir(const TPrivateTempDir&) = delete;
  TPrivateTempDir& operator=(const TPrivateTempDir&) = delete;
  // Empty when the folder could not be made.
  const std::string& path() const { return fPath; }

 private:
  std::string fPath;
};

}  // namespace ferljet
