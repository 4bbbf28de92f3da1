/*
 * Tests the live reload. A fixture publishes a configuration and swaps the reload loader for a
 * counting fake. The tests check what a reload publishes, what it keeps when it fails, and that
 * waiting covers the callbacks. They also check how the hang-up watcher starts, stops and merges
 * signals.
 */
#include "config/reload.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "config/process.hpp"
#include "core/testing/matchers.hpp"
#include "internal/reload_callbacks.hpp"
#include "internal/reload_loader.hpp"
#include "internal/test_publication.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The program blocks the hang-up signal before its first thread starts, and
// every later thread inherits the mask. The test binary does the same at load
// time: a thread started by an earlier test (a reload callback still exiting)
// would otherwise take a signal meant for the watcher and end the process.
[[maybe_unused]] const bool kHangUpBlockedAtLoad = [] {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}();

// Waits up to five seconds for the condition.
template <class Condition>
bool eventually(Condition condition) {
  // Polls every 10 ms for at most 500 rounds, then checks once more, so a condition that turns
  // true during the last sleep still counts.
  for (int i = 0; i < 500 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class ReloadTest : public ::testing::Test {
 protected:
  // Publishes three allowed hosts and one instance, then installs a fake loader that counts its
  // calls and appends a single host written in upper case.
  ReloadTest() {
    Configuration config = NewDefaultConfiguration();
    config.Git.AllowedHost = {"a.example.com", "b.example.com", "c.example.com"};
    config.PackageVulnerabilitiesInstance["old"] = {};
    publication_.Publish(std::move(config));
    // The file now lists one host and no instance.
    loadForReload() = [this](Configuration& copy) -> core::Status {
      ++loads_;
      copy.Git.AllowedHost.push_back("A.example.com");
      return {};
    };
  }

  // Puts the earlier loader back, so no later reload calls a fake that captured this destroyed
  // fixture.
  ~ReloadTest() override { loadForReload() = saved_loader_; }

  testing::ScopedPublication publication_;
  // Member initializers run before the constructor body, so this holds the loader that was in
  // effect before the fake replaced it.
  ReloadLoader saved_loader_ = loadForReload();
  std::atomic<int> loads_ = 0;
};

// The fake adds only "A.example.com", so a single lowercased host shows the three old hosts were
// emptied before the re-read. The old snapshot must stay unchanged.
TEST_F(ReloadTest, RepeatableKeysAndInstancesHoldOnlyWhatTheFileSays) {
  const auto before = publication_.Published();
  ReloadConfig(true);
  const auto after = publication_.Published();
  ASSERT_NE(after, before);
  EXPECT_THAT(after->Git.AllowedHost, ElementsAre("a.example.com"));
  EXPECT_THAT(after->PackageVulnerabilitiesInstance, IsEmpty());
  EXPECT_THAT(before->Git.AllowedHost, ElementsAre("a.example.com", "b.example.com", "c.example.com"));
}

TEST_F(ReloadTest, AFailedReloadKeepsThePreviousConfiguration) {
  const auto before = publication_.Published();
  // Three ways to fail: the loader itself, a host with a scheme, and a mail provider the mail
  // checks reject. Each must leave the same pointer published and log exactly one ERROR record.
  for (const auto& load : std::vector<std::function<core::Status(Configuration&)>>{
           [](Configuration&) -> core::Status { return core::fail("syntax error on line 3"); },
           [](Configuration& copy) -> core::Status {
             copy.Git.AllowedHost.push_back("https://bad");
             return {};
           },
           [](Configuration& copy) -> core::Status {
             copy.Mail.Provider.value = "pigeon";
             return {};
           }}) {
    loadForReload() = load;
    slog::testing::CaptureLog log;
    ReloadConfig(true);
    EXPECT_EQ(publication_.Published(), before);
    ASSERT_THAT(log.Lines(), ::testing::SizeIs(1));
    EXPECT_THAT(log.Lines()[0],
                HasSubstr("ERROR Error reloading configuration; keeping the previous configuration error="));
  }
}

// All three retentions are equal at 12 hours. The reset therefore puts HistoryRetention and
// RemovedServerRetention back to their defaults and clears EmailHistoryRetention. The fake sets
// none of them, so the test expects 395 days and 1 day.
TEST_F(ReloadTest, DerivedRetentionIsDerivedAgain) {
  Configuration config = *publication_.Published();
  config.PackageVulnerabilities.HistoryRetention = Hours(12);
  config.PackageVulnerabilities.RemovedServerRetention = Hours(12);
  config.PackageVulnerabilities.EmailHistoryRetention = Hours(12);
  publication_.Publish(config);
  // The file no longer sets the deprecated retention.
  ReloadConfig(true);
  EXPECT_EQ(publication_.Published()->PackageVulnerabilities.HistoryRetention, Days(395));
  EXPECT_EQ(publication_.Published()->PackageVulnerabilities.RemovedServerRetention, Days(1));
}

TEST_F(ReloadTest, WaitingForTheCallbacks) {
  ReloadConfig(true);  // no callbacks: returns after publishing
  clearReloadCallbacks();
  std::atomic<int> seen = 0;
  for (int i = 0; i < 3; ++i) {
    registerReloadCallback([&](const Configuration& published) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_THAT(published.Git.AllowedHost, ElementsAre("a.example.com"));
      ++seen;
    });
  }
  // With wait set, this returns only after all three tasks have counted down their group, so every
  // increment is visible even though each callback sleeps 50 ms.
  ReloadConfig(true);
  EXPECT_EQ(seen.load(), 3);
  // The callbacks capture this test's local counter, so they must not stay registered for later
  // tests.
  clearReloadCallbacks();
}

TEST(ReloadWithoutConfigurationTest, OnlyLogs) {
  testing::ScopedPublication publication;
  slog::testing::CaptureLog log;
  ReloadConfig(true);
  EXPECT_THAT(log.Lines(), ElementsAre("WARN No configuration has been published; nothing to reload"));
  EXPECT_EQ(publication.Published(), nullptr);
}

// The reload reads the file the process was started with, through the loader
// the server uses.
TEST(ReloadFromTheFileTest, RereadsTheFileAndKeepsThePreviousConfigurationOnError) {
  testing::ScopedPublication publication;
  const std::vector<std::string> saved_arguments = ProcessArguments();
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "reload-test.gcfg";
  const auto write = [&](std::string_view text) { std::ofstream(file) << text; };
  write("[Logging]\nSystemLog = STDERR\n[Git]\nAllowedHost = a.example.com\n");
  // This test has no fixture, so the real loader reads the file these arguments name; they are put
  // back at the end.
  SetProcessArguments({"wendry", "--config", file.string()});

  Configuration config = NewDefaultConfiguration();
  config.Git.AllowedHost = {"a.example.com", "b.example.com", "c.example.com"};
  publication.Publish(std::move(config));
  {
    slog::testing::CaptureLog log;  // puts back the default logger that the reload rebuilds
    ReloadConfig(true);
  }
  const auto reloaded = publication.Published();
  EXPECT_THAT(reloaded->Git.AllowedHost, ElementsAre("a.example.com"));
  EXPECT_EQ(reloaded->SourceFile(), std::filesystem::absolute(file).string());

  // The unclosed section header makes the file fail to load, so the reload must log an ERROR
  // record and keep the configuration from the first reload.
  write("[Git\nAllowedHost = b.example.com\n");
  {
    slog::testing::CaptureLog log;
    ReloadConfig(true);
    EXPECT_THAT(
        log.Lines(),
        Contains(HasSubstr("ERROR Error reloading configuration; keeping the previous configuration")));
  }
  EXPECT_EQ(publication.Published(), reloaded);
  SetProcessArguments(saved_arguments);
  std::filesystem::remove(file);
}

TEST_F(ReloadTest, HangUpSignalsBeforeAndAfterPublication) {
  // The signal is already blocked in every thread, so the process-directed kill stays pending
  // until the watcher's sigwaitinfo takes it.
  ReloadWatcher watcher;
  {
    testing::ScopedPublication nothing_published;
    slog::testing::CaptureLog log;
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    EXPECT_TRUE(eventually([&] { return !log.Lines().empty(); }));
    EXPECT_THAT(log.Lines(), Contains("WARN No configuration has been published; nothing to reload"));
  }
  const auto before = publication_.Published();
  // Once the inner scope ends, the fixture's configuration is published again and the hang-up
  // reloads it through the fake.
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  EXPECT_TRUE(eventually([&] { return publication_.Published() != before; }));
  EXPECT_THAT(publication_.Published()->Git.AllowedHost, ElementsAre("a.example.com"));
}

// The watcher is woken to stop by a hang-up of its own, which must not reload.
TEST_F(ReloadTest, StoppingTheWatcherReloadsNothing) {
  const auto before = publication_.Published();
  // Each watcher destroyed here wakes its thread with a hang-up. The thread sees the stop request
  // first and returns, so none of the three wakes may run the loader.
  for (int i = 0; i < 3; ++i) {
    const ReloadWatcher watcher;
  }
  EXPECT_EQ(loads_.load(), 0);
  EXPECT_EQ(publication_.Published(), before);
  const ReloadWatcher watcher;
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  EXPECT_TRUE(eventually([&] { return loads_.load() == 1; }));
}

TEST_F(ReloadTest, HangUpsDuringALongReloadMerge) {
  std::atomic<bool> release = false;
  // Blocks until released, keeping the first reload running while more signals arrive.
  loadForReload() = [&](Configuration&) -> core::Status {
    ++loads_;
    while (!release.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  };
  ReloadWatcher watcher;
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  ASSERT_TRUE(eventually([&] { return loads_.load() == 1; }));
  // Pending instances of one standard signal merge, so these three leave a single pending hang-up
  // that the watcher takes after the first reload ends.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  }
  release = true;
  EXPECT_TRUE(eventually([&] { return loads_.load() == 2; }));
  // Waits a further 300 ms to show that no third reload follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loads_.load(), 2);
}

}  // namespace
}  // namespace config
