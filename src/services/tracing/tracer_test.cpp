/*
 * Tests the request middleware and the start-up tracer. Each middleware test wraps its handler
 * with the tracer that Init installs, then swaps in a DefaultTracer over a recording factory. This
 * shows that spans come from whichever tracer is global when the request is served. The checks
 * cover status and size recording, request attributes, request-id precedence, error marking with
 * rethrow, and the no-op propagator's JSON output and Close.
 */
#include "services/tracing/tracer.hpp"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "services/tracing/testing/recording.hpp"

namespace tracing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordedSpan;
using testing::RecordingSpanFactory;

class FakeWriter : public ResponseWriter {
 public:
  httpmsg::Header& Header() override { return header; }
  // The fake keeps every status it is given, so a test can see how many reached the real writer.
  void WriteHeader(int status) override { statuses.push_back(status); }
  core::Result<std::size_t> Write(std::string_view bytes) override {
    body += bytes;
    return bytes.size();
  }

  httpmsg::Header header;
  std::vector<int> statuses;
  std::string body;
};

// Serves one request through the middleware of the start-up tracer while the
// recording factory is the global tracer.
class MiddlewareTest : public ::testing::Test {
 protected:
  // Restores the start-up tracer so that the recording factory does not stay global for later
  // tests.
  ~MiddlewareTest() override { Init(); }

  RecordedSpan serve(const Handler& handler, const Request& request = makeRequest()) {
    Init();
    const Handler wrapped = GlobalTracer().Middleware(handler);
    SetGlobalTracer(std::make_shared<DefaultTracer>(recording_, nullptr));
    wrapped(writer_, request);
    // The span of this request is the newest one recorded.
    return recording_->Spans().back();
  }

  static Request makeRequest() {
    Request request{.Method = "GET",
                    .RequestURI = "/a%20b?x=1",
                    .URL = {.scheme = "", .host = "", .escaped_path = "/a%20b", .path = "/a b"},
                    .Header = {},
                    .RemoteAddr = "192.0.2.7:5000",
                    .Context = std::nullopt};
    request.Header.Add("User-Agent", "curl/8");
    return request;
  }

  std::shared_ptr<RecordingSpanFactory> recording_ = std::make_shared<RecordingSpanFactory>();
  FakeWriter writer_;
};

// -1 and "<unset>" stand for an attribute that was never set. std::get throws if the value holds
// the other type.
std::int64_t integer(const RecordedSpan& span, const std::string& key) {
  const AttributeValue* value = span.Attribute(key);
  return value == nullptr ? -1 : std::get<std::int64_t>(*value);
}

std::string text(const RecordedSpan& span, const std::string& key) {
  const AttributeValue* value = span.Attribute(key);
  return value == nullptr ? "<unset>" : std::get<std::string>(*value);
}

TEST_F(MiddlewareTest, BodyWithoutStatusIsA200) {
  const RecordedSpan span = serve([](ResponseWriter& w, const Request&) {
    w.Header().Set("Content-Type", "text/plain");
    ASSERT_OK(w.Write("hello"));
  });
  // The span is named after the decoded path, while http.path keeps the escaped form.
  EXPECT_EQ(span.Name, "/a b");
  EXPECT_EQ(integer(span, "http.status_code"), 200);
  EXPECT_EQ(integer(span, "http.response.size"), 5);
  EXPECT_EQ(text(span, "http.response.content_type"), "text/plain");
  EXPECT_EQ(text(span, "http.uri"), "/a%20b?x=1");
  EXPECT_EQ(text(span, "http.path"), "/a%20b");
  EXPECT_EQ(text(span, "http.method"), "GET");
  EXPECT_EQ(text(span, "http.user_agent"), "curl/8");
  EXPECT_EQ(text(span, "http.remote_addr"), "192.0.2.7:5000");
  EXPECT_EQ(text(span, "http.request.accept"), "<unset>");
  EXPECT_THAT(span.Errors, IsEmpty());
  EXPECT_TRUE(span.Ended);
}

TEST_F(MiddlewareTest, FirstStatusWinsAndErrorsAreMarked) {
  const RecordedSpan span = serve([](ResponseWriter& w, const Request&) {
    w.WriteHeader(404);
    w.WriteHeader(500);
  });
  // Only the first status reached the writer. 404 counts as an error with its reason phrase as
  // description, though the recorded error text is the fixed handler-failure one.
  EXPECT_THAT(writer_.statuses, ElementsAre(404));
  EXPECT_EQ(integer(span, "http.status_code"), 404);
  EXPECT_THAT(span.Errors, ElementsAre("Internal Server Error"));
  EXPECT_EQ(span.Status, StatusCode::kError);
  EXPECT_EQ(span.StatusDescription, "Not Found");
}

TEST_F(MiddlewareTest, NothingSentIsStatusZeroWithoutError) {
  const RecordedSpan span = serve([](ResponseWriter&, const Request&) {});
  // With nothing sent, the status stays 0, below the error threshold.
  EXPECT_EQ(integer(span, "http.status_code"), 0);
  EXPECT_EQ(integer(span, "http.response.size"), 0);
  EXPECT_THAT(span.Errors, IsEmpty());
  EXPECT_EQ(span.Status, StatusCode::kUnset);
}

TEST_F(MiddlewareTest, RequestIdHeaders) {
  Request request = makeRequest();
  request.Header.Add("Request-Id", "plain");
  EXPECT_EQ(text(serve([](ResponseWriter&, const Request&) {}, request), "http.request_id"), "plain");
  // Once both headers are present, X-Request-Id wins.
  request.Header.Add("X-Request-Id", "prefixed");
  request.Header.Add("Accept", "*/*");
  const RecordedSpan span = serve([](ResponseWriter&, const Request&) {}, request);
  EXPECT_EQ(text(span, "http.request_id"), "prefixed");
  EXPECT_EQ(text(span, "http.request.accept"), "*/*");
}

TEST_F(MiddlewareTest, FailingHandlerIsRecordedAndRethrown) {
  EXPECT_THROW(serve([](ResponseWriter&, const Request&) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  // serve threw before returning, so the span is read from the factory directly, and it was still
  // ended.
  const RecordedSpan span = recording_->Spans().back();
  EXPECT_THAT(span.Errors, ElementsAre("Internal Server Error"));
  EXPECT_EQ(span.Status, StatusCode::kError);
  EXPECT_TRUE(span.Ended);
}

TEST(TracerTest, StartUpTracerCarriesNothing) {
  Init();
  MapCarrier carrier;
  // The no-op propagator adds nothing, so an empty carrier encodes as an empty object.
  EXPECT_EQ(GlobalTracer().Inject(Context{}, carrier), "{}");
  carrier = {{"b", "2"}, {"a", "<1>"}};
  EXPECT_EQ(GlobalTracer().Inject(Context{}, carrier), R"({"a":"\u003c1\u003e","b":"2"})");

  class Empty : public TextMapCarrier {
   public:
    std::string Get(std::string_view) const override { return {}; }
    void Set(std::string, std::string) override {}
    std::vector<std::string> Keys() const override { return {}; }
  };
  EXPECT_FALSE(GlobalTracer().Extract(Context{}, Empty{}).Span.has_value());
  EXPECT_OK(GlobalTracer().Close());

  bool closed = false;
  DefaultTracer with_closer(NoopSpanFactory(), [&](const context::Context& ctx) {
    closed = true;
    // The context is not yet cancelled while the closer runs.
    EXPECT_OK(ctx.Err());
  });
  EXPECT_OK(with_closer.Close());
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace tracing
