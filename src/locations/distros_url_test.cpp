#include "locations/distros_url.hpp"

#include <gtest/gtest.h>

namespace locations {
namespace {

TEST(GetDistrosURL, JoinsBelowTheBasePath) {
  struct Case {
    std::string base, version, want;
  };
  const Case cases[] = {
      {"https://sync.example.com/mirror/", "v2", "https://sync.example.com/mirror/distros/v2/distros.json"},
      {"https://sync.example.com/mirror", "v2", "https://sync.example.com/mirror/distros/v2/distros.json"},
      {"https://sync.example.com", "v2", "https://sync.example.com/distros/v2/distros.json"},
      {"https://sync.example.com/", "v1", "https://sync.example.com/distros/v1/distros.json"},
      {"http://127.0.0.1:8080//a/./b/../c//", "v1", "http://127.0.0.1:8080/a/c/distros/v1/distros.json"},
      {"https://user:pw@sync.example.com/m?token=x#frag", "v2",
       "https://user:pw@sync.example.com/m/distros/v2/distros.json?token=x#frag"},
  };
  for (const Case& c : cases) {
    const auto url = GetDistrosURL(c.base, c.version);
    ASSERT_TRUE(url.has_value()) << c.base << ": " << url.error().message();
    EXPECT_EQ(*url, c.want) << c.base;
  }
}

TEST(GetDistrosURL, UnparsableBaseFails) {
  for (const char* base : {"http://[::1", "", "http://host:99999/"}) {
    const auto url = GetDistrosURL(base, "v2");
    ASSERT_FALSE(url.has_value()) << base;
    EXPECT_NE(url.error().message().find("parse"), std::string::npos) << url.error().message();
  }
}

}  // namespace
}  // namespace locations
