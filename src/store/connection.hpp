#pragma once

#include <string>
#include <string_view>

#include "core/error.hpp"

namespace store {

// The PostgreSQL connection URL with `password` as its password (the user
// name kept) unless the password is empty, with the first "{$}" marker removed
// and every "=" inside a query value escaped as "%3D", in the URL's standard
// text form (user information percent-encoded). A text that is no URL fails
// with "The URL cannot be parsed", which quotes nothing of it.
core::Result<std::string> ReplacePostgresPassword(std::string_view url, std::string_view password);

}  // namespace store
