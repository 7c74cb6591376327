#include "project_writer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <vector>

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

bool holder_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  const std::size_t blank = text.find(' ');
  if (end == std::string_view::npos || end > 256 || blank == 0 || blank + 1 >= end) return false;
  for (std::size_t k = 0; k < blank; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  for (std::size_t k = blank + 1; k < end; ++k) {
    if (static_cast<unsigned char>(text[k]) < 0x20 || text[k] == 0x7f) return false;
  }
  return true;
}

namespace {

// A writer lock is small: its holder's line and a few notes.
constexpr std::size_t lock_file_most = 4096;

// A note of a file made beside the project: "made DEVICE INODE" while it is being written,
// "made DEVICE INODE SIZE SECONDS NANOSECONDS" once it is whole.
struct Made {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool whole = false;
  long long size = 0;
  long long seconds = 0;
  long long nanoseconds = 0;
};

std::string note_line(const Made& made) {
  std::array<char, 128> line{};
  if (made.whole)
    std::snprintf(line.data(), line.size(), "made %llu %llu %lld %lld %lld\n", made.device,
                  made.inode, made.size, made.seconds, made.nanoseconds);
  else
    std::snprintf(line.data(), line.size(), "made %llu %llu\n", made.device, made.inode);
  return line.data();
}

Made made_of(const struct stat& file, bool whole) {
  return Made{static_cast<unsigned long long>(file.st_dev),
              static_cast<unsigned long long>(file.st_ino),
              whole,
              static_cast<long long>(file.st_size),
              static_cast<long long>(file.st_mtim.tv_sec),
              static_cast<long long>(file.st_mtim.tv_nsec)};
}

// The notes in a lock file's text (lines that are not one are passed over: a note written
// over a longer text by a writer killed meanwhile).
std::vector<Made> notes_in(std::string_view text) {
  std::vector<Made> notes;
  std::size_t at = text.find('\n');
  while (at != std::string_view::npos && at + 1 < text.size()) {
    const std::size_t end = text.find('\n', at + 1);
    if (end == std::string_view::npos) break;
    const std::string line(text.substr(at + 1, end - at - 1));
    at = end;
    Made made;
    char tail = 0;
    const int got = std::sscanf(line.c_str(), "made %llu %llu %lld %lld %lld %c", &made.device,
                                &made.inode, &made.size, &made.seconds, &made.nanoseconds, &tail);
    if (got == 2 || got == 5) {
      made.whole = got == 5;
      notes.push_back(made);
    }
  }
  return notes;
}

bool matches(const Made& made, const struct stat& file) {
  return made.device == static_cast<unsigned long long>(file.st_dev) &&
         made.inode == static_cast<unsigned long long>(file.st_ino) &&
         (!made.whole || (made.size == static_cast<long long>(file.st_size) &&
                          made.seconds == static_cast<long long>(file.st_mtim.tv_sec) &&
                          made.nanoseconds == static_cast<long long>(file.st_mtim.tv_nsec)));
}

// What the file open as `fd` holds, up to `most` bytes.
std::string text_of(int fd, std::size_t most) {
  std::string text(most + 1, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// The files a run makes beside the project and a kill can leave there.
constexpr const char* made_suffixes[] = {".backup", ".backup.tmp", ".mending"};

// The notes of a killed writer's lock that still name a file standing beside the project.
std::string notes_still_standing(const std::string& project, std::string_view text) {
  std::string kept;
  for (const Made& made : notes_in(text)) {
    for (const char* suffix : made_suffixes) {
      struct stat file {};
      if (::lstat((project + suffix).c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
          matches(made, file)) {
        kept += note_line(made);
        break;
      }
    }
  }
  return kept;
}

}  // namespace

std::variant<int, Holder, Stray> take(const std::string& project) {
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
    // What a writer killed before left (empty: killed before it wrote its line), else a file
    // no writer made, which is kept.
    const std::string before = text_of(fd, lock_file_most);
    if (!before.empty() && (before.size() > lock_file_most || !holder_line(before))) {
      ::close(fd);
      return Stray{side};
    }
    const std::string text = std::to_string(::getpid()) + " " + own_program() + "\n" +
                             notes_still_standing(project, before);
    // Written over the old text, then cut to its length: a kill between the two leaves this
    // line and the notes carried readable, followed by a rest of the killed writer's text.
    if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

bool note_made(const std::string& project, int fd, bool whole) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return false;
  const int lock = output_files::open_side_file(path(project), O_RDWR);
  if (lock < 0) return false;
  // The text only grows (a note of a file being written becomes the longer one of the whole
  // file), so that a kill inside the write leaves every earlier line readable.
  const std::string before = text_of(lock, lock_file_most);
  std::string text;
  const std::size_t first = before.find('\n');
  bool ok = first != std::string::npos && before.size() <= lock_file_most;
  if (ok) {
    text = before.substr(0, first + 1);
    for (const Made& made : notes_in(before)) {
      if (made.device != static_cast<unsigned long long>(file.st_dev) ||
          made.inode != static_cast<unsigned long long>(file.st_ino))
        text += note_line(made);
    }
    text += note_line(made_of(file, whole));
    ok = text.size() <= lock_file_most &&
         ::pwrite(lock, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
         ::ftruncate(lock, static_cast<off_t>(text.size())) == 0;
  }
  ::close(lock);
  return ok;
}

bool made_by_a_run(const std::string& project, const std::string& path_beside) {
  struct stat file {};
  if (::lstat(path_beside.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  const int lock = output_files::open_side_file(path(project), O_RDONLY);
  if (lock < 0) return false;
  const std::string text = text_of(lock, lock_file_most);
  ::close(lock);
  for (const Made& made : notes_in(text)) {
    if (matches(made, file)) return true;
  }
  return false;
}

void release(const std::string& project, int fd) {
  // The notes of files a killed run left, not settled yet (the project refused), stay with
  // the lock's file for the next writer.
  if (notes_still_standing(project, text_of(fd, lock_file_most)).empty())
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

// What /proc/PID/fdinfo/N says of an open file: its open flags, the mount it was opened
// through and its inode number.
struct OpenFile {
  unsigned long flags = 0;
  long mount = -1;
  std::optional<unsigned long long> inode;  // kernels before 5.14 do not say
};

// Appends `parts` to `out` (at most out.size() - 1 characters, then a zero): names under /proc
// made without the heap (see for_each_name).
template <std::size_t N>
void join(std::array<char, N>& out, std::initializer_list<const char*> parts) {
  std::size_t at = 0;
  for (const char* part : parts) {
    for (; *part != '\0' && at + 1 < N; ++part) out[at++] = *part;
  }
  out[at] = '\0';
}

std::optional<OpenFile> read_fdinfo(const char* name) {
  const int info = ::open(name, O_RDONLY | O_CLOEXEC);
  if (info < 0) return std::nullopt;
  char text[512] = {};
  const ssize_t got = ::read(info, text, sizeof text - 1);
  ::close(info);
  if (got <= 0) return std::nullopt;
  OpenFile file;
  const char* flags = std::strstr(text, "\nflags:");
  const char* mount = std::strstr(text, "\nmnt_id:");
  const char* inode = std::strstr(text, "\nino:");
  if (flags == nullptr || mount == nullptr ||
      std::sscanf(flags, " flags: %lo", &file.flags) != 1 ||
      std::sscanf(mount, " mnt_id: %ld", &file.mount) != 1)
    return std::nullopt;
  unsigned long long number = 0;
  if (inode != nullptr && std::sscanf(inode, " ino: %llu", &number) == 1) file.inode = number;
  return file;
}

// A file as the other processes' fdinfo shows it: its inode number and the mounts it can be
// reached through, the one this process opened it through and every other mount of the same
// file system (a bind mount shows the same file under another mount number).
struct Identity {
  struct stat file {};
  unsigned long long inode = 0;
  std::array<long, 64> mounts{};
  std::size_t mount_count = 0;
  bool reached_through(long mount) const {
    return std::find(mounts.begin(), mounts.begin() + static_cast<long>(mount_count), mount) !=
           mounts.begin() + static_cast<long>(mount_count);
  }
};

std::optional<Identity> identity_of(int fd) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return std::nullopt;
  std::array<char, 64> name{};
  const std::string number = std::to_string(fd);
  join(name, {"/proc/self/fdinfo/", number.c_str()});
  const auto own = read_fdinfo(name.data());
  if (!own) return std::nullopt;
  Identity id;
  id.file = file;
  id.inode = own->inode.value_or(static_cast<unsigned long long>(file.st_ino));
  id.mounts[id.mount_count++] = own->mount;
  // mountinfo: "ID PARENT MAJOR:MINOR ...", one mount a line.
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line) && id.mount_count < id.mounts.size()) {
    long mount = 0;
    long parent = 0;
    unsigned major_number = 0;
    unsigned minor_number = 0;
    if (std::sscanf(line.c_str(), "%ld %ld %u:%u", &mount, &parent, &major_number,
                    &minor_number) == 4 &&
        makedev(major_number, minor_number) == file.st_dev && !id.reached_through(mount))
      id.mounts[id.mount_count++] = mount;
  }
  return id;
}

// Whether descriptor `fd` of process `pid`, as its fdinfo tells, is the target file. A kernel
// whose fdinfo gives no inode number leaves only the look at the file the descriptor's link
// leads to.
bool same_file(const OpenFile& open_file, const Identity& target, const char* pid,
               const char* fd) {
  if (open_file.inode)
    return *open_file.inode == target.inode && target.reached_through(open_file.mount);
  std::array<char, 640> link{};
  join(link, {"/proc/", pid, "/fd/", fd});
  struct stat file {};
  return ::stat(link.data(), &file) == 0 && file.st_dev == target.file.st_dev &&
         file.st_ino == target.file.st_ino;
}

// A process of this user, other than this one, with the file open for writing.
std::optional<Holder> writer_of(const Identity& target) {
  const long self = static_cast<long>(::getpid());
  const uid_t user = ::getuid();
  std::optional<Holder> found;
  for_each_name("/proc", [&](const char* pid) {
    if (!all_digits(pid) || std::atol(pid) == self) return true;
    std::array<char, 320> process{};
    join(process, {"/proc/", pid});
    struct stat owner {};
    if (::stat(process.data(), &owner) != 0 || owner.st_uid != user) return true;
    std::array<char, 320> descriptors{};
    join(descriptors, {"/proc/", pid, "/fd"});
    for_each_name(descriptors.data(), [&](const char* fd) {
      if (!all_digits(fd)) return true;
      std::array<char, 640> info{};
      join(info, {"/proc/", pid, "/fdinfo/", fd});
      const auto open_file = read_fdinfo(info.data());
      if (!open_file || !same_file(*open_file, target, pid, fd)) return true;
      if ((open_file->flags & O_ACCMODE) != O_RDONLY) found = Holder{std::atol(pid), ""};
      return !found;
    });
    return !found;
  });
  if (found) found->program = program_of(found->pid);
  return found;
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
  // O_PATH: the file is named, not opened for reading or writing (a FIFO is not waited on).
  const int fd = ::open(project.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto who = open_for_writing(fd);
  ::close(fd);
  return who;
}

std::optional<Holder> open_for_writing(int fd) {
  const auto target = identity_of(fd);
  if (!target) return std::nullopt;
  return writer_of(*target);
}

std::optional<Holder> at_work(const std::string& project) {
  if (auto who = holder(project)) return who;
  return open_for_writing(project);
}

std::optional<Holder> other_writer(const std::string& project) {
  if (auto who = open_for_writing(project)) return who;
  if (locked_for_writing(project)) return Holder{};
  return std::nullopt;
}

std::string describe(const Holder& who) {
  return who.pid > 0 ? "process " + std::to_string(who.pid) + " (" +
                           (who.program.empty() ? "?" : who.program) + ")"
                     : std::string("another program");
}

std::string in_use_message(const std::string& project, const Holder& who) {
  return "the project file \"" + project + "\" is in use: " + describe(who) + " is writing it";
}

}  // namespace project_writer
