#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "core/error.hpp"
#include "pubgrub/incompatibility.hpp"
#include "pubgrub/partial_solution.hpp"
#include "pubgrub/store.hpp"

// The PubGrub version solver: unit propagation over incompatibilities, one
// decision at a time, and conflict-driven learning with backjumping. Generic
// over the package key P and the version-set type S; everything it knows of
// packages it learns from a Provider.
namespace pubgrub {

// One item of what a version depends on.
template <PackageKey P, VersionSet S>
struct Dependency {
  P Package;   // the package depended on
  S Allowed;   // its acceptable versions
  S Depender;  // the depending package's versions for which this holds; empty: only the one being decided
};

// A provider's answer to "which version of a package should be tried next?".
template <VersionSet S>
struct Candidate {
  bool found = false;     // false: no version in the allowed set can be used
  S best;                 // when found: non-empty, inside the allowed set; the set decided
  std::int64_t rank = 0;  // among packages with a candidate, the smallest rank is decided first
};

// What the solver asks of the package world. Both questions are asked
// synchronously on the solving thread, may be asked again with the same
// arguments (the solver caches nothing, so a provider keeps its own caches), and
// any error ends the solve.
template <PackageKey P, VersionSet S>
class Provider {
 public:
  virtual ~Provider() = default;

  // Asked in every decision step for every package that has a positive
  // derivation and no decision; `allowed` is the set of its accumulated term.
  virtual core::Result<Candidate<S>> Candidates(const P& package, const S& allowed) = 0;

  // Asked each time `package` is about to be decided at `version` (the best
  // just offered), again after backtracking.
  virtual core::Result<std::vector<Dependency<P, S>>> Dependencies(const P& package, const S& version) = 0;
};

// The result of a successful solve.
template <PackageKey P, VersionSet S>
struct Solution {
  absl::flat_hash_map<P, S> Selected;  // the decided set of every decided package, the root included
  std::vector<P> Order;                // the decided packages in decision order
};

// The detail of the error of a proven failure; find it with AsUnsolvable
// anywhere in an error chain. The root cause holds the whole proof.
template <PackageKey P, VersionSet S>
struct Unsolvable {
  IncompatibilityRef<P, S> RootCause;
};

template <PackageKey P, VersionSet S>
const Unsolvable<P, S>* AsUnsolvable(const core::Error& err) {
  return core::as<Unsolvable<P, S>>(err);
}

// "solver: conflict resolution reached an incompatibility with no satisfier":
// the solver's own invariants broke.
const core::Error& ErrNoSatisfier();

// An incompatibility against an accumulation of terms.
template <PackageKey P>
struct Classification {
  enum Kind : std::uint8_t {
    kUndetermined = 0,     // a term is contradicted, or two or more are inconclusive
    kAlmostSatisfied = 1,  // exactly one term is inconclusive, every other satisfied
    kSatisfied = 2,        // every term is satisfied: a conflict
  };
  Kind kind = kUndetermined;
  const P* package = nullptr;  // the inconclusive term's package, for kAlmostSatisfied
};

// The classification of x under `relation` (package, term) -> Relation.
template <PackageKey P, VersionSet S, class RelationOf>
Classification<P> classify(const Incompatibility<P, S>& x, const RelationOf& relation) {
  Classification<P> out{Classification<P>::kSatisfied, nullptr};
  for (const PackageTerm<P, S>& pt : x.Terms()) {
    switch (relation(pt.package, pt.term)) {
      case Relation::kSatisfied: break;
      case Relation::kContradicted: return {};
      case Relation::kInconclusive:
        if (out.package != nullptr) {
          return {};
        }
        out = {Classification<P>::kAlmostSatisfied, &pt.package};
        break;
    }
  }
  return out;
}

template <PackageKey P, VersionSet S>
Classification<P> Classify(const PartialSolution<P, S>& ps, const Incompatibility<P, S>& x) {
  return classify(x, [&](const P& p, const Term<S>& t) { return ps.Relation(p, t); });
}

template <PackageKey P, VersionSet S>
class Solver {
 public:
  using Ref = IncompatibilityRef<P, S>;

  struct PropagationResult {
    Ref Conflict;  // the incompatibility found satisfied; null when there is none
    bool HasConflict() const { return Conflict != nullptr; }
  };

  struct DecisionOutcome {
    std::optional<P> Package;  // the package the step worked on; none when done
    std::optional<S> Version;  // the decided set
    bool Decided = false;
    bool Done = false;  // nothing is left to decide
  };

  struct Resolution {
    Ref Incompatibility;       // the learned (or stored) incompatibility, or the root cause
    std::optional<P> Package;  // the package to propagate from next
    bool Unsolvable = false;   // the root cause was reached
  };

  // The root incompatibility says that the root not being selected in its set
  // is impossible.
  Solver(P root, S root_version, Provider<P, S>& provider)
      : root_(std::move(root)), root_version_(std::move(root_version)), provider_(provider) {
    store_.Add(Incompatibility<P, S>::New(Kind::kRoot, {{root_, Term<S>::Negative(root_version_)}}));
  }

  // Limit on rounds (one propagation, then one conflict resolution or decision
  // step); 0 or less means none.
  int MaxRounds = 0;

  // The solution, or an error: one carrying Unsolvable when no solution exists,
  // a provider's error wrapped, or one of the solver's own.
  core::Result<Solution<P, S>> Solve() {
    P next = root_;
    int round = 0;
    for (; MaxRounds <= 0 || round < MaxRounds; ++round) {
      if (const PropagationResult propagated = Propagate(next); propagated.HasConflict()) {
        CORE_ASSIGN_OR_RETURN(Resolution resolution, Resolve(propagated.Conflict));
        if (resolution.Unsolvable) {
          return core::fail(unsolvable(std::move(resolution.Incompatibility)));
        }
        next = *std::move(resolution.Package);
      } else {
        CORE_ASSIGN_OR_RETURN(DecisionOutcome outcome, MakeDecision());
        if (outcome.Done) {
          return solution();
        }
        next = *std::move(outcome.Package);
      }
    }
    return core::fail("solver: gave up after {} rounds without settling", round);
  }

  const pubgrub::Store<P, S>& Store() const { return store_; }
  const pubgrub::PartialSolution<P, S>& PartialSolution() const { return ps_; }

  // Unit propagation from `start`: every incompatibility that is almost
  // satisfied yields the negation of its open term, and the packages so
  // derived are propagated in turn.
  PropagationResult Propagate(const P& start) {
    std::deque<P> queue{start};
    absl::flat_hash_set<P> queued{start};
    while (!queue.empty()) {
      const P p = std::move(queue.front());
      queue.pop_front();
      queued.erase(p);
      // Deriving adds no incompatibility, so the list stays as it was taken.
      for (const Ref& x : store_.Mentioning(p)) {
        const Classification<P> c = Classify(ps_, *x);
        if (c.kind == Classification<P>::kSatisfied) {
          return {x};
        }
        if (c.kind == Classification<P>::kAlmostSatisfied) {
          const P& u = *c.package;
          ps_.Derive(u, x->TermFor(u)->Negate(), x);
          if (queued.insert(u).second) {
            queue.push_back(u);
          }
        }
      }
    }
    return {};
  }

  // One decision step: the package to decide next, its dependencies learned as
  // incompatibilities, and the decision unless it would conflict at once.
  core::Result<DecisionOutcome> MakeDecision() {
    CORE_ASSIGN_OR_RETURN(std::optional<Choice> chosen, chooseCandidate());
    if (!chosen) {
      return DecisionOutcome{std::nullopt, std::nullopt, false, true};
    }
    const P& p = chosen->package;
    const auto name = [&] { return textOr(p, "pkg"); };
    if (!chosen->offer.found) {
      store_.Add(Incompatibility<P, S>::New(Kind::kNoVersions, {{p, Term<S>::Positive(chosen->allowed)}}));
      return DecisionOutcome{p, std::nullopt, false, false};
    }
    const S& best = chosen->offer.best;
    if (best.IsEmpty()) {
      return core::fail(
          "solver: provider reported {} available but offered no version; found and best disagree", name());
    }
    if (!ps_.Eligible(p, best) || !IsSubsetOf(best, chosen->allowed)) {
      return core::fail("solver: provider offered {} {}, which is outside the allowed set {}", name(),
                        textOr(best, "?"), textOr(chosen->allowed, "?"));
    }
    auto dependencies = provider_.Dependencies(p, best);
    if (!dependencies) {
      return core::fail(core::wrapf(dependencies.error(), "solver: dependencies of {} {}: {}", name(),
                                    textOr(best, "?"), dependencies.error()));
    }
    std::vector<Ref> learned;
    for (const Dependency<P, S>& d : *dependencies) {
      if (!d.Depender.IsEmpty() && !IsSubsetOf(best, d.Depender)) {
        return core::fail("solver: dependency of {} {} names a depender range {} that excludes that version",
                          name(), textOr(best, "?"), textOr(d.Depender, "?"));
      }
      const S& depender = d.Depender.IsEmpty() ? best : d.Depender;
      learned.push_back(store_.Add(Incompatibility<P, S>::New(
          Kind::kDependency, {{p, Term<S>::Positive(depender)}, {d.Package, Term<S>::Negative(d.Allowed)}})));
    }
    for (const Ref& x : learned) {
      if (classifyAssuming(*x, best, p).kind == Classification<P>::kSatisfied) {
        // Deciding would conflict at once; the next propagation from p derives
        // that this version is excluded instead.
        return DecisionOutcome{p, std::nullopt, false, false};
      }
    }
    CORE_TRY(ps_.Decide(p, best));
    return DecisionOutcome{p, best, true, false};
  }

  // Conflict resolution for an incompatibility that propagation found
  // satisfied: learns from it until it can backjump, or reaches the root cause.
  core::Result<Resolution> Resolve(Ref x) {
    while (true) {
      if (isRootFailure(*x)) {
        return Resolution{std::move(x), std::nullopt, true};
      }
      const auto satisfier = ps_.SatisfierOf(*x);
      if (!satisfier) {
        return core::fail(core::wrapf(ErrNoSatisfier(), "{}: {}", ErrNoSatisfier(), x->String()));
      }
      const auto& [index, q] = *satisfier;
      const Assignment<P, S>& s = ps_.Assignments()[index];
      const Term<S>* t = x->TermFor(q);
      if (t == nullptr) {
        return core::fail(core::wrapf(ErrNoSatisfier(), "{}: {} has no term for the satisfier's package",
                                      ErrNoSatisfier(), x->String()));
      }
      int target = ps_.BaseLevel();
      if (const auto previous = ps_.PreviousSatisfierOf(*x, index)) {
        target = ps_.Assignments()[*previous].level;
      }
      if (s.decision || target != s.level) {
        Ref stored = store_.Add(std::move(x));
        ps_.BacktrackTo(target);
        return Resolution{std::move(stored), q, false};
      }
      if (s.cause == nullptr) {
        return core::fail(
            "solver: derivation for {} at index {} has no cause, so §7.3 has nothing to resolve against",
            textOr(q, "pkg"), index);
      }
      x = priorCause(x, s, *t);
    }
  }

 private:
  struct Choice {
    P package;
    S allowed;
    Candidate<S> offer;
  };

  // The package to decide next: the first, in order of first positive
  // derivation, for which no version is found; failing that, the one with the
  // smallest rank, the earliest on a tie. None when nothing is left to decide.
  core::Result<std::optional<Choice>> chooseCandidate() {
    std::optional<Choice> chosen;
    for (const P& package : ps_.Undecided()) {
      const S& allowed = ps_.Accumulated(package)->Set();
      auto offer = provider_.Candidates(package, allowed);
      if (!offer) {
        return core::fail(core::wrapf(offer.error(), "solver: candidates for {}: {}",
                                      textOr(package, "pkg"), offer.error()));
      }
      if (!chosen || prefer(*offer, chosen->offer)) {
        chosen = Choice{package, allowed, *std::move(offer)};
      }
    }
    return chosen;
  }

  // Whether a newly asked candidate beats the one held.
  static bool prefer(const Candidate<S>& next, const Candidate<S>& held) {
    if (next.found != held.found) {
      return !next.found;
    }
    return next.found && next.rank < held.rank;
  }

  // The classification of x as if p were decided at `set`.
  Classification<P> classifyAssuming(const Incompatibility<P, S>& x, const S& set, const P& p) const {
    const Term<S> positive = Term<S>::Positive(set);
    const Term<S>* known = ps_.Accumulated(p);
    Accumulation<P, S> assumed;
    assumed.add(p, known != nullptr ? known->Intersect(positive) : positive);
    return classify(x, [&](const P& q, const Term<S>& t) {
      return q == p ? assumed.relation(q, t) : ps_.Relation(q, t);
    });
  }

  // No terms, or only the root's own positive term.
  bool isRootFailure(const Incompatibility<P, S>& x) const {
    return x.IsEmpty() ||
           (x.Len() == 1 && x.Terms().front().package == root_ && x.Terms().front().term.IsPositive());
  }

  // The conflict x resolved against the satisfier s and its cause: every other
  // term of both, and what of the satisfier the term t does not cover.
  Ref priorCause(const Ref& x, const Assignment<P, S>& s, const Term<S>& t) const {
    std::vector<PackageTerm<P, S>> pairs;
    for (const Ref& from : {x, s.cause}) {
      for (const PackageTerm<P, S>& pt : from->Terms()) {
        if (!(pt.package == s.package)) {
          pairs.push_back(pt);
        }
      }
    }
    if (s.term.Relation(t) != Relation::kSatisfied) {
      pairs.push_back({s.package, s.term.Intersect(t.Negate()).Negate()});
    }
    return Incompatibility<P, S>::Derived(std::move(pairs), x, s.cause);
  }

  // Every decision, checked against every stored incompatibility.
  core::Result<Solution<P, S>> solution() const {
    Solution<P, S> out;
    for (const Assignment<P, S>& a : ps_.Decisions()) {
      out.Selected.insert_or_assign(a.package, a.term.Set());
      out.Order.push_back(a.package);
    }
    for (const Ref& x : store_.All()) {
      if (x->ViolatedBy(out.Selected)) {
        return core::fail(
            "solver: the solution violates {}, which §4's success criterion cannot see because no term of it "
            "is "
            "ever entailed by a partial solution",
            x->String());
      }
    }
    return out;
  }

  static core::Error unsolvable(Ref root_cause) {
    std::string message = "solver: no solution exists; root cause " + root_cause->String();
    return core::Error::withDetail(std::move(message), std::make_shared<const Unsolvable<P, S>>(
                                                           Unsolvable<P, S>{std::move(root_cause)}));
  }

  P root_;
  S root_version_;
  Provider<P, S>& provider_;
  pubgrub::PartialSolution<P, S> ps_;
  pubgrub::Store<P, S> store_;
};

}  // namespace pubgrub
