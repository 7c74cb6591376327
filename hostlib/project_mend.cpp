#include "project_mend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "output_files.h"
#include "project_layout.h"
#include "project_writer.h"
#include "record_guard.h"

namespace project_mend {
namespace {

namespace fs = std::filesystem;

constexpr std::array<unsigned char, 8> signature{0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

std::uint64_t little_endian(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int k = 7; k >= 0; --k) value = value << 8 | bytes[k];
  return value;
}

// Where the end-of-file address lies in a superblock of this version with 8-byte
// addresses: after the signature and the version fields, the base address and one more
// address (version 0 and 1: the free-space address; 2 and 3: the extension address).
std::optional<std::size_t> end_offset(int version) {
  switch (version) {
    case 0:
      return 40;
    case 1:
      return 44;
    case 2:
    case 3:
      return 28;
    default:
      return std::nullopt;
  }
}

std::uint32_t rotate(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= c;
  a ^= rotate(c, 4);
  c += b;
  b -= a;
  b ^= rotate(a, 6);
  a += c;
  c -= b;
  c ^= rotate(b, 8);
  b += a;
  a -= c;
  a ^= rotate(c, 16);
  c += b;
  b -= a;
  b ^= rotate(a, 19);
  a += c;
  c -= b;
  c ^= rotate(b, 4);
  b += a;
}

void final_mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  c ^= b;
  c -= rotate(b, 14);
  a ^= c;
  a -= rotate(c, 11);
  b ^= a;
  b -= rotate(a, 25);
  c ^= b;
  c -= rotate(b, 16);
  a ^= c;
  a -= rotate(c, 4);
  b ^= a;
  b -= rotate(a, 14);
  c ^= b;
  c -= rotate(b, 24);
}

// The superblock's fields: its version, and where its end of file lies.
struct Superblock {
  int version = 0;
  std::size_t end_at = 0;
};

std::optional<Superblock> superblock_of(const std::array<unsigned char, 64>& head) {
  if (std::memcmp(head.data(), signature.data(), signature.size()) != 0) return std::nullopt;
  const int version = head[8];
  // The size of an address: byte 13 in versions 0 and 1, byte 9 in 2 and 3.
  const int address_size = version < 2 ? head[13] : head[9];
  const auto at = end_offset(version);
  if (!at || address_size != 8) return std::nullopt;
  return Superblock{version, *at};
}

bool read_head(const std::string& path, std::array<unsigned char, 64>& head) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  return got == static_cast<ssize_t>(head.size());
}

std::optional<std::uint64_t> size_of(const std::string& path) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(file.st_size);
}

}  // namespace

std::uint32_t metadata_checksum(const unsigned char* data, std::size_t length) {
  std::uint32_t a = 0xdeadbeefu + static_cast<std::uint32_t>(length);
  std::uint32_t b = a;
  std::uint32_t c = a;
  while (length > 12) {
    std::array<std::uint32_t, 3> words{};
    for (std::size_t k = 0; k < 12; ++k) words[k / 4] += std::uint32_t{data[k]} << (8 * (k % 4));
    a += words[0];
    b += words[1];
    c += words[2];
    mix(a, b, c);
    length -= 12;
    data += 12;
  }
  if (length == 0) return c;
  std::array<std::uint32_t, 3> words{};
  for (std::size_t k = 0; k < length; ++k) words[k / 4] += std::uint32_t{data[k]} << (8 * (k % 4));
  a += words[0];
  b += words[1];
  c += words[2];
  final_mix(a, b, c);
  return c;
}

std::optional<std::uint64_t> recorded_end(const std::string& path) {
  std::array<unsigned char, 64> head{};
  if (!read_head(path, head)) return std::nullopt;
  const auto block = superblock_of(head);
  if (!block) return std::nullopt;
  return little_endian(head.data() + block->end_at);
}

bool end_before_size(const std::string& path) {
  const auto end = recorded_end(path);
  const auto size = size_of(path);
  return end && size && *size > *end;
}

bool raise_recorded_end(const std::string& path) {
  std::array<unsigned char, 64> head{};
  const auto size = size_of(path);
  if (!size || !read_head(path, head)) return false;
  const auto block = superblock_of(head);
  if (!block || little_endian(head.data() + block->end_at) >= *size) return false;
  for (std::size_t k = 0; k < 8; ++k)
    head[block->end_at + k] = static_cast<unsigned char>(*size >> (8 * k));
  // Versions 2 and 3 end with a checksum of the bytes before it.
  std::size_t length = block->end_at + 8;
  if (block->version >= 2) {
    constexpr std::size_t checked = 44;
    const std::uint32_t sum = metadata_checksum(head.data(), checked);
    for (std::size_t k = 0; k < 4; ++k)
      head[checked + k] = static_cast<unsigned char>(sum >> (8 * k));
    length = checked + 4;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::pwrite(fd, head.data(), length, 0) == static_cast<ssize_t>(length);
  ::close(fd);
  return written;
}

bool end_short(const std::string& path) {
  struct stat file {};
  const auto end = recorded_end(path);
  return end && ::stat(path.c_str(), &file) == 0 && static_cast<std::uint64_t>(file.st_size) < *end;
}

Extension extend_to_recorded_end(const std::string& path) {
  Extension done;
  struct stat file {};
  const auto end = recorded_end(path);
  if (!end || ::stat(path.c_str(), &file) != 0 || static_cast<std::uint64_t>(file.st_size) >= *end)
    return done;
  const auto size = static_cast<std::uint64_t>(file.st_size);
  // A recorded end far beyond the file is no short flush but damage: left to the look.
  if (*end - size > size + (std::uint64_t{64} << 20)) return done;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(*end)) != 0) {
    done.failure = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return done;
  }
  ::close(fd);
  done.added = *end - size;
  return done;
}

bool left_by_a_run(const std::string& project, const std::string& path) {
  if (project_writer::made_by_a_run(project, path)) return true;
  // A temporary or trial copy made fresh by a run killed before it noted it is empty.
  struct stat file {};
  return path != backup_path(project) && ::lstat(path.c_str(), &file) == 0 &&
         S_ISREG(file.st_mode) && file.st_size == 0;
}

std::string take_backup(const std::string& project) {
  const std::string backup = backup_path(project);
  const std::string temporary = project + backup_temporary_suffix;
  struct stat file {};
  if (::stat(project.c_str(), &file) != 0) return std::strerror(errno);
  // One that a kill cut short is the business of this writer, which holds the writer lock; a
  // file there that no run made is kept (the fresh file below is then not made).
  if (left_by_a_run(project, temporary)) ::unlink(temporary.c_str());
  // Made fresh and removed when a signal ends the process; past the file-size limit or on a
  // full disk the copy fails with the system's reason and its temporary file goes. The writer
  // lock notes it as this run's before a byte goes in, and once it is whole.
  const int fd = output_files::create_fresh(temporary, static_cast<int>(file.st_mode & 0777));
  if (fd < 0) return std::strerror(errno);
  project_writer::note_made(project, fd, false);
  std::string failure = output_files::copy_into(project, fd);
  if (failure.empty()) project_writer::note_made(project, fd, true);
  ::close(fd);
  struct stat standing {};
  if (failure.empty() && ::lstat(backup.c_str(), &standing) == 0 &&
      !project_writer::made_by_a_run(project, backup))
    failure = "a file that no run of the project left stands under the copy's name \"" + backup +
              "\"; it is kept";
  if (failure.empty() && ::rename(temporary.c_str(), backup.c_str()) != 0)
    failure = std::strerror(errno);
  if (!failure.empty()) ::unlink(temporary.c_str());
  output_files::release(temporary);
  return failure;
}

std::string restore_backup(const std::string& project) {
  std::error_code ec;
  fs::rename(backup_path(project), project, ec);
  return ec ? ec.message() : "";
}

void drop_backup(const std::string& project) {
  // Only what a run of the project made: a file of the user's under those names stays.
  for (const std::string& made : {backup_path(project), project + backup_temporary_suffix}) {
    if (left_by_a_run(project, made)) ::unlink(made.c_str());
  }
}

bool has_backup(const std::string& project) {
  // A link there is no copy: put back, it would take the project's place. Nor is a file that
  // no run of the project made (a user's own copy under that name).
  return project_writer::made_by_a_run(project, backup_path(project));
}

bool stop_request(const std::string& path) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  if (file.st_size == 0) return true;
  if (file.st_size > stop_request_most) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, stop_request_most> text{};
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  if (got < 0) return false;
  for (ssize_t k = 0; k < got; ++k) {
    const auto c = static_cast<unsigned char>(text[static_cast<std::size_t>(k)]);
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

std::string stray_side_file(const std::string& project) {
  const auto stray = [](const std::string& path, const char* what) {
    return "the file \"" + path + "\" bears the name of " + what +
           ", but no run of the project left it; it is kept: move it away or remove it";
  };
  struct stat file {};
  const std::string guard = record_guard::path(project);
  if (::lstat(guard.c_str(), &file) == 0 && file.st_size > 0) {
    record_guard::State state;
    if (record_guard::read(project, state) != record_guard::Read::ok)
      return stray(guard, "the project's record guard");
  }
  const std::string lock = layout::lock_path(project);
  if (::lstat(lock.c_str(), &file) == 0 && file.st_size > 0) {
    const int fd = output_files::open_side_file(lock, O_RDONLY);
    std::array<char, 512> text{};
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, text.data(), text.size(), 0);
    if (fd >= 0) ::close(fd);
    if (got <= 0 || file.st_size > 4096 ||
        !project_writer::holder_line(std::string_view(text.data(), static_cast<std::size_t>(got))))
      return stray(lock, "the project's lock");
  }
  const std::string cancel = layout::cancel_path(project);
  if (::lstat(cancel.c_str(), &file) == 0 && !stop_request(cancel))
    return stray(cancel, "the project's stop request");
  const std::pair<std::string, const char*> made[] = {
      {backup_path(project), "the copy of the project taken before a run"},
      {project + backup_temporary_suffix, "the temporary copy of the project"},
      {project + mending_suffix, "the project's trial copy while it is mended"}};
  for (const auto& [path, what] : made) {
    if (::lstat(path.c_str(), &file) == 0 && !left_by_a_run(project, path))
      return stray(path, what);
  }
  return "";
}

}  // namespace project_mend
