// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/postscript_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace ferljet {

namespace {

// Enough for any real document; a program that loops or grows without end
// is stopped instead of taking the machine.
constexpr rlim_t kGhostscriptMemory = rlim_t(512) << 20;
// Counted as processor time through RLIMIT_CPU, so time Ghostscript spends waiting does not use it
// up.
constexpr rlim_t kGhostscriptSeconds = 300;
constexpr size_t kKeptMessageBytes = 4096;

// Ghostscript's error line ("Error: /undefined in foo"), else the last
// line it wrote that says something; control bytes blanked.
std::string lastLine(const std::string& text) {
  // The last error wins. Cutting `end` at that line's end makes the backward search below pick it,
  // even when Ghostscript wrote a stack dump after it.
  const size_t error = text.rfind("Error: ");
  size_t end = text.size();
  if (error != std::string::npos) {
    end = text.find('\n', error);
    if (end == std::string::npos) end = text.size();
  }
  while (end > 0) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) --end;
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(start, end - start);
    if (!line.empty()) {
      for (char& c : line) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there, and
        // UTF-8 text would be blanked along with the control bytes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
      }
      return line;
    }
    end = start;
  }
  return "";
}

}  // namespace

// Tries $XDG_RUNTIME_DIR, then $TMPDIR, then /tmp. A value counts only if it is an absolute path
// to an existing directory; the error_code overload makes a failed check read as "no" instead of
// throwing.
TPrivateTempDir::TPrivateTempDir() {
  const char* base = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (base == nullptr || base[0] != '/' || !std::filesystem::is_directory(base, error)) base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] != '/' || !std::filesystem::is_directory(base, error)) base = "/tmp";
  std::string pattern = std::string(base) + "/ferljet-ps-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) fPath = buffer.data();
}

TPrivateTempDir::~TPrivateTempDir() {
  // Without a folder there is nothing to remove. The error_code overload below keeps a failed
  // removal from throwing out of the destructor.
  if (fPath.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(fPath, error);
}

// Runs gs in a child, collects what it writes to stderr until the pipe closes, then reaps it and
// turns its exit status and messages into the result or `*why`.
bool ConvertPostScriptToPDF(const std::string& file, bool eps, const char* paper, const std::string& pdf,
                            int32 lastPage, std::string* why, const std::atomic<bool>* interrupted) {
  std::error_code noError;
  // An absolute path, so that no file name is taken for an option.
  const std::string input = std::filesystem::absolute(file, noError).string();
  // -sstdout=%stderr sends what the document itself prints to the message pipe as well, since the
  // child's stdout goes to /dev/null.
  std::vector<std::string> args = {"gs",
                                   "-q",
                                   "-dSAFER",
                                   "-dBATCH",
                                   "-dNOPAUSE",
                                   "-dNOPROMPT",
                                   "-sDEVICE=pdfwrite",
                                   "-sstdout=%stderr",
                                   "-sOutputFile=" + pdf};
  args.push_back(std::string("-sPAPERSIZE=") + paper);
  if (eps) args.push_back("-dEPSCrop");
  if (lastPage > 0) args.push_back("-dLastPage=" + std::to_string(lastPage));
  args.push_back("-f");
  args.push_back(input);
  // The pointers lead into the strings of `args`, which must not change from here until exec. The
  // array is built before the fork because the child may not allocate memory.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Close-on-exec drops both pipe ends in gs; the copy that dup2 makes on descriptor 2 lacks the
  // flag and stays open.
  int messages[2];
  if (::pipe2(messages, O_CLOEXEC) != 0) {
    *why = "cannot start Ghostscript";
    return false;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(messages[0]);
    ::close(messages[1]);
    *why = "cannot start Ghostscript";
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    const struct rlimit memory = {kGhostscriptMemory, kGhostscriptMemory};
    const struct rlimit seconds = {kGhostscriptSeconds, kGhostscriptSeconds};
    ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_CPU, &seconds);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    ::dup2(messages[1], 2);
    ::execvp("gs", argv.data());
    // 127 is the status the parent reads below as "gs cannot be run". _exit skips the exit
    // handlers and stdio buffers inherited from the parent, which would otherwise run or be
    // written twice.
    _exit(127);
  }
  ::close(messages[1]);
  std::string output;
  bool stopped = false;
  // Ends at end of file, which comes only because the parent closed its own write end above. The
  // 100 ms timeout lets `interrupted` be seen even while Ghostscript is silent.
  for (;;) {
    struct pollfd p = {messages[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0) {
      char buffer[4096];
      const ssize_t got = ::read(messages[0], buffer, sizeof buffer);
      if (got == 0) break;
      if (got > 0) {
        output.append(buffer, size_t(got));
        // Trimming only past 8192 bytes avoids moving the text on each read: 8500 bytes lose the
        // first 4404 and keep the last 4096.
        if (output.size() > 2 * kKeptMessageBytes) output.erase(0, output.size() - kKeptMessageBytes);
      } else if (errno != EINTR && errno != EAGAIN) {
        break;
      }
    } else if (ready < 0 && errno != EINTR) {
      break;
    }
    // After the kill the loop goes on until the pipe closes; `stopped` keeps the signal from being
    // sent twice.
    if (!stopped && interrupted != nullptr && interrupted->load()) {
      ::kill(child, SIGKILL);
      stopped = true;
    }
  }
  ::close(messages[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  // Checked before the exit status, so a conversion that was told to stop is not reported as a
  // success or as a damaged document.
  if (stopped) {
    *why = "interrupted";
    return false;
  }
  // Exit status 0 alone is not enough: the PDF must also be there.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(pdf, noError)) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    *why = "printing PostScript needs Ghostscript (gs), which cannot be run";
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    *why = "Ghostscript took too long over this PostScript document and was stopped";
  } else if (output.find("VMerror") != std::string::npos) {
    *why = "the PostScript document needs more memory than it may take (" + std::to_string(kGhostscriptMemory >> 20) +
           " MB)";
  } else if (WIFSIGNALED(status)) {
    *why = "Ghostscript stopped on this PostScript document (signal " + std::to_string(WTERMSIG(status)) + ")";
  } else {
    std::string line = lastLine(output);
    *why = "damaged PostScript document" + (line.empty() ? std::string() : " (Ghostscript: " + line + ")");
  }
  return false;
}

}  // namespace ferljet
