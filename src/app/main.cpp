// ferljet: the print-server stand-in and the driver's tools. Each command group
// lives in app/cmd_<group>.cpp and exposes register_<group>_commands(CLI::App&).
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string>

// One line per command group: the group's file defines
// void register_<group>_commands(CLI::App&).
#define FERLJET_COMMAND_GROUPS(X) \
  X(printer)                      \
  X(spool)                        \
  X(job)                          \
  X(resources)                    \
  X(service)                      \
  X(print)                        \
  X(pcl)                          \
  X(setup)                        \
  X(server)

#define FERLJET_DECLARE_GROUP(group) void register_##group##_commands(CLI::App& app);
FERLJET_COMMAND_GROUPS(FERLJET_DECLARE_GROUP)
#undef FERLJET_DECLARE_GROUP

int main(int argc, char** argv) {
  CLI::App app{"FerlJet: printer driver for HP DeskJet, PhotoSmart, Apollo and Apple StyleWriter printers"};
  app.require_subcommand(1);
  // Printers live in <settings>/ferljet/printers/<name>/, where <settings> is
  // $XDG_CONFIG_HOME (default ~/.config); --settings-dir replaces it.
  app.add_option_function<std::string>(
         "--settings-dir",
         [](const std::string& dir) { setenv("XDG_CONFIG_HOME", dir.c_str(), 1); },
         "Use DIR instead of $XDG_CONFIG_HOME: printers are kept in DIR/ferljet/printers/NAME")
      ->option_text("DIR");

#define FERLJET_REGISTER_GROUP(group) register_##group##_commands(app);
  FERLJET_COMMAND_GROUPS(FERLJET_REGISTER_GROUP)
#undef FERLJET_REGISTER_GROUP

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return 0;
}
