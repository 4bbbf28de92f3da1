#include "auth/bootstrap/public_key.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "base64/base64.hpp"

namespace bootstrap {
namespace {

struct Freed {
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(OSSL_DECODER_CTX* ctx) const { OSSL_DECODER_CTX_free(ctx); }
  void operator()(unsigned char* data) const { OPENSSL_free(data); }
  void operator()(char* text) const { OPENSSL_free(text); }
};

// The DER bytes of the first PEM block in the text.
std::optional<std::string> firstPemBlock(std::string_view text) {
  const std::unique_ptr<BIO, Freed> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  const bool found = bio && PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1;
  const std::unique_ptr<char, Freed> owned_name(name), owned_header(header);
  const std::unique_ptr<unsigned char, Freed> owned_data(data);
  ERR_clear_error();
  if (!found) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// PKCS #1 writes an RSA key as a DER SEQUENCE of INTEGERs only: two for a public
// key, nine or more for a private one. The element count of such a sequence;
// nullopt for any other shape (a SubjectPublicKeyInfo, for one).
std::optional<int> integerSequenceLength(std::string_view der) {
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* next = start;
  ASN1_SEQUENCE_ANY* sequence = d2i_ASN1_SEQUENCE_ANY(nullptr, &next, static_cast<long>(der.size()));
  ERR_clear_error();
  if (sequence == nullptr) {
    return std::nullopt;
  }
  const int count = sk_ASN1_TYPE_num(sequence);
  bool integers = next == start + der.size();
  for (int i = 0; i < count && integers; ++i) {
    integers = ASN1_TYPE_get(sk_ASN1_TYPE_value(sequence, i)) == V_ASN1_INTEGER;
  }
  sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
  return integers ? std::optional<int>(count) : std::nullopt;
}

// An RSA key of the selection (public key or key pair) from DER bytes.
std::shared_ptr<EVP_PKEY> decodePkcs1(std::string_view der, int selection) {
  EVP_PKEY* key = nullptr;
  const std::unique_ptr<OSSL_DECODER_CTX, Freed> ctx(
      OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA", selection, nullptr, nullptr));
  auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  std::size_t left = der.size();
  const bool decoded = ctx && OSSL_DECODER_from_data(ctx.get(), &bytes, &left) == 1 && left == 0;
  ERR_clear_error();
  if (!decoded) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

}  // namespace

core::Result<RsaPublicKey> DecodePublicKey(std::string_view text) {
  auto pem = base64::Decode(text);
  if (!pem) {
    return core::fail(core::wrapf(pem.error(), "unable to base64 decode public key: {}", pem.error()));
  }
  const std::optional<std::string> der = firstPemBlock(*pem);
  if (!der) {
    return core::fail("unable to decode public key");
  }
  const std::optional<int> integers = integerSequenceLength(*der);
  if (integers == 2) {
    if (auto key = decodePkcs1(*der, EVP_PKEY_PUBLIC_KEY)) {
      return RsaPublicKey(std::move(key));
    }
  }
  if (integers >= 9 && decodePkcs1(*der, EVP_PKEY_KEYPAIR)) {
    return core::fail("private key supplied instead of public key");
  }
  return core::fail("x509: failed to parse public key: not a PKCS #1 RSA public key");
}

}  // namespace bootstrap
