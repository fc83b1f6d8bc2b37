// SPDX-License-Identifier: GPL-2.0-or-later
// What both CUPS filters share: their entry (the CUPS filter arguments, the
// model named by the queue's PPD, the input, alerts as ERROR: lines on
// stderr, SIGTERM), a printer settings folder of their own in a temporary
// folder whose transport writes a file, and moving that file to stdout once
// a job is through.
#pragma once

#include <atomic>
#include <string>

#include "platform/alert.h"

namespace ferljet::cups {

// The catalogue model of the PPD in $PPD; empty with a reason in *why.
std::string ModelFromPPD(std::string* why);

// Writes an ERROR: line (one line, whatever the text holds); returns the
// filter's failure status, 1.
int FilterError(const std::string& text);

// What a filter's work is given: the queue's model and the input to read
// (stdin, or the file argument).
struct TFilterJob {
  std::string model;
  std::string options;  // the job's options (argv[5]), as CUPS gives them
  int input = 0;
};

// A filter's main(): checks the arguments (job-id user title copies options
// [file]), takes the model from the PPD and opens the input (`inputKind`
// names it in messages, e.g. "raster file"), then runs `work` with the
// driver's alerts shown as ERROR: lines and SIGTERM watched. Returns the
// exit status: work's, or 1 with an ERROR: line when the job cannot start.
int RunFilter(int argc, char** argv, const char* name, const char* inputKind, int (*work)(const TFilterJob&));

// Shows the driver's alerts in CUPS's log and the job's state message: one
// that stops the job (waited for) as an ERROR: line, a note shown while the
// job goes on (not waited for: "a cleaning page should be starting to
// print") as an INFO: line, so a job that printed logs no error.
class TFilterAlertPresenter : public BAlertPresenter {
 public:
  int32 Present(const BAlertRequest& request) override;
  void PresentAsync(const BAlertRequest& request) override;
};

class TFilterPrinter {
 public:
  TFilterPrinter() = default;
  ~TFilterPrinter();
  TFilterPrinter(const TFilterPrinter&) = delete;
  TFilterPrinter& operator=(const TFilterPrinter&) = delete;

  // A printer folder for `model` under $TMPDIR (or /tmp) whose transport is
  // "Print To File" to output(). False with a reason.
  bool Create(const std::string& model, std::string* why);

  const std::string& folder() const { return fFolder; }
  // Where the driver writes a job; a job may write it only when it does not exist.
  std::string output() const { return fRoot + "/job.pcl"; }
  // Where the file transport leaves a job that ended early: for a cancelled
  // job, its stream up to the page and job end the driver sent on cancel.
  std::string endedEarlyOutput() const { return output() + ".incomplete"; }
  // A file in the temporary folder.
  std::string file(const std::string& leaf) const { return fRoot + "/" + leaf; }

  // Writes the job file to stdout and removes it; *bytes gets its size.
  // False with a reason when stdout does not take it.
  bool SendOutput(std::string* why, long long* bytes = nullptr) { return SendFile(output(), why, bytes); }
  // The same for a file kept aside earlier (HoldOutput).
  bool SendFile(const std::string& path, std::string* why, long long* bytes = nullptr);
  // Moves the job file aside, to be sent later; its new path in *path.
  bool HoldOutput(std::string* path, std::string* why);

 private:
  std::string fRoot;
  std::string fFolder;
  int fHeld = 0;
};

// SIGTERM (a job cancelled in CUPS): sets the flag and keeps the driver's
// cancel flag set while a job runs, so that a job that starts after the
// signal stops at its first band.
class TTerminateWatch {
 public:
  TTerminateWatch();
  ~TTerminateWatch();
  static bool Terminated();
};

}  // namespace ferljet::cups
