#include "source/sync/getter/getter.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/dir_object_store.hpp"
#include "internal/sources.hpp"
#include "internal/test_http_server.hpp"
#include "slog/testing/capture.hpp"
#include "testsupport/files.hpp"

namespace syncgetter {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using core::testing::IsOkAndHolds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// The md5 of "distros".
constexpr std::string_view kDigest = "c8a484f3fb07966fe04d66efa8037e18";

std::string bodyError(httpmsg::Response& response) {
  std::array<char, 16> buffer{};
  auto read = response.body->Read(buffer);
  return read ? "no error" : read.error().message();
}

class GetterTest : public ::testing::Test {
 protected:
  GetterTest() {
    testsupport::WriteFile(dir_ / "root/distros.json", "distros");
    testsupport::WriteFile(dir_ / "outside/secret.json", "secret");
    testsupport::WriteFile(dir_ / "store/bucket/dir/object.json", "distros");
  }

  GetterConfig config(std::vector<std::string> roots) const {
    return GetterConfig{.Client = std::make_shared<HttpClient>(),
                        .credentials = {},
                        .allowedRoots = std::move(roots),
                        .objectStore = ObjectStoreClient([store = dir_ / "store"](const context::Context&) {
                          return core::Result<std::shared_ptr<ObjectStore>>(
                              std::make_shared<internal::DirObjectStore>(store));
                        })};
  }
  std::string fileURL(const fs::path& path) const { return "file://" + path.string(); }

  const testsupport::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(GetterTest, GetServesFilesBelowTheAllowedRootsOnly) {
  struct Case {
    std::string name;
    std::vector<std::string> roots;
    std::string url;
    int status;
    std::string bodyError;  // empty: the file's content
  };
  const std::string root = (dir_ / "root").string();
  const Case cases[] = {
      {"inside", {"", root}, fileURL(dir_ / "root/distros.json"), 200, ""},
      {"outside", {root}, fileURL(dir_ / "outside/secret.json"), 404, "file does not exist"},
      {"climbing out", {root}, fileURL(dir_ / "root/../outside/secret.json"), 404, "file does not exist"},
      {"no roots", {}, fileURL(dir_ / "root/distros.json"), 404, "file does not exist"},
      {"missing", {root}, fileURL(dir_ / "root/missing.json"), 404, "file does not exist"},
      {"no path", {root}, "file://", 400, "invalid file path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DefaultHttpGetEtagGetter getter(config(c.roots));
    auto response = getter.Get(context::Context(), c.url);
    ASSERT_THAT(response, IsOk());
    EXPECT_EQ(response->status_code, c.status);
    EXPECT_EQ(response->request_url, std::nullopt);
    if (!c.bodyError.empty()) {
      EXPECT_EQ(bodyError(*response), c.bodyError);
      continue;
    }
    EXPECT_EQ(response->content_length, 7);
    EXPECT_EQ(response->header.Get("Etag"), kDigest);
    EXPECT_THAT(response->header.Get("Last-Modified"),
                MatchesRegex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}"));
    EXPECT_THAT(bytestream::ReadAll(*response->body, 100), IsOkAndHolds("distros"));
    EXPECT_THAT(response->body->Close(), IsOk());
  }
}

TEST_F(GetterTest, HeadGivesFileMetadataBelowTheAllowedRootsOnly) {
  DefaultHttpHeadGetter getter(config({(dir_ / "root").string()}));

  auto found = getter.Head(context::Context(), fileURL(dir_ / "root/distros.json"));
  ASSERT_THAT(found, IsOk());
  EXPECT_EQ(found->status_code, 200);
  EXPECT_EQ(found->content_length, 7);
  EXPECT_EQ(found->header.Get("Etag"), kDigest);
  EXPECT_EQ(found->body, nullptr);

  auto missing = getter.Head(context::Context(), fileURL(dir_ / "root/missing.json"));
  ASSERT_THAT(missing, IsOk());
  EXPECT_EQ(missing->status_code, 404);
  EXPECT_EQ(bodyError(*missing), "directory does not exist: stat " + (dir_ / "root/missing.json").string() +
                                     ": No such file or directory");

  auto outside = getter.Head(context::Context(), fileURL(dir_ / "outside/secret.json"));
  ASSERT_THAT(outside, IsOk());
  EXPECT_EQ(outside->status_code, 404);
  EXPECT_EQ(bodyError(*outside), "file does not exist");
  EXPECT_FALSE(outside->header.Has("Etag"));
}

TEST_F(GetterTest, HeadDigestsAFileOnceUntilItChanges) {
  DefaultHttpHeadGetter getter(config({(dir_ / "root").string()}));
  const std::string url = fileURL(dir_ / "root/distros.json");
  const auto before = internal::fileDigests().Stats();
  auto etag = [&] {
    auto response = getter.Head(context::Context(), url);
    return response ? response->header.Get("Etag") : response.error().message();
  };
  EXPECT_EQ(etag(), kDigest);
  EXPECT_EQ(etag(), kDigest);
  testsupport::WriteFile(dir_ / "root/distros.json", "distros, longer");
  EXPECT_EQ(etag(), "d64d9995cd06a6df0ad350fff8e01f42");
  const auto after = internal::fileDigests().Stats();
  EXPECT_EQ(after.Misses - before.Misses, 2u);
  EXPECT_EQ(after.Hits - before.Hits, 1u);
}

TEST_F(GetterTest, AnUnreadableFileIsAServerError) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "file permissions do not bind the super-user";
  }
  fs::permissions(dir_ / "root/distros.json", fs::perms::none);
  const slog::testing::CaptureLog log;
  DefaultHttpGetEtagGetter getter(config({(dir_ / "root").string()}));
  auto response = getter.Get(context::Context(), fileURL(dir_ / "root/distros.json"));
  ASSERT_THAT(response, IsOk());
  EXPECT_EQ(response->status_code, 500);
  EXPECT_EQ(bodyError(*response), "internal server error encountered");
  EXPECT_THAT(log.Lines(), ElementsAre(StartsWith("ERROR file permissions error encountered error=open ")));
}

TEST_F(GetterTest, ObjectsAnswerLikeAnHTTPServer) {
  DefaultHttpHeadGetter head(config({}));
  DefaultHttpGetEtagGetter get(config({}));

  auto found = head.Head(context::Context(), "s3://bucket/dir/object.json");
  ASSERT_THAT(found, IsOk());
  EXPECT_EQ(found->status_code, 200);
  EXPECT_EQ(found->content_length, 7);
  EXPECT_EQ(found->header.Get("Etag"), "\"" + std::string(kDigest) + "\"");
  EXPECT_FALSE(found->header.Get("Last-Modified").empty());

  auto fetched = get.Get(context::Context(), "s3://bucket/dir%2Fobject.json");
  ASSERT_THAT(fetched, IsOk());
  EXPECT_THAT(bytestream::ReadAll(*fetched->body, 100), IsOkAndHolds("distros"));

  auto missingHead = head.Head(context::Context(), "s3://bucket/missing");
  ASSERT_THAT(missingHead, IsOk());
  EXPECT_EQ(missingHead->status_code, 404);
  EXPECT_THAT(bodyError(*missingHead), StartsWith("S3 object does not exist: NotFound: "));
  auto missingGet = get.Get(context::Context(), "s3://bucket/missing");
  ASSERT_THAT(missingGet, IsOk());
  EXPECT_THAT(bodyError(*missingGet), StartsWith("S3 object does not exist: NoSuchKey: "));

  EXPECT_THAT(head.Head(context::Context(), "s3://other/x"),
              IsErrorWith("S3 HeadObject failed: AccessDenied: Access Denied for bucket other"));
  EXPECT_THAT(get.Get(context::Context(), "s3://other/x"),
              IsErrorWith("S3 GetObject failed: AccessDenied: Access Denied for bucket other"));
}

TEST(ObjectStoreClient, MakesItsStoreOnceAndKeepsItsFailure) {
  std::atomic<int> made = 0;
  const ObjectStoreClient client(
      [&made](const context::Context&) -> core::Result<std::shared_ptr<ObjectStore>> {
        ++made;
        return core::fail("no credentials");
      });
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) {
      callers.emplace_back(
          [&client] { EXPECT_THAT(client.Get(context::Context()), IsErrorWith("no credentials")); });
    }
  }
  EXPECT_EQ(made, 1);

  DefaultHttpHeadGetter getter(GetterConfig{.Client = std::make_shared<HttpClient>()});
  EXPECT_THAT(
      getter.Head(context::Context(), "s3://bucket/key"),
      IsErrorWith(StartsWith("failed to load AWS config: S3 object storage is not supported by this build")));
}

TEST(Getters, RefuseWhatIsNoRequestURI) {
  DefaultHttpGetEtagGetter getter(GetterConfig{.Client = std::make_shared<HttpClient>()});
  EXPECT_THAT(
      getter.Get(context::Context(), "distros.json"),
      IsErrorWith(R"(error parsing address `distros.json`: parse "distros.json": invalid URI for request)"));
}

TEST(Getters, AnswerHTTPStatusesAsResponses) {
  internal::TestHttpServer server;
  server.server.Get("/down", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 500;
    response.set_header("X-Authorization", request.get_header_value("Authorization"));
  });
  const std::string base = server.Start();
  // The credentials belong to this host, but never go over plain http.
  DefaultHttpGetEtagGetter getter(
      GetterConfig{.Client = std::make_shared<HttpClient>(),
                   .credentials = {.user = "user", .password = "secret", .host = base.substr(7)}});
  auto response = getter.Get(context::Context(), base + "/down");
  ASSERT_THAT(response, IsOk());
  EXPECT_EQ(response->status_code, 500);
  EXPECT_EQ(response->header.Get("X-Authorization"), "");
}

TEST(Getters, SendCredentialsOnlyOverHTTPSToTheirHost) {
  const HostCredentials credentials{.user = "user", .password = "secret", .host = "cran.example.com"};
  struct Case {
    std::string url;
    bool sent;
  };
  for (const Case& c : {Case{"https://CRAN.example.com/distros/v2/distros.json", true},
                        Case{"http://cran.example.com/distros/v2/distros.json", false},
                        Case{"https://cran.example.com:8443/distros.json", false},
                        Case{"https://mirror.example.com/distros.json", false}}) {
    auto uri = httpmsg::ParseRequestURI(c.url);
    ASSERT_THAT(uri, IsOk());
    EXPECT_EQ(internal::credentialsFor(credentials, *uri).has_value(), c.sent) << c.url;
  }
  EXPECT_FALSE(internal::credentialsFor(HostCredentials{.host = "cran.example.com"},
                                        *httpmsg::ParseRequestURI("https://cran.example.com/x"))
                   .has_value());
}

TEST(FormatAsctime, PadsTheDayWithABlank) {
  using namespace std::chrono;
  EXPECT_EQ(internal::FormatAsctime(sys_days(2006y / January / 2) + 15h + 4min + 5s, internal::Zone::kUTC),
            "Mon Jan  2 15:04:05 2006");
  EXPECT_EQ(
      internal::FormatAsctime(sys_days(2024y / December / 25) + 23h + 59min + 59s, internal::Zone::kUTC),
      "Wed Dec 25 23:59:59 2024");
}

}  // namespace
}  // namespace syncgetter
