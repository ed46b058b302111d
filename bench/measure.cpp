// Runs a command and writes what it cost, with microsecond resolution:
//
//   measure RESULTFILE COMMAND [ARG...]
//
// RESULTFILE gets one line: wall seconds, user CPU seconds, system CPU
// seconds, peak resident memory in KB, exit status. RESULTFILE.more gets
// another: voluntary context switches, and the seconds before the survey,
// of the survey and after it (-1 -1 -1 when the command wrote no progress
// dot). The survey is taken to run from the command's first '.' on standard
// error to its last (quillan writes one after every directory/ending pair):
// the standard error passes through a pipe on its way to where it went.
// The command inherits the other standard streams and the current folder.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

double Seconds(const struct timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: measure RESULTFILE COMMAND [ARG...]\n");
    return 1;
  }
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    std::perror("measure: pipe");
    return 1;
  }
  double start = Now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("measure: fork");
    return 1;
  }
  if (child == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execvp(argv[2], argv + 2);
    std::perror("measure: exec");
    _exit(127);
  }
  close(pipe_fds[1]);
  // The child's standard error, passed on; the times of its first and last
  // dot.
  double first_dot = -1;
  double last_dot = -1;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0) continue;
    if (got == 0) break;
    if (std::memchr(buffer, '.', static_cast<std::size_t>(got)) != nullptr) {
      last_dot = Now();
      if (first_dot < 0) first_dot = last_dot;
    }
    for (ssize_t at = 0; at < got;) {
      ssize_t put = write(2, buffer + at, static_cast<std::size_t>(got - at));
      if (put <= 0) break;
      at += put;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("measure: wait");
    return 1;
  }
  double wall = Now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("measure: result file");
    return 1;
  }
  std::fprintf(out, "%.6f %.6f %.6f %ld %d\n", wall, Seconds(usage.ru_utime),
               Seconds(usage.ru_stime), usage.ru_maxrss, code);
  if (std::fclose(out) != 0) return 1;
  std::string more_name = std::string(argv[1]) + ".more";
  FILE* more = std::fopen(more_name.c_str(), "w");
  if (more == nullptr) {
    std::perror("measure: result file");
    return 1;
  }
  if (first_dot < 0) {
    std::fprintf(more, "%ld -1 -1 -1\n", usage.ru_nvcsw);
  } else {
    std::fprintf(more, "%ld %.6f %.6f %.6f\n", usage.ru_nvcsw, first_dot - start,
                 last_dot - first_dot, start + wall - last_dot);
  }
  return std::fclose(more) == 0 ? code : 1;
}
