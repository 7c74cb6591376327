/*
 * Starts a child with posix_spawn, with its standard input taken from a file and its standard
 * output and error written into files in a private temporary folder. The constructor fixes the
 * deadline; finish polls waitpid every 2 ms until the child ends or the deadline passes, kills it
 * at the deadline, and then reads both files. running peeks with waitid without reaping, so finish
 * still gets the status. The destructor kills and reaps a child that finish never collected, then
 * removes the folder. run_process is the constructor followed by finish.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.h"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Starts from the test's own environment and applies the options' entries; the map keeps one value
// per name and sorts the names. Entries without '=' are dropped.
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The pointers point into `words`, so those strings must outlive the spawn call; the final nullptr
// ends the list as exec expects.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> result;
  for (auto& word : words) result.push_back(word.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

RunningProcess::RunningProcess(const std::vector<std::string>& argv,
                               const ProcessOptions& options) {
  if (argv.empty()) throw std::runtime_error("run_process: no program given");
  // mkdtemp replaces XXXXXX in place, so afterwards the string names the folder it created.
  std::string pattern = (fs::temp_directory_path() / "hydro_proc_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  capture_ = pattern;
  const std::string out = (capture_ / "out").string();
  const std::string err = (capture_ / "err").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.standard_input.c_str(), O_RDONLY,
                                   0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group id 0 means the child's own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  // A copy, because pointers() needs writable strings.
  std::vector<std::string> words = argv;
  std::vector<std::string> environment = child_environment(options);
  auto argv_pointers = pointers(words);
  auto env_pointers = pointers(environment);
  pid_t child = 0;
  // A name without '/' is searched on PATH as a shell would; a path is used as given.
  const bool search = words.front().find('/') == std::string::npos;
  const int spawned = search ? ::posix_spawnp(&child, words.front().c_str(), &actions, &attributes,
                                              argv_pointers.data(), env_pointers.data())
                             : ::posix_spawn(&child, words.front().c_str(), &actions, &attributes,
                                             argv_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno; the empty folder is removed
  // before throwing.
  if (spawned != 0) {
    std::error_code ignored;
    fs::remove_all(capture_, ignored);
    throw std::runtime_error("cannot start " + words.front() + ": " + std::strerror(spawned));
  }
  pid_ = child;
  // The limit counts from the start, not from the call to finish.
  deadline_ = std::chrono::steady_clock::now() + options.time_limit;
}

RunningProcess::~RunningProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waits again only when a signal interrupted the wait.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::error_code ignored;
  fs::remove_all(capture_, ignored);
}

bool RunningProcess::running() const {
  if (reaped_) return false;
  siginfo_t info{};
  // WNOWAIT: look without reaping, so that finish() still gets the status.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  // With WNOHANG, si_pid stays 0 while the child has not ended; a failing waitid counts as not
  // running.
  return info.si_pid == 0;
}

std::string RunningProcess::out_so_far() const {
  try {
    // Any read error gives an empty string.
    return read_file(capture_ / "out");
  } catch (const std::exception&) {
    return {};
  }
}

ProcessResult RunningProcess::finish() {
  ProcessResult result;
  if (reaped_) throw std::runtime_error("RunningProcess::finish called twice");
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    // Checked after a poll, so a child that ends just before the deadline is reported normally.
    if (std::chrono::steady_clock::now() >= deadline_) {
      result.timed_out = true;
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reaped_ = true;
  // After a timeout the kill usually shows as signal SIGKILL, while exit_code stays -1 even if the
  // child exited meanwhile.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Read only after reaping, so the files hold everything the child wrote.
  result.out = read_file(capture_ / "out");
  result.err = read_file(capture_ / "err");
  return result;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  RunningProcess process(argv, options);
  return process.finish();
}

}  // namespace testing_support
