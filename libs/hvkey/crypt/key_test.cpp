#include "hvkey/crypt/key.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base64/base64.hpp"
#include "core/testing/matchers.hpp"
#include "internal/fips.hpp"
#include "internal/test_keys.hpp"

namespace hvkey::crypt {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsErrorWith;
using ::core::testing::IsOkAndHolds;
using ::testing::AllOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::hexText;
using testing::keyBytes;

std::shared_ptr<const Key> mustKey(unsigned seed) {
  auto key = NewKeyFromBytes(hexText(keyBytes(seed)));
  EXPECT_TRUE(key.has_value());
  return *key;
}

TEST(NewKeyTest, HexAndBase64OfTheSameBytesGiveTheSameKey) {
  const std::string bytes = keyBytes(1);
  auto from_hex = NewKeyFromBytes(hexText(bytes, /*upper=*/true));
  auto from_base64 = NewKeyFromBytes(base64::Encode(bytes));
  std::istringstream stream(base64::Encode(bytes));
  auto from_reader = NewKeyFromReader(stream);
  ASSERT_OK(from_hex);
  ASSERT_OK(from_base64);
  ASSERT_OK(from_reader);
  EXPECT_EQ((*from_hex)->HexString(), hexText(bytes));
  EXPECT_EQ((*from_base64)->HexString(), hexText(bytes));
  EXPECT_EQ((*from_hex)->Fingerprint(), (*from_base64)->Fingerprint());
  EXPECT_EQ((*from_reader)->Fingerprint(), (*from_hex)->Fingerprint());
  EXPECT_THAT((*from_hex)->Fingerprint(), ::testing::MatchesRegex("[0-9a-f]{64}"));
  EXPECT_TRUE((*from_hex)->Equals(**from_base64));
  EXPECT_NE(mustKey(2)->Fingerprint(), (*from_hex)->Fingerprint());
}

TEST(NewKeyTest, RefusesTextsThatAreNotExactly512BytesOfKey) {
  const std::string hex = hexText(keyBytes(1));
  const std::string garbage = std::string(400, 'x') + "secret-ish";
  const struct {
    std::string text;
    ::testing::Matcher<std::string> message;
  } cases[] = {
      {hex.substr(0, 1022), Eq(ErrKeySize.message())},
      {hex.substr(0, 383), Eq(ErrKeySize.message())},
      {hex + "\n", Eq(ErrKeySize.message())},  // falls through to base64: 768 bytes
      {base64::Encode(keyBytes(1).substr(0, 500)), Eq(ErrKeySize.message())},
      {garbage, Eq("failed to decode secret: invalid hexadecimal character at offset 0")},
      {hex.substr(0, 1023), Eq("failed to decode secret: odd length hexadecimal text")},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(NewKeyFromBytes(c.text), IsErrorWith(c.message)) << c.text.size();
  }
  // The fault is placed, never quoted.
  EXPECT_THAT(NewKeyFromBytes(hex.substr(0, 500) + "!?" + hex.substr(502)),
              IsErrorWith(AllOf(HasSubstr("offset 500"), Not(HasSubstr("!?")))));
}

class CipherTest : public ::testing::TestWithParam<bool> {};

TEST_P(CipherTest, RoundTripsInBothModes) {
  ScopedFipsMode mode(GetParam());
  const auto key = mustKey(3);
  for (const std::string& plain : {std::string(), std::string("p@ss word"), std::string(100000, 'z')}) {
    auto payload = key->EncryptBytes(plain);
    ASSERT_OK(payload);
    EXPECT_THAT(key->DecryptBytes(*payload), IsOkAndHolds(plain));
    auto again = key->EncryptBytes(plain);
    ASSERT_OK(again);
    EXPECT_NE(*payload, *again);  // fresh nonces
  }
  auto aes = key->EncryptBytesFIPS("value");
  ASSERT_OK(aes);
  EXPECT_EQ(base64::Decode(*aes)->front(), '\x02');
  EXPECT_THAT(key->DecryptBytes(*aes), IsOkAndHolds(std::string("value")));
}

TEST_P(CipherTest, RefusesForeignShortAndMalformedPayloads) {
  ScopedFipsMode mode(GetParam());
  auto payload = mustKey(4)->EncryptBytes("value");
  ASSERT_OK(payload);
  EXPECT_THAT(mustKey(5)->DecryptBytes(*payload), IsError(ErrDecryptionFailed));
  EXPECT_THAT(mustKey(5)->DecryptBytes("not base64!"), IsErrorWith(HasSubstr("invalid decryption payload: ")));
  for (const std::string& bytes : {std::string(), std::string(1, '\x01'), std::string(1, '\x02'),
                                   std::string("\x02" "0123456789abcdefghijklmnopq"), std::string(39, '\x07')}) {
    const auto result = mustKey(5)->DecryptBytes(base64::Encode(bytes));
    if (GetParam() && !bytes.empty() && bytes.front() != '\x02') {
      EXPECT_THAT(result, IsError(ErrNonAESInFIPS)) << bytes.size();
    } else {
      EXPECT_THAT(result, IsError(ErrPayloadTooShort)) << bytes.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CipherTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FIPS" : "Default"; });

TEST(CipherModeTest, SecretboxPayloadsAreRefusedInFIPSMode) {
  const auto key = mustKey(6);
  auto secretbox = [&] {
    ScopedFipsMode off(false);
    return key->EncryptBytes("value");
  }();
  ASSERT_OK(secretbox);
  ScopedFipsMode on(true);
  // The random nonce may begin with the AES version byte; then the tag fails instead.
  EXPECT_THAT(key->DecryptBytes(*secretbox),
              ::testing::AnyOf(IsError(ErrNonAESInFIPS), IsError(ErrDecryptionFailed)));
}

}  // namespace
}  // namespace hvkey::crypt
