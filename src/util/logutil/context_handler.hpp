#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "slog/handler.hpp"

namespace logutil {

// The type of this package's context keys: a plain text of the same letters is
// a different key.
struct ctxKey {
  std::string_view name;
  bool operator==(const ctxKey&) const = default;
};

// Keys under which a context carries lists of attributes (std::vector<slog::Attr>)
// for the records logged with it.
inline constexpr ctxKey kAuthSlogFields{"auth_slog_fields"};
inline constexpr ctxKey kAuditSlogFields{"audit_slog_fields"};

// Appends the context's auth and then audit attribute lists to every record.
// WithAttrs and WithGroup give the wrapped handler's derived handler itself,
// which no longer adds them.
class ContextHandler : public slog::Handler {
 public:
  explicit ContextHandler(std::shared_ptr<const slog::Handler> handler) : handler_(std::move(handler)) {}

  bool Enabled(const slog::Context& ctx, slog::Level level) const override;
  core::Status Handle(const slog::Context& ctx, const slog::Record& record) const override;
  std::shared_ptr<const slog::Handler> WithAttrs(std::vector<slog::Attr> attrs) const override;
  std::shared_ptr<const slog::Handler> WithGroup(std::string_view name) const override;

 private:
  std::shared_ptr<const slog::Handler> handler_;
};

}  // namespace logutil
