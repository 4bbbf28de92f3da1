/*
 * Starts a fake sync Service over a temporary directory, publishes one ten-byte file, and checks
 * what it serves through real libcurl requests. It covers bodies, HEAD lengths, 404s, the ordered
 * request log and per-method counts, and scripted replies injected per path and optionally per
 * method. fetch performs one blocking transfer and collects its outcome code, status, reported
 * length, body and raw header block. The fixture builds each URL from the service's base URL.
 */
#include "testsupport/fakesync/fakesync.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "testsupport/files.hpp"

namespace fakesync {
namespace {

// One transfer's outcome; content_length stays -1 when curl reports no length, and status is 0
// when no response arrived.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  curl_off_t content_length = -1;
  std::string body;
  std::string headers;
};

Reply fetch(const std::string& url, bool head = false) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t size, void* out) {
        static_cast<std::string*>(out)->append(data, size);
        return size;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t, size_t size, void* out) {
        static_cast<std::string*>(out)->append(data, size);
        return size;
      });
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &reply.content_length);
  curl_easy_cleanup(curl);
  return reply;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<Service>(root_.path());
    service_->Put("a/file.txt", "0123456789");
  }
  std::string url(std::string_view path) const { return service_->BaseURL() + std::string(path); }

  // Declared before service_, so the directory exists before the service is built and is removed
  // only after the service is destroyed.
  const testsupport::TempDir root_;
  std::unique_ptr<Service> service_;
};

TEST_F(ServiceTest, ServesTheTreeAndLogsRequestsInOrder) {
  EXPECT_EQ(fetch(url("/a/file.txt")).body, "0123456789");
  const Reply head = fetch(url("/a/file.txt"), true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.content_length, 10);
  EXPECT_EQ(fetch(url("/missing")).status, 404);
  // curl removes the dot segment before sending, so the service receives and logs /etc/passwd,
  // which does not exist below the root.
  EXPECT_EQ(fetch(url("/../etc/passwd")).status, 404);
  const std::vector<Request> want = {
      {"GET", "/a/file.txt"}, {"HEAD", "/a/file.txt"}, {"GET", "/missing"}, {"GET", "/etc/passwd"}};
  EXPECT_EQ(service_->Log(), want);
  EXPECT_EQ(service_->Count("GET"), 3);
  EXPECT_EQ(service_->Count("HEAD", "/a/file.txt"), 1);
}

TEST_F(ServiceTest, ScriptedStatusesRunInOrderThenTheLastStays) {
  // The empty third step gives the normal 200 reply and, being last, keeps applying to every later
  // GET.
  service_->Inject("/a/file.txt", {{.status = 500}, {.status = 403}, {}});
  EXPECT_EQ(fetch(url("/a/file.txt")).status, 500);
  EXPECT_EQ(fetch(url("/a/file.txt")).status, 403);
  EXPECT_EQ(fetch(url("/a/file.txt")).status, 200);
  EXPECT_EQ(fetch(url("/a/file.txt")).status, 200);
  service_->Inject("/a/file.txt", {{.status = 404}}, "HEAD");
  EXPECT_EQ(fetch(url("/a/file.txt"), true).status, 404);
  EXPECT_EQ(fetch(url("/a/file.txt")).status, 200) << "a HEAD script leaves GET alone";
}

TEST_F(ServiceTest, ScriptedHeadersComeWithTheFile) {
  service_->Inject("/a/file.txt", {{.headers = {{"ETag", "\"v1\""}}}});
  const Reply reply = fetch(url("/a/file.txt"));
  EXPECT_EQ(reply.body, "0123456789");
  EXPECT_NE(reply.headers.find("ETag: \"v1\"\r\n"), std::string::npos) << reply.headers;
}

TEST_F(ServiceTest, BodyFaults) {
  service_->Inject("/a/file.txt", {{.body = BodyFault::kTruncated}});
  EXPECT_EQ(fetch(url("/a/file.txt")).code, CURLE_PARTIAL_FILE);

  service_->Inject("/a/file.txt", {{.body = BodyFault::kNoContentLength}});
  const Reply unsized = fetch(url("/a/file.txt"));
  EXPECT_EQ(unsized.code, CURLE_OK);
  EXPECT_EQ(unsized.body, "0123456789");
  // The script injected without a method also shapes this HEAD reply, whose length curl reports as
  // -1, its value for unknown.
  EXPECT_EQ(fetch(url("/a/file.txt"), true).content_length, -1);

  service_->Inject("/a/file.txt", {{.body = BodyFault::kOversized}});
  const Reply oversized = fetch(url("/a/file.txt"));
  EXPECT_EQ(oversized.content_length, 10);
  EXPECT_EQ(oversized.body, "0123456789") << "the client stops at Content-Length";

  // The header claims only 5 of the 10 bytes, so curl stops after "01234".
  service_->Inject("/a/file.txt", {{.body = BodyFault::kUnderstatedLength}});
  const Reply understated = fetch(url("/a/file.txt"));
  EXPECT_EQ(understated.content_length, 5);
  EXPECT_EQ(understated.body, "01234");

  service_->Inject("/a/file.txt", {{.body = BodyFault::kFlippedByte}});
  // The fault alters a single byte: the sixth, '5', arrives as '4'.
  EXPECT_EQ(fetch(url("/a/file.txt")).body, "0123446789");

  service_->Inject("/a/file.txt", {{.drop = true}});
  // A dropped request gets nothing back, which curl reports as CURLE_GOT_NOTHING.
  EXPECT_EQ(fetch(url("/a/file.txt")).code, CURLE_GOT_NOTHING);
}

}  // namespace
}  // namespace fakesync
