#include "util/escape.hpp"

#include <algorithm>
#include <array>

namespace util {
namespace {

// The bytes a kind of escape keeps: ASCII letters and digits, and `extra`.
class KeptBytes {
 public:
  constexpr explicit KeptBytes(std::string_view extra) {
    for (unsigned byte = 0; byte < kept_.size(); ++byte) {
      kept_[byte] = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    }
    for (const char c : extra) kept_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool contains(char c) const { return kept_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> kept_{};
};

constexpr KeptBytes kSegmentBytes("-_.~");
constexpr KeptBytes kRFC3986SegmentBytes("-_.~$&+:=@!'()*,;?");
constexpr KeptBytes kS3KeyBytes("-_.~$&:=@/");

// Each byte not kept becomes %XX. Most texts (package file names, paths)
// need no escape and are copied whole.
std::string percentEscape(std::string_view text, const KeptBytes& keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto first = std::ranges::find_if_not(text, [&](char c) { return keep.contains(c); });
  std::string out(text.begin(), first);
  if (first == text.end()) return out;
  out.reserve(text.size());
  for (const char c : std::string_view(first, text.end())) {
    if (keep.contains(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

// RFC 3986's unreserved characters alone.
std::string EscapePathSegment(std::string_view text) {
  return percentEscape(text, kSegmentBytes);
}

// A path-segment escape keeps - _ . ~ $ & + : = @; RFC 3986 then also allows
// the sub-delimiters ! ' ( ) * , ; and "?" in a segment.
std::string RFC3986PathEscape(std::string_view text) {
  return percentEscape(text, kRFC3986SegmentBytes);
}

// A path-segment escape, with "+" escaped as well and "/" left as the key's
// separator.
std::string S3KeyEscape(std::string_view text) {
  return percentEscape(text, kS3KeyBytes);
}

}  // namespace util
