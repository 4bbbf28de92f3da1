// Serves a directory as the sync service on a free port of 127.0.0.1, with the
// fake service of the end-to-end tests: the sample service of scripts/demo.
// Prints the base URL on a line of its own once it accepts connections, then
// serves until it gets SIGINT or SIGTERM.
//
// The service answers each connection on a thread of its own for as long as
// the connection lives, so it keeps more threads than the program's largest
// --concurrency (1000): with fewer, the connections beyond them wait until
// others have been idle for the keep-alive time (5 s).
//
// Usage: sample_sync <dir>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "testsupport/fakesync/fakesync.hpp"

int main(int argc, char** argv) {
  CLI::App app("Serves a directory as the sync service on 127.0.0.1.");
  std::string dir;
  app.add_option("dir", dir)->required()->check(CLI::ExistingDirectory);
  CLI11_PARSE(app, argc, argv);

  // Blocked before the service starts its threads, so that they inherit the
  // mask and the signals wait for sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const fakesync::Service service(std::filesystem::absolute(dir), 1024);
  std::printf("%s\n", service.BaseURL().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
