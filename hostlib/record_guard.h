// The record-write guard: a small side file "<project path>.records" through which a
// reader can tell whether a solver's record write overlapped its read (see LAYOUT.md).
//
// The file holds one line of fixed width, rewritten in place with one write:
//   "SSSSSSSSSSSSSSSSSSSS PPPPPPPPPP CCCCCCCCCC\n"
// S the sequence number (20 digits), odd while the writer changes the project file and even
// once what it wrote is flushed; P the writer's process id; C the number of complete records
// in the file (while S is odd: those before the one being written).
//
// A reader: read the guard; if S is odd and process P is alive, wait and try again; read the
// project file; read the guard again; the read holds when both guards are the same (same S
// and P) and S is even, or S is odd and process P is gone: then the first C records are whole
// and a later one may be short of fields. Anything else: read again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace record_guard {

struct State {
  std::uint64_t sequence = 0;
  long pid = 0;
  long complete = 0;
  bool writing() const { return (sequence & 1u) != 0; }
  bool operator==(const State&) const = default;
};

inline constexpr const char* suffix = ".records";
inline constexpr std::size_t line_length = 20 + 1 + 10 + 1 + 10 + 1;

inline std::string path(std::string_view project) { return std::string(project) + suffix; }

// The line for a state.
std::string format(const State& state);
// The state in a line; nothing when it is not one whole guard line.
std::optional<State> parse(std::string_view line);

enum class Read { missing, unreadable, ok, foreign, not_a_file };
// Reads the guard of a project file. `missing`: no guard (no run has written the file
// through this library since it was made); `unreadable`: the file is there but does not hold
// one guard line (it is being made, or a write was caught half-way): read it again;
// `foreign`: it holds text that no writer of a guard leaves, even half-way (characters other
// than digits, blanks and the line end): reading again does not help;
// `not_a_file`: what stands there is not a regular file (a FIFO, a link, a folder, a device),
// never opened in a way that could wait.
Read read(std::string_view project, State& state);

// True while process `pid` exists (a process of another user counts as alive).
bool process_alive(long pid);

}  // namespace record_guard
