// SPDX-License-Identifier: GPL-2.0-or-later
// The CUPS driver: one PPD per model of the add-printer list, written from
// the model catalogue and the page geometry, and the values the filters
// read back from them.
#pragma once

#include <string>
#include <vector>

namespace ferljet::cups {

struct TPPDFile {
  std::string fModel;     // the model text of the add-printer list ("Comments")
  std::string fFileName;  // "hp-deskjet-970.ppd"
  std::string fText;
};

// The PPD of one listed model; fText empty for a model not in the list.
TPPDFile MakePPD(const std::string& model);

// Every listed model's PPD, in the list's order.
std::vector<TPPDFile> MakeAllPPDs();

// The PPD keyword that names the model for the filters.
inline constexpr const char* kModelKeyword = "FerlJetModel";

// The value of `*keyword: "value"` (or `*keyword: Word`) in the PPD file at `path`; empty when
// the file cannot be read or holds no such line.
std::string ReadPPDValue(const std::string& path, const std::string& keyword);

// Raster header field cupsInteger[0] as the PPD's print quality sets it.
enum ERasterQuality : unsigned {
  eRasterQualityUnset = 0,
  eRasterQualityBetter = 1,
  eRasterQualityFaster = 2,
};

}  // namespace ferljet::cups
