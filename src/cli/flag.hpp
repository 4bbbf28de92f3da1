#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace cli {

class FlagSet;

// One command-line flag bound to a variable the caller owns. Declaring the flag
// stores its default in the variable; parsing overwrites it.
class Flag {
 public:
  // A list whose every occurrence on the command line is one element, commas and all.
  struct Repeated {
    std::vector<std::string>* list;
  };
  using Target = std::variant<bool*, int*, std::string*, std::vector<std::string>*, Repeated>;

  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  // A one-letter alias: "-v" for "--verbose". Must be unique within the flag set.
  Flag& Short(char letter);
  // Accepted but left out of help and completion.
  Flag& Hide();
  // Hidden, and a use prints "Flag --<name> has been deprecated, <reason>".
  Flag& Deprecate(std::string reason);
  // The command refuses to run unless the command line sets the flag.
  Flag& Required();

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  bool hidden() const { return hidden_ || !deprecation_.empty(); }
  const std::string& deprecation() const { return deprecation_; }
  // True once the command line has set the flag.
  bool changed() const { return changed_; }
  bool required() const { return required_; }
  // A boolean flag needs no value: "--cache" means "--cache=true".
  bool is_bool() const { return std::holds_alternative<bool*>(target_); }
  // The value's kind as help shows it: "string", "int", "strings", "stringArray", or
  // empty for a boolean.
  std::string_view type_name() const;
  // The default as help shows it, or empty when it is the kind's zero value.
  const std::string& default_text() const { return default_text_; }

  // Parses and stores one value from the command line. A list flag's first value
  // replaces the default and later ones append; "a,b" adds two items to a
  // comma-separated list and one to a repeated one.
  core::Status Set(std::string_view value);

 private:
  friend class FlagSet;
  Flag(const FlagSet& owner, std::string name, Target target, std::string default_text, std::string usage);

  const FlagSet& owner_;
  std::string name_;
  Target target_;
  std::string usage_;
  std::string default_text_;
  std::string deprecation_;
  char shorthand_ = 0;
  bool hidden_ = false;
  bool changed_ = false;
  bool required_ = false;
};

// The flags a command declares, either for itself alone or for it and every
// command below it (persistent flags). Declaring a name or a letter twice in one
// set is a programming error and aborts.
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  Flag& Bool(std::string name, bool* target, bool default_value, std::string usage);
  Flag& Int(std::string name, int* target, int default_value, std::string usage);
  Flag& String(std::string name, std::string* target, std::string default_value, std::string usage);
  Flag& StringList(std::string name, std::vector<std::string>* target, std::vector<std::string> default_value,
                   std::string usage);
  // A list flag whose values are not split at commas; empty by default.
  Flag& StringArray(std::string name, std::vector<std::string>* target, std::string usage);

  // The flag with that name or one-letter alias (never the letter 0), or nullptr.
  const Flag* Lookup(std::string_view name) const;
  const Flag* LookupShort(char letter) const;
  Flag* Lookup(std::string_view name) { return const_cast<Flag*>(std::as_const(*this).Lookup(name)); }

  // All flags in declaration order.
  std::vector<const Flag*> all() const;

 private:
  Flag& add(std::string name, Flag::Target target, std::string default_text, std::string usage);

  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace cli
