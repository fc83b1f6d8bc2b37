// SPDX-License-Identifier: GPL-2.0-or-later
// The folders of src/ are layers: a file may include headers of its own
// folder and of the folders below it, never of one above. The build gives
// each folder library only the include paths of the folders below it; this
// scan also covers what the build cannot see (headers, add-ons, programs).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "imaging/imaging_test_support.h"

namespace {

namespace fs = std::filesystem;

// Lowest first. The transport add-ons are loaded by the connection at run
// time and link nothing back into it: they sit above the PCL decoder that
// the Preview add-on renders with, below the job. The driver file and the
// programs are the top.
const std::map<std::string, int>& layers() {
  static const std::map<std::string, int> kLayers = {{"platform", 0},
                                                     {"runtime", 1},
                                                     {"imaging", 2},
                                                     {"transport", 3},
                                                     {"pcl", 4},
                                                     {"decode", 5},
                                                     {"transport/transports", 6},
                                                     {"job", 7},
                                                     {"ui", 8},
                                                     {"app", 9},
                                                     {"driver", 10},
                                                     {"cups", 10},
                                                     {"server", 10}};
  return kLayers;
}

// The layer of a path under src/: the longest folder prefix that is one.
std::string layerOf(const std::string& relative) {
  std::string best;
  for (const auto& [name, rank] : layers()) {
    (void)rank;
    if (relative.compare(0, name.size() + 1, name + "/") == 0 && name.size() > best.size()) best = name;
  }
  return best;
}

// Tests and their support may use any layer (the encapsulator's tests
// decode what it wrote).
bool isTest(const fs::path& p) {
  const std::string s = p.generic_string();
  const std::string name = p.filename().string();
  return name.find("_test") != std::string::npos || name.find("test_support") != std::string::npos ||
         s.find("/tests/") != std::string::npos;
}

struct TViolation {
  std::string file;
  std::string include;
};

// Every quoted include of a folder above the file's own.
std::vector<TViolation> upwardIncludes(const std::string& relative, const std::string& text) {
  std::vector<TViolation> out;
  const std::string own = layerOf(relative);
  if (own.empty()) return out;
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, kInclude)) continue;
    const std::string target = layerOf(m[1].str());
    if (target.empty()) continue;  // a file of its own folder or a library's header
    if (layers().at(target) > layers().at(own)) out.push_back({relative, m[1].str()});
  }
  return out;
}

TEST(IncludeOrder, ScannerSeesUpwardIncludes) {
  const std::string text = "#include \"platform/message.h\"\n"
                           "  #  include \"job/print_drv.h\"\n"
                           "// #include \"ui/x.h\" is a comment\n"
                           "#include \"transport_common.h\"\n"
                           "#include <job/not_ours.h>\n";
  const auto found = upwardIncludes("pcl/x.cpp", text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].include, "job/print_drv.h");
  EXPECT_TRUE(upwardIncludes("job/x.cpp", text).empty());
  EXPECT_EQ(upwardIncludes("transport/transports/p.cpp", "#include \"decode/pcl_decoder.h\"\n").size(), 0u);
  EXPECT_EQ(upwardIncludes("transport/ferl_io.cpp", "#include \"decode/pcl_decoder.h\"\n").size(), 1u);
}

TEST(IncludeOrder, NoFolderIncludesOneAboveIt) {
  const fs::path src = fs::path(sourceDir()) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    if (isTest(entry.path())) continue;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    EXPECT_FALSE(layerOf(relative).empty()) << relative << " is in no layer: add its folder to the order";
    ++files;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const TViolation& v : upwardIncludes(relative, text))
      ADD_FAILURE() << v.file << " includes \"" << v.include << "\" from a layer above its own";
  }
  EXPECT_GT(files, 100);
}

}  // namespace
