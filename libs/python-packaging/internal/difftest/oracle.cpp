/*
 * Runs the reference Python interpreter as a child process and trades newline-separated JSON with
 * the oracle script. Ask writes each question as one JSON line, passes the text to RunPython as
 * standard input, then splits standard output back into one parsed value per line and checks that
 * the count matches. RunPython stages the input and the error output in self-removing temporary
 * files and drains standard output from a pipe before reaping the child.
 */
#include "python-packaging/internal/difftest/oracle.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

// The parent's environment, passed unchanged to the spawned interpreter.
extern char** environ;

namespace pypkg::difftest {

namespace {

// A temporary file that is removed when it goes out of scope.
class TempFile {
 public:
  TempFile() {
    char path[] = "/tmp/pypkg-oracle-XXXXXX";
    // mkostemp rewrites the XXXXXX in place, so path names the real file only when fd_ is valid;
    // O_CLOEXEC means the child sees it only through the dup2 actions.
    fd_ = mkostemp(path, O_CLOEXEC);
    if (fd_ >= 0) {
      path_ = path;
    }
  }
  ~TempFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(path_.c_str());
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // A zero-byte write, or any error other than EINTR, counts as failure rather than looping
    // forever.
    if (written <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string readAll(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // End of file and read errors both stop here, returning whatever was gathered so far.
    if (got <= 0) {
      return out;
    }
    out.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

core::Result<std::string> RunPython(std::span<const std::string> args, std::string_view input) {
  // The input and the error output go through files, so neither side can block
  // the other; standard output comes through a pipe.
  TempFile stdin_file;
  TempFile stderr_file;
  if (stdin_file.fd() < 0 || stderr_file.fd() < 0) {
    return core::fail("cannot create a temporary file: {}", std::strerror(errno));
  }
  // The child inherits the shared file offset, so it must point back at the start of the written
  // input.
  if (!writeAll(stdin_file.fd(), input) || lseek(stdin_file.fd(), 0, SEEK_SET) != 0) {
    return core::fail("cannot write the oracle's input: {}", std::strerror(errno));
  }
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    return core::fail("cannot create a pipe: {}", std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdin_file.fd(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderr_file.fd(), STDERR_FILENO);

  const std::string program(kPython);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must close, or readAll would never see end of file after
  // the child exits.
  close(out_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    return core::fail("cannot start {}: {}", program, std::strerror(spawned));
  }
  std::string output = readAll(out_pipe[0]);
  close(out_pipe[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The child's writes moved the shared offset to the end, so rewind before reading the error
    // text.
    lseek(stderr_file.fd(), 0, SEEK_SET);
    return core::fail("{} failed (status {}): {}", program, status, readAll(stderr_file.fd()));
  }
  return output;
}

core::Result<std::vector<nlohmann::json>> Ask(std::string_view mode,
                                              std::span<const nlohmann::json> questions) {
  std::string input;
  for (const nlohmann::json& question : questions) {
    input += question.dump();
    input += '\n';
  }
  const std::string args[] = {PYPKG_ORACLE_SCRIPT, std::string(mode)};
  auto output = RunPython(args, input);
  if (!output) {
    return std::unexpected(output.error());
  }
  std::vector<nlohmann::json> answers;
  std::string_view rest = *output;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    answers.push_back(nlohmann::json::parse(rest.substr(0, end)));
    // A last line without a trailing newline is still taken whole.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // Catches the oracle skipping or adding answers, which would misalign every later comparison.
  if (answers.size() != questions.size()) {
    return core::fail("oracle.py {} gave {} answers to {} questions", mode, answers.size(), questions.size());
  }
  return answers;
}

}  // namespace pypkg::difftest
