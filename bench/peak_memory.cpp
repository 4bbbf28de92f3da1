// Runs a program and reports its peak resident memory, which a benchmark
// driver cannot measure itself: a child forked from a large process (or one
// that shares its memory until exec) starts with that process's peak.
//
// Usage: peak_memory <result-file> <program> [arguments...]
// Writes "<peak KiB>" to the result file and exits with the program's status.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory <result-file> <program> [arguments...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
    std::perror("peak_memory");
    return 2;
  }
  if (FILE* result = std::fopen(argv[1], "w")) {
    std::fprintf(result, "%ld\n", usage.ru_maxrss);
    std::fclose(result);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
