#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "cli/command.hpp"

namespace cli {
namespace {

// The text as one single-quoted shell word.
std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A command's place in the script: its names from the root, joined by "/".
std::string key(const Command& command) {
  return command.parent() == nullptr ? std::string(command.name())
                                     : fmt::format("{}/{}", key(*command.parent()), command.name());
}

// The words offered after a command: its visible subcommands and flags.
std::string offeredWords(const Command& command) {
  std::vector<std::string> words;
  for (const Command* child : command.commands()) {
    if (!child->spec().hidden) {
      words.emplace_back(child->name());
    }
  }
  for (const Flag* flag : command.AcceptedFlags()) {
    if (!flag->hidden()) {
      words.push_back("--" + flag->name());
      if (flag->shorthand() != 0) {
        words.push_back(fmt::format("-{}", flag->shorthand()));
      }
    }
  }
  return fmt::format("{}", fmt::join(words, " "));
}

void addCases(const Command& command, std::string& descend, std::string& offer) {
  offer += fmt::format("    {}) words={} ;;\n", shellQuote(key(command)), shellQuote(offeredWords(command)));
  for (const Command* child : command.commands()) {
    if (!child->spec().hidden) {
      descend += fmt::format("      {}) path=$path/$word ;;\n", shellQuote(key(*child)));
      addCases(*child, descend, offer);
    }
  }
}

}  // namespace

std::string BashCompletion(const Command& root) {
  std::string function = "_";
  for (const char c : root.name()) {
    function += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  std::string descend;
  std::string offer;
  addCases(root, descend, offer);
  // The words before the cursor that name subcommands lead to the command whose
  // words are offered.
  return fmt::format(
      "# bash completion for {0}\n"
      "{1}() {{\n"
      "  local cur=${{COMP_WORDS[COMP_CWORD]}} path={2} word words i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    word=${{COMP_WORDS[i]}}\n"
      "    case $path/$word in\n"
      "{3}"
      "    esac\n"
      "  done\n"
      "  case $path in\n"
      "{4}"
      "  esac\n"
      "  mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      "}}\n"
      "complete -F {1} {2}\n",
      root.name(), function, shellQuote(root.name()), descend, offer);
}

}  // namespace cli
