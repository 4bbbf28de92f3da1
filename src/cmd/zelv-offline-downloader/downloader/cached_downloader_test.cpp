#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace getter {
namespace {

namespace fs = std::filesystem;
using fakesync::Answer;
using fakesync::BodyFault;
using fakesync::Request;
using testsupport::ReadFile;
using testsupport::WriteFile;
using ::testing::ElementsAre;
using ::core::testing::IsErrorWith;
using ::testing::IsEmpty;

std::vector<std::string> listNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    service_ = std::make_unique<fakesync::Service>(served_dir_.path());
    engine_ = std::make_unique<CachedDownloader>(ClientOptions{}, dest_.string());
  }

  std::string url(std::string_view path) const { return service_->BaseURL() + "/" + std::string(path); }
  Download file(std::string_view path) const { return {.URL = url(path)}; }
  core::Status run(std::vector<Download> downloads, int retries = 1, int concurrency = 4) {
    return Failures(engine_->Download(downloads, dest_.string(), concurrency, retries, false));
  }
  std::string cacheFile() const { return (dest_ / SizeCache::kFileName).string(); }
  std::unordered_map<std::string, sizeCacheEntry> cacheEntries() const {
    return SizeCache::Decode(ReadFile(cacheFile())).value();
  }

  testsupport::TempDir served_dir_;
  testsupport::TempDir dest_dir_;
  const fs::path dest_ = dest_dir_.path();
  std::unique_ptr<fakesync::Service> service_;
  std::unique_ptr<CachedDownloader> engine_;
};

TEST_F(EngineTest, FetchesAbsentFilesWithOneGetThenChecksThemWithHead) {
  service_->Put("d/a.json", "alpha");
  service_->Put("d/b.json", "bravo!");
  ASSERT_TRUE(run({file("d/a.json"), file("d/b.json")}));
  EXPECT_EQ(ReadFile(dest_ / "a.json"), "alpha");
  EXPECT_EQ(ReadFile(dest_ / "b.json"), "bravo!");
  EXPECT_EQ(testsupport::Mode(dest_ / "a.json"), 0640U);
  EXPECT_EQ(service_->Count("HEAD"), 0);
  EXPECT_EQ(service_->Count("GET"), 2);
  EXPECT_EQ(engine_->Complete(), 2);
  EXPECT_EQ(cacheEntries().at((dest_ / "a.json").string()), (sizeCacheEntry{5, ""}));

  // A rerun sends only HEAD requests and fetches what changed size.
  service_->ClearLog();
  service_->Put("d/b.json", "bravo, changed");
  ASSERT_TRUE(run({file("d/a.json"), file("d/b.json")}));
  EXPECT_EQ(service_->Count("HEAD"), 2);
  EXPECT_EQ(service_->Count("GET"), 1);
  EXPECT_EQ(service_->Count("GET", "/d/b.json"), 1);
  EXPECT_EQ(ReadFile(dest_ / "b.json"), "bravo, changed");
}

TEST_F(EngineTest, SkipCacheFetchesACurrentFileAgain) {
  service_->Put("v.txt", "3\n");
  WriteFile(dest_ / "v.txt", "4\n");
  Download download = file("v.txt");
  download.SkipCache = true;
  ASSERT_TRUE(run({download}));
  EXPECT_THAT(service_->Log(), ElementsAre(Request{"HEAD", "/v.txt"}, Request{"GET", "/v.txt"}));
  EXPECT_EQ(ReadFile(dest_ / "v.txt"), "3\n");
}

TEST_F(EngineTest, SizeCacheDecidesTogetherWithTheSelectionKey) {
  service_->Put("snap.rsf", "0123456789");
  WriteFile(dest_ / "snap.rsf", "0123456789");
  const auto keyed = [&](std::string key) { return Download{.URL = url("snap.rsf"), .SelectionKey = key}; };

  // Present with the remote size and no entry: kept, and an entry is recorded.
  ASSERT_TRUE(run({keyed("k1")}));
  EXPECT_EQ(service_->Count("GET"), 0);
  EXPECT_EQ(cacheEntries().at((dest_ / "snap.rsf").string()), (sizeCacheEntry{10, "k1"}));

  // Rewritten locally (narrowed): the matching entry keeps it whatever its size.
  WriteFile(dest_ / "snap.rsf", "narrow");
  ASSERT_TRUE(run({keyed("k1")}));
  EXPECT_EQ(service_->Count("GET"), 0);
  EXPECT_EQ(ReadFile(dest_ / "snap.rsf"), "narrow");

  // Another key with a different local size: fetched again.
  ASSERT_TRUE(run({keyed("k2")}));
  EXPECT_EQ(service_->Count("GET"), 1);
  EXPECT_EQ(ReadFile(dest_ / "snap.rsf"), "0123456789");

  // Another key with equal sizes: kept, and the entry takes the new key.
  ASSERT_TRUE(run({keyed("k3")}));
  EXPECT_EQ(service_->Count("GET"), 1);
  EXPECT_EQ(cacheEntries().at((dest_ / "snap.rsf").string()).Selection, "k3");
}

TEST_F(EngineTest, WithoutTheCacheOnlySizesDecide) {
  engine_->SetCacheDir("");
  service_->Put("x.bin", "12345");
  WriteFile(dest_ / "x.bin", "54321");
  ASSERT_TRUE(run({file("x.bin")}));
  EXPECT_EQ(service_->Count("GET"), 0);
  EXPECT_FALSE(fs::exists(cacheFile()));
}

TEST_F(EngineTest, HeadWithoutContentLengthRefetchesEveryTime) {
  service_->Put("x.bin", "12345");
  service_->Inject("/x.bin", {{.body = BodyFault::kNoContentLength}}, "HEAD");
  ASSERT_TRUE(run({file("x.bin")}));
  ASSERT_TRUE(run({file("x.bin")}));
  EXPECT_EQ(service_->Count("GET"), 2);
  EXPECT_EQ(service_->Count("HEAD"), 1);
}

TEST_F(EngineTest, NotFoundIsNeverRetriedAndMayBeIgnored) {
  service_->Inject("/forbidden", {{.status = 403}});
  const auto failed = run({file("missing"), file("forbidden")}, 5, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            fmt::format("not found (404) when getting {}\nnot found (404) when getting {}", url("missing"),
                        url("forbidden")));
  EXPECT_TRUE(core::is(failed.error(), ErrNotFound()));
  EXPECT_EQ(service_->Count("GET"), 2);

  Download ignored = file("missing");
  ignored.Ignore404 = true;
  EXPECT_TRUE(run({ignored}, 5));
  EXPECT_EQ(engine_->Complete(), 1);
}

TEST_F(EngineTest, FailureLinesHideCredentials) {
  const std::string base = service_->BaseURL();
  const std::string with_login = "http://user:secret@" + base.substr(base.find("://") + 3) + "/missing";
  const auto failed = run({{.URL = with_login}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), ::testing::HasSubstr("when getting http://user:***@"));
  EXPECT_THAT(failed.error().message(), ::testing::Not(::testing::HasSubstr("secret")));
  EXPECT_TRUE(core::is(failed.error(), ErrNotFound()));

  const auto unparsable = run({{.URL = "http://user:secret@host:99999999/x"}});
  ASSERT_FALSE(unparsable);
  EXPECT_THAT(unparsable.error().message(),
              ::testing::StartsWith("parse \"http://user:***@host:99999999/x\": "));
}

TEST_F(EngineTest, OtherFailuresAreRetriedUpToTheLimit) {
  service_->Put("flaky", "data");
  service_->Inject("/flaky", {{.status = 500}, {.drop = true}, {.body = BodyFault::kTruncated}, {}});
  ASSERT_TRUE(run({file("flaky")}, 4));
  EXPECT_EQ(service_->Count("GET"), 4);
  EXPECT_EQ(ReadFile(dest_ / "flaky"), "data");

  service_->Put("broken", "data");
  service_->Inject("/broken", {{.status = 500}});
  const auto failed = run({file("broken")}, 3);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "bad status code: 500 when getting " + url("broken"));
  EXPECT_EQ(service_->Count("GET", "/broken"), 3);
}

TEST_F(EngineTest, IncompleteBodiesNeverReachTheFinalPath) {
  service_->Put("big.bin", std::string(100'000, 'x'));
  service_->Inject("/big.bin", {{.body = BodyFault::kTruncated}});
  ASSERT_FALSE(run({file("big.bin")}, 2));
  EXPECT_THAT(listNames(dest_), IsEmpty()) << "no final file, no temporary file, no cache";

  // A current copy that is fetched again stays as it was when the new body breaks off.
  WriteFile(dest_ / "big.bin", std::string(100'000, 'p'));
  Download refresh = file("big.bin");
  refresh.SkipCache = true;
  service_->Inject("/big.bin", {{.body = BodyFault::kTruncated}}, "GET");
  ASSERT_FALSE(run({refresh}));
  EXPECT_THAT(listNames(dest_), ElementsAre("big.bin"));
  EXPECT_EQ(ReadFile(dest_ / "big.bin"), std::string(100'000, 'p'));
}

TEST_F(EngineTest, BodiesWithoutOrBeyondTheirLength) {
  service_->Put("unsized", "abc");
  service_->Put("oversized", "abc");
  service_->Inject("/unsized", {{.body = BodyFault::kNoContentLength}});
  service_->Inject("/oversized", {{.body = BodyFault::kOversized}});
  ASSERT_TRUE(run({file("unsized"), file("oversized")}));
  EXPECT_EQ(ReadFile(dest_ / "unsized"), "abc");
  EXPECT_EQ(ReadFile(dest_ / "oversized"), "abc") << "only the announced bytes";
  EXPECT_FALSE(cacheEntries().contains((dest_ / "unsized").string()));
}

TEST_F(EngineTest, EachRequestGetsItsOutcome) {
  service_->Put("new", "1");
  service_->Put("same", "22");
  WriteFile(dest_ / "same", "22");
  service_->Inject("/bad", {{.status = 500}});
  Download ignored = file("gone");
  ignored.Ignore404 = true;
  const std::vector<Download> requests = {file("new"), file("same"), ignored, file("missing"), file("bad")};
  const auto batch = engine_->Download(requests, dest_.string(), 2, 1, false);
  ASSERT_OK(batch);
  std::vector<FileStatus> statuses;
  for (const FileOutcome& outcome : batch->files) {
    statuses.push_back(outcome.status);
  }
  EXPECT_THAT(statuses, ElementsAre(FileStatus::kDone, FileStatus::kCurrent, FileStatus::kNotFound,
                                    FileStatus::kNotFound, FileStatus::kFailed));
  EXPECT_FALSE(batch->files[2].failure) << "an ignored not-found answer is no failure";
  EXPECT_THAT(Failures(batch), IsErrorWith(fmt::format("not found (404) when getting {}\n"
                                                       "bad status code: 500 when getting {}",
                                                       url("missing"), url("bad"))));
  EXPECT_EQ(engine_->Complete(), 5);
}

TEST_F(EngineTest, BodiesShorterThanTheHeadAnnouncedFailAndAreNotKept) {
  for (const auto& [fault, name] : {std::pair(BodyFault::kHalf, "half"),
                                    std::pair(BodyFault::kHalfNoContentLength, "unsized-half")}) {
    service_->Put(name, "0123456789");
    WriteFile(dest_ / name, "old");  // present with another size: a HEAD, then a GET
    service_->Inject(std::string("/") + name, {{.body = fault}}, "GET");
    EXPECT_THAT(run({file(name)}, 2),
                IsErrorWith("body of 5 bytes where the server announced 10 when getting " + url(name)));
    EXPECT_FALSE(fs::exists(dest_ / name));

    // Nothing of the failure lingers in the size cache: a healthy server then gives the whole file.
    service_->ClearFaults();
    ASSERT_OK(run({file(name)}));
    ASSERT_OK(run({file(name)}));
    EXPECT_EQ(ReadFile(dest_ / name), "0123456789");
  }
}

TEST_F(EngineTest, EveryRequestIsBounded) {
  engine_ = std::make_unique<CachedDownloader>(ClientOptions{.bounds = {.stall_time = std::chrono::seconds(1)}},
                                               dest_.string());
  service_->Put("silent", "x");
  service_->Put("trickle", std::string(100, 't'));
  service_->Put("endless", "");
  service_->Inject("/silent", {{.delay = std::chrono::seconds(3)}});
  service_->Inject("/trickle", {{.body = BodyFault::kTrickle}});
  service_->Inject("/endless", {{.body = BodyFault::kEndless}});
  const auto batch = engine_->Download(
      std::vector<Download>{file("silent"), file("trickle"), {.URL = url("endless"), .MaxBytes = 4096}},
      dest_.string(), 3, 2, false);
  ASSERT_OK(batch);
  for (const FileOutcome& slow : {batch->files[0], batch->files[1]}) {
    ASSERT_TRUE(slow.failure);
    EXPECT_THAT(slow.failure->message(), ::testing::StartsWith("Operation too slow."));
  }
  ASSERT_TRUE(batch->files[2].failure);
  EXPECT_EQ(batch->files[2].failure->message(),
            "body larger than the 4096 bytes allowed when getting " + url("endless"));
  EXPECT_EQ(service_->Count("GET", "/endless"), 1) << "a body over the limit is not fetched again";
  EXPECT_THAT(listNames(dest_), IsEmpty());
}

TEST_F(EngineTest, NestedNamesAreLookedUpByTheirWholePath) {
  fs::create_directories(dest_ / "sub");
  service_->Put("pkg/x.json", "{}");
  const Download nested{.URL = url("pkg/x.json"), .FileName = "sub/x.json"};
  // A top-level namesake of the same size does not stand in for sub/x.json.
  WriteFile(dest_ / "x.json", "[]");
  ASSERT_OK(run({nested}));
  EXPECT_EQ(ReadFile(dest_ / "sub/x.json"), "{}");

  // Once there it is current, although the top level lists no such name.
  fs::remove(dest_ / "x.json");
  service_->ClearLog();
  ASSERT_OK(run({nested}));
  EXPECT_THAT(service_->Log(), ElementsAre(Request{"HEAD", "/pkg/x.json"}));
}

TEST_F(EngineTest, FailedBatchKeepsThePreviousSizeCache) {
  service_->Put("a", "1");
  ASSERT_TRUE(run({file("a")}));
  const std::string saved = ReadFile(cacheFile());
  service_->Put("b", "22");
  const auto failed = run({file("b"), file("c"), file("d")}, 1, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error().message(),
      fmt::format("not found (404) when getting {}\nnot found (404) when getting {}", url("c"), url("d")));
  EXPECT_EQ(ReadFile(cacheFile()), saved);
  EXPECT_EQ(engine_->Complete(), 3);
}

TEST_F(EngineTest, BatchDirectoryProblems) {
  WriteFile(dest_ / "plain", "");
  const std::string plain = (dest_ / "plain").string();
  EXPECT_EQ(Failures(engine_->Download({}, plain, 1, 1, false)).error().message(),
            fmt::format("destination {} must be a directory", plain));
  const std::string missing = (dest_ / "missing").string();
  EXPECT_EQ(
      Failures(engine_->Download({}, missing, 1, 1, false)).error().message(),
      fmt::format("something went wrong with destination {0}: stat {0}: No such file or directory", missing));
  EXPECT_EQ(service_->Log().size(), 0U);
}

TEST_F(EngineTest, EmptyBatchSavesTheCache) {
  ASSERT_TRUE(run({}));
  EXPECT_EQ(engine_->Complete(), 0);
  EXPECT_TRUE(fs::exists(cacheFile()));
}

TEST_F(EngineTest, FilesInSubdirectoriesAndDirectoriesWithoutFiles) {
  fs::create_directories(dest_ / "sub");
  fs::remove(cacheFile());
  service_->Put("pkg/x.json", "{}");
  WriteFile(dest_ / "sub" / "x.json", "{}");
  Download nested = file("pkg/x.json");
  nested.FileName = "sub/x.json";
  ASSERT_TRUE(run({nested}));
  EXPECT_EQ(service_->Count("GET"), 0) << "the status of the file itself gave its size";
}

TEST_F(EngineTest, LeftoversOfAKilledRunAreRemoved) {
  WriteFile(dest_ / ".zelv-download-1-7", "half");
  service_->Put("a", "1");
  ASSERT_TRUE(run({file("a")}));
  EXPECT_THAT(listNames(dest_), ElementsAre("a", std::string(SizeCache::kFileName)));
}

TEST_F(EngineTest, NamesThatWouldLeaveTheDirectoryAreRefused) {
  const auto failed = run({file("a/%2e%2e"), {.URL = url("x"), .FileName = "../escape"}, file("dir/")}, 1, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), fmt::format("unsafe path component \"..\" when getting {}\n"
                                                  "unsafe path component \"..\" when getting {}\n"
                                                  "not found (404) when getting {}",
                                                  url("a/%2e%2e"), url("x"), url("dir/")));
  EXPECT_THAT(service_->Log(), ElementsAre(Request{"GET", "/dir/"})) << "trailing slashes are ignored";
  EXPECT_FALSE(fs::exists(dest_.parent_path() / "escape"));
}

TEST_F(EngineTest, UnparsableUrlIsReportedUnwrappedAndNotCounted) {
  WriteFile(dest_ / "named", "kept");
  const auto failed = run({{.URL = "::not a url"}, {.URL = "::not a url", .FileName = "named"}});
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().joined().size(), 2U);
  for (const core::Error& line : failed.error().joined()) {
    EXPECT_THAT(line.message(), ::testing::StartsWith("parse \"::not a url\": "));
  }
  EXPECT_EQ(engine_->Complete(), 0);
  EXPECT_EQ(ReadFile(dest_ / "named"), "kept") << "a named file is kept when its URL does not parse";
}

TEST_F(EngineTest, NoMoreThanConcurrencyRequestsAtOnce) {
  std::vector<Download> downloads;
  for (int i = 0; i < 12; ++i) {
    service_->Put(fmt::format("f{}", i), "x");
    service_->Inject(fmt::format("/f{}", i), {{.delay = std::chrono::milliseconds(20)}});
    downloads.push_back(file(fmt::format("f{}", i)));
  }
  ASSERT_TRUE(run(downloads, 1, 3));
  EXPECT_EQ(service_->MaxInFlight(), 3);
  EXPECT_EQ(engine_->Complete(), 12);
}

TEST(EngineConcurrencyTest, RequestsThatKeepItWaitingWidenTheWindowToTheConcurrency) {
  testsupport::TempDir served;
  testsupport::TempDir dest;
  fakesync::Service service(served.path(), 128);
  std::vector<Download> downloads;
  for (int i = 0; i < 100; ++i) {
    service.Put(fmt::format("f{}", i), "x");
    service.Inject(fmt::format("/f{}", i), {{.delay = std::chrono::milliseconds(400)}});
    downloads.push_back({.URL = fmt::format("{}/f{}", service.BaseURL(), i)});
  }
  CachedDownloader engine(ClientOptions{}, "");
  ASSERT_OK(Failures(engine.Download(downloads, dest.path().string(), 100, 1, false)));
  EXPECT_EQ(service.MaxInFlight(), 100);
}

TEST_F(EngineTest, HeadOnlyRequestsFetchNothingAndAreNotCounted) {
  service_->Put("a", "1");
  ASSERT_TRUE(run({{.URL = url("a"), .Head = true}}));
  EXPECT_THAT(service_->Log(), ElementsAre(Request{"HEAD", "/a"}));
  EXPECT_EQ(engine_->Complete(), 0);
  EXPECT_FALSE(fs::exists(dest_ / "a"));
}

}  // namespace
}  // namespace getter
