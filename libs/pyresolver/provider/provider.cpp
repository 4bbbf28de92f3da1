/*
 * Answers the PubGrub solver's two questions for one resolution round. Candidates walks a
 * package's ranked versions and offers the first one that passes usable, which checks metadata,
 * wheel tags, yanks and dependency expansion in that order; verdicts and the last answer are
 * cached per package. Dependencies turns the decided version's metadata, or the root requirements,
 * into version-set dependencies, and permit packages are answered by the yank state when there is
 * one. Every refusal and note goes through record into first-key-wins lists that failure reports
 * read afterwards.
 */
#include "pyresolver/provider/provider.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "internal/yank_state.hpp"
#include "python-packaging/extras/extras.hpp"

namespace pyresolver::provider {
namespace {

namespace version = pypkg::version;
namespace pep440set = pypkg::pep440set;
using pypkg::requirement::Requirement;

// Each part is followed by a NUL, so ("ab", "c") gives "ab\0c\0" and ("a", "bc") gives "a\0bc\0":
// the parts cannot run together into one key.
std::string joinKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (const std::string_view part : parts) {
    key.append(part);
    key.push_back('\0');
  }
  return key;
}

// Visits every clause of every group in turn; the grouping itself is not used by the callers.
template <class Each>
void forEachClause(const Requirement& r, Each each) {
  for (const auto& group : r.Specifiers.groups()) {
    for (const version::Specifier& clause : group) each(clause);
  }
}

// No URL, and some clause compares the version text exactly.
bool hasArbitraryEquality(const Requirement& r) {
  // The scan does not stop at the first match, and a requirement with a URL never counts, whatever
  // its clauses say.
  bool found = false;
  forEachClause(r, [&](const version::Specifier& clause) { found = found || clause.Operator() == "==="; });
  return r.URL.empty() && found;
}

// Every clause must hold; a requirement with no clauses accepts every version.
bool satisfiesAll(const Requirement& r, const version::Version& v) {
  bool all = true;
  forEachClause(r, [&](const version::Specifier& clause) { all = all && clause.Check(v); });
  return all;
}

// Up to six tags, then how many more there are.
std::string summarizeTags(const std::vector<std::string>& tags) {
  // With eight tags, for example, the first six are joined and " and 2 more" follows.
  constexpr std::size_t kShown = 6;
  if (tags.size() <= kShown) return fmt::format("{}", fmt::join(tags, ", "));
  return fmt::format("{} and {} more", fmt::join(tags.begin(), tags.begin() + kShown, ", "),
                     tags.size() - kShown);
}

// The extra is compared as text with each entry of ProvidesExtra, exactly as stored.
bool declaresExtra(const index::PackageMetadata& meta, std::string_view extra) {
  return std::find(meta.ProvidesExtra.begin(), meta.ProvidesExtra.end(), extra) != meta.ProvidesExtra.end();
}

// The base project always comes first with the same set, so asking for name[a] also constrains the
// plain name, and each extra becomes its own package.
void addWithExtras(std::vector<Dependency>& deps, const std::string& name,
                   const std::vector<std::string>& extras, const Set& allowed) {
  deps.push_back({Project(name), allowed, {}});
  for (const std::string& extra : extras) {
    deps.push_back({WithExtra(name, extra), allowed, {}});
  }
}

}  // namespace

// An empty kind, or any other text, is not reportable.
bool Reportable(std::string_view kind) {
  return kind == kYanked || kind == kNoDistributions || kind == kNoCompatibleWheel ||
         kind == kMetadataUnavailable;
}

// The delegated constructor sets yank_filter_, so the check must come after it; options_ is used
// because the parameter has been moved from.
Provider::Provider(context::Context ctx, const index::MetadataIndex& index, Options options)
    : Provider(std::move(ctx), index, std::move(options), std::make_shared<Ranked>(), nullptr) {
  if (options_.YankExemptTransitivePins && yank_filter_) yank_ = std::make_unique<YankState>();
}

Provider::Provider(context::Context ctx, const index::MetadataIndex& index, Options options,
                   std::shared_ptr<Ranked> ranked, std::unique_ptr<YankState> yank)
    : ctx_(std::move(ctx)),
      index_(index),
      options_(std::move(options)),
      ranked_(std::move(ranked)),
      yank_(std::move(yank)) {
  // Carried-over state is frozen before this round asks anything of it.
  if (yank_) yank_->Freeze();
  if (options_.RootVersion.String().empty()) {
    options_.RootVersion = *version::Parse("0");
  }
  // Tags filter releases only when a matcher was given and the index reports that tags are
  // complete.
  tag_filter_ =
      options_.WheelTags && options_.WheelTags->Matcher != nullptr && index::WheelTagsComplete(index_);
  yank_filter_ = index::YanksCaptured(index_);
  // The root's exact pins: "===" clauses and "==" clauses without a wildcard, from requirements
  // whose marker holds without extras. For example "==1.0" is kept and "==1.*" is not.
  const std::vector<std::string> no_extras;
  for (const Requirement& r : options_.Requirements) {
    if (!r.Marker.Evaluate(options_.Environment, no_extras)) continue;
    forEachClause(r, [&](const version::Specifier& clause) {
      if (clause.Operator() == "===" || (clause.Operator() == "==" && !clause.Version().ends_with(".*"))) {
        root_yank_pins_[pypkg::extras::Normalize(r.Name)].push_back(clause);
      }
    });
  }
}

// The lists live in ranked_, shared with later rounds; a node map keeps the returned pointer valid
// as entries are added.
core::Result<const std::vector<version::Version>*> Provider::rankedVersions(const Package& package) const {
  if (const auto found = ranked_->find(package.Name); found != ranked_->end()) {
    return &found->second;
  }
  auto versions = index_.Versions(ctx_, package.Name);
  std::vector<version::Version> ranked;
  // A project the index does not know gets an empty list, which is cached, so it simply has no
  // candidates; any other error fails the solve and is not cached.
  if (versions) {
    ranked = candidate::FinalsFirst(
        package.Name, candidate::Rank(package.Name, *versions, options_.Policy.get()), options_.Prereleases);
  } else if (!core::is(versions.error(), index::ErrPackageNotFound())) {
    return core::fail(
        core::wrapf(versions.error(), "provider: versions of {}: {}", package.String(), versions.error()));
  }
  return &ranked_->insert_or_assign(package.Name, std::move(ranked)).first->second;
}

// The root and the interpreter each have one version; permit kinds go to the yank state, or get no
// candidate without one.
core::Result<pubgrub::Candidate<Set>> Provider::Candidates(const Package& package, const Set& allowed) {
  const auto single = [&](const version::Version& v) {
    return allowed.Contains(v) ? pubgrub::Candidate<Set>{true, pep440set::Only(v), 1}
                               : pubgrub::Candidate<Set>{};
  };
  switch (package.Kind) {
    case Package::kRoot: return single(options_.RootVersion);
    case Package::kPython: return single(options_.PythonVersion);
    case Package::kProject: break;
    default: return yank_ ? yank_->VirtualCandidates(allowed, package) : pubgrub::Candidate<Set>{};
  }
  // The solver asks again for every pending package at every step, mostly
  // with the set it asked last; a version's verdict never changes within one
  // solve. The repeated question is answered before anything else is looked up.
  const auto last = last_answers_.find(package);
  if (last != last_answers_.end() && last->second.allowed.Equal(allowed)) return last->second.answer;
  CORE_ASSIGN_OR_RETURN(const std::vector<version::Version>* ranked, rankedVersions(package));
  std::optional<version::Version> choice;
  std::int64_t finals = 0;
  std::int64_t prereleases = 0;
  // Verdicts are indexed like the ranked list, which is stored once and never replaced, so index i
  // always names the same version.
  std::vector<Verdict>& verdicts = verdicts_[package];
  verdicts.resize(ranked->size(), Verdict::kUnknown);
  // Every allowed version is counted, but only until a choice is made is usable asked, so versions
  // after the choice are never checked.
  for (std::size_t i = 0; i < ranked->size(); ++i) {
    const version::Version& v = (*ranked)[i];
    if (!allowed.Contains(v)) continue;
    // Refused versions are counted too; the count offered is the finals if there are any, else the
    // prereleases: three allowed finals and two prereleases give 3.
    ++(v.IsPreRelease() ? prereleases : finals);
    if (choice) continue;
    if (verdicts[i] == Verdict::kUnknown) {
      CORE_ASSIGN_OR_RETURN(const bool ok, usable(package, v));
      verdicts[i] = ok ? Verdict::kUsable : Verdict::kRefused;
    }
    if (verdicts[i] == Verdict::kUsable) choice = v;
  }
  // With no choice, every allowed version has a verdict, so this finds any refused allowed version
  // whose yanked release this round saw.
  if (!choice && yank_ && !yank_starved_) {
    for (std::size_t i = 0; i < ranked->size() && !yank_starved_; ++i) {
      yank_starved_ = verdicts[i] == Verdict::kRefused && allowed.Contains((*ranked)[i]) &&
                      yank_->SawYanked(package.Name, (*ranked)[i]);
    }
  }
  const pubgrub::Candidate<Set> answer =
      choice ? pubgrub::Candidate<Set>{true, pep440set::Only(*choice), finals > 0 ? finals : prereleases}
             : pubgrub::Candidate<Set>{};
  last_answers_.insert_or_assign(package, LastAnswer{allowed, answer});
  return answer;
}

// Refusals are recorded with Offered false; a later check runs only once the earlier ones pass.
core::Result<bool> Provider::usable(const Package& package, const version::Version& v) {
  CORE_ASSIGN_OR_RETURN(MetadataAnswer answer, metadata(package, v));
  if (!answer.meta) {
    record(package, v, std::move(answer.reason), answer.kind, false);
    return false;
  }
  const index::PackageMetadata& meta = *answer.meta;
  if (auto reason = rejectedForWheelTags(meta)) {
    // A release with no wheel tags at all has nothing to install; otherwise its wheels just do not
    // fit.
    record(package, v, *std::move(reason), meta.WheelTags.empty() ? kNoDistributions : kNoCompatibleWheel,
           false);
    return false;
  }
  if (yank_filter_ && meta.Yanked) {
    // Permitted is asked only when no root pin exempts the release, and asking it also makes the
    // yank state remember the release.
    if (!yankExempt(package, v) && !(yank_ && yank_->Permitted(package.Name, v))) {
      record(package, v, yankedReason(yank_ ? yank_->RefusedPinners(package.Name, v) : YankState::Nodes()),
             kYanked, false);
      return false;
    }
    // Only yanked releases that got past the checks above are noted as offered.
    yanked_offered_.emplace(package.Name, v.String());
  }
  CORE_ASSIGN_OR_RETURN(Expansion expansion, dependenciesFrom(package, v, meta));
  // A failed expansion, such as a URL dependency or a Requires-Python with no set equivalent,
  // refuses the release with an empty kind.
  if (!expansion.reason.empty()) {
    record(package, v, std::move(expansion.reason), "", false);
    return false;
  }
  return true;
}

// Three known index errors become reasons that refuse the release; only missing metadata gets a
// reportable kind, and any other error fails the solve.
core::Result<Provider::MetadataAnswer> Provider::metadata(const Package& package,
                                                          const version::Version& v) const {
  auto meta = index_.Metadata(ctx_, package.Name, v);
  if (meta) return MetadataAnswer{*std::move(meta), {}, {}};
  const core::Error& err = meta.error();
  if (core::is(err, index::ErrMetadataUnavailable())) {
    return MetadataAnswer{
        std::nullopt,
        "no dependency metadata is published for it (an sdist-only or dynamic-metadata release)",
        std::string(kMetadataUnavailable)};
  }
  if (core::is(err, index::ErrMetadataUnusable())) {
    return MetadataAnswer{std::nullopt, fmt::format("its metadata cannot be used: {}", err), {}};
  }
  if (core::is(err, index::ErrPackageNotFound())) {
    return MetadataAnswer{std::nullopt, "the index does not have this package", {}};
  }
  return core::fail(core::wrapf(err, "provider: metadata for {} {}: {}", package.String(), v.String(), err));
}

std::optional<std::string> Provider::rejectedForWheelTags(const index::PackageMetadata& meta) const {
  // Without the filter, or when this release's tags were not captured, nothing is refused for
  // tags.
  if (!tag_filter_ || !meta.TagsCaptured) return std::nullopt;
  for (const std::string& text : meta.WheelTags) {
    auto tags = pypkg::tags::ParseTag(text);
    // One compatible wheel is enough; tags that do not parse are skipped.
    if (tags && options_.WheelTags->Matcher->IsCompatible(*tags)) return std::nullopt;
  }
  // A source distribution passes, since it can be built for the target.
  if (meta.HasSdist) return std::nullopt;
  const std::string label =
      options_.WheelTags->Target.empty() ? "the target environment" : options_.WheelTags->Target;
  if (meta.WheelTags.empty()) {
    return "it publishes no wheels and no source distribution, so there is nothing to install for " + label;
  }
  return fmt::format(
      "none of its wheels can run on {} (it publishes {}) and it has no source distribution to build from",
      label, summarizeTags(meta.WheelTags));
}

// A yanked release is exempt when any root pin clause on its project accepts its version.
bool Provider::yankExempt(const Package& package, const version::Version& v) const {
  const auto pins = root_yank_pins_.find(package.Name);
  if (pins == root_yank_pins_.end()) return false;
  for (const version::Specifier& clause : pins->second) {
    if (clause.Check(v)) return true;
  }
  return false;
}

// The solver must pass a single version; each package kind then gets its own expansion.
core::Result<std::vector<Dependency>> Provider::Dependencies(const Package& package, const Set& decided) {
  const std::optional<version::Version> v = decided.Singleton();
  if (!v) {
    return core::fail("provider: dependencies of {}: {} is not a single version", package.String(),
                      decided.String());
  }
  switch (package.Kind) {
    case Package::kRoot: return rootDependencies();
    case Package::kPython: return std::vector<Dependency>();
    case Package::kProject: break;
    default:
      if (!yank_) return core::fail("provider: {} has no version {}", package.String(), v->String());
      return yank_->VirtualDependencies(package, *v);
  }
  CORE_ASSIGN_OR_RETURN(Expansion expansion, projectDependencies(package, *v));
  if (!expansion.reason.empty()) {
    return core::fail("provider: dependencies of {} {}: {}", package.String(), v->String(), expansion.reason);
  }
  // Only successful expansions of projects are recorded for the yank walk.
  if (yank_) yank_->RecordDecided(package, *v, expansion.deps);
  return std::move(expansion.deps);
}

// The interpreter dependency comes first, at exactly the target version; root extra requests are
// recorded under the empty root key with a zero version.
core::Result<std::vector<Dependency>> Provider::rootDependencies() {
  std::vector<Dependency> deps{{Python(), pep440set::Exactly(options_.PythonVersion), {}}};
  CORE_ASSIGN_OR_RETURN(Expansion expansion, expandRootRequirements());
  if (!expansion.reason.empty()) {
    return core::fail("provider: the requested requirements cannot be resolved: {}", expansion.reason);
  }
  deps.insert(deps.end(), expansion.deps.begin(), expansion.deps.end());
  recordExtraRequests(Package{}, version::Version(), deps);
  if (yank_) yank_->RecordDecided(Package{}, options_.RootVersion, deps);
  return deps;
}

core::Result<Provider::Expansion> Provider::expandRootRequirements() {
  Expansion out;
  const std::vector<std::string> no_extras;
  for (const Requirement& r : options_.Requirements) {
    // Requirements are expanded one at a time, so the first one with a reason stops the root; one
    // with a URL always takes this path.
    if (!hasArbitraryEquality(r)) {
      CORE_ASSIGN_OR_RETURN(Expansion one, expandRequirements({r}, no_extras));
      if (!one.reason.empty()) return one;
      out.deps.insert(out.deps.end(), one.deps.begin(), one.deps.end());
      continue;
    }
    // "===" has no version-set equivalent: the published versions it accepts
    // stand in, each without the local variants that its text does not match.
    // When it accepts none, every published version is kept out.
    if (!r.Marker.Evaluate(options_.Environment, no_extras)) continue;
    const std::string name = pypkg::extras::Normalize(r.Name);
    CORE_ASSIGN_OR_RETURN(const std::vector<version::Version>* ranked, rankedVersions(Project(name)));
    Set published;
    Set allowed;
    for (const version::Version& v : *ranked) {
      // Exactly keeps a version's local variants in the set and Only does not, which is how
      // published and allowed differ.
      published = published.Union(pep440set::Exactly(v));
      if (satisfiesAll(r, v)) allowed = allowed.Union(pep440set::Only(v));
    }
    if (allowed.IsEmpty()) {
      allowed = published.Complement();
      // A note against the root, with a zero version and an empty kind; the root still depends on
      // the complement set.
      record(Package{}, version::Version(),
             fmt::format(
                 "no published version of {} is string-equal to {} (=== compares the version text exactly, "
                 "as pip does)",
                 name, core::quote(r.String())),
             "", false);
    }
    addWithExtras(out.deps, name, r.Extras, allowed);
  }
  return out;
}

core::Result<Provider::Expansion> Provider::expandRequirements(const std::vector<Requirement>& requirements,
                                                               std::span<const std::string> extras) const {
  Expansion out;
  for (const Requirement& r : requirements) {
    // Markers are evaluated with the extras given, so a release's extra requirements count only
    // for that extra's package.
    if (!r.Marker.Evaluate(options_.Environment, extras)) continue;
    // A direct reference makes the whole release unusable, dropping whatever was gathered before
    // it.
    if (!r.URL.empty()) {
      out.reason = fmt::format(
          "it requires {} from the direct reference {}, which cannot be resolved against an index", r.Name,
          r.URL);
      return out;
    }
    auto allowed = pep440set::FromSpecifiers(r.Specifiers);
    if (!allowed) {
      // Only a missing set equivalent becomes a reason; any other conversion error fails the
      // solve.
      if (core::is(allowed.error(), pep440set::ErrNoSetEquivalent())) {
        out.reason = fmt::format("its requirement {} has no version-set equivalent", core::quote(r.String()));
        return out;
      }
      return core::fail(core::wrapf(allowed.error(), "provider: requirement {}: {}", core::quote(r.String()),
                                    allowed.error()));
    }
    addWithExtras(out.deps, pypkg::extras::Normalize(r.Name), r.Extras, *allowed);
  }
  return out;
}

core::Result<Provider::Expansion> Provider::projectDependencies(const Package& package,
                                                                const version::Version& v) {
  CORE_ASSIGN_OR_RETURN(MetadataAnswer answer, metadata(package, v));
  if (!answer.meta) return Expansion{{}, std::move(answer.reason)};
  CORE_ASSIGN_OR_RETURN(Expansion expansion, dependenciesFrom(package, v, *answer.meta));
  // Pins and the permit are learned only from releases that expanded without a reason.
  if (yank_ && expansion.reason.empty()) {
    yank_->Discover(package, v, *answer.meta, options_.Environment);
    // A yanked release exempted by a root pin needs no permit; the permit, if any, is appended
    // after the other dependencies.
    const bool guarded = answer.meta->Yanked && !yankExempt(package, v);
    if (auto permit = yank_->PermitDependency(package, v, guarded))
      expansion.deps.push_back(*std::move(permit));
  }
  return expansion;
}

core::Result<Provider::Expansion> Provider::dependenciesFrom(const Package& package,
                                                             const version::Version& v,
                                                             const index::PackageMetadata& meta) {
  // An undeclared extra is noted, but the release stays usable: its extra package then depends
  // only on its base version.
  if (!package.Extra.empty() && !declaresExtra(meta, package.Extra)) {
    undeclared_extras_.add(joinKey({package.Name, v.String(), package.Extra}),
                           UndeclaredExtra{package.Name, v, package.Extra});
  }
  CORE_ASSIGN_OR_RETURN(Expansion expansion, releaseDependencies(package, v, meta));
  if (!expansion.reason.empty()) return expansion;
  recordExtraRequests(package, v, expansion.deps);
  // Only the base package reads Requires-Python, and this note is recorded with Offered true, so
  // it describes an offered release rather than refusing it.
  if (package.Extra.empty() && meta.RequiresPythonUnreadable) {
    record(package, v,
           "its Requires-Python " + core::quote(meta.RequiresPythonRaw) +
               " could not be parsed, so the interpreter is left unconstrained",
           "", true);
  }
  return expansion;
}

core::Result<Provider::Expansion> Provider::releaseDependencies(const Package& package,
                                                                const version::Version& v,
                                                                const index::PackageMetadata& meta) const {
  std::optional<Dependency> first;
  std::vector<Requirement> requirements;
  std::vector<std::string> extras;
  // An extra package ties itself to exactly this version of its base project, so both are decided
  // together.
  if (!package.Extra.empty()) {
    if (declaresExtra(meta, package.Extra)) {
      // The requirements that this extra adds: those that hold with it and not without.
      extras.push_back(package.Extra);
      const std::vector<std::string> none;
      // For example, "foo; extra == 'x'" holds only with x and is added; an unmarked "bar" holds
      // both ways and is left to the base package.
      for (const Requirement& r : meta.RequiresDist) {
        if (r.Marker.Evaluate(options_.Environment, extras) &&
            !r.Marker.Evaluate(options_.Environment, none)) {
          requirements.push_back(r);
        }
      }
    }
    first = Dependency{Project(package.Name), pep440set::Only(v), {}};
  } else {
    // An empty Requires-Python adds no interpreter dependency.
    if (const std::string python = meta.RequiresPython.String(); !python.empty()) {
      auto allowed = pep440set::FromSpecifiers(meta.RequiresPython);
      if (!allowed) {
        if (core::is(allowed.error(), pep440set::ErrNoSetEquivalent())) {
          return Expansion{
              {}, fmt::format("its Requires-Python {} has no version-set equivalent", core::quote(python))};
        }
        return Expansion{{},
                         fmt::format("its Requires-Python {} could not be converted: {}", core::quote(python),
                                     allowed.error())};
      }
      first = Dependency{Python(), *std::move(allowed), {}};
    }
    requirements = meta.RequiresDist;
  }
  CORE_ASSIGN_OR_RETURN(Expansion expansion, expandRequirements(requirements, extras));
  if (!expansion.reason.empty()) return expansion;
  // The base or interpreter dependency is placed before the requirements.
  if (first) expansion.deps.insert(expansion.deps.begin(), *std::move(first));
  return expansion;
}

// Empty reasons are dropped. The key includes the reason, so one release may keep several records
// with different reasons, while a repeated one is kept once.
void Provider::record(const Package& package, const version::Version& v, std::string reason,
                      std::string_view kind, bool offered) {
  if (reason.empty()) return;
  std::string key = joinKey({package.String(), v.String(), reason});
  unusable_.add(std::move(key),
                provider::Unusable{package, v, std::move(reason), std::string(kind), offered});
}

// Only project dependencies that name an extra are recorded, once per requester, version, project
// and extra.
void Provider::recordExtraRequests(const Package& requester, const version::Version& v,
                                   const std::vector<Dependency>& deps) {
  for (const Dependency& d : deps) {
    if (d.Package.Kind != Package::kProject || d.Package.Extra.empty()) continue;
    extra_requests_.add(joinKey({requester.String(), v.String(), d.Package.Name, d.Package.Extra}),
                        ExtraRequest{requester, v, d.Package.Name, d.Package.Extra});
  }
}

}  // namespace pyresolver::provider
