#include "project_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "output_files.h"
#include "project_layout.h"
#include "project_writer.h"
#include "record_guard.h"

namespace project_lock {
namespace {

using project_writer::own_program;
using project_writer::read_holder;

bool same_file(int fd, const std::string& name) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void nap() {
  timespec pause{0, 10'000'000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

std::string path(std::string_view project) { return layout::lock_path(project); }

State state(std::string_view project, Holder* who) {
  const std::string lock = path(project);
  const int fd = output_files::open_side_file(lock, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return State::free;
    return errno == ELOOP ? State::not_a_file : State::unknown;
  }
  State answer = State::free;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    answer = errno == EWOULDBLOCK ? State::held : State::unknown;
    if (answer == State::held && who != nullptr) *who = read_holder(fd);
  } else {
    ::flock(fd, LOCK_UN);  // nobody holds it: its holder is gone
  }
  ::close(fd);
  return answer;
}

std::variant<int, Holder> take(std::string_view project) {
  const std::string lock = path(project);
  const std::string own = lock + "." + std::to_string(::getpid()) + ".new";
  const int fd = output_files::open_side_file(own, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return -1;
  const std::string line = std::to_string(::getpid()) + " " + own_program() + "\n";
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    ::unlink(own.c_str());
    ::close(fd);
    return -1;
  }
  // The lock appears under its name whole and already held (link never replaces a file).
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::link(own.c_str(), lock.c_str()) == 0) {
      ::unlink(own.c_str());
      return fd;
    }
    if (errno != EEXIST) break;
    const int other = output_files::open_side_file(lock, O_RDONLY);
    if (other < 0 && errno == ELOOP) break;  // not a lock: nothing a holder could take over
    if (other < 0) continue;                 // let go of meanwhile
    if (::flock(other, LOCK_EX | LOCK_NB) == 0) {
      // Nobody holds it: left by a holder that is gone (its line, or empty from an older
      // host), else a file no holder made, which is kept (EEXIST). Removed only while it is
      // still the file under the name, so that a lock taken meanwhile is never removed.
      std::array<char, 512> text{};
      const ssize_t got = ::pread(other, text.data(), text.size(), 0);
      struct stat left {};
      const bool made_by_a_holder =
          got == 0 || (got > 0 && ::fstat(other, &left) == 0 && left.st_size <= 4096 &&
                       project_writer::holder_line(
                           std::string_view(text.data(), static_cast<std::size_t>(got))));
      if (!made_by_a_holder) {
        ::close(other);
        ::unlink(own.c_str());
        ::close(fd);
        errno = EEXIST;
        return -1;
      }
      if (same_file(other, lock)) ::unlink(lock.c_str());
      ::close(other);
      continue;
    }
    const Holder who = read_holder(other);
    ::close(other);
    // A live holder keeps it. A flock seen held by a process that is gone is a look at the
    // left file by another taker or checker: look again shortly.
    if (record_guard::process_alive(who.pid) || attempt >= 199) {
      ::unlink(own.c_str());
      ::close(fd);
      return who;
    }
    nap();
  }
  ::unlink(own.c_str());
  ::close(fd);
  return -1;
}

void release(std::string_view project, int fd) {
  if (fd < 0) return;
  ::unlink(path(project).c_str());
  ::close(fd);
}

std::string describe(const Holder& who) {
  if (who.pid <= 0) return "another program";
  return "process " + std::to_string(who.pid) + " (" + (who.program.empty() ? "?" : who.program) +
         ")";
}

}  // namespace project_lock
