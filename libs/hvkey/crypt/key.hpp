#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

// The server's settings key and the encrypted payloads of secret settings.
//
// A key is 512 bytes, given as 1024 hexadecimal digits or as the standard base64
// of the bytes. Payloads are standard base64 of either
//   AES-256-GCM:  the byte 2, a 12-byte nonce, the ciphertext, a 16-byte tag, or
//   secretbox:    a 24-byte nonce, a 16-byte Poly1305 tag, the ciphertext
//                 (also accepted behind a byte 1),
// both keyed by the first 32 bytes of the key's masked form. AES is written in
// FIPS mode (the platform's cryptography in FIPS 140-3 mode), where secretbox
// payloads are refused.
namespace hvkey::crypt {

// Failures with fixed texts, compared with core::is.
extern const core::Error ErrKeySize;          // "Encryption keys must be 512 bytes when decoded"
extern const core::Error ErrPayloadTooShort;  // "Payload is too short to be encrypted"
extern const core::Error ErrDecryptionFailed; // "Decryption failed"
extern const core::Error ErrNonAESInFIPS;     // "Non-AES algorithms cannot be used when running in FIPS mode"

class Key {
 public:
  static constexpr std::size_t kSize = 512;

  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // The 1024 lower-case hexadecimal digits of the key's bytes. Key material:
  // never log or print it.
  std::string HexString() const;

  // SHA-256 of the masked form as 64 lower-case hexadecimal digits.
  std::string Fingerprint() const;

  // Whether both hold the same bytes.
  bool Equals(const Key& other) const;

  // The payload of the bytes: AES in FIPS mode, secretbox otherwise.
  core::Result<std::string> EncryptBytes(std::string_view plain) const;
  // Always the AES form.
  core::Result<std::string> EncryptBytesFIPS(std::string_view plain) const;

  // The plain bytes of a payload of either form.
  core::Result<std::string> DecryptBytes(std::string_view payload) const;

 private:
  friend core::Result<std::shared_ptr<const Key>> NewKeyFromBytes(std::string_view text);
  Key() = default;

  std::string_view cipherKey() const;

  std::array<std::uint8_t, kSize> masked_{};
};

// A key from its text: fails with ErrKeySize when the text is shorter than 384
// bytes or does not decode to 512 bytes, and with "failed to decode secret: ..."
// (the position or kind of the hexadecimal fault, never the characters) when it
// is neither hexadecimal nor base64. The text is not trimmed.
core::Result<std::shared_ptr<const Key>> NewKeyFromBytes(std::string_view text);

// Reads the stream to its end, then NewKeyFromBytes.
core::Result<std::shared_ptr<const Key>> NewKeyFromReader(std::istream& in);

}  // namespace hvkey::crypt
