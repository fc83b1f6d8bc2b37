// SPDX-License-Identifier: GPL-2.0-or-later
#include "cups_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cupstest {

// Supplies what the CUPS tests need to run a built program and inspect its output. PageHeader and
// WriteRaster make a raster file, RunProgram feeds such a file to a child process as stdin, and
// Decode turns captured PCL back into pages. RunProgram keeps its capture files in a TTempDir of
// its own, so they are gone when it returns and only the copies in TRun remain. Paths to the
// filters, PPD files and program come from macros set by the build.
TTempDir::TTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ferljet-cups-test-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer;
  // pattern holds the real folder name only after this call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  fPath = pattern;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(fPath, ec);
}

TRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& input,
                const std::function<void(int, const std::string&)>& whileRunning) {
  TTempDir io;
  const std::string outPath = io.File("stdout");
  const std::string errPath = io.File("stderr");
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 means that a stream could not be opened and 127 below that execv failed. _exit skips the
    // exit handlers and buffered output copied from the parent.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // putenv keeps the pointer instead of copying the text, which works because env outlives the
    // exec.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TRun r;
  // A failed fork is reported through the default fStatus of -1.
  if (pid < 0) return r;
  // The callback runs before waitpid, so the pid still belongs to this child even if it has
  // already exited.
  if (whileRunning) whileRunning(pid, outPath);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // An exit code of 3 gives 3, while death by signal 15 gives 128 + 15 = 143.
  r.fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.fOut = ReadFile(outPath);
  r.fErr = ReadFile(errPath);
  return r;
}

cups_page_header2_t PageHeader(const std::string& paper, bool gray, unsigned quality) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  const bool a4 = paper == "a4";
  h.PageSize[0] = a4 ? 595 : 612;
  h.PageSize[1] = a4 ? 842 : 792;
  h.HWResolution[0] = h.HWResolution[1] = 300;
  h.cupsWidth = a4 ? 2480 : 2550;
  h.cupsHeight = a4 ? 3508 : 3300;
  h.cupsBitsPerColor = 8;
  h.cupsColorSpace = gray ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsBitsPerPixel = gray ? 8 : 24;
  // A colour letter line takes 2550 * 3 = 7650 bytes, a grey one 2550.
  h.cupsBytesPerLine = h.cupsWidth * (gray ? 1 : 3);
  h.cupsInteger[0] = quality;
  h.NumCopies = 1;
  std::strcpy(h.MediaClass, "PwgRaster");
  return h;
}

bool WriteRaster(const std::string& path, const std::vector<TRasterPage>& pages) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  bool ok = r != nullptr;
  for (const TRasterPage& p : pages) {
    if (!ok) break;
    cups_page_header2_t h = p.fHeader;
    ok = cupsRasterWriteHeader2(r, &h) != 0;
    const unsigned channels = h.cupsColorSpace == CUPS_CSPACE_SW || h.cupsColorSpace == CUPS_CSPACE_W ? 1 : 3;
    std::vector<unsigned char> row(h.cupsBytesPerLine, 255);
    const unsigned rows = std::min(p.fRows, h.cupsHeight);
    for (unsigned y = 0; ok && y < rows; ++y) {
      // Without a pixel function the row stays white. The size test guards against a header whose
      // cupsBytesPerLine is too short for cupsWidth.
      for (unsigned x = 0; p.fPixels && x < h.cupsWidth && size_t(x + 1) * channels <= row.size(); ++x) {
        unsigned char rgb[3] = {255, 255, 255};
        p.fPixels(x, y, rgb);
        if (channels == 1) row[x] = rgb[0];
        else std::memcpy(&row[size_t(x) * 3], rgb, 3);
      }
      ok = cupsRasterWritePixels(r, row.data(), unsigned(row.size())) == row.size();
    }
  }
  if (r) cupsRasterClose(r);
  ::close(fd);
  return ok;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return bool(out.flush());
}

TPCLDecodeResult Decode(const std::string& pcl) {
  TPCLDecoder decoder;
  return decoder.Render(reinterpret_cast<const uint8_t*>(pcl.data()), pcl.size());
}

std::string FilterPath(const std::string& name) { return std::string(FERLJET_CUPS_FILTER_DIR) + "/" + name; }
std::string PPDPath(const std::string& fileName) { return std::string(FERLJET_PPD_DIR) + "/" + fileName; }
std::string FerljetProgram() { return FERLJET_PROGRAM; }
std::string SourceDir() { return FERLJET_SOURCE_DIR_VALUE; }

bool HasSanitizerReport(const std::string& err) {
  return err.find("AddressSanitizer") != std::string::npos || err.find("LeakSanitizer") != std::string::npos ||
         err.find("runtime error:") != std::string::npos;
}

}  // namespace cupstest
