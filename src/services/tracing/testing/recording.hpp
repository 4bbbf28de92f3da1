#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/tracing/span.hpp"

namespace tracing::testing {

// Everything done to one span.
struct RecordedSpan {
  std::string Name;
  std::vector<std::pair<std::string, AttributeValue>> Attributes;  // in the order set
  std::vector<std::string> Errors;
  StatusCode Status = StatusCode::kUnset;
  std::string StatusDescription;
  bool Ended = false;

  // The last value set for the key, if any.
  const AttributeValue* Attribute(const std::string& key) const;
};

// A span factory that records its spans; safe for concurrent use.
class RecordingSpanFactory : public SpanFactory {
 public:
  std::pair<Context, std::shared_ptr<Span>> Start(const Context& parent, std::string_view name) override;

  // Copies of the spans made so far, oldest first.
  std::vector<RecordedSpan> Spans() const;

 private:
  class RecordingSpan;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<RecordedSpan>> spans_;
};

}  // namespace tracing::testing
