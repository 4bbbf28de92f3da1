#include "distros/refresh/refresher.hpp"

#include <algorithm>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "distros/refresh/distro_manifest_work.hpp"
#include "distros/refresh/testing/memory_cache.hpp"
#include "slog/testing/capture.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"
#include "util/hash.hpp"

namespace distros {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOk;
using distros::testing::MemoryCache;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::string_view kChecking = "INFO Checking for newly supported distributions and R versions";
constexpr std::string_view kUpdated = "INFO Updated supported distributions and R versions to latest";
constexpr std::string_view kCurrent = "INFO Supported distributions and R versions already up-to-date";
constexpr std::string_view kFailed =
    "ERROR Error occurred while refreshing supported distributions and R versions error=";

std::string sha256(std::string_view bytes) {
  util::Sha256Hasher hasher;
  hasher.Update(bytes);
  return fmt::format("{:02x}", fmt::join(hasher.Finish(), ""));
}

class TestConfiguration final : public RefreshConfiguration {
 public:
  TestConfiguration(std::string url, std::vector<std::string> locations)
      : url_(std::move(url)), locations_(std::move(locations)) {}

  core::Result<std::string> DistrosManifestURL() const override {
    const std::scoped_lock lock(mu_);
    return url_;
  }
  std::optional<syncgetter::HostCredentials> CRANCredentials() const override { return std::nullopt; }
  std::vector<std::string> FileStorageLocations() const override { return locations_; }

  void SetURL(std::string url) {
    const std::scoped_lock lock(mu_);
    url_ = std::move(url);
  }

 private:
  mutable std::mutex mu_;
  std::string url_;
  std::vector<std::string> locations_;
};

struct TestNotification final : Notification {
  explicit TestNotification(std::uint8_t type) : type(type) {}
  std::string Guid() const override { return "node-2"; }
  std::uint8_t Type() const override { return type; }
  std::uint8_t type;
};

// The refresh's own log lines: not the stopper's debug lines nor the once-only
// warning about tags.
std::vector<std::string> refreshLines(const slog::testing::CaptureLog& log) {
  std::vector<std::string> lines = log.Lines();
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("DEBUG ") || line.starts_with("WARN Using non-default");
  });
  return lines;
}

class RefresherTest : public ::testing::Test {
 protected:
  RefresherTest() {
    service_ = std::make_unique<fakesync::Service>(root_ / "served");
    // Each test its own path, so that its files get tags of their own.
    path_ =
        std::string("/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/distros.json";
    config_ = std::make_shared<TestConfiguration>(service_->BaseURL() + path_, std::vector<std::string>{});
  }
  ~RefresherTest() override {
    refresher_.reset();
    service_.reset();
  }

  void Serve(std::string_view content) const { service_->Put(path_.substr(1), content); }

  std::shared_ptr<std::latch> Start(ChangeRecorder recorder = {}) {
    return refresher_->StartRefreshing(context::Context(), config_, cache_, notifications_,
                                       stopper_.Subscribe("distros refresh"), std::move(recorder));
  }

  std::vector<std::string> Lines() const { return refreshLines(log_); }

  // Waits until the refresh logged `count` lines.
  void AwaitLines(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Lines().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(Lines().size(), count);
  }

  void Notify(std::uint8_t type) { notifications_->Push(std::make_shared<TestNotification>(type)); }

  const slog::testing::CaptureLog log_;
  const testsupport::TempDir temp_;
  const std::filesystem::path root_ = temp_.path();
  std::unique_ptr<fakesync::Service> service_;
  std::string path_;
  std::shared_ptr<TestConfiguration> config_;
  std::shared_ptr<MemoryCache> cache_ = std::make_shared<MemoryCache>(std::vector<std::string>{});
  std::shared_ptr<NotificationQueue> notifications_ = std::make_shared<NotificationQueue>();
  util::Stopper stopper_;
  std::shared_ptr<DefaultDistroList> catalogue_ = NewDistroList({"all"});
  std::unique_ptr<DistroListRefresher> refresher_ = std::make_unique<DistroListRefresher>(catalogue_);
};

TEST(DownloadDistroManifestWork, IsAddressedByItsTagAlone) {
  const metadata::DownloadDistroManifestWork work("https://sync.test/distros/v2/distros.json", "abc");
  EXPECT_EQ(work.Address(), "31_DISTRO_MANIFEST_abc.json");
  EXPECT_EQ(work.Dir(), "");
  EXPECT_EQ(work.Type(), 49u);
  EXPECT_EQ(work.MarshalJSON(),
            R"({"manifest_url":"https://sync.test/distros/v2/distros.json","etag":"abc"})");
}

TEST_F(RefresherTest, LoadsAtStartAndOnRefreshNotificationsUntilStopped) {
  constexpr std::string_view kFirst = R"({"RVersions":["4.8"]})";
  constexpr std::string_view kSecond = R"({"RVersions":["4.8","4.9"]})";
  std::vector<std::string> recorded;
  Serve(kFirst);
  Start([&recorded](const context::Context& ctx, const auto& producer) -> core::Status {
    CORE_ASSIGN_OR_RETURN(std::string reference, producer(ctx));
    recorded.push_back(std::move(reference));
    return {};
  })->wait();
  EXPECT_THAT(Lines(), ElementsAre(kChecking, kUpdated));
  EXPECT_THAT(catalogue_->RVersions(), ElementsAre("4.8"));

  // The same tag: the cached file is decoded again without being fetched.
  Notify(5);
  Notify(kDistrosRefreshNotification);
  AwaitLines(4);
  EXPECT_THAT(Lines(), ElementsAre(kChecking, kUpdated, kChecking, kCurrent));
  EXPECT_EQ(cache_->gets, 2);
  EXPECT_EQ(cache_->fetches, 1);

  // A new file, with a new tag.
  Serve(kSecond);
  Notify(kDistrosRefreshNotification);
  AwaitLines(6);
  EXPECT_THAT(Lines(), ElementsAre(kChecking, kUpdated, kChecking, kCurrent, kChecking, kUpdated));
  EXPECT_THAT(catalogue_->RVersions(), ElementsAre("4.8", "4.9"));
  EXPECT_EQ(cache_->fetches, 2);
  EXPECT_EQ(service_->Count("GET", path_), 5);  // one per refresh, one per fetch into the cache

  // A closed queue leaves the task waiting for the stop, which it acknowledges.
  notifications_->Close();
  stopper_.Stop();
  EXPECT_THAT(recorded, ElementsAre(sha256(kFirst), sha256(kFirst), sha256(kSecond)));
}

TEST_F(RefresherTest, EvictsAMalformedCachedFile) {
  // Both 21 bytes long, so both get the same tag.
  constexpr std::string_view kMalformed = R"({"RVersions": ["4.7"])";
  constexpr std::string_view kFixed = R"({"RVersions":["4.7"]})";
  const std::vector<std::string> builtIn = catalogue_->RVersions();
  Serve(kMalformed);
  cache_->failUncache = true;
  Start()->wait();
  EXPECT_THAT(Lines(), ElementsAre(kChecking,
                                   StartsWith("ERROR errors encountered evicting malformed cached distro "
                                              "list etag="),
                                   StartsWith(std::string(kFailed))));
  EXPECT_THAT(Lines()[1], ::testing::EndsWith("error=cache is read-only"));

  cache_->failUncache = false;
  Notify(kDistrosRefreshNotification);
  AwaitLines(5);
  EXPECT_THAT(Lines()[4], StartsWith(std::string(kFailed)));
  EXPECT_EQ(catalogue_->RVersions(), builtIn);
  EXPECT_EQ(cache_->fetches, 1);

  Serve(kFixed);
  Notify(kDistrosRefreshNotification);
  AwaitLines(7);
  EXPECT_EQ(Lines()[6], kUpdated);
  EXPECT_EQ(cache_->fetches, 2);
  EXPECT_THAT(catalogue_->RVersions(), ElementsAre("4.7"));
}

TEST_F(RefresherTest, KeepsTheCatalogueWhenTheServerIsDown) {
  Serve(R"({"RVersions":["4.6"]})");
  Start()->wait();
  service_->Inject(path_, {{.status = 500}});
  Notify(kDistrosRefreshNotification);
  AwaitLines(4);
  EXPECT_EQ(Lines()[3],
            std::string(kFailed) + "unexpected HTTP status 500 fetching " + service_->BaseURL() + path_);

  config_->SetURL("http://127.0.0.1:1/distros.json");
  Notify(kDistrosRefreshNotification);
  AwaitLines(6);
  EXPECT_THAT(Lines()[5], StartsWith(std::string(kFailed) + "Get \"http://127.0.0.1:1/distros.json\": "));
  EXPECT_THAT(catalogue_->RVersions(), ElementsAre("4.6"));
}

TEST_F(RefresherTest, ATagThatWouldSteerTheCachePathIsRefused) {
  Serve(R"({"RVersions":["4.5"]})");
  service_->Inject(path_, {{.headers = {{"ETag", R"("..\..\x")"}}}}, "GET");
  Start()->wait();
  EXPECT_THAT(Lines(),
              ElementsAre(kChecking, std::string(kFailed) +
                                         R"(unsafe path component "31_DISTRO_MANIFEST_..\\..\\x.json")"));
  EXPECT_EQ(cache_->gets, 0);
}

TEST_F(RefresherTest, ReadsFileURLsBelowTheStorageRootsOnly) {
  const std::filesystem::path storage = root_ / "storage";
  const std::string url = "file://" + (storage / "distros.json").string();
  testsupport::WriteFile(storage / "distros.json", R"({"RVersions":["4.4"]})");
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "below a root" : "no roots");
    const std::vector<std::string> roots =
        allowed ? std::vector<std::string>{"", storage.string()} : std::vector<std::string>{};
    config_ = std::make_shared<TestConfiguration>(url, roots);
    cache_ = std::make_shared<MemoryCache>(roots);
    refresher_ = std::make_unique<DistroListRefresher>(catalogue_);
    const slog::testing::CaptureLog log;
    Start()->wait();
    if (allowed) {
      EXPECT_THAT(refreshLines(log), ElementsAre(kChecking, kUpdated));
      EXPECT_THAT(catalogue_->RVersions(), ElementsAre("4.4"));
    } else {
      EXPECT_THAT(refreshLines(log),
                  ElementsAre(kChecking, StartsWith(std::string(kFailed) + "status 404 fetching")));
    }
  }
}

TEST_F(RefresherTest, ApplyChangeReloadsOnlyForAnotherFile) {
  constexpr std::string_view kFile = R"({"RVersions":["4.3"]})";
  EXPECT_THAT(refresher_->ApplyChange(context::Context(), "0123"), IsOk());
  EXPECT_THAT(service_->Log(), IsEmpty());

  Serve(kFile);
  int recordings = 0;
  Start([&recordings](const context::Context&, const auto&) -> core::Status {
    ++recordings;
    return {};
  })->wait();
  const int requests = service_->Count("GET");
  EXPECT_THAT(refresher_->ApplyChange(context::Context(), sha256(kFile)), IsOk());
  EXPECT_EQ(service_->Count("GET"), requests);

  EXPECT_THAT(refresher_->ApplyChange(context::Context(), "0123"), IsOk());
  EXPECT_EQ(service_->Count("GET"), requests + 1);
  EXPECT_THAT(Lines(), Contains("WARN Distro list fetched is not the one another node recorded; keeping it "
                                "recorded=0123 loaded=" +
                                sha256(kFile)));
  EXPECT_EQ(recordings, 1);
}

TEST_F(RefresherTest, ARecorderFailureComesAfterTheUpdate) {
  Serve(R"({"RVersions":["4.2"]})");
  Start([](const context::Context&, const auto&) -> core::Status {
    return core::fail("cluster unreachable");
  })->wait();
  EXPECT_THAT(Lines(), ElementsAre(kChecking, std::string(kFailed) +
                                                  "distro list updated, but recording the distros change log "
                                                  "failed: cluster unreachable"));
  EXPECT_THAT(catalogue_->RVersions(), ElementsAre("4.2"));
}

}  // namespace
}  // namespace distros
