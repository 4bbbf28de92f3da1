#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "graph/model.hpp"
#include "graph/requirement_type.hpp"
#include "graph/snapshot.hpp"
#include "graph/source_graph.hpp"
#include "requirements/filters.hpp"
#include "requirements/requirements.hpp"
#include "store/source/source_type.hpp"
#include "store/storetypes/records.hpp"

// Curated sources: sources that serve a chosen part of another source (their
// base source). Each commit of a curated source names a snapshot of the base
// source and a set of requirements; the graph works out which packages a
// commit serves (its closure) and which of their versions.
namespace graph {

// 0: a version is served when the package's constraint admits it (match mode);
// 1: exactly the versions the commits served (strict mode). Any other value
// filters nothing.
using CuratedMode = int;
inline constexpr CuratedMode kCuratedMatch = 0;
inline constexpr CuratedMode kCuratedStrict = 1;

// A version an older commit served, with the base-source snapshot of the
// oldest commit that served it.
struct HistoricalVersion {
  std::string Version = {};
  graph::Snapshot Snapshot = {};

  friend bool operator==(const HistoricalVersion&, const HistoricalVersion&) = default;
};

// One package a curated pin allows.
struct CuratedPkgResolution {
  requirements::Requirement Req = {};           // empty when the package is only a dependency
  std::vector<HistoricalVersion> History = {};  // strict mode: oldest commit first
  bool CurrentAtPin = false;                    // in the commit's closure
  requirements::CompiledRSpec matchSpec = {};   // match mode: Req.Specs compiled
};

// What a curated pin serves. A pin without one allows every name, serves the
// highest candidate and every archived version, and suppresses nothing; the
// functions below take a null resolution for that.
struct CuratedResolution {
  CuratedMode Mode = kCuratedMatch;
  std::map<std::string, CuratedPkgResolution, std::less<>> Allowed = {};
  bool NoArchived = false;  // the source serves no archived versions
};

// A version text as the requirement filter takes it.
struct constrainedVersion {
  std::string version;
  const std::string& GetFilterVersion() const { return version; }
};

// Whether the R constraint admits the version, with no check error.
bool constraintAdmits(std::string_view specs, std::string_view version);

bool isAllowed(const CuratedResolution* resolution, std::string_view name);
bool isCurrent(const CuratedResolution* resolution, std::string_view name);
bool archivesSuppressed(const CuratedResolution* resolution);

// The version served among the candidates: in match mode those the package's
// constraint admits; of them the highest, the earlier one on a tie. Nothing
// when no candidate is left or the constraint cannot be checked.
std::optional<std::string_view> servedVersion(const CuratedResolution* resolution, std::string_view name,
                                              std::span<const std::string_view> candidates);
// Whether an archived version of the package is served.
bool servesArchivedVersion(const CuratedResolution* resolution, std::string_view name,
                           std::string_view version);
// The archived files a match-mode resolution serves.
std::vector<ArchivedPkgFile> archivedVersions(const CuratedResolution* resolution, std::string_view name,
                                              std::vector<ArchivedPkgFile> files);
// The archived files a strict resolution serves: those of the package's
// History; a History version no file has is logged as a warning.
std::vector<ArchivedPkgFile> strictArchivedVersions(const CuratedResolution* resolution,
                                                    std::string_view name,
                                                    std::vector<ArchivedPkgFile> files);

// The dependency kinds an include text names ("depends,imports", "all",
// "none", ...) and whether the Suggests of requested packages join; an empty
// text is Depends, Imports and LinkingTo without Suggests.
std::pair<RequirementType, bool> SourceDeps(std::string_view include);
// The kinds a requirement's extras add to `kinds` (followed all the way), and
// the kinds followed from the requirement only (Suggests).
std::pair<RequirementType, RequirementType> ExtraDeps(RequirementType kinds, bool suggests,
                                                      const requirements::Requirement& requirement);

// One commit of a derived source.
struct DerivedSnapshot {
  std::uint64_t MacroId = 0;  // the transaction that committed it
  std::string Snapshot = {};  // the base-source snapshot it serves ("latest" or a date)
  requirements::Requirements Requirements = {};
  std::optional<std::string> Include = {};  // replaces the source's include setting
  // Computed on first use under the source's memoMu, then kept.
  std::shared_ptr<const CuratedResolution> Packages = {};
};

// Where the closures of curated commits are kept; implemented by the server's store.
class ClosureStore {
 public:
  virtual ~ClosureStore() = default;
  virtual core::Status CuratedResolvedClosureUpsert(std::stop_token context, std::uint64_t source_id,
                                                    std::uint64_t macro_id, std::string data) = 0;
  virtual core::Result<std::vector<storetypes::CuratedResolvedClosure>> CuratedResolvedClosures(
      std::stop_token context, std::uint64_t source_id) = 0;
};

// What a derived source (Curated CRAN, CRAN Snapshot, Curated Bioconductor) adds
// to its source graph.
struct DerivedSourceData {
  std::uint64_t maxMacroId = 0;
  LoadedRevision revision = {};
  store::source::SourceType sourceType = {};
  std::uint64_t baseSourceId = 0;
  std::string biocVersion = {};
  RequirementType includeTypes = {};
  bool includeSuggests = false;
  std::vector<DerivedSnapshot> snapshots = {};  // newest MacroId first
  bool strict = false;
  bool noArchived = false;
  std::shared_ptr<ClosureStore> closureStore = {};  // none: nothing is persisted
  std::uint64_t sourceId = 0;
  std::mutex memoMu = {};  // guards the Packages of the snapshots

  // The newest commit at or below the transaction; null when every commit is newer.
  DerivedSnapshot* commitAt(std::uint64_t macro_id);
};

// The closure of one commit as it is persisted: every served package with its version.
struct commitClosure {
  int Format = 0;
  std::map<std::string, std::string, std::less<>> Served = {};
};

// {"format":2,"served":{...}}, compact with sorted keys.
core::Result<std::string> encodeClosure(const std::map<std::string, std::string, std::less<>>& served);
// Accepts any key order and other keys; "format" must be 2; no "served" is an empty map.
core::Result<commitClosure> decodeClosure(std::string_view data);

}  // namespace graph
