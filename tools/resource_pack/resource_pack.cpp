// SPDX-License-Identifier: GPL-2.0-or-later
// resource_pack: packs the resources folder into one resource blob that the
// build attaches to the driver file as the ELF section ".ferljet.rsrc".
//
//   resource_pack <resources folder> <output blob>
//
// What it packs:
//   strings/*.txt      one 'CSTR' resource per line: <id> "<text>"
//                      (\" and \\ escapes; '#' lines and blank lines skipped)
//   <four chars>/<id>.<ext>
//                      a resource of that type (cat0, cat1, cat2, ...) and
//                      decimal id holding the file's bytes
// Folders that are missing are simply not packed.
//
// Blob layout, little-endian: "FJRS", u32 version 1, u32 count, u32 0, then
// count entries of { u32 type, i32 id, u32 offset, u32 size } sorted by type
// and id (offset from the blob's start), then the data.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Key = std::pair<uint32_t, int32_t>;

struct Packer {
  std::map<Key, std::string> resources;
  std::map<Key, std::string> origins;
  bool ok = true;

  void add(uint32_t type, int32_t id, std::string data, const std::string& origin) {
    Key k{type, id};
    auto it = origins.find(k);
    if (it != origins.end()) {
      fprintf(stderr, "resource_pack: %s: id %d already defined by %s\n", origin.c_str(), int(id), it->second.c_str());
      ok = false;
      return;
    }
    origins[k] = origin;
    resources[k] = std::move(data);
  }
};

uint32_t typeCode(const std::string& s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

bool parseId(const std::string& s, int32_t* id) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  *id = int32_t(std::stol(s));
  return true;
}

bool readFile(const fs::path& p, std::string* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return bool(in) || in.eof();
}

// <id> "<text>"
bool parseStringLine(const std::string& line, int32_t* id, std::string* text) {
  size_t sp = line.find(' ');
  if (sp == std::string::npos || !parseId(line.substr(0, sp), id)) return false;
  size_t q = sp + 1;
  if (q >= line.size() || line[q] != '"') return false;
  text->clear();
  for (size_t i = q + 1; i < line.size(); i++) {
    char c = line[i];
    if (c == '\\') {
      if (i + 1 >= line.size() || (line[i + 1] != '"' && line[i + 1] != '\\')) return false;
      text->push_back(line[++i]);
    } else if (c == '"') {
      return i + 1 == line.size();
    } else {
      text->push_back(c);
    }
  }
  return false;
}

void packStrings(Packer& pk, const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      lineNo++;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      int32_t id;
      std::string text;
      std::string origin = f.string() + ":" + std::to_string(lineNo);
      if (!parseStringLine(line, &id, &text)) {
        fprintf(stderr, "resource_pack: %s: expected <id> \"<text>\"\n", origin.c_str());
        pk.ok = false;
        continue;
      }
      text.push_back('\0');
      pk.add(typeCode("CSTR"), id, std::move(text), origin);
    }
  }
}

void packTypeFolder(Packer& pk, const fs::path& dir, uint32_t type) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    int32_t id;
    if (!parseId(f.stem().string(), &id)) {
      fprintf(stderr, "resource_pack: %s: not named <id>.<ext>, skipped\n", f.string().c_str());
      continue;
    }
    std::string data;
    if (!readFile(f, &data)) {
      fprintf(stderr, "resource_pack: %s: %s\n", f.string().c_str(), strerror(errno));
      pk.ok = false;
      continue;
    }
    if (data.size() > UINT32_MAX / 2) {
      fprintf(stderr, "resource_pack: %s: too large\n", f.string().c_str());
      pk.ok = false;
      continue;
    }
    pk.add(type, id, std::move(data), f.string());
  }
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(char((v >> (8 * i)) & 0xff));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: resource_pack <resources folder> <output blob>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path outPath = argv[2];
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    fprintf(stderr, "resource_pack: %s is not a folder\n", root.string().c_str());
    return 1;
  }
  Packer pk;
  std::vector<fs::path> dirs;
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory()) dirs.push_back(e.path());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& d : dirs) {
    const std::string name = d.filename().string();
    if (name == "strings") packStrings(pk, d);
    else if (name.size() == 4 && name[0] != '.') packTypeFolder(pk, d, typeCode(name));
  }
  if (!pk.ok) return 1;

  std::string blob = "FJRS";
  put32(blob, 1);
  put32(blob, uint32_t(pk.resources.size()));
  put32(blob, 0);
  uint64_t offset = 16 + 16 * uint64_t(pk.resources.size());
  for (const auto& [key, data] : pk.resources) {
    if (offset + data.size() > UINT32_MAX) {
      fprintf(stderr, "resource_pack: resources exceed 4 GB\n");
      return 1;
    }
    put32(blob, key.first);
    put32(blob, uint32_t(key.second));
    put32(blob, uint32_t(offset));
    put32(blob, uint32_t(data.size()));
    offset += data.size();
  }
  for (const auto& kv : pk.resources) blob += kv.second;

  // Written beside the target and renamed, so a failed run leaves no torn blob.
  fs::create_directories(outPath.parent_path().empty() ? fs::path(".") : outPath.parent_path(), ec);
  const fs::path tmp = outPath.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(blob.data(), std::streamsize(blob.size()));
    if (!out) {
      fprintf(stderr, "resource_pack: cannot write %s\n", tmp.string().c_str());
      return 1;
    }
  }
  fs::rename(tmp, outPath, ec);
  if (ec) {
    fprintf(stderr, "resource_pack: cannot write %s: %s\n", outPath.string().c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
