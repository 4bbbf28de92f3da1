#include "internal/plain_sources.hpp"

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "jsondec/jsondec.hpp"

namespace cmd {
namespace {

enum class Field { kName, kCurrent, kArchived, kSha256Sum, kText, kSize, kSizeRewritten };

struct Member {
  std::string_view name;
  Field field;
};

constexpr std::array<Member, 3> kDocumentMembers{
    {{"name", Field::kName}, {"Current", Field::kCurrent}, {"Archived", Field::kArchived}}};
constexpr std::array<Member, 7> kEntryMembers{{{"sha256sum", Field::kSha256Sum},
                                               {"sha256sum_rewritten", Field::kText},
                                               {"size", Field::kSize},
                                               {"size_rewritten", Field::kSizeRewritten},
                                               {"raw_desc", Field::kText},
                                               {"readme_type", Field::kText},
                                               {"readme", Field::kText}}};

// The bytes a string may hold as they are: printable ASCII but the quote and
// the backslash. Strings are scanned a run of these at a time.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// Deeper values are left to the whole decoder, which has a limit of its own.
constexpr int kMaxSkippedDepth = 64;
// Any integer of this many digits fits 64 bits, whatever its sign.
constexpr std::size_t kMaxDigits = 18;

// A recursive-descent scan of the one document shape, validating what it skips
// as strictly as the whole decoder's lexer (string characters, escapes, UTF-8,
// number syntax), so that a document it accepts is one that decoder accepts.
// Every member function returns false at the first thing it does not take.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool Document(std::vector<PackageSource>& current, std::vector<PackageSource>& archived) {
    unsigned seen = 0;
    const bool read = object([&](std::string_view key) {
      const Member* member = find(kDocumentMembers, key, seen);
      if (member == nullptr) return seen != kRefused && value(1);
      switch (member->field) {
        case Field::kName: return string();
        case Field::kCurrent: return list(current);
        case Field::kArchived: return list(archived);
        default: return false;
      }
    });
    skipSpace();
    return read && at_ == text_.size();
  }

 private:
  static constexpr unsigned kRefused = ~0U;

  // The member `key` names among `members`, marking it seen; none for a member
  // no field reads, and none with `seen` set to kRefused when the key is a
  // repeated field or matches one only ignoring case.
  template <std::size_t N>
  static const Member* find(const std::array<Member, N>& members, std::string_view key, unsigned& seen) {
    for (std::size_t i = 0; i < N; ++i) {
      const unsigned bit = 1U << i;
      if (key == members[i].name && (seen & bit) == 0) {
        seen |= bit;
        return &members[i];
      }
      if (jsondec::KeyMatches(key, members[i].name)) {  // given twice, or by another case
        seen = kRefused;
        return nullptr;
      }
    }
    return nullptr;
  }

  // "[" entries "]".
  bool list(std::vector<PackageSource>& out) {
    return array([&] {
      PackageSource source;
      std::int64_t original = 0;
      std::int64_t rewritten = 0;
      unsigned seen = 0;
      const bool read = object([&](std::string_view key) {
        const Member* member = find(kEntryMembers, key, seen);
        if (member == nullptr) return seen != kRefused && value(3);
        switch (member->field) {
          case Field::kSha256Sum: return rawString(source.Sha256Sum);
          case Field::kText: return string();
          case Field::kSize: return integer(original);
          case Field::kSizeRewritten: return integer(rewritten);
          default: return false;
        }
      });
      source.Size = rewritten > 0 ? rewritten : original;
      source.SizeOriginal = original;
      out.push_back(std::move(source));
      return read;
    });
  }

  // "{" members "}", each member's value read by `member(key)`; keys with
  // escapes are refused.
  template <class ReadMember>
  bool object(ReadMember&& member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string_view key;
      if (!plainString(key) || !take(':') || !member(key)) return false;
    } while (take(','));
    return take('}');
  }

  template <class ReadElement>
  bool array(ReadElement&& element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!element()) return false;
    } while (take(','));
    return take(']');
  }

  // Any value, at `depth` containers deep.
  bool value(int depth) {
    skipSpace();
    if (at_ == text_.size()) return false;
    switch (text_[at_]) {
      case '"': return string();
      case '{':
        return depth < kMaxSkippedDepth && object([&](std::string_view) { return value(depth + 1); });
      case '[': return depth < kMaxSkippedDepth && array([&] { return value(depth + 1); });
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // A string without escapes, as a view of the text.
  bool plainString(std::string_view& out) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    for (; at_ < text_.size(); ++at_) {
      skipPlainBytes();
      if (at_ == text_.size()) break;
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        out = text_.substr(start, at_ - start);
        ++at_;
        return true;
      }
      if (c == '\\' || c < 0x20 || (c >= 0x80 && !utf8())) return false;
    }
    return false;
  }
  bool rawString(std::string& out) {
    std::string_view view;
    if (!plainString(view)) return false;
    out.assign(view);
    return true;
  }

  // A string, checked and not kept.
  bool string() {
    if (!take('"')) return false;
    for (; at_ < text_.size(); ++at_) {
      skipPlainBytes();
      if (at_ == text_.size()) break;
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20 || (c == '\\' && !escape()) || (c >= 0x80 && !utf8())) return false;
    }
    return false;
  }

  void skipPlainBytes() {
    while (at_ < text_.size() && kPlainByte[static_cast<unsigned char>(text_[at_])]) ++at_;
  }

  // The escape at `at_` (its backslash): leaves `at_` on its last character. A
  // \u escape of a UTF-16 surrogate must be a high one followed by an escaped
  // low one.
  bool escape() {
    if (++at_ == text_.size()) return false;
    switch (text_[at_]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u': break;
      default: return false;
    }
    unsigned unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xdc00 && unit <= 0xdfff) return false;
    if (unit < 0xd800 || unit > 0xdbff) return true;
    unsigned low = 0;
    if (text_.substr(at_ + 1, 2) != "\\u") return false;
    at_ += 2;
    return hex4(low) && low >= 0xdc00 && low <= 0xdfff;
  }
  // Four hexadecimal digits after `at_`; leaves `at_` on the last.
  bool hex4(unsigned& unit) {
    if (text_.size() - at_ <= 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[++at_];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
      } else {
        return false;
      }
      unit = unit << 4 | digit;
    }
    return true;
  }

  // One well-formed UTF-8 sequence of two to four bytes starting at `at_`
  // (RFC 3629: no overlong forms, surrogates or values beyond U+10FFFF); leaves
  // `at_` on its last byte.
  bool utf8() {
    const auto lead = static_cast<unsigned char>(text_[at_]);
    int more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      more = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      more = 2;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      more = 3;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (text_.size() - at_ <= static_cast<std::size_t>(more)) return false;
    for (int i = 0; i < more; ++i) {
      const auto c = static_cast<unsigned char>(text_[++at_]);
      if (c < low || c > high) return false;
      low = 0x80;
      high = 0xbf;
    }
    return true;
  }

  // An integer of at most 18 digits, checked and not kept. Other numbers are
  // left to the whole decoder: its conversion refuses some (those beyond the
  // range of a double) that a syntax check would pass.
  bool number() {
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else {
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    }
    const std::size_t length = at_ - start;
    const bool fraction_or_exponent =
        at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E');
    return length > 0 && length <= kMaxDigits && !fraction_or_exponent;
  }

  // An integer as number() takes it.
  bool integer(std::int64_t& out) {
    skipSpace();
    const std::size_t start = at_;
    if (!number()) return false;
    const bool negative = text_[start] == '-';
    std::int64_t magnitude = 0;
    for (std::size_t i = start + (negative ? 1 : 0); i < at_; ++i) magnitude = magnitude * 10 + (text_[i] - '0');
    out = negative ? -magnitude : magnitude;
    return true;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Takes `c` after any white space.
  bool take(char c) {
    skipSpace();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<PackageSource>> plainPackageSources(std::string_view text) {
  std::vector<PackageSource> current;
  std::vector<PackageSource> archived;
  if (!Scanner(text).Document(current, archived)) return std::nullopt;
  current.insert(current.end(), std::make_move_iterator(archived.begin()), std::make_move_iterator(archived.end()));
  return current;
}

}  // namespace cmd
