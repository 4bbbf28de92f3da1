#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "testsupport/testsupport.hpp"

namespace cli {
namespace {

using ::testing::HasSubstr;

// What bash offers for the words typed so far (the last one being completed),
// with the script the tree generates loaded.
std::string complete(const Command& root, const std::string& line) {
  const std::string script = BashCompletion(root) +
                             "read -ra COMP_WORDS <<<\"$1\"\n"
                             "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
                             "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                             "_my_tool\n"
                             "echo \"${COMPREPLY[*]}\"\n";
  const auto outcome =
      testsupport::RunProcess({.args = {"-c", script, "bash", line}, .program = "/bin/bash"});
  if (!outcome) {
    return outcome.error().message();
  }
  EXPECT_EQ(outcome->err, "") << line;
  return outcome->out;
}

TEST(BashCompletion, OffersVisibleCommandsAndFlagsOfTheTypedPath) {
  bool verbose = false;
  bool all = false;
  std::string secret;
  Command root({.use = "my-tool"});
  root.persistent_flags().Bool("verbose", &verbose, false, "").Short('v');
  Command& remote = root.AddCommand({.use = "remote [name]"});
  remote.AddCommand({.use = "add"}).flags().Bool("all", &all, false, "");
  remote.AddCommand({.use = "amend"}).flags().String("secret", &secret, "", "").Hide();
  remote.AddCommand({.use = "hidden", .hidden = true});
  root.AddCommand({.use = "run"});

  const struct {
    std::string line;
    std::string offered;
  } cases[] = {
      {"my-tool ", "remote run --help -h --verbose -v\n"},
      {"my-tool r", "remote run\n"},
      {"my-tool -v remote a", "add amend\n"},
      {"my-tool remote add --", "--help --all --verbose\n"},
      {"my-tool remote amend --", "--help --verbose\n"},
      {"my-tool remote hidden --", "--help --verbose\n"},  // a hidden command is not descended into
      {"my-tool nosuch ", "remote run --help -h --verbose -v\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(complete(root, c.line), c.offered) << c.line;
  }
  EXPECT_THAT(BashCompletion(root), HasSubstr("complete -F _my_tool 'my-tool'\n"));
}

}  // namespace
}  // namespace cli
