// nelto run / stop / lock: starting a solver and the host's cancel and lock requests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fmt/core.h>

#include "commands.h"
#include "output_files.h"
#include "project_layout.h"
#include "project_lock.h"
#include "project_mend.h"
#include "project_writer.h"

extern char** environ;

namespace nelto {
namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t termination = 0;  // SIGTERM or SIGHUP that came to `nelto run`

void on_signal(int) { interrupted = 1; }
void on_termination(int sig) { termination = sig; }

// Catches `sig` without restarting system calls, so that a wait returns with EINTR.
void catch_signal(int sig) {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

void need_project(const std::string& project) {
  if (const std::string why = output_files::project_missing(project); !why.empty())
    throw std::runtime_error(why);
}

bool executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// The solver: a path as given; else beside nelto; else in the build tree's folder of that
// solver; else on PATH.
fs::path find_solver(const std::string& name, const std::string& self) {
  if (name.find('/') != std::string::npos) {
    if (executable(name)) return name;
    throw std::runtime_error(fmt::format("the solver \"{}\" is not an executable file", name));
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::absolute(self, ec);
  const fs::path here = exe.parent_path();
  for (const fs::path& p :
       {here / name, here.parent_path() / name / name, here.parent_path() / name / "driver" / name,
        here.parent_path() / "tools" / name / name})
    if (executable(p)) return p;
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      const fs::path p = fs::path(dir.empty() ? "." : std::string(dir)) / name;
      if (executable(p)) return p;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  throw std::runtime_error(
      fmt::format("solver \"{}\" not found (beside nelto, in the build "
                  "tree or on PATH)",
                  name));
}

// Creates a request file. Returns true when this call created it, false when it existed.
bool create_request(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  throw std::runtime_error(fmt::format("cannot create \"{}\": {}", path, std::strerror(errno)));
}

int parse_count(const std::string& text, const char* what) {
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 0)
    throw std::runtime_error(fmt::format("{} must be a whole number >= 0, not \"{}\"", what, text));
  return v;
}

// flow2d never looks for the host's stop request: it runs to its end unless it is ended.
bool takes_stop_requests(const std::string& program) { return program != "flow2d"; }

}  // namespace

std::optional<project_writer::Holder> solver_at_work(const std::string& project) {
  return project_writer::at_work(project);
}

int command_run(std::span<const std::string> args, const std::string& self) {
  if (args.size() != 2) throw std::runtime_error("run: needs SOLVER PROJECT.cgn");
  need_project(args[1]);
  // The writer lock and the stop request are those of the file itself, also through a link.
  const std::string project = output_files::project_path(args[1]);
  const fs::path solver = find_solver(args[0], self);
  // A solver at work on the project keeps it, and its stop request: nothing is touched.
  if (const auto who = solver_at_work(project))
    throw std::runtime_error(project_writer::in_use_message(project, *who) +
                             "; no second solver is started");
  const std::string program = solver.filename().string();
  // A stop request belongs to one run: one left from an earlier run would cancel this one
  // before its first step, after its start had cleared the earlier records.
  const std::string cancel = layout::cancel_path(project);
  struct stat standing {};
  if (::lstat(cancel.c_str(), &standing) == 0 && !project_mend::stop_request(cancel))
    throw std::runtime_error(fmt::format(
        "the file \"{}\" bears the name of the project's stop request, but it holds other "
        "data; it is kept: move it away or remove it (no solver is started)",
        cancel));
  if (::unlink(cancel.c_str()) == 0)
    fmt::print(stderr, "nelto: removed a stop request left from an earlier run ({})\n", cancel);

  // The solver shares the console: a Ctrl-C reaches it too. It is started with SIGINT
  // ignored (an ignored signal stays ignored across exec), and nelto turns the Ctrl-C into
  // the host's cancel request, which the solver answers in its own way. SIGINT is blocked
  // in nelto while its action is "ignore", so that a Ctrl-C in that moment stays pending
  // (a blocked signal is never discarded) and reaches the handler once it is in place.
  // SIGTERM and SIGHUP (a `timeout`, a batch scheduler, `kill`, a closed terminal) end the
  // solver too, and nelto waits for it: a solver left running after nelto had gone would
  // write on, out of reach of Ctrl-C, and keep the project in use. They are blocked with
  // SIGINT until their handler is in place, so that none is lost or ends nelto alone.
  sigset_t int_only, old_mask;
  sigemptyset(&int_only);
  sigaddset(&int_only, SIGINT);
  sigaddset(&int_only, SIGTERM);
  sigaddset(&int_only, SIGHUP);
  sigprocmask(SIG_BLOCK, &int_only, &old_mask);
  struct sigaction ignore {
  }, old_int{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setsigmask(&attr, &old_mask);  // the solver starts with nelto's own mask
  const std::string solver_name = solver.string();
  std::vector<char*> argv{const_cast<char*>(solver_name.c_str()),
                          const_cast<char*>(project.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, solver_name.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    throw std::runtime_error(
        fmt::format("cannot start \"{}\": {}", solver_name, std::strerror(rc)));
  }
  interrupted = 0;
  termination = 0;
  catch_signal(SIGINT);
  struct sigaction pass_on {
  }, old_term{}, old_hup{};
  pass_on.sa_handler = on_termination;
  sigemptyset(&pass_on.sa_mask);
  sigaction(SIGTERM, &pass_on, &old_term);
  sigaction(SIGHUP, &pass_on, &old_hup);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);

  bool own_cancel = false;
  int interrupts = 0;
  int status = 0;
  // Short naps instead of one blocking wait: a Ctrl-C held while the solver started is
  // delivered as soon as SIGINT is unblocked, before any wait could be interrupted by it,
  // and one that arrives between a check and the next wait would not interrupt that wait.
  // Checking the flag on every turn sees both.
  while (true) {
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR)
      throw std::runtime_error(fmt::format("waiting for the solver: {}", std::strerror(errno)));
    if (w == 0 && !interrupted && !termination) {
      timespec nap{0, 50'000'000};
      ::nanosleep(&nap, nullptr);
    }
    if (interrupted) {
      interrupted = 0;
      ++interrupts;
      if (interrupts == 1) {
        fmt::print(stderr, "nelto: cancel requested\n");
        if (!takes_stop_requests(program))
          fmt::print(stderr,
                     "nelto: {} does not take stop requests; press Ctrl-C again to end it\n",
                     program);
        try {
          if (create_request(cancel)) own_cancel = true;
        } catch (const std::exception& e) {
          fmt::print(stderr, "nelto: error: {}\n", e.what());
        }
      } else {
        // A solver that never polls for cancel (flow2d) would run on: a second Ctrl-C ends it.
        fmt::print(stderr, "nelto: second Ctrl-C: ending the solver\n");
        ::kill(pid, SIGTERM);
      }
    }
    if (const int sig = termination; sig != 0) {
      termination = 0;
      fmt::print(stderr, "nelto: {}: ending the solver and waiting for it\n", strsignal(sig));
      ::kill(pid, sig);
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  // The stop request of this run, made by a Ctrl-C here or by nelto stop, ends with it.
  if (project_mend::stop_request(cancel) && ::unlink(cancel.c_str()) != 0 && own_cancel &&
      errno != ENOENT)
    fmt::print(stderr, "nelto: cannot remove {}: {}\n", cancel, std::strerror(errno));

  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    fmt::print(stderr, "nelto: the solver was ended by signal {} ({})\n", WTERMSIG(status),
               strsignal(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
  }
  return 1;
}

int command_stop(std::span<const std::string> args) {
  if (args.size() != 1) throw std::runtime_error("stop: needs PROJECT.cgn");
  need_project(args[0]);
  const std::string project = output_files::project_path(args[0]);
  const auto who = solver_at_work(project);
  if (!who) {
    fmt::print("nelto: no solver is running on {}; nothing to stop\n", args[0]);
    return 0;
  }
  if (!takes_stop_requests(who->program)) {
    fmt::print(stderr,
               "nelto: {} (process {}) does not take stop requests; end it with Ctrl-C twice "
               "under nelto run, or end the process (kill {})\n",
               who->program, who->pid, who->pid);
    return 1;
  }
  create_request(layout::cancel_path(project));
  fmt::print("nelto: asked the solver to stop ({})\n", layout::cancel_path(project));
  return 0;
}

int command_lock(std::span<const std::string> args) {
  std::string project;
  int seconds = -1;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--seconds" && k + 1 < args.size() && seconds < 0)
      seconds = parse_count(args[++k], "--seconds");
    else if (project.empty() && !args[k].starts_with("-"))
      project = args[k];
    else
      throw std::runtime_error(fmt::format("lock: unexpected argument \"{}\"", args[k]));
  }
  if (project.empty() || seconds < 0)
    throw std::runtime_error("lock: needs PROJECT.cgn --seconds N");
  need_project(project);
  project = output_files::project_path(project);
  const std::string lock = layout::lock_path(project);
  // Released when the time is up, or early on Ctrl-C, a hang-up or a termination request; the
  // handlers are in place before the lock exists so that no request leaves it behind.
  interrupted = 0;
  catch_signal(SIGINT);
  catch_signal(SIGTERM);
  catch_signal(SIGHUP);  // the terminal closed: a lock left behind would hold the solver
  // A lock that a live holder holds is someone else's: taking it over would remove it under
  // them. One left by a holder that is gone (kill -9) is taken over.
  const auto taken = project_lock::take(project);
  if (const auto* who = std::get_if<project_lock::Holder>(&taken))
    throw std::runtime_error(fmt::format("\"{}\" is already locked by {}", project,
                                         project_lock::describe(*who)));
  const int fd = std::get<int>(taken);
  if (fd < 0) {
    const int error = errno;
    // What stands there instead of a lock file is never opened in a way that could wait.
    if (const std::string kind = output_files::special_kind(lock); !kind.empty())
      throw std::runtime_error(
          fmt::format("\"{}\" is {}, not a regular file; remove it", lock, kind));
    if (error == EEXIST)
      throw std::runtime_error(fmt::format(
          "the file \"{}\" bears the name of the project's lock, but no lock holder made it; "
          "it is kept: move it away or remove it",
          lock));
    throw std::runtime_error(fmt::format("cannot create \"{}\": {}", lock, std::strerror(error)));
  }
  fmt::print("nelto: holding {} for {} s\n", lock, seconds);
  std::fflush(stdout);
  // Short naps, so that a request that arrives between two checks is seen soon.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!interrupted && std::chrono::steady_clock::now() < end) {
    timespec nap{0, 100'000'000};
    ::nanosleep(&nap, nullptr);
  }
  project_lock::release(project, fd);
  fmt::print("nelto: released {}\n", lock);
  return 0;
}

}  // namespace nelto
