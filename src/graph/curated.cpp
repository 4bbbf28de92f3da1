// What a curated pin serves, and the small parts of curated sources: include
// options and the persisted closure format.
#include "graph/curated.hpp"

#include <algorithm>

#include <absl/strings/ascii.h>

#include "jsondec/jsondec.hpp"
#include "jsonenc/jsonenc.hpp"
#include "slog/logger.hpp"
#include "util/plain_version.hpp"

namespace graph {

namespace {

constexpr int kClosureFormat = 2;
constexpr std::uint16_t kClosureKinds =
    RequirementType::kForwardDepends | RequirementType::kForwardImports | RequirementType::kForwardLinkingTo;

const CuratedPkgResolution* allowedEntry(const CuratedResolution* resolution, std::string_view name) {
  if (resolution == nullptr) return nullptr;
  const auto found = resolution->Allowed.find(name);
  return found == resolution->Allowed.end() ? nullptr : &found->second;
}

}  // namespace

// Runs the filter over a one-element list and answers true only when the filter succeeds and keeps
// that element. A constraint that cannot be checked therefore counts as not admitting the version
// instead of raising an error.
bool constraintAdmits(std::string_view specs, std::string_view version) {
  const auto kept = requirements::FilterSliceR(specs, std::vector{constrainedVersion{std::string(version)}});
  return kept && kept->size() == 1;
}

// A null resolution allows every name. Otherwise Allowed decides, and it also holds names that are
// only dependencies or that appear only through strict History.
bool isAllowed(const CuratedResolution* resolution, std::string_view name) {
  return resolution == nullptr || resolution->Allowed.contains(name);
}

// Being allowed is not enough here. A name kept only for its History (strict) or requested but
// outside the closure (match) has CurrentAtPin false and so is not current.
bool isCurrent(const CuratedResolution* resolution, std::string_view name) {
  if (resolution == nullptr) return true;
  const CuratedPkgResolution* entry = allowedEntry(resolution, name);
  return entry != nullptr && entry->CurrentAtPin;
}

bool archivesSuppressed(const CuratedResolution* resolution) {
  return resolution != nullptr && resolution->NoArchived;
}

// The list starts as every candidate. Only a match-mode entry with a non-empty constraint narrows
// it, so strict mode, unknown names and a null resolution all pick the highest candidate.
std::optional<std::string_view> servedVersion(const CuratedResolution* resolution, std::string_view name,
                                              std::span<const std::string_view> candidates) {
  std::vector<std::string_view> kept(candidates.begin(), candidates.end());
  const CuratedPkgResolution* entry = allowedEntry(resolution, name);
  // An entry is found only when resolution is non-null, so reading resolution->Mode after the
  // entry check cannot touch a null pointer.
  if (entry != nullptr && resolution->Mode == kCuratedMatch && !entry->Req.Specs.empty()) {
    // Reuses the spec compiled in allowedFor when it still belongs to the same constraint text,
    // and compiles afresh otherwise.
    const requirements::CompiledRSpec compiled = entry->matchSpec.Specs() == entry->Req.Specs
                                                     ? entry->matchSpec
                                                     : requirements::CompileRSpec(entry->Req.Specs);
    kept.clear();
    for (const std::string_view candidate : candidates) {
      const auto matched = requirements::MatchCompiledR(compiled, candidate);
      // A candidate whose check fails ends the whole choice with nothing, rather than only
      // dropping that candidate.
      if (!matched) return std::nullopt;
      if (*matched) kept.push_back(candidate);
    }
  }
  if (kept.empty()) return std::nullopt;
  std::string_view best = kept.front();
  // A version text that does not parse compares as a default Version. Because the comparison below
  // is strictly greater-than, the earlier of two equal versions stays, so for candidates "2.0"
  // then "2.0" the first is returned.
  util::Version best_version = util::ParseNewVersion(best).value_or(util::Version());
  for (auto candidate = kept.begin() + 1; candidate != kept.end(); ++candidate) {
    util::Version version = util::ParseNewVersion(*candidate).value_or(util::Version());
    if (util::CompareVersions(version, best_version) > 0) {
      best = *candidate;
      best_version = std::move(version);
    }
  }
  return best;
}

bool servesArchivedVersion(const CuratedResolution* resolution, std::string_view name,
                           std::string_view version) {
  const CuratedPkgResolution* entry = allowedEntry(resolution, name);
  // No entry, whether from a null resolution or a name outside Allowed, means every archived
  // version is served.
  if (entry == nullptr) return true;
  switch (resolution->Mode) {
    case kCuratedStrict:
      // resolveStrict leaves the version current at the pin out of History, so this answers false
      // for that version.
      return std::ranges::any_of(entry->History,
                                 [&](const HistoricalVersion& h) { return h.Version == version; });
    // An empty constraint admits every archived version; one that cannot be checked admits none.
    case kCuratedMatch: return entry->Req.Specs.empty() || constraintAdmits(entry->Req.Specs, version);
    default: return true;
  }
}

std::vector<ArchivedPkgFile> archivedVersions(const CuratedResolution* resolution, std::string_view name,
                                              std::vector<ArchivedPkgFile> files) {
  const CuratedPkgResolution* entry = allowedEntry(resolution, name);
  // Only a match-mode entry with a constraint filters here. Strict entries go through
  // strictArchivedVersions, and every other case returns the files unchanged.
  if (entry == nullptr || resolution->Mode != kCuratedMatch || entry->Req.Specs.empty()) return files;
  std::vector<constrainedVersion> versions;
  versions.reserve(files.size());
  for (const ArchivedPkgFile& file : files) versions.push_back({file.GetFilterVersion()});
  // Filters all versions in one call. A check failure drops every file rather than keeping them
  // all.
  const auto kept = requirements::FilterSliceR(entry->Req.Specs, versions);
  if (!kept) return {};
  // Keeps each file whose version text is among the admitted ones, so several files of one version
  // stay or go together and the input order is kept.
  std::erase_if(files, [&](const ArchivedPkgFile& file) {
    return std::ranges::none_of(
        *kept, [&](const constrainedVersion& v) { return v.version == file.GetFilterVersion(); });
  });
  return files;
}

std::vector<ArchivedPkgFile> strictArchivedVersions(const CuratedResolution* resolution,
                                                    std::string_view name,
                                                    std::vector<ArchivedPkgFile> files) {
  const CuratedPkgResolution* entry = allowedEntry(resolution, name);
  if (entry == nullptr || resolution->Mode != kCuratedStrict) return files;
  const auto inHistory = [&](std::string_view version) {
    return std::ranges::any_of(entry->History,
                               [&](const HistoricalVersion& h) { return h.Version == version; });
  };
  // Only reports: each History version with no matching file is logged and is simply absent from
  // the result.
  for (const HistoricalVersion& served : entry->History) {
    if (std::ranges::none_of(files,
                             [&](const ArchivedPkgFile& file) { return file.Version == served.Version; })) {
      slog::Default().Warn(
          "curated strict: a served History version is absent from the base archived set at the pin; it will "
          "not appear in archive.rds (CRAN Archive/ append-only assumption violated)",
          "package", name, "version", served.Version, "historySnapshot", served.Snapshot.String());
    }
  }
  // Keeps only files whose version is in History. Since History excludes the version current at
  // the pin, a file of that version is removed here too.
  std::erase_if(files, [&](const ArchivedPkgFile& file) { return !inHistory(file.Version); });
  return files;
}

std::pair<RequirementType, bool> SourceDeps(std::string_view include) {
  if (include.empty()) return {{kClosureKinds}, false};
  RequirementType kinds;
  bool suggests = false;
  // Splits on commas with no trimming or case folding, so " imports" matches nothing. The loop
  // runs while start equals the size, so an empty word after a trailing comma is visited and
  // ignored.
  for (std::size_t start = 0; start <= include.size();) {
    const std::size_t comma = std::min(include.find(',', start), include.size());
    const std::string_view word = include.substr(start, comma - start);
    start = comma + 1;
    // "all" or "none" wins at once wherever it stands, so "depends,none" yields no kinds. A text
    // of only unknown words yields no kinds and no Suggests, unlike an empty text.
    if (word == "all") return {{kClosureKinds}, true};
    if (word == "none") return {{}, false};
    if (word == "depends") kinds.bits |= RequirementType::kForwardDepends;
    if (word == "imports") kinds.bits |= RequirementType::kForwardImports;
    if (word == "linking-to") kinds.bits |= RequirementType::kForwardLinkingTo;
    if (word == "suggests") suggests = true;
  }
  return {kinds, suggests};
}

std::pair<RequirementType, RequirementType> ExtraDeps(RequirementType kinds, bool suggests,
                                                      const requirements::Requirement& requirement) {
  RequirementType extra;
  bool extra_suggests = false;
  // Adds only bits missing from kinds, so the first result is what the extras add beyond the
  // include setting. For example, kinds Depends|Imports with extras "Imports" and "linking-to"
  // gives LinkingTo alone, since extras are compared lower-cased.
  const auto add = [&](std::uint16_t bit) {
    if ((kinds.bits & bit) == 0) extra.bits |= bit;
  };
  for (const std::string& word : requirement.Extras) {
    const std::string lower = absl::AsciiStrToLower(std::string(word));
    if (lower == "imports" || lower == "all") add(RequirementType::kForwardImports);
    if (lower == "depends" || lower == "all") add(RequirementType::kForwardDepends);
    if (lower == "linking-to" || lower == "all") add(RequirementType::kForwardLinkingTo);
    if (lower == "suggests" || lower == "all") extra_suggests = true;
  }
  const bool follow_suggests = suggests || extra_suggests;
  // Suggests is returned when either the include setting or one of the requirement's extras asks
  // for it.
  return {extra, {follow_suggests ? RequirementType::kForwardSuggests : std::uint16_t{0}}};
}

// Snapshots are kept newest first, so the first commit at or below the id is the newest such
// commit. With MacroIds 30, 20 and 10, id 25 gives 20 and id 5 gives null.
DerivedSnapshot* DerivedSourceData::commitAt(std::uint64_t macro_id) {
  const auto found = std::ranges::find_if(
      snapshots, [macro_id](const DerivedSnapshot& commit) { return commit.MacroId <= macro_id; });
  return found == snapshots.end() ? nullptr : &*found;
}

core::Result<std::string> encodeClosure(const std::map<std::string, std::string, std::less<>>& served) {
  jsonenc::Value document = jsonenc::Value::object();
  document["format"] = kClosureFormat;
  document["served"] = jsonenc::Value::object();
  // The map iterates in name order, so packages are written sorted by name.
  for (const auto& [name, version] : served) document["served"][name] = version;
  return jsonenc::encode(document);
}

core::Result<commitClosure> decodeClosure(std::string_view data) {
  auto document = jsondec::Parse(data);
  if (!document)
    return core::fail(core::wrapf(document.error(), "decode curated closure: {}", document.error()));
  commitClosure closure;
  std::int64_t format = 0;
  if (auto status = jsondec::ExpectObject(*document, "commitClosure"); !status) {
    return core::fail(core::wrapf(status.error(), "decode curated closure: {}", status.error()));
  }
  if (auto status = jsondec::Get(*document, "format", format); !status) {
    return core::fail(core::wrapf(status.error(), "decode curated closure: {}", status.error()));
  }
  // A record with another format is an error; loadPersistedClosures logs it and skips it.
  if (format != kClosureFormat) {
    return core::fail("decode curated closure: unsupported format {} (want {})", format, kClosureFormat);
  }
  closure.Format = kClosureFormat;
  const jsondec::Json* served = jsondec::Find(*document, "served");
  // A missing or null "served" is valid and gives a closure with no packages.
  if (served == nullptr || served->is_null()) return closure;
  if (!served->is_object()) return core::fail("decode curated closure: \"served\" is not an object");
  // The first version that is not a string fails the whole decode, discarding names already read.
  for (const auto& [name, version] : served->items()) {
    if (!version.is_string())
      return core::fail("decode curated closure: the version of {} is not a text", name);
    closure.Served.emplace(name, version.get<std::string>());
  }
  return closure;
}

}  // namespace graph
