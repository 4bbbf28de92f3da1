// Wheel file names against packaging.utils.parse_wheel_filename.
//
// packaging gives the canonical project name and lower-cases tags; the names and
// tags here are compared in that form. The deliberate differences are listed in
// the table with their reason, and the test checks that each really differs.

#include <algorithm>

#include <gtest/gtest.h>

#include "python-packaging/internal/canonname/canonname.hpp"
#include "python-packaging/internal/difftest/oracle.hpp"
#include "python-packaging/wheelname/wheelname.hpp"

namespace pypkg::difftest {
namespace {

// Lower-cases ASCII letters only. Other bytes, including UTF-8 sequences, are left as they are, so
// "PY3" becomes "py3".
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return text;
}

// What differs between our reading and packaging's; empty when they agree.
std::string compare(std::string_view filename, const nlohmann::json& theirs) {
  // A failure on both sides counts as agreement. If exactly one side fails, the message says which
  // one accepted the name.
  const auto ours = wheelname::Parse(filename);
  if (!ours || theirs.contains("error")) {
    if (ours.has_value() == theirs.contains("error")) {
      return ours ? "packaging refuses it: " + theirs["error"].get<std::string>()
                  : "only packaging accepts it; ours: " + ours.error().message();
    }
    return "";
  }
  // packaging gives the canonical project name, so our name is normalised before comparing. The
  // name written in the message is the one as parsed.
  if (canonname::Normalize(ours->Name) != theirs["name"]) {
    return "name " + ours->Name;
  }
  if (ours->Version.String() != theirs["version"]) {
    return "version " + ours->Version.String();
  }
  // packaging gives the build as null or a [number, text] pair, which is rebuilt as digits
  // followed by text. For example, "007" comes back as 7 and is rebuilt as "7", which differs from
  // our "007".
  const std::string their_build = theirs["build"].is_null() ? ""
                                                            : std::to_string(theirs["build"][0].get<int>()) +
                                                                  theirs["build"][1].get<std::string>();
  if (ours->BuildTag != their_build) {
    return "build tag " + ours->BuildTag + ", packaging " + their_build;
  }
  // Our tags are lower-cased, sorted and deduplicated. They equal packaging's list only if that
  // list is also sorted and free of duplicates.
  std::vector<std::string> tags;
  for (const tags::Tag& tag : ours->Tags) {
    tags.push_back(lower(tag.String()));
  }
  std::ranges::sort(tags);
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  if (tags != theirs["tags"].get<std::vector<std::string>>()) {
    return "tags";
  }
  return "";
}

// All file names go in one Ask call, and each answer is matched to its case by index.
TEST(DifferentialWheelNames, FileNamesReadAsPackagingReadsThem) {
  struct Case {
    std::string_view filename;
    // A non-empty reason reverses the expectation: that case must differ from packaging.
    std::string_view deliberate;  // why packaging answers otherwise; empty when it agrees
  };
  const Case cases[] = {
      {"numpy-2.1.0-cp312-cp312-manylinux_2_17_x86_64.manylinux2014_x86_64.whl", ""},
      {"Foo_Bar-1.0-1-py2.py3-none-any.whl", ""},
      {"requests-2.31.0-py3-none-any.whl", ""},
      {"torch-2.1.0+cu118-cp311-cp311-linux_x86_64.whl", ""},
      {"pkg-1.0.post1.dev2-123abc-py3-none-any.whl", ""},
      {"pkg-1!2.0rc1-py3-none-any.whl", ""},
      {"pkg-V1.0_RC_1-py3-none-any.whl", ""},
      {"pkg-1.0-PY3-NONE-ANY.whl", ""},
      {"caf\u00E9-1.0-py3-none-any.whl", ""},
      {"pkg-1.0-cp38.cp39-abi3-macosx_10_9_x86_64.macosx_11_0_arm64.whl", ""},
      {"pkg-1.0-py3-none-any.tar.gz", ""},
      {"pkg-1.0-py3-none-any.WHL", ""},
      {"pkg-1.0-x1-py3-none-any.whl", ""},
      {"a-b-1.0-1-py3-none-any.whl", ""},
      {"pkg-any.whl", ""},
      {"my-pkg-1.0-py3-none-any.whl", ""},
      {"pkg-notaversion-py3-none-any.whl", ""},
      {"Foo__Bar-1.0-py3-none-any.whl",
       "packaging refuses a name holding \"__\"; the name is only lower-cased here"},
      {"pkg+x-1.0-py3-none-any.whl",
       "packaging refuses a name with characters other than letters, digits, _ and ."},
      {"pkg-1.0-py3..x-none-any.whl",
       "packaging keeps empty pieces of a compressed tag set; they are refused here"},
      {"pkg-1.0-007-py3-none-any.whl",
       "packaging reads the build number as an integer; the build tag stays text here"},
  };
  std::vector<nlohmann::json> questions;
  for (const Case& c : cases) {
    // Each question is just the file name as a JSON string.
    questions.emplace_back(c.filename);
  }
  const auto answers = Ask("wheels", questions);
  ASSERT_TRUE(answers) << answers.error().message();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string difference = compare(cases[i].filename, (*answers)[i]);
    // A case listed with a reason fails once it agrees with packaging, so a stale entry in the
    // table gets noticed.
    if (cases[i].deliberate.empty()) {
      EXPECT_EQ(difference, "") << cases[i].filename;
    } else {
      EXPECT_NE(difference, "") << cases[i].filename << " no longer differs: " << cases[i].deliberate;
    }
  }
}

}  // namespace
}  // namespace pypkg::difftest
