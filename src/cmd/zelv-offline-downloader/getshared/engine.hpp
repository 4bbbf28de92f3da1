#pragma once

#include <string_view>

#include "cli/command.hpp"
#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"

namespace cmd {

// The process-wide download engine, made at the first call from the option
// values of that moment: the download time limit, the proxy of
// --outbound-proxy and, with --cache, the destination as the size-cache
// directory. Every get command calls it after its flag checks (and after a dry
// run has replaced the destination), before its first batch.
getter::Downloader& initDownloader();

// The running command as the engine's output.
class CommandOutput final : public getter::Command {
 public:
  explicit CommandOutput(const cli::Command& command) : command_(command) {}
  void Println(std::string_view text) override { command_.Println(text); }

 private:
  const cli::Command& command_;
};

}  // namespace cmd
