// Where a program may write its outputs, checked in one way by every program before its
// first step, and the temporary files those outputs are written through.
//
// An output never takes the place of the project file or one of its side files (the single
// list below), never replaces an existing FIFO, device, socket or folder, and is never written
// through a symbolic link. A temporary file is made fresh (never over an existing file, never
// through a link) and is removed when the process ends by a signal that can be caught.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace output_files {

// A file that belongs to a project: what it is (for messages) and its path.
struct ProjectFile {
  std::string what;
  std::string path;
};

// The project file itself, then its side files (record guard, writer lock, project lock, stop
// request, the copy taken before a run, that copy's temporary name, and the trial copy of a
// file being mended). Paths are built from the project's real path, so a project reached
// through a link lists the files it really has.
std::vector<ProjectFile> project_files(const std::string& project);

// What a file of this mode (stat's st_mode) is when it is not a regular file: "a symbolic
// link", "a folder", "a FIFO", "a device", "a socket"; empty for a regular file.
std::string kind(unsigned mode);

// Why `project` cannot be opened as a project file: "the project file "P" does not exist", or
// "... is a FIFO, not a regular file" (what it is, links followed); empty for a regular file.
std::string project_missing(const std::string& project);

// What stands at `path` when it is not a regular file: "a symbolic link", "a folder", "a FIFO",
// "a device", "a socket"; empty when it is a regular file or nothing stands there.
std::string special_kind(const std::string& path);

// Why the project may not be opened or read for one of its side files: the first that stands
// and is not a regular file (a FIFO would make every open of it wait for a partner for ever, a
// link loop would make every look at it fail), e.g. "the project's lock "P.cgn.lock" is a
// FIFO, not a regular file; remove it"; empty when there is none.
std::string special_side_file(const std::string& project);

// Opens a side file of a project (`flags` as for open(2), O_CREAT with `mode` included) never
// through a link and never waiting on a FIFO or a device (O_NOFOLLOW | O_NONBLOCK): the
// descriptor of a regular file, else -1 with errno set, ENOENT when nothing stands there and
// ELOOP when what stands there is not a regular file.
int open_side_file(const std::string& path, int flags, int mode = 0644);

// Whether two paths name one file: the same device and inode where both exist, else the same
// path once made absolute and resolved through the links and folders that exist.
bool same_file(const std::string& a, const std::string& b);

// Why `output` may not be written as an output of a run on `project` (which may be empty when
// there is none); an empty text when it may. The reasons, in this order: no name; the project
// or one of its side files (compared after resolving links); a name of a side file's form
// ("P.cgn.records", "P.cgn.backup", "P.cgn.mending", ...), whether or not a project "P.cgn"
// exists (named as that project's side file when it does); a symbolic link; an existing
// folder; an existing file that is not a regular file (FIFO, device, socket); a file another
// process is writing ("it is in use: process PID (PROGRAM) is writing it": a solver at work
// on it by its writer lock, or any process of the user that has it open for writing, as
// `project_writer::at_work` tells).
std::string refusal(const std::string& output, const std::string& project);

// Opens `path` for writing from its start, as fopen(path, "w") does, for an output written in
// place (a print file): never through a link, never what is not a regular file, and never
// cutting a file that another process has open for writing. The open file, or nullptr with
// the reason in `why` (the system's, or "it is in use: process PID (PROGRAM) is writing it").
std::FILE* open_to_replace(const std::string& path, std::string& why);

// Opens `path` as a new, empty file for writing (O_CREAT | O_EXCL | O_NOFOLLOW): never over an
// existing file and never through a link. The path is registered for removal on a catchable
// signal until `release` is called (after it was renamed into place, or removed). Returns the
// descriptor, or -1 with errno set: EMFILE when every slot for such files is taken (the file
// is then not made, rather than left behind by a signal).
int create_fresh(const std::string& path, int mode = 0666);

// The name of the project file as the programs use it to name its side files: the path as
// given when no symbolic link lies on it (the side files beside it are then the real file's),
// else the real path with every link resolved, so that two names of one file give one writer
// lock, one guard and one copy, and a file put in place replaces the file, never the link.
std::string project_path(const std::string& project);

// Why `output` may not be written as a project file: the reasons of `refusal` with no project.
std::string project_refusal(const std::string& output);

// The temporary name an output is written under, beside it (so that the rename stays on one
// file system): ".NAME.PID.tmp".
std::string temporary_name(const std::string& output);

// Removes the temporary files of `output` left by processes that are gone (".NAME.PID.tmp"
// whose PID no longer runs): a kill -9 cannot remove its own. Returns how many it removed.
int clear_stale(const std::string& output);

// Copies the bytes of `source` into the open file `fd` from its start and cuts it there; the
// reason when it could not ("" when it did), e.g. "File too large" past the process's file-size
// limit (SIGXFSZ is to be ignored) or "No space left on device".
std::string copy_into(const std::string& source, int fd);

// Registers a temporary file made some other way (by a library) for removal on a signal;
// false when it cannot be (every slot taken, or a path longer than any the system takes).
bool track(const std::string& path);

// The temporary file is gone or has its final name: it is no longer removed on a signal.
void release(const std::string& path);

// Removes every registered temporary file now (async-signal-safe; also used by tests). A child
// process forked after a file was registered forgets it (it is the parent's to remove).
void remove_tracked() noexcept;

}  // namespace output_files
