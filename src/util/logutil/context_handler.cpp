#include "util/logutil/context_handler.hpp"

namespace logutil {

bool ContextHandler::Enabled(const slog::Context& ctx, slog::Level level) const {
  return handler_->Enabled(ctx, level);
}

core::Status ContextHandler::Handle(const slog::Context& ctx, const slog::Record& record) const {
  slog::Record extended = record;
  for (const ctxKey& key : {kAuthSlogFields, kAuditSlogFields}) {
    const std::any* value = ctx.Find(key);
    if (const auto* attrs = value != nullptr ? std::any_cast<std::vector<slog::Attr>>(value) : nullptr) {
      extended.attrs.insert(extended.attrs.end(), attrs->begin(), attrs->end());
    }
  }
  return handler_->Handle(ctx, extended);
}

std::shared_ptr<const slog::Handler> ContextHandler::WithAttrs(std::vector<slog::Attr> attrs) const {
  return handler_->WithAttrs(std::move(attrs));
}

std::shared_ptr<const slog::Handler> ContextHandler::WithGroup(std::string_view name) const {
  return handler_->WithGroup(name);
}

}  // namespace logutil
