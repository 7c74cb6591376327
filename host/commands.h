// The `nelto` subcommands. Each takes its arguments after the subcommand's name and
// returns the process exit status; an error is reported on standard error.
#pragma once

#include <span>
#include <string>

namespace nelto {

int command_make(std::span<const std::string> args);
int command_run(std::span<const std::string> args, const std::string& self);
int command_stop(std::span<const std::string> args);
int command_lock(std::span<const std::string> args);
int command_show(std::span<const std::string> args);

}  // namespace nelto
