/*
 * Checks the batch progress display and the bar's text. A stub engine with settable counters
 * drives progressBar through getter::ProgressTask, and the lines the command records, or the
 * captured standard error, show what was printed. Render is tested directly with fixed counts,
 * elapsed seconds and a 40-column width.
 */
#include "cmd/zelv-offline-downloader/getshared/progress_bar.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/downloader/test_support.hpp"

namespace cmd {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An engine whose counters the test sets.
class CountingDownloader final : public getter::Downloader {
 public:
  int64_t Complete() const override { return complete; }
  int64_t Failed() const override { return failed; }
  core::Result<getter::BatchOutcome> Download(std::span<const getter::Download>, const std::string&, int, int,
                                              bool) override {
    return getter::BatchOutcome{};
  }
  core::Result<bool> DownloadRequired(const std::string&, const std::string&) override { return false; }
  void SetTotal(int value) override { total = value; }
  int Total() const override { return total; }

  // The counters are atomics because the progress task reads them from its own thread while the
  // test sets them; Download and DownloadRequired are inert stubs.
  std::atomic<int64_t> complete = 0;
  std::atomic<int64_t> failed = 0;
  std::atomic<int> total = 0;
};

// Runs a two-file batch whose files are all complete before Finish and returns the lines the
// command recorded; the terminal bar goes to standard error, not to these lines.
std::vector<std::string> runBatch(bool verbose, bool quiet) {
  getter::testing::RecordingCommand command;
  CountingDownloader engine;
  engine.SetTotal(2);
  {
    getter::ProgressTask task(&progressBar, command, engine, verbose, quiet);
    engine.complete = 2;
    task.Finish();
  }
  return command.Lines();
}

TEST(ProgressBar, VerboseEndsWithTheFinalCount) {
  EXPECT_THAT(runBatch(/*verbose=*/true, /*quiet=*/false), ElementsAre("Completed 2/2"));
  EXPECT_THAT(runBatch(/*verbose=*/true, /*quiet=*/true), ElementsAre("Completed 2/2")) << "verbose wins";
  EXPECT_THAT(runBatch(/*verbose=*/false, /*quiet=*/true), IsEmpty());
}

TEST(TerminalBar, RendersCountersBarPercentageRateAndFailures) {
  // Each fills the 40 columns it is given.
  EXPECT_EQ(TerminalBar::Render(0, 4, 0, 0, 40), "0 / 4 [>" + std::string(19, '_') + "] 0.00% ? p/s");
  // The 40 columns hold 7 for "1 / 4 [" and 17 for the tail, which leaves 16 bar cells; 25% of 16
  // is 4 dashes before the '>', and the rate is 1 file in 2 seconds.
  EXPECT_EQ(TerminalBar::Render(1, 4, 0, 2, 40), "1 / 4 [---->" + std::string(11, '_') + "] 25.00% 0.50 p/s");
  EXPECT_EQ(TerminalBar::Render(4, 4, 0, 2, 40), "4 / 4 [" + std::string(15, '-') + "] 100.00% 2.00 p/s");
  // A zero total shows 0.00% and an empty bar, the same as zero progress.
  EXPECT_EQ(TerminalBar::Render(0, 0, 0, 0, 40), "0 / 0 [>" + std::string(19, '_') + "] 0.00% ? p/s");
  // The 11-column failure suffix shrinks the bar to 5 cells, and 25% of 5 rounds down to one dash.
  EXPECT_EQ(TerminalBar::Render(1, 4, 3, 2, 40), "1 / 4 [->___] 25.00% 0.50 p/s (3 failed)");
}

// The bar's final state of a batch whose nine files all failed.
TEST(ProgressBar, FailedFilesAreNotCountedAsDone) {
  getter::testing::RecordingCommand command;
  CountingDownloader engine;
  engine.SetTotal(9);
  ::testing::internal::CaptureStderr();
  {
    getter::ProgressTask task(&progressBar, command, engine, /*verbose=*/false, /*quiet=*/false);
    // The complete counter includes the nine failures, yet the expected bar shows 0 done, so
    // failed files are taken off the current count.
    engine.complete = 9;
    engine.failed = 9;
    task.Finish();
  }
  // Captured standard error is not a terminal, so exactly one final line is expected.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::MatchesRegex("0 / 9 \\[>_+\\] 0\\.00% \\? p/s \\(9 failed\\)\n"));
}

}  // namespace
}  // namespace cmd
