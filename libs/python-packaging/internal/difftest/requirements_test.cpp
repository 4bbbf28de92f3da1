// Requirement parsing and printing against packaging.requirements.Requirement,
// over generated requirement lines and truncations of them. The truncations meet
// the first two differences below; those are recognised and counted, not failed.
//
// packaging's view of a requirement is compared: the name, the canonical extras as
// a set, the specifier clauses as a set, the URL and the marker's text. Printing is
// checked by handing our printed line back to packaging, which must read the same
// requirement from it. Deliberate differences:
// - packaging checks a URL's scheme and host; a direct reference is taken as
//   written here (the requirements-file layer decides what it may point at).
// - packaging accepts a "," after the last specifier clause ("pkg>=1,"); here a
//   "," must be followed by a clause.
// - packaging's "===" operand runs on through commas ("===foo,>=1" is one clause
//   there); here it ends at a ",". The generator writes "===" clauses last.
// - packaging prints literals always in double quotes and keeps the parentheses
//   written; printing here quotes so that the text parses back, and keeps only the
//   parentheses that grouping needs.
// - packaging puts only the literal of a marker's first comparison with "extra"
//   in canonical form when printing; here every such literal is.

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "python-packaging/internal/canonname/canonname.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/requirement/requirement.hpp"

namespace pypkg::difftest {
namespace {

class RequirementGenerator {
 public:
  explicit RequirementGenerator(uint32_t seed) : random_(seed) {}

  std::string_view pick(const std::vector<std::string_view>& items) {
    return items[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random_)];
  }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  // Appends the pieces in order, each optionally with a blank before it.
  void put(std::string& out, std::string_view piece, bool blank_before = true) {
    if (blank_before && chance(0.3)) {
      out += ' ';
    }
    out += piece;
  }

  std::string requirement() {
    std::string out(pick({"requests", "Django", "zope.interface", "typing_extensions", "a", "A-B_c.d", "pkg2",
                          "Flask-SQLAlchemy"}));
    if (chance(0.4)) {
      put(out, "[");
      const int count = std::uniform_int_distribution<int>(0, 3)(random_);
      for (int i = 0; i < count; ++i) {
        if (i > 0) {
          put(out, ",");
        }
        put(out, pick({"security", "Socks", "a_b", "X.Y"}));
      }
      put(out, "]");
    }
    if (chance(0.2)) {
      put(out, "@ ");
      put(out,
          pick({"https://example.com/pkg-1.0.tar.gz", "file:///wheels/x-1.0-py3-none-any.whl",
                "git+https://git.example.com/a/b.git@v1"}),
          false);
      if (chance(0.5)) {
        put(out, " ;", false);
        put(out, marker());
      }
      return out;
    }
    if (chance(0.75)) {
      const bool parenthesised = chance(0.3);
      if (parenthesised) {
        put(out, "(");
      }
      const int count = std::uniform_int_distribution<int>(1, 3)(random_);
      for (int i = 0; i < count; ++i) {
        if (i > 0) {
          put(out, ",");
        }
        put(out, pick({">=1.0", "<2", "==1.2.*", "!=1.5", "~=2.1", ">= 3.0", "<=4.0.0a1", ">1.0.post1",
                       "== 2.0+local.1", "!=3.0.*"}));
      }
      if (chance(0.15)) {
        put(out, ",");
        put(out, "===foo");
      }
      if (parenthesised) {
        put(out, ")");
      }
    }
    if (chance(0.5)) {
      put(out, ";");
      put(out, marker());
    }
    return out;
  }

  std::string comparison() {
    static const std::vector<std::string_view> kComparisons = {
        "python_version >= '3.8'",
        "os_name == \"nt\"",
        "sys_platform != 'win32'",
        "extra == 'security'",
        "platform_machine in 'x86_64 aarch64'",
        "'3.12' <= python_full_version",
        "implementation_name == 'pypy'",
        "platform.machine == 'arm64'",
        "python_implementation != 'CPython'",
    };
    return std::string(pick(kComparisons));
  }

  std::string marker() {
    std::string out = comparison();
    for (int n = std::uniform_int_distribution<int>(0, 2)(random_); n > 0; --n) {
      if (chance(0.5)) {
        out += " or ";
        out += comparison();
      } else if (chance(0.3)) {
        out += " and (";
        out += comparison();
        out += " or ";
        out += comparison();
        out += ")";
      } else {
        out += " and ";
        out += comparison();
      }
    }
    return out;
  }

 private:
  std::mt19937 random_;
};

// packaging's view of our reading, in the form the oracle reports.
nlohmann::json view(const requirement::Requirement& req) {
  std::vector<std::string> extras;
  for (const std::string& extra : req.Extras) {
    extras.push_back(canonname::Normalize(extra));
  }
  std::ranges::sort(extras);
  extras.erase(std::unique(extras.begin(), extras.end()), extras.end());
  // packaging keeps the first of equal clauses (">=1.0" and ">=1" are one).
  std::vector<version::Specifier> kept;
  for (const auto& clause : req.Specifiers.List()) {
    if (std::ranges::none_of(kept, [&](const auto& other) { return other.Equal(clause); })) {
      kept.push_back(clause);
    }
  }
  std::vector<std::string> specs;
  for (const auto& clause : kept) {
    specs.push_back(clause.String());
  }
  std::ranges::sort(specs);
  return {{"name", req.Name},
          {"extras", extras},
          {"specs", specs},
          {"url", req.URL},
          {"marker", req.Marker.IsEmpty() ? nlohmann::json(nullptr) : nlohmann::json(req.Marker.String())}};
}

TEST(DifferentialRequirements, LinesReadAndPrintAsPackagingReadsThem) {
  RequirementGenerator generator(440);
  std::mt19937 cuts(508);
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; ++i) {
    std::string text = generator.requirement();
    // Every third line is cut short, to compare refusals as well.
    if (i % 3 == 0) {
      text.resize(std::uniform_int_distribution<size_t>(1, text.size())(cuts));
    }
    texts.push_back(std::move(text));
  }
  std::vector<nlohmann::json> questions;
  std::vector<core::Result<requirement::Requirement>> ours;
  for (const std::string& text : texts) {
    ours.push_back(requirement::Parse(text));
    questions.push_back(
        {{"text", text}, {"printed", ours.back() ? nlohmann::json(ours.back()->String()) : nullptr}});
  }
  const auto answers = Ask("requirements", questions);
  ASSERT_TRUE(answers) << answers.error().message();
  int failures = 0;
  int accepted = 0;
  int deliberate = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto& theirs = (*answers)[i];
    std::string problem;
    if (ours[i].has_value() != !theirs["parsed"].contains("error")) {
      if (ours[i]
              ? !ours[i]->URL.empty()
              : ours[i].error().message().find("Expected version specifier after ','") != std::string::npos) {
        ++deliberate;
        continue;
      }
      problem = ours[i] ? "only ours accepts it" : "only packaging accepts it: " + ours[i].error().message();
    } else if (ours[i]) {
      ++accepted;
      const nlohmann::json mine = view(*ours[i]);
      if (mine != theirs["parsed"]) {
        problem = "read differently: ours " + mine.dump();
      } else if (theirs["reprinted"] != theirs["parsed"]) {
        problem = "our printed line " + ours[i]->String() + " reads as " + theirs["reprinted"].dump();
      }
    }
    if (!problem.empty() && ++failures <= 10) {
      ADD_FAILURE() << texts[i] << "\n" << problem << "\npackaging " << theirs.dump();
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(accepted, 900);
  EXPECT_LT(deliberate, 50);
}

}  // namespace
}  // namespace pypkg::difftest
