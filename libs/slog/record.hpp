#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "slog/level.hpp"
#include "slog/value.hpp"

namespace slog {

// One log event as handlers receive it.
struct Record {
  TimePoint time;
  std::string message;
  Level level = Level::kInfo;
  std::optional<std::source_location> source;  // the logging call, when known
  std::vector<Attr> attrs;

  // Appends log arguments: attributes, or keys each followed by its value.
  template <class... Args>
  void Add(Args&&... args) {
    detail::AppendArgs(attrs, std::forward<Args>(args)...);
  }
};

// The file name of a source location without its directories.
std::string_view SourceFileBase(const std::source_location& source);

}  // namespace slog
