// SPDX-License-Identifier: GPL-2.0-or-later
// What both CUPS filters share: the model named by the queue's PPD, a
// printer settings folder of their own in a temporary folder whose
// transport writes a file, and moving that file to stdout once a job is
// through; alerts become ERROR: lines on stderr.
#pragma once

#include <atomic>
#include <string>

#include "platform/alert.h"

namespace ferljet::cups {

// The catalogue model of the PPD in $PPD; empty with a reason in *why.
std::string ModelFromPPD(std::string* why);

// Shows the driver's alerts as CUPS ERROR: lines.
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
  // A file in the temporary folder.
  std::string file(const std::string& leaf) const { return fRoot + "/" + leaf; }

  // Writes the job file to stdout and removes it; *bytes gets its size.
  // False with a reason when stdout does not take it.
  bool SendOutput(std::string* why, long long* bytes = nullptr);

 private:
  std::string fRoot;
  std::string fFolder;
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
