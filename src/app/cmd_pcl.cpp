// ferljet pcl dump / render: lists the commands of a PCL stream (a file
// written by the "Print To File" transport, a service stream, another
// driver's output) and renders its pages to PNG files.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "pcl/pcl_decoder.h"

namespace {

struct TPCLOptions {
  std::string file;
  std::string prefix;
};

}  // namespace

void register_pcl_commands(CLI::App& app) {
  CLI::App* pcl = app.add_subcommand("pcl", "Decode PCL streams: list their commands, render their pages");
  pcl->require_subcommand(1);
  auto options = std::make_shared<TPCLOptions>();

  CLI::App* dump = pcl->add_subcommand("dump", "List the commands of FILE, one per line");
  dump->add_option("FILE", options->file, "The PCL stream")->required()->check(CLI::ExistingFile);
  dump->callback([options] {
    const int status = PCLDumpFile(options->file, stdout, stderr);
    if (status != 0) throw CLI::RuntimeError(status);
  });

  CLI::App* render = pcl->add_subcommand("render", "Render the pages of FILE to PREFIX-1.png, PREFIX-2.png, ...");
  render->add_option("FILE", options->file, "The PCL stream")->required()->check(CLI::ExistingFile);
  render->add_option("-o,--output", options->prefix, "Prefix of the PNG files")->required();
  render->callback([options] {
    const int status = PCLRenderFile(options->file, options->prefix, stdout, stderr);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}
