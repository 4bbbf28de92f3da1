#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "core/error.hpp"
#include "pubgrub/incompatibility.hpp"

namespace pubgrub {

// One step of the partial solution: a decision fixes a package to a set, a
// derivation records a term forced by an incompatibility.
template <PackageKey P, VersionSet S>
struct Assignment {
  P package;
  pubgrub::Term<S> term;  // always positive for a decision
  bool decision = false;
  int level = 0;  // the decision level current when it was made; a decision carries the level it opened
  IncompatibilityRef<P, S> cause;  // null for a decision
};

// Package -> the intersection of the terms asserted about it, in assignment order.
template <PackageKey P, VersionSet S>
class Accumulation {
 public:
  // Returns the package's new entry.
  const Term<S>& add(const P& package, const Term<S>& term) {
    const auto [it, inserted] = terms_.try_emplace(package, term);
    if (!inserted) {
      it->second = it->second.Intersect(term);
    }
    return it->second;
  }

  void set(const P& package, const Term<S>& term) { terms_.insert_or_assign(package, term); }

  const Term<S>* find(const P& package) const {
    const auto it = terms_.find(package);
    return it == terms_.end() ? nullptr : &it->second;
  }

  // A positive term over no version is contradicted whatever is known; nothing
  // known about a package neither satisfies nor contradicts a term of it.
  Relation relation(const P& package, const Term<S>& term) const {
    if (term.IsAlwaysFalse()) {
      return Relation::kContradicted;
    }
    const Term<S>* known = find(package);
    return known == nullptr ? Relation::kInconclusive : known->Relation(term);
  }

  // Every term of x is satisfied; so an incompatibility without terms always is.
  bool satisfies(const Incompatibility<P, S>& x) const {
    return std::ranges::all_of(x.Terms(), [&](const PackageTerm<P, S>& pt) {
      return relation(pt.package, pt.term) == Relation::kSatisfied;
    });
  }

  void clear() { terms_.clear(); }

 private:
  absl::flat_hash_map<P, Term<S>> terms_;
};

// The solver's current belief: the assignments in order with their decision
// levels, the accumulated term of every package, and the searches of conflict
// resolution.
template <PackageKey P, VersionSet S>
class PartialSolution {
 public:
  using Ref = IncompatibilityRef<P, S>;
  using Assignment = pubgrub::Assignment<P, S>;

  void Derive(const P& package, Term<S> term, Ref cause) {
    if (term.IsPositive()) {
      noteUndecided(package, assignments_.size());
    }
    running_.push_back(accumulated_.add(package, term));
    assignments_.push_back(Assignment{package, std::move(term), false, level_, std::move(cause)});
  }

  // Opens a new decision level with `package` fixed to `set`, which must be
  // eligible: deciding an ineligible set would make every later relation test
  // about the package answer satisfied.
  core::Status Decide(const P& package, const S& set) {
    if (!Eligible(package, set)) {
      const Term<S>* known = accumulated_.find(package);
      const std::string reason =
          known != nullptr ? "the accumulated term is " + known->String() : "the chosen set holds no version";
      const std::string name = textOr(package, "pkg");
      return core::fail(
          "solver: ineligible decision {} {} (§8): {}; deciding it would make every later relation test "
          "about {} answer Satisfied",
          name, Term<S>::Positive(set).String(), reason, name);
    }
    ++level_;
    Term<S> term = Term<S>::Positive(set);
    running_.push_back(accumulated_.add(package, term));
    latest_decision_[package] = assignments_.size();
    if (const auto found = undecided_at_.find(package); found != undecided_at_.end()) {
      undecided_.erase(found->second);
      undecided_at_.erase(found);
    }
    assignments_.push_back(Assignment{package, std::move(term), true, level_, nullptr});
    return {};
  }

  // The set is non-empty and meets what is known of the package.
  bool Eligible(const P& package, const S& set) const {
    if (set.IsEmpty()) {
      return false;
    }
    const Term<S>* known = accumulated_.find(package);
    return known == nullptr || !known->Intersect(Term<S>::Positive(set)).Set().IsEmpty();
  }

  // Drops every assignment above `target` (clamped to 0 .. the current level).
  void BacktrackTo(int target) {
    target = std::clamp(target, 0, level_);
    const auto cut =
        std::ranges::find_if(assignments_, [&](const Assignment& a) { return a.level > target; });
    assignments_.erase(cut, assignments_.end());
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(assignments_.size()), running_.end());
    level_ = target;
    // Each package's accumulated term is the one its last remaining assignment left.
    accumulated_.clear();
    latest_decision_.clear();
    for (std::size_t i = 0; i < assignments_.size(); ++i) {
      accumulated_.set(assignments_[i].package, running_[i]);
      if (assignments_[i].decision) {
        latest_decision_[assignments_[i].package] = i;
      }
    }
    undecided_.clear();
    undecided_at_.clear();
    for (std::size_t i = 0; i < assignments_.size(); ++i) {
      if (!assignments_[i].decision && assignments_[i].term.IsPositive()) {
        noteUndecided(assignments_[i].package, i);
      }
    }
  }

  pubgrub::Relation Relation(const P& package, const Term<S>& term) const {
    return accumulated_.relation(package, term);
  }
  // The accumulated term of the package; null when nothing was assigned to it.
  const Term<S>* Accumulated(const P& package) const { return accumulated_.find(package); }
  const Accumulation<P, S>& Accumulated() const { return accumulated_; }
  auto Decisions() const {
    return assignments_ | std::views::filter([](const Assignment& a) { return a.decision; });
  }
  // The set of the latest decision for the package; null when there is none.
  const S* DecisionFor(const P& package) const {
    const auto it = latest_decision_.find(package);
    return it == latest_decision_.end() ? nullptr : &assignments_[it->second].term.Set();
  }
  const std::vector<Assignment>& Assignments() const { return assignments_; }
  // The packages with a positive derivation and no decision, in the order of
  // their first positive derivation: those the next decision chooses from.
  auto Undecided() const { return undecided_ | std::views::values; }
  std::size_t Len() const { return assignments_.size(); }
  int Level() const { return level_; }

  // The index at which the package's assignments, intersected in order, first
  // satisfy the term.
  std::optional<std::size_t> FirstIndexSatisfying(const P& package, const Term<S>& term) const {
    for (std::size_t i = 0; i < assignments_.size(); ++i) {
      if (assignments_[i].package == package && running_[i].Relation(term) == pubgrub::Relation::kSatisfied) {
        return i;
      }
    }
    return std::nullopt;
  }

  // The earliest assignment up to which the partial solution satisfies every
  // term of x, and that term's package.
  std::optional<std::pair<std::size_t, P>> SatisfierOf(const Incompatibility<P, S>& x) const {
    if (x.IsEmpty()) {
      return std::nullopt;
    }
    std::optional<std::pair<std::size_t, P>> latest;
    for (const PackageTerm<P, S>& pt : x.Terms()) {
      const std::optional<std::size_t> i = FirstIndexSatisfying(pt.package, pt.term);
      if (!i) {
        return std::nullopt;
      }
      if (!latest || *i > latest->first) {
        latest.emplace(*i, pt.package);
      }
    }
    return latest;
  }

  // The earliest assignment that, with the satisfier at `satisfier`, already
  // satisfies x; none when the satisfier alone does.
  std::optional<std::size_t> PreviousSatisfierOf(const Incompatibility<P, S>& x,
                                                 std::size_t satisfier) const {
    if (satisfier >= assignments_.size()) {
      return std::nullopt;
    }
    Accumulation<P, S> scratch;
    scratch.add(assignments_[satisfier].package, assignments_[satisfier].term);
    if (scratch.satisfies(x)) {
      return std::nullopt;
    }
    // Assignments of packages without a term in x cannot change the answer.
    for (std::size_t i = 0; i < satisfier; ++i) {
      if (x.TermFor(assignments_[i].package) == nullptr) {
        continue;
      }
      scratch.add(assignments_[i].package, assignments_[i].term);
      if (scratch.satisfies(x)) {
        return i;
      }
    }
    return std::nullopt;
  }

  // The level of the first decision (1 once anything is decided), else the
  // current level: where conflict resolution backjumps without a previous satisfier.
  int BaseLevel() const {
    const auto it = std::ranges::find_if(assignments_, [](const Assignment& a) { return a.decision; });
    return it == assignments_.end() ? level_ : it->level;
  }

 private:
  // Records the positive derivation at `index` for a package not yet decided.
  void noteUndecided(const P& package, std::size_t index) {
    if (!latest_decision_.contains(package) && undecided_at_.try_emplace(package, index).second) {
      undecided_.emplace(index, package);
    }
  }

  std::vector<Assignment> assignments_;
  std::vector<Term<S>> running_;  // the package's accumulated term right after each assignment
  Accumulation<P, S> accumulated_;
  absl::flat_hash_map<P, std::size_t> latest_decision_;  // index of each package's latest decision
  // Kept as the assignments change, so that choosing a decision does not walk
  // them all: undecided packages by the index of their first positive
  // derivation, and that index by package.
  std::map<std::size_t, P> undecided_;
  absl::flat_hash_map<P, std::size_t> undecided_at_;
  int level_ = 0;
};

}  // namespace pubgrub
