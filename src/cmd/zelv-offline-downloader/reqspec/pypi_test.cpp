#include "cmd/zelv-offline-downloader/reqspec/pypi.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "core/text.hpp"
#include "requirements/lines.hpp"

namespace reqspec {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

PyPIParse parse(const std::string& text, const EnvironmentValueCheck& check = {}) {
  std::istringstream in(text);
  return ParsePyPI(in, "reqs.txt", check);
}

// Name and specifier text of every requested package, "name specs".
std::vector<std::string> requested(const ParsedRequirements& parsed) {
  std::vector<std::string> out;
  for (const auto& [name, requirement] : parsed.Reqs) {
    EXPECT_EQ(name, requirement.Name);
    out.push_back(requirement.Specs.empty() ? name : name + " " + requirement.Specs);
  }
  return out;
}

TEST(ParsePyPI, AFileOfCommentsAndBlanksAsksForNothing) {
  for (const std::string text : {"", "\n\n", "# a comment\n   \n\t# another\n"}) {
    const PyPIParse got = parse(text);
    ASSERT_OK(got.parsed);
    EXPECT_THAT(got.parsed->Reqs, IsEmpty());
    EXPECT_THAT(got.parsed->NoWheelTags, IsEmpty());
    EXPECT_EQ(got.parsed->EnvMatrix, std::nullopt);
    EXPECT_THAT(got.warnings, IsEmpty());
  }
}

TEST(ParsePyPI, ReadsAWholeFile) {
  const PyPIParse got = parse(R"(# Data stack
numpy \
  >=1.20 --no-wheel-tags
pandas[performance, excel]>=2.0   # extras are warned about
scipy==1.11.* ; python_version >= "3.11"
scipy<1.10 ; python_version < "3.11"
requests --hash=sha256:00 --hash=sha256:11
urllib3 --hash=sha256:22 --prefer-binary
Zope.Interface --no-wheel-tags
NUMPY<3 --no-wheel-tags
mypkg @ https://builder:s3cret@files.example/mypkg-1.0.whl
-r more-requirements.txt
-e ./local/src
--environment python==3.11, platform==linux:glibc2.17:x86_64
--index-url https://builder:s3cret@pypi.example/simple
--environment python==3.12,platform==windows:x86_64,python==3.11
--since 2024-01-01
--index-url https://mirror.example/simple
--Since 2024-02-01
)");
  ASSERT_OK(got.parsed);
  const ParsedRequirements& parsed = *got.parsed;
  EXPECT_THAT(requested(parsed), ElementsAre("numpy >=1.20 || <3", "pandas >=2.0", "requests",
                                             "scipy ==1.11.* || <1.10", "urllib3", "zope-interface"));
  for (const auto& [name, requirement] : parsed.Reqs) {
    EXPECT_THAT(requirement.Extras, IsEmpty()) << name;
  }
  const auto& scipy = parsed.Reqs.at("scipy");
  ASSERT_EQ(scipy.RootLines.size(), 2U);
  EXPECT_EQ(scipy.RootLines[0].Specs, "==1.11.*");
  EXPECT_EQ(scipy.RootLines[0].Marker.String(), R"(python_version >= "3.11")");
  EXPECT_EQ(scipy.RootLines[1].Marker.String(), R"(python_version < "3.11")");
  EXPECT_THAT(parsed.Reqs.at("numpy").RootLines, IsEmpty());

  EXPECT_THAT(parsed.NoWheelTags, ElementsAre("numpy", "zope-interface"));
  EXPECT_EQ(parsed.EnvMatrix, (requirements::EnvironmentMatrix{
                                  {"python", {"3.11", "3.12"}},
                                  {"platform", {"linux:glibc2.17:x86_64", "windows:x86_64"}},
                              }));

  EXPECT_THAT(
      got.warnings,
      ElementsAre(
          R"(ignoring extras [performance, excel]: extras are not supported for PyPI, so "pandas[performance, excel]>=2.0" resolves without them)",
          "ignoring per-requirement option --hash: it does not affect what is downloaded",
          "ignoring per-requirement option --prefer-binary: it does not affect what is downloaded",
          R"(skipping "mypkg @ https://builder:***@files.example/mypkg-1.0.whl": a direct URL reference is not supported)",
          "ignoring unsupported option line: -r more-requirements.txt",
          "ignoring unsupported option line: -e ./local/src",
          R"(ignoring unsupported option --index-url, e.g. "--index-url https://builder:***@pypi.example/simple")",
          "ignoring --since: it is not supported for the PyPI download path, and the downloaded set is NOT "
          "narrowed by it",
          R"(ignoring unsupported option --Since, e.g. "--Since 2024-02-01")"));
}

TEST(ParsePyPI, WarnsOncePerKey) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<std::string> requested;
    std::vector<std::string> no_wheel_tags;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"an option is warned about once per file",
       "numpy --hash=sha256:00 --hash=sha256:11\nscipy --hash=sha256:22\n",
       {"numpy", "scipy"},
       {},
       {"ignoring per-requirement option --hash: it does not affect what is downloaded"}},
      {"an unsupported directive quotes its first line",
       "--find-links ./wheels\n--find-links ./more\n--find-links=./third\n",
       {},
       {},
       {R"(ignoring unsupported option --find-links, e.g. "--find-links ./wheels")"}},
      {"--since and --include are named once each",
       "--include all\n--since 2024-01-01\n--since=2024-02-01\n--include\n",
       {},
       {},
       {"ignoring --include: it is not supported for the PyPI download path, and the downloaded set is NOT "
        "narrowed by it",
        "ignoring --since: it is not supported for the PyPI download path, and the downloaded set is NOT "
        "narrowed by it"}},
      {"an option line repeated is warned about once",
       "-r base.txt\n-r base.txt\n-r other.txt\n",
       {},
       {},
       {"ignoring unsupported option line: -r base.txt", "ignoring unsupported option line: -r other.txt"}},
      {"a line holding only --no-wheel-tags is a directive and exempts nothing",
       "numpy\n--no-wheel-tags\n",
       {"numpy"},
       {},
       {R"(ignoring unsupported option --no-wheel-tags, e.g. "--no-wheel-tags")"}},
      {"--no-wheel-tags on two lines of a package names it once",
       "numpy>=1 --no-wheel-tags\nNumPy <3 --no-wheel-tags\n",
       {"numpy >=1 || <3"},
       {"numpy"},
       {}},
      {"--no-wheel-tags on a direct URL line is an ignored option",
       "pkg @ https://files.example/pkg-1.0.whl --no-wheel-tags\n",
       {},
       {},
       {R"(skipping "pkg @ https://files.example/pkg-1.0.whl --no-wheel-tags": a direct URL reference is not supported)",
        "ignoring per-requirement option --no-wheel-tags: it does not affect what is downloaded"}},
      {"a usable --no-wheel-tags does not hide the option from lines without a name",
       "numpy --no-wheel-tags\npkg @ https://files.example/pkg.whl --no-wheel-tags\n",
       {"numpy"},
       {"numpy"},
       {R"(skipping "pkg @ https://files.example/pkg.whl --no-wheel-tags": a direct URL reference is not supported)",
        "ignoring per-requirement option --no-wheel-tags: it does not affect what is downloaded"}},
      {"an extras line repeated is warned about once",
       "requests[socks]\nrequests[socks]\nrequests[ security ]>=2\n",
       {"requests >=2"},
       {},
       {R"(ignoring extras [socks]: extras are not supported for PyPI, so "requests[socks]" resolves without them)",
        R"(ignoring extras [security]: extras are not supported for PyPI, so "requests[ security ]>=2" resolves without them)"}},
      {"a direct URL line with a marker is skipped too",
       "pkg@https://user:pw@files.example/pkg.whl ; os_name == 'nt'\n",
       {},
       {},
       {R"(skipping "pkg@https://user:***@files.example/pkg.whl ; os_name == 'nt'": a direct URL reference is not supported)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PyPIParse got = parse(c.text);
    ASSERT_OK(got.parsed);
    EXPECT_THAT(requested(*got.parsed), ElementsAreArray(c.requested));
    EXPECT_THAT(got.parsed->NoWheelTags, ElementsAreArray(c.no_wheel_tags));
    EXPECT_THAT(got.warnings, ElementsAreArray(c.warnings));
  }
}

TEST(ParsePyPI, EnvironmentLinesAddToTheAxes) {
  const PyPIParse got = parse(
      "--environment python==3.11,platform==linux:glibc2.17:x86_64\n"
      "--environment=python==3.12 , platform==macos:14:arm64\n"
      "--environment platform==linux:glibc2.17:x86_64\n");
  ASSERT_OK(got.parsed);
  ASSERT_TRUE(got.parsed->EnvMatrix);
  EXPECT_EQ(*got.parsed->EnvMatrix,
            (requirements::EnvironmentMatrix{{"python", {"3.11", "3.12"}},
                                             {"platform", {"linux:glibc2.17:x86_64", "macos:14:arm64"}}}));
  EXPECT_EQ(requirements::Cells(*got.parsed->EnvMatrix).size(), 4U);
  EXPECT_THAT(got.warnings, IsEmpty());
}

TEST(ParsePyPI, FailsWithTheWarningsGivenBeforeTheFault) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string error;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"only the python axis",
       "numpy\n--environment python==3.12\n",
       R"(reqs.txt:2: --environment names no "platform" axis: name both, e.g. --environment python==3.12,platform==linux:glibc2.17:x86_64)",
       {}},
      {"only the platform axis",
       "--environment platform==windows:x86_64\n",
       R"(reqs.txt:1: --environment names no "python" axis: name both, e.g. --environment python==3.12,platform==linux:glibc2.17:x86_64)",
       {}},
      {"an empty value",
       "--since 2024-01-01\n--environment\n--foo\n",
       R"(reqs.txt:2: --environment requires at least one "axis==value" pair)",
       {"ignoring --since: it is not supported for the PyPI download path, and the downloaded set is NOT "
        "narrowed by it"}},
      {"a pair without ==",
       "--environment python=3.12\n",
       R"(reqs.txt:1: invalid --environment pair "python=3.12" (expected "axis==value"))",
       {}},
      {"an unknown axis",
       "--environment os==linux\n",
       R"(reqs.txt:1: unknown --environment axis "os" (expected "python" or "platform"))",
       {}},
      {"an empty axis value",
       "--environment python==3.12,platform== \n",
       R"(reqs.txt:1: --environment "platform" requires a non-empty value)",
       {}},
      {"a value the check refuses",
       "--environment python==3.12\n--environment platform==linux, platform==freebsd\n",
       R"(reqs.txt:2: no platform "freebsd")",
       {}},
      {"bad requirement lines, each named with its line",
       "-r base.txt\nnumpy ~ 1.0\n--index-url https://x\nproj00003 >=\nscipy \\\n  1.0\nrequests\n"
       "\xff\xfe garbage ((\n",
       "Unable to parse requirements file. The following errors occurred:\n"
       "- reqs.txt:2: \"numpy ~ 1.0\": invalid PEP 508 requirement: Expected end of requirement string\n"
       "- reqs.txt:4: \"proj00003 >=\": invalid PEP 508 requirement: Expected end of requirement string\n"
       "- reqs.txt:5: \"scipy 1.0\": invalid PEP 508 requirement: Expected end of requirement string\n"
       "- reqs.txt:8: \"\\xff\\xfe garbage ((\": invalid PEP 508 requirement: Expected package name\n",
       {"ignoring unsupported option line: -r base.txt"}},
  };
  const auto check = [](std::string_view axis, std::string_view value) -> core::Status {
    if (axis == "platform" && value == "freebsd") return core::fail("no platform {}", core::quote(value));
    return {};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PyPIParse got = parse(c.text, check);
    EXPECT_THAT(got.parsed, IsErrorWith(c.error));
    EXPECT_THAT(got.warnings, ElementsAreArray(c.warnings));
  }
}

TEST(ParsePyPI, FailsOnALineTooLongForTheLineReader) {
  const PyPIParse got =
      parse("-r base.txt\n" + std::string(requirements::kMaxLineBytes + 1, 'a') + "\nnumpy\n");
  EXPECT_THAT(got.parsed, IsError(requirements::ErrLineTooLong()));
  EXPECT_THAT(got.parsed, IsErrorWith(StartsWith("reqs.txt:2: ")));
  EXPECT_THAT(got.warnings, IsEmpty());
}

}  // namespace
}  // namespace reqspec
