// run_measured: runs one program the way a service or a script would run
// smsprobe - in a session of its own, so without a controlling terminal, with
// standard input from /dev/null - and tells what the run cost.
//
//   run_measured OUTPUT PROGRAM [ARG...]
//
// The program's standard output goes to the file OUTPUT, its standard error
// stays. When it has ended, one line goes to standard output:
//   wall_us=N user_us=N sys_us=N maxrss_kib=N status=N
// wall time on the monotonic clock from just before the fork to the reap,
// the program's own user and system time and peak resident set (wait4), and
// its exit status (128 + the signal number when a signal ended it).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t Us(const timeval &tv) {
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_measured OUTPUT PROGRAM [ARG...]\n");
    return 2;
  }
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) {
    std::perror("run_measured: open");
    return 2;
  }

  const int64_t start = NowUs();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("run_measured: fork");
    return 2;
  }
  if (child == 0) {
    // A new session has no controlling terminal: /dev/tty cannot be opened.
    if (setsid() < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0) {
      _exit(127);
    }
    execv(argv[2], argv + 2);
    std::perror("run_measured: exec");
    _exit(127);
  }

  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("run_measured: wait4");
      return 2;
    }
  }
  const int64_t wall = NowUs() - start;
  const int code = WIFEXITED(status)     ? WEXITSTATUS(status)
                   : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                         : 255;
  // ru_maxrss is in kilobytes (KiB) on Linux.
  std::printf(
      "wall_us=%lld user_us=%lld sys_us=%lld maxrss_kib=%ld status=%d\n",
      static_cast<long long>(wall), static_cast<long long>(Us(usage.ru_utime)),
      static_cast<long long>(Us(usage.ru_stime)), usage.ru_maxrss, code);
  return 0;
}
