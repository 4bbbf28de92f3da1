#pragma once

// Runs measured in child processes of their own, so that each figure comes
// with that run's processor time, peak resident memory and page faults from
// the kernel's accounting, and the helpers to summarise them.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace benchrun {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the child
  double peak_mib = 0;
  long minor_faults = 0;
};

inline double cpuSeconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs `work` in a child process: the time from fork to reaping and the
// child's accounting. A child that fails ends the benchmark.
inline Run inChild(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fputs("a measured run failed\n", stderr);
    std::exit(1);
  }
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          cpuSeconds(usage.ru_utime) + cpuSeconds(usage.ru_stime),
          static_cast<double>(usage.ru_maxrss) / 1024, usage.ru_minflt};
}

// Runs a program (no shell) in a process started with posix_spawn, so that the
// start costs the same whatever the size of this process: the time from the
// spawn to reaping, the child's accounting, and its standard output in
// `output` (discarded without one). A program that fails ends the benchmark.
inline Run programRun(const std::vector<std::string>& argv, std::string* output = nullptr) {
  int out_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    if (::pipe2(out_fds, O_CLOEXEC) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    ::posix_spawn_file_actions_adddup2(&actions, out_fds[1], STDOUT_FILENO);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) {
    ::close(out_fds[1]);
    output->clear();
    char buffer[4096];
    for (ssize_t got; (got = ::read(out_fds[0], buffer, sizeof buffer)) > 0;) {
      output->append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out_fds[0]);
  }
  int status = 0;
  rusage usage{};
  if (spawned != 0 || ::wait4(child, &status, 0, &usage) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measured run failed: %s\n", argv[0].c_str());
    std::exit(1);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, cpuSeconds(usage.ru_utime) + cpuSeconds(usage.ru_stime),
          static_cast<double>(usage.ru_maxrss) / 1024, usage.ru_minflt};
}

// `cat FILE > /dev/null`, the cat of the system started directly.
inline Run catRun(const std::string& path) {
  return programRun({"cat", path});
}

// This program's own executable, to run again with other arguments.
inline std::string selfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// One side of a comparison with `cat` over a file: -1 times `cat FILE`, any
// other count this program's `--file FILE --once <threads>`.
struct CatComparison {
  std::string name;
  int threads;
  std::vector<double> seconds{}, cpu{}, peaks{};
};

// Times every side `runs` times, a round of all sides at a time so that a
// change in the machine's load falls on every side alike. The program's sides
// must print the same tally: returns it, or nothing when they disagree.
inline std::optional<std::string> timeRounds(std::vector<CatComparison>& sides, const std::string& path, int runs) {
  const std::string self = selfPath();
  catRun(path);  // warms the page cache
  std::optional<std::string> first;
  for (int round = 0; round < runs; ++round) {
    for (CatComparison& side : sides) {
      std::string tally;
      const Run run = side.threads < 0
                          ? catRun(path)
                          : programRun({self, "--file", path, "--once", std::to_string(side.threads)}, &tally);
      if (side.threads >= 0) {
        if (!first) first = tally;
        if (tally != *first) return std::nullopt;
      }
      side.seconds.push_back(run.seconds);
      side.cpu.push_back(run.cpu_seconds);
      side.peaks.push_back(run.peak_mib);
    }
  }
  return first;
}

// The system's load average over the last minute, to judge the wall times by.
inline double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

inline double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace benchrun
