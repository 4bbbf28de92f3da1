#include "hvkey/crypt/key.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include <openssl/evp.h>
#include <sodium.h>

#include "base64/base64.hpp"
#include "internal/fips.hpp"
#include "internal/mask.hpp"

namespace hvkey::crypt {

const core::Error ErrKeySize("Encryption keys must be 512 bytes when decoded");
const core::Error ErrPayloadTooShort("Payload is too short to be encrypted");
const core::Error ErrDecryptionFailed("Decryption failed");
const core::Error ErrNonAESInFIPS("Non-AES algorithms cannot be used when running in FIPS mode");

namespace {

constexpr std::size_t kMinTextSize = 384;
constexpr std::size_t kCipherKeySize = 32;

constexpr std::uint8_t kSecretboxVersion = 1;
constexpr std::uint8_t kAESVersion = 2;
constexpr std::size_t kAESNonceSize = 12;
constexpr std::size_t kAESTagSize = 16;
constexpr std::size_t kAESMinSize = 1 + kAESNonceSize + kAESTagSize;
constexpr std::size_t kSecretboxMinSize = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

static_assert(crypto_secretbox_KEYBYTES == kCipherKeySize);

// libsodium is ready (its random source seeded) once this has run.
void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) {
    std::fprintf(stderr, "crypt: libsodium cannot start\n");
    std::abort();
  }
}

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytesOf(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// A buffer of key bytes that is wiped when it goes.
class SecretBytes {
 public:
  explicit SecretBytes(std::size_t size) : bytes_(size, '\0') {}
  explicit SecretBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  ~SecretBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::string& bytes() { return bytes_; }

  // Takes over other bytes, wiping the ones held so far.
  void replace(std::string bytes) {
    sodium_memzero(bytes_.data(), bytes_.size());
    bytes_ = std::move(bytes);
  }

 private:
  std::string bytes_;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal digits of either case to bytes; a fault names its position or kind
// only, since the text is key material.
core::Status decodeHex(std::string_view text, std::string& bytes) {
  bytes.assign(text.size() / 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) {
      return core::fail("invalid hexadecimal character at offset {}", i);
    }
    if (i / 2 < bytes.size()) {
      bytes[i / 2] = static_cast<char>(bytes[i / 2] << 4 | digit);
    }
  }
  if (text.size() % 2 != 0) {
    return core::fail("odd length hexadecimal text");
  }
  return {};
}

std::string randomBytes(std::size_t size) {
  ensureSodium();
  std::string bytes(size, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

struct CipherContext {
  CipherContext() : ctx(EVP_CIPHER_CTX_new()) {}
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  EVP_CIPHER_CTX* ctx;
};

core::Error openSSLFailure(std::string_view step) { return core::errorf("AES-256-GCM {} failed", step); }

}  // namespace

Key::~Key() { sodium_memzero(masked_.data(), masked_.size()); }

std::string_view Key::cipherKey() const {
  return {reinterpret_cast<const char*>(masked_.data()), kCipherKeySize};
}

std::string Key::HexString() const {
  SecretBytes plain(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    plain.bytes()[i] = static_cast<char>(masked_[i] ^ kKeyMask[i % kKeyMask.size()]);
  }
  std::string hex(kSize * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytesOf(plain.bytes()), kSize);
  hex.pop_back();
  return hex;
}

std::string Key::Fingerprint() const {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), masked_.data(), masked_.size());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();
  return hex;
}

bool Key::Equals(const Key& other) const {
  return sodium_memcmp(masked_.data(), other.masked_.data(), kSize) == 0;
}

core::Result<std::string> Key::EncryptBytes(std::string_view plain) const {
  if (fipsMode()) {
    return EncryptBytesFIPS(plain);
  }
  std::string payload = randomBytes(crypto_secretbox_NONCEBYTES);
  payload.resize(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  unsigned char* nonce = bytesOf(payload);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, bytesOf(plain), plain.size(), nonce,
                        bytesOf(cipherKey()));
  return base64::Encode(payload);
}

core::Result<std::string> Key::EncryptBytesFIPS(std::string_view plain) const {
  std::string payload(1, static_cast<char>(kAESVersion));
  payload += randomBytes(kAESNonceSize);
  payload.resize(1 + kAESNonceSize + plain.size() + kAESTagSize);
  unsigned char* nonce = bytesOf(payload) + 1;
  unsigned char* sealed = nonce + kAESNonceSize;
  CipherContext cipher;
  int written = 0;
  if (cipher.ctx == nullptr ||
      EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, bytesOf(cipherKey()), nonce) != 1) {
    return core::fail(openSSLFailure("setup"));
  }
  if (!plain.empty() &&
      EVP_EncryptUpdate(cipher.ctx, sealed, &written, bytesOf(plain), static_cast<int>(plain.size())) != 1) {
    return core::fail(openSSLFailure("encryption"));
  }
  int final_written = 0;
  if (EVP_EncryptFinal_ex(cipher.ctx, sealed + written, &final_written) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, kAESTagSize, sealed + plain.size()) != 1) {
    return core::fail(openSSLFailure("encryption"));
  }
  return base64::Encode(payload);
}

namespace {

core::Result<std::string> openAES(std::string_view cipher_key, std::string_view payload) {
  if (payload.size() < kAESMinSize) {
    return core::fail(ErrPayloadTooShort);
  }
  const auto* nonce = bytesOf(payload) + 1;
  const std::string_view sealed = payload.substr(1 + kAESNonceSize, payload.size() - kAESMinSize);
  std::string tag(payload.substr(payload.size() - kAESTagSize));
  std::string plain(sealed.size(), '\0');
  CipherContext cipher;
  int written = 0;
  int final_written = 0;
  if (cipher.ctx == nullptr ||
      EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, bytesOf(cipher_key), nonce) != 1) {
    return core::fail(openSSLFailure("setup"));
  }
  if ((!sealed.empty() && EVP_DecryptUpdate(cipher.ctx, bytesOf(plain), &written, bytesOf(sealed),
                                            static_cast<int>(sealed.size())) != 1) ||
      EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, kAESTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(cipher.ctx, bytesOf(plain) + written, &final_written) != 1) {
    sodium_memzero(plain.data(), plain.size());
    return core::fail(ErrDecryptionFailed);
  }
  return plain;
}

core::Result<std::string> openSecretbox(std::string_view cipher_key, std::string_view payload) {
  if (payload.size() < kSecretboxMinSize) {
    return core::fail(ErrPayloadTooShort);
  }
  ensureSodium();
  const auto* nonce = bytesOf(payload);
  const std::string_view box = payload.substr(crypto_secretbox_NONCEBYTES);
  std::string plain(box.size() - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(bytesOf(plain), bytesOf(box), box.size(), nonce, bytesOf(cipher_key)) != 0) {
    return core::fail(ErrDecryptionFailed);
  }
  return plain;
}

}  // namespace

core::Result<std::string> Key::DecryptBytes(std::string_view payload_text) const {
  auto decoded = base64::Decode(payload_text);
  if (!decoded) {
    return core::fail(core::wrapf(decoded.error(), "invalid decryption payload: {}", decoded.error()));
  }
  const std::string_view payload = *decoded;
  if (payload.empty()) {
    return core::fail(ErrPayloadTooShort);
  }
  const auto version = static_cast<std::uint8_t>(payload.front());
  const bool fips = fipsMode();
  if (fips && version != kAESVersion) {
    return core::fail(ErrNonAESInFIPS);
  }
  // A secretbox payload starts with a random nonce, whose first byte may look
  // like a version: outside FIPS mode a failed versioned reading falls back to it.
  if (version == kSecretboxVersion) {
    if (auto plain = openSecretbox(cipherKey(), payload.substr(1)); plain || fips) {
      return plain;
    }
  } else if (version == kAESVersion) {
    if (auto plain = openAES(cipherKey(), payload); plain || fips) {
      return plain;
    }
  }
  return openSecretbox(cipherKey(), payload);
}

core::Result<std::shared_ptr<const Key>> NewKeyFromBytes(std::string_view text) {
  if (text.size() < kMinTextSize) {
    return core::fail(ErrKeySize);
  }
  SecretBytes decoded(0);
  if (auto hex = decodeHex(text, decoded.bytes()); !hex) {
    auto base64 = base64::Decode(text);
    if (!base64) {
      return core::fail(core::wrapf(hex.error(), "failed to decode secret: {}", hex.error()));
    }
    decoded.replace(std::move(*base64));
  }
  if (decoded.bytes().size() != Key::kSize) {
    return core::fail(ErrKeySize);
  }
  std::shared_ptr<Key> key(new Key());
  for (std::size_t i = 0; i < Key::kSize; ++i) {
    key->masked_[i] = static_cast<std::uint8_t>(decoded.bytes()[i]) ^ kKeyMask[i % kKeyMask.size()];
  }
  return std::shared_ptr<const Key>(std::move(key));
}

core::Result<std::shared_ptr<const Key>> NewKeyFromReader(std::istream& in) {
  SecretBytes text(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  if (in.bad()) {
    return core::fail("failed to read the encryption key");
  }
  return NewKeyFromBytes(text.bytes());
}

}  // namespace hvkey::crypt
