/*
 * Runs a download batch with the shared option values while a progress task watches the engine. It
 * then reduces the batch's outcome to the failures worth reporting, and separately lists a
 * directory's entries in one pass. runBatch sets the engine's total before it builds the progress
 * task and finishes that task after the batch returns, on success and failure alike.
 */
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"

#include <dirent.h>

#include <memory>

#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/progress_bar.hpp"

namespace cmd {

core::Result<getter::BatchOutcome> runBatch(getter::Command& output, getter::Downloader& engine,
                                            const std::vector<getter::Download>& requests,
                                            const std::filesystem::path& dir, bool verify_sidecars) {
  const Options& options = GetOptions();
  // The count is set on the engine before the progress task is built over that same engine.
  engine.SetTotal(static_cast<int>(requests.size()));
  getter::ProgressTask progress(progressBar, output, engine, options.verbose, options.quiet);
  auto outcome =
      verify_sidecars
          ? downloadVerified(engine, requests, dir.string(), options.concurrency, options.retries, options.verbose)
          : engine.Download(requests, dir.string(), options.concurrency, options.retries, options.verbose);
  // Finish runs before the outcome is inspected, so an error result still ends the display.
  progress.Finish();
  return outcome;
}

core::Status failuresBesidesNotFound(const core::Result<getter::BatchOutcome>& outcome) {
  if (!outcome) {
    return core::fail(outcome.error());
  }
  std::vector<core::Error> failures;
  for (const getter::FileOutcome& file : outcome->files) {
    // A file counts only when its status is kFailed and a failure is attached; every other file
    // adds nothing.
    if (file.status == getter::FileStatus::kFailed && file.failure) {
      failures.push_back(*file.failure);
    }
  }
  // When join yields no error, the function falls through to the empty, successful status.
  if (auto joined = core::join(std::move(failures))) {
    return core::fail(*joined);
  }
  return {};
}

std::unordered_set<std::string> namesIn(const std::filesystem::path& dir) {
  std::unordered_set<std::string> names;
  // The closedir deleter closes the stream on every return; a null result from opendir is never
  // passed to it.
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), &::closedir);
  // An unreadable directory gives an empty set, not an error.
  if (!stream) return names;
  while (const dirent* entry = ::readdir(stream.get())) names.emplace(entry->d_name);
  // The set also holds "." and ".." when readdir lists them.
  return names;
}

}  // namespace cmd
