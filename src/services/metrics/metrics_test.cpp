/*
 * Tests the ASH counter's labels and thread safety, the full list of collectors, histogram, gauge
 * and counter behaviour, the node name fallback, and the fault on a wrong label count. The
 * collectors are process-wide and never reset, so each test uses label values that no other test
 * touches.
 */
#include "services/metrics/metrics.hpp"

#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/node_name.hpp"
#include "services/metrics/collectors.hpp"

namespace metrics {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(AshUnresolvedDep, KnownNamesCountApartAndTheRestAsOther) {
  // Of these five calls, "rcpp" and "somethingElse" both land on the pair ("7", "other"), which is
  // why that pair reads 2.
  AshUnresolvedDep("7", "Rcpp");
  AshUnresolvedDep("7", "rcpp");
  AshUnresolvedDep("7", "somethingElse");
  AshUnresolvedDep("8", "Rcpp");
  // An empty source is just another label value and counts on its own.
  AshUnresolvedDep("", "BH");
  EXPECT_EQ(AshUnresolvedDepsTotal("7", "Rcpp"), 1u);
  EXPECT_EQ(AshUnresolvedDepsTotal("7", "other"), 2u);
  EXPECT_EQ(AshUnresolvedDepsTotal("7", "rcpp"), 0u);
  EXPECT_EQ(AshUnresolvedDepsTotal("8", "Rcpp"), 1u);
  EXPECT_EQ(AshUnresolvedDepsTotal("", "BH"), 1u);
  EXPECT_EQ(knownLinkingTo().size(), 25u);
}

TEST(AshUnresolvedDep, ConcurrentCallsAllCount) {
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) {
        AshUnresolvedDep("9", "x");
      }
    });
  }
  // Clearing destroys the jthreads, which joins them, so all 4 × 1000 increments finish before the
  // check. "x" is not a known name, so it counts as "other".
  threads.clear();
  EXPECT_EQ(AshUnresolvedDepsTotal("9", "other"), 4000u);
}

TEST(CollectorsTest, TheFortyTwoInOrder) {
  Init();
  const std::vector<const Desc*> all = Registry().Describe();
  ASSERT_EQ(all.size(), 42u);
  std::set<std::string> names;
  for (const Desc* desc : all) {
    EXPECT_TRUE(desc->Name.starts_with("kwy_")) << desc->Name;
    EXPECT_FALSE(desc->Help.empty()) << desc->Name;
    // Histograms, and only histograms, carry bucket bounds.
    EXPECT_EQ(desc->Kind == Kind::kHistogram, !desc->Buckets.empty()) << desc->Name;
    names.insert(desc->Name);
  }
  EXPECT_EQ(names.size(), 42u);
  EXPECT_EQ(all.front()->Name, "kwy_http_requests_total");
  EXPECT_THAT(all.front()->Labels, ElementsAre("code", "method"));
  EXPECT_EQ(all[35]->Name, "kwy_graph_ash_unresolved_deps_total");
  EXPECT_THAT(all[35]->Labels, ElementsAre("source", "dep"));
  EXPECT_EQ(all.back()->Name, "kwy_mcp_request_duration_seconds");
  EXPECT_THAT(all.back()->Labels, ElementsAre("operation", "name"));
  EXPECT_THAT(all.back()->Buckets, ElementsAre(0.01, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10));
  EXPECT_THAT(Registry().RepoSourceSyncDurationSeconds.Describe().Buckets,
              ElementsAre(5, 10, 30, 60, 150, 300, 600, 1800));
  EXPECT_THAT(Registry().GitBuildDurationSeconds.Describe().Buckets,
              ElementsAre(1, 5, 10, 30, 60, 300, 600, 1800));
  EXPECT_THAT(Registry().ChangeLogReadWaitSeconds.Describe().Buckets,
              ElementsAre(0.001, 0.004, 0.016, 0.064, 0.256, 1.024, 4.096, 16.384));
  EXPECT_THAT(Registry().GitBuildsFailedTotal.Describe().Labels, IsEmpty());
  EXPECT_FALSE(NodeName().empty());
}

TEST(CollectorsTest, HistogramBucketsAndGauges) {
  Histogram histogram(
      Desc{.Name = "h", .Help = "h", .Kind = Kind::kHistogram, .Labels = {}, .Buckets = {1, 5}});
  for (double value : {0.5, 1.0, 3.0, 7.0}) {
    histogram.Observe(value);
  }
  // Counts are cumulative per bound: 0.5 and 1.0 are at most 1, giving 2; adding 3.0, which is at
  // most 5, gives 3; 7.0 lands only in the final overflow count, giving 4. The sum is 0.5 + 1 + 3
  // + 7 = 11.5.
  EXPECT_THAT(histogram.CumulativeCounts(), ElementsAre(2u, 3u, 4u));
  EXPECT_DOUBLE_EQ(histogram.Sum(), 11.5);

  GaugeFamily& inflight = Registry().HttpRequestsInflight;
  inflight.With().Inc();
  inflight.With().Inc();
  inflight.With().Dec();
  // Two increments and one decrement leave 1; this relies on no other test touching the inflight
  // gauge.
  EXPECT_EQ(inflight.With().Value(), 1);
  Counter& requests = Registry().HttpRequestsTotal.With({"200", "GET"});
  // The counter only grows: adding -5 leaves it at 0.
  requests.Add(-5);
  EXPECT_EQ(requests.Value(), 0);
}

TEST(CollectorsTest, NodeNameWhenTheHostNameCannotBeRead) {
  EXPECT_EQ(nodeNameFrom([] { return std::optional<std::string>(); }), "unknown");
  EXPECT_EQ(nodeNameFrom([] { return std::optional<std::string>("build-7"); }), "build-7");
}

TEST(CollectorsDeathTest, WrongNumberOfLabelValuesIsAFault) {
  EXPECT_DEATH(Registry().HttpRequestsTotal.With({"200"}), "takes 2 label values, given 1");
}

}  // namespace
}  // namespace metrics
