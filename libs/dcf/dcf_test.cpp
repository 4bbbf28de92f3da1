/*
 * Checks the DCF reader and writers against literal texts: keys, continuations, comments and empty
 * lines; the errors for bad lines and for input with no field; WriteParagraph's round trip; the
 * line-break layouts of both writers; and the list and record decoders built on them.
 */
#include "dcf/dcf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"

namespace dcf {
namespace {

using ::core::testing::IsOkAndHolds;

TEST(ReadParagraph, FieldsAndContinuations) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::string_view want;
  };
  // An empty want marks a key that must come back empty. The text " URL ..." cannot be read at
  // all, and in "A: 1\n\nB: 2\n" the key B sits in a second paragraph that the reader never
  // reaches.
  const Case cases[] = {
      {"Depends: a,\n  b\n", "Depends", "a,\n b\n"},
      {"Imports:\n    Rcpp,\n    utils\n", "Imports", "\n   Rcpp,\n   utils\n"},
      {"Description: one\n .\n two", "Description", "one\n\ntwo\n"},
      {"Title:  spaced out \t\r\n", "Title", "spaced out"},
      {"Depends: a,\r\n b\r\n", "Depends", "a,\nb\n"},
      {"\n\r\n# comment\nPackage: x\n# inside\n c\n", "Package", "x\nc\n"},
      {"Package: x\nPackage: y\n", "Package", "y"},
      {" URL : http://a:b\n", "URL", ""},
      {"URL : http://a:b\n", "URL", "http://a:b"},
      {"A: 1\n\nB: 2\n", "B", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto paragraph = ReadParagraph(c.text);
    // The one case that opens with a space is the failing one, since a leading space marks a
    // continuation before any field.
    if (c.text.front() == ' ') {
      ASSERT_FALSE(paragraph.has_value());
      EXPECT_EQ(paragraph.error().message(), "Bad line: ' URL : http://a:b\n' continues no field");
      continue;
    }
    ASSERT_TRUE(paragraph.has_value()) << paragraph.error().message();
    EXPECT_EQ(paragraph->Get(c.key), c.want);
  }
}

TEST(ReadParagraph, Errors) {
  auto bad = ReadParagraph("Package: x\nno colon here\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "Bad line: 'no colon here\n' has no ':'");

  // Empty input, input of only empty lines and input of only comments all give ErrEndOfInput,
  // which is checked with core::is.
  for (std::string_view empty : {"", "\n\n", "# only a comment\n"}) {
    auto none = ReadParagraph(empty);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(core::is(none.error(), ErrEndOfInput()));
  }
}

TEST(WriteParagraph, ReadsBackToTheSameFields) {
  Paragraph paragraph;
  paragraph.Set("Package", "pkg");
  paragraph.Set("Imports", "\n   Rcpp,\n   utils\n");
  paragraph.Set("Description", "one\n\ntwo\n");
  paragraph.Set("Empty", "");
  auto text = WriteParagraph(paragraph);
  ASSERT_TRUE(text.has_value());
  // Imports opens with a break, so its key line is "Imports:" alone. Every continuation gains one
  // leading space, Description's empty line becomes " .", its final break is left out, and Empty
  // is still written.
  EXPECT_EQ(*text, "Package: pkg\nImports:\n    Rcpp,\n    utils\nDescription: one\n .\n two\nEmpty:\n");
  auto back = ReadParagraph(*text);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->fields.size(), paragraph.fields.size());
  for (size_t i = 0; i < paragraph.fields.size(); ++i) {
    EXPECT_EQ(back->fields[i].key, paragraph.fields[i].key);
    EXPECT_EQ(back->fields[i].value, paragraph.fields[i].value);
  }
}

TEST(WriteParagraph, RefusesKeysThatCannotBeReadBack) {
  // Each key breaks one rule of validKey: empty, a ':', a space, a leading '#' and a tab.
  for (std::string_view key : {"", "a:b", "two words", "#comment", "tab\tkey"}) {
    Paragraph paragraph;
    paragraph.Set(key, "v");
    EXPECT_FALSE(WriteParagraph(paragraph).has_value()) << key;
  }
}

TEST(EncodeParagraph, KeepsEveryLineBreakOfAValue) {
  // A leading break leaves "Key: " with a trailing space, a final break leaves a last line of one
  // space, and an empty value writes nothing.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"pkg", "Key: pkg\n"},
      {"", ""},
      {"\n   libxml2\n", "Key: \n    libxml2\n \n"},
      {"one\n\ntwo", "Key: one\n .\n two\n"},
      // A replaced empty line's line break does not start the next replacement.
      {"a\n\n\nb", "Key: a\n .\n \n b\n"},
      {"a\n\n\n\nb", "Key: a\n .\n \n .\n b\n"},
  };
  for (const auto& [value, want] : cases) {
    Paragraph paragraph;
    paragraph.Set("Key", std::string(value));
    EXPECT_THAT(EncodeParagraph(paragraph), IsOkAndHolds(want)) << value;
  }
  Paragraph bad;
  bad.Set("two words", "v");
  EXPECT_FALSE(EncodeParagraph(bad).has_value());
}

struct Name {
  std::string text;
  // Fails only on the piece "bad", so the test can see that DecodeList stops there and passes the
  // error on.
  core::Status UnmarshalControl(std::string_view piece) {
    if (piece == "bad") {
      return core::fail("bad piece");
    }
    text = piece;
    return {};
  }
};

TEST(DecodeList, SplitsAndTrims) {
  // The whole value is trimmed first, so the leading "\n " and the trailing " \n" add no empty
  // pieces, and a value that trims to nothing gives no elements.
  auto names = DecodeList<Name>("\n a ,b,\n c \n", ",", " \n");
  ASSERT_TRUE(names.has_value());
  ASSERT_EQ(names->size(), 3u);
  EXPECT_EQ((*names)[0].text, "a");
  EXPECT_EQ((*names)[2].text, "c");
  EXPECT_TRUE(DecodeList<Name>(" \n", ",", " \n")->empty());
  EXPECT_EQ(DecodeList<Name>("a, bad, c", ",", " ").error().message(), "bad piece");
}

struct Record {
  // Starts non-empty so the test can see that a key absent from the text leaves this member as it
  // was.
  std::string Package = "kept";
  std::string Depends;
  std::string Title;
};

TEST(DecodeFields, SetsPresentKeysAndTrimsTheChosenFields) {
  constexpr TextField<Record> kFields[] = {
      {"Package", &Record::Package}, {"Depends", &Record::Depends}, {"Title", &Record::Title}};
  constexpr std::string Record::*kTrimmed[] = {&Record::Depends};
  Record record;
  ASSERT_TRUE(DecodeFields("Depends: R,\n utils\nTitle: A\n B\n", record, kFields, kTrimmed).has_value());
  EXPECT_EQ(record.Package, "kept");
  // Only Depends is in kTrimmed, so it loses the final break that its continuation added while
  // Title keeps it; inner breaks stay in both.
  EXPECT_EQ(record.Depends, "R,\nutils");
  EXPECT_EQ(record.Title, "A\nB\n");
  // Text with no field fails with ErrEndOfInput, and the record keeps what the first decode gave
  // it.
  EXPECT_TRUE(core::is(DecodeFields("", record, kFields, kTrimmed).error(), ErrEndOfInput()));
  EXPECT_EQ(record.Depends, "R,\nutils");
}

}  // namespace
}  // namespace dcf
