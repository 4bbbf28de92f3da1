#include "testsupport/testsupport.hpp"

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(RunProcess, CapturesStreamsStatusEnvironmentAndDirectory) {
  ASSERT_EQ(::setenv("TESTSUPPORT_DROPPED", "x", 1), 0);
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const auto outcome = RunProcess({
      .args = {"-c", "pwd; echo \"[$TESTSUPPORT_ADDED][$TESTSUPPORT_DROPPED]\"; echo oops >&2; exit 3"},
      .set_env = {{"TESTSUPPORT_ADDED", "a b"}},
      .unset_env = {"TESTSUPPORT_DROPPED"},
      .dir = dir,
      .program = "/bin/sh",
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->out, std::filesystem::canonical(dir).string() + "\n[a b][]\n");
  EXPECT_EQ(outcome->err, "oops\n");
  EXPECT_EQ(outcome->status, 3);
  EXPECT_EQ(outcome->signal, 0);
}

TEST(RunProcess, LargeOutputOnBothStreamsAndSignals) {
  const auto outcome = RunProcess({
      .args = {"-c", "yes o | head -c 300000; yes e | head -c 300000 >&2; kill -TERM $$"},
      .program = "/bin/sh",
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->out.size(), 300000u);
  EXPECT_EQ(outcome->err.size(), 300000u);
  EXPECT_EQ(outcome->status, -1);
  EXPECT_EQ(outcome->signal, SIGTERM);
}

TEST(RunProcess, MissingProgramIsAnError) {
  const auto outcome = RunProcess({.program = "/nonexistent/program"});
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().message().find("/nonexistent/program"), std::string::npos);
}

}  // namespace
}  // namespace testsupport
