#include "services/metrics/metrics.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace metrics {

namespace {

// The LinkingTo targets common enough to be counted by name.
constexpr std::string_view kKnownLinkingTo[] = {
    "Rcpp",        "BH",           "cpp11",        "RcppArmadillo", "RcppEigen",     "RcppParallel",
    "RcppProgress", "testthat",    "RcppThread",   "RcppNumerical", "RcppGSL",       "StanHeaders",
    "rstan",       "BiocGenerics", "S4Vectors",    "IRanges",       "XVector",       "Biostrings",
    "Rhtslib",     "beachmat",     "Rhdf5lib",     "zlibbioc",      "SparseArray",   "DelayedArray",
    "MatrixGenerics"};

std::string_view depLabel(std::string_view dep) {
  return std::ranges::find(kKnownLinkingTo, dep) != std::end(kKnownLinkingTo) ? dep : "other";
}

class CounterVec {
 public:
  void Add(std::string_view source, std::string_view dep) {
    const std::scoped_lock lock(mu_);
    ++counts_[{std::string(source), std::string(dep)}];
  }
  std::uint64_t Value(std::string_view source, std::string_view dep) const {
    const std::scoped_lock lock(mu_);
    const auto found = counts_.find({std::string(source), std::string(dep)});
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> counts_;
};

CounterVec& ashUnresolvedDeps() {
  static CounterVec counter;
  return counter;
}

}  // namespace

void AshUnresolvedDep(std::string_view source, std::string_view dep) {
  ashUnresolvedDeps().Add(source, depLabel(dep));
}

std::uint64_t AshUnresolvedDepsTotal(std::string_view source, std::string_view dep_label) {
  return ashUnresolvedDeps().Value(source, dep_label);
}

}  // namespace metrics
