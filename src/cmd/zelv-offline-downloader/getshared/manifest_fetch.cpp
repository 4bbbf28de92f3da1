/*
 * Fetches the small head documents of a manifest and checks the names they hold before those names
 * become path components. fetchDocument is the one download step. fetchMajorVersion and
 * fetchNewestCheckpoint each fetch into `dir`, then read the file the download left there, then
 * check the name they got, and each step runs only if the previous one succeeded.
 */
#include "cmd/zelv-offline-downloader/getshared/manifest_fetch.hpp"

#include <vector>

#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cranifest/metadata/checkpoints.hpp"
#include "util/safepath.hpp"

namespace cmd {

namespace fs = std::filesystem;

core::Status fetchDocument(getter::Downloader& engine, const std::string& url, const fs::path& dir,
                           std::int64_t max_bytes) {
  const Options& options = GetOptions();
  // SkipCache makes the fetch happen every run regardless of any local copy, and MaxBytes caps how
  // large the document may be.
  const std::vector<getter::Download> request = {{.URL = url, .SkipCache = true, .MaxBytes = max_bytes}};
  // A single request on one worker; Failures folds the per-file outcome into one status.
  return getter::Failures(engine.Download(request, dir.string(), 1, options.retries, options.verbose));
}

core::Status checkServiceName(std::string_view name, std::string_view where) {
  if (auto checked = util::CheckPathComponent(name); !checked) {
    // The checker's error is kept as the cause, and the message adds the file the name came from.
    return core::fail(core::wrapf(checked.error(), "{} in {}", checked.error(), where));
  }
  return {};
}

core::Result<std::string> fetchMajorVersion(getter::Downloader& engine, const std::string& url, const fs::path& dir,
                                            std::string_view where) {
  // The version file is fetched under the text-file size cap.
  CORE_TRY(fetchDocument(engine, url, dir, kMaxTextFileBytes));
  CORE_ASSIGN_OR_RETURN(std::string major, readMajorVersion(dir.string()));
  CORE_TRY(checkServiceName(major, where));
  return major;
}

core::Result<std::string> fetchNewestCheckpoint(getter::Downloader& engine, const std::string& url,
                                                const fs::path& dir) {
  CORE_TRY(fetchDocument(engine, url, dir, kMaxDocumentBytes));
  // The index is read back from the file the download wrote into `dir`.
  CORE_ASSIGN_OR_RETURN(const metadata::CheckpointIndex index, metadata::ReadCheckpointIndex(dir / "checkpoints.json"));
  if (index.Checkpoints.empty()) {
    return core::fail("no checkpoints found");
  }
  // The last entry is taken as the newest, so this depends on the order the file lists them in.
  std::string checkpoint = index.Checkpoints.back().Id;
  // The id is checked as the file name it will form, with ".rsf" appended.
  CORE_TRY(checkServiceName(checkpoint + ".rsf", "checkpoints.json"));
  return checkpoint;
}

}  // namespace cmd
