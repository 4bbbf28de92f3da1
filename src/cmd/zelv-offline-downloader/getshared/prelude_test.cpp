/*
 * Tests RunGetPrelude against the real process-wide option values rather than a copy. The fixture
 * points TMPDIR at a directory of its own and sets a destination containing a ".." segment, a
 * server version and a base URL with trailing slashes. TearDown restores the saved option values,
 * unsets the proxy variables and restores TMPDIR. The tests cover check order and early exit, the
 * shared tree, a dry run's temporary destination and its removal, and refusals that leave the disk
 * untouched.
 */
#include "cmd/zelv-offline-downloader/getshared/prelude.hpp"

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/zelv-offline-downloader/getshared/options.hpp"
#include "core/testing/matchers.hpp"
#include "testsupport/files.hpp"

namespace cmd {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the prelude on the process-wide options with a destination, a server
// version and a temporary directory of the test's own, and puts everything back.
class Prelude : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dry-run directory is made below the system temporary directory, so this keeps it inside
    // a directory the test can inspect.
    ASSERT_EQ(::setenv("TMPDIR", tmp_.path().c_str(), 1), 0);
    // The ".." segment shows whether the prelude normalises the path.
    options_.destination = (work_.path() / "sub" / ".." / "dest").string();
    options_.server_version = "2026.11.0";
    // The trailing slashes show whether the prelude trimmed the URL.
    options_.base_url = "https://sync.example/mirror//";
  }
  void TearDown() override {
    // The whole struct is restored, which undoes every field the prelude or a test changed.
    options_ = saved_;
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("HTTPS_PROXY");
    if (saved_tmpdir_) {
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  const fs::path destination() const { return work_.path() / "dest"; }

  testsupport::TempDir work_;
  testsupport::TempDir tmp_;
  Options& options_ = GetOptions();
  // This is declared after options_ and copied at construction, so it snapshots the values before
  // SetUp changes them.
  const Options saved_ = GetOptions();
  const std::optional<std::string> saved_tmpdir_ =
      ::getenv("TMPDIR") == nullptr ? std::nullopt : std::optional<std::string>(::getenv("TMPDIR"));
};

TEST_F(Prelude, ChecksComeFirstInTheirOrder) {
  options_.outbound_proxy = "proxy:3128";
  // The second check fails, so the third is never reached and nothing after the checks runs, but
  // the trim has already happened.
  const auto run = RunGetPrelude({
      .trim_base_url = true,
      .checks = {FailWhen(false, "first"), FailWhen(true, "second"), FailWhen(true, "third")},
  });
  EXPECT_THAT(run, IsErrorWith("second"));
  EXPECT_EQ(options_.base_url, "https://sync.example/mirror") << "trimmed before the checks";
  EXPECT_EQ(::getenv("HTTP_PROXY"), nullptr);
  EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(Prelude, SetsUpTheSharedTree) {
  options_.outbound_proxy = "user:pw@proxy:3128";
  // The URL is not trimmed here, yet the expected distributions URL has a single slash before
  // "distros".
  const auto run = RunGetPrelude({.server_kind = manifest::KindCRAN});
  ASSERT_OK(run);
  EXPECT_EQ(options_.destination, destination().string()) << "absolute and normal";
  EXPECT_EQ(options_.base_url, "https://sync.example/mirror//") << "kept as given";
  EXPECT_EQ(run->distros_schema, "v2");
  EXPECT_EQ(run->distros_url, "https://sync.example/mirror/distros/v2/distros.json");
  EXPECT_STREQ(::getenv("HTTP_PROXY"), "user:pw@proxy:3128");
  EXPECT_STREQ(::getenv("HTTPS_PROXY"), "user:pw@proxy:3128");
  for (const char* name : {"distros", "sysreqs", "vulns"}) {
    // Each shared directory is made with mode 0700.
    EXPECT_EQ(testsupport::Mode(destination() / name), 0700U) << name;
  }
}

TEST_F(Prelude, DryRunWorksInATemporaryDestinationRemovedAfterTheRun) {
  options_.dry_run = true;
  {
    const auto run = RunGetPrelude({});
    ASSERT_OK(run);
    const fs::path temporary = options_.destination;
    EXPECT_EQ(temporary.parent_path(), tmp_.path());
    EXPECT_THAT(temporary.filename().string(), StartsWith("zelv-offline-downloader-dryrun"));
    EXPECT_TRUE(fs::is_directory(temporary / "sysreqs"));
  }
  // Removing the temporary destination leaves the fixture's temporary directory empty, and the
  // real destination was never made.
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  EXPECT_FALSE(fs::exists(destination()));
}

TEST_F(Prelude, RefusesWhatTheServerCannotReadBeforeTouchingTheDisk) {
  options_.server_version = "2025.11.0";
  EXPECT_THAT(RunGetPrelude({.server_kind = manifest::KindOpenVSX}),
              IsErrorWith(HasSubstr("is not compatible")));
  // Without a server-version check the distributions schema still refuses a newer server.
  options_.server_version = "2026.11.1";
  EXPECT_THAT(RunGetPrelude({}), IsErrorWith(HasSubstr("is newer than this utility")));
  options_.server_version = "2026.11.0";
  options_.base_url = "https://user:s3cret@[sync";
  // The expected message shows the password in the URL masked.
  EXPECT_THAT(RunGetPrelude({}), IsErrorWith("parse \"https://user:***@[sync\": missing ']' in host"));
  EXPECT_FALSE(fs::exists(destination()));
}

}  // namespace
}  // namespace cmd
