#include "auth/bootstrap/public_key.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include "base64/base64.hpp"
#include "core/testing/matchers.hpp"
#include "testsupport/testsupport.hpp"

namespace bootstrap {
namespace {

using ::core::testing::IsErrorWith;
using ::testing::Eq;
using ::testing::StartsWith;

// Keys made by the openssl command line tool in a fresh directory.
class DecodePublicKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("bootstrap-test-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    openssl({"genrsa", "-traditional", "-out", path("private.pem"), "1024"});
    openssl({"rsa", "-in", path("private.pem"), "-RSAPublicKey_out", "-out", path("pkcs1.pem")});
    openssl({"rsa", "-in", path("private.pem"), "-pubout", "-out", path("pkix.pem")});
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static std::string path(std::string_view name) { return (*dir_ / name).string(); }

  static std::string openssl(std::vector<std::string> args) {
    auto outcome = testsupport::RunProcess({.args = std::move(args), .program = "/usr/bin/openssl"});
    EXPECT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->status, 0) << outcome->err;
    return outcome->out;
  }

  static std::string read(std::string_view name) {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static std::filesystem::path* dir_;
};

std::filesystem::path* DecodePublicKeyTest::dir_ = nullptr;

std::string modulusHex(const RsaPublicKey& key) {
  BIGNUM* n = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
  char* hex = BN_bn2hex(n);
  std::string text(hex);
  OPENSSL_free(hex);
  BN_free(n);
  return text;
}

TEST_F(DecodePublicKeyTest, ReadsAPkcs1PublicKeyOnOneLineOrWrapped) {
  const std::string encoded = base64::Encode(read("pkcs1.pem"));
  std::string wrapped;
  for (std::size_t i = 0; i < encoded.size(); i += 64) {
    wrapped += encoded.substr(i, 64) + "\r\n";
  }
  const std::string want = openssl({"rsa", "-in", path("private.pem"), "-noout", "-modulus"});
  for (const std::string& text : {encoded, wrapped}) {
    auto key = DecodePublicKey(text);
    ASSERT_OK(key);
    EXPECT_EQ("Modulus=" + modulusHex(*key) + "\n", want);
  }
}

TEST_F(DecodePublicKeyTest, NamesWhatIsWrongWithOtherTexts) {
  EXPECT_THAT(DecodePublicKey(base64::Encode(read("private.pem"))),
              IsErrorWith(Eq("private key supplied instead of public key")));
  EXPECT_THAT(DecodePublicKey(base64::Encode(read("pkix.pem"))),
              IsErrorWith(StartsWith("x509: failed to parse public key")));
  EXPECT_THAT(DecodePublicKey(base64::Encode("no pem block here")), IsErrorWith(Eq("unable to decode public key")));
  EXPECT_THAT(DecodePublicKey("not base64!"),
              IsErrorWith(StartsWith("unable to base64 decode public key: illegal base64 data at input byte")));
}

}  // namespace
}  // namespace bootstrap
