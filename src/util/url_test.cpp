#include "util/url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "core/text.hpp"

namespace util {
namespace {

using ::core::testing::IsErrorWith;

TEST(URL, TextFormGivesBackWhatWasParsed) {
  for (const std::string_view text : {
           "https://user:p%40ss@sync.example.com:8443/a%20b/c?x=1&y=%2F#frag",
           "http://[::1]:8080/x",
           "http://host:/x",
           "//host/p",
           "/root/only",
           "relative/path",
           "host:8080",
           "./a:b",
           "mailto:someone@example.com",
           "?q",
           "#f",
           "",
       }) {
    const auto url = URL::Parse(text);
    ASSERT_OK(url) << text;
    EXPECT_EQ(url->String(), text);
  }
}

TEST(URL, SchemeHostAndPathAreReadAndReplaced) {
  auto url = URL::Parse("https://u:p@sync.example.com:8443/a%20b/?x=1#frag");
  ASSERT_OK(url);
  EXPECT_EQ(url->Scheme(), "https");
  EXPECT_EQ(url->Host(), "sync.example.com:8443");
  EXPECT_EQ(url->Path(), "/a%20b/");
  url->SetPath("/c");
  url->SetQuery(std::nullopt);
  EXPECT_EQ(url->String(), "https://u:p@sync.example.com:8443/c#frag");
  EXPECT_EQ(URL::Parse("relative")->Host(), "");
}

TEST(URL, JoinPathCleansAndEscapes) {
  const struct {
    std::string base, want;
  } cases[] = {
      {"https://h/mirror/", "https://h/mirror/d/v2/x.json"},
      {"https://h", "https://h/d/v2/x.json"},
      {"https://h?q=1#f", "https://h/d/v2/x.json?q=1#f"},
      {"http://h:1//a/./b/../c//", "http://h:1/a/c/d/v2/x.json"},
      {"/", "/d/v2/x.json"},
      {"", "d/v2/x.json"},
      {"a/../..", "../d/v2/x.json"},
      {"/../a", "/a/d/v2/x.json"},
      {"//host/p", "//host/p/d/v2/x.json"},
      {"host:8080", "host:8080/d/v2/x.json"},
      {"./a:b", "./a:b/d/v2/x.json"},
  };
  for (const auto& c : cases) {
    const auto url = URL::Parse(c.base);
    ASSERT_OK(url) << c.base;
    EXPECT_EQ(url->JoinPath({"d", "v2", "x.json"}).String(), c.want) << c.base;
  }
  EXPECT_EQ(URL::Parse("https://h/p").value().JoinPath({"a b?#/%", "x"}).String(),
            "https://h/p/a%20b%3F%23%2F%25/x");
}

TEST(URL, DecodedPathUndoesEscapes) {
  EXPECT_EQ(URL::Parse("https://h/a%20b/c%2Fd%3f?x=%20").value().DecodedPath(), "/a b/c/d?");
}

TEST(URL, UserInformationAndQuery) {
  auto url = URL::Parse("postgres://user:old@db:5432/store?sslmode=disable");
  ASSERT_OK(url);
  EXPECT_EQ(url->UserInfo(), "user:old");
  EXPECT_EQ(url->Query(), "sslmode=disable");
  url->SetUserInfo("user:new%40");
  url->SetQuery("a=b%3D");
  EXPECT_EQ(url->String(), "postgres://user:new%40@db:5432/store?a=b%3D");
  EXPECT_EQ(URL::Parse("postgres://db/store").value().UserInfo(), std::nullopt);
  auto relative = URL::Parse("store");
  ASSERT_OK(relative);
  relative->SetUserInfo("user:pw");
  EXPECT_EQ(relative->String(), "store");

  // Blanks in the query only, and only when asked for.
  const std::string options = "postgres://db/store?options=-c search_path=s#a";
  EXPECT_THAT(URL::Parse(options), IsErrorWith(::testing::HasSubstr("invalid blank")));
  auto blank = URL::Parse(options, {.blanks_in_query = true});
  ASSERT_OK(blank);
  EXPECT_EQ(blank->String(), options);
  EXPECT_FALSE(URL::Parse("postgres://db/my store?x", {.blanks_in_query = true}).has_value());
  EXPECT_FALSE(URL::Parse("postgres://db/store?x#a b", {.blanks_in_query = true}).has_value());
  EXPECT_FALSE(URL::Parse("postgres://db/store?x\ty", {.blanks_in_query = true}).has_value());
}

TEST(URL, RefusesWhatNoURLCanBeWithoutShowingCredentials) {
  const struct {
    std::string text, reason;
  } cases[] = {
      {"http://h/a b", "invalid blank or control character in URL"},
      {"http://h/\x7f", "invalid blank or control character in URL"},
      {"http://h/%zz", "invalid URL escape"},
      {"http://h/%4", "invalid URL escape"},
      {":x", "missing protocol scheme"},
      {"1a:b", "first path segment in URL cannot contain colon"},
      {"http://[::1", "missing ']' in host"},
      {"http://[::1]x/", "invalid character after ']' in host"},
      {"http://ho^st/", "invalid character in host name"},
      {"http://host:99999/", "invalid port"},
      {"http://host:8o/", "invalid port"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(URL::Parse(c.text), IsErrorWith(fmt::format("parse {}: {}", core::quote(c.text), c.reason)))
        << c.text;
  }
  // The reason names no part of the text: the part at fault ("pa") belongs to the password.
  EXPECT_THAT(URL::Parse("http://user:pa/ss@host:bad/"),
              IsErrorWith("parse \"http://user:***@host:bad/\": invalid port"));
}

}  // namespace
}  // namespace util
