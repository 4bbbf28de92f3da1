#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "context/context.hpp"
#include "core/error.hpp"
#include "pubgrub/report.hpp"
#include "pyresolver/candidate/candidate.hpp"
#include "pyresolver/index/metadata_index.hpp"
#include "pyresolver/provider/provider.hpp"
#include "python-packaging/marker/marker.hpp"
#include "python-packaging/requirement/requirement.hpp"
#include "python-packaging/version/version.hpp"

// The entry of Python resolution: one version for every project that a list of
// root requirements needs, for one target interpreter and platform, from one
// metadata index. Yanked releases are used only where an exact pin asks for
// them; a failure is explained in numbered sentences with notes on the
// releases that were refused.
namespace pyresolver::resolver {

using index::PackageName;
struct Options {
  // The target's marker environment; its python_full_version must be set and
  // agree with PythonVersion.
  pypkg::marker::Environment Environment;
  pypkg::version::Version PythonVersion;
  std::shared_ptr<const candidate::Policy> Policy;  // null: newest first
  // Projects whose pre-releases rank with final releases, besides those the
  // root requirements ask pre-releases of.
  std::vector<std::string> Prereleases;
  // Round limit of each solve: 0 means 10000, a negative value no limit.
  int MaxRounds = 0;
  std::optional<provider::WheelTagFilter> WheelTags;
  // Lets exact pins of other packages justify yanked releases.
  bool YankExemptTransitivePins = false;
};

// Who asked for something: the root requirements or a package version of the resolution.
struct Requester {
  bool Root = false;
  PackageName Package;              // empty for the root
  pypkg::version::Version Version;  // zero for the root

  // "" for the root, else "name@version".
  std::string SortKey() const;
  bool operator==(const Requester& other) const;
};

// An extra asked of a release that does not declare it.
struct MissingExtra {
  PackageName Package;
  pypkg::version::Version Version;  // the chosen version
  std::string Extra;
  Requester RequestedBy;
};

// A yanked release in use because an exact pin asks for it.
struct YankedPin {
  PackageName Package;
  pypkg::version::Version Version;
  Requester RequestedBy;
};

struct Resolution {
  std::map<PackageName, pypkg::version::Version> Pinned;
  // Every pinned name once: in decision order, then the rest by name.
  std::vector<PackageName> Order;
  // The declared extras in use per project, ascending; none for projects without.
  std::map<PackageName, std::vector<std::string>> Extras;
  std::vector<provider::Unusable> Unusable;
  std::vector<MissingExtra> MissingExtras;
  std::vector<YankedPin> YankedPins;
};

// A proof that the root requirements cannot be satisfied, in words.
struct ResolutionError {
  std::optional<pubgrub::Report<provider::Package, provider::Set>> Report;
  std::vector<provider::Unusable> Unusable;  // of the provider of the failed round
  core::Error cause;                         // the solver's error, carrying the proof
  bool rootPinHint = false;                  // word yanked-release notes for transitive pins

  // The report, then an empty line and a note per refused release it speaks of.
  std::string Error() const;
};

// The ResolutionError anywhere in an error chain; null when there is none.
const ResolutionError* AsResolutionError(const core::Error& err);

// "resolver: no resolution justifies its transitive yank pins".
const core::Error& ErrNoJustifiedResolution();

// Resolves the root requirements over the index for the target of `options`.
// A proven failure carries a ResolutionError (whose message is its text) and
// the solver's proof; every other failure is the error of the component that met it.
core::Result<Resolution> Resolve(const context::Context& ctx,
                                 std::span<const pypkg::requirement::Requirement> root,
                                 const index::MetadataIndex& index, Options options);

// Every question the solver asked the provider in each round of a resolution,
// the provider's answer and the round's outcome, in order. The solver's only
// input beyond the root is those answers, so another target whose provider
// gives the same answers to the same questions reaches the same outcomes round
// by round.
class Transcript;

struct RecordedResolution {
  core::Result<Resolution> resolution;
  // Null when a question failed to get an answer: then the record is not whole.
  std::shared_ptr<const Transcript> transcript;
};

// Resolve, keeping the transcript of its rounds.
RecordedResolution ResolveRecorded(const context::Context& ctx,
                                   std::span<const pypkg::requirement::Requirement> root,
                                   const index::MetadataIndex& index, Options options);

// What Resolve gives for `options` when the provider built for them answers
// every question of `transcript` exactly as recorded: the recorded outcomes,
// with everything the provider itself tells (passed-over releases and their
// reasons, missing extras, yanked pins, the words of a failure) from this
// target's provider. None when any answer differs, or the rounds go on past
// the recorded ones: then only a full Resolve tells.
std::optional<core::Result<Resolution>> Replay(const context::Context& ctx,
                                               std::span<const pypkg::requirement::Requirement> root,
                                               const index::MetadataIndex& index, Options options,
                                               const Transcript& transcript);

}  // namespace pyresolver::resolver
