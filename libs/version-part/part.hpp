#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/error.hpp"

// Comparable pieces from which version comparison keys are assembled. Every piece
// answers a three-way comparison against any other piece (or against no piece at
// all, as when a list has run out), so keys made of nested lists of mixed pieces
// order element by element. Within the single kinds the order is
//   NegativeInfinityType < PreString < numbers (BigInt, Uint64) < String < InfinityType.
namespace part {

class Part;

// A signed integer of any size. Magnitudes that fit 64 bits are held inline, so
// the common version numbers never allocate; larger ones keep their decimal digits.
class BigInt {
 public:
  BigInt() = default;
  explicit BigInt(std::uint64_t value) : abs_small_(value) {}

  int Compare(const Part* other) const;
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const { return false; }
  bool IsEmpty() const { return false; }
  bool IsNull() const { return abs_big_ == nullptr && abs_small_ == 0; }

  // Decimal digits, "-" in front of a negative value, "0" for zero.
  std::string String() const;

  // The numeric order of two integers: -1, 0 or 1.
  int CompareInt(const BigInt& other) const;
  // The numeric order against an unsigned 64-bit value.
  int CompareUint64(std::uint64_t other) const;

  // Whether the value is not negative and fits 64 bits.
  bool IsUint64() const { return !neg_ && abs_big_ == nullptr; }
  // The value modulo 2^64; exact when IsUint64().
  std::uint64_t LowUint64() const { return abs_small_; }

  bool operator==(const BigInt& other) const { return CompareInt(other) == 0; }

 private:
  friend core::Result<BigInt> NewBigInt(std::string_view text);

  bool neg_ = false;
  std::uint64_t abs_small_ = 0;
  // Decimal digits without leading zeros when the magnitude is 2^64 or more.
  std::shared_ptr<const std::string> abs_big_;
};

// Reads a decimal integer: an optional "+" or "-", then one or more digits, and
// nothing else. Fails with "error setting <text> to BigInt".
core::Result<BigInt> NewBigInt(std::string_view text);

// An unsigned 64-bit integer; compares with BigInt by value.
class Uint64 {
 public:
  Uint64() = default;
  explicit Uint64(std::uint64_t value) : value_(value) {}

  int Compare(const Part* other) const;
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const { return false; }
  bool IsEmpty() const { return false; }
  bool IsNull() const { return value_ == 0; }

  std::uint64_t value() const { return value_; }
  bool operator==(const Uint64&) const = default;

 private:
  std::uint64_t value_ = 0;
};

// A text. kSide is where it stands against numbers and against a cleared
// Empty: after them (1) or before them (-1).
template <int kSide>
class Text {
 public:
  Text() = default;
  explicit Text(std::string text) : text_(std::move(text)) {}

  int Compare(const Part* other) const;
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const { return false; }
  bool IsEmpty() const { return false; }
  bool IsNull() const { return text_.empty(); }

  const std::string& text() const { return text_; }
  bool operator==(const Text&) const = default;

 private:
  std::string text_;
};

// A text that sorts after numbers.
using String = Text<1>;
// A text that sorts before numbers.
using PreString = Text<-1>;

// Greater (kSign 1) or less (kSign -1) than every other piece but itself, and
// than no piece at all.
template <int kSign>
struct Infinity {
  int Compare(const Part* other) const;
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const { return false; }
  bool IsEmpty() const { return false; }
  bool IsNull() const { return false; }
  bool operator==(const Infinity&) const = default;
};

using InfinityType = Infinity<1>;
using NegativeInfinityType = Infinity<-1>;

// A wildcard marker: a set one matches every piece. Keys of this program never
// hold one; the other kinds know how to compare against it.
class Any {
 public:
  explicit Any(bool any = true) : any_(any) {}

  int Compare(const Part*) const { return 0; }
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const { return any_; }
  bool IsEmpty() const { return false; }
  bool IsNull() const { return false; }
  bool operator==(const Any&) const = default;

 private:
  bool any_;
};

// An empty piece: a wildcard when `any` is set, else compared as a zero number.
// Keys of this program never hold one; the other kinds know how to compare against it.
class Empty {
 public:
  explicit Empty(bool any = false) : any_(any) {}

  int Compare(const Part* other) const;
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const { return any_; }
  bool IsEmpty() const { return true; }
  bool IsNull() const { return true; }
  bool any() const { return any_; }
  bool operator==(const Empty&) const = default;

 private:
  bool any_;
};

// One step of a Zip walk: the elements of both lists at one index; null where
// that list has run out.
struct ZipTuple {
  const Part* Left = nullptr;
  const Part* Right = nullptr;
};

class Zipper;

// An ordered list of pieces of any kinds, lists included.
class Parts {
 public:
  Parts() = default;
  explicit Parts(std::vector<Part> elements);

  int Compare(const Part* other) const;
  int Compare(const Part& other) const;
  bool IsAny() const;
  bool IsEmpty() const { return false; }
  // True for an empty list; a list with elements is never null.
  bool IsNull() const;

  // A copy without the trailing run of null elements.
  Parts Normalize() const;
  // A copy extended at its end with copies of `piece` up to `length` elements.
  Parts Padding(std::size_t length, const Part& piece) const;
  // The elements' text forms joined with ".".
  std::string String() const;
  // A walker over this list and `other`, index by index; both must outlive it.
  Zipper Zip(const Parts& other) const;

  const std::vector<Part>& elements() const { return elements_; }
  std::size_t size() const;
  bool operator==(const Parts& other) const;

 private:
  std::vector<Part> elements_;
};

// Converts BigInt values into a list of pieces, in order.
Parts BigIntSliceToParts(std::span<const BigInt> values);

// Any piece.
class Part {
 public:
  using Value = std::variant<BigInt, Uint64, part::String, PreString, InfinityType, NegativeInfinityType,
                             Parts, Any, Empty>;

  template <class Kind>
  requires(!std::is_same_v<std::remove_cvref_t<Kind>, Part> && std::is_constructible_v<Value, Kind&&>)
      Part(Kind&& kind)
      : value_(std::forward<Kind>(kind)) {}  // NOLINT: pieces convert implicitly

  // -1, 0 or 1 as this piece is less than, equal to or greater than `other`;
  // `other` may be null (no piece).
  int Compare(const Part* other) const {
    return std::visit([other](const auto& kind) { return kind.Compare(other); }, value_);
  }
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const {
    return std::visit([](const auto& kind) { return kind.IsAny(); }, value_);
  }
  bool IsEmpty() const {
    return std::visit([](const auto& kind) { return kind.IsEmpty(); }, value_);
  }
  bool IsNull() const {
    return std::visit([](const auto& kind) { return kind.IsNull(); }, value_);
  }
  // The default text form: numbers in decimal, texts unchanged, lists joined with ".".
  std::string String() const;

  const Value& value() const { return value_; }
  template <class Kind>
  const Kind* get_if() const {
    return std::get_if<Kind>(&value_);
  }

  bool operator==(const Part&) const = default;

 private:
  Value value_;
};

class Zipper {
 public:
  Zipper(const Parts& left, const Parts& right) : left_(&left), right_(&right) {}

  // The next pair, or nothing once both lists have run out.
  std::optional<ZipTuple> Next();

 private:
  const Parts* left_;
  const Parts* right_;
  std::size_t index_ = 0;
};

// Defined once Part is complete: the list's vector needs it.
inline int Parts::Compare(const Part& other) const {
  return Compare(&other);
}

inline bool Parts::IsNull() const {
  return elements_.empty();
}

inline std::size_t Parts::size() const {
  return elements_.size();
}

}  // namespace part
