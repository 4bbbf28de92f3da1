#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "version-part/part.hpp"

// PEP 440 versions: parsing with PEP 440's spelling variants, the normalised text
// forms, and PEP 440's order.
namespace pypkg::version {

// A pre-, post- or development-release segment. It is present when its letter is
// set or its number is not zero; a segment written without a number ("1.0a",
// "1.0.post") is present with the number zero.
struct LetterNumber {
  part::String letter;
  part::BigInt number;

  bool isNull() const { return letter.IsNull() && number.IsNull(); }
};

// Orders versions by epoch and release numbers alone (trailing zeros ignored).
class ReleaseKey {
 public:
  int Compare(const ReleaseKey& other) const;
  // "[epoch!]n.n...", "0" for an empty release; the epoch only when not zero.
  std::string String() const;

 private:
  friend class Version;

  std::array<std::uint64_t, 3> w_{};  // the release packed as in the version's fast key
  bool packed_ = false;
  part::BigInt epoch_;
  std::vector<part::BigInt> release_;  // without trailing zeros
};

// A parsed PEP 440 version: a small immutable value, cheap to copy. The
// default-constructed (zero) Version has no release numbers, prints as the empty
// text and orders before every parsed version.
//
// An ordinary version is held whole in its fast key (with the count of release
// numbers written, which the key leaves out); written in its normalised form it
// allocates nothing. Any other keeps its fields, comparison key and text in a
// block it shares with its copies.
class Version {
 public:
  Version() = default;

  // The normalised text: "[N!]N(.N)*[{a|b|rc}N][.postN][.devN][+local]".
  std::string String() const;
  // The epoch part and the release numbers only.
  std::string BaseVersion() const;
  // String() without the local label.
  std::string Public() const;
  // The normalised local label without its "+"; empty when there is none.
  std::string_view Local() const;
  // The text given to Parse, unchanged.
  std::string Original() const;
  // A pre-release or a development release is present.
  bool IsPreRelease() const;
  bool IsPostRelease() const;

  part::BigInt Epoch() const;
  // The release numbers as written, trailing zeros kept.
  std::vector<part::BigInt> Release() const;
  LetterNumber Pre() const;
  LetterNumber Post() const;
  LetterNumber Dev() const;

  // PEP 440 order: -1, 0 or 1.
  int Compare(const Version& other) const;
  bool Equal(const Version& other) const { return Compare(other) == 0; }
  bool GreaterThan(const Version& other) const { return Compare(other) > 0; }
  bool GreaterThanOrEqual(const Version& other) const { return Compare(other) >= 0; }
  bool LessThan(const Version& other) const { return Compare(other) < 0; }
  bool LessThanOrEqual(const Version& other) const { return Compare(other) <= 0; }

  version::ReleaseKey ReleaseKey() const;

  // The inside of a version, defined in fields.hpp for this module's sources
  // only: the fields the version keeps, or, for one held in its fast key, the
  // fields decoded from it into `storage`.
  struct Fields;
  const Fields& fields(Fields& storage) const;

 private:
  friend core::Result<Version> Parse(std::string_view text);
  friend int compareVersions(const Version& a, const Version& b);
  friend int compareUnpacked(const Version& a, const Version& b);
  friend class NumberReader;
  friend class RadixKey;

  // The fast key: four words whose unsigned order is the version order, valid
  // for ordinary versions (see order.cpp).
  std::array<std::uint64_t, 4> packed_{};
  // The fields of a version that the fast key cannot hold; for one that it can,
  // only the text, when that is not the normalised form; else null.
  std::shared_ptr<const Fields> fields_;
  std::uint32_t release_count_ = 0;  // release numbers written, for one held in its fast key
  bool packable_ = false;
};

// Parses PEP 440 version text: any letter case, surrounding ASCII white space, a
// leading "v", the alternative separators and spellings PEP 440 normalises, and
// numbers of any size. Fails with "malformed version: <text>".
core::Result<Version> Parse(std::string_view text);

// PEP 440 order of two versions: -1, 0 or 1.
int compareVersions(const Version& a, const Version& b);

// The general comparison, for versions that the fast key cannot hold.
int compareUnpacked(const Version& a, const Version& b);

// Sorts into PEP 440 order, stably: equal versions (1.0 and 1.0.0) keep their
// order. For long lists several times faster than std::sort by LessThan, since
// the versions are radix-sorted by their fast keys.
void Sort(std::span<Version> versions);

inline int compareVersions(const Version& a, const Version& b) {
  if (a.packable_ && b.packable_) {
    const auto& x = a.packed_;
    const auto& y = b.packed_;
    // Unrolled: the first word decides most comparisons.
    if (x[0] != y[0]) return x[0] < y[0] ? -1 : 1;
    if (x[1] != y[1]) return x[1] < y[1] ? -1 : 1;
    if (x[2] != y[2]) return x[2] < y[2] ? -1 : 1;
    if (x[3] != y[3]) return x[3] < y[3] ? -1 : 1;
    return 0;
  }
  return compareUnpacked(a, b);
}

inline int Version::Compare(const Version& other) const {
  return compareVersions(*this, other);
}

// Forms derived for the specifier operators. Each builds version text and parses
// it; the result is empty only if that text does not parse, which cannot happen
// for a version that Parse produced.

// String() with trailing zero release numbers dropped, one kept at least
// (1.0.0 -> "1", 1.0.0a1 -> "1a1", 1.0+x -> "1+x").
std::string trimmedRelease(const Version& v);
// The epoch, release and pre-release only (1.0a1.post2.dev3+x -> 1.0a1).
std::optional<Version> postBase(const Version& v);
// The epoch, release, pre- and post-release, then ".dev0" (1.0.post2 -> 1.0.post2.dev0).
std::optional<Version> earliestPreRelease(const Version& v);

}  // namespace pypkg::version
