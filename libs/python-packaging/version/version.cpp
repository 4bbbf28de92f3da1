#include "python-packaging/version/version.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/text.hpp"
#include "internal/fields.hpp"
#include "internal/patterns.hpp"
#include "internal/text.hpp"

namespace pypkg::version {
namespace {

// The text of each named group of the version expression that PEP 440 reads;
// empty when the group matched nothing (a group that matches takes at least one
// character).
struct Groups {
  std::string_view epoch, release, pre_l, pre_n, post_n1, post_l, post_n2, dev_l, dev_n, local;
  bool normal = false;  // the text is the version's normalised form, as String writes it
};

constexpr std::array<std::pair<std::string_view, std::string_view Groups::*>, 10> kGroupNames = {{
    {"epoch", &Groups::epoch},
    {"release", &Groups::release},
    {"pre_l", &Groups::pre_l},
    {"pre_n", &Groups::pre_n},
    {"post_n1", &Groups::post_n1},
    {"post_l", &Groups::post_l},
    {"post_n2", &Groups::post_n2},
    {"dev_l", &Groups::dev_l},
    {"dev_n", &Groups::dev_n},
    {"local", &Groups::local},
}};

class VersionExpression {
 public:
  VersionExpression() : re_(fmt::format("(?i)^{0}*{1}{0}*$", kSpaceClass, kVersionPattern)) {
    const auto& names = re_.NamedCapturingGroups();
    for (std::size_t i = 0; i < kGroupNames.size(); ++i) {
      index_[i] = names.at(std::string(kGroupNames[i].first));
      submatches_ = std::max(submatches_, index_[i] + 1);
    }
  }

  bool Match(std::string_view text, Groups& groups) const {
    std::vector<re2::StringPiece> sub(static_cast<std::size_t>(submatches_));
    if (!re_.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, sub.data(),
                   submatches_)) {
      return false;
    }
    for (std::size_t i = 0; i < kGroupNames.size(); ++i) {
      const re2::StringPiece& piece = sub[static_cast<std::size_t>(index_[i])];
      groups.*kGroupNames[i].second = std::string_view(piece.data(), piece.size());
    }
    return true;
  }

 private:
  RE2 re_;
  std::array<int, kGroupNames.size()> index_{};
  int submatches_ = 0;  // enough to reach every group read
};

const VersionExpression& versionExpression() {
  static const VersionExpression expression;
  return expression;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Versions are nearly always written in the normalised spelling:
// [N!]N(.N)*[{a|b|rc}N][.postN][.devN][+label] with a lower-case label. Such a
// text is matched here by hand, with the groups the expression would give it;
// anything else goes to the expression.
bool scanCanonical(std::string_view text, Groups& groups) {
  std::size_t i = 0;
  bool leading_zero = false;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) {
      ++i;
    }
    leading_zero = leading_zero || (i - start > 1 && text[start] == '0');
    return text.substr(start, i - start);
  };
  const auto word = [&](std::string_view w) {
    if (text.substr(i).starts_with(w)) {
      i += w.size();
      return true;
    }
    return false;
  };

  if (const std::string_view first = digits(); !first.empty() && i < text.size() && text[i] == '!') {
    groups.epoch = first;
    ++i;
    if (digits().empty()) {
      return false;
    }
  } else if (first.empty()) {
    return false;
  }
  const std::size_t release_start = groups.epoch.empty() ? 0 : groups.epoch.size() + 1;
  while (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
    ++i;
    digits();
  }
  groups.release = text.substr(release_start, i - release_start);
  for (std::string_view letter : {"rc", "a", "b"}) {
    if (word(letter)) {
      groups.pre_l = letter;
      groups.pre_n = digits();
      if (groups.pre_n.empty()) {
        return false;
      }
      break;
    }
  }
  if (word(".post")) {
    groups.post_l = "post";
    groups.post_n2 = digits();
    if (groups.post_n2.empty()) {
      return false;
    }
  }
  if (word(".dev")) {
    groups.dev_l = "dev";
    groups.dev_n = digits();
    if (groups.dev_n.empty()) {
      return false;
    }
  }
  if (i < text.size() && text[i] == '+') {
    // Lower-case letters and digits, in pieces joined by ".", "-" or "_".
    const std::size_t start = ++i;
    const auto alnum = [](char c) { return isDigit(c) || (c >= 'a' && c <= 'z'); };
    while (i < text.size() && alnum(text[i])) {
      ++i;
      if (i + 1 < text.size() && (text[i] == '.' || text[i] == '-' || text[i] == '_') && alnum(text[i + 1])) {
        ++i;
      }
    }
    if (i == start) {
      return false;
    }
    groups.local = text.substr(start, i - start);
  }
  if (i != text.size()) {
    return false;
  }
  // Only a version with a fast key has no block of its own to keep its text
  // in, and with an epoch ("0!") or a label it has none.
  groups.normal = !leading_zero && groups.epoch.empty() && groups.local.empty();
  return true;
}

struct Spelling {
  std::string_view written;
  std::string_view normal;
};

constexpr std::array<Spelling, 8> kPreSpellings = {{
    {"a", "a"},
    {"alpha", "a"},
    {"b", "b"},
    {"beta", "b"},
    {"rc", "rc"},
    {"c", "rc"},
    {"pre", "rc"},
    {"preview", "rc"},
}};

constexpr std::array<Spelling, 3> kPostSpellings = {{{"post", "post"}, {"rev", "post"}, {"r", "post"}}};

// The expression matches its words ignoring case with Unicode case folding, which
// lets "poſt" (long s) through; so the words are looked up the same way, where
// lower-casing alone would miss them.
std::string normalSpelling(std::span<const Spelling> table, std::string_view written) {
  for (const Spelling& s : table) {
    if (written == s.written) {
      return std::string(s.normal);
    }
  }
  for (const Spelling& s : table) {
    if (equalFold(written, s.written)) {
      return std::string(s.normal);
    }
  }
  return core::to_lower(written);
}

// Lower-cased, with ".", "_" and "-" all written ".", and leading zeros removed
// from pieces that are numbers: "ABC.007-x" -> "abc.7.x".
std::string normalizeLocal(std::string_view label) {
  const std::string lowered = core::to_lower(label);
  std::string out;
  out.reserve(lowered.size());
  std::string_view rest = lowered;
  while (true) {
    const std::size_t end = rest.find_first_of("._-");
    std::string_view piece = rest.substr(0, end);
    if (isASCIIDigits(piece)) {
      piece.remove_prefix(std::min(piece.find_first_not_of('0'), piece.size() - 1));
    }
    out += piece;
    if (end == std::string_view::npos) {
      break;
    }
    out += '.';
    rest.remove_prefix(end + 1);
  }
  return out;
}

// The number of a run of digits (the expression and the scan give nothing else):
// up to 19 digits always fit 64 bits and are read here, longer runs by NewBigInt.
core::Result<part::BigInt> readNumber(std::string_view digits) {
  if (digits.size() > 19) {
    return part::NewBigInt(digits);
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return part::BigInt(value);
}

core::Result<part::BigInt> segmentNumber(std::string_view digits, std::string_view text) {
  auto number = readNumber(digits);
  if (!number) {
    return core::fail(core::wrapf(number.error(), "failed to parse version ({}): {}", text, number.error()));
  }
  return number;
}

core::Status readGroups(std::string_view text, const Groups& groups, Version::Fields& fields) {
  if (!groups.epoch.empty()) {
    auto epoch = segmentNumber(groups.epoch, text);
    if (!epoch) {
      return core::fail(epoch.error());
    }
    fields.epoch = *std::move(epoch);
  }

  for (std::size_t start = 0; start <= groups.release.size();) {
    std::size_t end = start;
    while (end < groups.release.size() && groups.release[end] != '.') {
      ++end;
    }
    auto number = readNumber(groups.release.substr(start, end - start));
    if (!number) {
      return core::fail(core::wrapf(number.error(), "error parsing version: {}", number.error()));
    }
    fields.release.push_back(*std::move(number));
    start = end + 1;
  }

  // Segment numbers, in the order of the expression's groups.
  const std::array<std::pair<std::string_view, part::BigInt*>, 4> numbers = {{
      {groups.pre_n, &fields.pre.number},
      {groups.post_n1, &fields.post.number},
      {groups.post_n2, &fields.post.number},
      {groups.dev_n, &fields.dev.number},
  }};
  for (const auto& [digits, target] : numbers) {
    if (digits.empty()) {
      continue;
    }
    auto number = segmentNumber(digits, text);
    if (!number) {
      return core::fail(number.error());
    }
    *target = *std::move(number);
  }

  if (!groups.pre_l.empty()) {
    fields.pre.letter = part::String(normalSpelling(kPreSpellings, groups.pre_l));
  }
  if (!groups.post_n1.empty() || !groups.post_l.empty()) {
    // "1.0-1" is the post-release 1.
    fields.post.letter = part::String("post");
    if (!groups.post_l.empty()) {
      fields.post.letter = part::String(normalSpelling(kPostSpellings, groups.post_l));
    }
  }
  if (!groups.dev_l.empty()) {
    fields.dev.letter = part::String("dev");  // the one spelling, in any case
  }
  if (!groups.local.empty()) {
    fields.local = normalizeLocal(groups.local);
  }
  return {};
}

const Version::Fields& emptyFields() {
  static const Version::Fields fields;
  return fields;
}

// How far past the release a written version goes.
enum class Through { kRelease, kPre, kPost, kDev };

// Version text as String writes it, from the epoch through the first
// `release_count` release numbers and the segments up to `through`, then the
// local label when asked.
std::string write(const Version::Fields& f, std::size_t release_count, Through through, bool with_local) {
  std::string out;
  if (f.epoch.CompareUint64(0) > 0) {
    out += f.epoch.String();
    out += '!';
  }
  for (std::size_t i = 0; i < release_count; ++i) {
    if (i > 0) {
      out += '.';
    }
    out += f.release[i].String();
  }
  if (through >= Through::kPre && !f.pre.isNull()) {
    out += f.pre.letter.text();
    out += f.pre.number.String();
  }
  if (through >= Through::kPost && !f.post.isNull()) {
    out += ".post";
    out += f.post.number.String();
  }
  if (through >= Through::kDev && !f.dev.isNull()) {
    out += ".dev";
    out += f.dev.number.String();
  }
  if (with_local && !f.local.empty()) {
    out += '+';
    out += f.local;
  }
  return out;
}

std::optional<Version> parseDerived(const std::string& text) {
  auto parsed = Parse(text);
  return parsed ? std::optional<Version>(*std::move(parsed)) : std::nullopt;
}

}  // namespace

core::Result<Version> Parse(std::string_view text) {
  Groups groups;
  if (!scanCanonical(text, groups) && !versionExpression().Match(text, groups)) {
    return core::fail("malformed version: {}", text);
  }
  Version::Fields fields;
  if (auto read = readGroups(text, groups, fields); !read) {
    return core::fail(read.error());
  }

  Version v;
  const std::optional<PackedKey> packed = packKey(fields);
  if (packed && fields.release.size() <= std::numeric_limits<std::uint32_t>::max()) {
    v.packed_ = *packed;
    v.release_count_ = static_cast<std::uint32_t>(fields.release.size());
    v.packable_ = true;
    if (!groups.normal) {
      auto block = std::make_shared<Version::Fields>();
      block->original = text;
      v.fields_ = std::move(block);
    }
  } else {
    fields.key = buildKey(fields);
    fields.original = text;
    v.fields_ = std::make_shared<const Version::Fields>(std::move(fields));
  }
  return v;
}

const Version::Fields& Version::fields(Fields& storage) const {
  if (packable_) {
    unpackKey(packed_, release_count_, storage);
    return storage;
  }
  return fields_ != nullptr ? *fields_ : emptyFields();  // the zero version has none
}

std::string Version::String() const {
  Fields storage;
  const Fields& f = fields(storage);
  return write(f, f.release.size(), Through::kDev, true);
}

std::string Version::BaseVersion() const {
  Fields storage;
  const Fields& f = fields(storage);
  return write(f, f.release.size(), Through::kRelease, false);
}

std::string Version::Public() const {
  Fields storage;
  const Fields& f = fields(storage);
  return write(f, f.release.size(), Through::kDev, false);
}

std::string_view Version::Local() const {
  return !packable_ && fields_ != nullptr ? std::string_view(fields_->local) : std::string_view();
}

std::string Version::Original() const {
  if (fields_ != nullptr) {
    return fields_->original;
  }
  return packable_ ? String() : std::string();  // written in its normalised form, or the zero version
}

bool Version::IsPreRelease() const {
  if (packable_) {
    return packedIsPreRelease(packed_);
  }
  return fields_ != nullptr &&
         (!fields_->pre.isNull() || !fields_->dev.isNull());  // the zero version has none
}

bool Version::IsPostRelease() const {
  if (packable_) {
    return packedIsPostRelease(packed_);
  }
  return fields_ != nullptr && !fields_->post.isNull();
}

part::BigInt Version::Epoch() const {
  Fields storage;
  return fields(storage).epoch;
}

std::vector<part::BigInt> Version::Release() const {
  Fields storage;
  const Fields& f = fields(storage);
  return std::vector<part::BigInt>(f.release.begin(), f.release.end());
}

LetterNumber Version::Pre() const {
  Fields storage;
  return fields(storage).pre;
}

LetterNumber Version::Post() const {
  Fields storage;
  return fields(storage).post;
}

LetterNumber Version::Dev() const {
  Fields storage;
  return fields(storage).dev;
}

std::string trimmedRelease(const Version& v) {
  Version::Fields storage;
  const Version::Fields& f = v.fields(storage);
  const std::size_t count = std::max(releaseLen(f.release), std::min<std::size_t>(1, f.release.size()));
  return write(f, count, Through::kDev, true);
}

std::optional<Version> postBase(const Version& v) {
  Version::Fields storage;
  const Version::Fields& f = v.fields(storage);
  return parseDerived(write(f, f.release.size(), Through::kPre, false));
}

std::optional<Version> earliestPreRelease(const Version& v) {
  Version::Fields storage;
  const Version::Fields& f = v.fields(storage);
  return parseDerived(write(f, f.release.size(), Through::kPost, false) + ".dev0");
}

}  // namespace pypkg::version
