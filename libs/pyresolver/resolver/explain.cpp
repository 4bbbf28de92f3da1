/*
 * Turns a solver failure into a ResolutionError whose text speaks of Python packages and explains
 * refused releases. explain formats the solver's report through a PythonFormatter holding a
 * PermitNames. The formatter tells PermitNames each package it prints, so the next set can be
 * phrased relative to it, and permit packages are recorded for a rewrite of the finished lines.
 * ResolutionError::Error then appends one note per relevant refused release, found by walking the
 * report's derivation graph.
 */
#include <algorithm>

#include <absl/container/flat_hash_set.h>
#include <absl/strings/str_replace.h>
#include <fmt/format.h>

#include "internal/explain.hpp"
#include "pyresolver/resolver/resolver.hpp"

namespace pyresolver::resolver {
namespace {

using Incompatibility = pubgrub::Incompatibility<Package, Set>;
using Report = pubgrub::Report<Package, Set>;

std::optional<provider::VirtualPhraseTexts> phrasesOf(const Package& p) {
  return provider::VirtualPhrases(p.Kind, p.Name, p.Extra, p.permitVersion);
}

// Whether the derivation below x names the release of the record, with any polarity.
bool incompatibilityNames(const Incompatibility* x, absl::flat_hash_set<const Incompatibility*>& visited,
                          const provider::Unusable& record) {
  // The visited set keeps a cause shared by several nodes from being walked twice.
  if (x == nullptr || !visited.insert(x).second) return false;
  for (const auto& pt : x->Terms()) {
    if (pt.package.Kind == Package::kProject && pt.package.Name == record.Package.Name &&
        pt.term.Set().Contains(record.Version)) {
      return true;
    }
  }
  // A derived incompatibility has two causes, searched depth-first in order.
  if (!x->IsDerived()) return false;
  return incompatibilityNames(x->Causes()[0].get(), visited, record) ||
         incompatibilityNames(x->Causes()[1].get(), visited, record);
}

bool reportNames(const Report& report, const provider::Unusable& record) {
  // One visited set serves all lines: a node already walked returned false, since any true ends
  // the search, so skipping it loses nothing.
  absl::flat_hash_set<const Incompatibility*> visited;
  return std::any_of(report.Lines.begin(), report.Lines.end(), [&](const auto& line) {
    return incompatibilityNames(line.Node.get(), visited, record);
  });
}

// The records worth a note: refusals of the root requirements, and refused
// releases of the reportable kinds that the derivation speaks of, each once.
std::vector<const provider::Unusable*> relevantRejections(const ResolutionError& e) {
  std::vector<const provider::Unusable*> out;
  if (!e.Report) return out;
  absl::flat_hash_set<std::string> keys;
  for (const provider::Unusable& record : e.Unusable) {
    if (record.Offered) continue;
    if (record.Package.Kind == Package::kRoot) {
      // Root refusals are deduplicated by reason alone; the NUL separator keeps prefix and text
      // apart in a key that never reaches the output.
      if (keys.insert("root" + std::string(1, '\0') + record.Reason).second) out.push_back(&record);
      continue;
    }
    if (!provider::Reportable(record.Kind)) continue;
    std::string key = record.Package.Name + '\0' + record.Version.String();
    // The cheap key check runs before the graph walk, and a release is remembered only once the
    // report is found to name it.
    if (keys.contains(key) || !reportNames(*e.Report, record)) continue;
    keys.insert(std::move(key));
    out.push_back(&record);
  }
  return out;
}

}  // namespace

void PermitNames::Met(const Package& package) {
  // last_ always follows the latest package, so Describe phrases a set relative to the package
  // printed just before it; a term's package must be printed before its set.
  last_ = package;
  // Only packages that have permit phrases are kept, each once, found by a linear search.
  if (phrasesOf(package) && std::find(seen_.begin(), seen_.end(), package) == seen_.end()) {
    seen_.push_back(package);
  }
}

std::optional<provider::PermitDescription> PermitNames::Describe(const Set& set) const {
  return p_.DescribePermit(last_, set);
}

std::string PermitNames::rewrite(std::string text) const {
  for (const Package& q : seen_) {
    const provider::VirtualPhraseTexts phrases = *phrasesOf(q);
    const std::string t = q.String();
    // For each remembered package T, "no version of T matches <marker>" becomes T's None phrase,
    // and then "every version of T" becomes its Every phrase.
    text = absl::StrReplaceAll(
        text, {{"no version of " + t + " matches " + std::string(kNoneMarker), phrases.None}});
    text = absl::StrReplaceAll(text, {{"every version of " + t, phrases.Every}});
  }
  // Markers left after the per-package replacements become a plain phrase.
  return absl::StrReplaceAll(text, {{std::string(kNoneMarker), "from no other package"}});
}

std::string PythonFormatter::Package(const provider::Package& package) {
  // Met runs before the switch, so the root and Python also become the last package.
  if (permits_ != nullptr) permits_->Met(package);
  switch (package.Kind) {
    case provider::Package::kRoot: return "the root project";
    case provider::Package::kPython: return "Python";
    default: return package.String();
  }
}

std::string PythonFormatter::Set(const provider::Set& set) {
  if (permits_ != nullptr) {
    if (auto described = permits_->Describe(set)) {
      // A description of no permit returns the marker, which rewrite later turns into a sentence.
      return described->None ? std::string(kNoneMarker) : described->Text;
    }
  }
  // Without a permit description, a set reads in this order: empty, full, single version, then its
  // specifier text.
  if (set.IsEmpty()) return "no version";
  if (set.Equal(pypkg::pep440set::Full())) return "any version";
  if (const std::optional<pypkg::version::Version> v = set.Singleton()) return v->String();
  return set.String();
}

std::optional<ResolutionError> explain(const core::Error& err, const provider::Provider& p) {
  PermitNames permits(p);
  PythonFormatter formatter(&permits);
  // nullopt comes back when FromError finds no report in err, and explain then has nothing to
  // return.
  std::optional<Report> report = pubgrub::FromError<Package, Set>(err, &formatter);
  if (!report) return std::nullopt;
  // The rewrite runs only after the whole report is formatted, when every permit package has been
  // met.
  for (auto& line : report->Lines) line.Text = permits.rewrite(std::move(line.Text));
  return ResolutionError{std::move(report), p.Unusable(), err, false};
}

std::string rejectionExplanation(bool root_pin_hint, const provider::Unusable& record) {
  // A root record carries its whole sentence in Reason.
  if (record.Package.Kind == Package::kRoot) return "Note: " + record.Reason + ".";
  const std::string& name = record.Package.Name;
  const std::string version = record.Version.String();
  if (record.Kind == provider::kYanked) {
    // root_pin_hint chooses between advice to add the exact pin to the user's own requirements and
    // a general advice to pin with ==.
    if (root_pin_hint) {
      return fmt::format(
          "Note: {} {} exists, but {}. Add the exact pin {}=={} to your own requirements if you need it "
          "anyway.",
          name, version, record.Reason, name, version);
    }
    return fmt::format(
        "Note: {} {} exists, but {}. Pin {} to that exact version with == if you need it anyway.", name,
        version, record.Reason, name);
  }
  if (record.Kind == provider::kNoDistributions) {
    return fmt::format("Note: {} {} exists, but {}, so that version was not considered.", name, version,
                       record.Reason);
  }
  if (record.Kind == provider::kNoCompatibleWheel) {
    return fmt::format(
        "Note: {} {} exists, but {}, so that version was not considered. Resolve for a target its wheels "
        "support, "
        "or pin {} to a version that publishes one.",
        name, version, record.Reason, name);
  }
  if (record.Kind == provider::kMetadataUnavailable) {
    return fmt::format(
        "Note: {} {} exists, but it publishes no readable dependency metadata -- it ships only an sdist, or "
        "declares its metadata dynamically. This resolver does not build sdists to find out what they "
        "require, so "
        "that version was not considered. Pin {} to a version that ships a wheel, or ask its maintainer to "
        "publish "
        "one.",
        name, version, name);
  }
  // Any other kind, an empty one included, falls back to the reason alone.
  return fmt::format("Note: {} {} was not considered because {}.", name, version, record.Reason);
}

std::string ResolutionError::Error() const {
  std::string text = Report
                         ? Report->String()
                         : "resolver: the requirements cannot be satisfied, and no explanation was recorded";
  // Notes follow the report, each after a blank line; without a report relevantRejections returns
  // none.
  for (const provider::Unusable* record : relevantRejections(*this)) {
    text += "\n\n" + rejectionExplanation(rootPinHint, *record);
  }
  return text;
}

const ResolutionError* AsResolutionError(const core::Error& err) {
  return core::as<ResolutionError>(err);
}

}  // namespace pyresolver::resolver
