#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

// The syntax layer of the INI reader: text in, sections and variables out, with
// nothing known yet of any record.
namespace gcfgenv {

struct IniVariable {
  std::string name{};                  // as written
  std::optional<std::string> value{};  // none for a key without "="
  int line = 0;
};

struct IniSection {
  std::string name{};                       // as written
  std::optional<std::string> subsection{};  // unescaped, case kept
  int line = 0;
  std::vector<IniVariable> variables{};
};

// The sections of the text in file order, or the first syntax error as
// "line N: ...". Line ends may be "\n" or "\r\n".
core::Result<std::vector<IniSection>> parseIni(std::string_view text);

}  // namespace gcfgenv
