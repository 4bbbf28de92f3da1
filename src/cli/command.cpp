#include "cli/command.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "internal/completion.hpp"

namespace cli {
namespace {

size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      diagonal = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
    }
  }
  return row[b.size()];
}

const Flag* findFlag(const std::vector<const Flag*>& flags, auto matches) {
  const auto found = std::ranges::find_if(flags, matches);
  return found == flags.end() ? nullptr : *found;
}

// Positions of the words in `args` that may name subcommands of `command`: the
// arguments that are neither flags nor values of flags, up to "--". A value
// follows "--name" or "-x" unless the flag is a known boolean.
std::vector<size_t> commandWordPositions(const Command& command, const std::vector<std::string>& args) {
  const std::vector<const Flag*> accepted = command.AcceptedFlags();
  const auto takesValue = [&](const Flag* flag) { return flag == nullptr || !flag->is_bool(); };
  std::vector<size_t> positions;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      break;
    }
    const bool has_value = arg.find('=') != std::string::npos;
    if (arg.starts_with("--")) {
      const std::string_view name = std::string_view(arg).substr(2);
      if (!has_value && takesValue(findFlag(accepted, [&](const Flag* f) { return f->name() == name; }))) {
        ++i;
      }
    } else if (arg.starts_with('-')) {
      const char letter = arg.size() == 2 ? arg[1] : 0;
      if (letter != 0 && !has_value &&
          takesValue(findFlag(accepted, [&](const Flag* f) { return f->shorthand() == letter; }))) {
        ++i;
      }
    } else if (!arg.empty()) {
      positions.push_back(i);
    }
  }
  return positions;
}

// Reads the flags of one command from its arguments: "--name", "--name=value",
// "--name value", letter groups such as "-vq", "-d dir", "-ddir" and "-d=dir",
// and "--" ending the flags. A boolean flag takes no separate value.
class FlagParser {
 public:
  FlagParser(const Command& command, const std::vector<std::string>& args)
      : command_(command), accepted_(command.AcceptedFlags()), args_(args) {}

  core::Status Parse(std::vector<std::string>& positional) {
    while (next_ < args_.size()) {
      const std::string& arg = args_[next_++];
      core::Status status;
      if (arg == "--") {
        positional.insert(positional.end(), args_.begin() + static_cast<std::ptrdiff_t>(next_), args_.end());
        break;
      }
      if (arg.starts_with("--")) {
        status = parseLong(arg);
      } else if (arg.size() > 1 && arg.starts_with('-')) {
        status = parseLetters(arg);
      } else {
        positional.push_back(arg);
      }
      if (!status) {
        return status;
      }
    }
    return {};
  }

 private:
  core::Status parseLong(std::string_view arg) {
    const std::string_view body = arg.substr(2);
    const size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    if (name.empty() || name.starts_with('-')) {
      return core::fail("bad flag syntax: {}", arg);
    }
    Flag* flag = find([&](const Flag* f) { return f->name() == name; });
    if (flag == nullptr) {
      return core::fail("unknown flag: --{}", name);
    }
    if (equals != std::string_view::npos) {
      return set(*flag, body.substr(equals + 1));
    }
    if (flag->is_bool()) {
      return set(*flag, "true");
    }
    if (next_ < args_.size()) {
      return set(*flag, args_[next_++]);
    }
    return core::fail("flag needs an argument: --{}", name);
  }

  core::Status parseLetters(std::string_view arg) {
    const std::string_view letters = arg.substr(1);
    for (size_t i = 0; i < letters.size(); ++i) {
      const char letter = letters[i];
      Flag* flag = find([&](const Flag* f) { return f->shorthand() == letter; });
      if (flag == nullptr) {
        return core::fail("unknown shorthand flag: '{}' in {}", letter, arg);
      }
      // A value, when the flag takes one, is the rest of the group or the next argument.
      const std::string_view rest = letters.substr(i + 1);
      if (rest.starts_with('=')) {
        return set(*flag, rest.substr(1));
      }
      if (flag->is_bool()) {
        if (core::Status status = set(*flag, "true"); !status) {
          return status;
        }
        continue;
      }
      if (!rest.empty()) {
        return set(*flag, rest);
      }
      if (next_ < args_.size()) {
        return set(*flag, args_[next_++]);
      }
      return core::fail("flag needs an argument: '{}' in {}", letter, arg);
    }
    return {};
  }

  Flag* find(auto matches) const {
    // The flags belong to the command tree being executed, which parsing may change.
    return const_cast<Flag*>(findFlag(accepted_, matches));
  }

  core::Status set(Flag& flag, std::string_view value) {
    if (core::Status status = flag.Set(value); !status) {
      return status;
    }
    if (!flag.deprecation().empty()) {
      command_.err() << "Flag --" << flag.name() << " has been deprecated, " << flag.deprecation() << '\n';
    }
    return {};
  }

  const Command& command_;
  const std::vector<const Flag*> accepted_;
  const std::vector<std::string>& args_;
  size_t next_ = 0;
};

std::mutex& printMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Command::Command(CommandSpec spec) : spec_(std::move(spec)) {
  flags_.Bool("help", &help_requested_, false, fmt::format("help for {}", name())).Short('h');
}

Command::~Command() = default;

Command& Command::AddCommand(CommandSpec spec) {
  auto child = std::make_unique<Command>(std::move(spec));
  if (Child(child->name()) != nullptr) {
    std::cerr << "cli: command " << path() << ' ' << child->name() << " added twice\n";
    std::abort();
  }
  child->parent_ = this;
  return *children_.emplace_back(std::move(child));
}

std::string_view Command::name() const {
  const std::string_view use = spec_.use;
  return use.substr(0, use.find(' '));
}

std::string Command::path() const {
  return parent_ == nullptr ? std::string(name()) : fmt::format("{} {}", parent_->path(), name());
}

std::vector<const Command*> Command::commands() const {
  std::vector<const Command*> sorted;
  for (const auto& child : children_) {
    sorted.push_back(child.get());
  }
  std::ranges::sort(sorted, {}, &Command::name);
  return sorted;
}

const Command* Command::Child(std::string_view name) const {
  const auto found = std::ranges::find(children_, name, [](const auto& child) { return child->name(); });
  return found == children_.end() ? nullptr : found->get();
}

std::vector<const Flag*> Command::AcceptedFlags() const {
  std::vector<const Flag*> accepted;
  const auto add = [&](const FlagSet& set) {
    for (const Flag* flag : set.all()) {
      if (findFlag(accepted, [&](const Flag* seen) { return seen->name() == flag->name(); }) == nullptr) {
        accepted.push_back(flag);
      }
    }
  };
  add(flags_);
  add(persistent_flags_);
  for (const Command* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->parent_) {
    add(ancestor->persistent_flags_);
  }
  return accepted;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  std::vector<const Flag*> inherited = AcceptedFlags();
  std::erase_if(inherited, [&](const Flag* flag) {
    return flags_.Lookup(flag->name()) == flag || persistent_flags_.Lookup(flag->name()) == flag;
  });
  return inherited;
}

std::vector<std::string> Command::SuggestionsFor(std::string_view typed) const {
  const std::string wanted = core::to_lower(typed);
  std::vector<std::string> suggestions;
  for (const Command* child : commands()) {
    const std::string candidate = core::to_lower(child->name());
    if (!child->spec_.hidden && (editDistance(wanted, candidate) <= 2 || candidate.starts_with(wanted))) {
      suggestions.emplace_back(child->name());
    }
  }
  return suggestions;
}

std::ostream& Command::out() const {
  if (out_ != nullptr) {
    return *out_;
  }
  return parent_ != nullptr ? parent_->out() : std::cout;
}

std::ostream& Command::err() const {
  if (err_ != nullptr) {
    return *err_;
  }
  return parent_ != nullptr ? parent_->err() : std::cerr;
}

void Command::Println(std::string_view text) const {
  std::string line(text);
  line += '\n';
  const std::lock_guard lock(printMutex());
  out() << line << std::flush;
}

core::Status Command::Execute(const std::vector<std::string>& args) {
  if (parent_ != nullptr) {
    return parent_->Execute(args);
  }
  addBuiltinCommands();
  const auto [command, rest] = find(args);
  if (command == this && !children_.empty()) {
    // Words left over at the root name no command; deeper groups show their help instead.
    if (const std::vector<size_t> words = commandWordPositions(*this, rest); !words.empty()) {
      const std::string& typed = rest[words.front()];
      std::string message = fmt::format("unknown command {} for {}", core::quote(typed), core::quote(path()));
      if (const std::vector<std::string> suggestions = SuggestionsFor(typed); !suggestions.empty()) {
        message += fmt::format("\n\nDid you mean this?\n\t{}\n", fmt::join(suggestions, "\n\t"));
      }
      err() << "Error: " << message << "\nRun '" << path() << " --help' for usage.\n";
      return core::fail(core::Error(std::move(message)));
    }
  }
  core::Status status = command->execute(rest);
  if (!status) {
    err() << "Error: " << status.error().message() << '\n';
  }
  return status;
}

void Command::addBuiltinCommands() {
  if (children_.empty()) {
    return;
  }
  if (Child("help") == nullptr) {
    AddCommand({
        .use = "help [command]",
        .short_text = "Help about any command",
        .long_text = fmt::format("Help provides help for any command in the application.\n"
                                 "Simply type {} help [path to command] for full details.",
                                 name()),
        .run = [this](Command& help, const std::vector<std::string>& args) -> core::Status {
          const auto [topic, rest] = find(args);
          if (const std::vector<size_t> words = commandWordPositions(*topic, rest);
              topic == this && !words.empty()) {
            help.out() << "Unknown help topic " << core::quote(rest[words.front()]) << '\n';
          }
          help.out() << HelpText(*topic);
          return {};
        },
    });
  }
  if (Child("completion") == nullptr) {
    completion::AddShellCommands(
        AddCommand({
            .use = "completion",
            .short_text = "Generate the autocompletion script for the specified shell",
        }),
        *this);
  }
}

std::pair<Command*, std::vector<std::string>> Command::find(const std::vector<std::string>& args) {
  Command* command = this;
  std::vector<std::string> rest = args;
  for (;;) {
    const std::vector<size_t> words = commandWordPositions(*command, rest);
    Command* next = words.empty() ? nullptr : command->Child(rest[words.front()]);
    if (next == nullptr) {
      return {command, std::move(rest)};
    }
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(words.front()));
    command = next;
  }
}

core::Status Command::execute(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  if (spec_.disable_flag_parsing) {
    positional = args;
  } else if (core::Status parsed = FlagParser(*this, args).Parse(positional); !parsed) {
    return parsed;
  }
  if (help_requested_ || !spec_.run) {
    out() << HelpText(*this);
    return {};
  }
  std::vector<std::string> missing;
  for (const Flag* flag : AcceptedFlags()) {
    if (flag->required() && !flag->changed()) {
      missing.push_back(fmt::format("\"{}\"", flag->name()));
    }
  }
  if (!missing.empty()) {
    return core::fail("required flag(s) {} not set", fmt::join(missing, ", "));
  }
  return spec_.run(*this, positional);
}

}  // namespace cli
