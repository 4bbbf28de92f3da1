/*
 * DefaultTracer and the HTTP middleware that serves each request in its own span. The middleware
 * starts a span named after the decoded path under the request's context and tags it with request
 * attributes. It runs the handler through StatusCodeRecorder to learn the status and body size. It
 * then finishes the span with response attributes, marking an error for a status of 400 or more or
 * for an escaping exception. Propagation goes through the global propagator, and the global tracer
 * slot starts as a no-op DefaultTracer.
 */
#include "services/tracing/tracer.hpp"

#include <stop_token>

#include "jsonenc/jsonenc.hpp"

namespace tracing {
namespace {

constexpr std::string_view kComponent = "wendry-http-server";
constexpr std::string_view kHandlerFailure = "Internal Server Error";

// Remembers the first status sent and counts the body bytes.
class StatusCodeRecorder : public ResponseWriter {
 public:
  explicit StatusCodeRecorder(ResponseWriter& wrapped) : wrapped_(wrapped) {}

  httpmsg::Header& Header() override { return wrapped_.Header(); }

  void WriteHeader(int code) override {
    // Only the first status is passed on and kept, so a later WriteHeader changes neither the
    // response nor the recorded status.
    if (status_ != 0) {
      return;
    }
    status_ = code;
    wrapped_.WriteHeader(code);
  }

  core::Result<std::size_t> Write(std::string_view bytes) override {
    // A body write with no status yet counts as 200, matching what the writer sends.
    if (status_ == 0) {
      status_ = 200;
    }
    auto written = wrapped_.Write(bytes);
    // A failed write adds nothing to the size.
    if (written) {
      bytesWritten_ += static_cast<std::int64_t>(*written);
    }
    return written;
  }

  int status() const { return status_; }
  std::int64_t bytesWritten() const { return bytesWritten_; }

 private:
  ResponseWriter& wrapped_;
  int status_ = 0;
  std::int64_t bytesWritten_ = 0;
};

void setRequestAttributes(Span& span, const Request& request) {
  span.SetAttribute("component", std::string(kComponent));
  span.SetAttribute("http.uri", request.RequestURI);
  span.SetAttribute("http.path", request.URL.escaped_path);
  span.SetAttribute("http.method", request.Method);
  span.SetAttribute("http.user_agent", request.Header.Get("User-Agent"));
  span.SetAttribute("http.remote_addr", request.RemoteAddr);
  for (const auto& [header, attribute] :
       {std::pair{"Content-Type", "http.request.content_type"}, std::pair{"Accept", "http.request.accept"},
        std::pair{"Referer", "http.referer"}}) {
    // These three headers become attributes only when present, unlike User-Agent, which is set
    // even when empty.
    if (std::string value = request.Header.Get(header); !value.empty()) {
      span.SetAttribute(attribute, std::move(value));
    }
  }
  std::string request_id = request.Header.Get("X-Request-Id");
  // X-Request-Id wins, and Request-Id is read only when X-Request-Id is absent or empty.
  if (request_id.empty()) {
    request_id = request.Header.Get("Request-Id");
  }
  if (!request_id.empty()) {
    span.SetAttribute("http.request_id", std::move(request_id));
  }
}

// The response side of a request's span, then its end; runs when the handler
// returns and while a failure unwinds from it.
void finishSpan(Span& span, StatusCodeRecorder& recorder, bool failed) {
  span.SetAttribute("http.status_code", std::int64_t{recorder.status()});
  span.SetAttribute("http.response.size", recorder.bytesWritten());
  if (std::string content_type = recorder.Header().Get("Content-Type"); !content_type.empty()) {
    span.SetAttribute("http.response.content_type", std::move(content_type));
  }
  // A thrown handler is an error even after a 200, while status 0 without a throw is not.
  // StatusText gives an empty description for a code it does not know, such as 0.
  if (recorder.status() >= 400 || failed) {
    span.RecordError(kHandlerFailure);
    span.SetStatus(StatusCode::kError, StatusText(recorder.status()));
  }
  span.End();
}

std::shared_ptr<Tracer>& globalTracer() {
  static std::shared_ptr<Tracer> tracer = std::make_shared<DefaultTracer>(NoopSpanFactory(), nullptr);
  return tracer;
}

}  // namespace

std::pair<Context, std::shared_ptr<Span>> DefaultTracer::StartSpan(const Context& ctx,
                                                                   std::string_view name) {
  return tracer_->Start(ctx, name);
}

std::string DefaultTracer::Inject(const Context& ctx, MapCarrier& carrier) {
  GlobalPropagator().Inject(ctx, carrier);
  return jsonenc::encode(
      jsonenc::object_from_map(carrier, [](const std::string& value) { return jsonenc::Value(value); }));
}

Context DefaultTracer::Extract(const Context& ctx, const TextMapCarrier& carrier) {
  return GlobalPropagator().Extract(ctx, carrier);
}

core::Status DefaultTracer::Close() {
  if (closer_) {
    std::stop_source cancel;
    // The closer runs with a context that is not yet cancelled, and the stop is requested only
    // after it returns.
    closer_(context::Context(cancel.get_token()));
    cancel.request_stop();
  }
  return {};
}

Handler DefaultTracer::Middleware(Handler next) {
  return [next = std::move(next)](ResponseWriter& writer, const Request& request) {
    const Context parent = request.Context.value_or(Context{});
    // The tracer in force now, which need not be the one this middleware came from.
    auto [span_context, span] = GlobalTracer().StartSpan(parent, request.URL.path);
    setRequestAttributes(*span, request);
    StatusCodeRecorder recorder(writer);
    try {
      next(recorder, request);
    } catch (...) {
      // The span is finished first, then the same exception is rethrown.
      finishSpan(*span, recorder, true);
      throw;
    }
    finishSpan(*span, recorder, false);
  };
}

void Init() {
  SetGlobalTracer(std::make_shared<DefaultTracer>(NoopSpanFactory(), nullptr));
}

Tracer& GlobalTracer() {
  return *globalTracer();
}

void SetGlobalTracer(std::shared_ptr<Tracer> tracer) {
  globalTracer() = std::move(tracer);
}

}  // namespace tracing
