#pragma once

#include <string>
#include <string_view>

namespace work {

// An ecosystem of the vulnerability database: "cran", "bioconductor", "pypi",
// "openvsx", or "unsupported" for a source that has none.
class Ecosystem {
 public:
  explicit Ecosystem(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  // False exactly for "unsupported".
  bool Supported() const;

  friend bool operator==(const Ecosystem&, const Ecosystem&) = default;

 private:
  std::string name_;
};

}  // namespace work
