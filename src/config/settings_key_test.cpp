/*
 * Tests Configuration::SetupEncryption, which takes the settings key from the environment
 * variable, persistent storage or a legacy key file in the data directory, and EncryptValue, which
 * encrypts one prompted line. Storage is a FaultyStorage fake whose items map, put counter and
 * injectable get and put faults let each test check exactly what was written. Every test gets its
 * own empty data directory named after it, and the environment variable is cleared before and
 * after each test, so no key or file carries over from one test to the next.
 */
#include "config/settings_key.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "config/startup.hpp"
#include "core/testing/matchers.hpp"
#include "internal/faulty_storage.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::FaultyStorage;

// Storage directory and address of the key, matching kKeyDirectory and kKeyAddress, used to read
// the fake's items map directly.
const std::pair<std::string, std::string> kKeyItem{"encryption", "halvern-wy.key"};
// Two 1024-hex-digit keys that differ, so a test can tell which source won by comparing HexString.
const std::string kEnvKey(1024, 'a');
const std::string kLegacyKey(1024, 'b');

class SetupEncryptionTest : public ::testing::Test {
 protected:
  // Also called by hand inside a loop to reset the directory and the variable between cases, so it
  // must stay repeatable.
  void SetUp() override {
    ::unsetenv("WENDRY_ENCRYPTION_KEY");
    dir_ = fs::path(::testing::TempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Removing first clears files left by an earlier run of the same test or by an earlier loop
    // case.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config_.Server.DataDir = dir_.string();
  }
  void TearDown() override { ::unsetenv("WENDRY_ENCRYPTION_KEY"); }

  // Writes the old-style key file at the data-directory root, where setup finds and migrates it.
  fs::path writeLegacyKey() {
    const fs::path path = dir_ / "halvern-wy.key";
    std::ofstream(path) << kLegacyKey;
    return path;
  }

  fs::path dir_;
  Configuration config_ = NewDefaultConfiguration();
};

TEST_F(SetupEncryptionTest, MakesAndStoresAKeyThenFindsItAgain) {
  FaultyStorage storage;
  // true means a key was created, and the stored value must be exactly 1024 lowercase hex digits.
  EXPECT_THAT(config_.SetupEncryption(storage), IsOkAndHolds(true));
  EXPECT_EQ(config_.KeySource().Location(), KeyLocationType::kPersistentStorage);
  EXPECT_THAT(storage.items.at(kKeyItem), MatchesRegex("[0-9a-f]{1024}"));

  Configuration second = NewDefaultConfiguration();
  second.Server.DataDir = dir_.string();
  // A second configuration on the same storage reports false and gets the same key; a put count of
  // 1 proves the key was not written again.
  EXPECT_THAT(second.SetupEncryption(storage), IsOkAndHolds(false));
  EXPECT_EQ(second.KeySource().Value()->Fingerprint(), config_.KeySource().Value()->Fingerprint());
  EXPECT_EQ(storage.puts, 1);
}

TEST_F(SetupEncryptionTest, EnvironmentKeyTakesPrecedence) {
  FaultyStorage storage;
  // Storage already holds a different key, so the variable must override it and the warning must
  // mention both.
  storage.items[kKeyItem] = kLegacyKey;
  ::setenv("WENDRY_ENCRYPTION_KEY", kEnvKey.c_str(), 1);
  slog::testing::CaptureLog log;
  EXPECT_THAT(config_.SetupEncryption(storage), IsOkAndHolds(false));
  EXPECT_EQ(config_.KeySource().Location(), KeyLocationType::kEnvironmentVariable);
  EXPECT_EQ(config_.KeySource().Value()->HexString(), kEnvKey);
  EXPECT_THAT(log.Lines(), Contains(StartsWith("WARN The encryption key environment variable is set, and a key file "
                                               "exists on persistent storage.")));

  ::setenv("WENDRY_ENCRYPTION_KEY", "not a key", 1);
  // A variable that is not a valid key fails setup and leaves no key, instead of falling back to
  // the stored one.
  Configuration bad = NewDefaultConfiguration();
  bad.Server.DataDir = dir_.string();
  EXPECT_THAT(bad.SetupEncryption(storage),
              IsErrorWith(StartsWith("Could not initialize encryption key from the non-empty WENDRY_ENCRYPTION_KEY "
                                     "environment variable: ")));
  EXPECT_EQ(bad.KeySource().Value(), nullptr);
}

TEST_F(SetupEncryptionTest, MigratesALegacyKeyFileAndBacksItUpForTheOwnerOnly) {
  const fs::path legacy = writeLegacyKey();
  // Starting at mode 0644 checks that the backup is narrowed to owner read and write rather than
  // keeping the old mode.
  fs::permissions(legacy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  FaultyStorage storage;
  slog::testing::CaptureLog log;
  EXPECT_THAT(config_.SetupEncryption(storage), IsOkAndHolds(false));
  EXPECT_EQ(storage.items.at(kKeyItem), kLegacyKey);
  EXPECT_EQ(config_.KeySource().Value()->HexString(), kLegacyKey);
  EXPECT_FALSE(fs::exists(legacy));
  std::vector<fs::path> backups;
  // Only the backup may remain: the legacy file must be gone and no other file created.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    backups.push_back(entry.path());
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_THAT(backups[0].filename().string(), MatchesRegex(R"(halvern-wy\.key\.bak\.[0-9]+)"));
  EXPECT_EQ(fs::status(backups[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(log.Lines(), Contains(HasSubstr("delete the backup")));
}

TEST_F(SetupEncryptionTest, StorageFaultsNeverReplaceTheStoredKey) {
  // Each case injects one storage fault; in every case setup must fail, write nothing, leave no
  // key and keep any legacy file.
  struct Case {
    std::string name;
    bool legacy_file;
    bool env_key;
    bool get_fails;
    bool put_fails;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"get fails with a legacy file", true, false, true, false,
       "Could not look up the encryption key in persistent storage: storage offline"},
      {"get fails with the environment key", false, true, true, false,
       "Could not look up the encryption key in persistent storage: storage offline"},
      {"get fails alone", false, false, true, false, "Could not initialize encryption key. storage offline"},
      {"put fails while migrating", true, false, false, true,
       "Could not migrate the encryption key file to persistent storage: storage offline"},
  };
  slog::testing::CaptureLog log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the directory and variable, since the fixture runs SetUp only once per test.
    SetUp();
    const fs::path legacy = c.legacy_file ? writeLegacyKey() : fs::path();
    if (c.env_key) {
      ::setenv("WENDRY_ENCRYPTION_KEY", kEnvKey.c_str(), 1);
    }
    FaultyStorage storage;
    if (c.get_fails) {
      storage.getFault = core::Error("storage offline");
    }
    if (c.put_fails) {
      storage.putFault = core::Error("storage offline");
    }
    Configuration config = NewDefaultConfiguration();
    config.Server.DataDir = dir_.string();
    EXPECT_THAT(config.SetupEncryption(storage), IsErrorWith(c.error));
    EXPECT_TRUE(storage.items.empty());
    // The single put is the attempted migration; every other case fails before reaching a put.
    EXPECT_EQ(storage.puts, c.put_fails ? 1 : 0);
    EXPECT_EQ(config.KeySource().Value(), nullptr);
    if (c.legacy_file) {
      EXPECT_TRUE(fs::exists(legacy));
    }
  }

  // A key already in storage stays, and the legacy file is left alone.
  SetUp();
  // A legacy file plus a stored key: the stored key wins, nothing is put, and the file is neither
  // migrated nor removed.
  const fs::path legacy = writeLegacyKey();
  FaultyStorage storage;
  storage.items[kKeyItem] = kEnvKey;
  EXPECT_THAT(config_.SetupEncryption(storage), IsOkAndHolds(false));
  EXPECT_EQ(storage.items.at(kKeyItem), kEnvKey);
  EXPECT_EQ(storage.puts, 0);
  EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(SetupEncryptionTest, EncryptValueReadsOneLineAndWritesItsPayload) {
  FaultyStorage storage;
  ASSERT_OK(config_.SetupEncryption(storage));
  // The prompt streams are global, so they are restored before any ASSERT; a failure then cannot
  // leave them pointing at destroyed locals.
  const PromptStreams saved = Prompt();
  for (const std::string input : {"secret\r\nnext line\n", "secret"}) {
    std::istringstream in(input);
    std::ostringstream out;
    Prompt() = PromptStreams{&in, &out};
    const core::Status status = config_.EncryptValue();
    Prompt() = saved;
    ASSERT_OK(status);
    const std::string written = out.str();
    // The output must be the encrypted payload followed by exactly one newline, at the very end.
    ASSERT_TRUE(written.ends_with('\n'));
    EXPECT_EQ(written.find('\n'), written.size() - 1);
    // Expected plaintext is the text before the first newline; with no newline, find returns npos
    // and substr keeps the whole input.
    const std::string plain = input.substr(0, input.find('\n'));
    EXPECT_THAT(config_.KeySource().Value()->DecryptBytes(written.substr(0, written.size() - 1)),
                IsOkAndHolds(plain));
  }
}

}  // namespace
}  // namespace config
