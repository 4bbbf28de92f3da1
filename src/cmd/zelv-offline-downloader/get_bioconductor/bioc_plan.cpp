/*
 * Builds the plan pieces of get bioconductor that reach across to CRAN. withForCRANRoots turns the
 * --for-cran names of a requirements set into Bioconductor roots. It resolves them up to twice
 * over a graph that joins the Bioconductor snapshot file (source 1) with a CRAN one (source 2),
 * pinned by forCRANPins. planBiocFileIn then runs the subset sweep of one Bioconductor file with
 * those roots. ensureCRANRSF supplies the CRAN snapshot file the combined graph needs, reusing a
 * verified local copy when one matches, and formatCRANDependencyHint words the notice about CRAN
 * packages a set needs.
 */
#include "cmd/zelv-offline-downloader/get_bioconductor/bioc_plan.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "cmd/zelv-offline-downloader/downloader/files.hpp"
#include "cmd/zelv-offline-downloader/getshared/batch.hpp"
#include "cmd/zelv-offline-downloader/getshared/checksum.hpp"
#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "cmd/zelv-offline-downloader/getshared/shared.hpp"
#include "cmd/zelv-offline-downloader/reqspec/r_selection.hpp"
#include "cmd/zelv-offline-downloader/rmirror/bioc_rsf.hpp"
#include "cmd/zelv-offline-downloader/rmirror/cran_plan.hpp"
#include "cmd/zelv-offline-downloader/selector/closure.hpp"
#include "core/file.hpp"
#include "cranifest/metadata/checkpoints.hpp"
#include "rsfgraph/rsfgraph.hpp"
#include "util/escape.hpp"
#include "util/safepath.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using selector::RequestedPackage;

// Source ids in the combined graph, used for AllSnapshots, Sources().at and resolvedIn.
constexpr std::uint64_t kBiocSource = 1;
constexpr std::uint64_t kCRANSource = 2;

// Whether a closure entry resolved to the source.
bool resolvedIn(const std::optional<graph::PackageLinkWithMeta>& value, std::uint64_t source) {
  // Returns false for an unresolved entry (empty optional) or one without a link, so such names
  // count as resolved in neither source.
  return value && value->Link && value->Link->SourceId == source;
}

}  // namespace

core::Result<std::array<graph::SourceSnapshot, 2>> forCRANPins(const graph::RepoGraph& graph) {
  CORE_ASSIGN_OR_RETURN(const std::vector<graph::Snapshot> bioc, graph.AllSnapshots(kBiocSource));
  if (bioc.empty()) return core::fail("the Bioconductor manifest has no snapshots");
  // The Bioconductor pin is the first snapshot of its list, and that snapshot's date bounds the
  // CRAN pin.
  CORE_ASSIGN_OR_RETURN(const timetext::Time date, bioc.front().ToDate());
  CORE_ASSIGN_OR_RETURN(const std::vector<graph::Snapshot> cran, graph.AllSnapshots(kCRANSource));
  // Having no CRAN snapshot for that date fails the call, e.g. a Bioconductor snapshot of
  // 2023-11-01 against CRAN snapshots that start at 2024-01-01.
  CORE_ASSIGN_OR_RETURN(const std::optional<graph::Snapshot> cran_pin, newestOnOrBefore(cran, date));
  if (!cran_pin) {
    return core::fail("CRAN has no snapshot on or before {}, the date of the Bioconductor snapshot",
                      timetext::FormatDate(date));
  }
  return std::array<graph::SourceSnapshot, 2>{
      graph::SourceSnapshot{graph.Sources().at(kBiocSource), bioc.front(), kBiocSource},
      graph::SourceSnapshot{graph.Sources().at(kCRANSource), *cran_pin, kCRANSource}};
}

core::Result<ForCRANRoots> withForCRANRoots(const context::Context& ctx, const std::string& bioc_rsf,
                                            const std::string& cran_rsf,
                                            const reqspec::ParsedRequirements& parsed) {
  ForCRANRoots result{.Requirements = parsed};
  // Without --for-cran lines the requirements pass through unchanged and no CRAN file is opened,
  // so an empty cran_rsf is accepted here.
  if (!parsed.HasForCRAN && parsed.ForCRAN.empty()) return result;
  // With such lines the CRAN file is required, and its absence fails the call before any graph is
  // built.
  if (cran_rsf.empty()) return core::fail("the CRAN manifest is needed to resolve --for-cran names");
  // An error from the context stops the work before the graph build.
  CORE_TRY(ctx.Err());
  CORE_ASSIGN_OR_RETURN(auto cran_reader, newLocalCRANReader(cran_rsf));
  auto built =
      rsfgraph::BiocSource{.cranReader = cran_reader.get(), .fileNaming = rsfformat::Naming::kByCaller}
          .BuildRepoGraphFromFile(bioc_rsf);
  if (!built) {
    return core::fail(
        core::wrapf(built.error(), "unable to build graph from {}: {}", bioc_rsf, built.error()));
  }
  const graph::RepoGraphR& graph = **built;
  CORE_ASSIGN_OR_RETURN(const auto pins, forCRANPins(graph));

  // The --for-cran names, then the Bioconductor lines that are not among them.
  std::vector<std::string> candidates;
  for (const auto& [name, requirement] : parsed.ForCRAN) candidates.push_back(name);
  for (const auto& [name, requirement] : parsed.Reqs) {
    if (!parsed.ForCRAN.contains(name)) candidates.push_back(name);
  }
  // Sorting fixes the input order of the first closure.
  std::ranges::sort(candidates);
  // The first closure starts in the Bioconductor source and may cross into CRAN; it is used only
  // to find where each candidate resolves.
  auto first = selector::ClosureNames(graph, withDefaultTypes(candidates), /*cross_repository=*/true,
                                      kBiocSource, pins);
  if (!first) {
    return core::fail(
        core::wrapf(first.error(), "unable to resolve the --for-cran packages: {}", first.error()));
  }

  // roots is the copy of the Bioconductor lines held in result, and it is edited in place.
  requirements::Requirements& roots = result.Requirements.Reqs;
  std::vector<std::string> cran_only;
  // A candidate resolved in CRAN is set aside; any other (resolved in Bioconductor or not at all)
  // becomes a root. Names from the Bioconductor lines are already in roots, so ForCRAN.at is
  // reached only for --for-cran names.
  for (const std::string& name : candidates) {
    const auto found = first->Closure.find(name);
    if (found != first->Closure.end() && resolvedIn(found->second, kCRANSource)) {
      cran_only.push_back(name);
    } else if (!roots.contains(name)) {
      roots.emplace(name, parsed.ForCRAN.at(name));
    }
  }
  // When no candidate resolved in CRAN, the first pass is final and the result carries no
  // warnings.
  if (cran_only.empty()) return result;

  // A CRAN package named on a Bioconductor line gives way to its Bioconductor
  // dependencies too.
  for (const std::string& name : cran_only) roots.erase(name);
  // The second closure starts from the CRAN-only names and collects what they need across both
  // sources.
  auto second = selector::ClosureNames(graph, withDefaultTypes(cran_only), /*cross_repository=*/true,
                                       kBiocSource, pins);
  if (!second) {
    return core::fail(core::wrapf(
        second.error(), "unable to resolve the dependencies of the --for-cran packages: {}", second.error()));
  }
  // Each Bioconductor package in that closure becomes a bare root with no version constraint,
  // unless it is already a root. E.g. seurat (CRAN) needs limma, which needs BiocGenerics and
  // Rcpp: the roots become BiocGenerics and limma, and Rcpp, resolved in CRAN, is left out.
  for (const auto& [name, value] : second->Closure) {
    if (resolvedIn(value, kBiocSource) && !roots.contains(name)) {
      roots.emplace(name, requirements::Requirement{.Name = name});
    }
  }
  // Empty roots means the CRAN packages need nothing of Bioconductor, e.g. Rcpp alone; the error
  // wraps ErrNoneResolved so callers can match it.
  if (roots.empty()) {
    return core::fail(core::wrapf(selector::ErrNoneResolved(),
                                  "none of the --for-cran packages need a Bioconductor package: {}",
                                  selector::ErrNoneResolved()));
  }
  // Only the second closure's warnings are returned.
  result.Warnings = std::move(second->Warnings);
  return result;
}

core::Result<BiocPlan> planBiocFileIn(const context::Context& ctx, const std::string& original,
                                      const std::string& subset, std::optional<timetext::Time> since,
                                      const std::string& cran_rsf,
                                      const reqspec::ParsedRequirements& parsed) {
  // The --for-cran pass builds its own combined graph; the graph built next is of the Bioconductor
  // file alone, without a CRAN reader.
  CORE_ASSIGN_OR_RETURN(ForCRANRoots for_cran, withForCRANRoots(ctx, original, cran_rsf, parsed));
  auto built =
      rsfgraph::BiocSource{.fileNaming = rsfformat::Naming::kByCaller}.BuildRepoGraphFromFile(original);
  if (!built) {
    return core::fail(
        core::wrapf(built.error(), "unable to build graph from {}: {}", original, built.error()));
  }
  // The spec takes the rewritten requirements, so the --for-cran roots drive the sweep.
  const selector::SelectionSpec spec =
      reqspec::BuildSpec(for_cran.Requirements, selector::RepoKind::RepoBioconductor, since);
  CORE_ASSIGN_OR_RETURN(BiocPlan plan, planSubset(ctx, **built, spec.Requested, /*bioconductor=*/true,
                                                  original, subset, since));
  // Warnings end up ordered as the --for-cran ones, then the sweep's, then those of
  // unmatchedVersionWarnings on the Bioconductor lines as parsed, before the --for-cran rewrite.
  plan.Warnings.insert(plan.Warnings.begin(), for_cran.Warnings.begin(), for_cran.Warnings.end());
  std::ranges::move(unmatchedVersionWarnings(**built, parsed.Reqs), std::back_inserter(plan.Warnings));
  return plan;
}

std::string formatCRANDependencyHint(std::string_view bioc_version, const std::string& requirements_path,
                                     const std::vector<std::string>& names) {
  std::string text = "CRAN packages needed by this set (download them with `get cran`):\n";
  for (const std::string& name : names) text += fmt::format("  {}\n", name);
  std::error_code failed;
  // The path is made absolute so the tip works from any directory; if that fails, the path is
  // printed as given. E.g. "reqs/bioc.txt" run from /work prints /work/reqs/bioc.txt.
  const fs::path absolute = fs::absolute(requirements_path, failed);
  text += fmt::format("Tip: add `--for-bioconductor {} {}` to a CRAN requirements file to include them.",
                      bioc_version, failed ? requirements_path : absolute.string());
  return text;
}

core::Result<CRANSnapshotFile> ensureCRANRSF(getter::Command& output, getter::Downloader& engine) {
  const Options& options = GetOptions();
  const Say say(output, options.quiet);
  // Everything fetched here stays below bioc/ash-cran: a CRAN mirror in the
  // same destination is only read, so it stays as its own runs left it.
  const fs::path dir = fs::path(options.destination) / "bioc" / "ash-cran";
  // The directory is created owner-only, with mode 0700.
  CORE_TRY(getter::MakeDirectories(dir, 0700));
  // Each fetch requests one URL with the cache bypassed and a cap of max_bytes, into the given
  // directory; Failures folds the engine's result into a single status.
  const auto fetch = [&](const std::string& url, const fs::path& into, std::int64_t max_bytes) {
    const std::vector<getter::Download> request = {{.URL = url, .SkipCache = true, .MaxBytes = max_bytes}};
    return getter::Failures(engine.Download(request, into.string(), 1, options.retries, options.verbose));
  };

  // version.txt gives the major manifest version, which names the checkpoint directory both on the
  // server and locally.
  if (auto fetched =
          fetch(fmt::format("{}/manifest/v4/version.txt", options.base_url), dir, kMaxTextFileBytes);
      !fetched) {
    return core::fail(
        core::wrapf(fetched.error(),
                    "unable to download the CRAN manifest version needed to resolve CRAN dependencies: {}",
                    fetched.error()));
  }
  CORE_ASSIGN_OR_RETURN(const std::string major, readMajorVersion(dir.string()));
  // The major version comes from a downloaded file, so it is checked as a single path component
  // before joining paths, and escaped in the URL.
  CORE_TRY(util::CheckPathComponent(major));
  const std::string cran = fmt::format("{}/manifest/v4/{}", options.base_url, util::EscapePathSegment(major));
  const fs::path index_dir = dir / major;
  CORE_TRY(getter::MakeDirectories(index_dir, 0700));
  if (auto fetched = fetch(cran + "/checkpoints.json", index_dir, kMaxDocumentBytes); !fetched) {
    return core::fail(
        core::wrapf(fetched.error(),
                    "unable to download the CRAN checkpoint index needed to resolve CRAN dependencies: {}",
                    fetched.error()));
  }
  auto index = metadata::ReadCheckpointIndex(index_dir / "checkpoints.json");
  if (!index) {
    return core::fail(
        core::wrapf(index.error(), "unable to parse the CRAN checkpoint index: {}", index.error()));
  }
  // An empty checkpoint index fails; otherwise the last checkpoint is used, and its id names the
  // file as <id>.rsf.
  if (index->Checkpoints.empty()) return core::fail("no CRAN checkpoints available from {}", cran);
  const std::string id = index->Checkpoints.back().Id;
  const std::string name = id + ".rsf";
  // The id also comes from the download, so the file name is checked as a single path component.
  if (auto checked = util::CheckPathComponent(name); !checked) {
    return core::fail(core::wrapf(checked.error(), "{} in the CRAN checkpoint index", checked.error()));
  }

  // The sidecar is fetched on every call, so reuse below is judged against the digest published at
  // that time.
  if (auto fetched = fetch(fmt::format("{}/rsf/{}.sha256.txt", cran, name), dir, kMaxTextFileBytes);
      !fetched) {
    return core::fail(core::wrapf(fetched.error(),
                                  "unable to download the CRAN RSF sha256 sidecar needed to verify {}: {}",
                                  name, fetched.error()));
  }
  auto digest = readSha256Sidecar(dir / (name + ".sha256.txt"));
  if (!digest) {
    return core::fail(
        core::wrapf(digest.error(), "unable to read the CRAN RSF sha256 sidecar: {}", digest.error()));
  }

  const fs::path own_copy = dir / name;
  // The CRAN mirror's copy under the destination is tried first, then this command's own copy. The
  // first one verifyLocalRSF reports as matching is reused without a download, and an error from
  // verifyLocalRSF fails the call.
  for (const fs::path& candidate :
       {fs::path(options.destination) / "manifest" / "v4" / major / "rsf" / name, own_copy}) {
    CORE_ASSIGN_OR_RETURN(const bool matches, verifyLocalRSF(candidate.string(), *digest));
    if (matches) {
      say(fmt::format("Reusing the verified local CRAN manifest {} to resolve CRAN dependencies.", name));
      return CRANSnapshotFile{.Path = candidate.string(), .Checkpoint = id};
    }
  }
  say("Downloading the CRAN manifest used to resolve CRAN dependencies");
  // Otherwise the file is downloaded into dir, where own_copy points, and verified once more.
  if (auto fetched = fetch(fmt::format("{}/rsf/{}", cran, name), dir, kMaxSnapshotFileBytes); !fetched) {
    return core::fail(core::wrapf(
        fetched.error(), "unable to download the CRAN manifest needed to resolve CRAN dependencies: {}",
        fetched.error()));
  }
  CORE_ASSIGN_OR_RETURN(const bool matches, verifyLocalRSF(own_copy.string(), *digest));
  // A downloaded file that does not match the digest fails the call, so no unverified path is
  // returned.
  if (!matches) {
    return core::fail(
        "the downloaded CRAN manifest {} does not match its published sha256 checksum; refusing to resolve "
        "CRAN "
        "dependencies from unverified data",
        name);
  }
  return CRANSnapshotFile{.Path = own_copy.string(), .Checkpoint = id};
}

}  // namespace cmd
