// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet: the print-server stand-in and the driver's tools. Each command group
// lives in app/cmd_<group>.cpp and exposes register_<group>_commands(CLI::App&).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_support.h"
#include "app/cli_words.h"
#include "ferljet_version.h"
#include "platform/alert.h"

// One line per command group: the group's file defines
// void register_<group>_commands(CLI::App&).
#define FERLJET_COMMAND_GROUPS(X) \
  X(printer)                      \
  X(print)                        \
  X(setup)                        \
  X(service)                      \
  X(spool)                        \
  X(job)                          \
  X(resources)                    \
  X(pcl)                          \
  X(server)

// Makes one prototype for each entry of the group list, and run() makes one call from the same
// list, so a new group needs a single new line there. The prototypes stand outside the unnamed
// namespace because the functions are defined in other source files.
#define FERLJET_DECLARE_GROUP(group) void register_##group##_commands(CLI::App& app);
FERLJET_COMMAND_GROUPS(FERLJET_DECLARE_GROUP)
#undef FERLJET_DECLARE_GROUP

namespace {

// Joined from two adjacent literals, so FERLJET_VERSION must itself be a string literal.
constexpr const char* kVersion = "ferljet (FerlJet for Linux) " FERLJET_VERSION;

const char* const kFooter =
    "Run `ferljet help COMMAND` (or `ferljet COMMAND --help`) for a command's options.\n"
    "Options may come before or after the command. `--` ends the options: a file or printer\n"
    "name that starts with a dash goes after it (ferljet print -- -report.pdf).\n"
    "\n"
    "Exit status:\n"
    "  0    success\n"
    "  1    the job did not print, or a printer, file or value was refused (the reason is on stderr)\n"
    "  2    the command line could not be understood (unknown command or option, missing argument)\n"
    "  130  cancelled (Ctrl-C, or Cancel in a window)\n";

CLI::App* findSubcommand(CLI::App* app, const std::string& name) {
  // The filter that accepts everything matters: without it, get_subcommands() returns only the
  // commands already met in parsing, and none have been when checkCommandWords() or printHelp()
  // runs.
  for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; })) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

std::vector<std::string> subcommandNames(CLI::App* app) {
  std::vector<std::string> names;
  for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
  return names;
}

// The word after such an option is its value and must not be taken for a command. A new program
// option that takes a value has to be added here as well. The form `--settings-dir=DIR` is one
// word and is skipped as an ordinary option.
bool isGlobalOptionWithValue(const std::string& arg) { return arg == "--settings-dir"; }

// A misspelt command: say which one was meant before the parser says
// something less helpful. Only the first word, and the word after a
// command that needs one of its own (printer add, spool dump, ...).
bool checkCommandWords(CLI::App& app, const std::vector<std::string>& args) {
  CLI::App* level = &app;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Whatever follows `--` is a plain argument, so there are no more command words to check.
    if (arg == "--") return true;
    if (isGlobalOptionWithValue(arg)) {
      ++i;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') {
      if (level != &app) return true;  // a command's options: the parser knows them
      continue;
    }
    // This command can do without a subcommand, so the word may be an argument of its own and is
    // left to the parser.
    if (level != &app && level->get_require_subcommand_min() == 0) return true;
    CLI::App* sub = findSubcommand(level, arg);
    if (sub == nullptr) {
      const std::string where = level == &app ? "ferljet" : "ferljet " + level->get_name();
      std::cerr << "ferljet: " << ferljet::quoted(arg) << " is not a command of " << where
                << ferljet::didYouMean(ferljet::closeMatches(arg, subcommandNames(level))) << "; `" << where
                << " --help` lists them\n";
      return false;
    }
    // A command with nothing below it has been reached; the remaining words are its arguments.
    // Otherwise the next word is looked up one level deeper.
    if (sub->get_subcommands([](CLI::App*) { return true; }).empty()) return true;
    level = sub;
  }
  // The words ran out at a command that needs another, as in `ferljet printer`. A line of program
  // options alone leaves `level` at the top and goes on to the parser.
  if (level != &app && level->get_require_subcommand_min() > 0) {
    std::cerr << "ferljet: " << level->get_name() << " needs one of: ";
    const std::vector<std::string> names = subcommandNames(level);
    for (size_t k = 0; k < names.size(); ++k) std::cerr << (k ? ", " : "") << names[k];
    std::cerr << " (ferljet help " << level->get_name() << ")\n";
    return false;
  }
  return true;
}

// `ferljet help [COMMAND [SUBCOMMAND]]`.
int printHelp(CLI::App& app, const std::vector<std::string>& words) {
  CLI::App* target = &app;
  std::string path = "ferljet";
  std::string parents;
  for (const std::string& word : words) {
    CLI::App* sub = findSubcommand(target, word);
    if (sub == nullptr) {
      std::cerr << "ferljet: " << ferljet::quoted(word) << " is not a command of " << path
                << ferljet::didYouMean(ferljet::closeMatches(word, subcommandNames(target))) << "\n";
      return ferljet::kExitUsage;
    }
    target = sub;
    // `parents` stays one word behind `path`, since help() adds the command's own name: for `help
    // printer add` it ends as "ferljet printer". With no words it is empty and the program's own
    // help is printed.
    parents = path;
    path += " " + word;
  }
  std::cout << target->help(parents);
  return ferljet::kExitSuccess;
}

// What the parser found wrong, in words that say how to mend it.
std::string usageText(const CLI::ParseError& e, const std::vector<std::string>& args) {
  std::string text = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    for (const std::string& arg : args) {
      // The parser's text lists the leftover words, so the first dashed argument found in it is
      // named as the culprit. A lone "-" is not taken for an option.
      if (arg.size() > 1 && arg[0] == '-' && text.find(arg) != std::string::npos)
        return "unknown option " + ferljet::quoted(arg) +
               " (a file or printer name that starts with a dash goes after --)";
    }
    // Keeps only the word list after the colon and its space, or the whole text if there is no
    // colon.
    return "too many arguments: " + text.substr(text.find(':') == std::string::npos ? 0 : text.find(':') + 2);
  }
  return ferljet::parserErrorInWords(text);
}

int run(int argc, char** argv) {
  CLI::App app{"FerlJet: printer driver for HP DeskJet 600/800/900, PhotoSmart, Apollo and Apple "
               "StyleWriter printers"};
  app.name("ferljet");
  ferljet::useFerljetHelpFormat(app);
  // Options of the program are accepted after the command too.
  app.fallthrough();
  app.footer(kFooter);
  app.set_version_flag("--version", kVersion, "Show the version");
  // Printers live in <settings>/ferljet/printers/<name>/, where <settings> is
  // $XDG_CONFIG_HOME (default ~/.config); --settings-dir replaces it.
  app.add_option_function<std::string>(
         "--settings-dir",
         [](const std::string& dir) {
           std::error_code ec;
           // Made absolute, so that the setting still holds if the working directory changes
           // later: `conf` given in /tmp becomes /tmp/conf. If that fails, the directory is used
           // as it was typed.
           const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
           setenv("XDG_CONFIG_HOME", ec ? dir.c_str() : absolute.lexically_normal().c_str(), 1);
         },
         "Keep printers in DIR/ferljet/printers/NAME instead of $XDG_CONFIG_HOME (~/.config)")
      ->option_text("DIR");

#define FERLJET_REGISTER_GROUP(group) register_##group##_commands(app);
  FERLJET_COMMAND_GROUPS(FERLJET_REGISTER_GROUP)
#undef FERLJET_REGISTER_GROUP
  app.require_subcommand(1);

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return printHelp(app, {});
  // Handled before the parser and only as the first word, so `help` needs no registered command.
  // With no words at all the same help is shown, also with the success status.
  if (args[0] == "help") return printHelp(app, std::vector<std::string>(args.begin() + 1, args.end()));
  // Has to come before parsing, or the parser's own message for a misspelt command would be the
  // one shown.
  if (!checkCommandWords(app, args)) return ferljet::kExitUsage;

  try {
    // The narrower exceptions are caught first because they all derive from ParseError, whose
    // handler would otherwise turn help and version requests into usage errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) { return app.exit(e); } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) { return app.exit(e); } catch (const CLI::RuntimeError& e) {
    // The code carried by the exception becomes the exit status as it is, without a further
    // message.
    return e.get_exit_code();
  } catch (const CLI::ParseError& e) {
    std::cerr << "ferljet: " << ferljet::escaped(usageText(e, args)) << " (ferljet help";
    // Without a filter, get_subcommands() gives the commands that were parsed. Following the first
    // one at each level completes the hint, so an unknown option after `printer add` ends in
    // "(ferljet help printer add)".
    for (const CLI::App* sub = app.get_subcommands().empty() ? nullptr : app.get_subcommands().front(); sub != nullptr;
         sub = sub->get_subcommands().empty() ? nullptr : sub->get_subcommands().front())
      std::cerr << " " << sub->get_name();
    std::cerr << ")\n";
    return ferljet::kExitUsage;
  }
  return ferljet::kExitSuccess;
}

}  // namespace

// What a command did not catch (a full memory, a file system error) ends the
// program with a message and the failure status, never with an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    end_console_progress_line();
    std::cerr << "ferljet: " << ferljet::escaped(e.what()) << "\n";
  } catch (...) {
    end_console_progress_line();
    std::cerr << "ferljet: stopped by an unexpected error\n";
  }
  // Reached only from the two handlers; a normal run has already returned its own status.
  return ferljet::kExitFailed;
}
