#include <iostream>
#include <string>
#include <vector>

#include "api/apitypes/error_codes.hpp"
#include "cmd/zelv-offline-downloader/commands/root.hpp"
#include "config/reload.hpp"
#include "config/startup.hpp"
#include "hugeheap/hugeheap.hpp"
#include "project/project.hpp"
#include "services/metrics/collectors.hpp"
#include "services/tracing/tracer.hpp"
#include "slog/line_logger.hpp"
#include "store/schema.hpp"

int main(int argc, char** argv) {
  hugeheap::Reserve();
  // The hang-up signal is blocked before any other thread starts, and the
  // configuration's watcher takes it from then on.
  const config::ReloadWatcher reload_watcher;
  // Start-up in dependency order; the command tree comes last.
  metrics::Init();
  tracing::Init();
  project::Init();
  store::Init();
  config::Init();
  apitypes::Init();
  cli::Command& root = cmd::Init();

  slog::StandardLineLogger().SetOutput(std::cout);
  root.SetOut(std::cout);
  root.SetErr(std::cerr);
  // The tree prints the error itself.
  return root.Execute(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
}
