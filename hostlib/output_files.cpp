#include "output_files.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "project_layout.h"
#include "project_mend.h"
#include "project_writer.h"
#include "record_guard.h"

namespace fs = std::filesystem;

namespace output_files {

namespace {

// The project's path with its links and folders resolved, so that its side files are named
// from the file that really holds the project.
std::string real_path(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) return path;
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.string() : resolved.string();
}

// Temporary files to remove on a signal: fixed slots, so that the handler reads only plain
// memory. A slot is in use while its first byte is not 0.
constexpr std::size_t slot_count = 32;
constexpr std::size_t slot_length = 4096;
std::array<std::array<char, slot_length>, slot_count> slots{};

constexpr std::array<int, 4> removal_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, removal_signals.size()> previous{};
bool handlers_installed = false;

extern "C" void remove_then_pass_on(int sig) {
  remove_tracked();
  for (std::size_t s = 0; s < removal_signals.size(); ++s) {
    if (removal_signals[s] != sig) continue;
    const struct sigaction& before = previous[s];
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL &&
        before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
      return;
    }
    // The default action: ends the process, now without its temporary files.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
}

void install_handlers() {
  if (handlers_installed) return;
  struct sigaction action {};
  action.sa_handler = remove_then_pass_on;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t s = 0; s < removal_signals.size(); ++s) {
    ::sigaction(removal_signals[s], nullptr, &previous[s]);
    // A signal the process ignores stays ignored; one it handles itself with siginfo keeps it.
    if (previous[s].sa_handler == SIG_IGN || (previous[s].sa_flags & SA_SIGINFO) != 0) continue;
    if (previous[s].sa_handler != SIG_DFL) continue;  // the program's own handler cleans up
    ::sigaction(removal_signals[s], &action, nullptr);
  }
  handlers_installed = true;
}

// Blocks the removal signals while the slots change.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : removal_signals) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_{};
};

}  // namespace

std::vector<ProjectFile> project_files(const std::string& project) {
  const std::string base = real_path(project);
  const std::string backup = project_mend::backup_path(base);
  return {{"the project file", base},
          {"the project's record guard", record_guard::path(base)},
          {"the project's writer lock", project_writer::path(base)},
          {"the project's lock", layout::lock_path(base)},
          {"the project's stop request", layout::cancel_path(base)},
          {"the copy of the project taken before a run", backup},
          {"the temporary copy of the project", backup + ".tmp"}};
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists != b_exists) return false;
  return real_path(a) == real_path(b);
}

std::string refusal(const std::string& output, const std::string& project) {
  if (output.empty() || fs::path(output).filename().empty()) return "it is not a file name";
  if (!project.empty()) {
    const std::string resolved = real_path(output);
    for (const ProjectFile& file : project_files(project)) {
      if (resolved == file.path || same_file(output, file.path)) return "it is " + file.what;
    }
  }
  struct stat st {};
  if (::lstat(output.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it exists and is not a regular file";
  return "";
}

int create_fresh(const std::string& path, int mode) {
  const SignalsHeld held;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  const int saved = errno;
  track(path);
  errno = saved;
  return fd;
}

void track(const std::string& path) {
  if (path.size() + 1 > slot_length) return;  // cannot be held: removed by its owner only
  const SignalsHeld held;
  install_handlers();
  for (auto& slot : slots) {
    if (slot[0] != '\0') continue;
    std::memcpy(slot.data(), path.c_str(), path.size() + 1);
    return;
  }
}

void release(const std::string& path) {
  const SignalsHeld held;
  for (auto& slot : slots) {
    if (slot[0] != '\0' && path == slot.data()) slot[0] = '\0';
  }
}

void remove_tracked() noexcept {
  for (auto& slot : slots) {
    if (slot[0] == '\0') continue;
    ::unlink(slot.data());
    slot[0] = '\0';
  }
}

}  // namespace output_files
