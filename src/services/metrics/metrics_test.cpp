#include "services/metrics/metrics.hpp"

#include <gtest/gtest.h>

namespace metrics {
namespace {

TEST(AshUnresolvedDep, KnownNamesCountApartAndTheRestAsOther) {
  AshUnresolvedDep("7", "Rcpp");
  AshUnresolvedDep("7", "rcpp");
  AshUnresolvedDep("7", "somethingElse");
  AshUnresolvedDep("8", "Rcpp");
  EXPECT_EQ(AshUnresolvedDepsTotal("7", "Rcpp"), 1u);
  EXPECT_EQ(AshUnresolvedDepsTotal("7", "other"), 2u);
  EXPECT_EQ(AshUnresolvedDepsTotal("7", "rcpp"), 0u);
  EXPECT_EQ(AshUnresolvedDepsTotal("8", "Rcpp"), 1u);
}

}  // namespace
}  // namespace metrics
