// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the colour tables: gen_color_tables <output folder> writes
// <folder>/<id>.bin for ids 0..7.
#include <cstdio>
#include <string>

#include "color_table_model.h"

// Builds each table in memory and writes it whole, stopping with status 1 at the first failure;
// tables already written stay. The folder must exist, since fopen does not create it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_color_tables <output folder>\n");
    return 2;
  }
  for (int id = 0; id < colortables::kTableCount; ++id) {
    const std::vector<uint8_t> table = colortables::generateColorTable(id);
    const std::string path = std::string(argv[1]) + "/" + std::to_string(id) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    const bool ok = std::fwrite(table.data(), 1, table.size(), f) == table.size();
    // fclose stands first so that it runs even after a short write; buffered bytes may fail only
    // here.
    if (std::fclose(f) != 0 || !ok) {
      std::fprintf(stderr, "%s: write failed\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
