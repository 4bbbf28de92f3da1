#pragma once

#include <array>
#include <cstdint>

namespace hvkey::crypt {

// Byte i of a key is held as byte i of its text's decoding XOR kKeyMask[i % 10].
// The ciphers are keyed from the masked form, so every payload and fingerprint
// depends on this value: it is part of the payload format, shared by every
// server that reads the same key, and must never change.
inline constexpr std::array<std::uint8_t, 10> kKeyMask = {0x5a, 0x3c, 0x96, 0xe1, 0x0f,
                                                          0x7b, 0xc4, 0x28, 0xb3, 0x6d};

}  // namespace hvkey::crypt
