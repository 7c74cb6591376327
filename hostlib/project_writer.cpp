#include "project_writer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "output_files.h"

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
    const int fd = output_files::open_side_file(side, O_RDWR | O_CREAT);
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
  const int fd = output_files::open_side_file(path(project), O_RDONLY);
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

namespace {

// The program name of a process, as the system knows it.
std::string program_of(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Calls `each` with the name of every entry of a folder until it answers false, taking no
// memory from the heap: a solver looks through the descriptors of every process at each open,
// and in the test build the sanitizer never hands freed memory out again, so a buffer per
// folder would grow the solver by megabytes.
template <typename Each>
void for_each_name(const char* folder, Each&& each) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(dirent64) char buffer[8192];
  bool more = true;
  while (more) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; more && at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      more = each(static_cast<const char*>(entry->d_name));
    }
  }
  ::close(fd);
}

bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The open flags of descriptor `fd` of process `pid` (fdinfo's "flags:" line, in octal).
std::optional<unsigned long> open_flags(const char* pid, const char* fd) {
  char name[96] = {};
  std::snprintf(name, sizeof name, "/proc/%s/fdinfo/%s", pid, fd);
  const int info = ::open(name, O_RDONLY | O_CLOEXEC);
  if (info < 0) return std::nullopt;
  char text[512] = {};
  const ssize_t got = ::read(info, text, sizeof text - 1);
  ::close(info);
  if (got <= 0) return std::nullopt;
  const char* line = std::strstr(text, "flags:");
  if (line == nullptr) return std::nullopt;
  unsigned long value = 0;
  if (std::sscanf(line, "flags: %lo", &value) != 1) return std::nullopt;
  return value;
}

// True when a process holds a writer's lock (flock, exclusive) on the file, as the HDF5
// library takes it while it has the file open for writing with its file locking on.
bool locked_for_writing(const std::string& project) {
  const int fd = ::open(project.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat file {};
  bool locked = false;
  if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) ::flock(fd, LOCK_UN);
    else locked = errno == EWOULDBLOCK;
  }
  ::close(fd);
  return locked;
}

}  // namespace

std::optional<Holder> open_for_writing(const std::string& project) {
  struct stat target {};
  if (::stat(project.c_str(), &target) != 0) return std::nullopt;
  const long self = static_cast<long>(::getpid());
  const uid_t user = ::getuid();
  std::optional<Holder> found;
  for_each_name("/proc", [&](const char* pid) {
    if (!all_digits(pid) || std::atol(pid) == self) return true;
    char process[64] = {};
    std::snprintf(process, sizeof process, "/proc/%s", pid);
    struct stat owner {};
    if (::stat(process, &owner) != 0 || owner.st_uid != user) return true;
    char descriptors[80] = {};
    std::snprintf(descriptors, sizeof descriptors, "/proc/%s/fd", pid);
    for_each_name(descriptors, [&](const char* fd) {
      if (!all_digits(fd)) return true;
      char link[112] = {};
      std::snprintf(link, sizeof link, "/proc/%s/fd/%s", pid, fd);
      struct stat open_file {};
      if (::stat(link, &open_file) != 0 || open_file.st_dev != target.st_dev ||
          open_file.st_ino != target.st_ino)
        return true;
      const auto flags = open_flags(pid, fd);
      if (flags && (*flags & O_ACCMODE) != O_RDONLY) found = Holder{std::atol(pid), ""};
      return !found;
    });
    return !found;
  });
  if (found) found->program = program_of(found->pid);
  return found;
}

std::optional<Holder> other_writer(const std::string& project) {
  if (auto who = open_for_writing(project)) return who;
  if (locked_for_writing(project)) return Holder{};
  return std::nullopt;
}

std::string in_use_message(const std::string& project, const Holder& who) {
  const std::string writer =
      who.pid > 0 ? "process " + std::to_string(who.pid) + " (" +
                        (who.program.empty() ? "?" : who.program) + ")"
                  : std::string("another program");
  return "the project file \"" + project + "\" is in use: " + writer + " is writing it";
}

}  // namespace project_writer
