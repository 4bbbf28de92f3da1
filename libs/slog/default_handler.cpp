#include "slog/default_handler.hpp"

#include "internal/tokens.hpp"

namespace slog {
namespace {

// " key=value" for the attribute, " g.key=value" for each member of a group.
void appendAttr(std::string& out, const std::string& prefix, const Attr& attr) {
  const Value value = attr.value.Resolve();
  if (attr.key.empty() && value.IsZero()) {
    return;
  }
  if (value.kind() == Kind::kGroup) {
    const std::string member_prefix = attr.key.empty() ? prefix : prefix + attr.key + ".";
    for (const Attr& member : value.group()) {
      appendAttr(out, member_prefix, member);
    }
    return;
  }
  out += ' ';
  appendToken(out, prefix + attr.key);
  out += '=';
  switch (value.kind()) {
    case Kind::kString:
    case Kind::kAny: appendToken(out, value.text()); break;
    default: out += value.text(); break;
  }
}

}  // namespace

bool DefaultHandler::Enabled(const Context&, Level level) const {
  return level >= Level::kInfo;
}

core::Status DefaultHandler::Handle(const Context&, const Record& record) const {
  std::string line = LevelString(record.level);
  line += ' ';
  line += record.message;
  line += preformatted_;
  for (const Attr& attr : record.attrs) {
    appendAttr(line, prefix_, attr);
  }
  return out_->Output(record.time, line);
}

std::shared_ptr<const Handler> DefaultHandler::WithAttrs(std::vector<Attr> attrs) const {
  if (attrs.empty()) {
    return shared_from_this();
  }
  auto derived = std::make_shared<DefaultHandler>(*this);
  for (const Attr& attr : attrs) {
    appendAttr(derived->preformatted_, prefix_, attr);
  }
  return derived;
}

std::shared_ptr<const Handler> DefaultHandler::WithGroup(std::string_view name) const {
  if (name.empty()) {
    return shared_from_this();
  }
  auto derived = std::make_shared<DefaultHandler>(*this);
  derived->prefix_ += name;
  derived->prefix_ += '.';
  return derived;
}

}  // namespace slog
