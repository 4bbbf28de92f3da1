#include "util/logutil/human_text_handler.hpp"

#include <fmt/format.h>

#include "slog/line_logger.hpp"
#include "util/logutil/levels.hpp"

namespace logutil {
namespace {

// `prefix + key: "value"` for the attribute, one text per member of a group.
void appendAttr(std::vector<std::string>& out, const std::string& prefix, const slog::Attr& attr) {
  const slog::Value value = attr.value.Resolve();
  if (attr.key.empty() && value.IsZero()) {
    return;
  }
  if (value.kind() != slog::Kind::kGroup) {
    out.push_back(fmt::format("{}{}: \"{}\"", prefix, attr.key, value.text()));
    return;
  }
  const std::string member_prefix = attr.key.empty() ? prefix : prefix + attr.key + ".";
  for (const slog::Attr& member : value.group()) {
    appendAttr(out, member_prefix, member);
  }
}

}  // namespace

HumanTextHandler::HumanTextHandler(slog::Leveler level, std::shared_ptr<std::ostream> out)
    : level_(std::move(level)), m_(std::make_shared<std::mutex>()), w_(std::move(out)) {}

bool HumanTextHandler::Enabled(const slog::Context&, slog::Level level) const {
  return level >= level_();
}

core::Status HumanTextHandler::Handle(const slog::Context&, const slog::Record& record) const {
  const std::scoped_lock lock(*m_);
  std::vector<std::string> attrs = attrs_;
  for (const slog::Attr& attr : record.attrs) {
    appendAttr(attrs, prefix_, attr);
  }
  const std::string time = slog::LineTimestamp(record.time);
  const std::string level = LevelLabel(record.level);
  std::string line;
  if (record.source && level_() <= slog::Level::kDebug) {
    line = fmt::format("{} {} source={}:{} {} {}\n", time, level, slog::SourceFileBase(*record.source),
                       record.source->line(), record.message, fmt::join(attrs, " "));
  } else {
    line = fmt::format("{} {} {} {}\n", time, level, record.message, fmt::join(attrs, " "));
  }
  w_->write(line.data(), static_cast<std::streamsize>(line.size()));
  if (!*w_) {
    return core::fail("cannot write log line");
  }
  w_->flush();
  if (!*w_) {
    return core::fail("cannot flush log output");
  }
  return {};
}

std::shared_ptr<const slog::Handler> HumanTextHandler::WithAttrs(std::vector<slog::Attr> attrs) const {
  if (attrs.empty()) {
    return shared_from_this();
  }
  auto derived = std::make_shared<HumanTextHandler>(*this);
  for (const slog::Attr& attr : attrs) {
    appendAttr(derived->attrs_, prefix_, attr);
  }
  return derived;
}

std::shared_ptr<const slog::Handler> HumanTextHandler::WithGroup(std::string_view name) const {
  if (name.empty()) {
    return shared_from_this();
  }
  auto derived = std::make_shared<HumanTextHandler>(*this);
  derived->prefix_ += name;
  derived->prefix_ += '.';
  return derived;
}

}  // namespace logutil
