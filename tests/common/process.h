// Running a program from a test: spawned with an argument vector (no shell), standard
// output and error captured, exit status or signal reported, and a time limit after which
// the program is killed.
//
// Use:
//   auto r = testing_support::run_process({NELTO_EXE, "show", project.string()});
//   EXPECT_EQ(r.exit_code, 0) << r.err;
// A program that must run alongside the test (a solver to be stopped, a writer to be killed):
//   testing_support::ProcessOptions options;
//   options.own_group = true;
//   testing_support::RunningProcess p({KORVA_EXE, project.string()}, options);
//   ... ::kill(-p.pid(), SIGINT) ...        // the whole group, as a terminal's Ctrl-C
//   const auto r = p.finish();              // waits at most options.time_limit
// A RunningProcess that is never finished is killed and reaped when it goes out of scope.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessOptions {
  // Variables to set (a value) or remove (nothing) in the child's environment.
  std::map<std::string, std::optional<std::string>> environment;
  std::filesystem::path working_directory;  // empty: the test's own
  std::filesystem::path standard_input = "/dev/null";
  std::chrono::milliseconds time_limit{60000};
  // The child leads a process group of its own, so that a signal sent to -pid reaches it
  // and its children, as a terminal sends Ctrl-C.
  bool own_group = false;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when ended by a signal or the time limit
  int signal = 0;      // the signal that ended it, 0 when it exited
  bool timed_out = false;
  std::string out;
  std::string err;
};

// A started program. argv[0] is looked up on PATH when it holds no '/'. Throws
// std::runtime_error when the program cannot be started.
class RunningProcess {
public:
  RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  ~RunningProcess();
  int pid() const { return pid_; }
  // True while the program has not ended (it is not reaped by this call).
  bool running() const;
  // Output so far.
  std::string out_so_far() const;
  // Waits for the end, at most the time limit counted from the start; kills the program
  // when the limit passes. Call once.
  ProcessResult finish();

private:
  int pid_ = -1;
  bool reaped_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::filesystem::path capture_;  // a private folder holding the output files
};

// Runs a program to its end (or the time limit) and returns what it did.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace testing_support
