#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The tracing model: spans with attributes, errors and a status, made by a
// tracer, and the propagator that carries their context between processes.
namespace tracing {

// The identity of a span as other processes learn it.
struct SpanContext {
  std::string TraceID;
  std::string SpanID;
  bool operator==(const SpanContext&) const = default;
};

// What a piece of work carries down its calls: the span it runs in, if any.
struct Context {
  std::optional<SpanContext> Span;
};

using AttributeValue = std::variant<std::string, std::int64_t>;

enum class StatusCode { kUnset, kError, kOk };

class Span {
 public:
  virtual ~Span() = default;
  virtual void SetAttribute(std::string key, AttributeValue value) = 0;
  virtual void RecordError(std::string_view error) = 0;
  virtual void SetStatus(StatusCode code, std::string_view description) = 0;
  virtual void End() = 0;
};

// What makes spans: the platform side of a Tracer.
class SpanFactory {
 public:
  virtual ~SpanFactory() = default;
  // A span named `name` under the context's span; the context it runs in.
  virtual std::pair<Context, std::shared_ptr<Span>> Start(const Context& parent, std::string_view name) = 0;
};

// Spans that record nothing.
std::shared_ptr<SpanFactory> NoopSpanFactory();

// A carrier of trace fields as a map of texts.
using MapCarrier = std::map<std::string, std::string>;

// A carrier of trace fields of any shape.
class TextMapCarrier {
 public:
  virtual ~TextMapCarrier() = default;
  virtual std::string Get(std::string_view key) const = 0;
  virtual void Set(std::string key, std::string value) = 0;
  virtual std::vector<std::string> Keys() const = 0;
};

// Writes a context's trace fields into a carrier and reads them back.
class Propagator {
 public:
  virtual ~Propagator() = default;
  virtual void Inject(const Context& ctx, MapCarrier& carrier) const = 0;
  virtual Context Extract(const Context& ctx, const TextMapCarrier& carrier) const = 0;
};

// The process-wide propagator: one that carries nothing until another is set
// (before requests are served).
const Propagator& GlobalPropagator();
void SetGlobalPropagator(std::shared_ptr<const Propagator> propagator);

}  // namespace tracing
