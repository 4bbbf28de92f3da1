/*
 * Implements the three-way comparison of version-key pieces, each kind answering -1, 0 or 1
 * against any other kind or against null, along with BigInt reading and printing and the list
 * helpers. Part::Compare dispatches on this piece's kind, and each kind's Compare then visits the
 * other piece's kind, so one lambda in that kind's table decides each pairing. BigInt and Uint64
 * share one table through compareNumber and differ only in their numeric and zero comparisons. A
 * cleared Empty answers by negating the other kind's verdict, and Parts walks two lists element by
 * element.
 */
#include "version-part/part.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace part {
namespace {

// Merges lambdas into one visitor for std::visit, each lambda handling the kinds its parameter
// accepts.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

template <class T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compareBytes(const std::string& a, const std::string& b) {
  // std::string::compare may return any negative or positive value; clamping keeps every answer in
  // -1, 0, 1 so callers can negate it.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The row of the comparison table shared by BigInt and Uint64. A number never
// meets an infinity or a list in the keys of this program; the answers given for
// them mirror what those kinds answer against a number, so the order stays
// antisymmetric.
template <class NumericOrder, class ZeroOrder>
int compareNumber(const Part* other, NumericOrder numeric, ZeroOrder against_zero) {
  // No piece at all, as when the other list has run out, sorts before every number.
  if (other == nullptr) {
    return 1;
  }
  return std::visit(Overloaded{
                        [&](const BigInt& b) { return numeric(b); },
                        [&](const Uint64& u) { return numeric(u); },
                        [](const part::String&) { return -1; },
                        [](const PreString&) { return 1; },
                        [](const InfinityType&) { return -1; },
                        [](const NegativeInfinityType&) { return 1; },
                        [](const Parts&) { return 1; },
                        [](const Any&) { return 0; },
                        [&](const Empty& e) { return e.any() ? 0 : against_zero(); },
                    },
                    other->value());
}

// Compares magnitudes only; the big flag says the digits are in use. Digit strings carry no
// leading zeros, so more digits means larger, and equal lengths compare bytewise as decimals: 20
// digits against 23 gives -1. A big magnitude is at least 2^64, so it beats any small one.
int compareMagnitude(bool a_big, std::uint64_t a_small, const std::string* a_digits, bool b_big,
                     std::uint64_t b_small, const std::string* b_digits) {
  if (a_big && b_big) {
    if (a_digits->size() != b_digits->size()) {
      return a_digits->size() < b_digits->size() ? -1 : 1;
    }
    return compareBytes(*a_digits, *b_digits);
  }
  if (a_big != b_big) {
    return a_big ? 1 : -1;
  }
  return threeWay(a_small, b_small);
}

}  // namespace

// BigInt -----------------------------------------------------------------------

core::Result<BigInt> NewBigInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // An empty text or a lone sign, "+" or "-", has no digits and fails.
  if (digits.empty()) {
    return core::fail("error setting {} to BigInt", text);
  }
  // One pass: check the digits and add them up while the value fits 64 bits.
  BigInt out;
  bool fits = true;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return core::fail("error setting {} to BigInt", text);
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // After the first overflow, fits stays false and && skips further arithmetic, but the loop
    // still checks the remaining characters, so a later non-digit still fails:
    // "18446744073709551616" overflows only when its final 6 is added.
    fits = fits && !__builtin_mul_overflow(out.abs_small_, 10, &out.abs_small_) &&
           !__builtin_add_overflow(out.abs_small_, digit, &out.abs_small_);
  }
  if (!fits) {
    // The wrapped low value is discarded. An overflowing number has a nonzero digit, so
    // find_first_not_of finds one and the kept digits start there: "00018446744073709551616" keeps
    // "18446744073709551616".
    out.abs_small_ = 0;
    out.abs_big_ = std::make_shared<const std::string>(digits.substr(digits.find_first_not_of('0')));
  }
  // Zero is never negative, so "-0" equals "0" and prints as "0".
  out.neg_ = negative && !out.IsNull();
  return out;
}

std::string BigInt::String() const {
  std::string out = neg_ ? "-" : "";
  if (abs_big_ != nullptr) {
    out += *abs_big_;
  } else {
    out += fmt::format_int(abs_small_).str();
  }
  return out;
}

int BigInt::CompareInt(const BigInt& other) const {
  // With differing signs the negative value is less; zero always has neg_ false, so it sorts above
  // every negative.
  if (neg_ != other.neg_) {
    return neg_ ? -1 : 1;
  }
  const int magnitude = compareMagnitude(abs_big_ != nullptr, abs_small_, abs_big_.get(),
                                         other.abs_big_ != nullptr, other.abs_small_, other.abs_big_.get());
  // For two negatives the larger magnitude is the smaller value: -18446744073709551616 against -5
  // has magnitude 1, flipped to -1.
  return neg_ ? -magnitude : magnitude;
}

int BigInt::CompareUint64(std::uint64_t other) const {
  // neg_ is set only for nonzero values, so a negative BigInt is below every unsigned value, and a
  // digit-held magnitude, at least 2^64, is above each one.
  if (neg_) {
    return -1;
  }
  if (abs_big_ != nullptr) {
    return 1;
  }
  return threeWay(abs_small_, other);
}

int BigInt::Compare(const Part* other) const {
  // Against a cleared Empty, treated as zero, a BigInt answers by its sign: -2 gives -1 and 0
  // gives 0.
  return compareNumber(other,
                       Overloaded{[this](const BigInt& b) { return CompareInt(b); },
                                  [this](const Uint64& u) { return CompareUint64(u.value()); }},
                       [this] { return CompareUint64(0); });
}

// Uint64 -----------------------------------------------------------------------

int Uint64::Compare(const Part* other) const {
  // Against a BigInt, the answer negates BigInt's own verdict, so both orders of the pair agree;
  // against a cleared Empty, a Uint64 is never below zero.
  return compareNumber(other,
                       Overloaded{[this](const BigInt& b) { return -b.CompareUint64(value_); },
                                  [this](const Uint64& u) { return threeWay(value_, u.value()); }},
                       [this] { return value_ == 0 ? 0 : 1; });
}

// Texts ------------------------------------------------------------------------

template <int kSide>
int Text<kSide>::Compare(const Part* other) const {
  if (other == nullptr) {
    return 1;
  }
  // Numbers and cleared Empties all get kSide, placing String after them and PreString before. Two
  // texts compare by bytes whatever their sides, so PreString "b" is greater than String "a".
  // Infinities, lists and wildcards count as equal to any text.
  return std::visit(Overloaded{
                        [](const BigInt&) { return kSide; },
                        [](const Uint64&) { return kSide; },
                        [this]<int kOther>(const Text<kOther>& t) { return compareBytes(text_, t.text()); },
                        []<int kOther>(const Infinity<kOther>&) { return 0; },
                        [](const Parts&) { return 0; },
                        [](const Any&) { return 0; },
                        [](const Empty& e) { return e.any() ? 0 : kSide; },
                    },
                    other->value());
}

template class Text<1>;
template class Text<-1>;

// Infinities -------------------------------------------------------------------

template <int kSign>
int Infinity<kSign>::Compare(const Part* other) const {
  // Inside the template, Infinity names this same instantiation, so only an infinity of the same
  // sign is equal; null, the opposite infinity and every other kind get kSign.
  return other != nullptr && other->get_if<Infinity>() != nullptr ? 0 : kSign;
}

template struct Infinity<1>;
template struct Infinity<-1>;

// Empty ------------------------------------------------------------------------

int Empty::Compare(const Part* other) const {
  // A wildcard Empty equals anything, null included.
  if (any_) {
    return 0;
  }
  if (other == nullptr) {
    return 1;
  }
  // Every kind knows its place against a cleared Empty; answer the mirror of that.
  const Part self(*this);
  // PreString answers -1 against a cleared Empty, so Empty answers 1 against it.
  return -other->Compare(&self);
}

// Parts ------------------------------------------------------------------------

Parts::Parts(std::vector<Part> elements) : elements_(std::move(elements)) {}

bool Parts::operator==(const Parts& other) const {
  return elements_ == other.elements_;
}

bool Parts::IsAny() const {
  return std::any_of(elements_.begin(), elements_.end(), [](const Part& p) { return p.IsAny(); });
}

int Parts::Compare(const Part* other) const {
  if (other == nullptr) {
    return 1;
  }
  // A wildcard anywhere in the other piece, including inside a list, makes the two equal before
  // any element is looked at.
  if (other->IsAny()) {
    return 0;
  }
  if (other->get_if<InfinityType>() != nullptr) {
    return -1;
  }
  if (const Parts* list = other->get_if<Parts>(); list != nullptr) {
    // This shortcut compares kinds as well as values, so a BigInt 0 and a Uint64 0 differ here,
    // though the walk below finds them equal.
    if (*this == *list) {
      return 0;
    }
    const std::size_t n = std::max(size(), list->size());
    // Trailing nulls are not dropped: a list that is a prefix of the other is less, so [1,2] is
    // below [1,2,0].
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= size()) {
        return -1;
      }
      if (i >= list->size()) {
        return 1;
      }
      const Part& mine = elements_[i];
      const Part& theirs = list->elements_[i];
      if (mine.IsAny() || theirs.IsAny()) {
        return 0;
      }
      if (const int c = mine.Compare(theirs); c != 0) {
        return c;
      }
    }
    return 0;
  }
  if (other->get_if<NegativeInfinityType>() != nullptr) {
    return 1;
  }
  // Against any other single piece (a number, a text, a cleared Empty or an unset Any), a list
  // answers -1.
  return -1;
}

Parts Parts::Normalize() const {
  // The reverse search finds the last non-null element, and base() points just past it, so an
  // all-null or empty list yields an empty copy.
  auto last = std::find_if(elements_.rbegin(), elements_.rend(), [](const Part& p) { return !p.IsNull(); });
  return Parts(std::vector<Part>(elements_.begin(), last.base()));
}

Parts Parts::Padding(std::size_t length, const Part& piece) const {
  std::vector<Part> out = elements_;
  // A list already at or beyond length is copied unchanged; nothing is cut.
  if (out.size() < length) {
    out.resize(length, piece);
  }
  return Parts(std::move(out));
}

std::string Parts::String() const {
  std::string out;
  // Nested lists are joined with dots too, so nesting does not show: [1,[a,1]] prints 1.a.1.
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    if (i > 0) {
      out += '.';
    }
    out += elements_[i].String();
  }
  return out;
}

Zipper Parts::Zip(const Parts& other) const {
  return Zipper(*this, other);
}

Parts BigIntSliceToParts(std::span<const BigInt> values) {
  return Parts(std::vector<Part>(values.begin(), values.end()));
}

// Part and Zipper ----------------------------------------------------------------

std::string Part::String() const {
  // Empty prints as nothing and Any as "*"; BigInt keeps its sign, while Uint64 has none.
  return std::visit(Overloaded{
                        [](const BigInt& b) { return b.String(); },
                        [](const Uint64& u) { return fmt::format_int(u.value()).str(); },
                        [](const part::String& s) { return s.text(); },
                        [](const PreString& s) { return s.text(); },
                        [](const InfinityType&) { return std::string("Infinity"); },
                        [](const NegativeInfinityType&) { return std::string("-Infinity"); },
                        [](const Parts& p) { return p.String(); },
                        [](const Any&) { return std::string("*"); },
                        [](const Empty&) { return std::string(); },
                    },
                    value_);
}

std::optional<ZipTuple> Zipper::Next() {
  // Once past both ends the index stops advancing, so later calls keep returning nothing.
  if (index_ >= left_->size() && index_ >= right_->size()) {
    return std::nullopt;
  }
  ZipTuple out;
  if (index_ < left_->size()) {
    // The pointers refer into the lists' vectors and last only while those lists are alive and
    // unchanged.
    out.Left = &left_->elements()[index_];
  }
  if (index_ < right_->size()) {
    out.Right = &right_->elements()[index_];
  }
  ++index_;
  return out;
}

}  // namespace part
