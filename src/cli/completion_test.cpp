#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "testsupport/files.hpp"
#include "testsupport/testsupport.hpp"

namespace cli {
namespace {

using ::testing::HasSubstr;

struct Case {
  std::string line;
  std::string offered;
};

// A tree with nested, hidden and flag-taking commands, and a directory holding
// one file for the completion of flag values.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(files() / "data.txt", "x");

    root_.persistent_flags().Bool("verbose", &verbose_, false, "Say more").Short('v');
    Command& remote = root_.AddCommand({.use = "remote [name]", .short_text = "Manage remotes"});
    Command& add = remote.AddCommand({.use = "add", .short_text = "Add one\nwith more help"});
    add.flags().Bool("all", &all_, false, "Every one");
    add.flags().String("name", &name_, "", "Its 'name'").Short('n');
    remote.AddCommand({.use = "amend"}).flags().String("secret", &secret_, "", "").Hide();
    remote.AddCommand({.use = "hidden", .hidden = true});
    root_.AddCommand({.use = "run", .short_text = "Run it"});
  }

  // The working directory of the shells, holding one file.
  std::filesystem::path files() const { return dir_ / "files"; }

  // What `shell` prints, run in the directory with the data file.
  std::string run(const std::filesystem::path& shell, std::vector<std::string> args) {
    const auto outcome = testsupport::RunProcess({.args = std::move(args), .dir = files(), .program = shell});
    if (!outcome) {
      return outcome.error().message();
    }
    EXPECT_EQ(outcome->err, "");
    return outcome->out;
  }

  static void skipWithout(const std::filesystem::path& shell) {
    if (!std::filesystem::exists(shell)) {
      GTEST_SKIP() << shell << " is not installed (scripts/setup installs it)";
    }
  }

  const testsupport::TempDir temp_;
  const std::filesystem::path dir_ = temp_.path();
  bool verbose_ = false;
  bool all_ = false;
  std::string name_;
  std::string secret_;
  Command root_{{.use = "my-tool"}};
};

TEST_F(Completion, BashOffersTheWordsOfTheTypedCommand) {
  const std::string script = BashCompletion(root_) +
                             "read -ra COMP_WORDS <<<\"$1\"\n"
                             "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                             "_my_tool\n"
                             "echo \"${COMPREPLY[*]}\"\n";
  const Case cases[] = {
      {"my-tool ", "remote run --help -h --verbose -v\n"},
      {"my-tool r", "remote run\n"},
      {"my-tool -v remote a", "add amend\n"},
      {"my-tool remote add --", "--help --all --name --verbose\n"},
      {"my-tool remote amend --", "--help --verbose\n"},
      {"my-tool remote hidden --", "--help --verbose\n"},  // a hidden command is not descended into
      {"my-tool nosuch ", "remote run --help -h --verbose -v\n"},
      // A flag value is a file name, and the word after it names no command.
      {"my-tool remote add --name ", "data.txt\n"},
      {"my-tool remote add -n d", "data.txt\n"},
      {"my-tool remote add --name = d", "data.txt\n"},  // how bash splits "--name=d"
      {"my-tool remote --secret run ", "add amend --help -h --verbose -v\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("/bin/bash", {"-c", script, "bash", c.line}), c.offered) << c.line;
  }
  EXPECT_THAT(BashCompletion(root_), HasSubstr("complete -F _my_tool 'my-tool'\n"));
}

TEST_F(Completion, ZshDescribesTheWordsOfTheTypedCommand) {
  skipWithout("/usr/bin/zsh");
  // Stand-ins for the completion system's functions print what they are given.
  const std::string script =
      "compdef() { print -r -- \"compdef $*\" }\n"
      "_describe() { print -rl -- ${(P)${@[-1]}} }\n"
      "_files() { print -r -- files }\n"
      "compset() { print -r -- \"compset $*\" }\n" +
      ZshCompletion(root_) +
      "words=(${(z)1})\n"
      "[[ $1 == *' ' ]] && words+=('')\n"
      "CURRENT=${#words}\n"
      "_my_tool\n";
  const std::string loaded = "compdef _my_tool my-tool\n";
  const Case cases[] = {
      {"my-tool ",
       "remote:Manage remotes\nrun:Run it\n--help:help for my-tool\n-h:help for my-tool\n"
       "--verbose:Say more\n-v:Say more\n"},
      {"my-tool -v remote add ",
       "--help:help for add\n-h:help for add\n--all:Every one\n--name:Its 'name'\n"
       "-n:Its 'name'\n--verbose:Say more\n-v:Say more\n"},
      {"my-tool remote ",
       "add:Add one\namend\n--help:help for remote\n-h:help for remote\n"
       "--verbose:Say more\n-v:Say more\n"},
      {"my-tool remote add --name ", "files\n"},
      {"my-tool remote add --name=d", "compset -P *=\nfiles\n"},
      {"my-tool remote --secret run ",
       "add:Add one\namend\n--help:help for remote\n-h:help for remote\n"
       "--verbose:Say more\n-v:Say more\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("/usr/bin/zsh", {"-c", script, "zsh", c.line}), loaded + c.offered) << c.line;
  }
}

TEST_F(Completion, FishCompletesCommandsFlagsAndFileValues) {
  skipWithout("/usr/bin/fish");
  const std::filesystem::path script = dir_ / "my-tool.fish";
  testsupport::WriteFile(script, FishCompletion(root_));
  const Case cases[] = {
      {"my-tool ", "remote\tManage remotes\nrun\tRun it\n"},
      {"my-tool -v remote a", "add\tAdd one\namend\n"},
      {"my-tool remote add --n", "--name\tIts 'name'\n"},
      {"my-tool remote add -",
       "-h\thelp for add\n-n\tIts 'name'\n-v\tSay more\n--all\tEvery one\n"
       "--help\thelp for add\n--name\tIts 'name'\n--verbose\tSay more\n"},
      {"my-tool remote add --name ", "data.txt\n"},
      {"my-tool remote add --name=d", "--name=data.txt\n"},
      {"my-tool remote hidden ", "add\tAdd one\namend\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run("/usr/bin/fish",
                  {"--no-config", "-c", "source $argv[1]; complete -C $argv[2]", script.string(), c.line}),
              c.offered)
        << c.line;
  }
}

// No PowerShell is packaged for this system: the script's text is checked.
TEST_F(Completion, PowerShellRegistersAnArgumentCompleterWithEveryLevel) {
  const std::string script = PowerShellCompletion(root_);
  EXPECT_THAT(script,
              HasSubstr("Register-ArgumentCompleter -Native -CommandName 'my-tool' -ScriptBlock {\n"));
  EXPECT_THAT(script, HasSubstr("        'my-tool' = @('remote Manage remotes', 'run Run it', "
                                "'--help help for my-tool', '-h help for my-tool', '--verbose Say more', "
                                "'-v Say more')\n"));
  EXPECT_THAT(script, HasSubstr("        'my-tool/remote/add' = @('--help help for add', '-h help for add', "
                                "'--all Every one', '--name Its ''name''', '-n Its ''name''', "
                                "'--verbose Say more', '-v Say more')\n"));
  EXPECT_THAT(script, HasSubstr("        'my-tool/remote/amend' = @('--help help for amend'"));
  EXPECT_THAT(script, HasSubstr("    $valueFlags = @('--name', '--secret', '-n')\n"));
  EXPECT_THAT(script, ::testing::Not(HasSubstr("hidden")));
}

}  // namespace
}  // namespace cli
