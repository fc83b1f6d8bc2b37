// SPDX-License-Identifier: GPL-2.0-or-later
#include "server/web_pages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/model_rules.h"
#include "pcl/service_jobs.h"
#include "platform/storage.h"
#include "server/server_jobs.h"

// Serves the web pages that add, maintain and delete printers. Adding runs this same program as a
// child with `printer add`, then has ServePrinter take up the new folder; deleting a printer runs
// `printer remove` through PrinterDeleted. The maintenance page handles a POST first and then
// draws the page, so the answer and the printer's state afterwards appear in one response.
// AddPrinterPages registers that page for each printer with an entry in gPages, which the page
// uses to look the printer up by name at every request.
extern char** environ;

namespace ferljet::server {

namespace {

// The chosen text is submitted as it stands and handed to `printer add --transport`, so these must
// stay spelled as that command expects them.
const char* const kTransports[] = {"USB Port",    "Parallel Port", "Network Port",
                                   "Serial Port", "Print To File", "Preview"};

// Runs `ferljet ARGS...` (this program, no shell) and gives its exit status
// and what it wrote on stderr: printers are added and removed exactly as the
// command line does it, into the same folders.
int runFerljet(const std::vector<std::string>& args, std::string* errors) {
  char self[PATH_MAX];
  // The link names the running executable, not the module this code is in. readlink does not
  // terminate what it writes, so one byte is kept back for the zero added below.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    *errors = "cannot find the ferljet program";
    return -1;
  }
  self[n] = '\0';
  std::vector<char*> argv;
  argv.push_back(self);
  // The pointers refer to the strings in args, which must stay unchanged until posix_spawn
  // returns. Each argument is an element of its own, so spaces and quotes need no escaping.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    *errors = "cannot start ferljet";
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin and stdout go to /dev/null so that only stderr reaches the pipe. Both pipe ends are
  // close-on-exec; the duplicate made on descriptor 2 is not, so it is the one the child keeps.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    *errors = "cannot start ferljet";
    return -1;
  }
  char buffer[4096];
  ssize_t got;
  // Reading comes before waitpid: a child that fills the pipe would block and never exit. End of
  // file arrives only because the parent has closed its own write end.
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
    // Beyond the limit the output is still read but dropped, so the child can go on writing. The
    // size is tested before appending, so the text can reach 16383 + 4096 = 20479 bytes.
    if (errors->size() < 16384) errors->append(buffer, size_t(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  // A signal can interrupt the wait; trying again makes sure the child is reaped and its status is
  // the real one.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A child killed by a signal gives -1, which callers treat like any other nonzero status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line of a command's complaint, without the program's prefix.
std::string reasonFrom(const std::string& errors) {
  // Without a newline, find gives npos and the whole text is taken. "ferljet: no such model\nmore"
  // becomes "no such model": the prefix is 9 characters, and rfind at position 0 matches only at
  // the start.
  std::string line = errors.substr(0, errors.find('\n'));
  if (line.rfind("ferljet: ", 0) == 0) line = line.substr(9);
  return line.empty() ? "the printer could not be changed" : line;
}

// A missing field and an empty one both give "". The result is a copy, so it outlives
// cupsFreeOptions.
std::string formValue(int count, cups_option_t* form, const char* name) {
  const char* value = cupsGetOption(name, count, form);
  return value != nullptr ? value : "";
}

// Length 0 tells PAPPL to go on to the terminating zero. Text from forms, commands and records
// goes through here so that its markup characters are shown and not interpreted.
void escaped(pappl_client_t* client, const std::string& text) { papplClientHTMLEscape(client, text.c_str(), 0); }

// --- adding a printer ---

bool addPage(pappl_client_t* client, void* data) {
  pappl_system_t* system = static_cast<pappl_system_t*>(data);
  // When this is false PAPPL has already sent its own response, so the request counts as handled
  // and nothing more may be written.
  if (!papplClientHTMLAuthorize(client)) return true;
  std::string message;
  bool failed = false;
  std::string name, model, transport, address, paper = "letter";
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    // Checks the session token that papplClientHTMLStartForm puts into the form, so a POST that
    // did not come from one of these pages changes nothing.
    if (!papplClientIsValidForm(client, count, form)) {
      message = "The form was not valid; please try again.";
      failed = true;
    } else {
      name = formValue(count, form, "name");
      model = formValue(count, form, "model");
      transport = formValue(count, form, "transport");
      address = formValue(count, form, "address");
      // Anything other than "a4", a missing field included, becomes "letter".
      paper = formValue(count, form, "paper") == "a4" ? "a4" : "letter";
      std::vector<std::string> args = {"printer", "add", "--model", model, "--transport", transport, "--paper", paper};
      if (!address.empty()) {
        args.push_back("--address");
        args.push_back(address);
      }
      // Ends the options, so a name that begins with a dash is taken as a name.
      args.push_back("--");
      args.push_back(name);
      std::string errors;
      if (name.empty()) {
        message = "Give the printer a name.";
        failed = true;
      } else if (runFerljet(args, &errors) != 0) {
        message = "Not added: " + reasonFrom(errors);
        failed = true;
      } else {
        std::string why;
        // The folder exists by now, and a failure here does not remove it; the message therefore
        // says that the printer was added but is not served.
        if (!ServePrinter(system, name, &why)) {
          message = "Added to the printers folder, but not served: " + why;
          failed = true;
        } else {
          message = "Added printer " + name + ".";
        }
      }
    }
    cupsFreeOptions(count, form);
  }

  papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0);
  papplClientHTMLHeader(client, "Add Printer", 0);
  papplClientHTMLPuts(client,
                      "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n<h1 class=\"title\">Add "
                      "Printer</h1>\n");
  if (!message.empty()) {
    // The response status is 200 even when adding failed; data-failed is what tells the two
    // outcomes apart in the page.
    papplClientHTMLPrintf(client, "<div class=\"banner\" id=\"ferljet-message\" data-failed=\"%d\">", failed ? 1 : 0);
    escaped(client, message);
    papplClientHTMLPuts(client, "</div>\n");
  }
  papplClientHTMLStartForm(client, papplClientGetURI(client), false);
  papplClientHTMLPuts(client,
                      "<table class=\"form\"><tbody>\n<tr><th><label for=\"name\">Name:</label></th><td><input "
                      "type=\"text\" name=\"name\" id=\"name\" required></td></tr>\n"
                      "<tr><th><label for=\"model\">Model:</label></th><td><select name=\"model\" id=\"model\">");
  for (const TModelSeries& series : addPrinterModelList()) {
    papplClientHTMLPuts(client, "<optgroup label=\"");
    escaped(client, series.fHeading);
    papplClientHTMLPuts(client, "\">");
    // The options have no value attribute, so the browser submits the visible text, and fText is
    // what reaches `printer add --model`.
    for (const TModelListEntry& entry : series.fModels) {
      papplClientHTMLPuts(client, "<option>");
      escaped(client, entry.fText);
      papplClientHTMLPuts(client, "</option>");
    }
    papplClientHTMLPuts(client, "</optgroup>");
  }
  papplClientHTMLPuts(client,
                      "</select></td></tr>\n<tr><th><label for=\"transport\">Connection:</label></th><td><select "
                      "name=\"transport\" id=\"transport\">");
  for (const char* t : kTransports) papplClientHTMLPrintf(client, "<option>%s</option>", t);
  papplClientHTMLPuts(client,
                      "</select></td></tr>\n<tr><th><label for=\"address\">Address:</label></th><td><input "
                      "type=\"text\" name=\"address\" id=\"address\" placeholder=\"/dev/usb/lp0, host:9100, "
                      "a folder/\"> (a device, host[:port], or a file or folder)</td></tr>\n"
                      "<tr><th><label for=\"paper\">Paper:</label></th><td><select name=\"paper\" id=\"paper\">"
                      "<option value=\"letter\">US Letter</option><option value=\"a4\">A4</option></select></td></tr>\n"
                      "<tr><th></th><td><button type=\"submit\" id=\"add\">Add Printer</button></td></tr>\n"
                      "</tbody></table></form>\n</div></div></div>\n");
  papplClientHTMLFooter(client);
  return true;
}

// --- a printer's maintenance page ---

struct TPageData {
  pappl_system_t* system;
  // The name is kept instead of the printer's pointer, so a page whose printer has been deleted
  // finds nothing and answers 404.
  std::string name;
};
std::mutex gPagesLock;
// PAPPL holds pointers to these entries as callback data. A list does not move its elements when
// it grows, as a vector would, and entries are not removed.
std::list<TPageData> gPages;

// The callback must be a plain function pointer and so cannot capture; the pair carries the wanted
// name in and the match out. Null means no printer has that name.
pappl_printer_t* findPrinter(pappl_system_t* system, const std::string& name) {
  std::pair<std::string, pappl_printer_t*> wanted{name, nullptr};
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t* p, void* data) {
        auto* w = static_cast<std::pair<std::string, pappl_printer_t*>*>(data);
        const char* n = papplPrinterGetName(p);
        if (n != nullptr && w->first == n) w->second = p;
      },
      &wanted);
  return wanted.second;
}

bool maintenancePage(pappl_client_t* client, void* data) {
  const TPageData& page = *static_cast<TPageData*>(data);
  pappl_printer_t* printer = findPrinter(page.system, page.name);
  const TPrinterRecord* found = printer != nullptr ? RecordFor(printer) : nullptr;
  if (found == nullptr) {
    papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    return true;
  }
  // Copied so that the rest of the request does not depend on the stored record, which
  // RemoveRecord may take away.
  const TPrinterRecord record = *found;
  if (!papplClientHTMLAuthorize(client)) return true;
  const char* model = record.model.c_str();
  const bool selfAligning = alignsAutomatically(model);
  std::string message;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    const std::string action = formValue(count, form, "action");
    if (!papplClientIsValidForm(client, count, form)) {
      message = "The form was not valid; please try again.";
    } else if (action == "continue") {
      // ContinueFlip is false when no job is waiting, for instance when Continue is pressed on a
      // page left open after the job went on.
      message = ContinueFlip(record.name) ? "Printing the back sides." : "No job is waiting for the pages.";
    } else if (action == "delete") {
      // This branch leaves early, so it frees the form itself. The printer is gone after the
      // delete and its page cannot be drawn, hence the redirect to the start page.
      cupsFreeOptions(count, form);
      papplPrinterDelete(printer);
      papplClientRespondRedirect(client, HTTP_STATUS_FOUND, "/");
      return true;
    } else {
      // Stays -1 for an unknown action, and also for "align" on a model that neither aligns itself
      // nor has an alignment window, so no service job is run for either.
      int job = -1;
      const char* done = "";
      if (action == "test-page") job = eServiceTestPage, done = "The test page was sent to the printer.";
      if (action == "clean") job = eServiceClean, done = "The cleaning job was sent to the printer.";
      if (action == "align" && selfAligning) job = eServiceAutoAlign, done = "The printer is aligning its cartridges.";
      if (action == "align" && !selfAligning && alignWindowKind(model))
        job = eServicePatternPage, done = "The alignment pattern page was sent to the printer.";
      std::string why;
      if (job < 0) message = "Unknown action.";
      else if (RunService(record, job, &why)) message = done;
      else message = "Not printed: " + why;
    }
    cupsFreeOptions(count, form);
  }

  // Asked after the POST was handled, so a Continue just pressed already counts. While a job waits
  // the page reloads every 5 seconds; 0 means no reload.
  const TFlipPrompt flip = PendingFlip(record.name);
  papplClientHTMLPrinterHeader(client, printer, "Maintenance", flip.waiting ? 5 : 0, nullptr, nullptr);
  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
  if (!message.empty()) {
    papplClientHTMLPuts(client, "<div class=\"banner\" id=\"ferljet-message\">");
    escaped(client, message);
    papplClientHTMLPuts(client, "</div>\n");
  }
  const std::string problem = PrinterProblem(record.name);
  if (!problem.empty()) {
    papplClientHTMLPuts(client, "<div class=\"banner\" id=\"ferljet-problem\">");
    escaped(client, problem);
    papplClientHTMLPuts(client, "</div>\n");
  }
  const std::string uri = papplClientGetURI(client);
  if (flip.waiting) {
    papplClientHTMLPuts(client, "<h2 class=\"title\" id=\"flip\">");
    escaped(client, flip.heading);
    papplClientHTMLPuts(client, "</h2>\n<ol>");
    for (const std::string& step : flip.steps) {
      papplClientHTMLPuts(client, "<li>");
      escaped(client, step);
      papplClientHTMLPuts(client, "</li>");
    }
    papplClientHTMLPuts(client, "</ol>\n");
    papplClientHTMLStartForm(client, uri.c_str(), false);
    papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"continue\"><button type=\"submit\" "
                                "id=\"continue\">");
    escaped(client, flip.continueLabel);
    papplClientHTMLPuts(client, "</button></form>\n");
  }
  papplClientHTMLPuts(client, "<h2 class=\"title\">Printer</h2>\n<p>Model: ");
  escaped(client, record.model);
  papplClientHTMLPuts(client, "<br>Folder: ");
  escaped(client, record.folder);
  papplClientHTMLPuts(client, "</p>\n<h2 class=\"title\">Maintenance</h2>\n");
  struct TAction {
    const char* action;
    const char* label;
    const char* what;
  };
  // The action names must match those tested in the POST branch. The align button follows the same
  // two model checks as that branch, so it appears only where the action is accepted.
  std::vector<TAction> actions = {
      {"test-page", "Print Test Page", "Prints the printer's test page."},
      {"clean", "Clean Print Cartridges", "Cleans the print cartridges' nozzles."},
  };
  if (selfAligning) actions.push_back({"align", "Align Print Cartridges", "The printer aligns its cartridges itself."});
  else if (alignWindowKind(model))
    actions.push_back({"align", "Print Alignment Page",
                       "Prints the alignment pattern page; choose the best patterns with ferljet service NAME align."});
  // Each button has a form of its own, whose hidden field says which action was pressed.
  for (const TAction& a : actions) {
    papplClientHTMLStartForm(client, uri.c_str(), false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\"><p><button type=\"submit\" "
                          "id=\"%s\">%s</button> %s</p></form>\n",
                          a.action, a.action, a.label, a.what);
  }
  papplClientHTMLPuts(client, "<h2 class=\"title\">Delete</h2>\n");
  papplClientHTMLStartForm(client, uri.c_str(), false);
  papplClientHTMLPuts(client, "<input type=\"hidden\" name=\"action\" value=\"delete\"><p><button type=\"submit\" "
                              "id=\"delete\">Delete Printer</button> Removes the printer and its folder.</p></form>\n");
  papplClientHTMLPuts(client, "</div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

// Removes the folder of a deleted printer with `printer remove`. While the server is stopping it
// does nothing, so a printer taken down with the server keeps its folder for the next start.
void PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t*) {
  const char* name = papplPrinterGetName(printer);
  // Only a printer this server made from a folder has one to remove.
  if (name == nullptr || gStopping || RecordFor(printer) == nullptr) return;
  // The record goes first, so RecordFor no longer knows the printer while its folder is being
  // removed. If the command fails, the reason is only logged and the record stays removed.
  const std::string copy = name;
  RemoveRecord(copy);
  std::string errors;
  if (runFerljet({"printer", "remove", "--", copy}, &errors) != 0)
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The printer's folder was not removed: %s",
                    reasonFrom(errors).c_str());
}

void AddPrinterPages(pappl_system_t* system, pappl_printer_t* printer) {
  char path[1024];
  papplPrinterGetPath(printer, "ferljet", path, sizeof path);
  TPageData* data;
  {
    // The lock covers only the insertion and is released before PAPPL is called. The entry's
    // address stays valid afterwards and becomes the page's callback data.
    std::lock_guard<std::mutex> lock(gPagesLock);
    gPages.push_back({system, papplPrinterGetName(printer)});
    data = &gPages.back();
  }
  papplSystemAddResourceCallback(system, path, "text/html", maintenancePage, data);
  papplPrinterAddLink(printer, "Maintenance", path,
                      pappl_loptions_t(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

void AddWebPages(pappl_system_t* system) {
  // The system is passed as the callback data that addPage casts back, since ServePrinter needs
  // it.
  papplSystemAddResourceCallback(system, "/ferljet/add", "text/html", addPage, system);
  papplSystemAddLink(system, "Add FerlJet Printer", "/ferljet/add", PAPPL_LOPTIONS_NAVIGATION);
}

}  // namespace ferljet::server
