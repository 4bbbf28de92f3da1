#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "repository-snapshot-format/format.hpp"

// Record kinds: a record type declares, once, how its fields stand in snapshot
// files, and that declaration drives both the writer and the decoder:
//
//   struct Archived {
//     std::string Version;
//     std::int64_t Size = 0;
//     static constexpr auto RsfFields() {
//       return std::tuple{rsfformat::Field("version", &Archived::Version),
//                         rsfformat::Field("size", &Archived::Size)};
//     }
//   };
//
// Fields are written in the declared order. A member that is not declared is
// never written nor read. Supported members: bool, signed integers, float,
// double, std::string, and std::vector or std::array of those or of record
// kinds. Anything else is refused when the kind is compiled.
namespace rsfformat {

template <class Record, class Member>
struct FieldSpec {
  std::string_view name;
  Member Record::*member = nullptr;
  std::int64_t fixed = 0;  // fixed width of a string, or of every string of an array
  std::string_view key;    // an array keyed by this field of its element record
  bool key_only = false;   // stands in the enclosing array's key block only
  bool optional = false;   // a file may lack it; it then reads as empty

  // A fixed-width string of `width` bytes (for an array of strings: every element).
  constexpr FieldSpec Fixed(std::int64_t width) const {
    FieldSpec spec = *this;
    spec.fixed = width;
    return spec;
  }
  // An array with a key block holding, per element, this field of the element.
  constexpr FieldSpec KeyedBy(std::string_view element_field) const {
    FieldSpec spec = *this;
    spec.key = element_field;
    return spec;
  }
  // A key that stands in the key block only: no index entry, no value in the element.
  constexpr FieldSpec KeyOnly() const {
    FieldSpec spec = *this;
    spec.key_only = true;
    return spec;
  }
  // Files written before the field existed lack it.
  constexpr FieldSpec Optional() const {
    FieldSpec spec = *this;
    spec.optional = true;
    return spec;
  }
};

template <class Record, class Member>
constexpr FieldSpec<Record, Member> Field(std::string_view name, Member Record::*member) {
  FieldSpec<Record, Member> spec{};
  spec.name = name;
  spec.member = member;
  return spec;
}

template <class T>
concept RecordKind = requires {
  T::RsfFields();
};

namespace kind {

template <class T>
struct ArrayTraits {
  static constexpr bool kIsArray = false;
};
template <class E, class A>
struct ArrayTraits<std::vector<E, A>> {
  static constexpr bool kIsArray = true;
  static constexpr std::int64_t kKind = kKindList;
  using Element = E;
};
template <class E, std::size_t N>
struct ArrayTraits<std::array<E, N>> {
  static constexpr bool kIsArray = true;
  static constexpr std::int64_t kKind = kKindFixedArray;
  using Element = E;
};

template <class T>
concept Integer = std::signed_integral<T> && !std::same_as<T, bool>;

template <class T>
concept Scalar =
    std::same_as<T, bool> || Integer<T> || std::floating_point<T> || std::same_as<T, std::string>;

template <class T>
concept Array = ArrayTraits<T>::kIsArray;

template <class T>
using ElementOf = typename ArrayTraits<T>::Element;

// The element kind code of a value of type T.
template <class T>
consteval std::int64_t KindCode() {
  if constexpr (std::same_as<T, bool>) {
    return kKindBool;
  } else if constexpr (Integer<T>) {
    return sizeof(T) == 1   ? kKindInt8
           : sizeof(T) == 2 ? kKindInt16
           : sizeof(T) == 4 ? kKindInt32
                            : kKindInt64;
  } else if constexpr (std::same_as<T, float>) {
    return kKindFloat32;
  } else if constexpr (std::floating_point<T>) {
    return kKindFloat64;
  } else if constexpr (std::same_as<T, std::string>) {
    return kKindString;
  } else if constexpr (Array<T>) {
    return ArrayTraits<T>::kKind;
  } else {
    return kKindRecord;
  }
}

// The field type code of a scalar value.
template <class T>
consteval std::int64_t ScalarType(std::int64_t fixed) {
  if constexpr (std::same_as<T, bool>) {
    return kTypeBool;
  } else if constexpr (Integer<T>) {
    return kTypeInt;
  } else if constexpr (std::floating_point<T>) {
    return kTypeFloat;
  } else {
    return fixed > 0 ? kTypeFixedString : kTypeString;
  }
}

template <RecordKind T>
inline constexpr auto kFields = T::RsfFields();

template <RecordKind T>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(kFields<T>)>>;

template <RecordKind T, std::size_t I>
inline constexpr auto kField = std::get<I>(kFields<T>);

template <RecordKind T, std::size_t I>
using MemberOf = std::remove_cvref_t<decltype(std::declval<T&>().*(kField<T, I>.member))>;

// Calls fn(std::integral_constant<std::size_t, I>) for every field of T in order.
template <RecordKind T, class Fn>
constexpr void ForEachField(Fn&& fn) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (fn(std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<kFieldCount<T>>{});
}

// The position of the field named `name`, or -1.
template <RecordKind T>
consteval int FieldPosition(std::string_view name) {
  int found = -1;
  ForEachField<T>([&](auto i) {
    if (found < 0 && kField<T, i>.name == name) found = static_cast<int>(i);
  });
  return found;
}

// The key of an array keyed by `key` over elements E: its width and index type.
struct KeyShape {
  std::int64_t width = 0;
  std::int64_t type = 0;
};

template <RecordKind E>
consteval KeyShape KeyOf(std::string_view key) {
  KeyShape shape;
  ForEachField<E>([&](auto i) {
    using M = MemberOf<E, i>;
    if (shape.width != 0 || kField<E, i>.name != key) return;
    if constexpr (std::same_as<M, std::string>) {
      if (kField<E, i>.fixed > 0) shape = {kField<E, i>.fixed, kKeyString};
    } else if constexpr (Integer<M>) {
      shape = {kIntSlotSize, kKeyInt};
    }
  });
  return shape;
}

// The key of array field I of T; width 0 when the array is not keyed.
template <RecordKind T, std::size_t I>
consteval KeyShape ArrayKey() {
  using M = MemberOf<T, I>;
  if constexpr (Array<M>) {
    if constexpr (RecordKind<ElementOf<M>>) {
      return kField<T, I>.key.empty() ? KeyShape{} : KeyOf<ElementOf<M>>(kField<T, I>.key);
    }
  }
  return KeyShape{};
}

template <RecordKind T>
consteval bool ValidKind();

template <RecordKind T, std::size_t I>
consteval bool ValidField() {
  constexpr auto spec = kField<T, I>;
  using M = MemberOf<T, I>;
  static_assert(!spec.name.empty(), "a record field needs a name");
  static_assert(spec.fixed >= 0 && spec.fixed <= kMaxSize, "a fixed width must fit 32 bits");
  if constexpr (Array<M>) {
    using E = ElementOf<M>;
    static_assert(Scalar<E> || RecordKind<E>, "array elements must be scalars or record kinds");
    static_assert(spec.fixed == 0 || std::same_as<E, std::string>, "only strings have a fixed width");
    if constexpr (RecordKind<E>) {
      static_assert(ValidKind<E>());
      static_assert(spec.key.empty() || KeyOf<E>(spec.key).width > 0,
                    "the key must be a fixed-width string or a signed integer field of the element");
      constexpr bool has_value = [] {
        bool any = false;
        ForEachField<E>([&](auto j) { any = any || (!kField<E, j>.key_only && !kField<E, j>.optional); });
        return any;
      }();
      static_assert(has_value, "an array element needs a field that every file holds");
    } else {
      static_assert(spec.key.empty(), "only arrays of records are keyed");
    }
  } else {
    static_assert(Scalar<M>,
                  "unsupported field type: bool, signed integers, floats, strings and arrays only");
    static_assert(spec.fixed == 0 || std::same_as<M, std::string>, "only strings have a fixed width");
    static_assert(spec.key.empty(), "only arrays are keyed");
  }
  return true;
}

template <RecordKind T>
consteval bool ValidKind() {
  bool valid = true;
  ForEachField<T>([&](auto i) { valid = valid && ValidField<T, i>(); });
  constexpr bool unique = [] {
    bool ok = true;
    ForEachField<T>([&](auto i) { ok = ok && FieldPosition<T>(kField<T, i>.name) == static_cast<int>(i); });
    return ok;
  }();
  static_assert(unique, "field names of a record kind must be unique");
  return valid;
}

}  // namespace kind
}  // namespace rsfformat
