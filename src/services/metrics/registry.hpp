#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Counters, gauges and histograms in the Prometheus data model, each family
// split by label values. They live in the process; nothing here serves them.
namespace metrics {

enum class Kind { kCounter, kGauge, kHistogram };

// What a family of metrics is: its full name (namespace_subsystem_name), help
// text, kind, label names in declaration order and, for histograms, the upper
// bounds of the buckets (the +Inf bucket is implicit).
struct Desc {
  std::string Name;
  std::string Help;
  metrics::Kind Kind = Kind::kCounter;
  std::vector<std::string> Labels;
  std::vector<double> Buckets;
};

// Only grows.
class Counter {
 public:
  explicit Counter(const Desc&) {}
  void Inc() { Add(1); }
  // A negative amount is a fault of the caller and is ignored.
  void Add(double amount);
  double Value() const { return value_.load(); }

 private:
  std::atomic<double> value_{0};
};

class Gauge {
 public:
  explicit Gauge(const Desc&) {}
  void Set(double value) { value_.store(value); }
  void Add(double amount);
  void Inc() { Add(1); }
  void Dec() { Add(-1); }
  double Value() const { return value_.load(); }

 private:
  std::atomic<double> value_{0};
};

class Histogram {
 public:
  explicit Histogram(const Desc& desc);
  void Observe(double value);

  // Observations at or below each bound, then the total count (the +Inf bucket).
  std::vector<std::uint64_t> CumulativeCounts() const;
  double Sum() const;

 private:
  std::vector<double> bounds_;
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> counts_;  // per bucket, +Inf last
  double sum_ = 0;
};

// Ends the process: a family was given the wrong number of label values.
[[noreturn]] void labelCountFault(const Desc& desc, std::size_t given);

// A family: one metric per combination of label values, made on first use.
template <class Metric>
class Family {
 public:
  Family(Desc desc)
      : desc_(std::move(desc)) {
  }  // NOLINT(google-explicit-constructor): collectors are listed as descriptions

  const Desc& Describe() const { return desc_; }

  // The metric of the label values, given in the order of the label names; an
  // unlabelled family takes none. A wrong number of values is a programming
  // fault and ends the process.
  Metric& With(const std::vector<std::string>& values = {}) {
    if (values.size() != desc_.Labels.size()) {
      labelCountFault(desc_, values.size());
    }
    const std::lock_guard lock(mutex_);
    std::unique_ptr<Metric>& child = children_[values];
    if (!child) {
      child = std::make_unique<Metric>(desc_);
    }
    return *child;
  }

 private:
  Desc desc_;
  std::mutex mutex_;
  std::map<std::vector<std::string>, std::unique_ptr<Metric>> children_;
};

using CounterFamily = Family<Counter>;
using GaugeFamily = Family<Gauge>;
using HistogramFamily = Family<Histogram>;

}  // namespace metrics
