// SPDX-License-Identifier: GPL-2.0-or-later
// No source file outside the model catalogue and the tests may spell a
// model: every model rule lives in the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "imaging/imaging_test_support.h"
#include "imaging/model_rules.h"

namespace {

namespace fs = std::filesystem;

// The string literals of a C++ source text (comments and character
// literals skipped; raw strings taken whole).
std::vector<std::string> stringLiterals(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "//") == 0) {
      // The search stops on the newline itself, which the last branch then steps over.
      i = s.find('\n', i);
      if (i == std::string::npos) break;
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (s[i] == 'R' && i + 1 < s.size() && s[i + 1] == '"') {
      // The text between the quote and the parenthesis is the raw string's delimiter. R"x(abc)x"
      // has the delimiter x, so the literal ends only at )x" and a plain quote inside does not cut
      // it short.
      const size_t open = s.find('(', i);
      if (open == std::string::npos) break;
      const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
      const size_t end = s.find(close, open);
      if (end == std::string::npos) break;
      out.push_back(s.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (s[i] == '"' || s[i] == '\'') {
      const char quote = s[i];
      std::string lit;
      ++i;
      while (i < s.size() && s[i] != quote) {
        // A backslash is kept together with the character after it, so an escaped quote cannot end
        // the literal. The result keeps the source spelling: \"q stays three characters long.
        if (s[i] == '\\' && i + 1 < s.size()) lit += s[i++];
        lit += s[i++];
      }
      ++i;
      // Character literals go through the same loop so that '"' does not open a string, but they
      // are not reported.
      if (quote == '"') out.push_back(lit);
    } else {
      ++i;
    }
  }
  return out;
}

// Texts that name a model: every listed model and heading, and every needle
// a rule tests (a literal that is exactly such a needle).
struct TModelTexts {
  // These are searched for anywhere inside a literal, while the exact texts must equal the whole
  // literal. Bare numbers would give false hits in a substring test: "1970" would count as a 970.
  std::set<std::string> contained;
  std::set<std::string> exact;
};

TModelTexts modelTexts() {
  TModelTexts t;
  for (const TModelSeries& s : addPrinterModelList()) {
    t.contained.insert(s.fHeading);
    for (const TModelListEntry& e : s.fModels) {
      t.contained.insert(e.fText);
      // The number alone ("970", "P1100", "2150").
      const std::string text = e.fText;
      // Takes the part after the last space or dash: "P-2150U" gives "2150U", so the bare "2150"
      // has to come from the list below. A text with neither is taken whole.
      const size_t sp = text.find_last_of(" -");
      t.exact.insert(sp == std::string::npos ? text : text.substr(sp + 1));
    }
  }
  for (const char* n : {"600", "610", "612", "640", "642", "648",  "660",  "670",  "672",  "680",  "682",   "690",
                        "692", "693", "694", "695", "697", "2100", "2150", "2200", "2250", "4100", "4500",  "810",
                        "812", "815", "830", "832", "840", "842",  "843",  "850",  "855",  "870",  "880",   "882",
                        "890", "895", "930", "932", "935", "950",  "952",  "955",  "970",  "6500", "P1000", "P1100"}) {
    t.exact.insert(n);
  }
  return t;
}

// Only the file name decides, whatever the folder, so renaming a test can bring it into the scan.
bool isExempt(const fs::path& p) {
  const std::string name = p.filename().string();
  return name == "model_rules.h" || name == "model_rules.cpp" || name.find("_test") != std::string::npos ||
         name.find("test_support") != std::string::npos;
}

TEST(ModelLiterals, ScannerSeesLiterals) {
  const auto lits =
      stringLiterals("a(\"970\"); // \"P1100\"\n /* \"890\" */ char c = '\"'; b(R\"x(DeskJet 895)x\", \"\\\"q\");");
  EXPECT_EQ(lits, (std::vector<std::string>{"970", "DeskJet 895", "\\\"q"}));
}

TEST(ModelLiterals, NoModelOutsideTheCatalogue) {
  const fs::path src = fs::path(sourceDir()) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  const TModelTexts texts = modelTexts();
  int32 files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    if (isExempt(entry.path())) continue;
    ++files;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& lit : stringLiterals(text)) {
      EXPECT_EQ(texts.exact.count(lit), 0u) << entry.path() << ": \"" << lit << "\"";
      for (const std::string& model : texts.contained) {
        EXPECT_EQ(lit.find(model), std::string::npos) << entry.path() << ": \"" << lit << "\"";
      }
    }
  }
  // Without this check, a scan that found no file to read would pass.
  EXPECT_GT(files, 0);
}

}  // namespace
