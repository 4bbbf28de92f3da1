/*
 * Plans which R packages an offline mirror downloads. For Bioconductor roots, a fetcher downloads
 * the version list once and each version's newest snapshot file once. A graph is built from that
 * file together with the local CRAN file. The closure, taken at a pinned or CRAN-dated
 * Bioconductor snapshot and the newest CRAN snapshot, yields the CRAN names the roots need. For
 * CRAN, planCRANFileIn builds a graph from the full file, sweeps the closure over every snapshot,
 * writes a subset file of those names and adds version-mismatch warnings. The file also parses
 * --bioc-snapshot pins and turns closure warnings into text.
 */
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "absl/strings/str_join.h"
#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/engine.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/reqspec/r_selection.hpp"
#include "cmd/zelv-offline-downloader/rmirror/bioc_rsf.hpp"
#include "cmd/zelv-offline-downloader/rmirror/subset_rsf.hpp"
#include "cmd/zelv-offline-downloader/selector/closure.hpp"
#include "core/text.hpp"
#include "requirements/filters.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "util/hash.hpp"
#include "util/safepath.hpp"
#include "util/url.hpp"

namespace cmd {

namespace {

namespace fs = std::filesystem;
using selector::RequestedPackage;
using selector::Warning;
using selector::WarningKind;

// The schema segment of every Bioconductor manifest URL, as in bioc/manifest/v5/version.txt and
// bioc/manifest/v5/2/bioconductor.json.
constexpr std::string_view kBiocManifestSchema = "v5";

core::Error badPin(std::string_view value) {
  return core::errorf("--bioc-snapshot {}: expected VERSION=DATE (for example 3.21=2025-11-12)", value);
}

// Only the instant is kept. The function both validates pin text while flags are parsed and
// converts it again when a pin is applied.
core::Result<timetext::Time> pinDate(std::string_view text) {
  CORE_ASSIGN_OR_RETURN(const timetext::ZonedTime date, timetext::Parse(timetext::Layout::kDate, text));
  return date.time;
}


// The state a fetcher keeps across its calls.
struct BiocFetcherState {
  // A reference, so the Command passed to newBiocRSFFetcher must outlive every copy of the
  // fetcher.
  getter::Command& output;
  fs::path work_dir{};
  // An empty list doubles as the "not fetched yet" flag checked by fetch.
  std::vector<metadata::BioconductorVersion> versions{};  // empty until fetched
  std::string manifest_base{};
  // Keyed by the version text as requested. Only successful downloads are stored, so failures are
  // tried again on the next call.
  std::map<std::string, std::string> paths{};  // by version, once fetched

  // The Bioconductor manifest version and version list, once.
  core::Status fetchVersionList(getter::Downloader& engine) {
    const Options& options = GetOptions();
    work_dir = fs::path(options.destination) / "bioc" / "cran-deps";
    CORE_TRY(getter::MakeDirectories(work_dir, 0700));
    CORE_ASSIGN_OR_RETURN(const util::URL base_url, util::URL::Parse(options.base_url));
    std::string base = base_url.JoinPath({"bioc"}).String();
    // Drops a trailing slash so that each path appended below starts with exactly one slash.
    if (base.ends_with('/')) base.pop_back();
    auto fetch = [&](const std::string& url) {
      const std::vector<getter::Download> request = {
          {.URL = url, .SkipCache = true, .MaxBytes = kMaxDocumentBytes}};
      return getter::Failures(
          engine.Download(request, work_dir.string(), 1, options.retries, options.verbose));
    };
    if (auto fetched = fetch(fmt::format("{}/manifest/{}/version.txt", base, kBiocManifestSchema));
        !fetched) {
      return core::fail(core::wrapf(
          fetched.error(), "unable to download the Bioconductor manifest version: {}", fetched.error()));
    }
    CORE_ASSIGN_OR_RETURN(const std::string major, readMajorVersion(work_dir.string()));
    if (auto checked = util::CheckPathComponent(major); !checked) {
      return core::fail(core::wrapf(checked.error(), "{} in the Bioconductor version.txt", checked.error()));
    }
    const std::string manifest = fmt::format("{}/manifest/{}/{}", base, kBiocManifestSchema, major);
    if (auto fetched = fetch(manifest + "/bioconductor.json"); !fetched) {
      return core::fail(core::wrapf(fetched.error(), "unable to download the Bioconductor version list: {}",
                                    fetched.error()));
    }
    // versions is assigned only when reading succeeds. manifest_base is set after it, so both are
    // filled only on full success.
    CORE_ASSIGN_OR_RETURN(versions, metadata::ReadBioconductorVersions(work_dir / "bioconductor.json"));
    manifest_base = manifest;
    return {};
  }

  core::Result<std::string> fetch(const std::string& version) {
    // A cached path is returned without any network access or validation.
    if (const auto known = paths.find(version); known != paths.end()) return known->second;
    getter::Downloader& engine = initDownloader();
    if (versions.empty()) {
      if (auto fetched = fetchVersionList(engine); !fetched) {
        // Keeps versions empty, so the next call fetches the version list again instead of working
        // from a partial state.
        versions.clear();  // the next call tries again
        return core::fail(fetched.error());
      }
    }
    constexpr std::string_view kUnavailable =
        "the requirements file names Bioconductor version {}, which is not available: {}";
    auto selected = validateBiocVersions(versions, {version});
    if (!selected) {
      return core::fail(core::wrapf(selected.error(), kUnavailable, core::quote(version), selected.error()));
    }
    // An alias such as "release" selects entries under their own version texts.
    const auto entry = selected->find(version);
    if (entry == selected->end()) {
      return core::fail(kUnavailable, core::quote(version), "use a version number such as 3.19");
    }
    // The version becomes a directory name under work_dir, so it has to be a single path
    // component.
    CORE_TRY(util::CheckPathComponent(version));
    const fs::path version_dir = work_dir / version;
    const fs::path rsf_dir = work_dir / "rsf";
    CORE_TRY(getter::MakeDirectories(version_dir, 0700));
    CORE_TRY(getter::MakeDirectories(rsf_dir, 0700));
    // The checkpoint index goes in the per-version directory, while snapshot files share the rsf
    // directory, where names carry the version.
    auto checkpoint = downloadBiocRSF(output, engine, manifest_base, version_dir.string(), rsf_dir.string(),
                                      "", entry->second);
    if (!checkpoint) {
      return core::fail(core::wrapf(checkpoint.error(), "unable to download the Bioconductor {} manifest: {}",
                                    version, checkpoint.error()));
    }
    // The file name is version.checkpoint.rsf, for example 3.19.20240301.rsf for checkpoint
    // 20240301.
    const fs::path path = rsf_dir / fmt::format("{}.{}.rsf", version, *checkpoint);
    std::error_code missing;
    if (!fs::is_regular_file(path, missing)) {
      // is_regular_file returns false without an error code when the path is missing or is not a
      // regular file. Substituting ENOENT gives the message a reason.
      if (!missing) missing = std::make_error_code(std::errc::no_such_file_or_directory);
      return core::fail("unable to download the Bioconductor {} manifest: {}: {}", version, path.string(),
                        missing.message());
    }
    // Stores and returns the path in one step; only reached after the file is confirmed to exist.
    return paths[version] = path.string();
  }
};

}  // namespace

// No flags give nullopt, which callers distinguish from pins being present. Each value is split at
// its first '=' and both sides are trimmed; for example " 3.21 = 2025-11-12" pins "3.21" to
// "2025-11-12". The date is kept as text after it is checked to parse. A version given twice is
// rejected even when the dates agree.
core::Result<std::optional<BiocSnapshotPins>> parseBiocSnapshotFlags(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  BiocSnapshotPins pins;
  for (const std::string& value : values) {
    const auto equals = value.find('=');
    if (equals == std::string::npos) return core::fail(badPin(value));
    const std::string version(core::trim_space(std::string_view(value).substr(0, equals)));
    const std::string date(core::trim_space(std::string_view(value).substr(equals + 1)));
    if (version.empty() || date.empty() || !pinDate(date)) return core::fail(badPin(value));
    if (!pins.try_emplace(version, date).second) {
      return core::fail("--bioc-snapshot {}: Bioconductor version {} was given more than once", value,
                        version);
    }
  }
  return pins;
}

// Every pin must name a version that has roots. The first version without roots fails, echoing the
// pin.
core::Status checkBiocOverrideTargets(const requirements::BiocRoots& roots, const BiocSnapshotPins& pins) {
  for (const auto& [version, date] : pins) {
    if (!roots.contains(version)) {
      return core::fail(
          "--bioc-snapshot {}={}: no --for-bioconductor target or marked line is for Bioconductor {}",
          version, date, version);
    }
  }
  return {};
}

// Produces one comment line per pin, or an empty string without pins.
std::string biocSnapshotComments(const std::optional<BiocSnapshotPins>& pins) {
  std::string comments;
  if (!pins) return comments;
  for (const auto& [version, date] : *pins)
    comments += fmt::format("# --bioc-snapshot {}={}\n", version, date);
  return comments;
}

// The list must be ordered newest first. The first snapshot whose date is on or before the given
// date is returned, equality included. The result is nullopt when all snapshots are newer or the
// list is empty, and a snapshot whose date cannot be read fails the call.
core::Result<std::optional<graph::Snapshot>> newestOnOrBefore(std::span<const graph::Snapshot> newest_first,
                                                              timetext::Time date) {
  for (const graph::Snapshot snapshot : newest_first) {
    CORE_ASSIGN_OR_RETURN(const timetext::Time at, snapshot.ToDate());
    if (at <= date) return snapshot;
  }
  return std::nullopt;
}

BiocRSFFetcher newBiocRSFFetcher(getter::Command& output) {
  // The state sits behind a shared_ptr captured by the lambda, so copies of one fetcher share the
  // version list and path cache. Each call here starts fresh state.
  auto state = std::make_shared<BiocFetcherState>(BiocFetcherState{.output = output});
  return [state](const std::string& version) { return state->fetch(version); };
}

// Joins version:hexdigest for each root version in the order of requirements::Versions, for
// example "3.18:ab…,3.19:cd…". Any version not yet fetched is downloaded, and the first failure
// aborts.
core::Result<std::string> biocCheckpointKey(const requirements::BiocRoots& roots,
                                            const BiocRSFFetcher& fetcher) {
  std::vector<std::string> parts;
  for (const std::string& version : requirements::Versions(roots)) {
    CORE_ASSIGN_OR_RETURN(const std::string path, fetcher(version));
    CORE_ASSIGN_OR_RETURN(const util::Sha256Digest digest, util::ComputeSha256(path));
    // fmt::join applies {:02x} to each digest byte, giving two lowercase hex digits per byte with
    // no separator.
    parts.push_back(fmt::format("{}:{:02x}", version, fmt::join(digest, "")));
  }
  return absl::StrJoin(parts, ",");
}

// Pins are checked against the roots before anything is fetched. Names from all versions pass
// through a set, so the result is sorted and has no duplicates. Warnings are concatenated in
// version order, and the first failing version aborts the call.
core::Result<CRANNames> cranDepsOfBiocRoots(const context::Context& ctx, const requirements::BiocRoots& roots,
                                            const std::string& cran_rsf, const BiocRSFFetcher& fetcher,
                                            const std::optional<BiocSnapshotPins>& pins) {
  if (pins) CORE_TRY(checkBiocOverrideTargets(roots, *pins));
  std::set<std::string> names;
  CRANNames all;
  for (const std::string& version : requirements::Versions(roots)) {
    CORE_ASSIGN_OR_RETURN(CRANNames found,
                          cranDepsForBiocVersion(ctx, version, roots.at(version), cran_rsf, fetcher, pins));
    names.insert(found.Names.begin(), found.Names.end());
    std::ranges::move(found.Warnings, std::back_inserter(all.Warnings));
  }
  all.Names.assign(names.begin(), names.end());
  return all;
}

core::Result<CRANNames> cranDepsForBiocVersion(const context::Context& ctx, const std::string& version,
                                               const requirements::Requirements& packages,
                                               const std::string& cran_rsf, const BiocRSFFetcher& fetcher,
                                               const std::optional<BiocSnapshotPins>& pins) {
  // A cancelled context stops before any download or graph build.
  CORE_TRY(ctx.Err());
  CORE_ASSIGN_OR_RETURN(const std::string bioc_rsf, fetcher(version));
  // A fresh CRAN reader is opened for each version, and the graph is built with it.
  CORE_ASSIGN_OR_RETURN(auto cran_reader, newLocalCRANReader(cran_rsf));
  auto built = rsfgraph::BiocSource{.cranReader = cran_reader.get()}.BuildRepoGraphFromFile(bioc_rsf);
  if (!built) {
    return core::fail(
        core::wrapf(built.error(), "unable to build the Bioconductor {} graph: {}", version, built.error()));
  }
  const graph::RepoGraphR& graph = **built;

  // Source 2 is CRAN. Its front snapshot is taken as the newest, and its date is the default
  // target for the Bioconductor snapshot.
  CORE_ASSIGN_OR_RETURN(const std::vector<graph::Snapshot> cran_snapshots, graph.AllSnapshots(2));
  if (cran_snapshots.empty()) return core::fail("the CRAN manifest has no snapshots");
  const graph::Snapshot cran_newest = cran_snapshots.front();
  CORE_ASSIGN_OR_RETURN(const timetext::Time cran_date, cran_newest.ToDate());

  const auto pinned = pins ? pins->find(version) : BiocSnapshotPins::const_iterator{};
  const bool has_pin = pins && pinned != pins->end();
  // A pin replaces only the Bioconductor target. For example, with CRAN at 2025-12-01 and a pin of
  // 3.21=2025-11-12, Bioconductor 3.21 uses its newest snapshot on or before 2025-11-12, while
  // CRAN stays at 2025-12-01.
  timetext::Time target = cran_date;
  if (has_pin) {
    auto date = pinDate(pinned->second);
    // The pin is parsed again here because this function can be called with pins that never went
    // through parseBiocSnapshotFlags.
    if (!date) return core::fail(badPin(fmt::format("{}={}", version, pinned->second)));
    target = *date;
  }
  CORE_ASSIGN_OR_RETURN(const std::vector<graph::Snapshot> bioc_snapshots, graph.AllSnapshots(1));
  CORE_ASSIGN_OR_RETURN(const auto bioc_snapshot, newestOnOrBefore(bioc_snapshots, target));
  // With no snapshot early enough, the error names the pin when one was given and the CRAN date
  // otherwise.
  if (!bioc_snapshot) {
    if (has_pin) {
      return core::fail("--bioc-snapshot {}={}: no Bioconductor {} snapshot on or before {}", version,
                        pinned->second, version, timetext::FormatDate(target));
    }
    return core::fail("Bioconductor {} has no snapshot on or before {}, the date of the CRAN snapshot",
                      version, timetext::FormatDate(cran_date));
  }

  // Fixes source 1 at the chosen Bioconductor snapshot and source 2 at the newest CRAN snapshot
  // for the closure.
  const graph::SourceSnapshot pin_list[] = {{graph.Sources().at(1), *bioc_snapshot, 1},
                                            {graph.Sources().at(2), cran_newest, 2}};
  std::vector<std::string> roots;
  for (const auto& [name, requirement] : packages) roots.push_back(name);
  const std::vector<RequestedPackage> requested = withDefaultTypes(roots);  // map order is byte order
  // Cross-repository resolution lets Bioconductor packages pull their CRAN dependencies into the
  // closure.
  auto closure = selector::ClosureNames(graph, requested, /*cross_repository=*/true, 1, pin_list);
  if (!closure) {
    return core::fail(core::wrapf(closure.error(),
                                  "unable to resolve the dependencies of the Bioconductor {} packages: {}",
                                  version, closure.error()));
  }
  std::vector<std::string> unresolved;
  for (const std::string& root : roots) {
    // A null closure value marks a root found in neither source. All such roots are collected
    // before failing, so one error names them all.
    if (!closure->Closure.at(root)) unresolved.push_back(root);
  }
  if (!unresolved.empty()) {
    return core::fail("not found in Bioconductor {} or CRAN: {}", version, absl::StrJoin(unresolved, ", "));
  }
  CRANNames found{.Warnings = std::move(closure->Warnings)};
  for (const auto& [name, value] : closure->Closure) {
    // Only names linked to source 2 are reported, so Bioconductor packages and unresolved
    // dependencies are left out.
    if (value && value->Link && value->Link->SourceId == 2) found.Names.push_back(name);
  }
  return found;
}

// Looks at the latest snapshot of source 1. Requirements without specs are skipped. A name is
// warned of when no point in its history has a version matching the compiled specs; a failed
// history lookup or match counts as no match.
std::vector<Warning> unmatchedVersionWarnings(const graph::RepoGraph& graph,
                                              const requirements::Requirements& reqs) {
  std::vector<Warning> warnings;
  const graph::SourceSnapshot pin{graph.Sources().at(1), graph::kLatestSnapshot, 1};
  for (const auto& [name, requirement] : reqs) {
    // A name the repository never had is warned of by the closure.
    if (requirement.Specs.empty() || !graph.PackageNameKnown(1, name)) continue;
    const requirements::CompiledRSpec specs = requirements::CompileRSpec(requirement.Specs);
    const auto history = graph.PackageHistory(pin, name);
    const bool matched = history && std::ranges::any_of(*history, [&](const graph::HistoryPoint& point) {
                           const auto matches = requirements::MatchCompiledR(specs, point.Version);
                           return matches && *matches;
                         });
    if (!matched) {
      warnings.push_back(
          {.Kind = WarningKind::RequestedVersionNotFound, .Package = name, .Version = requirement.Specs});
    }
  }
  return warnings;
}

// Each name gets the default dependency types, in input order.
std::vector<RequestedPackage> withDefaultTypes(const std::vector<std::string>& names) {
  std::vector<RequestedPackage> requested;
  for (const std::string& name : names) requested.push_back({name, selector::defaultDepTypes()});
  return requested;
}

// Sweeps the closure over every snapshot of source 1, using the Bioconductor sweep when asked.
// Each closure entry becomes a bare requirement holding only its name. The subset file is written
// with those names and the since window, and its retained result is kept in the plan.
core::Result<SubsetPlan> planSubset(const context::Context& ctx, const graph::RepoGraph& graph,
                                    std::span<const RequestedPackage> requested, bool bioconductor,
                                    const std::string& original, const std::string& subset,
                                    std::optional<timetext::Time> since) {
  auto snapshots = graph.AllSnapshots(1);
  if (!snapshots) {
    return core::fail(
        core::wrapf(snapshots.error(), "failure while listing snapshots: {}", snapshots.error()));
  }
  auto swept = bioconductor ? selector::SweepBiocClosureNames(ctx, graph, requested, *snapshots)
                            : selector::SweepClosureNames(ctx, graph, requested, *snapshots);
  if (!swept) {
    return core::fail(core::wrapf(
        swept.error(), "unable to resolve dependencies for the requested packages: {}", swept.error()));
  }
  SubsetPlan plan{.Warnings = std::move(swept->Warnings)};
  std::set<std::string> names;
  for (const auto& [name, value] : swept->Closure) {
    names.insert(name);
    plan.Closure[name] = requirements::Requirement{.Name = name};
  }
  auto retained = writeSubsetRSFWindow(ctx, original, subset, names, bioconductor, since);
  if (!retained) {
    return core::fail(core::wrapf(retained.error(), "unable to write subset RSF: {}", retained.error()));
  }
  plan.Retained = *std::move(retained);
  return plan;
}

core::Result<CRANPlan> planCRANFileIn(const context::Context& ctx, const std::string& original,
                                      const std::string& subset, const std::vector<std::string>& extra_names,
                                      const reqspec::ParsedRequirements& parsed,
                                      std::optional<timetext::Time> since) {
  auto built =
      rsfgraph::CRANSource{.fileNaming = rsfformat::Naming::kByCaller}.BuildRepoGraphFromFile(original);
  if (!built) {
    return core::fail(
        core::wrapf(built.error(), "unable to build graph from {}: {}", original, built.error()));
  }
  CRANPlan plan{.Graph = *std::move(built)};
  std::vector<RequestedPackage> requested =
      reqspec::BuildSpec(parsed, selector::RepoKind::RepoCRAN, since).Requested;
  // Extra names are appended after the packages from the requirements and use the default
  // dependency types.
  std::ranges::move(withDefaultTypes(extra_names), std::back_inserter(requested));
  CORE_ASSIGN_OR_RETURN(plan.Subset, planSubset(ctx, *plan.Graph, requested, false, original, subset, since));
  // Version-mismatch warnings join the closure warnings, and the whole list is then sorted once.
  std::ranges::move(unmatchedVersionWarnings(*plan.Graph, parsed.Reqs),
                    std::back_inserter(plan.Subset.Warnings));
  plan.Subset.Warnings = selector::sortWarnings(plan.Subset.Warnings);
  return plan;
}

// Most kinds quote the package name. NoBinary prints the bare name with its version. An unknown
// kind falls back to the quoted name and its numeric kind.
std::string formatClosureWarning(const Warning& warning) {
  const std::string name = core::quote(warning.Package);
  switch (warning.Kind) {
    case WarningKind::NoBinary:
      return fmt::format("Warning: no binary is available for {} {}; it will be installed from source.",
                         warning.Package, warning.Version);
    case WarningKind::CrossRepository:
      return fmt::format("Warning: dependency {} is in a different repository and will not be downloaded.",
                         name);
    case WarningKind::MissingDependency:
      return fmt::format(
          "Warning: dependency {} is not available in this repository and will not be downloaded. This is "
          "expected "
          "for packages that ship with R itself.",
          name);
    case WarningKind::RequestedNotFound:
      return fmt::format(
          "Warning: requested package {} was not found in this repository and will not be downloaded. Check "
          "the "
          "spelling in your requirements file.",
          name);
    case WarningKind::RequestedUnavailable:
      return fmt::format(
          "Warning: requested package {} is no longer available in this repository, so its dependencies "
          "could not "
          "be determined. The package will be downloaded, but you may need to add the packages it requires "
          "to your "
          "requirements file.",
          name);
    case WarningKind::RequestedVersionNotFound:
      return fmt::format(
          "Warning: requested package {} has no version matching {} in any snapshot. Version requirements do "
          "not narrow an R download: every version of it will be downloaded.",
          name, warning.Version);
    default: return fmt::format("Warning: {} ({})", name, static_cast<int>(warning.Kind));
  }
}

}  // namespace cmd
