/*
 * Tracks which yanked releases a resolution may use, and builds the virtual permit packages that
 * make the solver justify them. Discover and RecordDecided gather facts about each release: its
 * yanked flag, its exact "==" pins and its chosen dependencies. Permitted records every release
 * the solver asks about. Between rounds, LearnPins, LearnRequirers and DenyUnjustified write into
 * a state made by Next, and Freeze turns its known pinners and requirers into the sorted entry
 * lists behind permit packages. A permit's virtual version k names entry k-1 of those lists, so
 * Freeze must run before any permit query, and Validate walks a finished solution from the root to
 * find selected projects nothing justifies.
 */
#include "internal/yank_state.hpp"

#include <algorithm>
#include <deque>
#include <string>

#include <fmt/format.h>

#include "python-packaging/extras/extras.hpp"

namespace pyresolver::provider {
namespace {

namespace version = pypkg::version;
namespace pep440set = pypkg::pep440set;

// Total order on nodes by id string, used for live_ lists and RefusedPinners, and as the tie-break
// after root-first order in needs_.
bool byNodeID(const YankNode& a, const YankNode& b) {
  return a.id() < b.id();
}

// Linear scan comparing ids, so two nodes count as the same when both the package text and the
// version text match.
bool hasNode(const YankState::Nodes& nodes, const YankNode& node) {
  const std::string id = node.id();
  return std::any_of(nodes.begin(), nodes.end(), [&](const YankNode& n) { return n.id() == id; });
}

// Adds the node unless one with its id is there; whether it was added.
bool addNode(YankState::Nodes& nodes, const YankNode& node) {
  if (hasNode(nodes, node)) return false;
  nodes.push_back(node);
  return true;
}

// An exact-pin permit carries the version as text; entries() rebuilds the live_ key from Name, a
// NUL byte and that text, so it must equal v.String() for the lookup to hit.
Package permitPackage(std::string_view name, std::string_view version_text) {
  return {Package::kExactPinPermit, std::string(name), {}, std::string(version_text)};
}

// The requirement permit of a node's package.
Package needPackage(const YankNode& node) {
  return {Package::kRequirementPermit, node.pkg.Name, node.pkg.Extra, {}};
}

// Maps a requirement permit back to the project package it stands for, keeping Name and Extra;
// this is the key of needs_ and denied_.
Package needTarget(const Package& permit) {
  return {Package::kProject, permit.Name, permit.Extra, {}};
}

}  // namespace

// Package text, a NUL byte, then version text; this string keys decided_, yanked_, pins_of_ and
// the deny sets, and it is what byNodeID compares.
std::string YankNode::id() const {
  return pkg.String() + '\0' + ver.String();
}

std::string YankNode::String() const {
  return IsRoot() ? "the root project" : pkg.String() + " " + ver.String();
}

// Keys known_ and live_ by project name rather than the full package text, so pins matched against
// any extra of a name land under one key.
std::string yankKeyOf(std::string_view name, const version::Version& v) {
  return std::string(name) + '\0' + v.String();
}

// Virtual versions count from 1: entry index 0 becomes version "1" and index 2 becomes "3";
// VirtualEntry undoes this by subtracting one.
version::Version virtualVersion(std::size_t i) {
  return *version::Parse(std::to_string(i + 1));
}

// Explains why a yanked release was refused, worded by how many pinners were found: none, exactly
// one (named twice), or several joined by "and".
std::string yankedReason(const YankState::Nodes& pinners) {
  if (pinners.empty()) return "it was yanked from the index and this resolution has no exact root pin for it";
  if (pinners.size() == 1) {
    const std::string p = pinners.front().String();
    return fmt::format(
        "it was yanked from the index, and its exact pin from {} could not be used in this resolution ({} is "
        "not "
        "otherwise required)",
        p, p);
  }
  std::vector<std::string> texts;
  for (const YankNode& n : pinners) texts.push_back(n.String());
  return fmt::format(
      "it was yanked from the index, and its exact pins from {} could not be used in this resolution (none "
      "of "
      "them is otherwise required)",
      fmt::join(texts, " and "));
}

// Carries over only what was learned across rounds: the round counter, known pinners, requirers
// and both deny sets. Any other member, including needs_, live_ and the records from Permitted,
// Discover and RecordDecided, starts empty, so Freeze has to run on the result before it answers
// permit queries.
YankState YankState::Next() const {
  YankState next;
  next.round = round;
  next.known_ = known_;
  next.reqs_ = reqs_;
  next.denied_ = denied_;
  next.permit_denied_ = permit_denied_;
  return next;
}

// Builds needs_ from reqs_ and then live_ from known_, dropping denied nodes; a package or key
// whose nodes are all denied gets no entry, so its permit has no versions.
void YankState::Freeze() {
  for (const auto& [package, requirers] : reqs_) {
    const auto banned = denied_.find(package);
    Nodes usable;
    for (const YankNode& n : requirers) {
      if (banned == denied_.end() || !banned->second.contains(n.id())) usable.push_back(n);
    }
    if (usable.empty()) continue;
    // Root requirers sort first, so virtual version 1 of a requirement permit is the root whenever
    // the root requires the package; the rest follow in id order.
    std::sort(usable.begin(), usable.end(), [](const YankNode& a, const YankNode& b) {
      if (a.IsRoot() != b.IsRoot()) return a.IsRoot();
      return byNodeID(a, b);
    });
    needs_[package] = std::move(usable);
  }
  // With fallback set no yank key becomes live, so Permitted and PermitDependency refuse every
  // yanked release.
  if (fallback) return;
  for (const auto& [key, pinners] : known_) {
    const auto banned = permit_denied_.find(key);
    Nodes usable;
    for (const YankNode& n : pinners) {
      // A pinner counts only if its own package has a usable requirer, since VirtualDependencies
      // will also demand that package's requirement permit.
      if (!needs_.contains(n.pkg)) continue;
      if (banned == permit_denied_.end() || !banned->second.contains(n.id())) usable.push_back(n);
    }
    if (usable.empty()) continue;
    std::sort(usable.begin(), usable.end(), byNodeID);
    live_[key] = std::move(usable);
  }
}

// Records every release asked about, yanked or not, for LearnPins to match pins against; a
// repeated ask replaces the stored version under the same text. The answer is whether some live
// pinner exists for the release.
bool YankState::Permitted(std::string_view name, const version::Version& v) {
  seen_[std::string(name)].insert_or_assign(v.String(), v);
  return live_.contains(yankKeyOf(name, v));
}

// True only for a release this state passed through Permitted.
bool YankState::SawYanked(const index::PackageName& name, const version::Version& v) const {
  const auto releases = seen_.find(name);
  return releases != seen_.end() && releases->second.contains(v.String());
}

// Points into known_; null when no pinner was learned, and stale once known_ changes.
const YankState::Nodes* YankState::Known(std::string_view name, const version::Version& v) const {
  const auto found = known_.find(yankKeyOf(name, v));
  return found == known_.end() ? nullptr : &found->second;
}

// A copy of the known pinners in id order, or empty when there are none.
YankState::Nodes YankState::RefusedPinners(std::string_view name, const version::Version& v) const {
  const Nodes* pinners = Known(name, v);
  if (pinners == nullptr) return {};
  Nodes sorted = *pinners;
  std::sort(sorted.begin(), sorted.end(), byNodeID);
  return sorted;
}

// Stores the dependencies chosen for a release under its node id, and a later call for the same
// release replaces them. Validate walks these, and LearnRequirers turns them into requirers.
void YankState::RecordDecided(const Package& package, const version::Version& v,
                              const std::vector<Dependency>& deps) {
  YankNode node{package, v};
  std::string key = node.id();
  decided_.insert_or_assign(std::move(key), DecidedDeps{std::move(node), deps});
}

// Null when RecordDecided never saw the node.
const std::vector<Dependency>* YankState::DecidedDependencies(const YankNode& node) const {
  const auto found = decided_.find(node.id());
  return found == decided_.end() ? nullptr : &found->second.deps;
}

// Collects the exact "==" clauses a release's metadata states for the given environment and extra,
// each tagged with the release as pinner. A requested extra the metadata does not provide yields
// no pins. Example: "foo==1.2,>=1" gives one pin for ==1.2, while "foo==1.*", "foo===1.2" and URL
// requirements give none.
std::vector<SeenPin> exactPins(const Package& package, const version::Version& v,
                               const index::PackageMetadata& meta, const pypkg::marker::Environment& env) {
  std::vector<SeenPin> out;
  std::vector<std::string> extras;
  if (!package.Extra.empty()) {
    if (std::find(meta.ProvidesExtra.begin(), meta.ProvidesExtra.end(), package.Extra) ==
        meta.ProvidesExtra.end()) {
      return out;
    }
    extras.push_back(package.Extra);
  }
  const YankNode node{package, v};
  const std::vector<std::string> none;
  for (const pypkg::requirement::Requirement& r : meta.RequiresDist) {
    // Markers are checked with the requested extra active, or with no extra for a plain package.
    if (!r.URL.empty() || !r.Marker.Evaluate(env, extras)) continue;
    // An extra adds only the requirements that do not hold without it.
    if (!extras.empty() && r.Marker.Evaluate(env, none)) continue;
    // Every clause of every specifier group is checked, so an "==" clause in any group yields a
    // pin.
    for (const auto& group : r.Specifiers.groups()) {
      for (const version::Specifier& clause : group) {
        // Only "==" pins one release here: "===" of a dependency never justifies a yank.
        if (clause.Operator() != "==" || clause.Version().ends_with(".*")) continue;
        // The name is normalised because LearnPins looks it up in seen_ by this name.
        out.push_back(SeenPin{pypkg::extras::Normalize(r.Name), clause, node});
      }
    }
  }
  return out;
}

// Records a release's yanked flag and its exact pins once. pins_of_ maps the node id to positions
// in the shared pins_ list, so Validate can find a reached node's pins by id.
void YankState::Discover(const Package& package, const version::Version& v,
                         const index::PackageMetadata& meta, const pypkg::marker::Environment& env) {
  const std::string key = YankNode{package, v}.id();
  // Asked again after backtracking: the pins are known already.
  if (!yanked_.emplace(key, meta.Yanked).second) return;
  for (SeenPin& pin : exactPins(package, v, meta, env)) {
    // The index is taken before push_back, so it is the position the pin is about to take.
    pins_of_[key].push_back(pins_.size());
    pins_.push_back(std::move(pin));
  }
}

// A yanked plain release with live pinners gets one extra dependency on its exact-pin permit at
// any virtual version, so choosing it forces the solver to also pick one of those pinners.
// Releases with an extra, unyanked ones and ones without live pinners get nothing.
std::optional<Dependency> YankState::PermitDependency(const Package& package, const version::Version& v,
                                                      bool yanked) const {
  if (!package.Extra.empty() || !yanked || !live_.contains(yankKeyOf(package.Name, v))) return std::nullopt;
  return Dependency{permitPackage(package.Name, v.String()), pep440set::Full(), {}};
}

// Returns the entry list behind a permit package, or a shared empty list for other kinds and
// unknown keys; the reference holds only while live_ and needs_ are unchanged.
const YankState::Nodes& YankState::entries(const Package& permit) const {
  static const Nodes kNone;
  if (permit.Kind == Package::kExactPinPermit) {
    const auto found = live_.find(std::string(permit.Name) + '\0' + permit.permitVersion);
    return found == live_.end() ? kNone : found->second;
  }
  if (permit.Kind == Package::kRequirementPermit) {
    const auto found = needs_.find(needTarget(permit));
    return found == needs_.end() ? kNone : found->second;
  }
  return kNone;
}

// Treats virtual versions 1..n as candidates, picks the lowest one the allowed set contains, and
// ranks it by how many are allowed. Example: three entries with "1" excluded give Only(2) with
// rank 2; when no entry is allowed, found stays false.
pubgrub::Candidate<Set> YankState::VirtualCandidates(const Set& allowed, const Package& permit) const {
  const std::size_t n = entries(permit).size();
  pubgrub::Candidate<Set> out;
  for (std::size_t i = 0; i < n; ++i) {
    const version::Version v = virtualVersion(i);
    if (!allowed.Contains(v)) continue;
    if (!out.found) out = {true, pep440set::Only(v), 0};
    ++out.rank;
  }
  return out;
}

core::Result<YankNode> YankState::VirtualEntry(const Package& permit, const version::Version& v) const {
  const Nodes& all = entries(permit);
  const std::string text = v.String();
  std::size_t k = 0;
  // Only plain decimal text of up to 18 digits is parsed, so stoull cannot overflow; any other
  // text, such as "1.0", keeps k at 0 and fails below.
  const bool numeric = !text.empty() && text.size() <= 18 &&
                       std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (numeric) k = std::stoull(text);
  // Example: with two entries, "2" gives all[1] and "3" fails.
  if (k < 1 || k > all.size()) return core::fail("provider: {} has no version {}", permit.String(), text);
  return all[k - 1];
}

core::Result<std::vector<Dependency>> YankState::VirtualDependencies(const Package& permit,
                                                                     const version::Version& v) const {
  // A root entry needs nothing more. Any other entry requires its node's package at exactly that
  // version, plus that package's requirement permit at any version, so the chain of permits
  // continues until a root entry ends it.
  CORE_ASSIGN_OR_RETURN(const YankNode node, VirtualEntry(permit, v));
  if (node.IsRoot()) return std::vector<Dependency>();
  return std::vector<Dependency>{{node.pkg, pep440set::Only(node.ver), {}},
                                 {needPackage(node), pep440set::Full(), {}}};
}

// Describes, in entry order, the entries whose virtual version lies in the set.
std::vector<std::string> YankState::EntriesIn(const Package& permit, const Set& set) const {
  const Nodes& all = entries(permit);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (set.Contains(virtualVersion(i))) out.push_back(all[i].String());
  }
  return out;
}

// Walks breadth-first from the root over decided dependencies to decide which selected projects
// are justified. A mark is reached once a reached node's dependencies allow its version, and, if
// the release was recorded as yanked, once a root pin or an exact pin from a reached node also
// matches it. Releases Discover never saw count as unyanked. Permit packages and projects whose
// set is not a single version get no mark, and each unreached mark is returned as unjustified.
Justification YankState::Validate(const Selected& solution, const RootPinned& root_pinned) const {
  struct Mark {
    YankNode node;
    bool required = false;
    bool pinned = false;
    bool reached = false;
  };
  std::vector<Mark> marks;
  absl::flat_hash_map<Package, std::size_t> by_package;
  absl::flat_hash_map<index::PackageName, std::vector<std::size_t>> by_name;
  std::optional<YankNode> root;
  for (const auto& [package, set] : solution) {
    const std::optional<version::Version> v = set.Singleton();
    if (!v) continue;
    // The root is only a starting point, never a mark.
    if (package.Kind == Package::kRoot) root = YankNode{package, *v};
    if (package.Kind != Package::kProject) continue;
    by_package[package] = marks.size();
    by_name[package.Name].push_back(marks.size());
    marks.push_back({YankNode{package, *v}});
  }
  Justification out;
  std::deque<YankNode> queue;
  if (root) {
    out.reached.insert(root->id());
    queue.push_back(*root);
  }
  // The marks a step flagged: only they can become reached by it, and
  // flags only ever turn on, so the walk ends where a scan of every mark
  // after every step would, without that scan's square cost.
  std::vector<std::size_t> flagged;
  while (!queue.empty()) {
    const YankNode cur = std::move(queue.front());
    queue.pop_front();
    flagged.clear();
    if (const auto d = decided_.find(cur.id()); d != decided_.end()) {
      for (const Dependency& dep : d->second.deps) {
        const auto n = by_package.find(dep.Package);
        if (n != by_package.end() && dep.Allowed.Contains(marks[n->second].node.ver)) {
          marks[n->second].required = true;
          flagged.push_back(n->second);
        }
      }
    }
    // Root pins come from the caller; marks already reached are skipped, since flagging them again
    // changes nothing.
    if (cur.IsRoot()) {
      for (std::size_t j = 0; j < marks.size(); ++j) {
        if (!marks[j].reached && root_pinned(marks[j].node.pkg.Name, marks[j].node.ver)) {
          marks[j].pinned = true;
          flagged.push_back(j);
        }
      }
    } else if (const auto p = pins_of_.find(cur.id()); p != pins_of_.end()) {
      for (const std::size_t i : p->second) {
        const SeenPin& pin = pins_[i];
        const auto named = by_name.find(pin.name);
        if (named == by_name.end()) continue;
        for (const std::size_t j : named->second) {
          if (pin.spec.Check(marks[j].node.ver)) {
            marks[j].pinned = true;
            flagged.push_back(j);
          }
        }
      }
    }
    // In the marks' order, as the queue had them when every mark was scanned.
    std::ranges::sort(flagged);
    flagged.erase(std::unique(flagged.begin(), flagged.end()), flagged.end());
    for (const std::size_t j : flagged) {
      Mark& m = marks[j];
      // Being required is always needed, so a pin alone never reaches a mark; a later step that
      // sets required flags it again.
      if (m.reached || !m.required) continue;
      const auto y = yanked_.find(m.node.id());
      // A yanked release also needs a pin from the root or from a reached node; a later pin flags
      // it again and lets it through.
      if (y != yanked_.end() && y->second && !m.pinned) continue;
      m.reached = true;
      out.reached.insert(m.node.id());
      queue.push_back(m.node);
    }
  }
  for (const Mark& m : marks) {
    if (!m.reached) out.unjustified.push_back(m.node);
  }
  return out;
}

// Matches each pin against the releases of its name that this state saw through Permitted, and
// files the pinner under each matching release key in next.known_. Returns whether any pinner was
// new there; pins on names never queried add nothing.
bool YankState::LearnPins(std::span<const SeenPin> pins, YankState& next) const {
  bool changed = false;
  for (const SeenPin& pin : pins) {
    const auto releases = seen_.find(pin.name);
    if (releases == seen_.end()) continue;
    for (const auto& [text, v] : releases->second) {
      if (pin.spec.Check(v) && addNode(next.known_[yankKeyOf(pin.name, v)], pin.pinner)) changed = true;
    }
  }
  return changed;
}

// Adds each decided release as a requirer of every project it depends on, then adds walked
// requirers only for packages that can lead back to a known pinner. Returns true only when a
// relevant package gained a requirer, so new requirers of other packages are kept but do not count
// as a change.
bool YankState::LearnRequirers(const WalkedReleases& walked, YankState& next) const {
  absl::flat_hash_set<Package> noted;
  for (const auto& [key, entry] : decided_) {
    for (const Dependency& dep : entry.deps) {
      if (dep.Package.Kind == Package::kProject && addNode(next.reqs_[dep.Package], entry.node)) {
        noted.insert(dep.Package);
      }
    }
  }
  // Nothing came from the decided dependencies and nothing was walked, so no package can have
  // gained a requirer.
  if (noted.empty() && walked.requirers.empty()) return false;
  // The packages from which a chain of requirers can lead to a known pinner.
  absl::flat_hash_set<Package> relevant;
  std::vector<Package> todo;
  // Only project packages are expanded, so a root requirer ends its chain.
  const auto reach = [&](const YankNode& requirer) {
    if (requirer.pkg.Kind == Package::kProject && relevant.insert(requirer.pkg).second) {
      todo.push_back(requirer.pkg);
    }
  };
  // Seeds from every known pinner, so the walk runs backwards from pinners through their
  // requirers, both the stored and the walked ones.
  for (const auto& [key, pinners] : next.known_) {
    for (const YankNode& n : pinners) reach(n);
  }
  while (!todo.empty()) {
    const Package p = std::move(todo.back());
    todo.pop_back();
    if (const auto found = next.reqs_.find(p); found != next.reqs_.end()) {
      for (const YankNode& n : found->second) reach(n);
    }
    if (const auto found = walked.requirers.find(p); found != walked.requirers.end()) {
      for (const std::uint32_t i : found->second) reach(walked.releases[i]);
    }
  }
  // A walked requirer that leads to no pinner would only widen the permits.
  for (const auto& [p, indexes] : walked.requirers) {
    if (!relevant.contains(p)) continue;
    Nodes& requirers = next.reqs_[p];
    // Dedupes by id, both against what reqs_ already holds and within the walked list.
    absl::flat_hash_set<std::string> ids;
    for (const YankNode& n : requirers) ids.insert(n.id());
    for (const std::uint32_t i : indexes) {
      if (!ids.insert(walked.releases[i].id()).second) continue;
      requirers.push_back(walked.releases[i]);
      noted.insert(p);
    }
  }
  return std::any_of(noted.begin(), noted.end(), [&](const Package& p) { return relevant.contains(p); });
}

// Bans the entry behind each chosen permit that the walk did not reach, so the next Freeze drops
// it and renumbers the remaining entries from 1. Root entries, ids the walk reached and versions
// with no entry are left alone; returns whether anything was banned.
bool YankState::DenyUnjustified(const Selected& solution, const Justification& walk, YankState& next) const {
  bool banned = false;
  for (const auto& [package, set] : solution) {
    if (package.Kind != Package::kExactPinPermit && package.Kind != Package::kRequirementPermit) continue;
    const std::optional<version::Version> v = set.Singleton();
    if (!v) continue;
    auto entry = VirtualEntry(package, *v);
    if (!entry || entry->IsRoot() || walk.reached.contains(entry->id())) continue;
    if (package.Kind == Package::kRequirementPermit) {
      next.denied_[needTarget(package)].insert(entry->id());
    } else {
      // Same key shape as yankKeyOf, built from the permit's version text.
      next.permit_denied_[std::string(package.Name) + '\0' + package.permitVersion].insert(entry->id());
    }
    banned = true;
  }
  return banned;
}

// Clears only the bans; known pinners and requirers stay.
void YankState::ForgetBans() {
  denied_.clear();
  permit_denied_.clear();
}

}  // namespace pyresolver::provider
