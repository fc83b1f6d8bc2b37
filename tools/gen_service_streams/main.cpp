// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the printer service streams to <dir>/<id>.bin (resources/cat1), or
// with --check compares the files in <dir> with what it would write.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "service_streams.h"

// Builds each stream in memory by id, then either compares it with its file or replaces that file.
// Checking counts every mismatch before failing, while writing stops at the first error, leaving
// the files already renamed in place.
int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 || check)) {
    std::fprintf(stderr, "usage: gen_service_streams [--check] DIR\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  int differences = 0;
  for (int id = 0; id < kServiceStreamCount; ++id) {
    const std::vector<uint8_t> bytes = BuildServiceStream(id);
    const std::string path = dir + "/" + std::to_string(id) + ".bin";
    if (check) {
      std::ifstream in(path, std::ios::binary);
      const std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The iterators read the stream buffer directly and don't change the stream's state, so
      // good() is false only when the open failed; an existing empty file goes on to the
      // comparison.
      if (!in.good() && onDisk.empty()) {
        std::fprintf(stderr, "%s: missing\n", path.c_str());
        ++differences;
      } else if (onDisk != bytes) {
        std::fprintf(stderr, "%s: differs from the generator (%zu bytes on disk, %zu generated)\n", path.c_str(),
                     onDisk.size(), bytes.size());
        ++differences;
      }
      continue;
    }
    const std::string tmp = path + ".part";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes buffered bytes, so a late write error shows in the test below, before the
    // rename can replace the old file.
    out.close();
    if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return differences == 0 ? 0 : 1;
}
