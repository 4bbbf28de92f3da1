#include "core/error.hpp"

#include <optional>

namespace core {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, {}})) {}

Error Error::wrap(Error cause, std::string message) {
  return Error(std::make_shared<const Node>(
      Node{std::move(message), std::make_shared<const Error>(std::move(cause)), {}}));
}

Error Error::join(std::vector<Error> errors) {
  std::string message;
  for (const Error& err : errors) {
    if (!message.empty()) {
      message += '\n';
    }
    message += err.message();
  }
  return Error(std::make_shared<const Node>(Node{std::move(message), nullptr, std::move(errors)}));
}

bool is(const Error& err, const Error& target) {
  if (err.same(target)) {
    return true;
  }
  if (const Error* cause = err.cause(); cause != nullptr && is(*cause, target)) {
    return true;
  }
  for (const Error& member : err.joined()) {
    if (is(member, target)) {
      return true;
    }
  }
  return false;
}

std::optional<Error> join(std::vector<Error> errors) {
  if (errors.empty()) {
    return std::nullopt;
  }
  return Error::join(std::move(errors));
}

}  // namespace core
