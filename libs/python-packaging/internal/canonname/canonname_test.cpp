#include "python-packaging/internal/canonname/canonname.hpp"

#include <gtest/gtest.h>

namespace pypkg::canonname {
namespace {

struct Case {
  std::string_view name;
  std::string_view want;
};

TEST(Normalize, FoldsSeparatorRunsAndLowerCases) {
  const Case cases[] = {
      {"Django", "django"},
      {"zope.interface", "zope-interface"},
      {"typing_extensions", "typing-extensions"},
      {"a._-b", "a-b"},
      {"--a--", "-a-"},
      {"a__", "a-"},
      {"-", "-"},
      {"", ""},
      {"a-b-c", "a-b-c"},
      {"a--b", "a-b"},
      {"My Package", "my package"},  // white space is not a separator
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Normalize(c.name), c.want) << c.name;
  }
}

TEST(Normalize, LowerCasesLikePython) {
  const Case cases[] = {
      {"\u0130", "i\u0307"},  // dotted capital I: full mapping, three bytes
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // ΟΔΟΣ: final sigma
      {"\u03A3", "\u03C3"},                                      // nothing cased before it
      {"\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1"},            // apostrophe skipped, cased letter after
      {"\u0391\u03A3.", "\u03B1\u03C2-"},                        // the separator after the sigma is uncased
      {"\u0391.\u03A3", "\u03B1-\u03C3"},              // and so is one before it: nothing cased precedes
      {"\u0391\u03A3.\u0391", "\u03B1\u03C2-\u03B1"},  // nor follows
      {"\u0391\u03A3_\u0391", "\u03B1\u03C2-\u03B1"},  // "_" is not ignorable: uncased, so final
      {"\uFF21", "\uFF41"},                            // full-width A
      {"\u00DF", "\u00DF"},                            // sharp s has no lower-case change
      {"\u1E9E", "\u00DF"},                            // capital sharp s
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Normalize(c.name), c.want) << c.name;
  }
}

TEST(Normalize, PassesInvalidBytesThrough) {
  const Case cases[] = {
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
      {"a-\xFF-b", "a-\xFF-b"},                  // the byte ends the hyphen run
      {"\u0391\u03A3\xFF", "\u03B1\u03C2\xFF"},  // the byte is uncased after the sigma
      {"\xFF\u03A3", "\xFF\u03C3"},              // and uncased before it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Normalize(c.name), c.want);
  }
}

}  // namespace
}  // namespace pypkg::canonname
