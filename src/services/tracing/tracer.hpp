#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "context/context.hpp"
#include "core/error.hpp"
#include "services/tracing/handler.hpp"
#include "services/tracing/span.hpp"

namespace tracing {

class Tracer {
 public:
  virtual ~Tracer() = default;
  virtual core::Status Close() = 0;
  virtual Context Extract(const Context& ctx, const TextMapCarrier& carrier) = 0;
  // The carrier with the context's trace fields, as a JSON object.
  virtual std::string Inject(const Context& ctx, MapCarrier& carrier) = 0;
  // A handler that serves each request in a span of its own.
  virtual Handler Middleware(Handler next) = 0;
  virtual std::pair<Context, std::shared_ptr<Span>> StartSpan(const Context& ctx, std::string_view name) = 0;
};

// A tracer over a span factory and the global propagator; `closer` (which may be
// empty) runs on Close.
class DefaultTracer : public Tracer {
 public:
  using Closer = std::function<void(const context::Context&)>;

  DefaultTracer(std::shared_ptr<SpanFactory> tracer, Closer closer)
      : tracer_(std::move(tracer)), closer_(std::move(closer)) {}

  core::Status Close() override;
  Context Extract(const Context& ctx, const TextMapCarrier& carrier) override;
  std::string Inject(const Context& ctx, MapCarrier& carrier) override;
  Handler Middleware(Handler next) override;
  std::pair<Context, std::shared_ptr<Span>> StartSpan(const Context& ctx, std::string_view name) override;

 private:
  std::shared_ptr<SpanFactory> tracer_;
  Closer closer_;
};

// Sets the global tracer to a DefaultTracer over the no-op factory.
void Init();

// The process-wide tracer. Read without a lock: replace it only before
// requests are served.
Tracer& GlobalTracer();
void SetGlobalTracer(std::shared_ptr<Tracer> tracer);

}  // namespace tracing
