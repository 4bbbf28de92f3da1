/*
 * Counters and gauges add to an atomic double through a compare-and-swap loop. Histograms count
 * each observation per bucket under a mutex and report running totals. A wrong number of label
 * values is printed to stderr and ends the process.
 */
#include "services/metrics/registry.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace metrics {
namespace {

void atomicAdd(std::atomic<double>& value, double amount) {
  double current = value.load();
  // On failure compare_exchange_weak reloads current. The loop then retries with the fresh value
  // until no other thread has changed it in between.
  while (!value.compare_exchange_weak(current, current + amount)) {
  }
}

}  // namespace

void Counter::Add(double amount) {
  if (amount >= 0) {
    atomicAdd(value_, amount);
  }
}

void Gauge::Add(double amount) {
  atomicAdd(value_, amount);
}

Histogram::Histogram(const Desc& desc) : bounds_(desc.Buckets), counts_(desc.Buckets.size() + 1, 0) {}

void Histogram::Observe(double value) {
  // lower_bound finds the first bound not below value, so a value equal to a bound counts in that
  // bound's bucket. With bounds {1, 5}, 5 goes to index 1 and 7 goes to index 2, the +Inf slot.
  const auto bucket = std::ranges::lower_bound(bounds_, value) - bounds_.begin();
  const std::lock_guard lock(mutex_);
  ++counts_[static_cast<std::size_t>(bucket)];
  sum_ += value;
}

std::vector<std::uint64_t> Histogram::CumulativeCounts() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> out;
  std::uint64_t total = 0;
  for (std::uint64_t count : counts_) {
    total += count;
    out.push_back(total);
  }
  return out;
}

double Histogram::Sum() const {
  const std::lock_guard lock(mutex_);
  return sum_;
}

void labelCountFault(const Desc& desc, std::size_t given) {
  std::fprintf(stderr, "metrics: %s takes %zu label values, given %zu\n", desc.Name.c_str(),
               desc.Labels.size(), given);
  std::abort();
}

}  // namespace metrics
