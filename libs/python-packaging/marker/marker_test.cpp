#include "python-packaging/marker/marker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pypkg::marker {
namespace {

using ::testing::ElementsAre;
using Extras = std::vector<std::string>;

Environment linuxPython312() {
  return Environment{.OsName = "posix",
                     .SysPlatform = "linux",
                     .PlatformMachine = "x86_64",
                     .PlatformPythonImplementation = "CPython",
                     .PlatformSystem = "Linux",
                     .PythonVersion = "3.12",
                     .PythonFullVersion = "3.12.1",
                     .ImplementationName = "cpython",
                     .ImplementationVersion = "3.12.1"};
}

Marker parse(std::string_view text) {
  auto marker = Parse(text);
  EXPECT_TRUE(marker) << text << "\n" << marker.error().message();
  return marker.value_or(Marker());
}

TEST(Evaluate, ComparesVersionsAsVersionsAndTextsAsTexts) {
  struct Case {
    std::string_view marker;
    bool want;
  };
  const Case cases[] = {
      {"python_version >= '3.8'", true},  // "3.12" sorts before "3.8" as text
      {"'3.8' < python_version", true},
      {"python_version == '3.12.*'", true},
      {"python_version in '3.11 3.12'", true},  // "in" is no specifier: text rule
      {"python_version > 'abc'", false},        // the specifier does not parse: text rule
      {"python_full_version < '3.12.1'", false},
      {"python_full_version ~= '3.12.0'", true},
      {"python_full_version === '3.12.1'", true},
      {"implementation_version != '3.12.1.0'", false},  // PEP 440 equality
      {"os_name <= 'posix'", true},
      {"os_name >= 'posix'", true},
      {"os_name < 'z'", false},
      {"os_name > 'a'", false},
      {"os_name != 'nt'", true},
      {"'lin' in sys_platform", true},
      {"'win' not in sys_platform", true},
      {"os_name == '1.0' or platform_machine == 'x86_64'", true},
      {"os_name == 'posix' and (sys_platform == 'win32' or platform_system == 'Linux')", true},
      {"os_name == 'nt' or sys_platform == 'win32' and platform_system == 'Linux'", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.marker).Evaluate(linuxPython312(), {}), c.want) << c.marker;
  }
}

TEST(Evaluate, MatchesExtrasByCanonicalName) {
  struct Case {
    std::string_view marker;
    Extras extras;
    bool want;
  };
  const Case cases[] = {
      {"extra == 'Foo_Bar'", {"foo.bar"}, true},
      {"extra == 'Foo_Bar'", {}, false},
      {"extra != 'x'", {}, true},
      {"extra != 'x'", {"X"}, false},
      {"extra in 'x'", {"x"}, false},
      {"'x' == extra", {"X"}, true},
      {"extra == 'b'", {"a", "B"}, true},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.marker).EvaluateUndecidable(Environment{}, c.extras);
    EXPECT_EQ(result.result, c.want) << c.marker;
    EXPECT_TRUE(result.notes.empty()) << c.marker;
  }
}

TEST(EvaluateUndecidable, NotesEmptyVariablesAndTextlessOperators) {
  const Environment env = linuxPython312();
  struct Case {
    std::string_view marker;
    bool want;
    std::vector<std::string> notes;  // "<Expr>|<Reason>|<Var>"
  };
  const Case cases[] = {
      {"platform_release >= '5.0'",
       false,
       {R"(platform_release >= "5.0"|environment variable is empty|platform_release)"}},
      {"platform_release == ''",
       true,
       {R"(platform_release == ""|environment variable is empty|platform_release)"}},
      {"platform_version == platform_release",
       true,
       {"platform_version == platform_release|environment variable is empty|platform_version",
        "platform_version == platform_release|environment variable is empty|platform_release"}},
      {"os_name ~= 'posix'", false, {R"(os_name ~= "posix"|operator has no string semantics|)"}},
      {"os_name === 'posix'", false, {R"(os_name === "posix"|operator has no string semantics|)"}},
      {"os_name == 'posix' or platform_release >= '5'", true, {}},  // the second is never evaluated
      {"os_name == 'nt' and platform_release >= '5'", false, {}},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.marker).EvaluateUndecidable(env, {});
    EXPECT_EQ(result.result, c.want) << c.marker;
    std::vector<std::string> notes;
    for (const Undecidable& note : result.notes) {
      notes.push_back(note.Expr + "|" + note.Reason + "|" + note.Var);
    }
    EXPECT_EQ(notes, c.notes) << c.marker;
  }
}

TEST(Marker, EmptyMarkerHoldsEverywhere) {
  const Marker empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.String(), "");
  EXPECT_TRUE(empty.Variables().empty());
  const auto result = empty.EvaluateUndecidable(Environment{}, {});
  EXPECT_TRUE(result.result);
  EXPECT_TRUE(result.notes.empty());
}

TEST(Marker, ListsVariablesInOrderOfFirstUse) {
  const Marker marker =
      parse("python_version >= '3' and (os_name == 'nt' or python_version < '4') and extra == 'x'");
  EXPECT_FALSE(marker.IsEmpty());
  EXPECT_THAT(marker.Variables(), ElementsAre("python_version", "os_name", "extra"));
  EXPECT_THAT(parse("'a' == os.name").Variables(), ElementsAre("os_name"));
}

TEST(Parse, PrintsAndParsesBack) {
  const Marker marker = parse("os_name == 'a\"b' and python_version >= \"3.8\" or extra == 'X_Y'");
  EXPECT_EQ(marker.String(), R"(os_name == 'a"b' and python_version >= "3.8" or extra == "x-y")");
  EXPECT_EQ(parse(marker.String()).String(), marker.String());
}

TEST(Parse, FailsWithTheThreeLineSyntaxError) {
  for (const std::string_view blank : {"", "  "}) {
    const auto marker = Parse(blank);
    ASSERT_FALSE(marker);
    EXPECT_EQ(marker.error().message(),
              fmt::format("Expected a marker variable or quoted string\n{}\n{}^", blank, blank));
  }
  const auto trailing = Parse("os_name == 'nt'\n");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message(),
            "Expected end of marker expression\nos_name == 'nt'\n\n" + std::string(15, ' ') + "^");
}

}  // namespace
}  // namespace pypkg::marker
