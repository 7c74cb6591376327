// The host's project lock: the side file "<project path>.lock". While it is held, korva waits
// before its next record and the record writer of the host library waits (for a bounded
// time) before it starts one, so that a reader (`nelto show`) gets the file between records.
//
// The holder makes the file under a name of its own, takes an exclusive `flock` on it, writes
// "PID PROGRAM" into it and links it to the lock's name; it keeps the flock for as long as it
// holds the lock and removes the file when it lets go. The flock ends with its process: a
// lock file nobody holds a flock on was left by a holder that is gone (killed with kill -9, a
// crash) and holds no one; the next holder takes it over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "project_writer.h"

namespace project_lock {

std::string path(std::string_view project);

using Holder = project_writer::Holder;

enum class State { free, held, unknown, not_a_file };
// Whether a live holder holds the lock of `project` (its holder in `who` when it is held).
// `unknown` when the look itself fails (a folder on the path is not one); `not_a_file` when
// what stands at the lock's path is not a regular file (a FIFO, a link, a folder, a device):
// no holder made it, so it holds no one, and it is never opened in a way that could wait.
State state(std::string_view project, Holder* who = nullptr);

// Takes the lock: the descriptor that holds it (give it to `release`); the holder when a live
// one holds it; -1 when the lock file cannot be made (also when what stands at its path is not
// a regular file, and with errno EEXIST when a file that no holder made stands there, which
// is kept). A lock left by a holder that is gone is taken over.
std::variant<int, Holder> take(std::string_view project);

// Lets go of a lock taken with `take`: removes the file, then closes the descriptor.
void release(std::string_view project, int fd);

// "process PID (PROGRAM)", or "another program" when the file does not say.
std::string describe(const Holder& who);

}  // namespace project_lock
