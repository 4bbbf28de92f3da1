#include "store/connection.hpp"

#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "internal/connection.hpp"

namespace store {
namespace {

using core::testing::IsErrorWith;
using core::testing::IsOkAndHolds;

TEST(EscapeQueryValueEquals, EscapesEqualsInsideValues) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"sslmode=disable", "sslmode=disable"},
      {"options=-c search_path=s", "options=-c search_path%3Ds"},
      {"a=b=c&d&e=f==g", "a=b%3Dc&d&e=f%3D%3Dg"},
      {"flag&&=x=", "flag&&=x%3D"},
  };
  for (const auto& [query, want] : cases) {
    EXPECT_EQ(escapeQueryValueEquals(query), want) << query;
  }
}

TEST(ReplacePostgresPassword, Forms) {
  struct Case {
    std::string_view url, password, want;
  };
  const Case cases[] = {
      {"postgres://user:old@db.example:5432/store?sslmode=disable", "new",
       "postgres://user:new@db.example:5432/store?sslmode=disable"},
      {"postgres://user:old@db.example/store", "", "postgres://user:old@db.example/store"},
      {"postgres://db.example/store?options=-c search_path=s", "",
       "postgres://db.example/store?options=-c search_path%3Ds"},
      {"postgres://user@db.example/store{$}", "pw", "postgres://user:pw@db.example/store"},
      {"postgres://db.example/store", "pw", "postgres://:pw@db.example/store"},
      // The password is percent-encoded in the URL; a PostgreSQL client decodes it.
      {"postgres://user@db.example/store", "p@ss:w/rd?#% $&+,;=~!", 
       "postgres://user:p%40ss%3Aw%2Frd%3F%23%25%20$&+,;=~%21@db.example/store"},
      // Everything else stays as written.
      {"postgres://us%65r:old@[::1]:5433/store?a=b%3D&c=d=e#top", "",
       "postgres://us%65r:old@[::1]:5433/store?a=b%3D&c=d%3De#top"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(ReplacePostgresPassword(c.url, c.password), IsOkAndHolds(std::string(c.want))) << c.url;
  }
  for (std::string_view url : {"host=/tmp dbname=store password=secret", "postgres://[::1/store",
                               "postgres://user:secret@db.example:99999/store", "postgres://db/%zz"}) {
    EXPECT_THAT(ReplacePostgresPassword(url, "pw"), IsErrorWith("The URL cannot be parsed")) << url;
  }
}

DatabaseConfig config() {
  return {.PostgresURL = "postgres://store@db.example/main",
          .PostgresPassword = "sealed:main-secret",
          .UsageDataURL = "",
          .UsageDataPassword = "",
          .SqliteDbPath = "/var/lib/kwy/db/main.db",
          .SqliteMetricsDbPath = "/var/lib/kwy/db/metrics.db",
          .TryDecrypt = [](std::string_view stored) {
            return std::string(stored.starts_with("sealed:") ? stored.substr(7) : stored);
          }};
}

TEST(ConnectionStrings, ByProvider) {
  DatabaseConfig settings = config();
  using provider::Provider;
  EXPECT_THAT(getCoreConnectionString(Provider("pgx"), &settings),
              IsOkAndHolds(std::string("postgres://store:main-secret@db.example/main")));
  EXPECT_THAT(getCoreConnectionString(Provider("sqlite"), &settings),
              IsOkAndHolds(std::string("/var/lib/kwy/db/main.db")));
  EXPECT_THAT(getMetricsConnectionString(Provider("sqlite"), &settings),
              IsOkAndHolds(std::string("/var/lib/kwy/db/metrics.db")));
  EXPECT_THAT(getCoreConnectionString(Provider("mysql"), &settings),
              IsErrorWith("unknown core database provider: mysql"));
  EXPECT_THAT(getMetricsConnectionString(Provider("mysql"), &settings),
              IsErrorWith("unknown metrics database provider: mysql"));

  settings.PostgresURL = "not a url";
  EXPECT_THAT(getCoreConnectionString(Provider("pgx"), &settings),
              IsErrorWith("Unable to build a connection URL from Postgres.URL: The URL cannot be parsed"));
}

TEST(ConnectionStrings, ConcurrentMetricsBuildersShareOneDefaulting) {
  DatabaseConfig settings = config();
  std::vector<std::string> built(8);
  {
    std::vector<std::jthread> builders;
    for (std::string& out : built) {
      builders.emplace_back([&settings, &out] {
        out = getMetricsConnectionString(provider::Provider("pgx"), &settings).value_or("failed");
      });
    }
  }
  for (const std::string& url : built) {
    EXPECT_EQ(url, "postgres://store:main-secret@db.example/main");
  }
  EXPECT_EQ(settings.UsageDataURL, settings.PostgresURL);
}

TEST(ConnectionStrings, MetricsDefaultsFromThePostgresSettings) {
  using provider::Provider;
  {  // Neither usage-data setting: both come from Postgres and stay in the configuration.
    DatabaseConfig settings = config();
    EXPECT_THAT(getMetricsConnectionString(Provider("pgx"), &settings),
                IsOkAndHolds(std::string("postgres://store:main-secret@db.example/main")));
    EXPECT_EQ(settings.UsageDataURL, settings.PostgresURL);
    EXPECT_EQ(settings.UsageDataPassword, "sealed:main-secret");
  }
  {  // The same URL without a password: the password alone.
    DatabaseConfig settings = config();
    settings.UsageDataURL = settings.PostgresURL;
    EXPECT_THAT(getMetricsConnectionString(Provider("pgx"), &settings),
                IsOkAndHolds(std::string("postgres://store:main-secret@db.example/main")));
  }
  {  // A URL of its own without a password stays without one.
    DatabaseConfig settings = config();
    settings.UsageDataURL = "postgres://metrics@db.example/metrics";
    EXPECT_THAT(getMetricsConnectionString(Provider("pgx"), &settings),
                IsOkAndHolds(std::string("postgres://metrics@db.example/metrics")));
    EXPECT_EQ(settings.UsageDataPassword, "");
  }
  {  // A password without a URL defaults nothing: the empty URL stays empty.
    DatabaseConfig settings = config();
    settings.UsageDataPassword = "sealed:metrics-secret";
    EXPECT_THAT(getMetricsConnectionString(Provider("pgx"), &settings), IsOkAndHolds(std::string()));
    EXPECT_EQ(settings.UsageDataURL, "");
  }
  {
    DatabaseConfig settings = config();
    settings.UsageDataURL = "postgres://db.example:port/metrics";
    EXPECT_THAT(getMetricsConnectionString(Provider("pgx"), &settings),
                IsErrorWith("unable to build a connection URL from Postgres.UsageDataURL: The URL cannot be parsed"));
  }
}

TEST(ConnectionStringsDeathTest, StopWithoutAConfiguration) {
  EXPECT_EXIT(static_cast<void>(getCoreConnectionString(provider::Provider("sqlite"), nullptr)),
              ::testing::ExitedWithCode(1), "no configuration");
}

}  // namespace
}  // namespace store
