#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "slog/handler.hpp"

namespace logutil {

// Writes records as lines for people:
//   2026/03/02 14:03:09 INFO message req.id: "5" host: "x"
// with "source=file.cpp:42" before the message when the minimum level is DEBUG
// or lower. Values are written as they are, unescaped. The handler and every
// handler derived from it share one lock over formatting, writing and flushing,
// so lines never interleave.
class HumanTextHandler : public slog::Handler {
 public:
  HumanTextHandler(slog::Leveler level, std::shared_ptr<std::ostream> out);

  bool Enabled(const slog::Context& ctx, slog::Level level) const override;
  core::Status Handle(const slog::Context& ctx, const slog::Record& record) const override;
  std::shared_ptr<const slog::Handler> WithAttrs(std::vector<slog::Attr> attrs) const override;
  std::shared_ptr<const slog::Handler> WithGroup(std::string_view name) const override;

 private:
  slog::Leveler level_;
  std::shared_ptr<std::mutex> m_;
  std::shared_ptr<std::ostream> w_;
  std::vector<std::string> attrs_;  // formatted attributes added by WithAttrs
  std::string prefix_;              // "group." for each open group
};

}  // namespace logutil
