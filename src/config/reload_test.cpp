#include "config/reload.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "internal/reload_callbacks.hpp"
#include "internal/test_hooks.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Waits up to five seconds for the condition.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 500 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

class ReloadTest : public ::testing::Test {
 protected:
  ReloadTest() {
    Configuration config = NewDefaultConfiguration();
    config.Git.AllowedHost = {"a.example.com", "b.example.com", "c.example.com"};
    config.PackageVulnerabilitiesInstance["old"] = {};
    hooks_.Publish(std::move(config));
    // The file now lists one host and no instance.
    hooks().loadForReload = [this](Configuration& copy) -> core::Status {
      ++loads_;
      copy.Git.AllowedHost.push_back("A.example.com");
      return {};
    };
  }

  testing::ScopedHooks hooks_;
  std::atomic<int> loads_ = 0;
};

TEST_F(ReloadTest, RepeatableKeysAndInstancesHoldOnlyWhatTheFileSays) {
  const auto before = hooks_.Published();
  ReloadConfig(true);
  const auto after = hooks_.Published();
  ASSERT_NE(after, before);
  EXPECT_THAT(after->Git.AllowedHost, ElementsAre("a.example.com"));
  EXPECT_THAT(after->PackageVulnerabilitiesInstance, IsEmpty());
  EXPECT_THAT(before->Git.AllowedHost, ElementsAre("a.example.com", "b.example.com", "c.example.com"));
}

TEST_F(ReloadTest, AFailedReloadKeepsThePreviousConfiguration) {
  const auto before = hooks_.Published();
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
    hooks().loadForReload = load;
    slog::testing::CaptureLog log;
    ReloadConfig(true);
    EXPECT_EQ(hooks_.Published(), before);
    ASSERT_THAT(log.Lines(), ::testing::SizeIs(1));
    EXPECT_THAT(log.Lines()[0],
                HasSubstr("ERROR Error reloading configuration; keeping the previous configuration error="));
  }
}

TEST_F(ReloadTest, DerivedRetentionIsDerivedAgain) {
  Configuration config = *hooks_.Published();
  config.PackageVulnerabilities.HistoryRetention = Hours(12);
  config.PackageVulnerabilities.RemovedServerRetention = Hours(12);
  config.PackageVulnerabilities.EmailHistoryRetention = Hours(12);
  hooks_.Publish(config);
  // The file no longer sets the deprecated retention.
  ReloadConfig(true);
  EXPECT_EQ(hooks_.Published()->PackageVulnerabilities.HistoryRetention, Days(395));
  EXPECT_EQ(hooks_.Published()->PackageVulnerabilities.RemovedServerRetention, Days(1));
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
  ReloadConfig(true);
  EXPECT_EQ(seen.load(), 3);
  clearReloadCallbacks();
}

TEST(ReloadWithoutConfigurationTest, OnlyLogs) {
  testing::ScopedHooks hooks;
  slog::testing::CaptureLog log;
  ReloadConfig(true);
  EXPECT_THAT(log.Lines(), ElementsAre("WARN No configuration has been published; nothing to reload"));
  EXPECT_EQ(hooks.Published(), nullptr);
}

TEST_F(ReloadTest, HangUpSignalsBeforeAndAfterPublication) {
  ReloadWatcher watcher;
  {
    testing::ScopedHooks nothing_published;
    slog::testing::CaptureLog log;
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    EXPECT_TRUE(eventually([&] { return !log.Lines().empty(); }));
    EXPECT_THAT(log.Lines(), Contains("WARN No configuration has been published; nothing to reload"));
  }
  const auto before = hooks_.Published();
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  EXPECT_TRUE(eventually([&] { return hooks_.Published() != before; }));
  EXPECT_THAT(hooks_.Published()->Git.AllowedHost, ElementsAre("a.example.com"));
}

TEST_F(ReloadTest, HangUpsDuringALongReloadMerge) {
  std::atomic<bool> release = false;
  hooks().loadForReload = [&](Configuration&) -> core::Status {
    ++loads_;
    while (!release.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  };
  ReloadWatcher watcher;
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  ASSERT_TRUE(eventually([&] { return loads_.load() == 1; }));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  }
  release = true;
  EXPECT_TRUE(eventually([&] { return loads_.load() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(loads_.load(), 2);
}

}  // namespace
}  // namespace config
