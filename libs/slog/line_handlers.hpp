#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "slog/handler.hpp"

// Handlers that write each record as one line to a stream: key=value text or
// a JSON object. Every record starts with the attributes time, level, source
// (when asked for) and msg; the handler and those derived from it share one
// lock, so lines never interleave.
namespace slog {

struct HandlerOptions {
  // The minimum level; INFO when empty.
  Leveler level{};
  // Adds the attribute "source": file:line in text, {"function","file","line"} in JSON.
  bool add_source = false;
  // Rewrites each attribute (the built-in ones too, with no groups) before it
  // is written; an attribute with an empty key is left out.
  std::function<Attr(const std::vector<std::string>& groups, Attr attr)> replace_attr{};
};

// time=2026-03-02T14:03:09.5Z level=INFO msg=hello req.id=5
std::shared_ptr<Handler> NewTextHandler(std::shared_ptr<std::ostream> out, HandlerOptions options);

// {"time":"2026-03-02T14:03:09.5Z","level":"INFO","msg":"hello","req":{"id":5}}
std::shared_ptr<Handler> NewJSONHandler(std::shared_ptr<std::ostream> out, HandlerOptions options);

}  // namespace slog
