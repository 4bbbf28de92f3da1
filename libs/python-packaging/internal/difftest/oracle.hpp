#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

// Runs the reference Python tools for differential tests and benchmarks.
namespace pypkg::difftest {

// The Python interpreter whose python3-packaging the tests compare against.
inline constexpr std::string_view kPython = "/usr/bin/python3";

// Runs kPython with the arguments, the input on its standard input, and returns
// what it printed on standard output. Fails when it cannot start, is killed or
// exits non-zero (with what it printed on standard error).
core::Result<std::string> RunPython(std::span<const std::string> args, std::string_view input);

// Asks oracle.py in one of its modes: one JSON value per question, one answer per
// question, in order.
core::Result<std::vector<nlohmann::json>> Ask(std::string_view mode,
                                              std::span<const nlohmann::json> questions);

}  // namespace pypkg::difftest
