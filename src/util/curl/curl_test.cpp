#include "util/curl/curl.hpp"

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

namespace util::curl {
namespace {

// Sets the proxy variables of a case, the others unset, and restores them after.
class ProxyVariables {
 public:
  explicit ProxyVariables(const std::map<std::string, std::string>& values) {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) {
        saved_.emplace(name, value);
      }
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ProxyVariables() {
    for (const char* name : kNames) {
      ::unsetenv(name);
    }
    for (const auto& [name, value] : saved_) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }

 private:
  static constexpr const char* kNames[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                           "ALL_PROXY",  "all_proxy",  "NO_PROXY",    "no_proxy"};
  std::map<std::string, std::string> saved_;
};

TEST(ProxiesTest, ReadFromTheEnvironmentInEitherCase) {
  struct Case {
    std::map<std::string, std::string> environment;
    Proxies want;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"HTTP_PROXY", "http://p:1"}}, {.http = "http://p:1"}},
      {{{"http_proxy", "http://p:1"}, {"https_proxy", "http://s:2"}},
       {.http = "http://p:1", .https = "http://s:2"}},
      // The upper-case variable wins, as --outbound-proxy sets it.
      {{{"HTTP_PROXY", "http://flag:1"}, {"http_proxy", "http://user:2"}}, {.http = "http://flag:1"}},
      // ALL_PROXY stands in for a scheme without its own.
      {{{"all_proxy", "socks5://a:3"}, {"HTTPS_PROXY", "http://s:2"}},
       {.http = "socks5://a:3", .https = "http://s:2"}},
      {{{"NO_PROXY", "example.org"}, {"no_proxy", "other.org"}}, {.no_proxy = "example.org"}},
      {{{"no_proxy", "other.org"}}, {.no_proxy = "other.org"}},
  };
  for (const Case& c : cases) {
    const ProxyVariables environment(c.environment);
    const Proxies got = Proxies::FromEnvironment();
    EXPECT_EQ(got.http, c.want.http);
    EXPECT_EQ(got.https, c.want.https);
    EXPECT_EQ(got.no_proxy, c.want.no_proxy);
  }
}

TEST(ProxiesTest, OneProxyForEveryUrlKeepsNoProxy) {
  const ProxyVariables environment({{"HTTPS_PROXY", "http://env:1"}, {"no_proxy", "local.org"}});
  const Proxies only = Proxies::Only("http://flag:2");
  EXPECT_EQ(only.For("http://x.org/a"), "http://flag:2");
  EXPECT_EQ(only.For("HTTPS://x.org/a"), "http://flag:2");
  EXPECT_EQ(only.no_proxy, "local.org");

  const Proxies env = Proxies::FromEnvironment();
  EXPECT_EQ(env.For("HTTPS://x.org/a"), "http://env:1") << "the scheme is read in either case";
  EXPECT_EQ(env.For("http://x.org/a"), "");
}

}  // namespace
}  // namespace util::curl
