#include "python-packaging/wheelname/wheelname.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pypkg::wheelname {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> tagTexts(const WheelName& wheel) {
  std::vector<std::string> out;
  for (const tags::Tag& tag : wheel.Tags) {
    out.push_back(tag.String());
  }
  return out;
}

TEST(Parse, ReadsNameVersionBuildTagAndTags) {
  const auto numpy = Parse("numpy-2.1.0-cp312-cp312-manylinux_2_17_x86_64.manylinux2014_x86_64.whl");
  ASSERT_TRUE(numpy) << numpy.error().message();
  EXPECT_EQ(numpy->Name, "numpy");
  EXPECT_EQ(numpy->Version.String(), "2.1.0");
  EXPECT_EQ(numpy->BuildTag, "");
  EXPECT_THAT(tagTexts(*numpy),
              ElementsAre("cp312-cp312-manylinux_2_17_x86_64", "cp312-cp312-manylinux2014_x86_64"));

  const auto built = Parse("Foo_Bar-1.0-1-py2.py3-none-any.whl");
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(built->Name, "foo_bar");
  EXPECT_EQ(built->BuildTag, "1");
  EXPECT_THAT(tagTexts(*built), ElementsAre("py2-none-any", "py3-none-any"));

  const auto normalised = Parse("\u00C4pfel-V1.0_RC1-2x-py3-none-any.whl");
  ASSERT_TRUE(normalised) << normalised.error().message();
  EXPECT_EQ(normalised->Name, "\u00E4pfel");
  EXPECT_EQ(normalised->Version.String(), "1.0rc1");
  EXPECT_EQ(normalised->BuildTag, "2x");
}

TEST(Parse, ExplainsEveryRefusal) {
  struct Case {
    std::string_view filename;
    std::string_view message;
    const core::Error* cause;
  };
  const Case cases[] = {
      {"pkg-1.0-py3-none-any.WHL", "invalid wheel filename: missing .whl suffix", &ErrInvalidWheelFilename()},
      {"pkg-1.0.tar.gz", "invalid wheel filename: missing .whl suffix", &ErrInvalidWheelFilename()},
      {"a-b-1.0-1-py3-none-any.whl", "invalid wheel filename: expected 5 or 6 dash fields, got 7",
       &ErrInvalidWheelFilename()},
      {"pkg-1.0-any.whl", "invalid wheel filename: expected 5 or 6 dash fields, got 3",
       &ErrInvalidWheelFilename()},
      {"pkg-1.0-x1-py3-none-any.whl", "invalid wheel filename: build tag \"x1\" must start with a digit",
       &ErrInvalidWheelFilename()},
      {"pkg-1.0--py3-none-any.whl", "invalid wheel filename: build tag \"\" must start with a digit",
       &ErrInvalidWheelFilename()},
      {"pkg-1.0-py3--any.whl", "wheel \"pkg-1.0-py3--any.whl\": tag: invalid PEP 425 tag",
       &tags::ErrInvalidTag()},
      // Six fields: the version is "pkg" and the build tag "1.0".
      {"my-pkg-1.0-py3-none-any.whl",
       "wheel \"my-pkg-1.0-py3-none-any.whl\": version: malformed version: pkg", nullptr},
      // The tags are read before the version.
      {"pkg-x-py3..y-none-any.whl", "wheel \"pkg-x-py3..y-none-any.whl\": tag: invalid PEP 425 tag",
       &tags::ErrInvalidTag()},
  };
  for (const auto& c : cases) {
    const auto wheel = Parse(c.filename);
    ASSERT_FALSE(wheel) << c.filename;
    EXPECT_EQ(wheel.error().message(), c.message);
    if (c.cause != nullptr) {
      EXPECT_TRUE(core::is(wheel.error(), *c.cause)) << c.filename;
    }
  }
}

}  // namespace
}  // namespace pypkg::wheelname
