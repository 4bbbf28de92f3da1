/*
 * Limits the dep label of the ASH unresolved-dependency counter to a fixed set of well-known
 * LinkingTo names, and reads that counter back.
 */
#include "services/metrics/metrics.hpp"

#include "internal/node_name.hpp"
#include "services/metrics/collectors.hpp"

namespace metrics {

const std::set<std::string, std::less<>>& knownLinkingTo() {
  // The std::less<> comparator is transparent, so contains can look up a string_view dep without
  // building a std::string. Matching is case-sensitive, so "rcpp" does not match "Rcpp".
  static const std::set<std::string, std::less<>> kNames = {
      "Rcpp",         "BH",           "cpp11",       "RcppArmadillo", "RcppEigen",
      "RcppParallel", "RcppProgress", "testthat",    "RcppThread",    "RcppNumerical",
      "RcppGSL",      "StanHeaders",  "rstan",       "BiocGenerics",  "S4Vectors",
      "IRanges",      "XVector",      "Biostrings",  "Rhtslib",       "beachmat",
      "Rhdf5lib",     "zlibbioc",     "SparseArray", "DelayedArray",  "MatrixGenerics"};
  return kNames;
}

void AshUnresolvedDep(std::string_view source, std::string_view dep) {
  const std::string_view label = knownLinkingTo().contains(dep) ? dep : "other";
  // Label values go in the family's label order: source, then dep.
  Registry().GraphAshUnresolvedDepsTotal.With({std::string(source), std::string(label)}).Inc();
}

std::uint64_t AshUnresolvedDepsTotal(std::string_view source, std::string_view dep_label) {
  return static_cast<std::uint64_t>(
      Registry().GraphAshUnresolvedDepsTotal.With({std::string(source), std::string(dep_label)}).Value());
}

}  // namespace metrics
