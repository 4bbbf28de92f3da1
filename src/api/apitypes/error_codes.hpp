#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The kinds of failure the server's API reports, each with the HTTP status it
// answers with and the message shown to the client.
namespace apitypes {

using ApiErrorCode = std::int64_t;

struct ApiError {
  std::int64_t Code = 0;  // the HTTP status
  std::string_view Message;

  bool operator==(const ApiError&) const = default;
};

// Builds the table; runs once at start-up, before anything looks a code up.
void Init();

// The status and message of a code, or nothing for a number the table lacks.
std::optional<ApiError> Lookup(ApiErrorCode code);

}  // namespace apitypes
