/*
 * Tests EncryptedString, a configuration value that may hold an encrypted payload, and
 * locateEncryptedStrings, which stamps each such value with its setting path. Keys come from
 * makeKey and values from secret, which unmarshals stored text and sets Location. TryDecrypt and
 * TryRotate are then run against payloads encrypted in the test, plain text and empty text.
 * CaptureLog records the notices each call logs, so the tests check both results and log lines.
 */
#include "config/encrypted_string.hpp"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/configuration.hpp"
#include "core/testing/matchers.hpp"
#include "internal/descriptors.hpp"
#include "internal/locate.hpp"
#include "slog/testing/capture.hpp"

namespace config {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Builds a key from 1024 copies of one character, so distinct characters give distinct keys and
// the same character gives equal key bytes.
std::shared_ptr<const hvkey::crypt::Key> makeKey(char digit) {
  auto key = hvkey::crypt::NewKeyFromBytes(std::string(1024, digit));
  EXPECT_TRUE(key.has_value());
  return *key;
}

// Location defaults to empty, the case in which a notice names no setting.
EncryptedString secret(std::string_view text, std::string location = {}) {
  EncryptedString value;
  EXPECT_TRUE(value.UnmarshalText(text).has_value());
  value.Location = std::move(location);
  return value;
}

TEST(EncryptedStringTest, DecryptsPayloadsAndPassesPlainTextOnWithOneNotice) {
  const auto key = makeKey('a');
  auto payload = key->EncryptBytes("hunter2");
  ASSERT_OK(payload);
  slog::testing::CaptureLog log;
  EXPECT_EQ(secret(*payload, "Postgres.Password").TryDecrypt(key.get()), "hunter2");
  EXPECT_THAT(log.Lines(), IsEmpty());

  const EncryptedString plain = secret("plain text", "Manifest.Password");
  // Two calls on the same value that cannot be decrypted give only one notice between them, which
  // the size check of 1 below confirms.
  EXPECT_EQ(plain.TryDecrypt(key.get()), "plain text");
  EXPECT_EQ(plain.TryDecrypt(key.get()), "plain text");
  ASSERT_THAT(log.Lines(), SizeIs(1));
  EXPECT_THAT(log.Lines()[0], HasSubstr("WARN A sensitive setting could not be decrypted"));
  EXPECT_THAT(log.Lines()[0], HasSubstr(std::string(kEncryptionGuideURL) + " setting=Manifest.Password"));

  // Without a place, the notice repeats and names nothing; with DisableNotice it is silent.
  EXPECT_EQ(secret("plain").TryDecrypt(key.get()), "plain");
  EXPECT_EQ(secret("plain").TryDecrypt(key.get()), "plain");
  EncryptedString quiet = secret("plain", "Proxy.Password");
  quiet.DisableNotice = true;
  EXPECT_EQ(quiet.TryDecrypt(key.get()), "plain");
  // Three lines: the located notice above, one from each of the two unlocated values, and none
  // from quiet.
  ASSERT_THAT(log.Lines(), SizeIs(3));
  EXPECT_THAT(log.Lines()[2], ::testing::EndsWith(kEncryptionGuideURL));
}

TEST(EncryptedStringTest, WithoutKeyTheStoredTextStands) {
  slog::testing::CaptureLog log;
  // With a null key no decryption is tried, and the stored text comes back with no notice. Empty
  // text also comes back as is, with no notice, even when a key is given.
  EXPECT_EQ(secret("anything", "SMTP.Password").TryDecrypt(nullptr), "anything");
  EXPECT_EQ(secret("").TryDecrypt(makeKey('b').get()), "");
  EXPECT_THAT(log.Lines(), IsEmpty());
  EXPECT_FALSE(secret("").IsSet());
  // String() masks any set value rather than showing it.
  EXPECT_EQ(secret("x").String(), "***");
}

TEST(EncryptedStringTest, RotationReencryptsOnlyWhatTheOldKeyOpens) {
  const auto previous = makeKey('c');
  const auto next = makeKey('d');
  auto payload = previous->EncryptBytes("s3cret");
  ASSERT_OK(payload);

  // The payload opens with previous, so it is re-encrypted under next and changed is set;
  // decrypting the result with next must give back the original text.
  auto rotated = secret(*payload).TryRotate(previous.get(), next.get());
  ASSERT_OK(rotated);
  EXPECT_TRUE(rotated->changed);
  EXPECT_THAT(next->DecryptBytes(rotated->payload), ::core::testing::IsOkAndHolds(std::string("s3cret")));

  // Text that previous cannot open, and empty text, are left alone: changed stays false and no new
  // payload is produced.
  for (const std::string_view stored : {std::string_view("plain"), std::string_view()}) {
    auto unchanged = secret(stored).TryRotate(previous.get(), next.get());
    ASSERT_OK(unchanged);
    EXPECT_FALSE(unchanged->changed);
    EXPECT_EQ(unchanged->payload, "");
  }
  EXPECT_THAT(secret(*payload).TryRotate(nullptr, next.get()),
              IsErrorWith(Eq("both keys must be initialized when rotating encrypted values")));

  slog::testing::CaptureLog log;
  // The two keys are separate objects built from the same character, so the warning is set off by
  // equal key bytes, not by passing the same object; rotation still succeeds.
  ASSERT_OK(secret("plain").TryRotate(previous.get(), makeKey('c').get()));
  EXPECT_THAT(log.Lines(), ElementsAre("WARN Attempting to rotate an encrypted value with the same key"));
}

TEST(LocateEncryptedStringsTest, NamesEverySecretOfTheConfiguration) {
  Configuration config = NewDefaultConfiguration();
  // Fills each EncryptedString's Location with its dotted setting path, section name then field
  // name.
  locateEncryptedStrings(configurationDesc(), &config);
  EXPECT_EQ(config.Manifest.Password.Location, "Manifest.Password");
  EXPECT_EQ(config.OpenIDConnect.ClientSecret.Location, "OpenIDConnect.ClientSecret");
  EXPECT_EQ(config.Postgres.Password.Location, "Postgres.Password");
  EXPECT_EQ(config.Postgres.UsageDataPassword.Location, "Postgres.UsageDataPassword");
  EXPECT_EQ(config.Postgres.AzureClientSecret.Location, "Postgres.AzureClientSecret");
  EXPECT_EQ(config.Proxy.Password.Location, "Proxy.Password");
  EXPECT_EQ(config.SMTP.Password.Location, "SMTP.Password");
}

struct Credentials {
  EncryptedString Token;
};
struct Vault : Credentials {
  EncryptedString Secret;
};
struct Secrets {
  Vault Main;
  std::map<std::string, Vault> Named;
};

TEST(LocateEncryptedStringsTest, KeyedSubsectionsAndEmbeddedStructures) {
  static const gcfgenv::StructDesc credentials =
      gcfgenv::Struct<Credentials>("Credentials", {gcfgenv::Field<&Credentials::Token>("Token")});
  static const gcfgenv::StructDesc vault = gcfgenv::Struct<Vault>(
      "Vault", {gcfgenv::Embedded<Vault, Credentials>("Credentials", credentials),
                gcfgenv::Field<&Vault::Secret>("Secret")});
  static const gcfgenv::RecordDesc desc = gcfgenv::Record<Secrets>({
      gcfgenv::Section<&Secrets::Main>("Main", vault),
      gcfgenv::Subsections<&Secrets::Named>("Named", vault),
  });
  Secrets secrets;
  // The keyed entry is created before the walk so there is a value to name; its path puts the key
  // in brackets and quotes.
  secrets.Named["east"] = {};
  locateEncryptedStrings(desc, &secrets);
  EXPECT_EQ(secrets.Main.Secret.Location, "Main.Secret");
  EXPECT_EQ(secrets.Main.Token.Location, "Credentials.Token");  // a nested structure leads with its own name
  EXPECT_EQ(secrets.Named.at("east").Secret.Location, R"(Named["east"].Secret)");
}

}  // namespace
}  // namespace config
