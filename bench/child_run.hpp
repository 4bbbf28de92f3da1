#pragma once

// Runs measured in child processes of their own, so that each figure comes
// with that run's processor time, peak resident memory and page faults from
// the kernel's accounting, and the helpers to summarise them.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace benchrun {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the child
  double peak_mib = 0;
  long minor_faults = 0;
};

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
  const auto cpu = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          cpu(usage.ru_utime) + cpu(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024,
          usage.ru_minflt};
}

// `cat FILE > /dev/null`.
inline Run catRun(const std::string& path) {
  return inChild([&] {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  });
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
