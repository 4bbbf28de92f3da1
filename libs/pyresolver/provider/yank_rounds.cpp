// The provider's side of the yank rounds: when another solve is needed, which
// yanked releases a solution uses on whose pin, and how permit packages read in
// a failure report.

#include <algorithm>

#include <fmt/format.h>

#include "internal/yank_state.hpp"
#include "pyresolver/provider/provider.hpp"

namespace pyresolver::provider {
namespace {

bool isPermit(const Package& p) {
  return p.Kind == Package::kExactPinPermit || p.Kind == Package::kRequirementPermit;
}

}  // namespace

Provider::~Provider() = default;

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
  return yank_ && yank_->fallback;
}

core::Result<Provider::NextRound> Provider::NextSolve(
    const absl::flat_hash_map<Package, Set>* solution) const {
  if (!yank_) return NextRound{nullptr, true};
  std::optional<Justification> walk;
  if (solution != nullptr) {
    walk = yank_->Validate(*solution, [&](std::string_view name, const pypkg::version::Version& v) {
      return yankExempt(Project(std::string(name)), v);
    });
  }
  const bool justified = !walk || walk->unjustified.empty();
  if (yank_->fallback) return NextRound{nullptr, justified};

  auto next = std::make_unique<YankState>(yank_->Next());
  bool changed = yank_->LearnPins(*next);
  if (solution == nullptr) {
    // A failed round can end before the release that pins a yanked release it
    // refused is decided, and then the root order decides whether the pin is
    // learned: every release of a package the round reached counts.
    CORE_ASSIGN_OR_RETURN(const std::vector<SeenPin> reached, reachedPins());
    changed = yank_->LearnPins(reached, *next) || changed;
  }
  changed = yank_->LearnRequirers(*next) || changed;
  if (changed) next->ForgetBans();
  if (!justified && !yank_->DenyUnjustified(*solution, *walk, *next)) next->fallback = true;
  if (justified && !changed) return NextRound{nullptr, true};

  next->round = yank_->round + 1;
  if (next->round >= options_.FallbackRound) next->fallback = true;
  return NextRound{std::unique_ptr<Provider>(new Provider(ctx_, index_, options_, ranked_, std::move(next))),
                   justified};
}

core::Result<std::vector<SeenPin>> Provider::reachedPins() const {
  std::vector<SeenPin> out;
  if (!yank_->SawYanked()) return out;
  std::vector<const Package*> reached;
  for (const auto& [package, verdicts] : verdicts_) reached.push_back(&package);
  std::sort(reached.begin(), reached.end(),
            [](const Package* a, const Package* b) { return a->String() < b->String(); });
  for (const Package* package : reached) {
    const auto ranked = ranked_->find(package->Name);
    if (ranked == ranked_->end()) continue;
    for (const pypkg::version::Version& v : ranked->second) {
      CORE_ASSIGN_OR_RETURN(MetadataAnswer answer, metadata(*package, v));
      if (!answer.meta) continue;
      for (SeenPin& pin : exactPins(*package, v, *answer.meta, options_.Environment)) {
        if (yank_->SawYanked(pin.name)) out.push_back(std::move(pin));
      }
    }
  }
  return out;
}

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

std::optional<PermitDescription> Provider::DescribePermit(const Package& package, const Set& set) const {
  if (!isPermit(package)) return std::nullopt;
  const std::vector<std::string> texts = yank_ ? yank_->EntriesIn(package, set) : std::vector<std::string>();
  if (texts.empty()) return PermitDescription{{}, true};
  return PermitDescription{fmt::format("from {}", fmt::join(texts, " or ")), false};
}

}  // namespace pyresolver::provider
