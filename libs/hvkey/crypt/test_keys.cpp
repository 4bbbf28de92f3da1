/*
 * Deterministic test key material: keyBytes turns a seed into 512 pseudo-random bytes, hexText
 * writes two hex digits per byte, and cipherKeyHex hex-encodes the first 32 key bytes XORed with
 * kKeyMask, which repeats when shorter.
 */
#include "internal/test_keys.hpp"

#include <fmt/format.h>

#include "internal/mask.hpp"

namespace hvkey::crypt::testing {

std::string keyBytes(unsigned seed) {
  std::string bytes(512, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // Keeps bits 16 to 23 of the state as the byte.
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

std::string hexText(const std::string& bytes, bool upper) {
  std::string text;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    text += upper ? fmt::format("{:02X}", value) : fmt::format("{:02x}", value);
  }
  return text;
}

std::string cipherKeyHex(const std::string& bytes) {
  std::string masked;
  // Reads bytes[0] to bytes[31], so the input needs at least 32 bytes.
  for (std::size_t i = 0; i < 32; ++i) {
    masked += static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ kKeyMask[i % kKeyMask.size()]);
  }
  return hexText(masked);
}

}  // namespace hvkey::crypt::testing
