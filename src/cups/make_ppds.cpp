// SPDX-License-Identifier: GPL-2.0-or-later
// make_ppds OUTDIR: writes the PPD of every listed model into OUTDIR (run
// by the build; the files are installed under share/ppd/ferljet).
#include <cstdio>
#include <fstream>
#include <string>

#include "cups/ppd_generator.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  int written = 0;
  for (const ferljet::cups::TPPDFile& f : ferljet::cups::MakeAllPPDs()) {
    if (f.fText.empty()) {
      std::fprintf(stderr, "make_ppds: no PPD for \"%s\"\n", f.fModel.c_str());
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/" + f.fFileName;
    const std::string partial = path + ".part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << f.fText;
      if (!out.flush()) {
        std::fprintf(stderr, "make_ppds: cannot write %s\n", partial.c_str());
        return 1;
      }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "make_ppds: cannot write %s\n", path.c_str());
      return 1;
    }
    ++written;
  }
  std::printf("%d PPD files in %s\n", written, argv[1]);
  return 0;
}
