/*
 * Runs the built program as a child process and checks its stdout, stderr and exit status for a
 * bare call, the get and validate groups, errors, help and shell completion. Group cases are
 * compared byte for byte with the group's own --help output rather than with fixed text.
 * TestFlagsEnabled and AddGetFlags are checked in the test process itself.
 */
#include "cmd/zelv-offline-downloader/commands/root.hpp"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "buildinfo/buildinfo.hpp"
#include "cmd/zelv-offline-downloader/getshared/getflags.hpp"
#include "testsupport/testsupport.hpp"

namespace cmd {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A process that cannot be started records a failure but returns an empty Outcome, so the calling
// test goes on and its expectations fail against empty output instead of crashing.
testsupport::Outcome run(std::vector<std::string> args) {
  auto outcome = testsupport::RunProcess({.args = std::move(args)});
  if (!outcome) {
    ADD_FAILURE() << outcome.error().message();
    return {};
  }
  return *outcome;
}

testsupport::Outcome help(const std::string& command) {
  return run({command, "--help"});
}

TEST(Program, NoCommandFails) {
  const testsupport::Outcome outcome = run({});
  EXPECT_EQ(outcome.err, "Error: Please choose a command.\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.status, 1);
}

// Each listed form, whether a bad flag, an unknown subcommand, -v or "help group", must print
// exactly the group's help on stdout, nothing on stderr, and exit 0.
TEST(Program, GroupsShowTheirHelp) {
  const struct {
    std::vector<std::string> args;
    std::string group;
  } cases[] = {
      {{"get"}, "get"},
      {{"get", "--bogus"}, "get"},
      {{"get", "nosuch"}, "get"},
      {{"get", "-v"}, "get"},
      {{"help", "get"}, "get"},
      {{"validate"}, "validate"},
      {{"validate", "nosuch"}, "validate"},
      {{"-v", "validate"}, "validate"},
      {{"validate", "-v"}, "validate"},
      {{"validate", "--verbose=false", "-h"}, "validate"},
      {{"help", "validate"}, "validate"},
  };
  const testsupport::Outcome get_help = help("get");
  const testsupport::Outcome validate_help = help("validate");
  // Checked first so that a broken reference help cannot make every case below pass by comparing
  // empty output with empty output.
  ASSERT_THAT(get_help.out, StartsWith("Commands to download files required to run Kavel Wendry"));
  ASSERT_THAT(validate_help.out, StartsWith("Validates that all snapshots and directories required"));
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.out, c.group == "get" ? get_help.out : validate_help.out) << label;
    EXPECT_EQ(outcome.err, "") << label;
    EXPECT_EQ(outcome.status, 0) << label;
  }
}

// Each error goes once to stderr with no usage text and nothing on stdout, and the status is 1;
// only an unknown command adds the hint to run --help.
TEST(Program, ErrorsArePrintedOnceWithoutUsage) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"validate", "--bogus"}, "Error: unknown flag: --bogus\n"},
      {{"validate", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n"},
      {{"validate", "--verbose=maybe"},
       "Error: invalid argument \"maybe\" for \"-v, --verbose\" flag: not a boolean\n"},
      {{"validate", "--cache"}, "Error: unknown flag: --cache\n"},
      {{"nosuch"},
       "Error: unknown command \"nosuch\" for \"zelv-offline-downloader\"\n"
       "Run 'zelv-offline-downloader --help' for usage.\n"},
      {{"-v", "gte", "cran"},
       "Error: unknown command \"gte\" for \"zelv-offline-downloader\"\n"
       "\n"
       "Did you mean this?\n"
       "\tget\n"
       "\n"
       "Run 'zelv-offline-downloader --help' for usage.\n"},
      {{"--bogus"}, "Error: unknown flag: --bogus\n"},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(outcome.err, c.err) << label;
    EXPECT_EQ(outcome.out, "") << label;
    EXPECT_EQ(outcome.status, 1) << label;
  }
}

TEST(Program, RootHelp) {
  // --help, -h and the help command must all give the same root help.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    const testsupport::Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_THAT(outcome.out, StartsWith("Kavel Wendry offline downloader.\n"));
    // Subcommands appear in alphabetical order, with completion and help listed next to get and
    // validate.
    EXPECT_THAT(outcome.out,
                HasSubstr("\n  completion   Generate the autocompletion script for the specified shell\n"
                          "  get          Commands to download files required to run Kavel Wendry "
                          "in an air-gapped environment\n"
                          "  help         Help about any command\n"
                          "  validate     Validates that all"));
    EXPECT_THAT(outcome.out, HasSubstr("  -v, --verbose   Provide additional output\n"));
  }
}

TEST(Program, GetHelpHidesHiddenFlags) {
  const testsupport::Outcome outcome = help("get");
  EXPECT_THAT(outcome.out, HasSubstr("Usage:\n  zelv-offline-downloader get [command]"));
  EXPECT_THAT(outcome.out,
              HasSubstr("      --cache   Enables caching between subsequent calls to the offline downloader "
                        "(default true)\n"));
  EXPECT_THAT(outcome.out, HasSubstr("Global Flags:\n  -v, --verbose   Provide additional output\n"));
  // Neither hidden flag nor its name may leak into the group's help.
  EXPECT_THAT(outcome.out, Not(HasSubstr("test-mode")));
}

TEST(Program, BashCompletionLoads) {
  const auto program = testsupport::ProgramPath();
  ASSERT_TRUE(program) << program.error().message();
  // bash runs the -c script with the program path as $0, sources the generated bash completion,
  // then completes the word "g" in position 1 and prints the replies, which must be exactly get.
  const auto outcome = testsupport::RunProcess({
      .args = {"-c",
               "source <(\"$0\" completion bash) && COMP_WORDS=(zelv-offline-downloader g) COMP_CWORD=1 && "
               "_zelv_offline_downloader && echo \"${COMPREPLY[*]}\"",
               program->string()},
      .program = "/bin/bash",
  });
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->out, "get\n");
  EXPECT_EQ(outcome->err, "");
}

TEST(Program, CompletionForEveryShell) {
  const struct {
    std::string shell, start;
  } cases[] = {
      {"bash", "# bash completion for zelv-offline-downloader\n"},
      {"zsh", "#compdef zelv-offline-downloader\n"},
      {"fish", "# fish completion for zelv-offline-downloader\n"},
      {"powershell", "# powershell completion for zelv-offline-downloader\n"},
  };
  for (const auto& c : cases) {
    const testsupport::Outcome outcome = run({"completion", c.shell});
    EXPECT_EQ(outcome.status, 0) << c.shell;
    EXPECT_THAT(outcome.out, StartsWith(c.start));
    // Each script must name the nested get/vulns path, showing that subcommands registered under
    // get appear in completion.
    EXPECT_THAT(outcome.out, HasSubstr("'zelv-offline-downloader/get/vulns'")) << c.shell;
  }
  EXPECT_THAT(help("completion").out,
              HasSubstr("  bash         Generate the autocompletion script for bash\n"
                        "  fish         Generate the autocompletion script for fish\n"
                        "  powershell   Generate the autocompletion script for PowerShell\n"
                        "  zsh          Generate the autocompletion script for zsh\n"));
}

// Only a set, non-empty variable enables test flags; the variable is unset again at the end so
// later tests in the same process do not see it.
TEST(TestFlagsEnabled, OnlyWithANonEmptyVariable) {
  ASSERT_EQ(::unsetenv("HALVERN_WY_CLI_ENABLE_TEST"), 0);
  EXPECT_FALSE(TestFlagsEnabled());
  ASSERT_EQ(::setenv("HALVERN_WY_CLI_ENABLE_TEST", "", 1), 0);
  EXPECT_FALSE(TestFlagsEnabled());
  ASSERT_EQ(::setenv("HALVERN_WY_CLI_ENABLE_TEST", "1", 1), 0);
  EXPECT_TRUE(TestFlagsEnabled());
  ASSERT_EQ(::unsetenv("HALVERN_WY_CLI_ENABLE_TEST"), 0);
}

TEST(AddGetFlags, DeclaresTheSharedFlagsWithTheGivenTexts) {
  std::string base_url;
  cli::Command command({.use = "sub"});
  // AddGetFlags writes the default base URL into the bound string at declaration, before any
  // parsing.
  AddGetFlags(command, base_url,
              {.zelv_version = ZelvVersionHelp(),
               .dryrun = kDryrunHelp,
               .concurrency = kConcurrencyRangeHelp,
               .retries = kRetriesFileHelp});
  EXPECT_EQ(base_url, buildinfo::kDefaultBaseURL);
  const std::string text = cli::HelpText(command);
  EXPECT_THAT(text, HasSubstr("--zelv-version string     Your version of Kavel Wendry, e.g., 2026.11.0\n"));
  EXPECT_THAT(text, HasSubstr("--concurrency int         Optional. The number of concurrent downloads. "
                              "Must be 1-1000. (default 500)\n"));
  // The shared flags include a quiet flag with the short form -q.
  EXPECT_THAT(text, HasSubstr("  -q, --quiet "));
  // The retries flag is declared but hidden: it is missing from the help text, yet its usage text
  // is still the one passed in.
  EXPECT_THAT(text, Not(HasSubstr("--retries")));
  ASSERT_NE(command.flags().Lookup("retries"), nullptr);
  EXPECT_EQ(command.flags().Lookup("retries")->usage(), kRetriesFileHelp);
}

}  // namespace
}  // namespace cmd
