// The hang-up signal sent to the running program: with no configuration
// published (always the case in this program), the configuration's watcher
// takes it, logs and lets the command finish.

#include <signal.h>

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/testing/run_program.hpp"
#include "testsupport/fakesync/fakesync.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(ReloadSignalTest, HangUpBeforeAnyPublicationIsLoggedAndIgnored) {
  testsupport::TempDir served;
  testsupport::TempDir work;
  fakesync::Service service(served.path());
  // The first request waits, so the signal arrives while the command runs.
  service.Put("vulns/version.txt", "3\n");
  service.Inject("/vulns/version.txt", {fakesync::Answer{.delay = std::chrono::milliseconds(1500)}, {}},
                 "GET");
  fs::create_directories(work.path() / "tmp");

  int signals_sent = 0;
  const testsupport::Outcome outcome =
      testing::RunProgram({"get", "vulns", "--destination", (work.path() / "dest").string(), "--zelv-version",
                           "2026.11.0", "--base-url", service.BaseURL()},
                          work.path() / "tmp", [&](int pid) {
                            // A loaded machine can take many seconds to start a sanitizer build.
                            for (int i = 0; i < 6000 && service.Count("GET", "/vulns/version.txt") == 0; ++i) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                            }
                            signals_sent += ::kill(pid, SIGHUP) == 0 ? 1 : 0;
                          });
  ASSERT_EQ(signals_sent, 1);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_THAT(outcome.out, HasSubstr("WARN No configuration has been published; nothing to reload"));
  // The command went on after the signal: it asked for what came next.
  EXPECT_GE(service.Count("GET", "/vulns/v3/ecosystems.json"), 1);
}

}  // namespace
}  // namespace cmd
