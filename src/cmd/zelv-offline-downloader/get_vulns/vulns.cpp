/*
 * Implements the `get vulns` subcommand, which mirrors the vulnerability database into
 * "<destination>/vulns". RegisterGetVulns binds the flags to the shared Options; runGetVulns
 * checks them through the shared prelude, lowercases the type filter, picks the base URL and hands
 * off to downloadVulns. downloadVulns runs its steps strictly in order, each reading the file the
 * previous step wrote: version.txt gives the major version and so the "v<major>" directory, and
 * that directory's ecosystems.json lists the ecosystems to fetch. Every name the server sends is
 * checked as a single path component before it becomes a directory, and it is escaped before it
 * becomes part of a URL.
 */
#include "cmd/zelv-offline-downloader/get_vulns/vulns.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <absl/strings/ascii.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "core/file.hpp"
#include "jsondec/jsondec.hpp"
#include "manifest/version_check.hpp"
#include "util/escape.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;

// Help text shown as the example of `get vulns`.
constexpr char kVulnsExample[] =
    "  zelv-offline-downloader get vulns --destination=[/path/to/destination] --zelv-version=[Kavel Wendry "
    "version]\n"
    "\n"
    "  # download vulnerabilities for cran and pypi\n"
    "  zelv-offline-downloader get vulns --destination=[/path/to/destination] --zelv-version=[Kavel Wendry "
    "version] --types=cran,pypi\n";

constexpr char kTypesHelp[] =
    "Optional. A comma-separated list of sources. Available sources: cran, bioconductor, pypi and openvsx. "
    "If "
    "this flag is not included, all vulnerabilities for all supported sources will be downloaded.";

// The ecosystem names of "ecosystems.json": the list under the key
// "ecosystems" (matched ignoring case; other keys ignored, a missing one gives
// no names).
core::Result<std::vector<std::string>> readEcosystemIndex(const fs::path& path) {
  // A failed read is returned as it is; only parse and shape errors below get the "unable to
  // decode" wrapping.
  CORE_ASSIGN_OR_RETURN(const std::string content, core::read_file(path, kMaxDocumentBytes));
  std::vector<std::string> names;
  const auto document = jsondec::Parse(content);
  // A parse error and a non-object document both go into the same status, so each ends up with the
  // same wrapped message as a bad "ecosystems" value.
  core::Status decoded =
      document ? jsondec::ExpectObject(*document, "ecosystem index") : std::unexpected(document.error());
  if (decoded) {
    // Only runs once the document is known to be an object. A string value such as
    // {"ecosystems":"cran"} fails here with "cannot unmarshal string into field ecosystems of type
    // list".
    decoded = jsondec::Get(*document, "ecosystems", names);
  }
  if (!decoded) {
    return std::unexpected(
        core::wrapf(decoded.error(), "unable to decode {}: {}", path.string(), decoded.error()));
  }
  return names;
}

// `dir` joined with a name the server sent, refused when it would not stay below `dir`.
core::Result<fs::path> serverNamedPath(const fs::path& dir, std::string_view name, std::string_view source) {
  // An unsafe name fails with the source file appended, e.g. "unsafe path component \"../evil\" in
  // vulns/v3/ecosystems.json".
  auto path = util::JoinPathComponent(dir, name);
  if (!path) {
    return std::unexpected(core::wrapf(path.error(), "{} in {}", path.error(), source));
  }
  return path;
}

core::Status runGetVulns(cli::Command& command) {
  // The same Options object that RegisterGetVulns bound to the flags, filled in by parsing before
  // this runs.
  Options& options = GetOptions();
  // Removes the temporary destination of a dry run on every way out.
  CORE_ASSIGN_OR_RETURN(
      const GetRun run,
      RunGetPrelude({
          .checks = {FailWhen(options.destination.empty(), kDestinationMissing),
                     FailWhen(options.server_version.empty(),
                              "Please specify the Kavel Wendry version using the "
                              "--zelv-version flag"),
                     FailWhen(options.concurrency < 1 || options.concurrency > 1000, kConcurrencyOutOfRange),
                     FailWhen(options.retries < 1 || options.retries > 15, kRetriesOutOfRange)},
          .server_kind = manifest::KindPyPI,
          .shared_tree = false,
          .directories = {"vulns"},
      }));

  // Lowercased in place so that "CRAN,PyPI" matches the lowercase names in the index. Names from
  // the index are not lowercased, so the match against them is exact.
  for (std::string& type : options.types) {
    absl::AsciiStrToLower(&type);
  }
  const std::string base_url = vulnsBaseURL(options.vulns_base_url, options.base_url);
  const std::string vulns_dir = (fs::path(options.destination) / "vulns").string();
  CommandOutput output(command);
  // dry_run is passed down so that downloadVulns can stop after printing its first line.
  return downloadVulns(output, initDownloader(), base_url, vulns_dir, options.dry_run, options.types);
}

}  // namespace

std::string vulnsBaseURL(std::string_view vulns_base_url, std::string_view base_url) {
  if (vulns_base_url.ends_with('/')) {
    vulns_base_url.remove_suffix(1);
  }
  return std::string(vulns_base_url.empty() ? base_url : vulns_base_url);
}

core::Status downloadVulns(getter::Command& command, getter::Downloader& downloader,
                           const std::string& base_url, const std::string& vulns_dir, bool dry_run,
                           const std::vector<std::string>& types) {
  const Options& options = GetOptions();
  command.Println("Downloading vulnerabilities database");
  // Returns before any request is made or any directory is created.
  if (dry_run) {
    return {};
  }
  // Each call downloads one group of requests into `dir` with the run's concurrency, retries and
  // verbosity. getter::Failures turns the result into a single status, and the first failing group
  // ends the run.
  const auto batch = [&](std::vector<getter::Download> requests, const fs::path& dir) {
    return getter::Failures(
        downloadVerified(downloader, requests, dir.string(), options.concurrency, options.retries, options.verbose));
  };

  // SkipCache makes the run fetch version.txt again on every run, so a new major version is always
  // picked up.
  if (auto fetched = batch(
          {{.URL = base_url + "/vulns/version.txt", .SkipCache = true, .MaxBytes = kMaxTextFileBytes}}, vulns_dir);
      !fetched) {
    return fetched;
  }
  // Read back from the file just written. A file holding only whitespace fails here with "<path>
  // is empty".
  const auto major = readMajorVersion(vulns_dir);
  if (!major) {
    return std::unexpected(major.error());
  }
  // The value becomes a directory name and a URL segment, so a value such as "../../x" is refused
  // before either is built.
  if (auto checked = util::CheckPathComponent(*major); !checked) {
    return std::unexpected(core::wrapf(checked.error(), "{} in vulns/version.txt", checked.error()));
  }
  // For example, "3" gives "v3", stored at vulns/v3 and fetched from <base>/vulns/v3.
  const std::string version = "v" + *major;
  const fs::path version_dir = fs::path(vulns_dir) / version;
  // Directories are created owner-only (0700), the same as each ecosystem directory below.
  if (auto made = getter::MakeDirectories(version_dir, 0700); !made) {
    return made;
  }

  const std::string version_url = fmt::format("{}/vulns/{}", base_url, util::EscapePathSegment(version));
  if (auto fetched =
          batch({{.URL = version_url + "/ecosystems.json", .SkipCache = true, .MaxBytes = kMaxDocumentBytes}},
                version_dir);
      !fetched) {
    return fetched;
  }
  const auto names = readEcosystemIndex(version_dir / "ecosystems.json");
  if (!names) {
    return std::unexpected(names.error());
  }

  // Used only to name the index in error messages about unsafe names.
  const std::string index_source = fmt::format("vulns/{}/ecosystems.json", version);
  for (const std::string& name : *names) {
    // An empty `types` selects every ecosystem. Otherwise a listed type missing from the index is
    // ignored, and so is an index name missing from the list.
    if (!types.empty() && std::ranges::find(types, name) == types.end()) {
      continue;
    }
    // Checked per name while looping, so ecosystems earlier in the index are already on disk when
    // a later name is refused.
    const auto ecosystem_dir = serverNamedPath(version_dir, name, index_source);
    if (!ecosystem_dir) {
      return std::unexpected(ecosystem_dir.error());
    }
    if (options.verbose) {
      command.Println(fmt::format("Downloading Vulnerabilities for {}", name));
    }
    if (auto made = getter::MakeDirectories(*ecosystem_dir, 0700); !made) {
      return made;
    }
    // The raw name is used for the directory and the escaped name for the URL, so "a#b" or "a?b"
    // reaches the server as a path segment.
    const std::string folder = fmt::format("{}/{}", version_url, util::EscapePathSegment(name));
    // A sidecar always has the same size, so only fetching it again tells whether it changed.
    if (auto fetched = batch(
            {{.URL = folder + "/vulns.json", .MaxBytes = kMaxVulnsFileBytes},
             {.URL = folder + "/vulns.json.sha256.txt", .SkipCache = true, .MaxBytes = kMaxTextFileBytes}},
            *ecosystem_dir);
        !fetched) {
      return fetched;
    }
  }
  // Reached only after every selected ecosystem's group succeeded.
  command.Println("Vulnerabilities downloads complete");
  return {};
}

// Builds the subcommand under `get`. Its run callback ignores positional arguments and works only
// from Options.
void RegisterGetVulns(cli::Command& get) {
  Options& options = GetOptions();
  cli::Command& vulns = get.AddCommand({
      .use = "vulns",
      .short_text =
          "Download vulnerabilities files required to run Kavel Wendry in an air-gapped environment",
      .example = kVulnsExample,
      .run = [](cli::Command& command, const std::vector<std::string>&) { return runGetVulns(command); },
  });
  // The command's own base-URL flag is bound to options.vulns_base_url, which vulnsBaseURL prefers
  // over the shared base URL.
  AddGetFlags(vulns, options.vulns_base_url,
              {.zelv_version = ZelvVersionHelp(),
               .dryrun = kDryrunHelpOptional,
               .concurrency = kConcurrencyHelp,
               .retries = kRetriesVulnerabilityDBHelp});
  // Defaults to empty, which means all ecosystems. The values are lowercased later in runGetVulns,
  // not here.
  vulns.flags().StringList("types", &options.types, {}, kTypesHelp);
}

}  // namespace cmd
