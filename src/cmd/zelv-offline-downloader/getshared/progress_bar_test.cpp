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
  core::Result<getter::BatchOutcome> Download(std::span<const getter::Download>, const std::string&, int, int,
                                              bool) override {
    return getter::BatchOutcome{};
  }
  core::Result<bool> DownloadRequired(const std::string&, const std::string&) override { return false; }
  void SetTotal(int value) override { total = value; }
  int Total() const override { return total; }

  std::atomic<int64_t> complete = 0;
  std::atomic<int> total = 0;
};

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

TEST(TerminalBar, RendersCountersBarPercentageAndRate) {
  // Each fills the 40 columns it is given.
  EXPECT_EQ(TerminalBar::Render(0, 4, 0, 40), "0 / 4 [>" + std::string(19, '_') + "] 0.00% ? p/s");
  EXPECT_EQ(TerminalBar::Render(1, 4, 2, 40), "1 / 4 [---->" + std::string(11, '_') + "] 25.00% 0.50 p/s");
  EXPECT_EQ(TerminalBar::Render(4, 4, 2, 40), "4 / 4 [" + std::string(15, '-') + "] 100.00% 2.00 p/s");
  EXPECT_EQ(TerminalBar::Render(0, 0, 0, 40), "0 / 0 [>" + std::string(19, '_') + "] 0.00% ? p/s");
}

TEST(TerminalBar, OffATerminalWritesOnlyTheFinalState) {
  std::ostringstream out;
  {
    TerminalBar bar(out, /*is_terminal=*/false, 3);
    bar.SetCurrent(3);
    bar.Finish();
  }
  EXPECT_THAT(out.str(), ::testing::MatchesRegex("3 / 3 \\[-+\\] 100\\.00% [0-9.]+ p/s\n"));
}

}  // namespace
}  // namespace cmd
