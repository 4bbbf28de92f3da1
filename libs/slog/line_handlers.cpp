#include "slog/line_handlers.hpp"

#include <cmath>
#include <mutex>
#include <optional>

#include "internal/tokens.hpp"
#include "jsonenc/jsonenc.hpp"

namespace slog {
namespace {

// What both formats share: options, output, lock, open groups and the
// attributes added by WithAttrs (each with the groups open at the time).
struct LineState {
  HandlerOptions options;
  std::shared_ptr<std::ostream> out;
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::vector<std::string> groups{};
  std::vector<std::pair<std::vector<std::string>, Attr>> added{};
};

// The attribute after the rewriter, its value resolved; empty when left out.
std::optional<Attr> rewritten(const HandlerOptions& options, const std::vector<std::string>& groups, Attr attr) {
  attr.value = attr.value.Resolve();
  if (options.replace_attr && attr.value.kind() != Kind::kGroup) {
    attr = options.replace_attr(groups, std::move(attr));
    attr.value = attr.value.Resolve();
  }
  if (attr.key.empty() && (attr.value.kind() != Kind::kGroup || attr.value.IsZero())) {
    return std::nullopt;
  }
  return attr;
}

// Text lines show the source as file:line, JSON lines as a group.
std::vector<Attr> builtins(const HandlerOptions& options, const Record& record, bool source_as_text) {
  std::vector<Attr> attrs = {Attr{"time", TimeValue(record.time)}, Attr{"level", AnyValue(record.level)}};
  if (options.add_source && record.source) {
    const std::source_location& where = *record.source;
    Value source;
    if (source_as_text) {
      source = StringValue(fmt::format("{}:{}", where.file_name(), where.line()));
    } else {
      std::vector<Attr> members;
      members.push_back(Attr{"function", StringValue(where.function_name())});
      members.push_back(Attr{"file", StringValue(where.file_name())});
      members.push_back(Attr{"line", Int64Value(where.line())});
      source = GroupValue(std::move(members));
    }
    attrs.push_back(Attr{"source", std::move(source)});
  }
  attrs.push_back(Attr{"msg", StringValue(record.message)});
  return attrs;
}

class LineHandler : public Handler {
 public:
  explicit LineHandler(LineState state) : state_(std::move(state)) {}

  bool Enabled(const Context&, Level level) const override {
    return level >= (state_.options.level ? state_.options.level() : Level::kInfo);
  }

  core::Status Handle(const Context&, const Record& record) const override {
    std::string line = format(record);
    line += '\n';
    const std::lock_guard lock(*state_.mutex);
    state_.out->write(line.data(), static_cast<std::streamsize>(line.size()));
    state_.out->flush();
    if (!*state_.out) {
      state_.out->clear();
      return core::fail("could not write a log line");
    }
    return {};
  }

  std::shared_ptr<const Handler> WithAttrs(std::vector<Attr> attrs) const override {
    if (attrs.empty()) {
      return shared_from_this();
    }
    LineState state = state_;
    for (Attr& attr : attrs) {
      state.added.emplace_back(state.groups, std::move(attr));
    }
    return derive(std::move(state));
  }

  std::shared_ptr<const Handler> WithGroup(std::string_view name) const override {
    if (name.empty()) {
      return shared_from_this();
    }
    LineState state = state_;
    state.groups.emplace_back(name);
    return derive(std::move(state));
  }

 protected:
  virtual std::string format(const Record& record) const = 0;
  virtual std::shared_ptr<const Handler> derive(LineState state) const = 0;
  const LineState& state() const { return state_; }

 private:
  LineState state_;
};

class TextHandler : public LineHandler {
 public:
  using LineHandler::LineHandler;

 private:
  std::string format(const Record& record) const override {
    std::string line;
    for (const Attr& attr : builtins(state().options, record, true)) {
      append(line, {}, attr);
    }
    for (const auto& [groups, attr] : state().added) {
      append(line, groups, attr);
    }
    for (const Attr& attr : record.attrs) {
      append(line, state().groups, attr);
    }
    return line;
  }

  void append(std::string& line, const std::vector<std::string>& groups, const Attr& attr) const {
    const std::optional<Attr> kept = rewritten(state().options, groups, attr);
    if (!kept) {
      return;
    }
    if (kept->value.kind() == Kind::kGroup) {
      std::vector<std::string> inner = groups;
      if (!kept->key.empty()) {
        inner.push_back(kept->key);
      }
      for (const Attr& member : kept->value.group()) {
        append(line, inner, member);
      }
      return;
    }
    std::string key;
    for (const std::string& group : groups) {
      key += group + ".";
    }
    key += kept->key;
    if (!line.empty()) {
      line += ' ';
    }
    appendToken(line, key);
    line += '=';
    appendToken(line, kept->value.text());
  }

  std::shared_ptr<const Handler> derive(LineState state) const override {
    return std::make_shared<TextHandler>(std::move(state));
  }
};

class JSONHandler : public LineHandler {
 public:
  using LineHandler::LineHandler;

 private:
  std::string format(const Record& record) const override {
    jsonenc::Value object = jsonenc::Value::object();
    for (const Attr& attr : builtins(state().options, record, false)) {
      add(object, {}, attr);
    }
    for (const auto& [groups, attr] : state().added) {
      add(object, groups, attr);
    }
    for (const Attr& attr : record.attrs) {
      add(object, state().groups, attr);
    }
    return jsonenc::encode(object);
  }

  static jsonenc::Value valueOf(const Value& value) {
    switch (value.kind()) {
      case Kind::kBool: return value.text() == "true";
      case Kind::kInt64: return std::stoll(value.text());
      case Kind::kUint64: return std::stoull(value.text());
      case Kind::kFloat64: {
        const double number = std::stod(value.text());
        return std::isfinite(number) ? jsonenc::Value(number) : jsonenc::Value(value.text());
      }
      default: return value.text();
    }
  }

  void add(jsonenc::Value& root, const std::vector<std::string>& groups, const Attr& attr) const {
    const std::optional<Attr> kept = rewritten(state().options, groups, attr);
    if (!kept) {
      return;
    }
    jsonenc::Value* target = &root;
    for (const std::string& group : groups) {
      target = &(*target)[group];
      if (!target->is_object()) {
        *target = jsonenc::Value::object();
      }
    }
    if (kept->value.kind() != Kind::kGroup) {
      (*target)[kept->key] = valueOf(kept->value);
      return;
    }
    std::vector<std::string> inner = groups;
    if (!kept->key.empty()) {
      inner.push_back(kept->key);
    }
    for (const Attr& member : kept->value.group()) {
      add(root, inner, member);
    }
  }

  std::shared_ptr<const Handler> derive(LineState state) const override {
    return std::make_shared<JSONHandler>(std::move(state));
  }
};

}  // namespace

std::shared_ptr<Handler> NewTextHandler(std::shared_ptr<std::ostream> out, HandlerOptions options) {
  return std::make_shared<TextHandler>(LineState{.options = std::move(options), .out = std::move(out)});
}

std::shared_ptr<Handler> NewJSONHandler(std::shared_ptr<std::ostream> out, HandlerOptions options) {
  return std::make_shared<JSONHandler>(LineState{.options = std::move(options), .out = std::move(out)});
}

}  // namespace slog
