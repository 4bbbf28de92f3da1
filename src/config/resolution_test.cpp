/*
 * Each test starts from the default configuration, with its directories in a scratch directory for
 * this process, applies an optional edit and resolves it through ResolveWithStop, using a fresh
 * stopper each time. It then checks the status against an exact message or a matcher, the fields
 * that resolution normalised or derived, the log lines that CaptureLog collected, the directories
 * that resolution created, and how many reload callbacks are registered. Most tests are tables in
 * which an empty expected error means the edit must resolve. The AuthenticationTest cases call
 * resolveAuthentication directly on a default record that is never resolved.
 */
#include "config/resolution.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "internal/auth_resolution.hpp"
#include "internal/reload_callbacks.hpp"
#include "internal/resolution.hpp"
#include "internal/test_publication.hpp"
#include "project/project.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using Edit = std::function<void(Configuration&)>;

// Resolves a record whose directories lie in a scratch directory of its own.
class ResolutionTest : public ::testing::Test {
 protected:
  // The process ID keeps concurrent test processes apart, and removing the tree first clears
  // anything left over under the same ID. Only "tmp" is created, because a missing TempDir fails
  // resolution (see the temporary directory case), while the data directories are made by
  // resolution itself.
  ResolutionTest() : root_(fs::temp_directory_path() / fmt::format("config-resolve-{}", ::getpid())) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
  }
  // Removes everything under the root, including the data directories and the distributions
  // directory that resolution created.
  ~ResolutionTest() override { fs::remove_all(root_); }

  // The edit runs after the scratch paths are set, so a case can still replace them, as the
  // temporary directory case does with TempDir. An empty Edit leaves the record as prepared here.
  Configuration fresh(const Edit& edit = {}) {
    Configuration config = NewDefaultConfiguration();
    config.Server.DataDir = (root_ / "data").string();
    config.Server.TempDir = (root_ / "tmp").string();
    config.Server.SockFileDir = "";
    config.Server.AccessLog = "";
    if (edit) {
      edit(config);
    }
    return config;
  }

  // Every call gets its own stopper and task list. Stop runs before the return, and destroying
  // `tasks` then joins the debugging jthreads, so no task outlives the call. By default the
  // listener checks are skipped.
  core::Status resolve(Configuration& config, bool check_listeners = false) {
    util::Stopper stopper;
    std::vector<std::jthread> tasks;
    auto result = ResolveWithStop(config, stopper, check_listeners, tasks);
    stopper.Stop();
    return result;
  }

  // Scratch directory of this fixture, created by the constructor and removed by the destructor.
  fs::path root_;
  // Collects the log lines written while the fixture lives, and the tests match them through
  // Lines().
  slog::testing::CaptureLog log_;
};

// The count is 1 after the first resolution and 2 after the second, so each successful call
// registers its own callback even for a record that is already resolved. In the defaults,
// DeviceAuthType resolves to "internal" because no OpenIDConnect issuer is set, and both SQLite
// paths are derived under DataDir/db.
TEST_F(ResolutionTest, DefaultsResolveAndEachResolutionRegistersOneCallback) {
  Configuration config = fresh();
  ASSERT_OK(resolve(config));
  EXPECT_EQ(reloadCallbackCount(), 1u);
  EXPECT_THAT(config.Server.ServerName, HasSubstr("Kavel Wendry v"));
  EXPECT_FALSE(config.Server.HostName.empty());
  EXPECT_EQ(config.Server.PIDFileDir, "");
  EXPECT_GT(config.Graph.ConcurrentReads, 0);
  EXPECT_EQ(config.Sqlite.DbPath(), config.Server.DataDir + "/db/halvern-wy.db");
  EXPECT_EQ(config.Sqlite.MetricsDbPath(), config.Server.DataDir + "/db/halvern-wy-metrics.db");
  EXPECT_EQ(config.Server.Address, "/");
  EXPECT_EQ(config.Swagger.BasePath, "/");
  EXPECT_EQ(config.Authentication.DeviceAuthType, "internal");
  ASSERT_OK(resolve(config));
  EXPECT_EQ(reloadCallbackCount(), 2u);
  EXPECT_THAT(log_.Lines(), Contains("INFO API Token authentication status=enabled"));
}

// The accepted and rejected pairs pin down inclusive bounds: the cache is at least 1500,
// compression is 1 to 9, the audit timeout is at least 60s, the chunk size is 100KB to 100MB and
// retries are 1 to 50. Each case changes a single setting, so its message is the first failure
// that resolution reaches.
TEST_F(ResolutionTest, FailingSteps) {
  struct Case {
    const char* name;
    Edit edit;
    std::string error;  // empty: resolves
  };
  // Some cases show normalisation before the check. Git.OnTagDelete is lowercased, so the error
  // quotes "purge" and "DELETE" resolves. Database.Provider " Postgres " is trimmed and
  // recognised, which then demands a URL. The schedules accept only the five-field crontab form,
  // so both "@daily" and a six-field value are rejected.
  const std::vector<Case> cases = {
      {"pinned date", [](Configuration& c) { c.PyPI.ManifestPinned.value = "2024-13-01"; },
       "invalid PyPI.ManifestPinned setting 2024-13-01; PyPI.ManifestPinned must be a valid date in "
       "YYYY-MM-DD "
       "format"},
      {"access log format", [](Configuration& c) { c.Server.AccessLogFormat = "xml"; },
       "invalid AccessLogFormat value xml, use \"common\" or \"combined\"."},
      {"cache 1499", [](Configuration& c) { c.Server.PackageCacheSize = 1499; },
       "Server.PackageCacheSize must be at least 1500"},
      {"cache 1500", [](Configuration& c) { c.Server.PackageCacheSize = 1500; }, ""},
      {"compression 0", [](Configuration& c) { c.Server.PackageRewriteCompressionLevel = 0; },
       "Server.PackageRewriteCompressionLevel must be between 1 and 9"},
      {"compression 10", [](Configuration& c) { c.Server.PackageRewriteCompressionLevel = 10; },
       "Server.PackageRewriteCompressionLevel must be between 1 and 9"},
      {"compression 9", [](Configuration& c) { c.Server.PackageRewriteCompressionLevel = 9; }, ""},
      {"schedule descriptor", [](Configuration& c) { c.Server.EvictionSweepSchedule = "@daily"; },
       "When non-blank, Server.EvictionSweepSchedule must use a valid crontab format."},
      {"schedule with seconds", [](Configuration& c) { c.Server.UsageDataSchedule = "0 0 0 * * *"; },
       "When non-blank, Server.UsageDataSchedule must use a valid crontab format."},
      {"landing page missing", [](Configuration& c) { c.Server.LandingPage = "/no/such/page.html"; },
       "Server.LandingPage points to a location that does not exist."},
      {"landing page directory", [](Configuration& c) { c.Server.LandingPage = "/"; },
       "Server.LandingPage must point to a file, not a directory."},
      {"poll interval", [](Configuration& c) { c.Git.PollInterval = Seconds(-1); },
       "Git.PollInterval must greater than or equal to 0."},
      {"tag delete", [](Configuration& c) { c.Git.OnTagDelete = "Purge"; },
       "invalid value purge for Git.OnTagDelete; valid values are 'keep' and 'delete'"},
      {"tag delete in capitals", [](Configuration& c) { c.Git.OnTagDelete = "DELETE"; }, ""},
      {"audit 59s", [](Configuration& c) { c.StorageAudit.CacheTimeout = Seconds(59); },
       "StorageAudit.CacheTimeout must be greater than one minute"},
      {"audit 60s", [](Configuration& c) { c.StorageAudit.CacheTimeout = Seconds(60); }, ""},
      {"unnamed builder", [](Configuration& c) { c.Builder[""] = {}; },
       "Cannot parse unnamed builder configuration. For simple configurations use `[Builder \"default\"]`."},
      {"builder concurrency",
       [](Configuration& c) {
         // Both fields land on the same "default" entry, because operator[] creates it on first
         // use.
         c.Builder["default"].KubeEnabled = true;
         c.Builder["default"].MaxJobConc = 201;
       },
       "Builder[default].MaxJobConc must be between 1 and 200."},
      {"sqlite name", [](Configuration& c) { c.Sqlite.Name.clear(); },
       "The SQLite database name must be defined."},
      {"minor version", [](Configuration& c) { c.CRAN.LimitMinorVersion = "v4/1 2"; },
       "Invalid CRAN.LimitMinorVersion setting v4/1 2. CRAN.LimitMinorVersion must be a valid version "
       "string."},
      {"retries 0", [](Configuration& c) { c.PyPI.DownloadRetryLimit = 0; },
       "Invalid PyPI.DownloadRetryLimit setting 0. Must be between 1 and 50"},
      {"retries 51", [](Configuration& c) { c.PyPI.DownloadRetryLimit = 51; },
       "Invalid PyPI.DownloadRetryLimit setting 51. Must be between 1 and 50"},
      {"chunk 99KB", [](Configuration& c) { c.Cache.ChunkSize = ByteSize(99 * KB); },
       "Invalid Cache.ChunkSize setting 99KB. Must be between 100KB and 100MB."},
      {"chunk 100KB", [](Configuration& c) { c.Cache.ChunkSize = ByteSize(100 * KB); }, ""},
      {"chunk 100MB", [](Configuration& c) { c.Cache.ChunkSize = ByteSize(100 * MB); }, ""},
      {"postgres without URL", [](Configuration& c) { c.Database.Provider = " Postgres "; },
       "Must supply Postgres.URL property when selecting Postgres as your Database.Provider"},
      {"pool 9",
       [](Configuration& c) {
         // "pgx" is what " Postgres " normalises to, and the URL is set so that the pool check is
         // the one that fails; the pool accepts 0 or any value of 10 and up.
         c.Database.Provider = "pgx";
         c.Postgres.URL = "postgres://db/x";
         c.PostgresPool.MaxOpenConnections = 9;
       },
       "Invalid PostgresPool.MaxOpenConnections setting 9. Must be either 0 or greater than or equal to 10"},
      {"pool 0",
       [](Configuration& c) {
         c.Database.Provider = "pgx";
         c.Postgres.URL = "postgres://db/x";
         c.PostgresPool.MaxOpenConnections = 0;
       },
       ""},
      {"azure with password",
       [](Configuration& c) {
         // All three Azure fields plus a password are set, so the conflict check is the one that
         // fires.
         c.Database.Provider = "pgx";
         c.Postgres.URL = "postgres://db/x";
         c.Postgres.AzureClientId = "id";
         c.Postgres.AzureClientSecret.SetValue("secret");
         c.Postgres.AzureTenantId = "tenant";
         c.Postgres.Password.SetValue("pw");
       },
       "Postgres.Password must be empty when Postgres.AzureClientId is set"},
      {"other provider skips both database checks",
       [](Configuration& c) {
         // With a provider that is neither SQLite nor Postgres, neither the Postgres URL check nor
         // the SQLite name check runs, so an empty Sqlite.Name passes.
         c.Database.Provider = "mysql";
         c.Sqlite.Name.clear();
       },
       ""},
      {"reviewers", [](Configuration& c) { c.Server.PackageRequestReviewerEmail = {"nope"}; },
       "Server.PackageRequestReviewerEmail 'nope' is not a valid email address: mail: missing @ in "
       "addr-spec"},
  };
  // Each case gets a fresh record, because resolution rewrites the record it is given.
  for (const Case& c : cases) {
    Configuration config = fresh(c.edit);
    if (c.error.empty()) {
      EXPECT_OK(resolve(config)) << c.name;
    } else {
      EXPECT_THAT(resolve(config), IsErrorWith(c.error)) << c.name;
    }
  }
}

// The distributions settings are built after the limits, the database
// settings and the retention decisions: a failure of those comes first, and
// leaves no distributions directory behind.
TEST_F(ResolutionTest, DistributionsSettingsComeAfterLimitsAndRetention) {
  // The directory does not exist beforehand, so whether it exists afterwards shows whether
  // resolution got as far as building the distributions settings.
  const fs::path offline = root_ / "distros-offline";
  const std::string offline_url = "file://" + offline.string();
  const std::string bad_url =
      "error parsing `Distros.ManifestURL`: parse \"mirror/distros\": invalid URI for request";
  const std::string bad_retries = "Invalid PyPI.DownloadRetryLimit setting 0. Must be between 1 and 50";
  struct Case {
    const char* name;
    Edit edit;
    std::string error;
  };
  // The pairs set the order of checks: a zero retry limit and a bad retention word are both
  // reported in place of the relative Distros URL, so both are checked before that URL is parsed.
  const std::vector<Case> cases = {
      {"relative URL", [](Configuration& c) { c.Distros.ManifestURL = "mirror/distros"; }, bad_url},
      {"relative URL and retries 0",
       [](Configuration& c) {
         c.Distros.ManifestURL = "mirror/distros";
         c.PyPI.DownloadRetryLimit = 0;
       },
       bad_retries},
      {"relative URL and a bad retention word",
       [](Configuration& c) {
         c.Distros.ManifestURL = "mirror/distros";
         c.OpenVSX.RetainFetchedPackages = "sometimes";
       },
       "invalid value for OpenVSX.RetainFetchedPackages. valid values are 'auto', 'yes', or 'no'"},
      {"directory and retries 0",
       [&](Configuration& c) {
         c.Distros.ManifestURL = offline_url;
         c.PyPI.DownloadRetryLimit = 0;
       },
       bad_retries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config = fresh(c.edit);
    EXPECT_THAT(resolve(config), IsErrorWith(c.error));
    // This holds even for the last case, whose URL is valid: the earlier retry failure stops
    // resolution before the directory is made.
    EXPECT_FALSE(fs::exists(offline));
  }

  // The valid file URL on its own resolves and creates the directory, which confirms that the
  // failures above were the only reason it was missing.
  Configuration config = fresh([&](Configuration& c) { c.Distros.ManifestURL = offline_url; });
  ASSERT_OK(resolve(config));
  EXPECT_TRUE(fs::is_directory(offline));
}

// The checks that other parts of the module own stop resolution with their
// own error, wrapped where resolution names the setting.
TEST_F(ResolutionTest, ChecksOfOtherPartsStopResolution) {
  // A Matcher lets some cases match the full text and others only a part, where the message
  // continues with detail produced elsewhere.
  struct Case {
    const char* name;
    Edit edit;
    ::testing::Matcher<std::string> error;
  };
  // The product trust case shows that the Issuer must be an absolute URL. The check-in case needs
  // a valid instance first, so that CommitConcurrency 0 is the failure reported.
  const std::vector<Case> cases = {
      {"storage destination", [](Configuration& c) { c.Storage.CRAN = "tape"; },
       "Invalid storage setting 'tape' for '[Storage].CRAN'"},
      {"storage alert", [](Configuration& c) { c.StorageAlerts["cran"].Threshold = "lots"; },
       HasSubstr("Could not parse StorageAlerts.Threshold value 'lots' for class 'cran'.")},
      {"temporary directory", [](Configuration& c) { c.Server.TempDir = "/no/such/tmp"; },
       "The file '/no/such/tmp' (resolved to /no/such/tmp) does not exist."},
      {"identity federation", [](Configuration& c) { c.IdentityFederation["ci"].Subject = "repo:x"; },
       HasSubstr("the Identity Federation configuration failed validation: ")},
      {"product trust",
       [](Configuration& c) {
         c.KavelProductTrust["t"] = {.Issuer = "issuer", .Subject = "s", .Audience = "a"};
       },
       "the KavelProductTrust configuration failed validation: KavelProductTrust 't': Issuer must be an "
       "absolute URL"},
      {"vulnerability instance",
       [](Configuration& c) { c.PackageVulnerabilitiesInstance["i"].Product = "x"; },
       HasSubstr("the PackageVulnerabilities configuration failed validation: invalid Product 'x'")},
      {"vulnerability check-in",
       [](Configuration& c) {
         c.PackageVulnerabilitiesInstance["i"] = {.Product = "vantor", .URL = "https://v.example.com"};
         c.PackageVulnerabilities.CommitConcurrency = 0;
       },
       "the PackageVulnerabilities configuration failed validation: invalid CommitConcurrency '0' for "
       "PackageVulnerabilities: must be at least 1"},
      {"bootstrap key", [](Configuration& c) { c.Bootstrap.PublicKey = "not a key"; },
       HasSubstr("Invalid Bootstrap.PublicKey setting: ")},
      {"manifest URL", [](Configuration& c) { c.PyPI.ManifestURL = "mirror/pypi"; },
       "error parsing `PyPI.ManifestURL`: parse \"mirror/pypi\": invalid URI for request"},
      {"retention word", [](Configuration& c) { c.OpenVSX.RetainFetchedPackages = "maybe"; },
       "invalid value for OpenVSX.RetainFetchedPackages. valid values are 'auto', 'yes', or 'no'"},
  };
  for (const Case& c : cases) {
    Configuration config = fresh(c.edit);
    EXPECT_THAT(resolve(config), IsErrorWith(c.error)) << c.name;
  }
  // No callback was registered after ten failed resolutions, so registration happens only after
  // these checks pass.
  EXPECT_EQ(reloadCallbackCount(), 0u);
}

// The rows compare CRAN's own word, the server's word and an offline manifest. "auto" retains with
// the default manifest but not with a file: URL; "YES" retains even offline; "false" resolves as
// not retained. With the section set to "no", the server's "Yes" is never read, but with "auto"
// that same "Yes" is rejected even though the section accepts "YES".
TEST_F(ResolutionTest, FetchedPackageRetention) {
  struct Case {
    const char* section;
    const char* server;
    const char* manifest_url;  // of CRAN; empty: the default
    std::string error;         // empty: resolves with `retained`
    bool retained = false;
  };
  const std::string offline = "file://" + (root_ / "offline").string();
  for (const Case& c : {
           Case{"Auto", "auto", "", "", true},
           Case{"Auto", "auto", offline.c_str(), "", false},
           Case{"YES", "no", offline.c_str(), "", true},
           Case{"false", "auto", "", "", false},
           Case{"auto", "no", "", "", false},
           Case{"no", "Yes", "", "", false},  // the server's word is not read
           Case{"auto", "Yes", "",
                "invalid value for Server.RetainFetchedPackages. valid values are 'auto', 'yes', or 'no'"},
           Case{"keep", "auto", "",
                "invalid value for CRAN.RetainFetchedPackages. valid values are 'auto', 'yes', or 'no'"},
       }) {
    Configuration config = fresh([&](Configuration& edited) {
      edited.CRAN.RetainFetchedPackages = c.section;
      edited.Bioconductor.RetainFetchedPackages = edited.PyPI.RetainFetchedPackages =
          edited.OpenVSX.RetainFetchedPackages = "no";
      edited.Server.RetainFetchedPackages = c.server;
      // An empty manifest_url keeps the default CRAN.ManifestURL, which the first row needs in
      // order to retain.
      if (*c.manifest_url != '\0') {
        edited.CRAN.ManifestURL = c.manifest_url;
      }
    });
    // Names the row in failure messages, because these rows have no name field.
    const std::string label = fmt::format("{} / {} / {}", c.section, c.server, c.manifest_url);
    if (!c.error.empty()) {
      EXPECT_THAT(resolve(config), IsErrorWith(c.error)) << label;
      continue;
    }
    ASSERT_OK(resolve(config)) << label;
    EXPECT_EQ(config.CRAN.CachePackages(), c.retained) << label;
    // PyPI is set to "no" in every row, so it must never retain, whatever CRAN and the server say.
    EXPECT_FALSE(config.PyPI.CachePackages()) << label;
  }
}

// Every callback receives the edited copy, yet the value is read back through the original
// record's ReloadableSettings, so a callback updates the state the resolved record reads, not only
// the copy it is handed.
TEST_F(ResolutionTest, TheReloadCallbackRefreshesTheResolvedSources) {
  Configuration config = fresh();
  ASSERT_OK(resolve(config));
  Configuration edited = config;
  edited.CRAN.SchemaVersion = "v9";
  for (const ReloadCallback& callback : reloadCallbacks()) {
    callback(edited);
  }
  EXPECT_EQ(config.CRAN.ReloadableSettings()->Values().SchemaVersion, "v9");
}

// Trace of the results: " Postgres " becomes "pgx", and its URL and password also fill the
// usage-data fields while Sqlite.Dir is cleared. "/repo" gains a slash and Swagger follows it, and
// the buffer of 1000 bytes is raised to 2048. Manifest.AllowRedirect true overrides PyPI's false,
// the version lists are split on commas and blanks, deduplicated and sorted newest first, and the
// relative log path is made absolute.
TEST_F(ResolutionTest, NormalisedAndDerivedValues) {
  Configuration config = fresh([](Configuration& c) {
    c.Database.Provider = " Postgres ";
    c.Postgres.URL = "postgres://db/x";
    c.Postgres.Password.SetValue("pw");
    c.Server.Address = "/repo";
    c.Server.PackageRewriteBufferSize = ByteSize(1000);
    c.Manifest.AllowRedirect = true;
    c.PyPI.AllowRedirect = false;
    c.PyPI.DownloadConcurrency = 0;
    c.Bioconductor.EnabledVersions = {"3.19, 3.20", "3.18 3.19"};
    c.Logging.SystemLog = "STDOUT, logs/server.log";
  });
  ASSERT_OK(resolve(config));
  EXPECT_EQ(config.Database.Provider, "pgx");
  EXPECT_EQ(config.Postgres.UsageDataURL, "postgres://db/x");
  EXPECT_TRUE(config.Postgres.UsageDataPassword.IsOverwritten());
  EXPECT_EQ(config.Sqlite.Dir, "");
  EXPECT_EQ(config.Server.Address, "/repo/");
  EXPECT_EQ(config.Swagger.BasePath, "/repo/");
  EXPECT_EQ(config.Server.PackageRewriteBufferSize.Bytes(), 2048u);
  EXPECT_TRUE(config.CRAN.AllowRedirect && config.Bioconductor.AllowRedirect && config.PyPI.AllowRedirect &&
              config.OpenVSX.AllowRedirect);
  EXPECT_THAT(config.Bioconductor.EnabledVersions, ElementsAre("3.20", "3.19", "3.18"));
  const std::vector<std::string> lines = log_.Lines();
  EXPECT_THAT(lines,
              Contains("INFO Added trailing slash to the configured server address server_address=/repo/"));
  EXPECT_THAT(
      lines, Contains("WARN The `PyPI.DownloadConcurrency` setting has been deprecated and will be ignored"));
  EXPECT_THAT(lines,
              Contains("INFO Using Server log(s) streams=STDOUT, " + project::Path("logs/server.log")));
}

// The copy is taken before the first resolution changes the record, so both calls start from the
// same clashing ":8080" pair and differ only in the flag.
TEST_F(ResolutionTest, ListenerChecksOnlyWhenAsked) {
  Configuration config = fresh([](Configuration& c) {
    c.HTTP.Listen = ":8080";
    c.HTTPS.Listen = ":8080";
    c.HTTPS.Certificate = "c";
    c.HTTPS.Key = "k";
  });
  Configuration checked = config;
  EXPECT_OK(resolve(config, false));
  EXPECT_THAT(resolve(checked, true), IsErrorWith("HTTP.Listen and HTTPS.Listen using same value"));
}

// The versions sort by number, with "3.10" before "3.9" and "devel" last, and entries made only of
// separators give an empty list. swaggerBasePath drops a trailing "/__api__", adds a leading slash
// to a relative value, turns "/__api__" into "/", and falls back to its second argument when the
// first is empty.
TEST(ResolutionHelpersTest, EnabledVersionsAndSwaggerBasePath) {
  EXPECT_THAT(normalizeEnabledVersions({" , ", ",,"}), IsEmpty());
  EXPECT_THAT(normalizeEnabledVersions({"3.9 devel", "3.10,3.9"}), ElementsAre("3.10", "3.9", "devel"));
  EXPECT_EQ(swaggerBasePath("", "/"), "/");
  EXPECT_EQ(swaggerBasePath("docs/__api__", "/"), "/docs");
  EXPECT_EQ(swaggerBasePath("/__api__", "/"), "/");
  EXPECT_EQ(swaggerBasePath("", "/repo/__api__"), "/repo");
}

// Default record that is never resolved, so these tests need no scratch directories.
class AuthenticationTest : public ::testing::Test {
 protected:
  Configuration config_ = NewDefaultConfiguration();
};

// "auto" becomes "external" only when an issuer is set, and "Auto" is rejected, so the word is
// matched exactly. The issuer rows also set RoleClaim, so that the scope-source check tested below
// passes.
TEST_F(AuthenticationTest, DeviceAuthTypeAndAuthenticationAge) {
  struct Case {
    const char* type;
    bool issuer;
    const char* result;  // or the error's start
  };
  for (const Case& c :
       {Case{"auto", false, "internal"}, Case{"auto", true, "external"}, Case{"off", false, "off"},
        Case{"off", true, "off"},
        Case{"Auto", false,
             "invalid Authentication.DeviceAuthType setting 'Auto'; valid values are [auto external "
             "internal off]"},
        Case{"external", false,
             "Authentication.DeviceAuthType setting 'external' cannot be used without an "
             "OpenIDConnect.Issuer configured"}}) {
    Configuration config = config_;
    config.Authentication.DeviceAuthType = c.type;
    if (c.issuer) {
      config.OpenIDConnect.Issuer = "https://id.example.com";
      config.OpenIDConnect.RoleClaim = "roles";
    }
    auto result = resolveAuthentication(config);
    // An expected text without a blank is the resolved value, and one with a blank is the start of
    // an error.
    if (std::string_view(c.result).find(' ') == std::string_view::npos) {
      EXPECT_OK(result) << c.type;
      EXPECT_EQ(config.Authentication.DeviceAuthType, c.result);
    } else {
      EXPECT_THAT(result, IsErrorWith(c.result)) << c.type;
    }
  }

  // A required login clears the age to zero, an unset age becomes 12 hours, and any other age is
  // kept.
  for (const auto& [require_login, age, want] :
       {std::tuple{true, Hours(5), Duration()}, std::tuple{false, Duration(), Hours(12)},
        std::tuple{false, Hours(5), Hours(5)}}) {
    Configuration config = config_;
    config.OpenIDConnect.RequireLogin = require_login;
    config.OpenIDConnect.MaxAuthenticationAge = age;
    ASSERT_OK(resolveAuthentication(config));
    EXPECT_EQ(config.OpenIDConnect.MaxAuthenticationAge, want);
  }
}

// A RoleToScopeMapping does not count as a scope source, while a GroupToScopeMapping with an empty
// Provider satisfies the OpenIDConnect section. A federation provider needs a mapping naming it,
// and then gets "groups" and one hour as defaults. A mapping that names an unknown provider fails
// resolution.
TEST_F(AuthenticationTest, EveryProviderNeedsAScopeSource) {
  config_.OpenIDConnect.Issuer = "https://id.example.com";
  config_.RoleToScopeMapping["admins"] =
      RoleToScopeMapping{.Role = "a", .Provider = {}, .Scope = {"global:admin"}};
  EXPECT_THAT(
      resolveAuthentication(config_),
      IsErrorWith(
          "[OpenIDConnect] section has no way to determine user scopes: must define RoleClaim, Scope, "
          "or a separate GroupToScopeMapping section"));
  config_.GroupToScopeMapping["g"] =
      GroupToScopeMapping{.Group = "g", .Provider = {}, .Scope = {"global:admin"}};
  EXPECT_OK(resolveAuthentication(config_));

  IdentityFederationConfig& ci = config_.IdentityFederation["ci"];
  ci.Audience = "wendry";
  ci.Subject = "repo:ci";
  EXPECT_THAT(
      resolveAuthentication(config_),
      IsErrorWith("[IdentityFederation \"ci\"] section has no way to determine user scopes: must define "
                  "RoleClaim, Scope, or a separate GroupToScopeMapping section for this provider"));
  config_.GroupToScopeMapping["ci-group"] =
      GroupToScopeMapping{.Group = "g", .Provider = {"ci"}, .Scope = {"global:admin"}};
  ASSERT_OK(resolveAuthentication(config_));
  EXPECT_EQ(config_.IdentityFederation.at("ci").GroupsClaim, "groups");
  EXPECT_EQ(config_.IdentityFederation.at("ci").TokenLifetime, Hours(1));

  config_.RoleToScopeMapping["x"] =
      RoleToScopeMapping{.Role = "r", .Provider = {"nobody"}, .Scope = {"global:admin"}};
  EXPECT_THAT(
      resolveAuthentication(config_),
      IsErrorWith("RoleToScopeMapping provider 'nobody' does not match any configured IdentityFederation "
                  "provider"));
}

// A failed secret-file lookup leaves the field as it was given, and clearing it lets the next
// check, RequireAuthForUI without OpenIDConnect, report its own error.
TEST_F(AuthenticationTest, MissingClientSecretFileKeepsItsResolvedPath) {
  config_.OpenIDConnect.ClientSecretFile = "/no/such/secret";
  EXPECT_THAT(resolveAuthentication(config_),
              IsErrorWith(HasSubstr("error resolving OpenIDConnect.ClientSecretFile: ")));
  EXPECT_EQ(config_.OpenIDConnect.ClientSecretFile, "/no/such/secret");
  config_.OpenIDConnect.ClientSecretFile.clear();
  config_.Authentication.RequireAuthForUI = true;
  EXPECT_THAT(resolveAuthentication(config_),
              IsErrorWith("Authentication.RequireAuthForUI requires OpenIDConnect to be configured"));
}

// An empty federation entry fails on its missing Audience, wrapped in a prefix, and the Bootstrap
// key is also checked inside resolveAuthentication.
TEST_F(AuthenticationTest, ChecksOfOtherSectionsAreWrapped) {
  config_.IdentityFederation["ci"] = {};
  const auto federation = resolveAuthentication(config_);
  EXPECT_THAT(federation,
              IsErrorWith("the Identity Federation configuration failed validation: "
                          "invalid Audience claim for provider 'ci': required Audience claim is missing"));
  config_.IdentityFederation.clear();
  config_.Bootstrap.PublicKey = "not a key";
  EXPECT_THAT(resolveAuthentication(config_),
              IsErrorWith(HasSubstr("Invalid Bootstrap.PublicKey setting: ")));
}

}  // namespace
}  // namespace config
