/*
 * Chooses a file name to open: from a single command-line argument; failing that, from zenity when
 * a display is set and zenity is an executable on PATH; failing that, from a console prompt when
 * standard input is a terminal; otherwise nothing. Every name first gets the default extension and
 * then goes through name_problem. A bad argument or zenity answer throws DialogError, while a bad
 * console answer is reported and asked for again. zenity is spawned with its standard output on a
 * pipe, and its exit status decides between a name and a cancel.
 */
#include "open_file_dialog.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The current environment is handed on to the spawned zenity.
extern char** environ;

namespace dialog {
namespace {

namespace fs = std::filesystem;

// An unset variable and an empty one both count as not set.
bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool display_available() {
  return environment_set("DISPLAY") || environment_set("WAYLAND_DISPLAY");
}

// True when an executable regular file of this name is found on PATH.
bool program_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  // PATH is split on ':' and an empty entry stands for the current folder, so "/usr/bin::/bin"
  // also tries ".". The last entry has no colon and ends the loop.
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    std::string candidate(folder.empty() ? std::string_view(".") : folder);
    candidate.append("/").append(program);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// An all-blank text gives an empty string; "  a.txt\n" gives "a.txt".
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The name as the dialog would hand it back, or a DialogError.
std::string accepted_name(std::string_view name, const OpenFileRequest& request) {
  // The extension is added before the check, so the check sees the final name.
  std::string full = with_default_extension(name, request.default_extension);
  if (const auto problem = name_problem(full)) throw DialogError(*problem);
  return full;
}

// started tells apart zenity failing to run, which falls back to the console, from a cancel, which
// does not.
struct ChooserResult {
  bool started = false;             // false: zenity could not be started at all
  std::optional<std::string> name;  // nothing: cancelled or failed
};

// Runs zenity's file chooser with one filter and reads the chosen name from its standard
// output. The program is started from an argument vector, never through a shell.
ChooserResult run_zenity(const OpenFileRequest& request) {
  std::string filter = "--file-filter=";
  filter.append(request.filter_name).append(" | ").append(request.pattern);
  std::vector<std::string> words = {"zenity", "--file-selection", filter};
  std::vector<char*> argv;
  // argv points into the strings of words, so words must outlive the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the write end becomes standard output and both original pipe ends are closed.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, "zenity", &actions, nullptr, argv.data(), environ);
  // The parent closes its write end, so the read loop meets end of file once zenity exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return {};
  }

  std::string output;
  char buffer[4096];
  while (true) {
    // An interrupted read is retried; end of file or any other error ends the loop.
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_ends[0]);
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  ChooserResult result;
  result.started = true;
  // Only exit status 0 yields a name; any other exit or a kill by signal counts as a cancel. One
  // trailing newline is dropped.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (!output.empty()) result.name = output;
  }
  return result;
}

// Asks on the console until an acceptable name or an empty answer (cancel) is given.
std::optional<std::string> prompt_on_console(const OpenFileRequest& request) {
  while (true) {
    std::cout << "File to open (" << request.filter_name << ", " << request.pattern
              << "; empty to cancel): " << std::flush;
    std::string line;
    // End of input counts as a cancel.
    if (!std::getline(std::cin, line)) return std::nullopt;
    const std::string name = trimmed(line);
    if (name.empty()) return std::nullopt;
    const std::string full = with_default_extension(name, request.default_extension);
    if (const auto problem = name_problem(full)) {
      std::cout << *problem << '\n';
      continue;
    }
    return full;
  }
}

}  // namespace

std::string with_default_extension(std::string_view name, std::string_view extension) {
  std::string full(name);
  const auto slash = full.find_last_of('/');
  const std::string_view file_name =
      slash == std::string::npos ? std::string_view(full) : std::string_view(full).substr(slash + 1);
  // The extension is added only when the last path part has no dot: with "txt", "data/run" becomes
  // "data/run.txt", while "data/run.v2" and "dir/" stay unchanged.
  if (!extension.empty() && !file_name.empty() && file_name.find('.') == std::string_view::npos) {
    full += '.';
    full += extension;
  }
  return full;
}

std::optional<std::string> name_problem(std::string_view name) {
  const fs::path path(name);
  // A path with no file name, such as "dir/", is refused.
  if (!path.has_filename()) return "Not a file name: " + std::string(name);
  std::error_code error;
  // With the error_code overloads, a failed query counts as not a folder rather than throwing.
  if (fs::is_directory(path, error)) return "This is a folder, not a file: " + std::string(name);
  // A bare name such as "a.txt" has an empty parent and is checked against ".".
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(folder, error)) {
    return "The folder does not exist: " + folder.string();
  }
  return std::nullopt;
}

std::optional<std::string> choose_open_file(const OpenFileRequest& request,
                                            std::span<const std::string_view> arguments) {
  if (arguments.size() > 1) {
    throw DialogError("Give at most one file name on the command line");
  }
  if (arguments.size() == 1) {
    // An empty argument means cancel.
    if (arguments.front().empty()) return std::nullopt;
    return accepted_name(arguments.front(), request);
  }
  if (display_available() && program_on_path("zenity")) {
    const ChooserResult chosen = run_zenity(request);
    // Only when zenity could not start does control fall through to the console.
    if (chosen.started) {
      if (!chosen.name) return std::nullopt;
      return accepted_name(*chosen.name, request);
    }
  }
  // Without a terminal the answer is nothing, so an unattended run never blocks.
  if (::isatty(STDIN_FILENO)) return prompt_on_console(request);
  return std::nullopt;
}

}  // namespace dialog
