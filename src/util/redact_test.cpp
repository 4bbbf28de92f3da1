#include "util/redact.hpp"

#include <gtest/gtest.h>

namespace util {
namespace {

TEST(RedactURLCredentials, HidesPasswordsAndTokens) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://user:secret@pypi.example/simple", "https://user:***@pypi.example/simple"},
           {"https://token@host", "https://***@host"},
           {"http://u:p@ss@host:8080/x?y", "http://u:***@host:8080/x?y"},
           {"--index-url https://a:b@h/simple --extra-index-url=http://c:d@i/",
            "--index-url https://a:***@h/simple --extra-index-url=http://c:***@i/"},
           {"'https://u:p@h' and more", "'https://u:***@h' and more"},
           {"https://host/path@x", "https://host/path@x"},
           {"no url here: a@b", "no url here: a@b"},
           {"https://host", "https://host"},
           {"", ""},
       }) {
    EXPECT_EQ(RedactURLCredentials(c.text), c.want) << c.text;
  }
}

TEST(RedactedWrapf, RedactsTheMessageAndKeepsTheCause) {
  const core::Error cause("bad");
  const core::Error err = RedactedWrapf(cause, "{} in {}", cause, "https://u:p@h");
  EXPECT_EQ(err.message(), "bad in https://u:***@h");
  EXPECT_TRUE(core::is(err, cause));
  EXPECT_EQ(RedactedErrorf("at {}", "https://t@h").message(), "at https://***@h");
}

}  // namespace
}  // namespace util
