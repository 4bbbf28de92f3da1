#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "slog/context.hpp"
#include "slog/level.hpp"
#include "slog/record.hpp"

namespace slog {

// Turns records into output. Handlers are immutable once built and may be used
// from any number of threads; WithAttrs and WithGroup make new handlers. Create
// them with std::make_shared: a derivation that changes nothing returns the
// handler itself.
class Handler : public std::enable_shared_from_this<Handler> {
 public:
  virtual ~Handler() = default;

  // Whether a record of the level would be handled; asked before a record is built.
  virtual bool Enabled(const Context& ctx, Level level) const = 0;

  virtual core::Status Handle(const Context& ctx, const Record& record) const = 0;

  // A handler that adds the attributes to every record.
  virtual std::shared_ptr<const Handler> WithAttrs(std::vector<Attr> attrs) const = 0;

  // A handler that puts the keys of all later attributes into the named group.
  virtual std::shared_ptr<const Handler> WithGroup(std::string_view name) const = 0;
};

}  // namespace slog
