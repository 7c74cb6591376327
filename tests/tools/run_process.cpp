/*
 * Starts a program with posix_spawn, its standard input opened from a file and its standard output
 * and error sent into two pipes, under an environment built from this process's own with the
 * options' overrides applied. It then polls both pipes and collects their text until both reach
 * end-of-file or the time limit passes; at the limit it kills the child. It then reaps the child
 * and records its exit code. The rest are test helpers: a temporary folder removed with its
 * contents on destruction, whole-file reading and writing, and splitting text into lines.
 */
#include "run_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Read by child_environment to start from this process's own variables.
extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Later settings win because the map has one entry per name; entries without '=' are dropped.
// Example: parent PATH=/bin and options {PATH: nothing, LANG: "C"} give just {"LANG=C"}. The
// result comes out sorted by name.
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

// The pointers aim into the strings' buffers, so `words` must outlive the array and stay unchanged
// while it is used; the trailing null ends the list as posix_spawn requires.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> result;
  for (auto& word : words) result.push_back(word.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps every original pipe end out of the child; the dup2 copies on descriptors 1
  // and 2 do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The default of /dev/null gives a program that reads input an immediate end-of-file instead of
  // a wait.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.standard_input.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (!options.working_directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  // argv must not be empty: its first word is both the path given to posix_spawn and the child's
  // argv[0].
  std::vector<std::string> words = argv;
  std::vector<std::string> environment = child_environment(options);
  auto argv_pointers = pointers(words);
  auto env_pointers = pointers(environment);
  pid_t child = 0;
  const int spawned = ::posix_spawn(&child, words.front().c_str(), &actions, nullptr,
                                    argv_pointers.data(), env_pointers.data());
  // The parent must drop its write ends, or read would never return 0 and the loop below would run
  // until the time limit.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    throw std::runtime_error("cannot start " + words.front() + ": " + std::strerror(spawned));
  }

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A time-out leaves exit_code at -1; the pipes are closed below and waitpid reaps the killed
    // child.
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    // Waiting at most 1000 ms keeps the value in int range and rechecks the deadline at least once
    // a second.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      // POLLHUP and POLLERR also lead to a read, which returns 0 or fails and so retires the pipe.
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[8192];
      const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        // A negative descriptor is skipped by poll and by the check above.
        fds[k].fd = -1;
        --open_pipes;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // WEXITSTATUS yields 0 to 255; death by a signal also leaves -1.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "tools_test_XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place and creates the folder, so pattern then holds its real
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
  fs::remove_all(path_, error);
}

std::vector<std::string> ScratchFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting makes the result comparable with fixed lists whatever order the directory gives.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << stream.rdbuf();
  return std::move(text).str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream stream(path, std::ios::binary);
  stream << text;
  // Checked after writing, so a failed open or a failed write both throw.
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

// Splits on '\n' only, keeping any '\r'. A final newline adds no empty line: "a\n\nb\n" gives
// {"a", "", "b"}, and "" gives {}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace testing_support
