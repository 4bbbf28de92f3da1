// PEP 440 versions: parsing 100,000 version texts and sorting the versions (with
// the module's Sort, and with std::sort for reference), with Google Benchmark,
// then the same work timed in python3-packaging (bench/pep440_bench.py under
// /usr/bin/python3) in the same run, side by side. Both sides report the best of
// five: python the best of five runs, each benchmark here the best of five
// repetitions.
//
// Usage: version_bench [Google Benchmark flags]

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/version/version.hpp"

namespace {

using pypkg::version::Version;

constexpr int kVersions = 100'000;
constexpr int kRepetitions = 5;

// The best of the benchmark's repetitions, as the python side takes the best of its runs.
double best(const std::vector<double>& times) {
  return times.empty() ? 0 : *std::ranges::min_element(times);
}

// A mix like a package index's, in random order: mostly X.Y.Z, then X.Y,
// pre-, post- and development releases, a few local labels and epochs, and a
// few spellings that PEP 440 normalises.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = [] {
    std::mt19937_64 random(440);
    const auto below = [&](std::uint64_t n) { return std::to_string(random() % n); };
    std::vector<std::string> out;
    out.reserve(kVersions);
    for (int i = 0; i < kVersions; ++i) {
      const std::string base = below(30) + "." + below(50);
      const std::uint64_t kind = random() % 100;
      if (kind < 70) {
        out.push_back(base + "." + below(100));
      } else if (kind < 78) {
        out.push_back(base);
      } else if (kind < 88) {
        const char* letters[] = {"a", "b", "rc"};
        out.push_back(base + ".0" + letters[random() % 3] + below(5));
      } else if (kind < 92) {
        out.push_back(base + "." + below(10) + ".post" + below(3));
      } else if (kind < 96) {
        out.push_back(base + "." + below(10) + ".dev" + below(20));
      } else if (kind < 98) {
        out.push_back(base + ".0+cu" + below(130));
      } else if (kind < 99) {
        out.push_back("1!" + base);
      } else {
        const char* spellings[] = {"v{}", "{}-1", "{}RC1", "{}.alpha2", "{}-dev"};
        out.push_back(fmt::format(fmt::runtime(spellings[random() % 5]), base));
      }
    }
    return out;
  }();
  return texts;
}

std::vector<Version> parseAll(const std::vector<std::string>& texts) {
  std::vector<Version> versions;
  versions.reserve(texts.size());
  for (const std::string& text : texts) {
    versions.push_back(*pypkg::version::Parse(text));
  }
  return versions;
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Version> versions = parseAll(corpus());
    benchmark::DoNotOptimize(versions.data());
    state.PauseTiming();  // freeing is not part of the work
    versions = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kVersions);
}
BENCHMARK(BM_Parse)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("best", best)
    ->ReportAggregatesOnly();

// Sorts a fresh copy of the parsed versions with `sort` each iteration; the copy
// and freeing it are not part of the work.
template <class SortFunction>
void sortBenchmark(benchmark::State& state, SortFunction sort) {
  const std::vector<Version> parsed = parseAll(corpus());
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Version> versions = parsed;
    state.ResumeTiming();
    sort(versions);
    benchmark::DoNotOptimize(versions.data());
    state.PauseTiming();
    versions = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kVersions);
}

void BM_Sort(benchmark::State& state) {
  sortBenchmark(state, [](std::vector<Version>& versions) { pypkg::version::Sort(versions); });
}
BENCHMARK(BM_Sort)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("best", best)
    ->ReportAggregatesOnly();

// For reference: a comparison sort by the same order.
void BM_StdSort(benchmark::State& state) {
  sortBenchmark(state, [](std::vector<Version>& versions) {
    std::sort(versions.begin(), versions.end(),
              [](const Version& a, const Version& b) { return a.LessThan(b); });
  });
}
BENCHMARK(BM_StdSort)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("best", best)
    ->ReportAggregatesOnly();

// Prints as usual and keeps each benchmark's best time per iteration, in milliseconds.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "best") milliseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double milliseconds(const std::string& name) const {
    const auto it = milliseconds_.find(name);
    return it == milliseconds_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  std::string input;
  for (const std::string& text : corpus()) {
    input += (input.empty() ? "" : "\n") + text;
  }
  const std::string script = PEP440_BENCH_SCRIPT;
  const auto output = pypkg::difftest::RunPython(std::vector<std::string>{script}, input);
  if (!output) {
    std::fprintf(stderr, "python3-packaging: %s\n", output.error().message().c_str());
    return 1;
  }
  const nlohmann::json python = nlohmann::json::parse(*output);

  // Parsing and Sort are held to 50x python3-packaging; std::sort is shown for
  // reference only.
  constexpr double kTarget = 50;
  std::printf("\n%-24s %12s %20s %8s %8s\n", "100,000 versions", "zelv (C++)", "python3-packaging", "ratio",
              "target");
  bool missed = false;
  for (const auto& [work, name, key, checked] :
       {std::tuple{"parse", "BM_Parse", "parse_ms", true},
        std::tuple{"sort (Sort)", "BM_Sort", "sort_ms", true},
        std::tuple{"sort (std::sort)", "BM_StdSort", "sort_ms", false}}) {
    const double ours = recorder.milliseconds(name);
    const double theirs = python[key].get<double>();
    const double ratio = ours > 0 ? theirs / ours : 0.0;
    const bool met = ratio >= kTarget;
    missed = missed || (checked && !met);
    std::printf("%-24s %9.1f ms %17.1f ms %7.0fx %8s\n", work, ours, theirs, ratio,
                !checked ? "-"
                : met    ? "met"
                         : "MISSED");
  }
  return missed ? 1 : 0;
}
