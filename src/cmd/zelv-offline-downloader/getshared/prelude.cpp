/*
 * Runs the shared start-up of every get command on the process-wide option values, in a fixed
 * order. The order is: trim the base URL, run the command's checks, make the destination absolute,
 * export the proxy, check the server version, run before_tree, choose the distributions schema and
 * URL, swap in a temporary destination for a dry run, and create the directories. Any step can end
 * the run with an error, and the directories are made only in the last step. GetRun carries the
 * results, and its RemoveTree-owned path deletes the dry-run directory when it is destroyed.
 * downloadDistributions is used later with the engine and reads the same option values.
 */
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"

#include <stdlib.h>

#include <cerrno>

#include "cmd/zelv-offline-downloader/downloader/distros_downloader.hpp"
#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "locations/distros_url.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

// A fresh directory in the system's temporary directory.
core::Result<fs::path> makeDryRunDirectory() {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  std::string dir = (temp / "zelv-offline-downloader-dryrunXXXXXX").string();
  // mkdtemp replaces the trailing X's in place, which is why `dir` is a writable string. errno is
  // reported only when the temporary directory itself was found without error.
  if (error || ::mkdtemp(dir.data()) == nullptr) {
    const core::Error cause = getter::SystemError("mkdtemp", dir, error ? error.value() : errno);
    return std::unexpected(core::wrapf(cause, "dryrun: could not make tempdir: {}", cause));
  }
  return fs::path(dir);
}

// The destination with the directories the run writes into, made now: a
// destination that cannot be made or written is told as such, not as the
// first directory below it that failed.
core::Status makeDestination(const GetPrelude& prelude, const std::string& destination) {
  // The steps run in a lambda so that whichever one fails is wrapped once with the destination's
  // name.
  const core::Status made = [&]() -> core::Status {
    // Mode 0700 gives access to the owner only.
    CORE_TRY(getter::MakeDirectories(destination, 0700));
    if (prelude.shared_tree) {
      CORE_TRY(ensureDirectories(destination));
    }
    for (const std::string& dir : prelude.directories) {
      CORE_TRY(getter::MakeDirectories(fs::path(destination) / dir, 0700));
    }
    return {};
  }();
  if (made) {
    return {};
  }
  return core::fail(
      core::wrapf(made.error(), "unable to use the destination {}: {}", destination, made.error()));
}

}  // namespace

core::Status makeDestinationAbsolute(std::string& destination) {
  std::error_code error;
  const fs::path absolute = fs::absolute(destination, error);
  if (error) {
    return std::unexpected(getter::SystemError("abs", destination, error.value()));
  }
  // The normal form folds "sub/.." segments, so the same tree gets the same text.
  destination = absolute.lexically_normal().string();
  return {};
}

FlagCheck FailWhen(bool failed, std::string message) {
  // `failed` is decided when FailWhen is called; the check only reports it later, in the prelude's
  // order.
  return [failed, message = std::move(message)]() -> core::Status {
    if (failed) {
      return core::fail(core::Error(message));
    }
    return {};
  };
}

void RemoveTree::operator()(const fs::path* dir) const {
  // Errors are ignored so that the deleter never throws; it also frees the path the unique_ptr
  // owned.
  std::error_code ignored;
  fs::remove_all(*dir, ignored);
  delete dir;
}

core::Result<GetRun> RunGetPrelude(const GetPrelude& prelude) {
  Options& options = GetOptions();
  if (prelude.trim_base_url) {
    // find_last_not_of gives npos for an empty or all-"/" URL, and npos + 1 wraps to 0, so the
    // whole string is erased. For example, "a//" becomes "a".
    options.base_url.erase(options.base_url.find_last_not_of('/') + 1);
  }
  for (const FlagCheck& check : prelude.checks) {
    // The first failing check returns here, before the proxy is exported or anything is made.
    CORE_TRY(check());
  }
  CORE_TRY(makeDestinationAbsolute(options.destination));
  if (!options.outbound_proxy.empty()) {
    ::setenv("HTTP_PROXY", options.outbound_proxy.c_str(), 1);
    ::setenv("HTTPS_PROXY", options.outbound_proxy.c_str(), 1);
  }
  if (prelude.server_kind) {
    CORE_TRY(manifest::ServerVersionSupported(options.server_version, *prelude.server_kind));
  }

  GetRun run;
  if (prelude.before_tree) {
    // A false result returns before the schema, the dry-run directory or any directories exist.
    CORE_ASSIGN_OR_RETURN(const bool go_on, prelude.before_tree());
    if (!go_on) {
      run.finished = true;
      return run;
    }
  }
  if (prelude.shared_tree) {
    // The schema comes from the server version, and that step can refuse a version.
    CORE_ASSIGN_OR_RETURN(run.distros_schema, distrosVersion(options.server_version));
    CORE_ASSIGN_OR_RETURN(run.distros_url, locations::GetDistrosURL(options.base_url, run.distros_schema));
  }
  if (options.dry_run) {
    // This happens after the destination was made absolute, so the directories are created in the
    // temporary directory, and the run owns that directory for removal.
    CORE_ASSIGN_OR_RETURN(fs::path dir, makeDryRunDirectory());
    options.destination = dir.string();
    run.dry_run_destination.reset(new fs::path(std::move(dir)));
  }
  CORE_TRY(makeDestination(prelude, options.destination));
  return run;
}

core::Status downloadDistributions(getter::Command& output, getter::Downloader& engine, const std::string& schema) {
  const Options& options = GetOptions();
  // The downloader is built on each call from the options as they are now.
  return getter::DefaultDistrosDownloader{.Cmd = output,
                                          .Downloader = engine,
                                          .Verbose = options.verbose,
                                          .DryRun = options.dry_run,
                                          .Retries = options.retries}
      .Download(options.base_url, schema, options.destination);
}

}  // namespace cmd
