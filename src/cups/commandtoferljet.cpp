// SPDX-License-Identifier: GPL-2.0-or-later
// commandtoferljet: the CUPS command filter (application/vnd.cups-command)
// of the FerlJet queues. "Clean" and "PrintSelfTestPage" (and "AutoAlign" on
// the models that align themselves) run the driver's cleaning, test page and
// alignment service jobs for the queue's model; their PCL goes to stdout.
//
//   commandtoferljet job-id user title copies options [file]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cups/filter_support.h"
#include "imaging/model_rules.h"
#include "pcl/service_jobs.h"

namespace {

using namespace ferljet::cups;

constexpr size_t kMaxCommandFile = size_t{64} * 1024;

// Reads to the end of the input. On failure *text may hold a part of it, so the caller must not
// parse it.
bool readAll(int fd, std::string* text, std::string* why) {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = std::string("cannot read the command file: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    text->append(buffer, size_t(got));
    if (text->size() > kMaxCommandFile) {
      *why = "the command file is larger than 64 KB";
      return false;
    }
  }
}

// The command words, one per line after "#CUPS-COMMAND"; comments and
// blank lines skipped, arguments after the word ignored.
bool parseCommands(const std::string& text, std::vector<std::string>* commands, std::string* why) {
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    // A last line without a line break ends at the end of the text; start then lies beyond it and
    // the loop stops.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      // Only the first 13 characters count, so text may follow the keyword. This must be the very
      // first line: even a blank line before it is refused.
      if (line.compare(0, 13, "#CUPS-COMMAND") != 0) {
        *why = "the input is not a CUPS command file (no #CUPS-COMMAND line)";
        return false;
      }
      first = false;
      continue;
    }
    const size_t word = line.find_first_not_of(" \t");
    if (word == std::string::npos || line[word] == '#') continue;
    // In "  Clean all" the word starts at 2 and the next blank is at 7, which gives the 5
    // characters "Clean". Without a blank after the word the length is huge and substr stops at
    // the end of the line.
    commands->push_back(line.substr(word, line.find_first_of(" \t", word) - word));
  }
  // Still set only when the text was empty. A file with nothing but the header line succeeds and
  // yields no commands.
  if (first) {
    *why = "the command file is empty";
    return false;
  }
  return true;
}

// Makes a word from the input fit for a message: control bytes become '?', and a word of 100 bytes
// is cut to 80 plus "...". The cast keeps bytes from 0x80 up from counting as negative, and so as
// control bytes, where char is signed.
std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out.size() > 80 ? out.substr(0, 80) + "..." : out;
}

int run(const TFilterJob& job) {
  std::string why;
  const std::string& model = job.model;
  std::string text;
  const bool read = readAll(job.input, &text, &why);
  std::vector<std::string> commands;
  if (!read || !parseCommands(text, &commands, &why)) return FilterError(why);

  // Every command is checked before the first one runs.
  std::vector<EServiceJob> jobs;
  for (const std::string& c : commands) {
    if (c == "Clean") {
      jobs.push_back(eServiceClean);
    } else if (c == "PrintSelfTestPage") {
      jobs.push_back(eServiceTestPage);
    } else if (c == "AutoAlign" && alignsAutomatically(model.c_str())) {
      jobs.push_back(eServiceAutoAlign);
    } else {
      return FilterError("the " + model + " has no printer command \"" + printable(c) + "\"");
    }
  }

  TFilterPrinter printer;
  if (!printer.Create(model, &why)) return FilterError(why);
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (TTerminateWatch::Terminated()) break;
    std::fprintf(stderr, "INFO: %s\n", commands[i].c_str());
    const status_t status = runServiceJobWithoutWindow(printer.folder().c_str(), jobs[i], &why);
    std::string sendWhy;
    if (!printer.SendOutput(&sendWhy)) return FilterError(sendWhy);
    if (status != B_OK) return FilterError(commands[i] + ": " + why);
  }
  std::fprintf(stderr, "INFO: Ready to print.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunFilter(argc, argv, "commandtoferljet", "command file", run); }
