#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/error.hpp"

// Runs programs from end-to-end tests and captures what they print.
namespace testsupport {

// Every member has a default, so designated initialisers may omit any.
struct Invocation {
  std::vector<std::string> args{};
  // Variables added to (or replacing those of) the test's own environment.
  std::map<std::string, std::string> set_env{};
  // Variables of the test's environment the program must not see.
  std::vector<std::string> unset_env{};
  // The working directory; the test's own when empty.
  std::filesystem::path dir{};
  // The program to run; the built zelv-offline-downloader when empty.
  std::filesystem::path program{};
  // Called with the program's process id once it runs, before its output is
  // read (to signal it, say); the program's output waits in its pipes meanwhile.
  std::function<void(int pid)> started{};
};

struct Outcome {
  std::string out;
  std::string err;
  // The exit status, or -1 when a signal ended the program.
  int status = -1;
  // The signal that ended the program, or 0.
  int signal = 0;
};

// ${ZELV_PROGRAM} when set, so that the end-to-end tests of one build can run
// another build's program; otherwise ${ZELV_BINARY_DIR}/bin/zelv-offline-downloader,
// ZELV_BINARY_DIR being set by the test registration.
core::Result<std::filesystem::path> ProgramPath();

// Runs the program without a shell, its standard input empty, and waits for it.
// Fails only when the program cannot be started.
core::Result<Outcome> RunProcess(const Invocation& invocation);

}  // namespace testsupport
