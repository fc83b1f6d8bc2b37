// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet resources list / extract: shows the resources carried by the
// driver file and writes one of them out, so the pictures, tables and
// streams can be looked at.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/app_support.h"
#include "platform/resources.h"

namespace {

// Lists the resources in the driver's file and copies one of them unchanged into a file of its
// own. Both commands go through openDriverResources, which ends the command unless the file opens
// as resources, so neither tests the object again. The registration at the end ties each
// subcommand to its function, and the arguments of extract reach it in a shared ExtractOptions
// that is filled before the callback runs.
std::string typeText(type_code type) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    // The highest byte comes first, so 0x43535452 prints as CSTR; a byte outside printable ASCII
    // becomes ?, which keeps stray tabs and newlines out of the tab-separated list.
    const char c = char((type >> shift) & 0xff);
    s += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  return s;
}

std::unique_ptr<BResources> openDriverResources() {
  const std::string path = ferljet::driverPath();
  auto res = std::make_unique<BResources>(path.c_str());
  if (res->InitCheck() != B_OK) ferljet::fail("no readable resources in " + path);
  return res;
}

void listResources() {
  const auto res = openDriverResources();
  type_code type;
  int32 id;
  size_t size;
  // The index counts up from 0 until GetResourceInfo returns false past the last resource.
  for (int32 i = 0; res->GetResourceInfo(i, &type, &id, nullptr, &size); i++)
    std::cout << typeText(type) << "\t" << id << "\t" << size << "\n";
}

struct ExtractOptions {
  std::string type;
  int32 id = 0;
  std::string file;
};

void extractResource(const ExtractOptions& o) {
  if (o.type.size() != 4) ferljet::fail("a resource type has four characters, for example cat2");
  // First character in the highest byte, the reverse of typeText: cat2 gives 0x63617432. The uint8
  // casts stop a character above 0x7f from sign-extending over the other bytes.
  const type_code type = (uint32(uint8(o.type[0])) << 24) | (uint32(uint8(o.type[1])) << 16) |
                         (uint32(uint8(o.type[2])) << 8) | uint32(uint8(o.type[3]));
  const auto res = openDriverResources();
  size_t size = 0;
  // The data belongs to res, which therefore has to live until the write loop is done.
  const void* data = res->LoadResource(type, o.id, &size);
  if (!data) ferljet::fail("the driver has no resource " + o.type + " " + std::to_string(o.id));
  // Written beside the target and renamed, so a failure leaves no torn file.
  const std::string tmp = o.file + ".partial";
  // O_EXCL refuses a .partial file that already exists, so one left by an interrupted run has to
  // be removed first.
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) ferljet::fail("cannot create " + tmp + ": " + strerror(errno));
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  // close stands first so that it runs even when a write has failed.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), o.file.c_str()) != 0) {
    // Taken before unlink, which may change errno.
    const std::string why = strerror(errno);
    unlink(tmp.c_str());
    ferljet::fail("cannot write " + o.file + ": " + why);
  }
  std::cout << "Wrote " << size << " bytes to " << ferljet::quoted(o.file) << "\n";
}

}  // namespace

void register_resources_commands(CLI::App& app) {
  CLI::App* resources = app.add_subcommand("resources", "Show and extract the driver file's resources");
  resources->require_subcommand(1);

  CLI::App* list = resources->add_subcommand("list", "List every resource: type, id, size in bytes");
  list->callback(listResources);

  auto options = std::make_shared<ExtractOptions>();
  CLI::App* extract = resources->add_subcommand("extract", "Write one resource into a file");
  extract->add_option("TYPE", options->type, "Resource type, for example cat2 or CSTR")->required();
  extract->add_option("ID", options->id, "Resource id")->required();
  extract->add_option("FILE", options->file, "The file to write")->required();
  extract->callback([options] { extractResource(*options); });
}
