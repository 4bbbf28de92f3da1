#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/zelv-offline-downloader/downloader/downloader.hpp"
#include "core/error.hpp"
#include "manifest/version_check.hpp"

// What every get command does before its own work, in one fixed order: its
// flag checks, the destination made absolute, the proxy, the server-version
// check, the distributions schema and URL, the temporary destination of a dry
// run and the shared directories.
namespace cmd {

inline constexpr char kDestinationMissing[] =
    "please specify the download destination using the --destination flag";
inline constexpr char kConcurrencyOutOfRange[] = "the concurrency must be 1-1000";
inline constexpr char kRetriesOutOfRange[] = "the number of retries must be 1-15";

// One flag check of a command: its own failure, or nothing.
using FlagCheck = std::function<core::Status()>;

// A check that fails with `message` when `failed` holds.
FlagCheck FailWhen(bool failed, std::string message);

// What a get command asks of the prelude.
struct GetPrelude {
  // Cut every trailing "/" from the shared --base-url before the checks (get
  // cran and get bioconductor; the other commands use the flag unchanged).
  bool trim_base_url = false;
  // The command's flag checks, in its order; the first failure ends the run.
  std::vector<FlagCheck> checks{};
  // The kind the server version is checked for once the proxy is set; none for
  // a command that checks later in its run (get cran) or never (get bioconductor).
  std::optional<manifest::ManifestKind> server_kind{};
  // Choose the distributions schema and URL, and make "distros", "sysreqs" and
  // "vulns" in the destination: every get command but get vulns.
  bool shared_tree = true;
  // Further directories below the destination to make with it (get vulns:
  // "vulns").
  std::vector<std::string> directories{};
  // The command's own work once the flags and the server version are checked,
  // before anything is made (get pypi reads its requirements here); false ends
  // the run successfully with nothing made.
  std::function<core::Result<bool>()> before_tree{};
};

// Removes a directory with everything in it.
struct RemoveTree {
  void operator()(const std::filesystem::path* dir) const;
};

// What the prelude leaves for the rest of the run. Destroying it removes the
// temporary destination of a dry run, however the run ends.
struct GetRun {
  // "v1" or "v2", and the URL of the distributions file below the base URL;
  // empty without `shared_tree`.
  std::string distros_schema;
  std::string distros_url;
  std::unique_ptr<const std::filesystem::path, RemoveTree> dry_run_destination;
  // `before_tree` ended the run: nothing else was done.
  bool finished = false;
};

// The destination made absolute once, so that every module sees the same tree
// whatever the working directory.
core::Status makeDestinationAbsolute(std::string& destination);

// Runs the prelude on the process-wide option values: the destination option
// ends up absolute, or the dry run's temporary directory (name prefix
// "zelv-offline-downloader-dryrun" in the system's temporary directory), and a
// non-empty --outbound-proxy is copied into HTTP_PROXY and HTTPS_PROXY. The
// destination and its directories are made; when they cannot be, the error
// names the destination.
core::Result<GetRun> RunGetPrelude(const GetPrelude& prelude);

// The distributions file of `schema` into the destination, with the
// process-wide options: its start and end lines are printed even when quiet,
// and a dry run sends no request.
core::Status downloadDistributions(getter::Command& output, getter::Downloader& engine, const std::string& schema);

}  // namespace cmd
