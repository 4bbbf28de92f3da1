// Marker evaluation against packaging.markers.Marker.evaluate, over generated
// markers and environments.
//
// The generator stays inside the ground both agree on. Deliberate differences,
// each shown by a case of the second test:
// - Ordering operators between texts that are not both versions: packaging
//   compares the texts lexicographically; here "<" and ">" are false and "<=" and
//   ">=" mean equality, since plain texts have no order that markers could mean.
// - "~=" and "===" on texts: packaging raises or compares case-insensitively; here
//   they are false (and noted as undecidable).
// - "extra" with "in"/"not in": packaging tests a substring of the one extra it is
//   given; here only "==" and "!=" ask about the requested extras.
// - A version-typed variable whose value is no version (or empty): packaging raises
//   InvalidVersion; here the comparison falls back to texts.
// - Variables that are not version-typed compare as texts here, even when both
//   sides read as versions; packaging tries a version comparison for every variable.

#include <random>

#include <gtest/gtest.h>

#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/marker/marker.hpp"

namespace pypkg::difftest {
namespace {

struct Pool {
  std::string_view variable;
  std::vector<std::string_view> values;  // the environment's values
  bool version_typed;
};

const std::vector<Pool>& pools() {
  static const std::vector<Pool> kPools = {
      {"os_name", {"posix", "nt"}, false},
      {"sys_platform", {"linux", "win32", "darwin"}, false},
      {"platform_machine", {"x86_64", "AMD64", "arm64", "aarch64"}, false},
      {"platform_python_implementation", {"CPython", "PyPy"}, false},
      {"platform_release", {"5.15.0", "6.1", "10", "22.04"}, true},
      {"platform_system", {"Linux", "Windows", "Darwin"}, false},
      {"platform_version", {"#1 SMP Debian", "Darwin Kernel"}, false},
      {"python_version", {"3.8", "3.11", "3.12", "3.13"}, true},
      {"python_full_version", {"3.8.10", "3.11.4", "3.12.0", "3.12.1", "3.13.0rc1", "3.13.0"}, true},
      {"implementation_name", {"cpython", "pypy"}, false},
      {"implementation_version", {"3.12.1", "7.3.13", "3.13.0rc1"}, true},
  };
  return kPools;
}

class MarkerGenerator {
 public:
  explicit MarkerGenerator(uint32_t seed) : random_(seed) {}

  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random_)];
  }

  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  std::string blanks() { return chance(0.3) ? "  " : " "; }

  std::string comparison() {
    if (chance(0.15)) {
      static const std::vector<std::string_view> kExtras = {"security", "Socks", "a_b", "test"};
      const std::string literal = "'" + std::string(pick(kExtras)) + "'";
      const std::string op = chance(0.5) ? "==" : "!=";
      return chance(0.7) ? "extra " + op + " " + literal : literal + " " + op + " extra";
    }
    const Pool& pool = pick(pools());
    std::string op;
    std::string literal;
    if (pool.version_typed) {
      static const std::vector<std::string_view> kOps = {
          "<", "<=", "==", "!=", ">=", ">", "~=", "in", "not in"};
      static const std::vector<std::string_view> kVersions = {"3", "3.8", "3.12",      "3.11.4", "5.15",
                                                              "6", "7.3", "3.13.0rc1", "3.13.0", "22.04"};
      static const std::vector<std::string_view> kWildcards = {"3.12.*", "3.*", "7.3.*"};
      static const std::vector<std::string_view> kCompatible = {"3.8", "3.11.0", "5.15", "7.3", "3.13.0rc1"};
      op = pick(kOps);
      if (op == "~=") {
        literal = pick(kCompatible);
      } else if ((op == "==" || op == "!=") && chance(0.3)) {
        literal = pick(kWildcards);
      } else {
        literal = pick(kVersions);
      }
    } else {
      static const std::vector<std::string_view> kOps = {"==", "!=", "in", "not in"};
      op = pick(kOps);
      literal = chance(0.7) ? std::string(pick(pool.values)) : std::string(pick(pool.values)).substr(0, 3);
    }
    const std::string quoted = chance(0.5) ? "'" + literal + "'" : "\"" + literal + "\"";
    // A literal on the left is the same comparison read from the other side. A
    // wildcard is no version, and "~=" needs two release numbers on its right, which
    // an environment value may lack, so those stay as they are.
    if (pool.version_typed && op != "in" && op != "not in" && op != "~=" && !literal.ends_with('*') &&
        chance(0.2)) {
      return quoted + blanks() + op + blanks() + std::string(pool.variable);
    }
    return std::string(pool.variable) + blanks() + op + blanks() + quoted;
  }

  // One to four comparisons joined by "and"/"or"; parentheses only around an
  // "or" that is an operand of an "and", where printing keeps them too.
  std::string marker(int depth = 0) {
    const int count = std::uniform_int_distribution<int>(1, depth == 0 ? 4 : 2)(random_);
    std::string out;
    const bool any_and = chance(0.5);
    for (int i = 0; i < count; ++i) {
      if (i > 0) {
        out += any_and ? " and " : " or ";
      }
      if (any_and && depth < 2 && chance(0.25)) {
        out += "(" + orGroup(depth + 1) + ")";
      } else {
        out += comparison();
      }
    }
    return out;
  }

  std::string orGroup(int depth) { return marker(depth) + " or " + comparison(); }

  nlohmann::json environment() {
    nlohmann::json env = nlohmann::json::object();
    for (const Pool& pool : pools()) {
      env[std::string(pool.variable)] = pick(pool.values);
    }
    return env;
  }

 private:
  std::mt19937 random_;
};

marker::Environment toEnvironment(const nlohmann::json& env) {
  std::map<std::string, std::string, std::less<>> values;
  for (const auto& [name, value] : env.items()) {
    values.emplace(name, value.get<std::string>());
  }
  return marker::Environment{}.With(values).value();
}

TEST(DifferentialMarkers, GeneratedMarkersEvaluateAsPackagingEvaluates) {
  MarkerGenerator generator(508);
  static const std::vector<std::string_view> kRequestedExtras = {"", "security", "A-B", "socks"};
  std::vector<nlohmann::json> questions;
  for (int i = 0; i < 2000; ++i) {
    questions.push_back({{"marker", generator.marker()},
                         {"env", generator.environment()},
                         {"extra", generator.pick(kRequestedExtras)}});
  }
  const auto answers = Ask("markers", questions);
  ASSERT_TRUE(answers) << answers.error().message();
  int failures = 0;
  int true_results = 0;
  for (size_t i = 0; i < questions.size(); ++i) {
    const auto& q = questions[i];
    const auto marker = marker::Parse(q["marker"].get<std::string>());
    ASSERT_TRUE(marker) << marker.error().message();
    const std::string extra = q["extra"];
    const std::vector<std::string> extras = extra.empty() ? std::vector<std::string>{} : std::vector{extra};
    const bool ours = marker->Evaluate(toEnvironment(q["env"]), extras);
    true_results += ours;
    const auto& theirs = (*answers)[i];
    if ((!theirs.contains("result") || theirs["result"].get<bool>() != ours) && ++failures <= 10) {
      ADD_FAILURE() << q.dump() << "\nours " << ours << ", packaging " << theirs.dump();
    }
    // Printing keeps what the marker means: it parses back to the same text.
    const auto reparsed = marker::Parse(marker->String());
    ASSERT_TRUE(reparsed) << marker->String();
    EXPECT_EQ(reparsed->String(), marker->String());
  }
  EXPECT_EQ(failures, 0);
  // Both outcomes are well represented, so the comparison means something.
  EXPECT_GT(true_results, 400);
  EXPECT_LT(true_results, 1600);
}

TEST(DifferentialMarkers, DeliberateDifferencesAreReal) {
  struct Case {
    std::string marker;
    std::string extra;
    bool ours;
    std::string packaging;  // "true", "false" or the exception it raises
  };
  const Case cases[] = {
      {"os_name < 'z'", "", false, "true"},
      {"os_name >= 'a'", "", false, "true"},
      {"os_name ~= 'posix'", "", false, "UndefinedComparison"},
      {"extra in 'security'", "sec", false, "true"},
      {"python_version == 'x'", "", false, "false"},
      {"platform_release >= '5.0'", "", false, "InvalidVersion"},  // platform_release is "5.15.0-generic"
      {"platform_machine == '10.0.0'", "", false, "true"},         // platform_machine is "10.0"
  };
  std::vector<nlohmann::json> questions;
  for (const Case& c : cases) {
    nlohmann::json env = {{"os_name", "posix"},
                          {"sys_platform", "linux"},
                          {"platform_machine", "10.0"},
                          {"platform_python_implementation", "CPython"},
                          {"platform_release", "5.15.0-generic"},
                          {"platform_system", "Linux"},
                          {"platform_version", "#1"},
                          {"python_version", "3.12"},
                          {"python_full_version", "3.12.1"},
                          {"implementation_name", "cpython"},
                          {"implementation_version", "3.12.1"}};
    questions.push_back({{"marker", c.marker}, {"env", env}, {"extra", c.extra}});
  }
  const auto answers = Ask("markers", questions);
  ASSERT_TRUE(answers) << answers.error().message();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto marker = marker::Parse(cases[i].marker);
    ASSERT_TRUE(marker);
    const std::vector<std::string> extras =
        cases[i].extra.empty() ? std::vector<std::string>{} : std::vector{cases[i].extra};
    EXPECT_EQ(marker->Evaluate(toEnvironment(questions[i]["env"]), extras), cases[i].ours) << cases[i].marker;
    const auto& theirs = (*answers)[i];
    const std::string their_answer = theirs.contains("result")
                                         ? (theirs["result"].get<bool>() ? "true" : "false")
                                         : theirs["error"].get<std::string>();
    EXPECT_EQ(their_answer, cases[i].packaging) << cases[i].marker;
  }
}

}  // namespace
}  // namespace pypkg::difftest
