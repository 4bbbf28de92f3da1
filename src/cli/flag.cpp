#include "cli/flag.hpp"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <utility>

#include <absl/strings/numbers.h>
#include <absl/strings/str_split.h>
#include <fmt/format.h>

#include "core/text.hpp"

namespace cli {
namespace {

// Declaring the same flag twice is a bug in the program, not a user error.
[[noreturn]] void duplicateFlag(std::string_view what) {
  std::cerr << "cli: flag " << what << " declared twice\n";
  std::abort();
}

}  // namespace

Flag::Flag(const FlagSet& owner, std::string name, Target target, std::string default_text, std::string usage)
    : owner_(owner),
      name_(std::move(name)),
      target_(target),
      usage_(std::move(usage)),
      default_text_(std::move(default_text)) {}

Flag& Flag::Short(char letter) {
  if (owner_.LookupShort(letter) != nullptr) {
    duplicateFlag(fmt::format("-{}", letter));
  }
  shorthand_ = letter;
  return *this;
}

Flag& Flag::Hide() {
  hidden_ = true;
  return *this;
}

Flag& Flag::Deprecate(std::string reason) {
  deprecation_ = std::move(reason);
  return *this;
}

Flag& Flag::Required() {
  required_ = true;
  return *this;
}

std::string_view Flag::type_name() const {
  struct {
    std::string_view operator()(bool*) const { return ""; }
    std::string_view operator()(int*) const { return "int"; }
    std::string_view operator()(std::string*) const { return "string"; }
    std::string_view operator()(std::vector<std::string>*) const { return "strings"; }
    std::string_view operator()(Repeated) const { return "stringArray"; }
  } visitor;
  return std::visit(visitor, target_);
}

core::Status Flag::Set(std::string_view value) {
  const auto invalid = [&](std::string_view reason) {
    const std::string spelled =
        shorthand_ != 0 ? fmt::format("-{}, --{}", shorthand_, name_) : fmt::format("--{}", name_);
    return core::fail("invalid argument {} for {} flag: {}", core::quote(value), core::quote(spelled),
                      reason);
  };
  const absl::string_view text(value.data(), value.size());  // Debian's Abseil has its own string_view
  if (bool** target = std::get_if<bool*>(&target_)) {
    if (!absl::SimpleAtob(text, *target)) {
      return invalid("not a boolean");
    }
  } else if (int** target = std::get_if<int*>(&target_)) {
    int parsed = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (ec == std::errc::result_out_of_range) {
      return invalid("value out of range");
    }
    if (ec != std::errc() || end != value.data() + value.size()) {
      return invalid("not an integer");
    }
    **target = parsed;
  } else if (std::string** target = std::get_if<std::string*>(&target_)) {
    **target = value;
  } else if (const Repeated* repeated = std::get_if<Repeated>(&target_)) {
    if (!changed_) {
      repeated->list->clear();
    }
    repeated->list->emplace_back(value);
  } else {
    std::vector<std::string>& list = *std::get<std::vector<std::string>*>(target_);
    if (!changed_) {
      list.clear();
    }
    if (!value.empty()) {
      for (const absl::string_view item : absl::StrSplit(text, ',')) {
        list.emplace_back(item);
      }
    }
  }
  changed_ = true;
  return {};
}

Flag& FlagSet::Bool(std::string name, bool* target, bool default_value, std::string usage) {
  *target = default_value;
  return add(std::move(name), target, default_value ? "true" : "", std::move(usage));
}

Flag& FlagSet::Int(std::string name, int* target, int default_value, std::string usage) {
  *target = default_value;
  return add(std::move(name), target, default_value != 0 ? std::to_string(default_value) : "",
             std::move(usage));
}

Flag& FlagSet::String(std::string name, std::string* target, std::string default_value, std::string usage) {
  std::string default_text = default_value.empty() ? "" : fmt::format("\"{}\"", default_value);
  *target = std::move(default_value);
  return add(std::move(name), target, std::move(default_text), std::move(usage));
}

Flag& FlagSet::StringList(std::string name, std::vector<std::string>* target,
                          std::vector<std::string> default_value, std::string usage) {
  const std::string joined = fmt::format("{}", fmt::join(default_value, ","));
  std::string default_text = joined.empty() ? "" : fmt::format("[{}]", joined);
  *target = std::move(default_value);
  return add(std::move(name), target, std::move(default_text), std::move(usage));
}

Flag& FlagSet::StringArray(std::string name, std::vector<std::string>* target, std::string usage) {
  target->clear();
  return add(std::move(name), Flag::Repeated{target}, "", std::move(usage));
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) {
      return flag.get();
    }
  }
  return nullptr;
}

const Flag* FlagSet::LookupShort(char letter) const {
  if (letter == 0) {
    return nullptr;
  }
  for (const auto& flag : flags_) {
    if (flag->shorthand() == letter) {
      return flag.get();
    }
  }
  return nullptr;
}

std::vector<const Flag*> FlagSet::all() const {
  std::vector<const Flag*> flags;
  flags.reserve(flags_.size());
  for (const auto& flag : flags_) {
    flags.push_back(flag.get());
  }
  return flags;
}

Flag& FlagSet::add(std::string name, Flag::Target target, std::string default_text, std::string usage) {
  if (Lookup(name) != nullptr) {
    duplicateFlag("--" + name);
  }
  return *flags_.emplace_back(
      new Flag(*this, std::move(name), target, std::move(default_text), std::move(usage)));
}

}  // namespace cli
