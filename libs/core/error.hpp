#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace core {

// An error value: a message, optionally the error it wraps, optionally a list of
// errors it joins. Copies share one immutable node, so a sentinel keeps its
// identity however often it is copied, and is() can find it anywhere in a chain.
class Error {
 public:
  explicit Error(std::string message);

  // The full message; for a joined error the members' messages, one per line.
  const std::string& message() const { return node_->message; }

  // The error this one wraps, if any.
  const Error* cause() const { return node_->cause.get(); }

  // The errors this one joins (empty unless made by join()).
  const std::vector<Error>& joined() const { return node_->joined; }

  // True when both are the same error value (a copy of the same original).
  bool same(const Error& other) const { return node_ == other.node_; }

  // Wraps `cause`: the new message is typically formatted to contain the cause's
  // message ("%w" in other languages), and is(result, x) finds x through it.
  static Error wrap(Error cause, std::string message);

  // One error listing several, one per line. Prefer join() below.
  static Error join(std::vector<Error> errors);

  // An error that carries a value for callers that look for its type anywhere
  // in a chain (see as() below), as a proof of failure carries its evidence.
  template <class T>
  static Error withDetail(std::string message, std::shared_ptr<const T> detail) {
    return Error(std::make_shared<const Node>(
        Node{std::move(message), nullptr, {}, std::move(detail), &typeid(T)}));
  }
  // The same, wrapping `cause` as wrap() does, so that what the cause carries
  // stays reachable too.
  template <class T>
  static Error withDetail(std::string message, std::shared_ptr<const T> detail, Error cause) {
    return Error(std::make_shared<const Node>(Node{std::move(message),
                                                   std::make_shared<const Error>(std::move(cause)),
                                                   {},
                                                   std::move(detail),
                                                   &typeid(T)}));
  }

  // The value carried by this error itself when it is of `type`, else null.
  const void* detail(const std::type_info& type) const {
    return node_->detail_type != nullptr && *node_->detail_type == type ? node_->detail.get() : nullptr;
  }

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Error> cause;
    std::vector<Error> joined;
    std::shared_ptr<const void> detail;
    const std::type_info* detail_type = nullptr;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

// A value or the error that prevented it. A discarded Result is a compile error:
// every failure is either handled or passed on.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  // What the monadic operations (and_then, transform, ...) return.
  Result(Base base) : Base(std::move(base)) {}  // NOLINT(google-explicit-constructor)
};
using Status = Result<void>;

// True when `err` is `target` or wraps or joins it, at any depth.
bool is(const Error& err, const Error& target);

// The detail of type T carried by `err` or by an error it wraps or joins, at any
// depth; null when there is none.
const void* findDetail(const Error& err, const std::type_info& type);

template <class T>
const T* as(const Error& err) {
  return static_cast<const T*>(findDetail(err, typeid(T)));
}

// Names the file that an error is about: "<file>: <message>", wrapping `err`,
// unless `err` or an error it wraps or joins names that file already, so that
// no message names a file twice however many layers name it. An empty name
// leaves the error as it is.
Error InFile(std::string_view file, Error err);

// Whether `err` or an error it wraps or joins was named by InFile(file, ...).
bool NamesFile(const Error& err, std::string_view file);

// The joined error of all failures, or nothing when the list is empty.
std::optional<Error> join(std::vector<Error> errors);

// A new error from a format string.
template <class... Args>
Error errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// A new error wrapping `cause`; pass the cause among the arguments where its
// message belongs: wrapf(err, "{} when getting {}", err, url).
template <class... Args>
Error wrapf(const Error& cause, fmt::format_string<Args...> format, Args&&... args) {
  return Error::wrap(cause, fmt::format(format, std::forward<Args>(args)...));
}

// Shorthands for returning a failure from a function that returns Result<T>.
inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }

template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(errorf(format, std::forward<Args>(args)...));
}

}  // namespace core

// Propagation for the common "return the error upwards" shape, in a function that
// returns some Result<U>:
//   CORE_TRY(WriteFile(path, data));              // a Status or a Result<T>
//   CORE_ASSIGN_OR_RETURN(auto text, ReadFile(path));
#define CORE_TRY(...)                                              \
  if (auto core_try_result = (__VA_ARGS__); !core_try_result) {    \
    return ::core::fail(std::move(core_try_result).error());       \
  }

#define CORE_CONCAT_INNER(a, b) a##b
#define CORE_CONCAT(a, b) CORE_CONCAT_INNER(a, b)
#define CORE_ASSIGN_OR_RETURN(declaration, ...) \
  CORE_ASSIGN_OR_RETURN_IMPL(CORE_CONCAT(core_result_, __LINE__), declaration, __VA_ARGS__)
#define CORE_ASSIGN_OR_RETURN_IMPL(result, declaration, ...) \
  auto result = (__VA_ARGS__);                               \
  if (!result) {                                             \
    return ::core::fail(std::move(result).error());          \
  }                                                          \
  declaration = *std::move(result)

template <>
struct fmt::formatter<core::Error> : fmt::formatter<std::string_view> {
  auto format(const core::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.message(), ctx);
  }
};
