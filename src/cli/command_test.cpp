#include "cli/command.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A small tree: tool [--verbose/-v] with "serve" (every kind of flag), the group
// "remote" (persistent --cache, subcommands "add" and a hidden "prune"), "raw"
// (flag parsing disabled) and a hidden "debug".
struct Tree {
  bool verbose = false;
  std::string name;
  int count = 0;
  std::vector<std::string> items;
  bool dry = false;
  std::string secret;
  std::string legacy;
  bool cache = false;
  std::string ran;
  std::vector<std::string> args;
  std::ostringstream out;
  std::ostringstream err;
  Command root{{.use = "tool", .short_text = "A tool", .long_text = "A tool that does things."}};

  Tree() {
    root.SetOut(out);
    root.SetErr(err);
    root.persistent_flags().Bool("verbose", &verbose, false, "Say more").Short('v');
    Command& serve = root.AddCommand({.use = "serve [dir]", .short_text = "Serve files", .run = recorder()});
    serve.flags().String("name", &name, "anon", "Your name").Short('n');
    serve.flags().Int("count", &count, 3, "How many").Short('c');
    serve.flags().StringList("items", &items, {"x"}, "Items to use");
    serve.flags().Bool("dry", &dry, false, "Pretend").Short('d');
    serve.flags().String("secret", &secret, "", "Not for users").Hide();
    serve.flags().String("legacy", &legacy, "", "Old").Deprecate("use --name instead");
    Command& remote = root.AddCommand({.use = "remote", .short_text = "Manage remotes"});
    remote.persistent_flags().Bool("cache", &cache, true, "Use the cache");
    remote.AddCommand({.use = "add", .short_text = "Add a remote", .run = recorder()});
    remote.AddCommand({.use = "prune", .short_text = "Prune", .run = recorder(), .hidden = true});
    root.AddCommand(
        {.use = "raw", .short_text = "Pass through", .run = recorder(), .disable_flag_parsing = true});
    root.AddCommand({.use = "debug", .short_text = "Debugging", .run = recorder(), .hidden = true});
    root.AddCommand({.use = "fail", .short_text = "Always fails", .run = [](Command&, const auto&) {
                       return core::Status(core::fail("it broke"));
                     }});
  }

  RunFunc recorder() {
    return [this](Command& command, const std::vector<std::string>& positional) -> core::Status {
      ran = command.path();
      args = positional;
      return {};
    };
  }

  core::Status Run(std::vector<std::string> argv) { return root.Execute(argv); }
};

TEST(Execute, ParsesFlagsOfEveryForm) {
  const struct {
    std::vector<std::string> argv;
    std::string name;
    int count;
    std::vector<std::string> items;
    bool dry;
    bool verbose;
    std::vector<std::string> args;
  } cases[] = {
      {{"serve"}, "anon", 3, {"x"}, false, false, {}},
      {{"serve", "--name=a", "--count", "7", "d1"}, "a", 7, {"x"}, false, false, {"d1"}},
      {{"serve", "-n", "b", "-c9", "-d"}, "b", 9, {"x"}, true, false, {}},
      {{"serve", "-n=c", "-dv"}, "c", 3, {"x"}, true, true, {}},
      {{"serve", "-vdn", "e"}, "e", 3, {"x"}, true, true, {}},
      {{"-v", "serve", "--dry=false"}, "anon", 3, {"x"}, false, true, {}},
      {{"serve", "--dry=0", "--verbose=true"}, "anon", 3, {"x"}, false, true, {}},
      {{"serve", "--items", "a,b", "--items=c"}, "anon", 3, {"a", "b", "c"}, false, false, {}},
      {{"serve", "--items="}, "anon", 3, {}, false, false, {}},
      {{"serve", "a", "--count", "-1", "b"}, "anon", -1, {"x"}, false, false, {"a", "b"}},
      {{"serve", "--name", "", "-"}, "", 3, {"x"}, false, false, {"-"}},
      {{"serve", "--", "--name=z", "-v"}, "anon", 3, {"x"}, false, false, {"--name=z", "-v"}},
      {{"--name", "serve", "serve"}, "serve", 3, {"x"}, false, false, {}},
  };
  for (const auto& c : cases) {
    Tree tree;
    const std::string label = ::testing::PrintToString(c.argv);
    ASSERT_TRUE(tree.Run(c.argv)) << label << tree.err.str();
    EXPECT_EQ(tree.ran, "tool serve") << label;
    EXPECT_EQ(tree.name, c.name) << label;
    EXPECT_EQ(tree.count, c.count) << label;
    EXPECT_EQ(tree.items, c.items) << label;
    EXPECT_EQ(tree.dry, c.dry) << label;
    EXPECT_EQ(tree.verbose, c.verbose) << label;
    EXPECT_EQ(tree.args, c.args) << label;
    EXPECT_EQ(tree.err.str(), "") << label;
  }
}

TEST(Execute, RepeatedFlagKeepsEachOccurrenceWhole) {
  std::vector<std::string> pins{"stale"};
  Command root{{.use = "tool", .run = [](Command&, const auto&) { return core::Status(); }}};
  root.flags().StringArray("pin", &pins, "Pins");
  EXPECT_TRUE(pins.empty());
  ASSERT_TRUE(root.Execute({"--pin", "3.21=2025-11-12,x", "--pin=", "--pin=a"}));
  EXPECT_EQ(pins, (std::vector<std::string>{"3.21=2025-11-12,x", "", "a"}));
  EXPECT_EQ(root.flags().Lookup("pin")->type_name(), "stringArray");
}

TEST(Execute, FlagErrorsArePrintedOnceWithoutUsage) {
  const struct {
    std::vector<std::string> argv;
    std::string message;
  } cases[] = {
      {{"serve", "--bogus"}, "unknown flag: --bogus"},
      {{"serve", "--bogus=1"}, "unknown flag: --bogus"},
      {{"serve", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"serve", "-dx"}, "unknown shorthand flag: 'x' in -dx"},
      {{"serve", "--name"}, "flag needs an argument: --name"},
      {{"serve", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"serve", "--count=many"}, R"(invalid argument "many" for "-c, --count" flag: not an integer)"},
      {{"serve", "--count", "99999999999"},
       R"(invalid argument "99999999999" for "-c, --count" flag: value out of range)"},
      {{"serve", "--dry=maybe"}, R"(invalid argument "maybe" for "-d, --dry" flag: not a boolean)"},
      {{"serve", "---x"}, "bad flag syntax: ---x"},
      {{"serve", "--cache"}, "unknown flag: --cache"},  // persistent on a sibling group only
      {{"remote", "--bogus"}, "unknown flag: --bogus"},
      {{"fail"}, "it broke"},
      {{"fail", "extra", "-v"}, "it broke"},
  };
  for (const auto& c : cases) {
    Tree tree;
    const std::string label = ::testing::PrintToString(c.argv);
    const core::Status status = tree.Run(c.argv);
    ASSERT_FALSE(status) << label;
    EXPECT_EQ(status.error().message(), c.message) << label;
    EXPECT_EQ(tree.err.str(), "Error: " + c.message + "\n") << label;
    EXPECT_EQ(tree.out.str(), "") << label;
    EXPECT_EQ(tree.ran, "") << label;
  }
}

TEST(Execute, UnknownCommandAtTheRoot) {
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"nosuch"}, "Error: unknown command \"nosuch\" for \"tool\"\nRun 'tool --help' for usage.\n"},
      {{"-v", "srve", "--name", "x"},
       "Error: unknown command \"srve\" for \"tool\"\n\nDid you mean this?\n\tserve\n\n"
       "Run 'tool --help' for usage.\n"},
      {{"REMO"},  // a prefix, ignoring case
       "Error: unknown command \"REMO\" for \"tool\"\n\nDid you mean this?\n\tremote\n\n"
       "Run 'tool --help' for usage.\n"},
      {{"deb"},  // hidden commands are not suggested
       "Error: unknown command \"deb\" for \"tool\"\nRun 'tool --help' for usage.\n"},
  };
  for (const auto& c : cases) {
    Tree tree;
    const std::string label = ::testing::PrintToString(c.argv);
    const core::Status status = tree.Run(c.argv);
    ASSERT_FALSE(status) << label;
    EXPECT_THAT(status.error().message(), HasSubstr("unknown command")) << label;
    EXPECT_EQ(tree.err.str(), c.err) << label;
    EXPECT_EQ(tree.out.str(), "") << label;
  }
}

TEST(Suggestions, EditDistanceOrPrefix) {
  Tree tree;
  EXPECT_THAT(tree.root.SuggestionsFor("sevre"), ElementsAre("serve"));  // two edits
  EXPECT_THAT(tree.root.SuggestionsFor("zzrve"), ElementsAre("serve"));
  EXPECT_THAT(tree.root.SuggestionsFor("zzzve"), ElementsAre());
  EXPECT_THAT(tree.root.SuggestionsFor("rw"), ElementsAre("raw"));
  EXPECT_THAT(tree.root.SuggestionsFor("re"), ElementsAre("raw", "remote"));
  EXPECT_THAT(tree.root.SuggestionsFor("SERVER"), ElementsAre("serve"));
}

TEST(Execute, GroupsWithoutRunShowTheirHelp) {
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"remote"}, {"remote", "nosuch"}, {"remote", "nosuch", "more"}, {"-v", "remote"}}) {
    Tree tree;
    ASSERT_TRUE(tree.Run(argv)) << ::testing::PrintToString(argv);
    EXPECT_EQ(tree.out.str(), HelpText(*tree.root.Child("remote")));
    EXPECT_EQ(tree.err.str(), "");
  }
}

TEST(Execute, FindsSubcommandsAndInheritsPersistentFlags) {
  Tree tree;
  ASSERT_TRUE(tree.Run({"remote", "--cache=false", "add", "-v", "origin"}));
  EXPECT_EQ(tree.ran, "tool remote add");
  EXPECT_THAT(tree.args, ElementsAre("origin"));
  EXPECT_FALSE(tree.cache);
  EXPECT_TRUE(tree.verbose);

  Tree hidden;
  ASSERT_TRUE(hidden.Run({"remote", "prune"}));
  EXPECT_EQ(hidden.ran, "tool remote prune");
}

TEST(Execute, DisabledFlagParsingPassesEverything) {
  Tree tree;
  ASSERT_TRUE(tree.Run({"raw", "--bogus", "-v", "x", "--", "--help"}));
  EXPECT_EQ(tree.ran, "tool raw");
  EXPECT_THAT(tree.args, ElementsAre("--bogus", "-v", "x", "--", "--help"));
  EXPECT_FALSE(tree.verbose);
}

TEST(Execute, RootWithoutRunShowsHelp) {
  Tree tree;
  ASSERT_TRUE(tree.Run({}));
  EXPECT_EQ(tree.out.str(), HelpText(tree.root));
}

TEST(Execute, HelpFlagAndHelpCommand) {
  const struct {
    std::vector<std::string> argv;
    std::string command;
  } cases[] = {
      {{"--help"}, ""},
      {{"-h"}, ""},
      {{"help"}, ""},
      {{"serve", "--help"}, "serve"},
      {{"serve", "-dh", "--count=5"}, "serve"},
      {{"help", "serve"}, "serve"},
      {{"remote", "add", "-h"}, "remote add"},
      {{"help", "remote", "add"}, "remote add"},
      {{"help", "remote", "nosuch"}, "remote"},
      {{"help", "help"}, "help"},
  };
  for (const auto& c : cases) {
    Tree tree;
    const std::string label = ::testing::PrintToString(c.argv);
    ASSERT_TRUE(tree.Run(c.argv)) << label;
    const Command* command = &tree.root;
    std::istringstream names(c.command);
    for (std::string name; names >> name;) {
      command = command->Child(name);
    }
    EXPECT_EQ(tree.out.str(), HelpText(*command)) << label;
    EXPECT_EQ(tree.ran, "") << label;
  }

  Tree unknown;
  ASSERT_TRUE(unknown.Run({"help", "nosuch"}));
  EXPECT_EQ(unknown.out.str(), "Unknown help topic \"nosuch\"\n" + HelpText(unknown.root));
}

TEST(Execute, DeprecatedFlagWarnsOnUse) {
  Tree tree;
  ASSERT_TRUE(tree.Run({"serve", "--legacy", "v1"}));
  EXPECT_EQ(tree.legacy, "v1");
  EXPECT_EQ(tree.err.str(), "Flag --legacy has been deprecated, use --name instead\n");
  EXPECT_EQ(tree.ran, "tool serve");
}

TEST(Execute, RequiredFlagsMustBeSet) {
  // A fresh tree per run: flags remember that a run set them.
  const auto run = [](std::vector<std::string> argv) {
    std::string first;
    std::string second;
    bool ran = false;
    std::ostringstream out;
    std::ostringstream err;
    Command root{{.use = "tool"}};
    root.SetOut(out);
    root.SetErr(err);
    Command& check = root.AddCommand({.use = "check", .run = [&](Command&, const auto&) -> core::Status {
                                        ran = true;
                                        return {};
                                      }});
    check.flags().String("first", &first, "", "Needed").Required();
    check.flags().String("second", &second, "", "Needed too").Required();
    const core::Status status = root.Execute(argv);
    EXPECT_EQ(ran, status.has_value() && argv.back() != "--help");
    return status;
  };
  EXPECT_THAT(run({"check", "--second", "b"}),
              core::testing::IsErrorWith(R"(required flag(s) "first" not set)"));
  EXPECT_THAT(run({"check"}), core::testing::IsErrorWith(R"(required flag(s) "first", "second" not set)"));
  EXPECT_OK(run({"check", "--help"}));  // help needs no flags
  EXPECT_OK(run({"check", "--first=", "--second", "b"}));
}

TEST(HelpText, ListsVisibleCommandsAndFlagsWithDefaults) {
  Tree tree;
  ASSERT_TRUE(tree.Run({"--help"}));  // adds the built-in commands
  EXPECT_EQ(HelpText(tree.root),
            "A tool that does things.\n"
            "\n"
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion   Generate the autocompletion script for the specified shell\n"
            "  fail         Always fails\n"
            "  help         Help about any command\n"
            "  raw          Pass through\n"
            "  remote       Manage remotes\n"
            "  serve        Serve files\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for tool\n"
            "  -v, --verbose   Say more\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  EXPECT_EQ(HelpText(*tree.root.Child("serve")),
            "Serve files\n"
            "\n"
            "Usage:\n"
            "  tool serve [dir] [flags]\n"
            "\n"
            "Flags:\n"
            "  -c, --count int       How many (default 3)\n"
            "  -d, --dry             Pretend\n"
            "  -h, --help            help for serve\n"
            "      --items strings   Items to use (default [x])\n"
            "  -n, --name string     Your name (default \"anon\")\n"
            "\n"
            "Global Flags:\n"
            "  -v, --verbose   Say more\n");
  const std::string remote = HelpText(*tree.root.Child("remote"));
  EXPECT_THAT(remote, HasSubstr("Usage:\n  tool remote [command]\n"));
  EXPECT_THAT(remote, HasSubstr("Available Commands:\n  add   Add a remote\n\nFlags:\n"));
  EXPECT_THAT(remote, HasSubstr("      --cache   Use the cache (default true)\n"));
  EXPECT_THAT(remote, Not(HasSubstr("prune")));
  EXPECT_THAT(
      HelpText(*tree.root.Child("remote")->Child("add")),
      HasSubstr(
          "Global Flags:\n      --cache     Use the cache (default true)\n  -v, --verbose   Say more\n"));
}

TEST(Command, NearestFlagDeclarationWins) {
  bool outer = false;
  bool inner = false;
  Command root({.use = "tool"});
  root.persistent_flags().Bool("force", &outer, false, "outer").Short('f');
  Command& child =
      root.AddCommand({.use = "child", .run = [](Command&, const auto&) -> core::Status { return {}; }});
  child.flags().Bool("force", &inner, false, "inner");
  std::ostringstream sink;
  root.SetOut(sink);
  ASSERT_TRUE(root.Execute({"child", "--force"}));
  EXPECT_TRUE(inner);
  EXPECT_FALSE(outer);
  // The letter belongs to the shadowed flag, which the child no longer accepts under that name.
  EXPECT_TRUE(child.InheritedFlags().empty());
}

TEST(Command, StreamsAreInherited) {
  Tree tree;
  std::ostringstream own;
  Command& serve = *tree.root.Child("serve");
  EXPECT_EQ(&serve.out(), &tree.out);
  EXPECT_EQ(&serve.err(), &tree.err);
  serve.SetOut(own);
  serve.Println("hello");
  EXPECT_EQ(own.str(), "hello\n");
  EXPECT_EQ(tree.out.str(), "");
}

}  // namespace
}  // namespace cli
