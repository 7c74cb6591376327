// nelto: stands in for the host application. It makes a project file from a case
// description, runs a solver on it, asks the solver to stop, holds the project lock and
// shows what a project file holds.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "commands.h"

namespace {

constexpr const char* usage =
    "usage: nelto make CASE.toml [-o PROJECT.cgn]\n"
    "       nelto run SOLVER PROJECT.cgn\n"
    "       nelto stop PROJECT.cgn\n"
    "       nelto lock PROJECT.cgn --seconds N\n"
    "       nelto show PROJECT.cgn [--record N] [--field NAME] [--csv]\n"
    "       nelto show PROJECT.cgn --copy OUT.cgn\n";

}  // namespace

int main(int argc, char** argv) {
  // Past the file-size limit a write fails (EFBIG) as on a full disk, and nelto says so and
  // removes its temporary file, instead of being ended by SIGXFSZ half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> all(argv, argv + argc);
  if (all.size() < 2) {
    fmt::print(stderr, "{}", usage);
    return 2;
  }
  const std::string& command = all[1];
  const std::span<const std::string> args(all.begin() + 2, all.end());
  try {
    if (command == "make") return nelto::command_make(args);
    if (command == "run") return nelto::command_run(args, all[0]);
    if (command == "stop") return nelto::command_stop(args);
    if (command == "lock") return nelto::command_lock(args);
    if (command == "show") return nelto::command_show(args);
    if (command == "-h" || command == "--help" || command == "help") {
      fmt::print("{}", usage);
      return 0;
    }
    fmt::print(stderr, "nelto: unknown command \"{}\"\n{}", command, usage);
    return 2;
  } catch (const std::exception& e) {
    // Plain stdio: a standard error that cannot take the message (a full disk, the file-size
    // limit) must not turn the error stop into a crash.
    std::fprintf(stderr, "nelto: error: %s\n", nelto::printable(e.what()).c_str());
    return 1;
  }
}
