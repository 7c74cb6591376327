#include "output_files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <pthread.h>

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
// memory. A slot is claimed by one thread, its path written, and only then published: the
// handler, which may run in another thread while a path is being written (les3d writes its
// outputs while its threads exist), reads the paths of published slots only. The states are
// lock-free atomics, safe to read in a handler.
constexpr std::size_t slot_count = 32;
constexpr std::size_t slot_length = 4096;
enum SlotState : int { slot_free, slot_claimed, slot_published, slot_removing };
struct Slot {
  std::atomic<int> state{slot_free};
  std::array<char, slot_length> path{};
};
static_assert(std::atomic<int>::is_always_lock_free);
std::array<Slot, slot_count> slots{};

// Every signal whose default action ends the process and that a handler can catch: the
// requests to end (Ctrl-C, SIGTERM, a closed terminal, ...) and the crashes alike.
constexpr std::array<int, 18> removal_signals{
    SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS};
std::array<struct sigaction, removal_signals.size()> previous{};
bool fork_hook_installed = false;

extern "C" void remove_then_pass_on(int sig) {
  const int saved = errno;
  remove_tracked();
  for (std::size_t s = 0; s < removal_signals.size(); ++s) {
    if (removal_signals[s] != sig) continue;
    const struct sigaction& before = previous[s];
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL &&
        before.sa_handler != SIG_IGN) {
      before.sa_handler(sig);
      errno = saved;
      return;
    }
    // The default action: ends the process, now without its temporary files.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    errno = saved;
    return;
  }
}

// A child forked by this process (a look at a file, a reader) must not remove the parent's
// temporary files when it ends by a signal.
extern "C" void forget_in_child() {
  for (Slot& slot : slots) slot.state.store(slot_free);
}

// Puts the handler on every removal signal whose action is not already it: the action found
// is kept and called after the removal (a program's own handler, or the default action). A
// signal the process ignores stays ignored; one handled with siginfo is left alone.
void install_handlers() {
  if (!fork_hook_installed)
    fork_hook_installed = ::pthread_atfork(nullptr, nullptr, forget_in_child) == 0;
  struct sigaction action {};
  action.sa_handler = remove_then_pass_on;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t s = 0; s < removal_signals.size(); ++s) {
    struct sigaction now {};
    ::sigaction(removal_signals[s], nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler == SIG_IGN ||
        now.sa_handler == remove_then_pass_on)
      continue;
    previous[s] = now;
    ::sigaction(removal_signals[s], &action, nullptr);
  }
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

// The side files of a project, by the suffix that names each from the project's path.
struct SideFile {
  const char* what;
  const char* suffix;
};

// The one list: every program that checks an output, and every look at a name that may be a
// side file, goes through it.
const SideFile side_files[] = {
    {"the project's record guard", record_guard::suffix},
    {"the project's writer lock", project_writer::suffix},
    {"the project's lock", layout::lock_suffix},
    {"the project's stop request", layout::cancel_suffix},
    {"the copy of the project taken before a run", project_mend::backup_suffix},
    {"the temporary copy of the project", project_mend::backup_temporary_suffix},
    {"the project's trial copy while it is mended", project_mend::mending_suffix},
};

}  // namespace

std::vector<ProjectFile> project_files(const std::string& project) {
  const std::string base = real_path(project);
  std::vector<ProjectFile> files{{"the project file", base}};
  for (const SideFile& side : side_files) files.push_back({side.what, base + side.suffix});
  return files;
}

std::string project_path(const std::string& project) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(project, ec);
  if (ec) return project;
  const fs::path given = fs::absolute(project, ec).lexically_normal();
  return !ec && given == resolved ? project : resolved.string();
}

std::string project_refusal(const std::string& output) { return refusal(output, ""); }

std::string temporary_name(const std::string& output) {
  const fs::path out(output);
  std::string name = ".";
  name += out.filename().string();
  name += '.';
  name += std::to_string(::getpid());
  name += ".tmp";
  return (out.parent_path() / name).string();
}

int clear_stale(const std::string& output) {
  const fs::path out(output);
  std::string head = ".";
  head += out.filename().string();
  head += ".";
  const fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(head) || !name.ends_with(".tmp")) continue;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - 4);
    long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || pid <= 0)
      continue;
    // A process that still runs (or one of another user: EPERM) may be writing it.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::string copy_into(const std::string& source, int fd) {
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return std::strerror(errno);
  std::vector<char> buffer(1 << 20);
  off_t at = 0;
  std::string failure;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failure = std::strerror(errno);
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got && failure.empty();) {
      const ssize_t put = ::pwrite(fd, buffer.data() + done, static_cast<std::size_t>(got - done),
                                   at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) failure = std::strerror(put < 0 ? errno : ENOSPC);
      else done += put;
    }
    if (!failure.empty()) break;
    at += got;
  }
  ::close(from);
  if (failure.empty() && ::ftruncate(fd, at) != 0) failure = std::strerror(errno);
  return failure;
}

std::string kind(unsigned mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string project_missing(const std::string& project) {
  struct stat st {};
  const std::string name = "the project file \"" + project + "\" ";
  if (project.empty() || ::stat(project.c_str(), &st) != 0) return name + "does not exist";
  if (!S_ISREG(st.st_mode)) return name + "is " + kind(st.st_mode) + ", not a regular file";
  return "";
}

std::string special_kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "";
  return kind(st.st_mode);
}

std::string special_side_file(const std::string& project) {
  for (const SideFile& side : side_files) {
    const std::string path = project + side.suffix;
    if (const std::string kind = special_kind(path); !kind.empty())
      return std::string(side.what) + " \"" + path + "\" is " + kind +
             ", not a regular file; remove it";
  }
  return "";
}

int open_side_file(const std::string& path, int flags, int mode) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) {
    // A folder opened for writing, a FIFO without a reader: what stands there is the reason.
    const int error = errno;
    errno = error != ENOENT && !special_kind(path).empty() ? ELOOP : error;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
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
  // A name of a side file's shape ("P.cgn.records" is P.cgn's guard), whether or not a file
  // "P.cgn" stands there now: a file written there would be taken for that project's guard,
  // lock or copy by its next run (made later, or a folder today), which would replace or
  // remove it.
  const std::string name = fs::path(output).filename().string();
  struct stat st {};
  for (const SideFile& side : side_files) {
    const std::string_view end(side.suffix);
    if (name.size() <= end.size() || !name.ends_with(end)) continue;
    const std::string owner = output.substr(0, output.size() - end.size());
    if (::stat(owner.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return "it is the name of a side file of the project \"" + owner + "\" (" + side.what +
             ")";
    return "its name has the form of a side file's (\"" + std::string(end) + "\": " +
           side.what + "), kept for the files of a project \"" + owner +
           "\" whether or not one exists";
  }
  if (::lstat(output.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it exists and is not a regular file";
  // A file another process is writing (a project a solver is at work on, under any of its
  // names, or one of its side files): written over or renamed over, that run would be lost.
  if (const auto who = project_writer::at_work(project_path(output)))
    return "it is in use: " + project_writer::describe(*who) + " is writing it";
  return "";
}

std::FILE* open_to_replace(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0666);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  // The writer lock's holder, else a process with this very file open for writing (also
  // through another name that a hard link gives it).
  const auto writer = [&]() {
    const auto who = project_writer::holder(project_path(path));
    return who ? who : project_writer::open_for_writing(fd);
  };
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
  } else if (const auto who = writer()) {
    // Cut in place, the file would be cut under its writer (and under every other name that
    // a hard link gives it).
    why = "it is in use: " + project_writer::describe(*who) + " is writing it";
  } else if (::fcntl(fd, F_SETFL, 0) != 0 || ::ftruncate(fd, 0) != 0) {
    why = std::strerror(errno);
  } else if (std::FILE* file = ::fdopen(fd, "w")) {
    return file;
  } else {
    why = std::strerror(errno);
  }
  ::close(fd);
  return nullptr;
}

int create_fresh(const std::string& path, int mode) {
  const SignalsHeld held;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return -1;
  if (!track(path)) {
    // Not made at all rather than left behind by a signal.
    ::unlink(path.c_str());
    ::close(fd);
    errno = EMFILE;
    return -1;
  }
  return fd;
}

bool track(const std::string& path) {
  if (path.size() + 1 > slot_length) return false;
  const SignalsHeld held;
  install_handlers();
  for (Slot& slot : slots) {
    int expected = slot_free;
    if (!slot.state.compare_exchange_strong(expected, slot_claimed)) continue;
    std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
    slot.state.store(slot_published, std::memory_order_release);
    return true;
  }
  return false;
}

void release(const std::string& path) {
  const SignalsHeld held;
  for (Slot& slot : slots) {
    int expected = slot_published;
    if (slot.state.load(std::memory_order_acquire) != slot_published ||
        path != slot.path.data())
      continue;
    // A handler in another thread that moved the slot to removing has it from then on.
    slot.state.compare_exchange_strong(expected, slot_free);
  }
}

void remove_tracked() noexcept {
  for (Slot& slot : slots) {
    // Taken from published to removing first: a handler in another thread, or a release
    // meanwhile, never has the same slot (a freed slot may be claimed anew and its path
    // rewritten while this one still reads it).
    int expected = slot_published;
    if (!slot.state.compare_exchange_strong(expected, slot_removing, std::memory_order_acquire))
      continue;
    ::unlink(slot.path.data());
    slot.state.store(slot_free, std::memory_order_release);
  }
}

}  // namespace output_files
