/*
 * Checks downloaded files against ".sha256.txt" sidecars that each hold one SHA-256 hex digest.
 * downloadVerified runs a batch and refetches sidecars kept beside freshly fetched files. It then
 * pairs files with their sidecars by local name and fetches each mismatched pair once more,
 * removing a file that still fails. downloadAndVerifyChecksummedRSF fetches a single file and its
 * sidecar, repeating the whole pair with exponential back-off until the digests agree. Both paths
 * parse sidecars with readSha256Sidecar and compare digests with verifyLocalRSF.
 */
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"

#include <filesystem>
#include <thread>
#include <unordered_map>

#include <absl/strings/ascii.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "core/file.hpp"
#include "core/text.hpp"
#include "util/backoff.hpp"
#include "util/hash.hpp"
#include "util/redact.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

// The cap passed to util::ExponentialBackoff for each wait between attempts.
constexpr double kBackoffCap = 1000;
// Appended to a file's local name to find its sidecar, e.g. "a.rsf" pairs with "a.rsf.sha256.txt".
constexpr char kSidecarSuffix[] = ".sha256.txt";

// The last "/"-separated element of a URL, checked before it names a local file.
core::Result<std::string> lastURLElement(std::string_view url) {
  std::string name(url.substr(url.rfind('/') + 1));
  if (auto checked = util::CheckPathComponent(name); !checked) {
    // The error keeps the check's own failure and adds the URL it came from.
    return std::unexpected(core::wrapf(checked.error(), "{} in {}", checked.error(), url));
  }
  return name;
}

core::Error mismatch(std::string_view file_name) {
  return core::errorf("downloaded {} does not match its published sha256 checksum", file_name);
}

// A file of a batch and the sidecar fetched with it: indexes into the batch.
struct SidecarPair {
  // Index into both requests and outcome.files, which this code reads as parallel arrays.
  size_t file;
  size_t sidecar;
  std::string name;  // the file's local name
};

// The pairs of a batch whose file and sidecar were both fetched or current.
std::vector<SidecarPair> sidecarPairs(std::span<const getter::Download> requests,
                                                    const getter::BatchOutcome& outcome) {
  // Maps each local name to its request index; emplace keeps the first index when names repeat.
  std::unordered_map<std::string, size_t> by_name;
  std::vector<std::string> names;
  for (size_t i = 0; i < requests.size(); ++i) {
    auto name = getter::LocalName(requests[i]);
    // An empty string marks a request with no local name, and succeeded() excludes it.
    names.push_back(name ? std::move(*name) : std::string());
    by_name.emplace(names.back(), i);
  }
  // A file with no failure counts, so a kCurrent file left from earlier pairs just like a kDone
  // one.
  const auto succeeded = [&](size_t i) { return !outcome.files[i].failure && !names[i].empty(); };
  std::vector<SidecarPair> pairs;
  for (size_t i = 0; i < requests.size(); ++i) {
    // A sidecar looks for its own name plus the suffix too, e.g. "a.rsf.sha256.txt.sha256.txt",
    // which is normally absent.
    const auto sidecar = by_name.find(names[i] + kSidecarSuffix);
    if (succeeded(i) && sidecar != by_name.end() && succeeded(sidecar->second)) {
      pairs.push_back({i, sidecar->second, names[i]});
    }
  }
  return pairs;
}

// A sidecar that the engine kept beside a file it fetched anew is fetched
// again: sidecars always have the same size, so only their content tells
// whether one belongs to the new file. The kept one is removed first, so the
// new one is fetched without asking its size.
core::Status refreshSidecars(getter::Downloader& downloader, std::span<const getter::Download> requests,
                             getter::BatchOutcome& outcome, const std::string& dir, int concurrency,
                             int retries, bool verbose) {
  // kept and again grow together, so refetched.files[i] below belongs to outcome index kept[i].
  std::vector<size_t> kept;
  std::vector<getter::Download> again;
  for (const SidecarPair& pair : sidecarPairs(requests, outcome)) {
    // Only a new file next to an unchanged sidecar needs this, since that sidecar may describe the
    // previous file.
    if (outcome.files[pair.file].status == getter::FileStatus::kDone &&
        outcome.files[pair.sidecar].status == getter::FileStatus::kCurrent) {
      std::error_code ignored;
      // Removal errors are ignored; a missing sidecar is simply fetched again.
      std::filesystem::remove(std::filesystem::path(dir) / (pair.name + kSidecarSuffix), ignored);
      kept.push_back(pair.sidecar);
      again.push_back(requests[pair.sidecar]);
    }
  }
  if (again.empty()) {
    return {};
  }
  // A failure of this whole batch is returned and stops downloadVerified through CORE_TRY.
  CORE_ASSIGN_OR_RETURN(const getter::BatchOutcome refetched,
                        downloader.Download(again, dir, concurrency, retries, verbose));
  for (size_t i = 0; i < kept.size(); ++i) {
    outcome.files[kept[i]] = refetched.files[i];
  }
  return {};
}

// Whether the local file of `pair` matches its local sidecar.
core::Result<bool> pairMatches(const std::filesystem::path& dir, const SidecarPair& pair) {
  // A missing, unreadable or malformed sidecar comes back as an error, which the callers treat
  // like a mismatch.
  CORE_ASSIGN_OR_RETURN(const std::string digest, readSha256Sidecar(dir / (pair.name + kSidecarSuffix)));
  return verifyLocalRSF((dir / pair.name).string(), digest);
}

}  // namespace

const core::Error& ErrMalformedSidecar() {
  // Built once and returned by reference, so callers can recognise it through core::is.
  static const core::Error err("malformed .rsf.sha256.txt sidecar");
  return err;
}

core::Result<std::string> parseSha256Sidecar(std::string_view bytes) {
  // Exactly 64 lowercase hex digits; anything after the digest, such as "  snap.rsf", fails the
  // full match.
  static const RE2 digest("^[a-f0-9]{64}$");
  // Space is trimmed and case lowered first, so "ABC…\n" parses to the same digest as "abc…".
  std::string cleaned = absl::AsciiStrToLower(std::string(core::trim_space(bytes)));
  if (RE2::FullMatch(cleaned, digest)) {
    return cleaned;
  }
  return std::unexpected(core::wrapf(ErrMalformedSidecar(), "{}: expected a 64-character hex digest, got {}",
                                     ErrMalformedSidecar(), core::quote(cleaned)));
}

core::Result<std::string> readSha256Sidecar(const std::filesystem::path& path) {
  // The read is capped at kMaxTextFileBytes, and a read failure is returned unchanged.
  CORE_ASSIGN_OR_RETURN(const std::string content, core::read_file(path, kMaxTextFileBytes));
  auto digest = parseSha256Sidecar(content);
  // A parse failure is wrapped with the sidecar's path, giving "<path>: malformed .rsf.sha256.txt
  // sidecar: ...".
  if (!digest) return core::fail(core::InFile(path.string(), digest.error()));
  return digest;
}

core::Result<bool> verifyLocalRSF(const std::string& path, std::string_view expected_digest) {
  std::error_code error;
  // Only a file that is surely absent gives false; if exists itself fails, hashing runs and
  // reports its own error.
  if (!std::filesystem::exists(path, error) && !error) {
    return false;
  }
  const auto digest = util::ComputeSha256(path);
  if (!digest) {
    return std::unexpected(digest.error());
  }
  // Each digest byte is written as two lowercase hex digits, so 32 bytes become a 64-character
  // string compared with the trimmed, lowered expectation.
  return fmt::format("{:02x}", fmt::join(*digest, "")) ==
         absl::AsciiStrToLower(std::string(core::trim_space(expected_digest)));
}

core::Result<getter::BatchOutcome> downloadVerified(getter::Downloader& downloader,
                                                    std::span<const getter::Download> requests,
                                                    const std::string& dir, int concurrency, int retries,
                                                    bool verbose) {
  // If the first batch fails as a whole, it is returned before any sidecar is checked.
  CORE_ASSIGN_OR_RETURN(getter::BatchOutcome outcome,
                        downloader.Download(requests, dir, concurrency, retries, verbose));
  // Refreshing comes before pairing, so a kept sidecar is never compared with a new file.
  CORE_TRY(refreshSidecars(downloader, requests, outcome, dir, concurrency, retries, verbose));
  // Pairs are computed after the refresh, because a refetched sidecar may now have failed and drop
  // out.
  const std::vector<SidecarPair> pairs = sidecarPairs(requests, outcome);
  // The pairs that do not match (or whose sidecar is unreadable), fetched again
  // together in one batch.
  std::vector<const SidecarPair*> stale;
  std::vector<getter::Download> again;
  for (const SidecarPair& pair : pairs) {
    // A pair is stale when its sidecar cannot be read or the digest differs.
    if (const auto matches = pairMatches(dir, pair); !matches || !*matches) {
      // These pointers index into pairs, which is not resized afterwards, so they stay valid.
      stale.push_back(&pair);
      for (const size_t index : {pair.file, pair.sidecar}) {
        // The file goes in first and then its sidecar, so pair i occupies positions 2i and 2i + 1
        // of again.
        again.push_back(requests[index]);
        again.back().SkipCache = true;
      }
    }
  }
  // When every pair matches, no second batch is sent.
  if (stale.empty()) {
    return outcome;
  }
  CORE_ASSIGN_OR_RETURN(const getter::BatchOutcome refetched,
                        downloader.Download(again, dir, concurrency, retries, verbose));
  for (size_t i = 0; i < stale.size(); ++i) {
    const SidecarPair& pair = *stale[i];
    // The second stale pair (i = 1) takes refetched files 2 and 3.
    outcome.files[pair.file] = refetched.files[2 * i];
    outcome.files[pair.sidecar] = refetched.files[2 * i + 1];
    // If either refetch failed, that failure stands, and the file is neither checked nor removed.
    if (outcome.files[pair.file].failure || outcome.files[pair.sidecar].failure) {
      continue;
    }
    const auto matches = pairMatches(dir, pair);
    if (matches && *matches) {
      continue;
    }
    // An unverified file must not stay where the server would take it for data.
    std::error_code ignored;
    // Only the file is removed; its sidecar stays on disk.
    std::filesystem::remove(std::filesystem::path(dir) / pair.name, ignored);
    // A readable but different digest becomes the mismatch error; an unreadable sidecar or hash
    // keeps its own error.
    const core::Error cause = matches ? mismatch(pair.name) : matches.error();
    outcome.files[pair.file] = {getter::FileStatus::kFailed,
                                util::RedactedWrapf(cause, "{} when getting {}", cause, requests[pair.file].URL)};
  }
  return outcome;
}

core::Status downloadAndVerifyChecksummedRSF(getter::Downloader& downloader, const std::string& file_url,
                                             const std::string& sidecar_url, const std::string& dir,
                                             int retries, std::int64_t max_bytes) {
  // Both names are checked before any request, so a bad URL fails without contacting the service.
  const auto file_name = lastURLElement(file_url);
  if (!file_name) {
    return std::unexpected(file_name.error());
  }
  const auto sidecar_name = lastURLElement(sidecar_url);
  if (!sidecar_name) {
    return std::unexpected(sidecar_name.error());
  }
  const std::filesystem::path local_file = std::filesystem::path(dir) / *file_name;
  const std::filesystem::path local_sidecar = std::filesystem::path(dir) / *sidecar_name;
  // The file is capped at max_bytes and the sidecar at kMaxTextFileBytes.
  const std::vector<getter::Download> requests = {
      {.URL = file_url, .SkipCache = true, .MaxBytes = max_bytes},
      {.URL = sidecar_url, .SkipCache = true, .MaxBytes = kMaxTextFileBytes}};

  std::optional<core::Error> last_failure;
  // Negative retries count as zero; retries = 2 gives 3 attempts.
  const int attempts = std::max(retries, 0) + 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) {
      // The first retry waits with back-off index 0.
      std::this_thread::sleep_for(util::ExponentialBackoff(attempt - 1, kBackoffCap));
    }
    // The pair is fetched two at a time with no engine retries, since this loop does the retrying;
    // Failures turns the batch into one status.
    if (auto fetched = getter::Failures(downloader.Download(requests, dir, 2, 0, false)); !fetched) {
      // Fetching again cannot heal a full disk, a read-only destination or a
      // body beyond its cap.
      if (getter::FetchingAgainCannotHelp(fetched.error())) {
        return fetched;
      }
      // Any other failure is remembered and the next attempt runs.
      last_failure = fetched.error();
      continue;
    }
    const auto digest = readSha256Sidecar(local_sidecar);
    if (!digest) {
      // A malformed or unreadable sidecar is retried like a failed fetch.
      last_failure = digest.error();
      continue;
    }
    const auto matches = verifyLocalRSF(local_file.string(), *digest);
    if (!matches) {
      // An error while hashing the local file ends the loop without retrying.
      return std::unexpected(matches.error());
    }
    if (*matches) {
      return {};
    }
    // A mismatch is retried; after the last attempt it becomes the reported cause.
    last_failure = mismatch(*file_name);
  }
  // attempts is at least 1 and every attempt that does not return sets last_failure, so it holds a
  // value here.
  return std::unexpected(core::wrapf(*last_failure,
                                     "unable to download a verified copy of {} after {} attempts: {}",
                                     *file_name, attempts, *last_failure));
}

}  // namespace cmd
