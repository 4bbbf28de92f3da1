#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace cmd::testing {

// The program run as the end-to-end tests run it: without the proxies of the
// test's environment, with `tmp` as the system's temporary directory.
inline testsupport::Invocation ProgramInvocation(std::vector<std::string> args,
                                                 const std::filesystem::path& tmp) {
  return {
      .args = std::move(args),
      .set_env = {{"TMPDIR", tmp.string()}},
      .unset_env = {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "ALL_PROXY", "all_proxy",
                    "NO_PROXY", "no_proxy"},
  };
}

// Runs the program as ProgramInvocation says. A program that cannot start
// fails the test and gives an empty outcome. `started` hears the program's
// process id once it runs.
inline testsupport::Outcome RunProgram(std::vector<std::string> args, const std::filesystem::path& tmp,
                                       std::function<void(int pid)> started = {}) {
  testsupport::Invocation invocation = ProgramInvocation(std::move(args), tmp);
  invocation.started = std::move(started);
  auto outcome = testsupport::RunProcess(invocation);
  if (!outcome) {
    ADD_FAILURE() << outcome.error().message();
    return {};
  }
  return *outcome;
}

}  // namespace cmd::testing
