#pragma once

#include <string>
#include <string_view>

namespace cmd {

// The name a PyPI package file has below pypi/packages, on the service and in
// the destination: "<file name>@<sha256>" path-escaped, then escaped as an
// object key. Letters, digits, ".", "-", "_" and "@" stay; "+" becomes "%2B".
std::string pypiPackageFileKey(std::string_view file_name, std::string_view sha256);

}  // namespace cmd
