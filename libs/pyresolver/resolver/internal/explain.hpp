#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "pubgrub/report.hpp"
#include "pyresolver/provider/provider.hpp"
#include "pyresolver/resolver/resolver.hpp"

// Failure explanations: the report worded for Python packages, permit packages
// read as plain statements about exact pins and requirements.
namespace pyresolver::resolver {

using provider::Package;
using provider::Set;

// Stands for the set of a permit package that no entry matches, until rewrite() removes it.
inline constexpr std::string_view kNoneMarker{"\0none\0", 6};

// The permit packages a formatter met, and the provider that knows their entries.
class PermitNames {
 public:
  explicit PermitNames(const provider::Provider& p) : p_(p) {}

  void Met(const Package& package);
  std::optional<provider::PermitDescription> Describe(const Set& set) const;
  // The report's wording of the permits met, as plain sentences; no marker is left.
  std::string rewrite(std::string text) const;

 private:
  const provider::Provider& p_;
  Package last_;
  std::vector<Package> seen_;
};

// Words packages and sets for Python users.
class PythonFormatter final : public pubgrub::Formatter<Package, Set> {
 public:
  explicit PythonFormatter(PermitNames* permits = nullptr) : permits_(permits) {}

  std::string Package(const provider::Package& package) override;
  std::string Set(const provider::Set& set) override;

 private:
  PermitNames* permits_;
};

// The ResolutionError of a proof of failure; none for any other error.
std::optional<ResolutionError> explain(const core::Error& err, const provider::Provider& p);

// The note of one refused release.
std::string rejectionExplanation(bool root_pin_hint, const provider::Unusable& record);

}  // namespace pyresolver::resolver
