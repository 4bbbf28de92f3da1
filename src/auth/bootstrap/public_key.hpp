#pragma once

#include <memory>
#include <string_view>

#include <openssl/evp.h>

#include "core/error.hpp"

namespace bootstrap {

// An RSA public key that verifies bootstrap requests and encrypts responses.
class RsaPublicKey {
 public:
  explicit RsaPublicKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}

  const EVP_PKEY* get() const { return key_.get(); }

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// The key of the Bootstrap.PublicKey setting: standard base64 (line breaks
// ignored) of a PEM block, of whatever type label, holding a PKCS #1 RSA public
// key. Fails with "unable to base64 decode public key: ...", "unable to decode
// public key" (no PEM block), "private key supplied instead of public key" (a
// PKCS #1 RSA private key), or the PKCS #1 parser's failure.
core::Result<RsaPublicKey> DecodePublicKey(std::string_view text);

}  // namespace bootstrap
