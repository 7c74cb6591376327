// peak_resident REPORT PROGRAM [ARGUMENTS...]
// Runs PROGRAM with its arguments and writes its peak resident size in kB to the file REPORT;
// exits with the program's status (128 + the signal when a signal ended it). The program is
// started from this small process, so its peak is its own: a process that executes a program
// keeps the resident size it had before as the new program's starting peak, which would hide
// the program's own figure under a large test process's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_resident REPORT PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::alarm(120);  // a hang ends the program instead of the test run
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return 2;
  std::FILE* const report = std::fopen(argv[1], "w");
  if (report == nullptr) return 2;
  std::fprintf(report, "%ld\n", usage.ru_maxrss);
  if (std::fclose(report) != 0) return 2;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 2;
}
