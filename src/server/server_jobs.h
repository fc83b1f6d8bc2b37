// SPDX-License-Identifier: GPL-2.0-or-later
// The server's road of a job: job attributes become the driver's settings,
// documents and raster pages become a spool file, and the spool file goes
// through the driver's take_job on the printer's own transport, one job at
// a time (the driver's job state is process-wide).
#pragma once

#include <pappl/pappl.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/document_input.h"

namespace ferljet::server {

// The served printer behind a PAPPL printer.
struct TPrinterRecord {
  std::string name;    // the printer folder's name
  std::string folder;  // <settings>/printers/<name>
  std::string model;   // "Comments"
};

// Set by the signal thread: running jobs are cancelled, new ones refused.
extern std::atomic<bool> gStopping;

// The format PAPPL is told the printers take natively. PAPPL lists it in
// document-format-supported beside the filters' formats, so it is one that
// clients may send and that has a filter of its own anyway (a JPEG job
// goes through the JPEG filter like every document): the list names only
// formats that print. The filters make spool files themselves.
inline constexpr const char kNativeFormat[] = "image/jpeg";

// Where the jobs' spool files are written.
void SetJobFolder(const std::string& folder);

// The printer's record; null for a printer this server does not know.
const TPrinterRecord* RecordFor(pappl_printer_t* printer);
void AddRecord(const TPrinterRecord& record);
void RemoveRecord(const std::string& name);
// Why the printer is offline, as a sentence ("Offline: the printer cannot
// be reached: ..." while a job waits for it, "Offline: the last job was not
// printed: ..." when one stopped); empty once a job prints. PAPPL 1.3 keeps
// printer-state-message to itself ("Idle."), so this is shown on the
// printer's Maintenance page beside the "offline" reason.
std::string PrinterProblem(const std::string& name);

// The settings message for a job's options: false with a reason when the
// printer cannot do what is asked. `raster` jobs arrive already turned, so
// their orientation is always portrait.
bool SettingsForJob(pappl_job_t* job, const pappl_pr_options_t& options, const TPrinterRecord& printer, bool raster,
                    TJobChoices* choices, BMessage* settings, std::string* why);

// Prints a finished spool file through take_job; true only when the driver
// says it printed every page. A printer that cannot be reached is waited
// for (the job tried again every ten seconds, the driver free meanwhile)
// until it answers, the job is cancelled or the server stops. The job's
// message and the printer's reasons say what went wrong otherwise.
bool PrintSpool(pappl_job_t* job, const TPrinterRecord& printer, const std::string& spoolPath);

// A service job (test page, clean, alignment) under the same lock as jobs.
bool RunService(const TPrinterRecord& printer, int serviceJob, std::string* why);

// The filters and raster callbacks given to PAPPL.
bool DocumentFilter(pappl_job_t* job, pappl_device_t* device, void* data);
// A document sent as application/octet-stream that PAPPL could not type:
// what it holds decides (PDF, JPEG, PNG, text print; PostScript and
// anything else are refused with the reason).
bool UntypedDocumentFilter(pappl_job_t* job, pappl_device_t* device, void* data);
bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line);
bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool RefuseRawFile(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// PAPPL aborts a job in a format no filter takes without a word; the
// event callback notes such jobs as they end and the timer gives each the
// reason as its job-state-message.
void NoteJobEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void* data);
void ExplainUntakenJobs(pappl_system_t* system);

// Manual two-sided printing: after the first sides the job waits until the
// stack is turned over and Continue is pressed on the printer's web page.
struct TFlipPrompt {
  bool waiting = false;
  std::string heading;
  std::vector<std::string> steps;
  std::string continueLabel;
};
TFlipPrompt PendingFlip(const std::string& printer);
// Presses Continue; false when the printer's job is not waiting.
bool ContinueFlip(const std::string& printer);

// Installs the presenters and the alert recorder the server's jobs use
// (no terminal, no windows).
void InstallServerPresenters();

}  // namespace ferljet::server
