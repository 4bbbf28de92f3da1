#include "base64/base64.hpp"

#include <sodium.h>

namespace base64 {

std::string Encode(std::string_view bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  std::string text(sodium_base64_encoded_len(bytes.size(), kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    kVariant);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

core::Result<std::string> Decode(std::string_view text) {
  constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\r\n";
  // A character outside the alphabet is placed exactly; faults of padding and
  // unused bits show only at the end.
  const std::size_t stray = text.find_first_not_of(kAllowed);
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (stray != std::string_view::npos ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return core::fail("illegal base64 data at input byte {}", stray != std::string_view::npos ? stray : text.size());
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace base64
