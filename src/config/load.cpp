/*
 * Holds the process-wide arguments and published configuration, each behind its own lock, and
 * loads a Configuration from them. Load takes the file from a -config argument, else from
 * HALVERN_WY_CONFIG, reads it with environment values through loadFromFile, applies the
 * command-line flags on a first load only, sets the locations of secret settings and builds the
 * loggers. SetProcessArguments must run before Load for the arguments to count.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <shared_mutex>

#include <sys/stat.h>

#include "config/configuration.hpp"
#include "config/process.hpp"
#include "gcfgenv/gcfgenv.hpp"
#include "internal/descriptors.hpp"
#include "internal/locate.hpp"
#include "internal/server_flags.hpp"

namespace config {
namespace {

// One function-local static built on first use; the published pointer sits behind a shared mutex
// so concurrent GetConfig calls do not block one another.
struct ProcessState {
  std::mutex argsMutex;
  std::vector<std::string> args;
  std::shared_mutex publishedMutex;
  std::shared_ptr<const Configuration> published;
};

ProcessState& process() {
  static ProcessState state;
  return state;
}

}  // namespace

void SetProcessArguments(std::vector<std::string> args) {
  const std::lock_guard lock(process().argsMutex);
  process().args = std::move(args);
}

std::vector<std::string> ProcessArguments() {
  const std::lock_guard lock(process().argsMutex);
  return process().args;
}

void SetConfig(std::shared_ptr<const Configuration> config) {
  const std::unique_lock lock(process().publishedMutex);
  process().published = std::move(config);
}

std::shared_ptr<const Configuration> GetConfig() {
  const std::shared_lock lock(process().publishedMutex);
  return process().published;
}

mode_t umask(mode_t mask) { return ::umask(mask); }

void Configuration::touchLastReload() {
  const std::unique_lock lock(*reloadLock_);
  lastReload_ = std::chrono::system_clock::now();
}

std::chrono::system_clock::time_point Configuration::LastReload() const {
  const std::shared_lock lock(*reloadLock_);
  return lastReload_;
}

core::Status Configuration::loadFromFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  struct stat info{};
  // A failure of absolute() is reported with its own message; only otherwise is errno from stat
  // shown.
  if (ec || ::stat(absolute.c_str(), &info) != 0) {
    return core::fail(
        "Could not load configuration file {}. Please ensure that the file exists and is readable by your user or "
        "group. stat {}: {}",
        path, absolute.string(), ec ? ec.message() : std::strerror(errno));
  }
  // Either a read error or any reported findings, such as an unknown section, fail the load with
  // the file named as given.
  const auto report = gcfgenv::ReadFileWithEnvIntoReport(absolute, "WENDRY", configurationDesc(), *this);
  if (!report) {
    return core::fail(core::wrapf(report.error(), "Could not load configuration file {}. {}", path, report.error()));
  }
  if (report->findings) {
    return core::fail(
        core::wrapf(*report->findings, "Could not load configuration file {}. {}", path, *report->findings));
  }
  // sourceFile_ becomes absolute only after a successful read, so a failed load leaves the path as
  // given.
  sourceFile_ = absolute.string();
  return {};
}

core::Status Configuration::Load(bool required, bool reloading) {
  // Stamped first, so even a load that fails, such as one naming a missing file, moves LastReload.
  touchLastReload();
  const std::vector<std::string> args = ProcessArguments();
  // A file named on the command line replaces any earlier sourceFile_; the environment variable is
  // consulted only when nothing is set yet.
  if (std::string named = configFileFromArguments(args); !named.empty()) {
    sourceFile_ = std::move(named);
  }
  if (sourceFile_.empty()) {
    if (const char* env = std::getenv("HALVERN_WY_CONFIG"); env != nullptr) {
      sourceFile_ = env;
    }
  }
  if (!sourceFile_.empty()) {
    CORE_TRY(loadFromFile(sourceFile_));
  } else if (required) {
    return core::fail("No configuration loaded. Specify a configuration file using --config file.gcfg.");
  }
  // The program name is skipped when parsing. The flag set can rebind -config into source_file,
  // and sourceFile_ takes that value, as written, only when the flag was given; otherwise it keeps
  // the absolute path.
  if (!reloading) {
    FlagSet flags("Kavel Wendry");
    std::string source_file = sourceFile_;
    initFlags(flags, *this, source_file);
    CORE_TRY(flags.Parse(std::span(args).subspan(args.empty() ? 0 : 1), std::cerr));
    if (flags.Given("config")) {
      sourceFile_ = source_file;
    }
  }
  locateEncryptedStrings(configurationDesc(), this);
  loadLogger(reloading);
  // Only an enabled audit logger is built, and its failure fails the whole load, while loadLogger
  // reports nothing back.
  if (AuditLog.Enabled) {
    CORE_TRY(loadAuditLogger(reloading));
  }
  return {};
}

}  // namespace config
