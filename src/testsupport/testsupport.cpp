#include "testsupport/testsupport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

extern char** environ;

namespace testsupport {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

core::Error systemError(std::string_view what, int error) {
  return core::errorf("{}: {}", what, std::strerror(error));
}

core::Result<std::pair<Fd, Fd>> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return core::fail(systemError("pipe", errno));
  }
  return std::pair{Fd(fds[0]), Fd(fds[1])};
}

// The test's environment with the invocation's changes, as "NAME=value" entries.
std::vector<std::string> environment(const Invocation& invocation) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string name(text.substr(0, text.find('=')));
    if (!invocation.set_env.contains(name) &&
        std::ranges::find(invocation.unset_env, name) == invocation.unset_env.end()) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : invocation.set_env) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) {
    result.push_back(text.data());
  }
  result.push_back(nullptr);
  return result;
}

// Reads both pipes to their end; reading one at a time could block the program
// on the other.
void drain(Fd& out_fd, std::string& out, Fd& err_fd, std::string& err) {
  struct Stream {
    Fd& fd;
    std::string& text;
  } streams[] = {{out_fd, out}, {err_fd, err}};
  char buffer[65536];
  for (;;) {
    pollfd polled[2];
    nfds_t count = 0;
    for (const Stream& stream : streams) {
      if (stream.fd.get() >= 0) {
        polled[count++] = {.fd = stream.fd.get(), .events = POLLIN, .revents = 0};
      }
    }
    if (count == 0) {
      return;
    }
    if (::poll(polled, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    for (const pollfd& ready : std::span(polled, count)) {
      if (ready.revents == 0) {
        continue;
      }
      Stream& stream = ready.fd == streams[0].fd.get() ? streams[0] : streams[1];
      const ssize_t n = ::read(ready.fd, buffer, sizeof buffer);
      if (n > 0) {
        stream.text.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        stream.fd.reset();
      }
    }
  }
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

}  // namespace

core::Result<std::filesystem::path> ProgramPath() {
  if (const char* program = std::getenv("ZELV_PROGRAM"); program != nullptr && *program != '\0') {
    return std::filesystem::path(program);
  }
  const char* binary_dir = std::getenv("ZELV_BINARY_DIR");
  if (binary_dir == nullptr || *binary_dir == '\0') {
    return core::fail("ZELV_BINARY_DIR is not set; run the test through ctest");
  }
  return std::filesystem::path(binary_dir) / "bin" / "zelv-offline-downloader";
}

core::Result<Outcome> RunProcess(const Invocation& invocation) {
  std::filesystem::path program = invocation.program;
  if (program.empty()) {
    core::Result<std::filesystem::path> built = ProgramPath();
    if (!built) {
      return core::fail(built.error());
    }
    program = *built;
  }
  auto out_pipe = makePipe();
  auto err_pipe = makePipe();
  if (!out_pipe || !err_pipe) {
    return core::fail(out_pipe ? err_pipe.error() : out_pipe.error());
  }
  auto& [out_read, out_write] = *out_pipe;
  auto& [err_read, err_write] = *err_pipe;

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
  if (!invocation.dir.empty()) {
    posix_spawn_file_actions_addchdir_np(actions.get(), invocation.dir.c_str());
  }

  std::vector<std::string> argv_texts{program.string()};
  argv_texts.insert(argv_texts.end(), invocation.args.begin(), invocation.args.end());
  std::vector<std::string> env_texts = environment(invocation);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = 0;
  if (const int error = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
      error != 0) {
    return core::fail(systemError("cannot run " + program.string(), error));
  }
  out_write.reset();
  err_write.reset();
  if (invocation.started) {
    invocation.started(pid);
  }

  Outcome outcome;
  drain(out_read, outcome.out, err_read, outcome.err);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) {
      return core::fail(systemError("waitpid", errno));
    }
  }
  if (WIFEXITED(wait_status)) {
    outcome.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    outcome.signal = WTERMSIG(wait_status);
  }
  return outcome;
}

}  // namespace testsupport
