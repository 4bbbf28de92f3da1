/*
 * Resolve checks the options, builds provider options from the root requirements, and runs solves
 * in rounds over a provider until the provider stops offering a next round, then builds a
 * Resolution from the last justified solution. runRounds is shared by Resolve, ResolveRecorded and
 * Replay, which differ only in the RoundSolver they pass: a direct solve, a solve through a
 * RecordingProvider that fills a Transcript, or a replay that asks the live provider each recorded
 * question and reuses the recorded outcome. build turns a pubgrub Solution into pins, extras,
 * order, missing extras and yanked pins from what the provider gathered during the solve. A failed
 * round continues only when explain reads it as a proof; any other error is returned as it is.
 */
#include <algorithm>
#include <functional>
#include <tuple>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include "core/text.hpp"
#include "internal/explain.hpp"
#include "internal/rounds.hpp"
#include "pubgrub/solver.hpp"
#include "pyresolver/resolver/resolver.hpp"
#include "python-packaging/pep440set/set.hpp"

namespace pyresolver::resolver {
namespace {

namespace pep440set = pypkg::pep440set;
using pypkg::version::Version;
using Solution = pubgrub::Solution<Package, Set>;

// Used when Options.MaxRounds is 0; any other value, including a negative one, is passed through
// unchanged.
constexpr int kDefaultMaxRounds = 10000;

// The version of the synthetic root package, parsed once as a function-local static; the
// dereference relies on "0" parsing.
const Version& rootVersion() {
  static const Version v = *pypkg::version::Parse("0");
  return v;
}

// Three checks in order: python_full_version is present, it parses, and it equals PythonVersion
// (e.g. 3.11 against 3.12 fails). Resolve and the other entry points reach the provider only after
// this passes.
core::Status validate(const Options& options) {
  const std::string& full = options.Environment.PythonFullVersion;
  if (full.empty()) {
    return core::fail(
        "resolver: Options.Environment has no python_full_version, so it cannot be checked against "
        "Options.PythonVersion; build it with marker.EnvironmentFromTarget rather than as a struct literal");
  }
  auto parsed = pypkg::version::Parse(full);
  if (!parsed) {
    return core::fail(core::wrapf(parsed.error(), "resolver: Options.Environment python_full_version {}: {}",
                                  core::quote(full), parsed.error()));
  }
  if (!parsed->Equal(options.PythonVersion)) {
    return core::fail(
        "resolver: Options.PythonVersion is {} but Options.Environment's python_full_version is {}; a "
        "resolution "
        "targeting one interpreter while evaluating markers for another is wrong in a way nothing later "
        "reports",
        options.PythonVersion.String(), parsed->String());
  }
  return {};
}

// The name, NUL, the version text, NUL, the extra.
std::string undeclaredKey(std::string_view name, const Version& v, std::string_view extra) {
  // NUL separators keep the three parts apart, so ("a", 1.0, "x") becomes "a\0" "1.0\0" "x" and
  // cannot collide with another triple as long as no part contains a NUL.
  std::string key(name);
  key += '\0';
  key += v.String();
  key += '\0';
  key += extra;
  return key;
}

// Duplicate undeclared records collapse into one key; the set serves membership tests in
// filterUndeclaredExtras and missingExtras.
absl::flat_hash_set<std::string> undeclaredKeys(const std::vector<provider::UndeclaredExtra>& undeclared) {
  absl::flat_hash_set<std::string> keys;
  for (const provider::UndeclaredExtra& u : undeclared)
    keys.insert(undeclaredKey(u.Package, u.Version, u.Extra));
  return keys;
}

// Only project packages produce pins; the root and other kinds are skipped. Each decided set must
// be a single version, and every package sharing a name (one per extra) must decide the same
// version, or the whole collapse fails.
core::Result<Resolution> collapse(const Solution& solution) {
  Resolution out;
  for (const auto& [package, set] : solution.Selected) {
    if (package.Kind != Package::kProject) continue;
    const std::optional<Version> v = set.Singleton();
    if (!v) {
      return core::fail("resolver: {} was decided as {}, which is not a single version", package.String(),
                        set.String());
    }
    // try_emplace keeps the first version seen for the name, so a later extra variant of the same
    // project is checked against it rather than overwriting it.
    const auto [held, inserted] = out.Pinned.try_emplace(package.Name, *v);
    if (!inserted && !held->second.Equal(*v)) {
      return core::fail("resolver: {} resolved to both {} and {}", package.Name, held->second.String(),
                        v->String());
    }
    if (package.Extra.empty()) continue;
    std::vector<std::string>& extras = out.Extras[package.Name];
    if (std::find(extras.begin(), extras.end(), package.Extra) == extras.end())
      extras.push_back(package.Extra);
  }
  // Sorting makes Extras independent of the iteration order of Selected.
  for (auto& [name, extras] : out.Extras) std::sort(extras.begin(), extras.end());
  absl::flat_hash_set<PackageName> listed;
  // Order follows the solver's decision order, taking only the first appearance of each project
  // name.
  for (const Package& package : solution.Order) {
    if (package.Kind == Package::kProject && listed.insert(package.Name).second)
      out.Order.push_back(package.Name);
  }
  // Pinned is ordered by name, so the rest follow in ascending byte order.
  for (const auto& [name, v] : out.Pinned) {
    if (listed.insert(name).second) out.Order.push_back(name);
  }
  return out;
}

// Drops the extras in use that the pinned release does not declare.
void filterUndeclaredExtras(Resolution& r, const std::vector<provider::UndeclaredExtra>& undeclared) {
  if (undeclared.empty()) return;
  const absl::flat_hash_set<std::string> keys = undeclaredKeys(undeclared);
  for (auto it = r.Extras.begin(); it != r.Extras.end();) {
    const auto pinned = r.Pinned.find(it->first);
    if (pinned != r.Pinned.end()) {
      std::erase_if(it->second, [&](const std::string& extra) {
        return keys.contains(undeclaredKey(it->first, pinned->second, extra));
      });
    }
    // An entry whose extras were all undeclared is erased, so Extras never keeps an empty list;
    // erase returns the following iterator.
    it = it->second.empty() ? r.Extras.erase(it) : std::next(it);
  }
}

// The requester of an extra request when it belongs to the resolution.
std::optional<Requester> requesterIn(const Resolution& r, const provider::ExtraRequest& request) {
  // The root always counts. A project counts only when it is pinned at the version the request
  // came from, and, if the request came from one of its extras, that extra survived filtering. Any
  // other package kind does not count.
  const Package& who = request.Requester;
  if (who.Kind == Package::kRoot) return Requester{true, {}, {}};
  if (who.Kind != Package::kProject) return std::nullopt;
  const auto pinned = r.Pinned.find(who.Name);
  if (pinned == r.Pinned.end() || !pinned->second.Equal(request.RequesterVersion)) return std::nullopt;
  if (!who.Extra.empty()) {
    const auto extras = r.Extras.find(who.Name);
    if (extras == r.Extras.end() ||
        std::find(extras->second.begin(), extras->second.end(), who.Extra) == extras->second.end()) {
      return std::nullopt;
    }
  }
  return Requester{false, who.Name, request.RequesterVersion};
}

std::vector<MissingExtra> missingExtras(const Resolution& r,
                                        const std::vector<provider::ExtraRequest>& requests,
                                        const std::vector<provider::UndeclaredExtra>& undeclared) {
  // A request is reported only when its requester is in the resolution and the pinned release of
  // the requested package is recorded as not declaring that extra.
  const absl::flat_hash_set<std::string> keys = undeclaredKeys(undeclared);
  std::vector<MissingExtra> out;
  for (const provider::ExtraRequest& request : requests) {
    std::optional<Requester> requester = requesterIn(r, request);
    if (!requester) continue;
    const auto pinned = r.Pinned.find(request.Package);
    if (pinned == r.Pinned.end() ||
        !keys.contains(undeclaredKey(request.Package, pinned->second, request.Extra))) {
      continue;
    }
    out.push_back({request.Package, pinned->second, request.Extra, *std::move(requester)});
  }
  std::stable_sort(out.begin(), out.end(), [](const MissingExtra& a, const MissingExtra& b) {
    return std::tuple(a.Package, a.Extra, a.RequestedBy.SortKey()) <
           std::tuple(b.Package, b.Extra, b.RequestedBy.SortKey());
  });
  // unique removes only adjacent duplicates, which is why the list is sorted first.
  out.erase(std::unique(out.begin(), out.end(),
                        [](const MissingExtra& a, const MissingExtra& b) {
                          return a.Package == b.Package && a.Version.Equal(b.Version) && a.Extra == b.Extra &&
                                 a.RequestedBy == b.RequestedBy;
                        }),
            out.end());
  return out;
}

// Each provider pin becomes a YankedPin whose requester is the root or the project name and
// version that asked for it.
std::vector<YankedPin> yankedPins(const std::vector<provider::YankPin>& pins) {
  std::vector<YankedPin> out;
  for (const provider::YankPin& pin : pins) {
    const bool root = pin.Requester.Kind == Package::kRoot;
    out.push_back(
        {pin.Package, pin.Version,
         root ? Requester{true, {}, {}} : Requester{false, pin.Requester.Name, pin.RequesterVersion}});
  }
  const auto key = [](const YankedPin& p) { return std::pair(p.Package, p.RequestedBy.SortKey()); };
  std::stable_sort(out.begin(), out.end(),
                   [&](const YankedPin& a, const YankedPin& b) { return key(a) < key(b); });
  // The key ignores the version, so two entries for one package and one requester collapse to
  // whichever came first after the stable sort.
  out.erase(std::unique(out.begin(), out.end(),
                        [&](const YankedPin& a, const YankedPin& b) { return key(a) == key(b); }),
            out.end());
  return out;
}

// The order matters: extras are filtered before missingExtras runs, so requesterIn sees only
// extras that survived, and a requester whose own extra was undeclared does not count.
core::Result<Resolution> build(const Solution& solution, const provider::Provider& p) {
  CORE_ASSIGN_OR_RETURN(Resolution out, collapse(solution));
  out.Unusable = p.Unusable();
  filterUndeclaredExtras(out, p.UndeclaredExtras());
  out.MissingExtras = missingExtras(out, p.ExtraRequests(), p.UndeclaredExtras());
  out.YankedPins = yankedPins(p.YankPins(solution.Selected));
  return out;
}

// The text and the cause are taken out before e is moved into the shared detail, so neither is
// read from a moved-from object.
core::Error asError(ResolutionError e) {
  std::string text = e.Error();
  core::Error cause = e.cause;
  return core::Error::withDetail(std::move(text), std::make_shared<const ResolutionError>(std::move(e)),
                                 std::move(cause));
}

}  // namespace

std::string Requester::SortKey() const {
  return Root ? std::string() : Package + "@" + Version.String();
}

bool Requester::operator==(const Requester& other) const {
  return Root == other.Root && Package == other.Package && Version.Equal(other.Version);
}

const core::Error& ErrNoJustifiedResolution() {
  static const core::Error err("resolver: no resolution justifies its transitive yank pins");
  return err;
}

// Holds each round's provider questions with their answers and the round's outcome, so Replay can
// rebuild a resolution without solving again.
class Transcript {
 public:
  // One call of the solver to the provider and the answer it got.
  struct Call {
    Package package;
    Set set;  // the allowed set asked about (Candidates) or the version decided (Dependencies)
    std::optional<pubgrub::Candidate<Set>> candidate;  // the answer of a Candidates call
    std::vector<provider::Dependency> dependencies;    // the answer of a Dependencies call
  };
  struct Round {
    // In the order the solver asked them, minus the repeated candidate questions RecordingProvider
    // skips.
    std::vector<Call> calls;
    core::Result<Solution> solved;  // the solution, or the solver's proof of failure
  };
  // One entry per solve, in the order runRounds ran them.
  std::vector<Round> rounds;
};

namespace {

using Call = Transcript::Call;

bool sameCandidate(const pubgrub::Candidate<Set>& a, const pubgrub::Candidate<Set>& b) {
  return a.found == b.found && a.rank == b.rank && a.best.Equal(b.best);
}

// ranges::equal also requires the same length and order, so a reordered dependency list counts as
// different.
bool sameDependencies(const std::vector<provider::Dependency>& a,
                      const std::vector<provider::Dependency>& b) {
  return std::ranges::equal(a, b, [](const provider::Dependency& x, const provider::Dependency& y) {
    return x.Package == y.Package && x.Allowed.Equal(y.Allowed) && x.Depender.Equal(y.Depender);
  });
}

// Passes every call on to the provider and records it with its answer, and
// whether any call failed (then the record is not the whole story). A
// project's candidates asked again with the set it was last asked with are
// not recorded: the provider's verdict on a version never changes within a
// solve, so the answer is the same and tells nothing new.
class RecordingProvider final : public pubgrub::Provider<Package, Set> {
 public:
  // Holds references only: the provider and the round's call list must outlive the recorder.
  RecordingProvider(provider::Provider& inner, std::vector<Call>& calls) : inner_(inner), calls_(calls) {}

  bool Failed() const { return failed_; }

  core::Result<pubgrub::Candidate<Set>> Candidates(const Package& package, const Set& allowed) override {
    auto answer = inner_.Candidates(package, allowed);
    // A failed answer is not recorded; Failed() then tells ResolveRecorded to discard the whole
    // transcript.
    if (!answer) {
      failed_ = true;
      return answer;
    }
    if (package.Kind == Package::kProject) {
      // Asked about a with S, then S', then S again: three records; S twice in a row: one. Only
      // project packages are deduplicated this way.
      const auto [last, added] = last_asked_.try_emplace(package, allowed);
      if (!added && last->second.Equal(allowed)) return answer;
      last->second = allowed;
    }
    calls_.push_back({package, allowed, *answer, {}});
    return answer;
  }

  core::Result<std::vector<provider::Dependency>> Dependencies(const Package& package,
                                                               const Set& decided) override {
    auto answer = inner_.Dependencies(package, decided);
    if (answer) {
      // Every successful Dependencies answer is recorded, repeats included.
      calls_.push_back({package, decided, std::nullopt, *answer});
    } else {
      failed_ = true;
    }
    return answer;
  }

 private:
  provider::Provider& inner_;
  std::vector<Call>& calls_;
  absl::flat_hash_map<Package, Set> last_asked_;
  bool failed_ = false;
};

// Asks the provider every recorded question in order; whether each answer is the recorded one.
bool answersAsRecorded(provider::Provider& p, const std::vector<Call>& calls) {
  // A recorded candidate marks a Candidates call, since Dependencies calls store none; the first
  // failed or differing answer ends the check.
  for (const Call& call : calls) {
    if (call.candidate) {
      const auto answer = p.Candidates(call.package, call.set);
      if (!answer || !sameCandidate(*answer, *call.candidate)) return false;
    } else {
      const auto answer = p.Dependencies(call.package, call.set);
      if (!answer || !sameDependencies(*answer, call.dependencies)) return false;
    }
  }
  return true;
}

// One round's solve over the round's provider: a solution or a failure; none
// abandons the rounds.
using RoundSolver = std::function<std::optional<core::Result<Solution>>(provider::Provider&)>;

// The rounds of solves for as long as the yank rounds ask for another; none
// when a round was abandoned.
core::Result<std::optional<Resolution>> runRounds(const context::Context& ctx,
                                                  const index::MetadataIndex& index,
                                                  provider::Options options, const RoundSolver& solve) {
  // Read before options is moved into the provider.
  const bool root_pin_hint = options.YankExemptTransitivePins;
  auto p = std::make_unique<provider::Provider>(ctx, index, std::move(options));

  // The last round whose solution was justified, kept in case later rounds do worse.
  std::unique_ptr<provider::Provider> justified_provider;
  std::optional<Solution> justified_solution;
  while (true) {
    std::optional<core::Result<Solution>> solved = solve(*p);
    if (!solved) return std::nullopt;
    std::optional<ResolutionError> failure;
    provider::Provider::NextRound next;
    // A failed round goes on only when explain turns the error into a ResolutionError; NextSolve
    // then gets no selection, while a solved round passes its selected sets.
    if (!*solved) {
      failure = explain(solved->error(), *p);
      if (!failure) return core::fail(solved->error());
      failure->rootPinHint = root_pin_hint;
      CORE_ASSIGN_OR_RETURN(next, p->NextSolve(nullptr));
    } else {
      CORE_ASSIGN_OR_RETURN(next, p->NextSolve(&(*solved)->Selected));
    }
    // Kept before the end test: a justified round ends the rounds when the next
    // one would only fall back to root pins.
    if (*solved && next.Justified) {
      // The provider moves along with its solution because build later reads its unusable
      // releases, undeclared extras, extra requests and yank pins; p is reassigned below before it
      // is used again.
      justified_provider = std::move(p);
      justified_solution = **std::move(solved);
    }
    // Precedence at the end: a kept justified solution wins, then the last round's proof of
    // failure, then ErrNoJustifiedResolution when neither exists.
    if (next.Next == nullptr || (next.Next->IsFallback() && justified_solution)) {
      if (justified_solution) return build(*justified_solution, *justified_provider);
      if (failure) return core::fail(asError(*std::move(failure)));
      return core::fail(ErrNoJustifiedResolution());
    }
    p = std::move(next.Next);
  }
}

// One solve over `asked`, which passes questions on to `p`.
core::Result<Solution> solveRound(const provider::Provider& p, pubgrub::Provider<Package, Set>& asked,
                                  int max_rounds) {
  // The root is the default Package pinned exactly to the root version; the solver asks `asked`,
  // which may be a recorder wrapping p.
  pubgrub::Solver<Package, Set> solver(Package{}, pep440set::Exactly(p.GetOptions().RootVersion), asked);
  solver.MaxRounds = max_rounds;
  return solver.Solve();
}

int maxRounds(const Options& options) {
  // MaxRounds 0 becomes 10000; a negative value passes through and, per resolveInRounds, removes
  // the limit.
  return options.MaxRounds == 0 ? kDefaultMaxRounds : options.MaxRounds;
}

core::Result<provider::Options> providerOptions(std::span<const pypkg::requirement::Requirement> root,
                                                Options options) {
  // Validation comes first, so a mismatched environment fails before any provider options exist.
  CORE_TRY(validate(options));
  provider::Options po;
  po.Environment = std::move(options.Environment);
  po.PythonVersion = options.PythonVersion;
  po.Policy = std::move(options.Policy);
  // Which prereleases are enabled depends on both the root requirements and the Prereleases
  // option.
  po.Prereleases = candidate::EnabledPrereleases(root, options.Prereleases);
  po.Requirements.assign(root.begin(), root.end());
  po.RootVersion = rootVersion();
  po.WheelTags = std::move(options.WheelTags);
  po.YankExemptTransitivePins = options.YankExemptTransitivePins;
  return po;
}

}  // namespace

core::Result<Resolution> resolveInRounds(const context::Context& ctx, const index::MetadataIndex& index,
                                         provider::Options options, int max_rounds) {
  CORE_ASSIGN_OR_RETURN(std::optional<Resolution> resolution,
                        runRounds(ctx, index, std::move(options), [&](provider::Provider& p) {
                          return std::optional(solveRound(p, p, max_rounds));
                        }));
  return *std::move(resolution);  // a solving round is never abandoned
}

core::Result<Resolution> Resolve(const context::Context& ctx,
                                 std::span<const pypkg::requirement::Requirement> root,
                                 const index::MetadataIndex& index, Options options) {
  // Read before options is moved into providerOptions.
  const int max_rounds = maxRounds(options);
  CORE_ASSIGN_OR_RETURN(provider::Options po, providerOptions(root, std::move(options)));
  return resolveInRounds(ctx, index, std::move(po), max_rounds);
}

RecordedResolution ResolveRecorded(const context::Context& ctx,
                                   std::span<const pypkg::requirement::Requirement> root,
                                   const index::MetadataIndex& index, Options options) {
  const int max_rounds = maxRounds(options);
  auto po = providerOptions(root, std::move(options));
  if (!po) return {core::fail(po.error()), nullptr};
  // Returned even when resolution fails, so a failed resolution can still be replayed, unless a
  // provider call failed.
  auto transcript = std::make_shared<Transcript>();
  bool complete = true;
  // This solver always returns a value, so runRounds never yields an abandoned result here and the
  // dereference below holds.
  auto resolution = runRounds(ctx, index, *std::move(po), [&](provider::Provider& p) {
    Transcript::Round& round = transcript->rounds.emplace_back();
    RecordingProvider recording(p, round.calls);
    round.solved = solveRound(p, recording, max_rounds);
    complete = complete && !recording.Failed();
    return std::optional(round.solved);
  });
  // A transcript missing a failed call could not be replayed faithfully, so none is returned.
  if (!complete) transcript.reset();
  if (!resolution) return {core::fail(resolution.error()), std::move(transcript)};
  return {*std::move(*resolution), std::move(transcript)};
}

// No result means the transcript does not fit: it has too few rounds, or the live provider
// answered a recorded question differently. Errors in the options are still returned as results.
std::optional<core::Result<Resolution>> Replay(const context::Context& ctx,
                                               std::span<const pypkg::requirement::Requirement> root,
                                               const index::MetadataIndex& index, Options options,
                                               const Transcript& transcript) {
  auto po = providerOptions(root, std::move(options));
  if (!po) return core::Result<Resolution>(core::fail(po.error()));
  std::size_t next_round = 0;
  auto resolution = runRounds(ctx, index, *std::move(po),
                              [&](provider::Provider& p) -> std::optional<core::Result<Solution>> {
                                // A call for more rounds than were recorded means the run has gone
                                // its own way.
                                if (next_round == transcript.rounds.size()) return std::nullopt;
                                const Transcript::Round& round = transcript.rounds[next_round++];
                                if (!answersAsRecorded(p, round.calls)) return std::nullopt;
                                // The recorded solution or proof is reused without solving;
                                // runRounds still asks the live provider for the next round.
                                return round.solved;
                              });
  if (!resolution) return core::Result<Resolution>(core::fail(resolution.error()));
  if (!*resolution) return std::nullopt;
  return core::Result<Resolution>(*std::move(*resolution));
}

}  // namespace pyresolver::resolver
