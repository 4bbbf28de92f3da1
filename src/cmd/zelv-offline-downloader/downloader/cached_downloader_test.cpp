#include "cmd/zelv-offline-downloader/downloader/cached_downloader.hpp"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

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

// The proxy variables of the environment, cleared for a test and restored after it.
class ProxyEnvironment {
 public:
  static constexpr std::array kNames = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                        "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};
  ProxyEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) {
        saved_.emplace_back(name, value);
      }
      ::unsetenv(name);
    }
  }
  ~ProxyEnvironment() {
    for (const char* name : kNames) {
      ::unsetenv(name);
    }
    for (const auto& [name, value] : saved_) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    service_ = std::make_unique<fakesync::Service>(served_dir_.path());
    engine_ = std::make_unique<CachedDownloader>(
        ClientOptions{}, dest_.string(), [this](std::string_view line) { notices_.emplace_back(line); });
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

  ProxyEnvironment proxy_environment_;
  std::vector<std::string> notices_;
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

TEST_F(EngineTest, BodiesThatAreNotTheFileTheRequestNamesNeverLand) {
  const std::string content = "0123456789";
  const std::string digest = fakesync::Sha256Hex(content);
  struct Case {
    BodyFault fault;
    bool size_known;
    std::string failure;
  };
  const Case cases[] = {
      {BodyFault::kFlippedByte, true,
       "body with SHA-256 " + fakesync::Sha256Hex("0123446789") + " where " + digest + " was expected"},
      {BodyFault::kUnderstatedLength, true, "body of 5 bytes where 10 were expected"},
      {BodyFault::kUnderstatedLength, false,
       "body with SHA-256 " + fakesync::Sha256Hex("01234") + " where " + digest + " was expected"},
      {BodyFault::kHalfNoContentLength, true, "body of 5 bytes where 10 were expected"},
      {BodyFault::kHalfNoContentLength, false,
       "body with SHA-256 " + fakesync::Sha256Hex("01234") + " where " + digest + " was expected"},
      {BodyFault::kEndless, true, "body longer than the 10 bytes expected"},
  };
  service_->Put("pkg.tar.gz", content);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.fault) << (c.size_known ? " sized" : ""));
    service_->ClearLog();
    service_->Inject("/pkg.tar.gz", {{.body = c.fault}});
    const Download request{.URL = url("pkg.tar.gz"), .Sha256 = digest, .Size = c.size_known ? 10 : -1};
    EXPECT_THAT(run({request}, 3), IsErrorWith(c.failure + " when getting " + url("pkg.tar.gz")));
    EXPECT_EQ(service_->Count("GET"), 3) << "fetched again up to the retries";
    EXPECT_THAT(listNames(dest_), IsEmpty());

    service_->ClearFaults();
    Download healthy = request;  // the digest in capitals, as a listing may give it
    std::ranges::transform(healthy.Sha256, healthy.Sha256.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    ASSERT_OK(run({healthy}));
    EXPECT_EQ(ReadFile(dest_ / "pkg.tar.gz"), content);
    fs::remove(dest_ / "pkg.tar.gz");
    fs::remove(cacheFile());
  }
}

TEST_F(EngineTest, ExpectedSizeDecidesAboutAPresentFileWithoutARequest) {
  service_->Put("good.tgz", "0123456789");
  service_->Put("cut.tgz", "0123456789");
  WriteFile(dest_ / "good.tgz", "0123456789");
  WriteFile(dest_ / "cut.tgz", "01234");
  const auto sized = [&](std::string_view name) {
    return Download{.URL = url(name), .Sha256 = fakesync::Sha256Hex("0123456789"), .Size = 10};
  };
  const auto batch =
      engine_->Download(std::vector{sized("good.tgz"), sized("cut.tgz")}, dest_.string(), 2, 1, false);
  ASSERT_OK(batch);
  EXPECT_EQ(batch->files[0].status, FileStatus::kCurrent);
  EXPECT_EQ(batch->files[1].status, FileStatus::kDone);
  EXPECT_THAT(service_->Log(), ElementsAre(Request{"GET", "/cut.tgz"}));
  EXPECT_EQ(ReadFile(dest_ / "cut.tgz"), "0123456789");
}

TEST_F(EngineTest, LastingLocalFailuresStopTheBatchAtOnce) {
  const std::string too_long(300, 'n');
  struct Case {
    std::string file_name;
    std::string failure;
  };
  const Case cases[] = {
      {too_long, fmt::format("link {}: File name too long", (dest_ / too_long).string())},
      {"gone/x", fmt::format("open {}: No such file or directory", (dest_ / "gone/x").string())},
  };
  for (const Case& c : cases) {
    service_->ClearLog();
    std::vector<Download> requests = {{.URL = url("f0"), .FileName = c.file_name}};
    for (int i = 1; i < 4; ++i) {
      requests.push_back(file(fmt::format("f{}", i)));
    }
    for (int i = 0; i < 4; ++i) {
      service_->Put(fmt::format("f{}", i), "x");
    }
    const auto failed = engine_->Download(requests, dest_.string(), 1, 10, false);
    EXPECT_THAT(failed, IsErrorWith(c.failure + " when getting " + url("f0")));
    EXPECT_THAT(service_->Log(), ElementsAre(Request{"GET", "/f0"})) << "no retry, no further request";
    EXPECT_THAT(notices_, IsEmpty());
    EXPECT_EQ(engine_->Failed(), 4) << "a file the batch did not fetch failed";
    EXPECT_EQ(engine_->Complete(), 4);
  }
}

TEST_F(EngineTest, RetriesAreToldEachWithVerboseElseOnce) {
  const std::string base = service_->BaseURL();
  const std::string with_login = "http://user:secret@" + base.substr(base.find("://") + 3);
  service_->Inject("/a", {{.status = 500}});
  service_->Inject("/b", {{.status = 502}});
  const std::vector<Download> requests = {{.URL = with_login + "/a"}, {.URL = with_login + "/b"}};
  const std::string shown = "http://user:***@" + base.substr(base.find("://") + 3);

  ASSERT_FALSE(engine_->Download(requests, dest_.string(), 1, 3, true)->Failures());
  EXPECT_THAT(notices_, ElementsAre("retrying " + shown + "/a (attempt 2 of 3): bad status code: 500",
                                    "retrying " + shown + "/a (attempt 3 of 3): bad status code: 500",
                                    "retrying " + shown + "/b (attempt 2 of 3): bad status code: 502",
                                    "retrying " + shown + "/b (attempt 3 of 3): bad status code: 502"));

  notices_.clear();
  ASSERT_FALSE(engine_->Download(requests, dest_.string(), 1, 3, false)->Failures());
  EXPECT_THAT(notices_,
              ElementsAre("Warning: failed requests are being retried (bad status code: 500 when getting " +
                          shown + "/a); --verbose shows each retry"));
  EXPECT_EQ(engine_->Failed(), 2);
  EXPECT_EQ(engine_->Complete(), 2);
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

TEST_F(EngineTest, LargeBodiesLandWholeAndInOrder) {
  // Larger than the writes a body's pieces are gathered into, and not a whole number of them.
  std::string content;
  for (int i = 0; content.size() < 1'000'003; ++i) {
    content += std::to_string(i) + ',';
  }
  content.resize(1'000'003);
  service_->Put("large.bin", content);
  const Download request{.URL = url("large.bin"), .Sha256 = fakesync::Sha256Hex(content), .Size = 1'000'003};
  ASSERT_OK(run({request}));
  EXPECT_EQ(ReadFile(dest_ / "large.bin"), content);

  fs::remove(dest_ / "large.bin");
  fs::remove(cacheFile());
  service_->Inject("/large.bin", {{.body = BodyFault::kTruncated}});
  EXPECT_FALSE(run({file("large.bin")}));
  EXPECT_THAT(listNames(dest_), IsEmpty()) << "no final file, no temporary file, no cache";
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

TEST_F(EngineTest, FilesOfADirectoryNamedUncleanlyGoWhereTheCleanNamePoints) {
  fs::create_directories(dest_ / "sub");
  service_->Put("a", "1");
  service_->Put("pkg/x.json", "{}");
  const Download nested{.URL = url("pkg/x.json"), .FileName = "sub/x.json"};
  // The cache keys are cleaned paths, whatever form the batch directory has.
  const std::vector<Download> requests = {file("a"), nested};
  ASSERT_OK(Failures(engine_->Download(requests, dest_.string() + "//./", 4, 1, false)));
  EXPECT_EQ(ReadFile(dest_ / "a"), "1");
  EXPECT_EQ(ReadFile(dest_ / "sub/x.json"), "{}");
  const auto entries = cacheEntries();
  EXPECT_TRUE(entries.contains((dest_ / "a").string()));
  EXPECT_TRUE(entries.contains((dest_ / "sub/x.json").string()));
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
  // Enough rounds for the window to grow after the first requests finished.
  for (int i = 0; i < 400; ++i) {
    service.Put(fmt::format("f{}", i), "x");
    // Long enough for all 100 to be sent even on a loaded machine.
    service.Inject(fmt::format("/f{}", i), {{.delay = std::chrono::seconds(2)}});
    downloads.push_back({.URL = fmt::format("{}/f{}", service.BaseURL(), i)});
  }
  CachedDownloader engine(ClientOptions{}, "");
  // On one processor the batch runs one thread, whose window starts below the concurrency.
  cpu_set_t processors;
  ASSERT_EQ(::sched_getaffinity(0, sizeof processors, &processors), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const core::Status fetched = Failures(engine.Download(downloads, dest.path().string(), 100, 1, false));
  ::sched_setaffinity(0, sizeof processors, &processors);
  ASSERT_OK(fetched);
  EXPECT_EQ(service.MaxInFlight(), 100);
}

TEST_F(EngineTest, HeadOnlyRequestsFetchNothingAndAreNotCounted) {
  service_->Put("a", "1");
  ASSERT_TRUE(run({{.URL = url("a"), .Head = true}}));
  EXPECT_THAT(service_->Log(), ElementsAre(Request{"HEAD", "/a"}));
  EXPECT_EQ(engine_->Complete(), 0);
  EXPECT_FALSE(fs::exists(dest_ / "a"));
}

// A forward proxy on 127.0.0.1 that answers every request itself with
// "proxied", keeping the target and the credentials it was asked with.
class TestProxy {
 public:
  TestProxy() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(mutex_);
      seen_.push_back(request.target + " " + request.get_header_value("Proxy-Authorization"));
      response.set_content("proxied", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~TestProxy() {
    server_.stop();
    thread_.join();
  }
  std::string URL(std::string_view login) const { return fmt::format("http://{}127.0.0.1:{}", login, port_); }
  std::vector<std::string> Seen() const {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(EngineTest, RequestsGoThroughTheProxyTheEnvironmentNames) {
  const std::string kBasicUserPw = "Basic dXNlcjpwdw==";
  for (const char* variable : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    const ProxyEnvironment clean;
    const TestProxy proxy;
    ::setenv(variable, proxy.URL("user:pw@").c_str(), 1);
    CachedDownloader engine(ClientOptions{}, "");
    ASSERT_OK(Failures(engine.Download(std::vector<Download>{{.URL = "http://sync.invalid/files/a.txt"}},
                                       dest_.string(), 1, 1, false)));
    EXPECT_EQ(ReadFile(dest_ / "a.txt"), "proxied");
    EXPECT_THAT(proxy.Seen(), ElementsAre("http://sync.invalid/files/a.txt " + kBasicUserPw));
  }

  // NO_PROXY holds for the environment's proxy and for one given to the engine alike.
  const TestProxy proxy;
  ::setenv("HTTP_PROXY", proxy.URL("").c_str(), 1);
  ::setenv("no_proxy", "127.0.0.1", 1);
  service_->Put("direct", "d");
  for (const ClientOptions& options : {ClientOptions{}, ClientOptions{.proxy = proxy.URL("")}}) {
    CachedDownloader engine(options, "");
    ASSERT_OK(Failures(engine.Download(std::vector{file("direct")}, dest_.string(), 1, 1, false)));
    fs::remove(dest_ / "direct");
  }
  EXPECT_THAT(proxy.Seen(), IsEmpty());
  EXPECT_EQ(service_->Count("GET", "/direct"), 2);
}

}  // namespace
}  // namespace getter
