#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace slog {

using TimePoint = std::chrono::system_clock::time_point;

enum class Kind { kAny, kBool, kDuration, kFloat64, kInt64, kString, kTime, kUint64, kGroup, kLogValuer };

// "Any", "Bool", "Duration", "Float64", "Int64", "String", "Time", "Uint64",
// "Group" or "LogValuer".
std::string_view KindName(Kind kind);

struct Attr;
class Value;

// A value that computes what is logged for it when a handler resolves it, so
// costly or secret-bearing values decide their own log form.
class LogValuer {
 public:
  virtual ~LogValuer() = default;
  virtual Value LogValue() const = 0;
};

// A logged value of one of the kinds above. Copies are cheap: groups and
// any-values are shared.
class Value {
 public:
  // The zero value: kind Any, holding nothing.
  Value() = default;

  Kind kind() const { return static_cast<Kind>(data_.index()); }

  // True only for the zero value.
  bool IsZero() const;

  // The default text form: strings as they are, numbers in decimal (floats in
  // shortest form), durations as 1h2m3.5s, times in RFC 3339 with the local
  // offset, groups as [k=v ...], any-values as they format, the zero value <nil>.
  std::string text() const;

  // The members of a group; empty for other kinds.
  const std::vector<Attr>& group() const;

  // The object an Any value holds when it is a T, else null.
  template <class T>
  const T* any_as() const {
    const auto* box = std::get_if<AnyBoxPtr>(&data_);
    return box != nullptr && *box != nullptr ? std::any_cast<T>(&(*box)->value) : nullptr;
  }

  // A LogValuer value replaced by what it computes, repeatedly; other values as
  // they are.
  Value Resolve() const;

 private:
  struct AnyBox {
    std::any value;
    std::string text;
  };
  using AnyBoxPtr = std::shared_ptr<const AnyBox>;
  using GroupPtr = std::shared_ptr<const std::vector<Attr>>;
  using LogValuerPtr = std::shared_ptr<const LogValuer>;
  // The alternatives follow the order of Kind.
  using Data = std::variant<AnyBoxPtr, bool, std::chrono::nanoseconds, double, std::int64_t, std::string,
                            TimePoint, std::uint64_t, GroupPtr, LogValuerPtr>;

  explicit Value(Data data) : data_(std::move(data)) {}

  friend Value BoolValue(bool value);
  friend Value DurationValue(std::chrono::nanoseconds value);
  friend Value Float64Value(double value);
  friend Value Int64Value(std::int64_t value);
  friend Value StringValue(std::string value);
  friend Value TimeValue(TimePoint value);
  friend Value Uint64Value(std::uint64_t value);
  friend Value GroupValue(std::vector<Attr> attrs);
  friend Value LogValuerValue(std::shared_ptr<const LogValuer> valuer);
  template <class T>
  friend Value OtherValue(T value);

  Data data_;
};

Value BoolValue(bool value);
Value DurationValue(std::chrono::nanoseconds value);
Value Float64Value(double value);
Value Int64Value(std::int64_t value);
Value StringValue(std::string value);
Value TimeValue(TimePoint value);
Value Uint64Value(std::uint64_t value);
Value GroupValue(std::vector<Attr> attrs);
Value LogValuerValue(std::shared_ptr<const LogValuer> valuer);

// An Any value holding any copyable object that fmt can format.
template <class T>
Value OtherValue(T value) {
  std::string text = fmt::format("{}", value);
  return Value(
      Value::Data(std::in_place_type<Value::AnyBoxPtr>,
                  std::make_shared<const Value::AnyBox>(Value::AnyBox{std::move(value), std::move(text)})));
}

// One key and its value.
struct Attr {
  std::string key;
  Value value;

  // An empty key with the zero value: handlers leave it out.
  bool IsEmpty() const { return key.empty() && value.IsZero(); }
};

namespace detail {
template <class T>
struct IsDuration : std::false_type {};
template <class Rep, class Period>
struct IsDuration<std::chrono::duration<Rep, Period>> : std::true_type {};
}  // namespace detail

// The value of the kind that fits the C++ type: texts give String, signed and
// unsigned integers Int64 and Uint64, and so on; anything else is an Any value.
template <class T>
Value AnyValue(T&& value) {
  using Type = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<Type, Value>) {
    return std::forward<T>(value);
  } else if constexpr (std::is_same_v<Type, bool>) {
    return BoolValue(value);
  } else if constexpr (std::is_convertible_v<const Type&, std::string_view>) {
    return StringValue(std::string(std::string_view(value)));
  } else if constexpr (std::is_integral_v<Type> && std::is_signed_v<Type>) {
    return Int64Value(value);
  } else if constexpr (std::is_integral_v<Type>) {
    return Uint64Value(value);
  } else if constexpr (std::is_floating_point_v<Type>) {
    return Float64Value(static_cast<double>(value));
  } else if constexpr (detail::IsDuration<Type>::value) {
    return DurationValue(std::chrono::duration_cast<std::chrono::nanoseconds>(value));
  } else if constexpr (std::is_same_v<Type, TimePoint>) {
    return TimeValue(value);
  } else if constexpr (std::is_same_v<Type, std::vector<Attr>>) {
    return GroupValue(std::forward<T>(value));
  } else if constexpr (std::is_convertible_v<Type, std::shared_ptr<const LogValuer>>) {
    return LogValuerValue(std::forward<T>(value));
  } else {
    return OtherValue(std::forward<T>(value));
  }
}

namespace detail {

template <class T>
inline constexpr bool kIsAttr = std::is_same_v<std::remove_cvref_t<T>, Attr>;

template <class T>
inline constexpr bool kIsKey = std::is_convertible_v<const std::remove_cvref_t<T>&, std::string_view>;

inline void AppendArgs(std::vector<Attr>&) {}

template <class First, class... Rest>
void AppendArgs(std::vector<Attr>& out, First&& first, Rest&&... rest);

template <class Val, class... Rest>
void AppendPair(std::vector<Attr>& out, std::string_view key, Val&& value, Rest&&... rest) {
  out.push_back(Attr{std::string(key), AnyValue(std::forward<Val>(value))});
  AppendArgs(out, std::forward<Rest>(rest)...);
}

// Appends log arguments: attributes, or keys each followed by its value.
template <class First, class... Rest>
void AppendArgs(std::vector<Attr>& out, First&& first, Rest&&... rest) {
  if constexpr (kIsAttr<First>) {
    out.push_back(std::forward<First>(first));
    AppendArgs(out, std::forward<Rest>(rest)...);
  } else {
    static_assert(kIsKey<First>, "log arguments are attributes or key-value pairs");
    static_assert(sizeof...(Rest) > 0, "a log key needs a value");
    if constexpr (sizeof...(Rest) > 0) {
      AppendPair(out, std::string_view(first), std::forward<Rest>(rest)...);
    }
  }
}

}  // namespace detail

// An attribute whose value is of the kind that fits the C++ type.
template <class T>
Attr Any(std::string key, T&& value) {
  return Attr{std::move(key), AnyValue(std::forward<T>(value))};
}

// A group of attributes made from log arguments (attributes or key-value pairs).
template <class... Args>
Attr Group(std::string key, Args&&... args) {
  std::vector<Attr> members;
  detail::AppendArgs(members, std::forward<Args>(args)...);
  return Attr{std::move(key), GroupValue(std::move(members))};
}

}  // namespace slog
