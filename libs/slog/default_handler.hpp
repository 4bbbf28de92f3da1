#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slog/handler.hpp"
#include "slog/line_logger.hpp"

namespace slog {

// The handler of the default logger: records of level INFO and above become
// lines of a line logger, "2026/03/02 14:03:09 INFO message key=value ...".
// Keys of open groups are prefixed "group."; keys and texts that contain
// blanks, "=", quotes or characters that do not print are written quoted.
class DefaultHandler : public Handler {
 public:
  explicit DefaultHandler(LineLogger& out) : out_(&out) {}

  bool Enabled(const Context& ctx, Level level) const override;
  core::Status Handle(const Context& ctx, const Record& record) const override;
  std::shared_ptr<const Handler> WithAttrs(std::vector<Attr> attrs) const override;
  std::shared_ptr<const Handler> WithGroup(std::string_view name) const override;

 private:
  LineLogger* out_;
  std::string preformatted_;  // " key=value" for each attribute added by WithAttrs
  std::string prefix_;        // "group." for each open group
};

}  // namespace slog
