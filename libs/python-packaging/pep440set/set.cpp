#include "python-packaging/pep440set/set.hpp"

#include <algorithm>
#include <iterator>

#include "internal/bound.hpp"

namespace pypkg::pep440set {
namespace {

bool spanBefore(const Span& x, const Span& y) {
  const int c = cmpBound(x.lo, y.lo);
  return c < 0 || (c == 0 && cmpBound(x.hi, y.hi) < 0);
}

bool sameSpan(const Span& x, const Span& y) {
  return cmpBound(x.lo, y.lo) == 0 && cmpBound(x.hi, y.hi) == 0;
}

}  // namespace

const core::Error& ErrNoSetEquivalent() {
  static const core::Error err("pep440set: specifier has no version-set equivalent");
  return err;
}

Set::Set(std::vector<Span> normalised) {
  if (!normalised.empty()) {
    spans_ = std::make_shared<const std::vector<Span>>(std::move(normalised));
  }
}

std::span<const Span> Set::spans() const {
  return spans_ == nullptr ? std::span<const Span>() : std::span<const Span>(*spans_);
}

Set Full() {
  return Set({Span{Bound::MinusInf(), Bound::PlusInf()}});
}

Set Exactly(const version::Version& v) {
  auto point = std::make_shared<const Point>(v);
  const Edge hi = v.Local().empty() ? Edge::kAboveLocals : Edge::kAbove;
  return Set({Span{Bound::At(point, Edge::kAt), Bound::At(point, hi)}});
}

Set Only(const version::Version& v) {
  auto point = std::make_shared<const Point>(v);
  return Set({Span{Bound::At(point, Edge::kAt), Bound::At(point, Edge::kAbove)}});
}

Set Set::Union(const Set& other) const {
  if (other.IsEmpty()) {
    return *this;
  }
  if (IsEmpty()) {
    return other;
  }
  // Both lists are sorted: merging them keeps a's spans first among equals,
  // as sorting the two lists one after the other stably would.
  std::vector<Span> all;
  all.reserve(spans().size() + other.spans().size());
  std::merge(spans().begin(), spans().end(), other.spans().begin(), other.spans().end(),
             std::back_inserter(all), spanBefore);
  return Set(normalise(std::move(all)));
}

// The spans of both are sorted and apart, so walking them side by side meets
// every overlapping pair in order, and the overlaps come out sorted and apart.
Set Set::Intersect(const Set& other) const {
  std::vector<Span> out;
  const std::span<const Span> a = spans();
  const std::span<const Span> b = other.spans();
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const Span& x = a[i];
    const Span& y = b[j];
    const Bound& lo = cmpBound(y.lo, x.lo) > 0 ? y.lo : x.lo;
    const int by_hi = cmpBound(y.hi, x.hi);
    const Bound& hi = by_hi < 0 ? y.hi : x.hi;
    if (cmpBound(lo, hi) < 0) {
      out.push_back(Span{lo, hi});
    }
    if (by_hi < 0) {
      ++j;
    } else {
      ++i;
    }
  }
  return Set(normalise(std::move(out)));
}

bool Set::IsSubsetOf(const Set& other) const {
  const std::span<const Span> b = other.spans();
  std::size_t j = 0;
  for (const Span& x : spans()) {
    while (j < b.size() && cmpBound(b[j].hi, x.lo) <= 0) {
      ++j;
    }
    if (j == b.size() || cmpBound(b[j].lo, x.lo) > 0 || cmpBound(x.hi, b[j].hi) > 0) {
      return false;
    }
  }
  return true;
}

bool Set::IsDisjointFrom(const Set& other) const {
  const std::span<const Span> a = spans();
  const std::span<const Span> b = other.spans();
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    const Bound& lo = cmpBound(b[j].lo, a[i].lo) > 0 ? b[j].lo : a[i].lo;
    const int by_hi = cmpBound(b[j].hi, a[i].hi);
    if (cmpBound(lo, by_hi < 0 ? b[j].hi : a[i].hi) < 0) {
      return false;
    }
    if (by_hi < 0) {
      ++j;
    } else {
      ++i;
    }
  }
  return true;
}

Set Set::Complement() const {
  if (IsEmpty()) {
    return Full();
  }
  std::vector<Span> out;
  Bound cut = Bound::MinusInf();
  for (const Span& s : spans()) {
    if (cmpBound(cut, s.lo) < 0) {
      out.push_back(Span{cut, s.lo});
    }
    cut = s.hi;
  }
  if (cmpBound(cut, Bound::PlusInf()) < 0) {
    out.push_back(Span{cut, Bound::PlusInf()});
  }
  // The gaps between spans that are apart are themselves non-empty and apart.
  return Set(std::move(out));
}

bool Set::Equal(const Set& other) const {
  const std::span<const Span> a = spans();
  const std::span<const Span> b = other.spans();
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameSpan);
}

bool Set::Contains(const version::Version& v) const {
  if (IsEmpty()) {
    return false;
  }
  Probe probe(v);
  for (const Span& s : spans()) {
    if (probe.Compare(s.lo) < 0) {
      return false;
    }
    if (probe.Compare(s.hi) < 0) {
      return true;
    }
  }
  return false;
}

std::optional<version::Version> Set::Singleton() const {
  if (spans().size() != 1) {
    return std::nullopt;
  }
  const version::Version* v = exactVersion(spans().front());
  return v != nullptr ? std::optional<version::Version>(*v) : std::nullopt;
}

}  // namespace pypkg::pep440set
