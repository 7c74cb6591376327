#include "record_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "output_files.h"

namespace record_guard {

std::string format(const State& state) {
  char line[line_length + 1] = {};
  std::snprintf(line, sizeof line, "%020llu %010ld %010ld\n",
                static_cast<unsigned long long>(state.sequence), state.pid, state.complete);
  return std::string(line, line_length);
}

namespace {

template <typename T>
bool number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<State> parse(std::string_view line) {
  if (line.size() != line_length || line[20] != ' ' || line[31] != ' ' || line.back() != '\n')
    return std::nullopt;
  State state;
  if (!number(line.substr(0, 20), state.sequence) || !number(line.substr(21, 10), state.pid) ||
      !number(line.substr(32, 10), state.complete) || state.pid < 0 || state.complete < 0)
    return std::nullopt;
  return state;
}

namespace {

// A guard file is made empty and then gets its line with one write, and is rewritten in place
// with lines of the same length: a reader can catch it empty, short or mixed of two lines, but
// never holding characters other than digits, blanks and the line end.
bool can_be_a_guard_half_way(std::string_view text) {
  return text.find_first_not_of("0123456789 \n") == std::string_view::npos;
}

}  // namespace

Read read(std::string_view project, State& state) {
  const std::string file = path(project);
  const int fd = output_files::open_side_file(file, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return Read::missing;
    return errno == ELOOP ? Read::not_a_file : Read::unreadable;
  }
  char buffer[2 * line_length] = {};
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (got < 0) return Read::unreadable;
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  const auto parsed = parse(text);
  if (!parsed) return can_be_a_guard_half_way(text) ? Read::unreadable : Read::foreign;
  state = *parsed;
  return Read::ok;
}

bool process_alive(long pid) {
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A process that has ended but is not yet reaped by its parent (a zombie) writes nothing.
  char name[32] = {};
  std::snprintf(name, sizeof name, "/proc/%ld/stat", pid);
  if (std::FILE* stat = std::fopen(name, "r")) {
    char line[512] = {};
    const std::size_t got = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    const std::string_view text(line, got);
    const auto close = text.rfind(')');  // the command name may hold blanks and ')'
    if (close != std::string_view::npos && close + 2 < text.size() && text[close + 2] == 'Z')
      return false;
  }
  return true;
}

}  // namespace record_guard
