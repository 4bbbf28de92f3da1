#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "slog/handler.hpp"
#include "util/logutil/expiring_set.hpp"

namespace logutil {

// Drops repeats of DEBUG and lower records: a record equal to one handed on
// within the key set's lifetime (same message, attributes, call site and level;
// time and WithAttrs attributes aside) is dropped. Higher records always pass.
// Two identical records at the same moment may both pass.
class DedupeHandler : public slog::Handler {
 public:
  DedupeHandler(std::shared_ptr<const slog::Handler> h, std::shared_ptr<ExpiringLruSet> c);

  bool Enabled(const slog::Context& ctx, slog::Level level) const override;
  core::Status Handle(const slog::Context& ctx, const slog::Record& record) const override;
  std::shared_ptr<const slog::Handler> WithAttrs(std::vector<slog::Attr> attrs) const override;
  std::shared_ptr<const slog::Handler> WithGroup(std::string_view name) const override;

 private:
  std::shared_ptr<const slog::Handler> h_;
  std::shared_ptr<ExpiringLruSet> c_;
};

}  // namespace logutil
