// Membership of a grid of versions x single-clause specifiers, compared with
// python3-packaging 23.0 (SpecifierSet.contains with pre-releases allowed).
// Every mismatch fails unless it falls in one of the classes below, where a set
// deliberately answers otherwise. (Local labels order as byte strings here,
// where packaging compares numbers; that shows only under ordering operators
// with a local operand, which packaging refuses.)

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/test_helpers.hpp"
#include "module_source_dir.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/pep440set/set.hpp"

namespace pypkg::pep440set {
namespace {

using shorthand::V;

// Versions crowded around the cuts of a few releases.
std::vector<std::string> GridVersions() {
  const std::vector<std::string> bases = {"0.9", "1.0",   "1.0.0", "1.0.1", "1.1",
                                          "1.4", "1.4.5", "1.5",   "2.0",   "1!1.0"};
  const std::vector<std::string> suffixes = {
      "",       ".dev0",       ".dev3",  "a1",   "a1.dev1", "a1.post1", "a2",       "b1.post1", "rc1",
      ".post1", ".post1.dev2", ".post2", "+abc", "+9",      "+10",      ".post1+x", "a1+abc",   "+09"};
  std::vector<std::string> out;
  for (const std::string& b : bases) {
    for (const std::string& s : suffixes) {
      out.push_back(b + s);
    }
  }
  return out;
}

// Every operator over operands from the same neighbourhood; local labels only
// where PEP 440 allows them ("==" and "!="), ".*" with "==" and "!=".
std::vector<std::string> GridSpecifiers() {
  const std::vector<std::string> operands = {"1.0",      "1.0.0",      "1.0a1", "1.0rc1",  "1.0.post1",
                                             "1.0.dev1", "1.0a1.dev2", "1.4.5", "1.4.5a4", "2.2.post3",
                                             "1!1.0",    "1.0.1",      "1.1",   "2.0"};
  std::vector<std::string> out;
  for (const std::string& o : operands) {
    for (const char* op : {"==", "!=", "<", "<=", ">", ">=", "~="}) {
      out.push_back(op + o);
    }
  }
  for (const char* o : {"1.0+abc", "1.0+9", "1.0a1+abc"}) {
    out.push_back(std::string("==") + o);
    out.push_back(std::string("!=") + o);
  }
  for (const char* prefix : {"1", "1.0", "1.4", "2", "1!1", "1.0.0"}) {
    out.push_back(std::string("==") + prefix + ".*");
    out.push_back(std::string("!=") + prefix + ".*");
  }
  return out;
}

struct Difference {
  const char* reason;
  bool (*applies)(std::string_view op, const version::Version& operand, const version::Version& v);
};

bool sameBase(const version::Version& a, const version::Version& b) {
  return V(a.BaseVersion()).Equal(V(b.BaseVersion()));
}

// The classes where packaging 23.0 answers otherwise, each with its rule.
const std::vector<Difference>& Differences() {
  static const std::vector<Difference> classes = {
      {">V refuses the post-releases and local versions of V's whole release in packaging 23.0 (1.0.post1 "
       "and "
       "1.0b1.post1 fail >1.0a1); a set refuses only those of V itself, as PEP 440 says",
       [](std::string_view op, const version::Version& o, const version::Version& v) {
         return op == ">" && sameBase(o, v) && (v.IsPostRelease() || !v.Local().empty());
       }},
      {"<V.postN refuses every pre-release of V's release in packaging 23.0; a set only those from "
       "V.postN.dev0 on "
       "(1.0a1 passes <1.0.post1)",
       [](std::string_view op, const version::Version& o, const version::Version& v) {
         return op == "<" && o.IsPostRelease() && v.IsPreRelease() && sameBase(o, v);
       }},
      {"packaging 23.0 keeps an epoch glued to the first release number (\"1!1\") when it matches a prefix, "
       "so "
       "==1!1.* misses the pre-releases of 1!1.0 that ==1.* finds for 1.0",
       [](std::string_view op, const version::Version& o, const version::Version& v) {
         return (op == "==" || op == "!=") && !o.Epoch().IsNull() && !v.Epoch().IsNull();
       }},
  };
  return classes;
}

TEST(Differential, MembershipAgreesWithPackagingOutsideTheListedClasses) {
  const std::vector<std::string> versions = GridVersions();
  const std::vector<std::string> specs = GridSpecifiers();
  const std::string script =
      (std::filesystem::path(ZELV_MODULE_SOURCE_DIR) / "testdata" / "contains_oracle.py").string();
  const nlohmann::json input = {{"specs", specs}, {"versions", versions}};
  const auto output = difftest::RunPython(std::vector<std::string>{script}, input.dump());
  ASSERT_TRUE(output.has_value()) << "python3-packaging gave no answer (is it installed? scripts/setup): "
                                  << output.error().message();
  const nlohmann::json rows = nlohmann::json::parse(*output).at("contains");
  ASSERT_EQ(rows.size(), specs.size());

  std::map<const char*, int> explained;
  int compared = 0;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto parsed = version::NewSpecifiers(specs[i]);
    ASSERT_TRUE(parsed.has_value()) << specs[i];
    const auto set = FromSpecifiers(*parsed);
    ASSERT_TRUE(set.has_value()) << specs[i] << ": " << set.error().message();
    const version::Specifier clause = parsed->List().front();
    std::string operand(clause.Version());
    if (operand.ends_with(".*")) {
      operand.resize(operand.size() - 2);
    }
    const version::Version o = V(operand);
    for (std::size_t j = 0; j < versions.size(); ++j) {
      if (rows[i][j].is_null()) {
        continue;  // packaging refuses the specifier (~= of one segment)
      }
      ++compared;
      const version::Version v = V(versions[j]);
      const bool python = rows[i][j].get<bool>();
      if (set->Contains(v) == python) {
        continue;
      }
      const auto it = std::find_if(Differences().begin(), Differences().end(),
                                   [&](const Difference& d) { return d.applies(clause.Operator(), o, v); });
      if (it == Differences().end()) {
        ADD_FAILURE() << specs[i] << " (" << set->String() << ") and " << versions[j] << ": packaging says "
                      << python;
      } else {
        ++explained[it->reason];
      }
    }
  }
  EXPECT_GT(compared, 15000);
  for (const auto& [reason, count] : explained) {
    std::printf("%d pairs differ: %s\n", count, reason);
  }
}

}  // namespace
}  // namespace pypkg::pep440set
