#include "project_mend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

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
    case 0: return 40;
    case 1: return 44;
    case 2:
    case 3: return 28;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint64_t> recorded_end(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<unsigned char, 64> head{};
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  if (got < static_cast<ssize_t>(head.size()) ||
      std::memcmp(head.data(), signature.data(), signature.size()) != 0)
    return std::nullopt;
  const int version = head[8];
  // The size of an address: byte 13 in versions 0 and 1, byte 9 in 2 and 3.
  const int address_size = version < 2 ? head[13] : head[9];
  const auto at = end_offset(version);
  if (!at || address_size != 8) return std::nullopt;
  return little_endian(head.data() + *at);
}

bool end_short(const std::string& path) {
  struct stat file {};
  const auto end = recorded_end(path);
  return end && ::stat(path.c_str(), &file) == 0 &&
         static_cast<std::uint64_t>(file.st_size) < *end;
}

Extension extend_to_recorded_end(const std::string& path) {
  Extension done;
  struct stat file {};
  const auto end = recorded_end(path);
  if (!end || ::stat(path.c_str(), &file) != 0 ||
      static_cast<std::uint64_t>(file.st_size) >= *end)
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

std::string take_backup(const std::string& project) {
  const std::string backup = backup_path(project);
  const std::string temporary = backup + ".tmp";
  std::error_code ec;
  fs::copy_file(project, temporary, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temporary, backup, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return ec.message();
  }
  return "";
}

std::string restore_backup(const std::string& project) {
  std::error_code ec;
  fs::rename(backup_path(project), project, ec);
  return ec ? ec.message() : "";
}

void drop_backup(const std::string& project) {
  std::error_code ignored;
  fs::remove(backup_path(project), ignored);
  // One a kill cut short while it was being taken.
  fs::remove(backup_path(project) + ".tmp", ignored);
}

bool has_backup(const std::string& project) {
  struct stat file {};
  return ::stat(backup_path(project).c_str(), &file) == 0 && S_ISREG(file.st_mode);
}

}  // namespace project_mend
