// SPDX-License-Identifier: GPL-2.0-or-later
// ferljet pcl dump / render: lists the commands of a PCL stream (a file
// written by the "Print To File" transport, a service stream, another
// driver's output) and renders its pages to PNG files.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/app_support.h"
#include "app/document_input.h"
#include "decode/pcl_decoder.h"
#include "imaging/model_rules.h"

namespace {

struct TPCLOptions {
  std::string file;
  std::string prefix;
  std::string model;
  std::string quality = "better";
};

// The ink model of the colour table that the model prints `quality` with;
// false (and a message) for a model the driver does not know.
bool inkModelOf(const TPCLOptions& o, inkmodel::TInkModel* ink) {
  if (o.model.empty()) return true;
  const char* model = o.model.c_str();
  if (!isSupportedModel(model)) {
    std::fprintf(stderr, "ferljet pcl render: unknown printer model %s\n", ferljet::quoted(model).c_str());
    return false;
  }
  EPrintQuality quality = eBetterQuality;  // the option takes only the three words
  ferljet::ParseQualityWord(o.quality, &quality);
  const std::optional<int32> table = colorTableId(model, quality, inTwoPen600x300Group(model));
  if (!table) {
    std::fprintf(stderr, "ferljet pcl render: no colour table for %s\n", ferljet::quoted(model).c_str());
    return false;
  }
  *ink = inkmodel::inkModelForTable(*table);
  return true;
}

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
  CLI::Option* model = render->add_option(
      "--model", options->model,
      "Draw the dots as that printer's ink looks on paper, through the colour table of the model and "
      "--quality (a model as `ferljet printer models` lists it); without it every dot is drawn as exactly its own "
      "pixels");
  render->add_option("--quality", options->quality, "The job's print quality, with --model (default: better)")
      ->check(CLI::IsMember({"better", "faster", "gray"}))
      ->needs(model);
  render->callback([options] {
    inkmodel::TInkModel ink;
    if (!inkModelOf(*options, &ink)) throw CLI::RuntimeError(1);
    const int status = PCLRenderFile(options->file, options->prefix, stdout, stderr, ink);
    if (status != 0) throw CLI::RuntimeError(status);
  });
}
