#pragma once

#include <string>

// Key texts for the module's tests.
namespace hvkey::crypt::testing {

// 512 bytes of a fixed pattern, seeded so that different seeds differ everywhere.
std::string keyBytes(unsigned seed);

// The bytes as 1024 hexadecimal digits, lower or upper case.
std::string hexText(const std::string& bytes, bool upper = false);

// The first 32 bytes of the masked key, which key the ciphers, in hexadecimal.
std::string cipherKeyHex(const std::string& bytes);

}  // namespace hvkey::crypt::testing
