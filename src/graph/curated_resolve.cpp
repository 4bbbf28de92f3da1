// The closures of curated commits and the resolutions built from them, with
// their persistence through the source's closure store.

#include "graph/repo_graph.hpp"
#include "slog/logger.hpp"

namespace graph {

namespace {

// What one requirement walk of a closure follows.
WalkOptions closureWalk(RequirementType kinds, RequirementType root_kinds) {
  // Every closure walk is transitive and includes its roots. Only the followed kinds differ
  // between the per-requirement walk and the final walk in resolveClosureAt.
  return {.kinds = kinds,
          .rootKinds = root_kinds,
          .transitive = true,
          .includeSelf = true,
          .includeMissing = false};
}

// Copies the requirement and compiles its specs once, so servedVersion can reuse them. A null
// requirement (a dependency only) leaves Req empty, and no constraint then applies.
CuratedPkgResolution allowedFor(const requirements::Requirement* requirement, bool current) {
  CuratedPkgResolution entry;
  if (requirement != nullptr) {
    entry.Req = *requirement;
    entry.matchSpec = requirements::CompileRSpec(requirement->Specs);
  }
  entry.CurrentAtPin = current;
  return entry;
}

// Points into commit.Requirements, so the result is valid only while that commit lives. It is null
// when the commit does not request the name.
const requirements::Requirement* requirementOf(const DerivedSnapshot& commit, std::string_view name) {
  const auto found = commit.Requirements.find(name);
  return found == commit.Requirements.end() ? nullptr : &found->second;
}

}  // namespace

// Without a store the cache starts empty and every closure is computed. A failed read is an error,
// while one undecodable record is only logged and left for closureFor to recompute.
core::Result<std::map<std::uint64_t, commitClosure>> loadPersistedClosures(const DerivedSourceData& derived) {
  std::map<std::uint64_t, commitClosure> cache;
  if (derived.closureStore == nullptr) return cache;
  auto records = derived.closureStore->CuratedResolvedClosures({}, derived.sourceId);
  if (!records) {
    return core::fail(core::wrapf(records.error(), "load persisted curated closures (source {}): {}",
                                  derived.sourceId, records.error()));
  }
  for (const storetypes::CuratedResolvedClosure& record : *records) {
    auto closure = decodeClosure(record.Data);
    if (!closure) {
      slog::Default().Warn("failed to decode persisted curated closure; will recompute on demand", "sourceId",
                           derived.sourceId, "macroId", record.MacroId, "error", closure.error().message());
      continue;
    }
    cache[record.MacroId] = std::move(*closure);
  }
  return cache;
}

core::Result<std::set<std::string, std::less<>>> RepoGraphR::resolveClosureAt(
    const DerivedSourceData& derived, const std::shared_ptr<const SourceGraph>& base,
    const DerivedSnapshot& commit) const {
  const SourceSnapshot pins[] = {{base, ToSnapshot(commit.Snapshot)}};
  // A commit's own include text replaces the source's include kinds and Suggests setting.
  const auto [kinds, suggests] =
      commit.Include ? SourceDeps(*commit.Include) : std::pair{derived.includeTypes, derived.includeSuggests};
  std::set<std::string, std::less<>> names;
  const auto collect = [&names](const std::vector<PackageLinkWithMeta>& walked) {
    for (const PackageLinkWithMeta& entry : walked) names.emplace(entry.Meta.Name);
  };
  // Each requested name is walked once with only the kinds its extras add, plus Suggests from that
  // root when asked. Extras therefore reach beyond the common kinds without widening them for
  // everyone.
  for (const auto& [name, requirement] : commit.Requirements) {
    names.insert(name);
    const auto [extra, root_only] = ExtraDeps(kinds, suggests, requirement);
    const std::string root[] = {name};
    CORE_ASSIGN_OR_RETURN(const auto walked,
                          TransitiveReqsMultiAgnostic(root, true, closureWalk(extra, root_only), pins));
    collect(walked);
  }
  // Then one walk from every name gathered so far follows the common kinds. names is rebuilt from
  // that walk alone, so a root the walk does not report is dropped.
  const std::vector<std::string> roots(names.begin(), names.end());
  CORE_ASSIGN_OR_RETURN(const auto walked,
                        TransitiveReqsMultiAgnostic(roots, true, closureWalk(kinds, {}), pins));
  names.clear();
  collect(walked);
  return names;
}

core::Result<commitClosure> RepoGraphR::computeCommitClosure(const DerivedSourceData& derived,
                                                             const std::shared_ptr<const SourceGraph>& base,
                                                             const DerivedSnapshot& commit) const {
  CORE_ASSIGN_OR_RETURN(const auto names, resolveClosureAt(derived, base, commit));
  commitClosure closure;
  const Snapshot at = ToSnapshot(commit.Snapshot);
  for (const std::string& name : names) {
    // Each name maps to the base's current package at the commit snapshot. An id of 0 means no
    // package there, and the name is left out of the closure.
    const PackageId id = base->currentPackageIdAt(name, at);
    if (id != 0) closure.Served.emplace(name, base->Meta(id)->Version);
  }
  return closure;
}

core::Result<commitClosure> RepoGraphR::closureFor(const DerivedSourceData& derived,
                                                   const std::shared_ptr<const SourceGraph>& base,
                                                   const DerivedSnapshot& commit, ClosureCache& cache) const {
  // A cached or persisted closure is returned as stored, without recomputing or rewriting it.
  if (const auto cached = cache.find(commit.MacroId); cached != cache.end()) return cached->second;
  CORE_ASSIGN_OR_RETURN(commitClosure closure, computeCommitClosure(derived, base, commit));
  const Snapshot at = ToSnapshot(commit.Snapshot);
  const bool loaded = base->PackageCount() > 0;
  bool stale = false;
  // A "latest" commit is never stale. A dated one is stale when the base has no snapshots or its
  // first listed snapshot sorts before the commit's.
  if (loaded && at != kLatestSnapshot) {
    const std::vector<Snapshot> snapshots = base->AllSnapshots();
    stale = snapshots.empty() || snapshots.front() < at;
  }
  const bool has_requirements = !commit.Requirements.empty();
  const auto warn = [&](std::string_view message) {
    slog::Default().Warn(message, "sourceId", derived.sourceId, "macroId", commit.MacroId, "snapshot",
                         commit.Snapshot, "requirements", commit.Requirements.size());
  };
  if (has_requirements && !loaded) {
    warn(
        "curated strict: not persisting a closure computed against an unloaded base source; it will be "
        "recomputed on a later request");
  } else if (has_requirements && stale) {
    warn(
        "curated strict: not persisting a closure whose base source predates the commit snapshot; it will be "
        "recomputed on a later request");
  }
  // Persisted only when the base is loaded and not stale, or when the commit has no requirements
  // at all. Failures to encode or store only log, and the closure is still served.
  if (((loaded && !stale) || !has_requirements) && derived.closureStore != nullptr) {
    auto data = encodeClosure(closure.Served);
    if (!data) {
      slog::Default().Warn(
          "curated strict: failed to encode resolved closure for persistence; serving without "
          "persisting",
          "sourceId", derived.sourceId, "macroId", commit.MacroId, "error", data.error().message());
    } else if (auto stored = derived.closureStore->CuratedResolvedClosureUpsert({}, derived.sourceId,
                                                                                commit.MacroId, *data);
               !stored) {
      slog::Default().Warn(
          "curated strict: failed to persist resolved closure; serving without persisting (will "
          "retry on a later resolution)",
          "sourceId", derived.sourceId, "macroId", commit.MacroId, "error", stored.error().message());
    }
  }
  // The closure enters the cache even when it was not persisted, so this cache does not recompute
  // it again.
  return cache.emplace(commit.MacroId, std::move(closure)).first->second;
}

core::Result<CuratedResolution> RepoGraphR::resolveMatch(const DerivedSourceData& derived,
                                                         const std::shared_ptr<const SourceGraph>& base,
                                                         const DerivedSnapshot& commit) const {
  // Match mode uses the closure names directly; versions are chosen later by servedVersion from
  // the candidates.
  CORE_ASSIGN_OR_RETURN(const auto names, resolveClosureAt(derived, base, commit));
  CuratedResolution resolution{.Mode = kCuratedMatch, .Allowed = {}, .NoArchived = derived.noArchived};
  for (const std::string& name : names) {
    resolution.Allowed.emplace(name, allowedFor(requirementOf(commit, name), true));
  }
  // try_emplace keeps closure entries as they are and adds requested names outside the closure
  // with CurrentAtPin false.
  for (const auto& [name, requirement] : commit.Requirements) {
    resolution.Allowed.try_emplace(name, allowedFor(&requirement, false));
    if (requirement.Specs.empty()) continue;
    // Checks the constraint by filtering a sample version and only logs a failure. The package
    // stays in Allowed, and constraintAdmits treats the same failure as admitting nothing.
    const auto checked =
        requirements::FilterSliceR(requirement.Specs, std::vector{constrainedVersion{"1.0.0"}});
    if (!checked) {
      slog::Default().Warn(
          "curated source: package has an invalid version constraint; it will be skipped during "
          "serving",
          "source_id", derived.sourceId, "snapshot", commit.Snapshot, "package", name, "constraint",
          requirement.Specs, "error", checked.error().message());
    }
  }
  return resolution;
}

core::Result<CuratedResolution> RepoGraphR::resolveStrict(DerivedSourceData& derived,
                                                          const std::shared_ptr<const SourceGraph>& base,
                                                          std::uint64_t macro_id) const {
  CuratedResolution resolution{.Mode = kCuratedStrict, .Allowed = {}, .NoArchived = derived.noArchived};
  const DerivedSnapshot* pinned = derived.commitAt(macro_id);
  // With no commit at or below the transaction, Allowed stays empty, so isAllowed rejects every
  // name.
  if (pinned == nullptr) return resolution;
  CORE_ASSIGN_OR_RETURN(ClosureCache cache, loadPersistedClosures(derived));
  CORE_ASSIGN_OR_RETURN(const commitClosure current, closureFor(derived, base, *pinned, cache));
  for (const auto& [name, version] : current.Served) {
    resolution.Allowed.emplace(name, allowedFor(requirementOf(*pinned, name), true));
  }
  // Older commits, oldest first: each version they served that differs from the
  // current one joins the name's history once, with its oldest snapshot.
  const auto k = static_cast<std::size_t>(pinned - derived.snapshots.data());
  // Counts down from the last index to just past the pinned commit, which is oldest first. With
  // four commits pinned at index 1, it visits 3 then 2.
  for (std::size_t i = derived.snapshots.size(); i-- > k + 1;) {
    const DerivedSnapshot& older = derived.snapshots[i];
    CORE_ASSIGN_OR_RETURN(const commitClosure closure, closureFor(derived, base, older, cache));
    for (const auto& [name, version] : closure.Served) {
      // The oldest commit that served a name supplies its requirement, because later try_emplace
      // calls keep the first entry.
      auto [entry, added] =
          resolution.Allowed.try_emplace(name, allowedFor(requirementOf(older, name), false));
      const auto served_now = current.Served.find(name);
      // A version equal to the one current at the pin is never put into History.
      if (served_now != current.Served.end() && served_now->second == version) continue;
      auto& history = entry->second.History;
      // Each version joins History once, with the snapshot of the oldest commit that served it.
      if (std::ranges::none_of(history, [&](const HistoricalVersion& h) { return h.Version == version; })) {
        history.push_back({version, ToSnapshot(older.Snapshot)});
      }
    }
  }
  return resolution;
}

}  // namespace graph
