/*
 * Holds the no-op tracing pieces and the process-wide propagator slot. The no-op factory returns
 * the parent context unchanged, together with one shared span that ignores every call. The
 * propagator slot starts with one that injects nothing and extracts the context it is given.
 */
#include "services/tracing/span.hpp"

#include <atomic>

namespace tracing {
namespace {

class NoopSpan : public Span {
 public:
  void SetAttribute(std::string, AttributeValue) override {}
  void RecordError(std::string_view) override {}
  void SetStatus(StatusCode, std::string_view) override {}
  void End() override {}
};

class NoopFactory : public SpanFactory {
 public:
  std::pair<Context, std::shared_ptr<Span>> Start(const Context& parent, std::string_view) override {
    // One span object serves every Start, and since it holds no state, sharing it changes nothing.
    static const std::shared_ptr<Span> kSpan = std::make_shared<NoopSpan>();
    return {parent, kSpan};
  }
};

class NoopPropagator : public Propagator {
 public:
  void Inject(const Context&, MapCarrier&) const override {}
  Context Extract(const Context& ctx, const TextMapCarrier&) const override { return ctx; }
};

std::shared_ptr<const Propagator>& globalPropagator() {
  static std::shared_ptr<const Propagator> propagator = std::make_shared<NoopPropagator>();
  return propagator;
}

}  // namespace

std::shared_ptr<SpanFactory> NoopSpanFactory() {
  return std::make_shared<NoopFactory>();
}

const Propagator& GlobalPropagator() {
  return *globalPropagator();
}

void SetGlobalPropagator(std::shared_ptr<const Propagator> propagator) {
  globalPropagator() = std::move(propagator);
}

}  // namespace tracing
