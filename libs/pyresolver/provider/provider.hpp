#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>

#include "context/context.hpp"
#include "core/error.hpp"
#include "pubgrub/solver.hpp"
#include "pyresolver/candidate/candidate.hpp"
#include "pyresolver/index/metadata_index.hpp"
#include "pyresolver/provider/package.hpp"
#include "python-packaging/marker/marker.hpp"
#include "python-packaging/pep440set/set.hpp"
#include "python-packaging/requirement/requirement.hpp"
#include "python-packaging/tags/tags.hpp"

// The PubGrub solver's view of the Python package world for one resolution:
// one metadata index, one target environment and the root requirements, turned
// into packages and PEP 440 version sets. Versions that cannot be installed are
// refused, and why is recorded for the failure explanations.
namespace pyresolver::provider {

using Set = pypkg::pep440set::Set;
using Dependency = pubgrub::Dependency<Package, Set>;

// Why a release was refused, as far as a report tells kinds apart: "yanked",
// "no-distributions", "no-compatible-wheel", "metadata-unavailable", or empty.
using UnusableKind = std::string;
inline constexpr std::string_view kYanked = "yanked";
inline constexpr std::string_view kNoDistributions = "no-distributions";
inline constexpr std::string_view kNoCompatibleWheel = "no-compatible-wheel";
inline constexpr std::string_view kMetadataUnavailable = "metadata-unavailable";

// One of the four named kinds.
bool Reportable(std::string_view kind);

// A release refused (Offered false), or a note on a release offered (Offered true).
struct Unusable {
  provider::Package Package;
  pypkg::version::Version Version;  // zero for the root
  std::string Reason;
  UnusableKind Kind;
  bool Offered = false;
};

// A package version asked for another project's extra.
struct ExtraRequest {
  provider::Package Requester;
  pypkg::version::Version RequesterVersion;  // zero for the root
  index::PackageName Package;
  std::string Extra;
};

// A release asked for an extra it does not declare.
struct UndeclaredExtra {
  index::PackageName Package;
  pypkg::version::Version Version;
  std::string Extra;
};

// Wheel-tag compatibility with the target.
struct WheelTagFilter {
  std::shared_ptr<const pypkg::tags::Matcher> Matcher;
  std::string Target;  // the target's label in messages; may be empty
};

// A yanked release in use because an exact pin asks for it: the root's, or
// that of another package of the solution.
struct YankPin {
  index::PackageName Package;
  pypkg::version::Version Version;
  provider::Package Requester;               // the root, or the pinning package
  pypkg::version::Version RequesterVersion;  // zero for the root
};

// How a permit package's version set reads in a failure report.
struct PermitDescription {
  std::string Text;   // "from " and the matching pinners or requirers joined by " or "
  bool None = false;  // no entry matches
};

// The phrases a failure report uses for every and for no version of a permit.
struct VirtualPhraseTexts {
  std::string Every;
  std::string None;
};

// For kinds 3 and 4; none for any other kind.
std::optional<VirtualPhraseTexts> VirtualPhrases(std::uint8_t kind, std::string_view name,
                                                 std::string_view extra, std::string_view permit_version);

class YankState;
struct WalkedReleases;

struct Options {
  pypkg::marker::Environment Environment;
  pypkg::version::Version PythonVersion;            // the interpreter package's only version
  std::shared_ptr<const candidate::Policy> Policy;  // null: Newest
  candidate::PrereleaseSet Prereleases;
  std::vector<pypkg::requirement::Requirement> Requirements;
  pypkg::version::Version RootVersion;  // zero: "0"
  std::optional<WheelTagFilter> WheelTags;
  // Allows yanked releases that exact pins of other packages justify.
  bool YankExemptTransitivePins = false;
  // The yank round from which only root pins exempt yanked releases; the
  // first solve is round 0. Tests lower it to reach the fall-back round.
  int FallbackRound = 31;
};

class Provider final : public pubgrub::Provider<Package, Set> {
 public:
  // The index must outlive the provider.
  Provider(context::Context ctx, const index::MetadataIndex& index, Options options);
  ~Provider() override;
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  core::Result<pubgrub::Candidate<Set>> Candidates(const Package& package, const Set& allowed) override;
  core::Result<std::vector<Dependency>> Dependencies(const Package& package, const Set& decided) override;

  // What the solve met so far, in recording order, each record once.
  const std::vector<provider::Unusable>& Unusable() const { return unusable_.items; }
  const std::vector<ExtraRequest>& ExtraRequests() const { return extra_requests_.items; }
  const std::vector<UndeclaredExtra>& UndeclaredExtras() const { return undeclared_extras_.items; }
  // Yanked releases offered to the solver, as (name, version text).
  const absl::flat_hash_set<std::pair<std::string, std::string>>& YankedOffered() const {
    return yanked_offered_;
  }

  const Options& GetOptions() const { return options_; }

  // The outcome of one yank round: the provider of the next round, if one is
  // needed, and whether the solution was justified.
  struct NextRound {
    std::unique_ptr<Provider> Next;
    bool Justified = true;
  };
  // After a solve: `solution` is its selection, or null when the solve failed.
  // Without transitive yank pins there is never a next round.
  core::Result<NextRound> NextSolve(const absl::flat_hash_map<Package, Set>* solution) const;
  // Whether the yank state has fallen back to root pins alone.
  bool IsFallback() const;
  // Yanked releases of the solution and the exact pins that ask for them, in no
  // particular order.
  std::vector<YankPin> YankPins(const absl::flat_hash_map<Package, Set>& solution) const;
  // The pinners or requirers of a permit package that lie in `set`; none for
  // any other package.
  std::optional<PermitDescription> DescribePermit(const Package& package, const Set& set) const;

 private:
  using Ranked = absl::node_hash_map<index::PackageName, std::vector<pypkg::version::Version>>;

  // A later yank round: the ranked lists shared, the state frozen here.
  Provider(context::Context ctx, const index::MetadataIndex& index, Options options,
           std::shared_ptr<Ranked> ranked, std::unique_ptr<YankState> yank);

  // A list that keeps the first record of each key.
  template <class T>
  struct Records {
    std::vector<T> items;
    absl::flat_hash_set<std::string> seen;
    void add(std::string key, T item) {
      if (seen.insert(std::move(key)).second) items.push_back(std::move(item));
    }
  };
  // Dependencies, or why a release cannot use them (reason non-empty).
  struct Expansion {
    std::vector<Dependency> deps;
    std::string reason;
  };
  // The index's metadata, or why there is none to use.
  struct MetadataAnswer {
    std::optional<index::PackageMetadata> meta;
    std::string reason;
    UnusableKind kind;
  };

  // Ranked once per resolution: the lists are shared by every round.
  core::Result<const std::vector<pypkg::version::Version>*> rankedVersions(const Package& package) const;
  // After a round that a yanked release may have failed: the exact pins on the
  // yanked releases it considered, and the requirers, of every usable release
  // within reach of the root through the dependencies of any release.
  core::Result<WalkedReleases> walkReleases() const;
  core::Result<bool> usable(const Package& package, const pypkg::version::Version& v);
  core::Result<MetadataAnswer> metadata(const Package& package, const pypkg::version::Version& v) const;
  // The reason a release is refused for its wheel tags; none when it passes.
  std::optional<std::string> rejectedForWheelTags(const index::PackageMetadata& meta) const;
  bool yankExempt(const Package& package, const pypkg::version::Version& v) const;

  core::Result<std::vector<Dependency>> rootDependencies();
  core::Result<Expansion> expandRootRequirements();
  core::Result<Expansion> expandRequirements(const std::vector<pypkg::requirement::Requirement>& requirements,
                                             std::span<const std::string> extras) const;
  core::Result<Expansion> projectDependencies(const Package& package, const pypkg::version::Version& v);
  // The dependencies of a release, recording what a report needs to know of them.
  core::Result<Expansion> dependenciesFrom(const Package& package, const pypkg::version::Version& v,
                                           const index::PackageMetadata& meta);
  core::Result<Expansion> releaseDependencies(const Package& package, const pypkg::version::Version& v,
                                              const index::PackageMetadata& meta) const;

  void record(const Package& package, const pypkg::version::Version& v, std::string reason,
              std::string_view kind, bool offered);
  void recordExtraRequests(const Package& requester, const pypkg::version::Version& v,
                           const std::vector<Dependency>& deps);

  context::Context ctx_;
  const index::MetadataIndex& index_;
  Options options_;
  Records<provider::Unusable> unusable_;
  Records<ExtraRequest> extra_requests_;
  Records<UndeclaredExtra> undeclared_extras_;
  std::shared_ptr<Ranked> ranked_;
  // Whether each ranked version of a package passed `usable`, once asked.
  enum class Verdict : std::uint8_t { kUnknown, kUsable, kRefused };
  absl::flat_hash_map<Package, std::vector<Verdict>> verdicts_;
  struct LastAnswer {
    Set allowed;
    pubgrub::Candidate<Set> answer;
  };
  absl::flat_hash_map<Package, LastAnswer> last_answers_;
  // Some package had no candidate left where a yanked release was refused: only
  // then can a failed round owe its failure to a yank.
  bool yank_starved_ = false;
  bool tag_filter_ = false;
  bool yank_filter_ = false;
  absl::flat_hash_map<index::PackageName, std::vector<pypkg::version::Specifier>> root_yank_pins_;
  absl::flat_hash_set<std::pair<std::string, std::string>> yanked_offered_;
  std::unique_ptr<YankState> yank_;  // only with transitive pins allowed and yanks captured
};

}  // namespace pyresolver::provider
