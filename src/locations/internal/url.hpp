#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "locations/server_address.hpp"

// URL reading and writing in the form of RFC 3986 references.
namespace locations {

// The parts a URL reference's text assigns; fails with `parse "<text>": <reason>`.
core::Result<ServerAddress> parseURL(std::string_view text);

enum class Component { kPath, kHost, kUserPassword, kQueryComponent, kFragment };

// The text with the characters the component cannot hold percent-encoded (and,
// for a query component, blanks as "+").
std::string escape(std::string_view text, Component component);

// The arguments as name=value pairs in name order, joined by "&".
std::string encodeQuery(const QueryArgs& args);

// The path cleaned lexically, keeping a trailing "/" the path had.
std::string cleanPath(std::string_view path);

}  // namespace locations
