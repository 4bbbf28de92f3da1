/*
 * A span factory for tests that records everything done to each span. Start appends a shared
 * record and returns a span that writes into it. Every span locks the factory's mutex, so Spans
 * can copy the records while spans are still changing them.
 */
#include "services/tracing/testing/recording.hpp"

#include <fmt/format.h>

namespace tracing::testing {

const AttributeValue* RecordedSpan::Attribute(const std::string& key) const {
  // The search runs from the end, so a key set twice yields its later value.
  for (auto it = Attributes.rbegin(); it != Attributes.rend(); ++it) {
    if (it->first == key) {
      return &it->second;
    }
  }
  return nullptr;
}

class RecordingSpanFactory::RecordingSpan : public Span {
 public:
  RecordingSpan(std::shared_ptr<RecordedSpan> record, std::mutex& mutex)
      : record_(std::move(record)), mutex_(mutex) {}

  void SetAttribute(std::string key, AttributeValue value) override {
    const std::lock_guard lock(mutex_);
    record_->Attributes.emplace_back(std::move(key), std::move(value));
  }
  void RecordError(std::string_view error) override {
    const std::lock_guard lock(mutex_);
    record_->Errors.emplace_back(error);
  }
  void SetStatus(StatusCode code, std::string_view description) override {
    const std::lock_guard lock(mutex_);
    record_->Status = code;
    record_->StatusDescription = std::string(description);
  }
  void End() override {
    const std::lock_guard lock(mutex_);
    record_->Ended = true;
  }

 private:
  std::shared_ptr<RecordedSpan> record_;
  // This is a reference to the factory's mutex, so the factory must outlive every span it made.
  std::mutex& mutex_;
};

std::pair<Context, std::shared_ptr<Span>> RecordingSpanFactory::Start(const Context& parent,
                                                                      std::string_view name) {
  const std::lock_guard lock(mutex_);
  auto record = std::make_shared<RecordedSpan>();
  record->Name = std::string(name);
  spans_.push_back(record);
  // IDs come from the number of spans so far. The third span gets span ID 0000000000000003 and,
  // with no parent span, the same number as a 32-digit trace ID; a child keeps its parent's trace
  // ID.
  const SpanContext self{
      .TraceID = parent.Span ? parent.Span->TraceID : fmt::format("{:032x}", spans_.size()),
      .SpanID = fmt::format("{:016x}", spans_.size())};
  return {Context{.Span = self}, std::make_shared<RecordingSpan>(std::move(record), mutex_)};
}

std::vector<RecordedSpan> RecordingSpanFactory::Spans() const {
  const std::lock_guard lock(mutex_);
  std::vector<RecordedSpan> out;
  for (const auto& span : spans_) {
    out.push_back(*span);
  }
  return out;
}

}  // namespace tracing::testing
