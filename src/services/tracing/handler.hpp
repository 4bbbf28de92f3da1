#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "httpmsg/header.hpp"
#include "httpmsg/request_uri.hpp"
#include "services/tracing/span.hpp"

// The least of an HTTP server that the middleware needs: a request, a response
// writer and a handler.
namespace tracing {

struct Request {
  std::string Method;
  std::string RequestURI;  // as received
  httpmsg::RequestURI URL;
  httpmsg::Header Header;
  std::string RemoteAddr;
  std::optional<tracing::Context> Context;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  virtual httpmsg::Header& Header() = 0;
  // Sends the status line; only the first call counts.
  virtual void WriteHeader(int status) = 0;
  // Sends body bytes (after a 200 status line when none was sent).
  virtual core::Result<std::size_t> Write(std::string_view bytes) = 0;
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// The standard reason phrase of a status code ("Not Found"); empty for an
// unknown code.
std::string_view StatusText(int status);

}  // namespace tracing
