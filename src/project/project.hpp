#pragma once

#include <string>
#include <string_view>

namespace project {

// The project root from the value of HALVERN_WY and the executable's
// directory: a non-empty value as it stands, else the directory joined with
// ".." and cleaned under "/" path rules (so a directory written with
// backslashes gives ".", the working directory).
std::string RootFrom(std::string_view env_value, std::string_view executable_dir);

// Fixes the project root; runs first in main, before any thread starts. When
// HALVERN_WY is empty and the executable's directory cannot be determined it
// logs "Could not open executable directory" as FATAL and exits with status 1.
void Init();

// An absolute path unchanged; a relative one joined to the project root and
// cleaned.
std::string Path(std::string_view p);

// "Kavel Wendry v" and the build version.
const std::string& Banner();

}  // namespace project
