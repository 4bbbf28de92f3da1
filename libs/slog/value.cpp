#include "slog/value.hpp"

#include <ctime>

#include "duration/duration.hpp"

namespace slog {
namespace {

constexpr int kMaxLogValues = 100;  // a LogValuer chain longer than this is a cycle

// RFC 3339 in the local zone with the fraction's trailing zeros cut and "Z" for
// a zero offset: 2026-03-02T14:03:09.5+01:00.
std::string timeText(TimePoint time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(time - seconds).count();
  const std::time_t clock = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&clock, &local);
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += '.';
    text += fraction;
  }
  const long offset_minutes = local.tm_gmtoff / 60;
  if (offset_minutes == 0) {
    return text + 'Z';
  }
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return text + fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kAny: return "Any";
    case Kind::kBool: return "Bool";
    case Kind::kDuration: return "Duration";
    case Kind::kFloat64: return "Float64";
    case Kind::kInt64: return "Int64";
    case Kind::kString: return "String";
    case Kind::kTime: return "Time";
    case Kind::kUint64: return "Uint64";
    case Kind::kGroup: return "Group";
    case Kind::kLogValuer: return "LogValuer";
  }
  return "<unknown Kind>";
}

bool Value::IsZero() const {
  const auto* box = std::get_if<AnyBoxPtr>(&data_);
  return box != nullptr && *box == nullptr;
}

std::string Value::text() const {
  struct Text {
    std::string operator()(const AnyBoxPtr& box) const { return box ? box->text : "<nil>"; }
    std::string operator()(bool value) const { return value ? "true" : "false"; }
    std::string operator()(std::chrono::nanoseconds value) const { return duration::Format(value); }
    std::string operator()(double value) const { return fmt::format("{}", value); }
    std::string operator()(std::int64_t value) const { return fmt::format("{}", value); }
    std::string operator()(const std::string& value) const { return value; }
    std::string operator()(TimePoint value) const { return timeText(value); }
    std::string operator()(std::uint64_t value) const { return fmt::format("{}", value); }
    std::string operator()(const GroupPtr& group) const {
      std::string text = "[";
      for (const Attr& member : *group) {
        if (text.size() > 1) {
          text += ' ';
        }
        text += member.key;
        text += '=';
        text += member.value.text();
      }
      return text + "]";
    }
    std::string operator()(const LogValuerPtr& valuer) const {
      return LogValuerValue(valuer).Resolve().text();
    }
  };
  return std::visit(Text{}, data_);
}

const std::vector<Attr>& Value::group() const {
  static const std::vector<Attr> kNone;
  const auto* group = std::get_if<GroupPtr>(&data_);
  return group != nullptr ? **group : kNone;
}

Value Value::Resolve() const {
  Value resolved = *this;
  for (int i = 0; i < kMaxLogValues; ++i) {
    const auto* valuer = std::get_if<LogValuerPtr>(&resolved.data_);
    if (valuer == nullptr) {
      return resolved;
    }
    resolved = (*valuer)->LogValue();
  }
  return StringValue(fmt::format("LogValue called too many times on a value ({} levels)", kMaxLogValues));
}

Value BoolValue(bool value) {
  return Value(Value::Data(std::in_place_type<bool>, value));
}

Value DurationValue(std::chrono::nanoseconds value) {
  return Value(Value::Data(std::in_place_type<std::chrono::nanoseconds>, value));
}

Value Float64Value(double value) {
  return Value(Value::Data(std::in_place_type<double>, value));
}

Value Int64Value(std::int64_t value) {
  return Value(Value::Data(std::in_place_type<std::int64_t>, value));
}

Value StringValue(std::string value) {
  return Value(Value::Data(std::in_place_type<std::string>, std::move(value)));
}

Value TimeValue(TimePoint value) {
  return Value(Value::Data(std::in_place_type<TimePoint>, value));
}

Value Uint64Value(std::uint64_t value) {
  return Value(Value::Data(std::in_place_type<std::uint64_t>, value));
}

Value GroupValue(std::vector<Attr> attrs) {
  return Value(Value::Data(std::in_place_type<Value::GroupPtr>,
                           std::make_shared<const std::vector<Attr>>(std::move(attrs))));
}

Value LogValuerValue(std::shared_ptr<const LogValuer> valuer) {
  return Value(Value::Data(std::in_place_type<Value::LogValuerPtr>, std::move(valuer)));
}

}  // namespace slog
