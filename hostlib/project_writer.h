// The writer lock of a project file: the side file "<project path>.writer", locked
// (flock, exclusive) by the one process that has the project open for writing, for as long
// as it has it open, and holding that process's id and program name. It protects the
// project by itself, whatever HDF5's own file locking is set to, and tells nelto which
// solver writes the project. A writer that ends removes the side file, still holding the
// lock; one that is killed leaves it unlocked (the lock goes with the process).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace project_writer {

inline constexpr const char* suffix = ".writer";
inline std::string path(std::string_view project) { return std::string(project) + suffix; }

// The process that holds a lock, as the side file's line "PID PROGRAM" says.
struct Holder {
  long pid = 0;         // 0 when the file does not say
  std::string program;  // its program name, as the system knows it ("flow2d"); may be empty
};

// This process's program name, as the system knows it ("?" when it cannot be read).
std::string own_program();

// The holder that the line at the start of the open side file `fd` names.
Holder read_holder(int fd);

// True when `text` (what a writer lock or a project lock file holds) starts with a holder's
// line as `take` writes it: "PID PROGRAM" and a line end, the name of printable characters.
bool holder_line(std::string_view text);

// A file under the lock's name that no writer made (it holds no holder's line): kept as it
// is, and the project is not opened for writing.
struct Stray {
  std::string path;
};

// Takes the lock for this process: the open descriptor that holds it (close it to let go);
// the holder when another process has it; -1 when the side file cannot be made; the stray
// file when one stands under its name. The lock's file keeps the notes of files a run made
// beside the project (below) that a killed writer left, while those files stand.
std::variant<int, Holder, Stray> take(const std::string& project);

// Notes in the writer lock of `project` (which this process holds) that the run made the
// file open as `fd` beside the project (its copy, the copy's temporary name, a trial copy):
// its device and inode, and with `whole` its size and time of change as well, so that a file
// put under such a name by anyone else is never taken for it. False when it could not.
bool note_made(const std::string& project, int fd, bool whole);

// True when the file at `path` is one that a run of `project` made, as the notes in the
// project's writer lock say (a whole file's size and time of change unchanged since).
bool made_by_a_run(const std::string& project, const std::string& path);

// Lets go of the lock taken with `take`, removing the side file (kept while it notes files a
// killed run left that still stand).
void release(const std::string& project, int fd);

// The process that holds the lock, if one does.
std::optional<Holder> holder(const std::string& project);

// A process of this user, other than this one, that has the project file open for writing
// (found in /proc): a solver at work on it, also when its writer lock is gone. Processes of
// other users are not looked at. Open files are told by the mount and inode numbers that
// /proc/PID/fdinfo gives, never by following /proc/PID/fd/N to the file (which can wait for
// ever on a hung network mount).
std::optional<Holder> open_for_writing(const std::string& project);

// The same for the file open as `fd` in this process.
std::optional<Holder> open_for_writing(int fd);

// A solver at work on the project: the holder of its writer lock, else a process of this user
// that has the file open for writing (its lock removed, or the file reached by a hard link).
// The one look of every program before it writes over a file or in its place.
std::optional<Holder> at_work(const std::string& project);

// Another process at work on the project file, which this process must neither open for
// writing nor mend: one of this user that has it open for writing, else any that holds the
// HDF5 library's lock of a writer on it (its process then unknown: pid 0).
std::optional<Holder> other_writer(const std::string& project);

// "process PID (PROGRAM)", or "another program" when the process is not known.
std::string describe(const Holder& who);

// "the project file "PATH" is in use: process PID (PROGRAM) is writing it".
std::string in_use_message(const std::string& project, const Holder& who);

}  // namespace project_writer
