#include "project_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace project_writer {

std::string own_program() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "?" : name;
}

Holder read_holder(int fd) {
  std::array<char, 256> text{};
  Holder who;
  if (::pread(fd, text.data(), text.size() - 1, 0) > 0) {
    std::array<char, 200> program{};
    if (std::sscanf(text.data(), "%ld %199s", &who.pid, program.data()) >= 1 && who.pid > 0)
      who.program = program.data();
    else
      who = Holder{};
  }
  return who;
}

std::variant<int, Holder> take(const std::string& project) {
  const std::string side = path(project);
  // A writer that ends removes the side file while it holds the lock: a lock taken on a file
  // that is no longer the one at the path is taken again on the new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(side.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      Holder who = error == EWOULDBLOCK ? read_holder(fd) : Holder{};
      ::close(fd);
      if (error != EWOULDBLOCK) return -1;
      return who;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0 || ::stat(side.c_str(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    const std::string line = std::to_string(::getpid()) + " " + own_program() + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

void release(const std::string& project, int fd) {
  ::unlink(path(project).c_str());
  ::close(fd);
}

std::optional<Holder> holder(const std::string& project) {
  const int fd = ::open(path(project).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<Holder> who;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) who = read_holder(fd);
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return who;
}

std::string in_use_message(const std::string& project, const Holder& who) {
  return "the project file \"" + project + "\" is in use: process " + std::to_string(who.pid) +
         " (" + (who.program.empty() ? "?" : who.program) + ") is writing it";
}

}  // namespace project_writer
