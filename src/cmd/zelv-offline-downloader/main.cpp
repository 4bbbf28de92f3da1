#include <iostream>
#include <string>
#include <vector>

#include "api/apitypes/error_codes.hpp"
#include "cmd/zelv-offline-downloader/cmd/root.hpp"
#include "config/startup.hpp"
#include "project/project.hpp"
#include "slog/line_logger.hpp"
#include "store/schema.hpp"

int main(int argc, char** argv) {
  // Start-up in dependency order; the command tree comes last.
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
