#include <algorithm>

#include <fmt/format.h>

#include "cli/command.hpp"

namespace cli {
namespace {

std::vector<const Command*> visibleCommands(const Command& command) {
  std::vector<const Command*> visible = command.commands();
  std::erase_if(visible, [](const Command* child) { return child->spec().hidden; });
  return visible;
}

std::vector<const Flag*> visibleSorted(std::vector<const Flag*> flags) {
  std::erase_if(flags, [](const Flag* flag) { return flag->hidden(); });
  std::ranges::sort(flags, {}, &Flag::name);
  return flags;
}

// "  -q, --quiet            usage (default ...)", the usage texts in one column.
std::string flagTable(const std::vector<const Flag*>& flags) {
  std::vector<std::string> left;
  size_t width = 0;
  for (const Flag* flag : flags) {
    std::string spelled = flag->shorthand() != 0 ? fmt::format("  -{}, --{}", flag->shorthand(), flag->name())
                                                 : fmt::format("      --{}", flag->name());
    if (!flag->type_name().empty()) {
      spelled += fmt::format(" {}", flag->type_name());
    }
    width = std::max(width, spelled.size());
    left.push_back(std::move(spelled));
  }
  std::string table;
  for (size_t i = 0; i < flags.size(); ++i) {
    table += fmt::format("{:<{}}   {}", left[i], width, flags[i]->usage());
    if (!flags[i]->default_text().empty()) {
      table += fmt::format(" (default {})", flags[i]->default_text());
    }
    table += '\n';
  }
  return table;
}

std::string useLine(const Command& command) {
  std::string line = command.parent() == nullptr
                         ? command.spec().use
                         : fmt::format("{} {}", command.parent()->path(), command.spec().use);
  if (line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string withLineEnd(std::string_view text) {
  return text.ends_with('\n') ? std::string(text) : fmt::format("{}\n", text);
}

}  // namespace

std::string HelpText(const Command& command) {
  const CommandSpec& spec = command.spec();
  const std::vector<const Command*> subcommands = visibleCommands(command);
  std::string text;
  if (const std::string& heading = spec.long_text.empty() ? spec.short_text : spec.long_text;
      !heading.empty()) {
    text += withLineEnd(heading) + '\n';
  }
  text += "Usage:\n";
  if (spec.run || subcommands.empty()) {
    text += fmt::format("  {}\n", useLine(command));
  }
  if (!subcommands.empty()) {
    text += fmt::format("  {} [command]\n", command.path());
  }
  if (!spec.example.empty()) {
    text += "\nExamples:\n" + withLineEnd(spec.example);
  }
  if (!subcommands.empty()) {
    const size_t width =
        std::ranges::max(subcommands, {}, [](const Command* c) { return c->name().size(); })->name().size();
    text += "\nAvailable Commands:\n";
    for (const Command* child : subcommands) {
      text += fmt::format("  {:<{}}   {}\n", child->name(), width, child->spec().short_text);
    }
  }
  std::vector<const Flag*> own = command.flags().all();
  std::ranges::copy(command.persistent_flags().all(), std::back_inserter(own));
  if (const std::vector<const Flag*> local = visibleSorted(std::move(own)); !local.empty()) {
    text += "\nFlags:\n" + flagTable(local);
  }
  if (const std::vector<const Flag*> global = visibleSorted(command.InheritedFlags()); !global.empty()) {
    text += "\nGlobal Flags:\n" + flagTable(global);
  }
  if (!subcommands.empty()) {
    text +=
        fmt::format("\nUse \"{} [command] --help\" for more information about a command.\n", command.path());
  }
  return text;
}

}  // namespace cli
