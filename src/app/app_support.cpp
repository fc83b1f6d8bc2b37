#include "app/app_support.h"

#include <CLI/CLI.hpp>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <iostream>

#include "platform/storage.h"

namespace ferljet {

void fail(const std::string& message, int code) {
  std::cerr << "ferljet: " << message << std::endl;
  throw CLI::RuntimeError(code);
}

std::string printerFolder(const std::string& printerName) {
  BPath path;
  if (!is_plain_file_name(printerName) || printer_settings_path(printerName, &path) != B_OK)
    fail("'" + printerName + "' is not a usable printer name (no slash, no leading dot, not empty)");
  return path.Path();
}

std::string driverPath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) fail("cannot find the ferljet program's own folder");
  exe[n] = '\0';
  std::string dir(exe);
  dir.erase(dir.rfind('/'));
  // The build tree keeps it beside the program; an install keeps it in the
  // private library folder, found from the program's folder.
  for (const std::string& candidate : {dir + "/libferljet.so", dir + "/" FERLJET_DRIVER_RELPATH}) {
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  fail("the driver file libferljet.so is neither beside " + dir + " nor in " + dir + "/" FERLJET_DRIVER_RELPATH);
}

namespace {

template <typename F>
void lookUp(void* image, const char* name, F* slot) {
  void* symbol = dlsym(image, name);
  if (symbol == nullptr) fail(std::string("the driver file has no entry point ") + name);
  *slot = reinterpret_cast<F>(symbol);
}

}  // namespace

const DriverEntryPoints& loadDriver() {
  static DriverEntryPoints entries;
  static bool loaded = false;
  if (loaded) return entries;
  const std::string path = driverPath();
  void* image = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (image == nullptr) fail("cannot load the driver file " + path + ": " + dlerror());
  lookUp(image, "take_job", &entries.take_job);
  lookUp(image, "config_page", &entries.config_page);
  lookUp(image, "config_job", &entries.config_job);
  lookUp(image, "add_printer", &entries.add_printer);
  lookUp(image, "default_settings", &entries.default_settings);
  if (dlsym(image, "FerlJet20MagicCookie") == nullptr)
    fail("the driver file has no FerlJet20MagicCookie marker");
  loaded = true;
  return entries;
}

}  // namespace ferljet
