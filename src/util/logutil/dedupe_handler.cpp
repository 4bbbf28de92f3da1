#include "util/logutil/dedupe_handler.hpp"

#include <fmt/format.h>

#include "util/hash.hpp"

namespace logutil {
namespace {

// Each field is written as "<byte length>:<text>", so no two field lists hash
// the same input.
void hashField(util::Sha256Hasher& hasher, std::string_view text) {
  hasher.Update(fmt::format("{}:", text.size()));
  hasher.Update(text);
}

void hashAttr(util::Sha256Hasher& hasher, const slog::Attr& attr) {
  const slog::Value value = attr.value.Resolve();
  hashField(hasher, attr.key);
  hashField(hasher, slog::KindName(value.kind()));
  if (value.kind() == slog::Kind::kGroup) {
    hashField(hasher, fmt::format("{}", value.group().size()));
    for (const slog::Attr& member : value.group()) {
      hashAttr(hasher, member);
    }
  } else {
    hashField(hasher, value.text());
  }
}

// The digest of the record's attributes, call site, message and level.
std::string recordKey(const slog::Record& record) {
  util::Sha256Hasher hasher;
  for (const slog::Attr& attr : record.attrs) {
    hashAttr(hasher, attr);
  }
  hashField(hasher, record.source
                        ? fmt::format("{}:{}", slog::SourceFileBase(*record.source), record.source->line())
                        : std::string(".:0"));
  hashField(hasher, record.message);
  hashField(hasher, slog::LevelString(record.level));
  const util::Sha256Digest digest = hasher.Finish();
  return std::string(digest.begin(), digest.end());
}

}  // namespace

DedupeHandler::DedupeHandler(std::shared_ptr<const slog::Handler> h, std::shared_ptr<ExpiringLruSet> c)
    : h_(std::move(h)), c_(std::move(c)) {}

bool DedupeHandler::Enabled(const slog::Context& ctx, slog::Level level) const {
  return h_->Enabled(ctx, level);
}

core::Status DedupeHandler::Handle(const slog::Context& ctx, const slog::Record& record) const {
  if (record.level > slog::Level::kDebug) {
    return h_->Handle(ctx, record);
  }
  const std::string key = recordKey(record);
  if (c_->Contains(key)) {
    return {};
  }
  c_->Add(key);
  return h_->Handle(ctx, record);
}

std::shared_ptr<const slog::Handler> DedupeHandler::WithAttrs(std::vector<slog::Attr> attrs) const {
  return std::make_shared<DedupeHandler>(h_->WithAttrs(std::move(attrs)), c_);
}

std::shared_ptr<const slog::Handler> DedupeHandler::WithGroup(std::string_view name) const {
  return std::make_shared<DedupeHandler>(h_->WithGroup(name), c_);
}

}  // namespace logutil
