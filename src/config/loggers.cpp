/*
 * Builds the process's system and audit loggers from the Logging and AuditLog settings, each under
 * its own mutex and only on first load, since both return at once when reloading. Both open their
 * destinations through LogOutputs and pick a handler by format. Each falls back to standard output
 * plus a default file when no name is listed; the system log also falls back when nothing could be
 * opened. The system logger gets deduplication and becomes the slog default, and only then logs
 * the warnings gathered while it was built.
 */
#include <mutex>
#include <optional>

#include <absl/strings/ascii.h>
#include <absl/strings/str_join.h>

#include "config/configuration.hpp"
#include "core/text.hpp"
#include "internal/log_outputs.hpp"
#include "slog/line_handlers.hpp"
#include "util/logutil/context_handler.hpp"
#include "util/logutil/dedupe_handler.hpp"
#include "util/logutil/human_text_handler.hpp"
#include "util/logutil/levels.hpp"

namespace config {
namespace {

constexpr std::string_view kDefaultSystemLog = "/var/log/halvern/halvern-wy/halvern-wy.log";
constexpr std::string_view kDefaultAuditLog = "/var/log/halvern/halvern-wy/halvern-wy-audit.log";
constexpr std::size_t kDedupeEntries = 10000;
constexpr std::chrono::seconds kDedupeLifetime{60};

std::mutex& systemLoggerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::mutex& auditLoggerMutex() {
  static std::mutex mutex;
  return mutex;
}

// The level of the first system logger of the process; set once.
std::optional<slog::Level>& initialLevel() {
  // Written only by loadLogger and read by ResetLoggerLevel, both under the system logger mutex.
  static std::optional<slog::Level> level;
  return level;
}

std::string normalised(const std::string& setting) {
  return absl::AsciiStrToUpper(std::string(core::trim_space(setting)));
}

// A record to log once the new logger is installed.
struct Queued {
  slog::Level level;
  std::string message;
  slog::Attr attr;
};

struct LevelChoice {
  slog::Level level;
  bool add_source;
};

// Maps the trimmed, upper-cased setting to a level. An empty setting means INFO, and DEBUG and
// TRACE also turn on source locations. Anything unknown queues a warning quoting the raw setting
// and falls back to INFO; for example, " debug " gives DEBUG with sources.
LevelChoice chooseLevel(const std::string& setting, std::vector<Queued>& queue) {
  const std::string text = normalised(setting);
  if (text.empty() || text == "INFO") {
    return {slog::Level::kInfo, false};
  }
  if (text == "WARN") {
    return {slog::Level::kWarn, false};
  }
  if (text == "ERROR") {
    return {slog::Level::kError, false};
  }
  if (text == "DEBUG") {
    return {slog::Level::kDebug, true};
  }
  if (text == "TRACE") {
    queue.push_back({logutil::LevelTrace, "logging enabled", slog::Attr{"log_level", slog::StringValue("TRACE")}});
    return {logutil::LevelTrace, true};
  }
  queue.push_back(
      {slog::Level::kWarn, "invalid log level, setting to INFO", slog::Attr{"level", slog::StringValue(setting)}});
  return {slog::Level::kInfo, false};
}

std::shared_ptr<const slog::Handler> humanText(slog::Level level, std::shared_ptr<std::ostream> out) {
  return std::make_shared<logutil::HumanTextHandler>([level] { return level; }, std::move(out));
}

}  // namespace

void Configuration::loadLogger(bool reloading) {
  if (reloading) {
    return;
  }
  const std::lock_guard lock(systemLoggerMutex());
  std::vector<Queued> queue;
  LogOutputs outputs;
  for (const std::string& name : splitOutputs(Logging.SystemLog)) {
    if (!outputs.Open(name)) {
      queue.push_back({slog::Level::kWarn, "could not open file for log write", slog::Attr{"file", slog::StringValue(name)}});
    }
  }
  // Nothing was listed or nothing opened, so standard output, which Open always adds without
  // error, is joined by the default file.
  if (outputs.Empty()) {
    static_cast<void>(outputs.Open("STDOUT"));
    if (!outputs.Open(std::string(kDefaultSystemLog))) {
      queue.push_back({slog::Level::kWarn,
                       "could not open file for log write",
                       slog::Attr{"file", slog::StringValue(std::string(kDefaultSystemLog))}});
    }
  }
  // Only destinations that opened are named, since Open records a name after its descriptor.
  const std::string streams = absl::StrJoin(outputs.Names(), ",");
  std::shared_ptr<std::ostream> out = outputs.Join();

  const LevelChoice choice = chooseLevel(Logging.SystemLogLevel, queue);
  // Only the first configured level is kept, so later calls cannot change what ResetLoggerLevel
  // restores.
  if (!initialLevel()) {
    initialLevel() = choice.level;
  }

  const std::string format = normalised(Logging.SystemLogFormat);
  std::shared_ptr<const slog::Handler> handler;
  // JSON and STRUCTURED use the slog handlers with source locations and ReplaceLevelAttr. Anything
  // else uses the human text handler, which receives only the level.
  if (format == "JSON" || format == "STRUCTURED") {
    const slog::Level level = choice.level;
    const slog::HandlerOptions options{.level = [level] { return level; },
                                       .add_source = choice.add_source,
                                       .replace_attr = logutil::ReplaceLevelAttr};
    handler = format == "JSON" ? slog::NewJSONHandler(out, options) : slog::NewTextHandler(out, options);
  } else {
    if (!format.empty() && format != "TEXT") {
      queue.push_back({slog::Level::kWarn,
                       "invalid log format, setting to TEXT",
                       slog::Attr{"format", slog::StringValue(Logging.SystemLogFormat)}});
    }
    handler = humanText(choice.level, out);
  }
  // Wraps the handler in a DedupeHandler backed by an ExpiringLruSet of 10000 entries with a 60
  // second lifetime.
  handler = std::make_shared<logutil::DedupeHandler>(
      handler, std::make_shared<logutil::ExpiringLruSet>(kDedupeEntries, kDedupeLifetime));
  logger_ = slog::Logger(handler);
  slog::SetDefault(logger_);

  // Queued records go out only now, through the new logger and its outputs, so a failed file or a
  // bad setting is reported where the configured log goes. The stream list is logged last.
  queue.push_back({slog::Level::kDebug, "configured log streams", slog::Attr{"streams", slog::StringValue(streams)}});
  for (Queued& record : queue) {
    logger_.Log(slog::Context(), record.level, record.message, std::move(record.attr));
  }
}

core::Status Configuration::loadAuditLogger(bool reloading) {
  if (reloading) {
    return {};
  }
  const std::lock_guard lock(auditLoggerMutex());
  LogOutputs outputs;
  std::vector<std::string> names = splitOutputs(AuditLog.AuditLog);
  // Unlike the system log, a destination that fails to open is an error rather than a warning, and
  // the fallback applies only when no name is listed.
  if (names.empty()) {
    names = {"STDOUT", std::string(kDefaultAuditLog)};
  }
  for (const std::string& name : names) {
    if (const core::Status opened = outputs.Open(name); !opened) {
      return core::fail("could not open file '{}' for audit log write: {}", name, opened.error().message());
    }
  }
  const std::string streams = absl::StrJoin(outputs.Names(), ",");
  std::shared_ptr<std::ostream> out = outputs.Join();

  // A disabled audit log is still built but passes only ERROR records.
  const slog::Level level = AuditLog.Enabled ? slog::Level::kInfo : slog::Level::kError;
  const slog::HandlerOptions options{.level = [level] { return level; }, .add_source = false, .replace_attr = {}};
  const std::string format = normalised(AuditLog.AuditLogFormat);
  std::shared_ptr<const slog::Handler> handler;
  if (format == "STRUCTURED") {
    handler = slog::NewTextHandler(out, options);
  } else if (format == "TEXT") {
    handler = humanText(level, out);
  } else {
    if (!format.empty() && format != "JSON") {
      // This warning goes through whatever logger is the slog default at this moment.
      slog::Default().Warn("invalid audit log format, setting to JSON", "format", AuditLog.AuditLogFormat);
    }
    handler = slog::NewJSONHandler(out, options);
  }
  slog::Default().Debug("configured audit log streams", "streams", streams);
  auditLogger_ = slog::Logger(std::make_shared<logutil::ContextHandler>(handler));
  return {};
}

void Configuration::ResetLoggerLevel() {
  const std::lock_guard lock(systemLoggerMutex());
  // Before any system logger has been built, the level resets to INFO.
  Logging.SystemLogLevel = logutil::LevelLabel(initialLevel().value_or(slog::Level::kInfo));
}

}  // namespace config
