// The provider's side of the yank rounds: when another solve is needed, which
// yanked releases a solution uses on whose pin, and how permit packages read in
// a failure report.

#include <algorithm>
#include <cstdint>
#include <deque>

#include <absl/container/node_hash_map.h>
#include <fmt/format.h>

#include "internal/yank_state.hpp"
#include "pyresolver/provider/provider.hpp"

namespace pyresolver::provider {
namespace {

// The two virtual kinds added by the yank rounds. DescribePermit returns nullopt for every other
// kind.
bool isPermit(const Package& p) {
  return p.Kind == Package::kExactPinPermit || p.Kind == Package::kRequirementPermit;
}

// Whether the interpreter dependency among `deps`, if any, allows `python`.
bool runsOn(const std::vector<Dependency>& deps, const pypkg::version::Version& python) {
  // none_of over a range with no interpreter dependency is true, so such a release runs on any
  // interpreter.
  return std::none_of(deps.begin(), deps.end(), [&](const Dependency& d) {
    return d.Package.Kind == Package::kPython && !d.Allowed.Contains(python);
  });
}

}  // namespace

Provider::~Provider() = default;

// For example, ("p", "2.0") gives "every exact pin on p 2.0" and "no other package pins p 2.0".
// The requirement kind adds "[extra]" only when an extra is set.
std::optional<VirtualPhraseTexts> VirtualPhrases(std::uint8_t kind, std::string_view name,
                                                 std::string_view extra, std::string_view permit_version) {
  if (kind == Package::kExactPinPermit) {
    return VirtualPhraseTexts{fmt::format("every exact pin on {} {}", name, permit_version),
                              fmt::format("no other package pins {} {}", name, permit_version)};
  }
  if (kind == Package::kRequirementPermit) {
    const std::string target = extra.empty() ? std::string(name) : fmt::format("{}[{}]", name, extra);
    return VirtualPhraseTexts{"every requirement on " + target, "nothing else requires " + target};
  }
  return std::nullopt;
}

bool Provider::IsFallback() const {
  // A Provider without yank state is never a fallback.
  return yank_ && yank_->fallback;
}

// A null solution marks a failed round. The state is copied into the next round, and pins are
// learned into it; a failure also walks every release reachable from the root. Any new knowledge
// clears the bans. Unjustified yank choices are banned, or the next round falls back when nothing
// can be banned. A justified round that learned nothing ends the rounds.
core::Result<Provider::NextRound> Provider::NextSolve(
    const absl::flat_hash_map<Package, Set>* solution) const {
  // Without yank state there is one solve, and it counts as justified.
  if (!yank_) return NextRound{nullptr, true};
  std::optional<Justification> walk;
  if (solution != nullptr) {
    walk = yank_->Validate(*solution, [&](std::string_view name, const pypkg::version::Version& v) {
      return yankExempt(Project(std::string(name)), v);
    });
  }
  // A failed round has no choices to check, so it counts as justified.
  const bool justified = !walk || walk->unjustified.empty();
  if (yank_->fallback) return NextRound{nullptr, justified};

  auto next = std::make_unique<YankState>(yank_->Next());
  bool changed = yank_->LearnPins(*next);
  WalkedReleases walked;
  if (solution == nullptr) {
    // A failed round can end before the package that pins a yanked release it
    // refused, or a package on the way to it, is decided; the order of the
    // roots would then decide what is learned. Every release within reach of
    // the root counts instead.
    CORE_ASSIGN_OR_RETURN(walked, walkReleases());
    changed = yank_->LearnPins(walked.pins, *next) || changed;
  }
  changed = yank_->LearnRequirers(walked, *next) || changed;
  if (changed) next->ForgetBans();
  // An unjustified result implies walk was set, which implies solution is non-null, so both
  // dereferences are valid.
  if (!justified && !yank_->DenyUnjustified(*solution, *walk, *next)) next->fallback = true;
  if (justified && !changed) return NextRound{nullptr, true};

  next->round = yank_->round + 1;
  // The round counter caps the rounds. With a FallbackRound of 3, round 3 and every later round is
  // a fallback.
  if (next->round >= options_.FallbackRound) next->fallback = true;
  // The next provider gets this provider's ctx_, index_, options_ and ranked_, with the new state.
  return NextRound{std::unique_ptr<Provider>(new Provider(ctx_, index_, options_, ranked_, std::move(next))),
                   justified};
}

// Walks breadth-first from the root's decided dependencies. A release is skipped when its metadata
// is missing, its wheel tags reject it, its expansion is refused, or it cannot run on the target
// interpreter. It collects exact pins on names that SawYanked, and for each required project the
// indices of the releases that require it.
core::Result<WalkedReleases> Provider::walkReleases() const {
  WalkedReleases out;
  // Returns an empty walk unless yank_starved_ is set.
  if (!yank_starved_) return out;
  const std::vector<Dependency>* root = yank_->DecidedDependencies(YankNode{Package{}, options_.RootVersion});
  if (root == nullptr) return out;
  // Each release is read once, in the order it is first allowed.
  absl::node_hash_map<Package, std::vector<bool>> queued;  // by ranked position
  std::deque<std::pair<const Package*, const pypkg::version::Version*>> todo;
  const auto queueAllowed = [&](const Dependency& dep) -> core::Status {
    if (dep.Package.Kind != Package::kProject) return {};
    CORE_ASSIGN_OR_RETURN(const std::vector<pypkg::version::Version>* ranked, rankedVersions(dep.Package));
    auto& [package, flags] = *queued.try_emplace(dep.Package).first;
    // Resizing keeps the flags already set, so a release allowed by several dependencies is queued
    // once.
    flags.resize(ranked->size());
    for (std::size_t i = 0; i < ranked->size(); ++i) {
      if (flags[i] || !dep.Allowed.Contains((*ranked)[i])) continue;
      flags[i] = true;
      todo.emplace_back(&package, &(*ranked)[i]);
    }
    return {};
  };
  for (const Dependency& dep : *root) CORE_TRY(queueAllowed(dep));
  for (; !todo.empty(); todo.pop_front()) {
    const auto [package, v] = todo.front();
    CORE_ASSIGN_OR_RETURN(const MetadataAnswer answer, metadata(*package, *v));
    if (!answer.meta || rejectedForWheelTags(*answer.meta)) continue;
    CORE_ASSIGN_OR_RETURN(const Expansion expansion, releaseDependencies(*package, *v, *answer.meta));
    if (!expansion.reason.empty() || !runsOn(expansion.deps, options_.PythonVersion)) continue;
    for (SeenPin& pin : exactPins(*package, *v, *answer.meta, options_.Environment)) {
      if (yank_->SawYanked(pin.name)) out.pins.push_back(std::move(pin));
    }
    // The release's index in out.releases, recorded against each project it requires.
    const auto release = static_cast<std::uint32_t>(out.releases.size());
    out.releases.push_back({*package, *v});
    for (const Dependency& dep : expansion.deps) {
      if (dep.Package.Kind != Package::kProject) continue;
      out.requirers[dep.Package].push_back(release);
      CORE_TRY(queueAllowed(dep));
    }
  }
  return out;
}

// Considers only base projects whose chosen version was offered while yanked. A root exemption
// yields an entry with the empty Package as requester. Each known pinner adds an entry when the
// solution chose exactly that pinner's version.
std::vector<YankPin> Provider::YankPins(const absl::flat_hash_map<Package, Set>& solution) const {
  std::vector<YankPin> out;
  for (const auto& [package, set] : solution) {
    if (package.Kind != Package::kProject || !package.Extra.empty()) continue;
    const std::optional<pypkg::version::Version> v = set.Singleton();
    if (!v || !yanked_offered_.contains(std::pair(package.Name, v->String()))) continue;
    if (yankExempt(package, *v)) out.push_back({package.Name, *v, Package{}, {}});
    if (!yank_) continue;
    const YankState::Nodes* pinners = yank_->Known(package.Name, *v);
    if (pinners == nullptr) continue;
    for (const YankNode& n : *pinners) {
      const auto at = solution.find(n.pkg);
      const std::optional<pypkg::version::Version> pinned =
          at == solution.end() ? std::nullopt : at->second.Singleton();
      if (pinned && pinned->Equal(n.ver)) out.push_back({package.Name, *v, n.pkg, n.ver});
    }
  }
  return out;
}

// Matching entries are joined with " or ", for example "from a 1.0". An empty result, which
// includes every case without yank state, sets None instead.
std::optional<PermitDescription> Provider::DescribePermit(const Package& package, const Set& set) const {
  if (!isPermit(package)) return std::nullopt;
  const std::vector<std::string> texts = yank_ ? yank_->EntriesIn(package, set) : std::vector<std::string>();
  if (texts.empty()) return PermitDescription{{}, true};
  return PermitDescription{fmt::format("from {}", fmt::join(texts, " or ")), false};
}

}  // namespace pyresolver::provider
