/*
 * Builds the program's command tree: a root whose own run only fails and asks for a command, a get
 * group carrying the shared download flags, and a validate group, each filled by the Register
 * functions of its subcommands. Flag values are bound to the process-wide Options from GetOptions,
 * so subcommands read what was parsed from there. Init builds the tree once and hands out the same
 * root on every later call.
 */
#include "cmd/zelv-offline-downloader/commands/root.hpp"

#include <memory>

#include "cmd/zelv-offline-downloader/get_bioconductor/bioc.hpp"
#include "cmd/zelv-offline-downloader/get_cran/cran.hpp"
#include "cmd/zelv-offline-downloader/get_openvsx/openvsx.hpp"
#include "cmd/zelv-offline-downloader/get_pypi/pypi.hpp"
#include "cmd/zelv-offline-downloader/get_vulns/vulns.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/rmirror/catalogue.hpp"
#include "cmd/zelv-offline-downloader/validate/validate_bioconductor.hpp"
#include "cmd/zelv-offline-downloader/validate/validate_cran.hpp"
#include "cmd/zelv-offline-downloader/validate/validate_openvsx.hpp"
#include "cmd/zelv-offline-downloader/validate/validate_pypi.hpp"

namespace cmd {
namespace {

cli::Command& addGet(cli::Command& root) {
  Options& options = GetOptions();
  // With flag parsing disabled the group itself rejects no flag, so "get --bogus" or "get -v"
  // print the group's help with status 0, as the tests expect.
  cli::Command& get = root.AddCommand({
      .use = "get [cran|bioconductor|pypi|openvsx|vulns]",
      .short_text = "Commands to download files required to run Kavel Wendry in an air-gapped environment",
      .disable_flag_parsing = true,
  });
  // Persistent flags reach every subcommand registered under get but not validate, which is why
  // "validate --cache" fails as an unknown flag.
  cli::FlagSet& flags = get.persistent_flags();
  flags.Bool("cache", &options.cache, true,
             "Enables caching between subsequent calls to the offline downloader");
  // Hidden flags still parse but are left out of help, so "get --help" never mentions test-mode.
  flags
      .Bool(
          "test-mode", &options.test_mode, false,
          "Only pretend to download README, source, and binary data; Uses HEAD requests to verify files are "
          "available, and really gets files matching --test-mode-download-prefixes.")
      .Hide();
  flags
      .StringList("test-mode-download-prefixes", &options.test_mode_download_prefixes, {""},
                  "The files to actually get (matches package name prefix) when --test-mode=true.")
      .Hide();
  return get;
}

cli::Command& addValidate(cli::Command& root) {
  return root.AddCommand({
      .use = "validate [cran|bioconductor|pypi|openvsx]",
      .short_text = "Validates that all snapshots and directories required to run Kavel Wendry in an "
                    "air-gapped environment are present",
  });
}

std::unique_ptr<cli::Command> build() {
  auto root = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "zelv-offline-downloader",
      .short_text = "Kavel Wendry",
      .long_text = "Kavel Wendry offline downloader.",
      .run = [](cli::Command&, const std::vector<std::string>&) -> core::Status {
        // The root only runs when no subcommand was named, so a bare invocation prints "Error:
        // Please choose a command." and exits with status 1.
        return core::fail("Please choose a command.");
      },
  });
  // The start-up order: the process-wide objects the command package holds
  // come first, then get, its subcommands, --verbose, validate and its subcommands.
  Catalogue();
  cli::Command& get = addGet(*root);
  // Subcommands of get register here, each through a function of its own
  // source taking the group.
  RegisterGetBioconductor(get);
  RegisterGetCRAN(get);
  RegisterGetOpenVSX(get);
  RegisterGetPyPI(get);
  RegisterGetVulns(get);

  // Declared on the root as a persistent flag, so -v or --verbose is accepted before or after a
  // group name, as in "-v validate" and "validate -v".
  root->persistent_flags()
      .Bool("verbose", &GetOptions().verbose, false, "Provide additional output")
      .Short('v');

  cli::Command& validate = addValidate(*root);
  // Subcommands of validate register here the same way.
  RegisterValidateCRAN(validate);
  RegisterValidateBioconductor(validate);
  RegisterValidateOpenVSX(validate);
  RegisterValidatePyPI(validate);
  return root;
}

}  // namespace

cli::Command& Init() {
  // A function-local static is initialised once, and concurrent first calls wait for it, so
  // build() never runs twice.
  static const std::unique_ptr<cli::Command> root = build();
  return *root;
}

}  // namespace cmd
