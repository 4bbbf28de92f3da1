// Payloads cross-checked with independent implementations of the two ciphers:
// PyNaCl's SecretBox and the cryptography package's AESGCM (Debian's
// python3-nacl and python3-cryptography), sealed on one side, opened on the other.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/testing/matchers.hpp"
#include "hvkey/crypt/key.hpp"
#include "internal/fips.hpp"
#include "internal/test_keys.hpp"
#include "module_source_dir.hpp"
#include "testsupport/testsupport.hpp"

namespace hvkey::crypt {
namespace {

using ::core::testing::IsError;
using ::core::testing::IsOkAndHolds;
using testing::cipherKeyHex;
using testing::hexText;
using testing::keyBytes;

// What the oracle prints for the operation, without the line end.
std::string oracle(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(ZELV_MODULE_SOURCE_DIR) + "/testdata/cipher_oracle.py");
  auto outcome = testsupport::RunProcess({.args = std::move(args), .program = "/usr/bin/python3"});
  EXPECT_TRUE(outcome.has_value());
  if (!outcome) {
    return {};
  }
  EXPECT_EQ(outcome->status, 0) << outcome->err;
  std::string out = outcome->out;
  if (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

class CrossCheckTest : public ::testing::Test {
 protected:
  const std::string bytes_ = keyBytes(11);
  const std::shared_ptr<const Key> key_ = *NewKeyFromBytes(hexText(bytes_));
  const std::string cipher_key_ = cipherKeyHex(bytes_);
  const std::string plain_ = std::string("s3cr\xc3\xa9t\0value", 12);
};

TEST_F(CrossCheckTest, SecretboxBothWays) {
  ScopedFipsMode mode(false);
  auto ours = key_->EncryptBytes(plain_);
  ASSERT_OK(ours);
  EXPECT_EQ(oracle({"open-secretbox", cipher_key_, *ours}), hexText(plain_));

  // Theirs, including nonces whose first byte reads as a version byte.
  for (const std::string first : {"", "1", "2", "200"}) {
    std::vector<std::string> args = {"seal-secretbox", cipher_key_, hexText(plain_)};
    if (!first.empty()) {
      args.push_back(first);
    }
    EXPECT_THAT(key_->DecryptBytes(oracle(args)), IsOkAndHolds(plain_)) << first;
  }
}

TEST_F(CrossCheckTest, AESBothWaysInEitherMode) {
  for (const bool fips : {false, true}) {
    ScopedFipsMode mode(fips);
    auto ours = key_->EncryptBytes(plain_);
    ASSERT_OK(ours);
    EXPECT_EQ(oracle({"open-aes", cipher_key_, *(fips ? ours : key_->EncryptBytesFIPS(plain_))}), hexText(plain_));
    EXPECT_THAT(key_->DecryptBytes(oracle({"seal-aes", cipher_key_, hexText(plain_)})), IsOkAndHolds(plain_));
  }
}

TEST_F(CrossCheckTest, PayloadsOfAnotherKeyFail) {
  const std::string other = cipherKeyHex(keyBytes(12));
  EXPECT_THAT(key_->DecryptBytes(oracle({"seal-secretbox", other, hexText(plain_)})), IsError(ErrDecryptionFailed));
  EXPECT_THAT(key_->DecryptBytes(oracle({"seal-aes", other, hexText(plain_)})), IsError(ErrDecryptionFailed));
}

}  // namespace
}  // namespace hvkey::crypt
