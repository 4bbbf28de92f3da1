#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace config {

class Configuration;

// A small flag set in the style servers use: -name value, -name=value,
// --name=value; a boolean flag alone means true. Parsing stops at the first
// argument that is not a flag, or after "--".
class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}
  void String(std::string name, std::string* target, std::string help);
  void Bool(std::string name, bool* target, std::string help);
  // Sets the named fields; on an error writes it and the usage to `errors`.
  core::Status Parse(std::span<const std::string> args, std::ostream& errors);
  // Whether the flag was given by the last Parse.
  bool Given(std::string_view name) const;

 private:
  struct Flag {
    std::string name;
    std::variant<std::string*, bool*> target;
    std::string help;
  };
  core::Status parse(std::span<const std::string> args);
  const Flag* find(std::string_view name) const;
  std::string usage() const;

  std::string name_;
  std::vector<Flag> flags_;
  std::vector<std::string> given_;
};

// Binds the server's fourteen flags to the record's settings.
void initFlags(FlagSet& flags, Configuration& config, std::string& source_file);

// The configuration file named by a "-config" or "--config" argument ("=" and
// the file, or the next argument); the last one wins. Empty without one.
std::string configFileFromArguments(std::span<const std::string> args);

}  // namespace config
