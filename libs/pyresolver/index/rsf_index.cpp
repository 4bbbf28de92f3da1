/*
 * Serves dependency metadata from a snapshot file through the metadata-index interface. A
 * project's stored data is decoded once and cached in decoded_. plan derives sorted equality
 * classes and an alias table from the stored keys, and memo parses each stored record once and
 * caches the result, failures included. Metadata tries the exact key, then the alias, then a
 * binary search over the classes, and returns a copy of the cached parse carrying the asked
 * version. Each cache is read under a shared lock, filled outside any lock and written under an
 * exclusive one, and mu_ and memo_mu_ are never held together.
 */
#include "pyresolver/index/rsf_index.hpp"

#include <algorithm>
#include <mutex>

#include "core/text.hpp"
#include "python-packaging/extras/extras.hpp"

namespace pyresolver::index {
namespace {

namespace version = pypkg::version;

// A version whose text is empty is treated as the uninitialised default, and Files and Metadata
// reject it before any lookup.
bool isZero(const version::Version& v) {
  return v.String().empty();
}

core::Error uninitialized(std::string_view operation, const PackageName& name) {
  return core::errorf(
      "{}({}): version is uninitialized (the zero value); pass a version obtained from Versions or "
      "version.Parse",
      operation, core::quote(name));
}

}  // namespace

std::pair<std::vector<EqualityClass>, std::vector<std::string>> DedupeEqualityClasses(
    const std::vector<std::string>& keys) {
  std::vector<EqualityClass> entries;
  std::vector<std::string> unparseable;
  entries.reserve(keys.size());
  for (const std::string& key : keys) {
    // Keys that do not parse as versions are kept in the second list rather than dropped, so
    // UnparseableVersionKeys can report them.
    if (auto parsed = version::Parse(key)) {
      entries.push_back({key, *std::move(parsed)});
    } else {
      unparseable.push_back(key);
    }
  }
  std::sort(unparseable.begin(), unparseable.end());
  // Keys are distinct, so this order is total; each run of equal versions
  // starts with its representative.
  std::sort(entries.begin(), entries.end(), [](const EqualityClass& a, const EqualityClass& b) {
    if (const int c = version::compareVersions(a.Version, b.Version); c != 0) return c < 0;
    if (const bool ca = a.Canonical(), cb = b.Canonical(); ca != cb) return ca;
    return a.Key < b.Key;
  });
  std::vector<EqualityClass> classes;
  // Keeps only the first entry of each run of equal versions, which relies on the sort placing
  // equal versions next to each other.
  for (EqualityClass& entry : entries) {
    if (classes.empty() || !classes.back().Version.Equal(entry.Version)) {
      classes.push_back(std::move(entry));
    }
  }
  return {std::move(classes), std::move(unparseable)};
}

// Binary search that needs classes already ascending by version, as DedupeEqualityClasses returns
// them; a match is returned by copy.
std::optional<EqualityClass> Lookup(const std::vector<EqualityClass>& classes, const version::Version& v) {
  std::size_t low = 0;
  std::size_t high = classes.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    const int c = version::compareVersions(classes[middle].Version, v);
    if (c == 0) return classes[middle];
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

core::Error UnparseableRequirementError::Error() const {
  // Joining the sentinel with the cause lets callers match either ErrMetadataUnusable() or the
  // parser's own error.
  return core::Error::wrap(*core::join({ErrMetadataUnusable(), Err}),
                           fmt::format("parsing requirement {}: {}", core::quote(Requirement), Err));
}

std::expected<PackageMetadata, UnparseableRequirementError> ParseRecord(const pypirsf::VersionDeps& deps) {
  PackageMetadata meta;
  meta.RequiresDist.reserve(deps.RequiresDist.size());
  // Stops at the first requirement line that fails and returns that line with the parser's error;
  // the partly filled record is discarded.
  for (const std::string& line : deps.RequiresDist) {
    auto parsed = pypkg::requirement::Parse(line);
    if (!parsed) {
      return std::unexpected(UnparseableRequirementError{line, parsed.error()});
    }
    meta.RequiresDist.push_back(*std::move(parsed));
  }
  meta.RequiresPythonRaw = deps.RequiresPython;
  // An empty clause leaves RequiresPython empty, and so does an unparseable one, which also sets
  // RequiresPythonUnreadable; the raw text is kept either way.
  if (!deps.RequiresPython.empty()) {
    if (auto specifiers = version::NewSpecifiers(deps.RequiresPython)) {
      meta.RequiresPython = *std::move(specifiers);
    } else {
      meta.RequiresPythonUnreadable = true;
    }
  }
  meta.ProvidesExtra.reserve(deps.ProvidesExtra.size());
  for (const std::string& extra : deps.ProvidesExtra) {
    meta.ProvidesExtra.push_back(pypkg::extras::Normalize(extra));
  }
  meta.WheelTags = deps.WheelTags;
  meta.HasSdist = deps.HasSdist;
  meta.TagsCaptured = deps.TagsCaptured;
  meta.Yanked = deps.Yanked;
  // Name, Version and Origin are left for the caller to fill.
  return meta;
}

core::Result<std::unique_ptr<RSFIndex>> RSFIndex::New(const pypirsf::File* file, std::string origin) {
  if (file == nullptr) {
    return core::fail("index: NewRSFIndex requires a non-nil file");
  }
  // Replacing an empty origin means error messages always name the index, as in 'index "rsf":
  // ...'.
  if (origin.empty()) {
    origin = "rsf";
  }
  return std::unique_ptr<RSFIndex>(new RSFIndex(*file, std::move(origin)));
}

core::Result<std::vector<DistFile>> RSFIndex::Files(const context::Context& /*ctx*/, const PackageName& name,
                                                    const version::Version& v) const {
  // The uninitialised-version check runs first, so that misuse is reported instead of the general
  // unavailability.
  if (isZero(v)) {
    return core::fail(uninitialized("Files", name));
  }
  return core::fail(core::wrapf(
      ErrDistributionFilesUnavailable(), "index {}: {} {}: an RSF carries dependency metadata only: {}",
      core::quote(origin_), core::quote(name), v.String(), ErrDistributionFilesUnavailable()));
}

core::Result<RSFIndex::Decoded> RSFIndex::decoded(const PackageName& name) const {
  {
    // The shared lock is released at the end of this scope, before the file is read.
    const std::shared_lock lock(mu_);
    if (const auto found = decoded_.find(name); found != decoded_.end()) {
      return found->second;
    }
  }
  auto deps = file_.Deps(name);
  if (!deps) {
    // The file's not-found error is swapped for this module's sentinel, so callers match
    // ErrPackageNotFound(); other errors pass through wrapped.
    const core::Error& cause =
        core::is(deps.error(), pypirsf::ErrPackageNotFound()) ? ErrPackageNotFound() : deps.error();
    return core::fail(core::wrapf(cause, "index {}: {}: {}", core::quote(origin_), core::quote(name), cause));
  }
  auto fresh = std::make_shared<const pypirsf::PackageDeps>(*std::move(deps));
  const std::unique_lock lock(mu_);
  // If another thread stored this name first, try_emplace keeps that entry and drops this decode,
  // so every caller shares one decoded object.
  return decoded_.try_emplace(name, std::move(fresh)).first->second;
}

core::Result<std::shared_ptr<const RSFIndex::VersionPlan>> RSFIndex::plan(const PackageName& name) const {
  {
    const std::shared_lock lock(memo_mu_);
    if (const auto found = version_list_.find(name); found != version_list_.end()) {
      return found->second;
    }
  }
  // decoded takes mu_ only after memo_mu_ was released above, which keeps the two locks from
  // nesting.
  CORE_ASSIGN_OR_RETURN(const Decoded deps, decoded(name));
  std::vector<std::string> keys;
  keys.reserve(deps->size());
  for (const auto& [key, data] : *deps) {
    keys.push_back(key);
  }
  auto computed = std::make_shared<VersionPlan>();
  computed->classes = DedupeEqualityClasses(keys).first;
  for (const EqualityClass& c : computed->classes) {
    // A canonical key already equals its version's text and is found by the direct lookup in
    // Metadata, so only non-canonical keys need an alias; key "1.0.0-rc1" gets alias "1.0.0rc1".
    if (!c.Canonical()) {
      computed->alias.emplace(c.Version.String(), c.Key);
    }
  }
  const std::unique_lock lock(memo_mu_);
  // A concurrent builder may overwrite this entry, but both plans come from the same decoded data.
  version_list_.insert_or_assign(name, computed);
  return computed;
}

std::shared_ptr<const RSFIndex::MemoEntry> RSFIndex::memo(const PackageName& name, const std::string& key,
                                                          const pypirsf::VersionDeps& deps) const {
  {
    const std::shared_lock lock(memo_mu_);
    if (const auto project = parsed_.find(name); project != parsed_.end()) {
      if (const auto found = project->second.find(key); found != project->second.end()) {
        return found->second;
      }
    }
  }
  auto entry = std::make_shared<MemoEntry>();
  // A failed parse is cached too, so a repeated request for that key returns the same error
  // without parsing again.
  if (auto meta = ParseRecord(deps)) {
    entry->meta = *std::move(meta);
    entry->meta.Origin = origin_;
  } else {
    entry->unusable = std::move(meta).error();
  }
  entry->meta.Name = name;
  const std::unique_lock lock(memo_mu_);
  parsed_[name].insert_or_assign(key, entry);
  return entry;
}

core::Result<PackageMetadata> RSFIndex::Metadata(const context::Context& ctx, const PackageName& name,
                                                 const version::Version& v) const {
  CORE_TRY(ctx.Err());
  if (isZero(v)) {
    return core::fail(uninitialized("Metadata", name));
  }
  CORE_ASSIGN_OR_RETURN(const Decoded deps, decoded(name));
  const std::string text = v.String();
  // Tries the version's normalised text as a stored key, then the alias table, then the class
  // search; asking "merged" for 2 misses key "2", finds no alias, and the class search yields key
  // "2.0.0".
  auto stored = deps->find(text);
  if (stored == deps->end()) {
    CORE_ASSIGN_OR_RETURN(const std::shared_ptr<const VersionPlan> versions, plan(name));
    if (const auto alias = versions->alias.find(text); alias != versions->alias.end()) {
      stored = deps->find(alias->second);
    } else if (const auto found = Lookup(versions->classes, v)) {
      stored = deps->find(found->Key);
    }
  }
  if (stored == deps->end()) {
    return core::fail(core::wrapf(ErrMetadataUnavailable(), "index {}: {} {}: {}", core::quote(origin_),
                                  core::quote(name), text, ErrMetadataUnavailable()));
  }
  const std::shared_ptr<const MemoEntry> entry = memo(name, stored->first, stored->second);
  if (entry->unusable) {
    const UnparseableRequirementError& bad = *entry->unusable;
    return core::fail(core::Error::wrap(
        *core::join({ErrMetadataUnusable(), bad.Err}),
        fmt::format("index {}: {} {}: parsing requirement {}: {}: {}", core::quote(origin_),
                    core::quote(name), text, core::quote(bad.Requirement), ErrMetadataUnusable(), bad.Err)));
  }
  // The cached entry is shared, so the caller gets a copy whose Version is the one asked for;
  // asking for 2 returns Version "2", not "2.0.0".
  PackageMetadata out = entry->meta.Clone();
  out.Version = v;
  return out;
}

core::Result<std::vector<version::Version>> RSFIndex::Versions(const context::Context& ctx,
                                                               const PackageName& name) const {
  CORE_TRY(ctx.Err());
  CORE_ASSIGN_OR_RETURN(const std::shared_ptr<const VersionPlan> versions, plan(name));
  std::vector<version::Version> out;
  out.reserve(versions->classes.size());
  for (const EqualityClass& c : versions->classes) {
    out.push_back(c.Version);
  }
  return out;
}

core::Result<std::vector<std::string>> RSFIndex::UnparseableVersionKeys(const context::Context& ctx,
                                                                        const PackageName& name) const {
  CORE_TRY(ctx.Err());
  CORE_ASSIGN_OR_RETURN(const Decoded deps, decoded(name));
  std::vector<std::string> keys;
  keys.reserve(deps->size());
  for (const auto& [key, data] : *deps) {
    keys.push_back(key);
  }
  // Recomputed from the decoded keys on each call, and only the list of non-version keys is kept.
  return DedupeEqualityClasses(keys).second;
}

}  // namespace pyresolver::index
