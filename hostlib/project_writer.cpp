#include "project_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The open flags of descriptor `fd` of a process (fdinfo's "flags:" line, in octal).
std::optional<unsigned long> open_flags(const std::filesystem::path& process,
                                        const std::string& fd) {
  std::FILE* info = std::fopen((process / "fdinfo" / fd).c_str(), "r");
  if (info == nullptr) return std::nullopt;
  char line[256];
  std::optional<unsigned long> flags;
  unsigned long value = 0;
  while (!flags && std::fgets(line, sizeof line, info) != nullptr) {
    if (std::sscanf(line, "flags: %lo", &value) == 1) flags = value;
  }
  std::fclose(info);
  return flags;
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
  namespace fs = std::filesystem;
  struct stat target {};
  if (::stat(project.c_str(), &target) != 0) return std::nullopt;
  const pid_t self = ::getpid();
  const uid_t user = ::getuid();
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const long id = std::atol(pid.c_str());
    if (id == static_cast<long>(self)) continue;
    struct stat owner {};
    if (::stat(process.path().c_str(), &owner) != 0 || owner.st_uid != user) continue;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      struct stat open_file {};
      if (::stat(fd.path().c_str(), &open_file) != 0 || open_file.st_dev != target.st_dev ||
          open_file.st_ino != target.st_ino)
        continue;
      const auto flags = open_flags(process.path(), fd.path().filename().string());
      if (flags && (*flags & O_ACCMODE) != O_RDONLY) return Holder{id, program_of(id)};
    }
  }
  return std::nullopt;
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
