// The `nelto` subcommands. Each takes its arguments after the subcommand's name and
// returns the process exit status; an error is reported on standard error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "project_writer.h"

namespace nelto {

// The solver at work on a project file: the holder of its writer lock, else a process of
// this user that has the file open for writing.
std::optional<project_writer::Holder> solver_at_work(const std::string& project);

int command_make(std::span<const std::string> args);
int command_run(std::span<const std::string> args, const std::string& self);
int command_stop(std::span<const std::string> args);
int command_lock(std::span<const std::string> args);
int command_show(std::span<const std::string> args);

// `text` as it may go to a terminal: every byte that is no part of a valid UTF-8 character,
// and every control character but the line end and the tab, as "\xHH" (what a damaged file
// holds in a name or a text is shown, never sent raw).
std::string printable(std::string_view text);

}  // namespace nelto
