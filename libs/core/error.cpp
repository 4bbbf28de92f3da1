#include "core/error.hpp"

#include <optional>

namespace core {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, {}, nullptr, nullptr})) {}

Error Error::wrap(Error cause, std::string message) {
  return Error(std::make_shared<const Node>(
      Node{std::move(message), std::make_shared<const Error>(std::move(cause)), {}, nullptr, nullptr}));
}

Error Error::join(std::vector<Error> errors) {
  std::string message;
  for (const Error& err : errors) {
    if (!message.empty()) {
      message += '\n';
    }
    message += err.message();
  }
  return Error(
      std::make_shared<const Node>(Node{std::move(message), nullptr, std::move(errors), nullptr, nullptr}));
}

namespace {

// The first error for which `holds` is true: `err` itself, else the first
// found in what it wraps, then in what it joins, depth first; null when none.
template <class Predicate>
const Error* findInChain(const Error& err, const Predicate& holds) {
  if (holds(err)) {
    return &err;
  }
  if (const Error* cause = err.cause(); cause != nullptr) {
    if (const Error* found = findInChain(*cause, holds); found != nullptr) {
      return found;
    }
  }
  for (const Error& member : err.joined()) {
    if (const Error* found = findInChain(member, holds); found != nullptr) {
      return found;
    }
  }
  return nullptr;
}

// What InFile() leaves on the error that names a file.
struct NamedFile {
  std::string name;
};

}  // namespace

bool is(const Error& err, const Error& target) {
  return findInChain(err, [&](const Error& each) { return each.same(target); }) != nullptr;
}

const void* findDetail(const Error& err, const std::type_info& type) {
  const Error* found = findInChain(err, [&](const Error& each) { return each.detail(type) != nullptr; });
  return found != nullptr ? found->detail(type) : nullptr;
}

Error InFile(std::string_view file, Error err) {
  if (file.empty() || NamesFile(err, file)) {
    return err;
  }
  std::string message = fmt::format("{}: {}", file, err);
  return Error::withDetail(std::move(message),
                           std::make_shared<const NamedFile>(NamedFile{std::string(file)}), std::move(err));
}

bool NamesFile(const Error& err, std::string_view file) {
  return findInChain(err, [&](const Error& each) {
           const auto* named = static_cast<const NamedFile*>(each.detail(typeid(NamedFile)));
           return named != nullptr && named->name == file;
         }) != nullptr;
}

std::optional<Error> join(std::vector<Error> errors) {
  if (errors.empty()) {
    return std::nullopt;
  }
  return Error::join(std::move(errors));
}

}  // namespace core
