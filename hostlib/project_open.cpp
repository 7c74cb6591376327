// Opening a project file for writing: every program that links the host library opens its
// project through here (the link renames its calls of cg_open and cg_close to __wrap_cg_open and
// __wrap_cg_close, see CMakeLists.txt), so that no solver opens a file that can crash it,
// and no two write one project:
//   - for writing (CG_MODE_MODIFY), the writer lock (project_writer.h) is taken first: a
//     second writer is refused, naming the project and the process at work on it; so is one
//     that finds the file open for writing in another process (or locked by HDF5 for one);
//   - the file is looked at in a child process (project_check.h): a damaged one is refused,
//     named, before the CGNS library reads it in this process;
//   - a file that a kill left unopenable is mended first (project_mend.h): one shorter than
//     its recorded end is grown to it; one whose bookkeeping lies past that end gets the end
//     moved to the file's end when that makes it whole; a damaged one is replaced by the copy
//     its last writer took before it changed the file, when there is a sound one;
//   - a record series whose counts disagree (a stop inside a record) is settled to the
//     complete records before a writer opens the file.
// A refusal says why on standard error and answers CG_ERROR, as a failed cg_open does; the
// solver then stops with its own open error.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <cgnslib.h>

#include "neltolib_internal.h"
#include "output_files.h"
#include "project_check.h"
#include "project_mend.h"
#include "project_writer.h"
#include "record_guard.h"

extern "C" int __real_cg_open(const char* path, int mode, int* fn);
extern "C" int __real_cg_close(int fn);

namespace {

// A writer lock this process holds: for the files opened under it (one project may be
// opened more than once by one process).
struct HeldLock {
  std::string project;
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<int> files;
};

std::vector<HeldLock> held;

std::string opens_whole(const std::string& path) {
  int fn = 0;
  if (__real_cg_open(path.c_str(), CG_MODE_READ, &fn) != CG_OK) {
    const std::string why = cg_get_error();
    return why.empty() ? "no reason given" : why;
  }
  __real_cg_close(fn);
  return "";
}

void say(const std::string& text) {
  std::fprintf(stderr, "hostlib: %s\n", text.c_str());
  std::fflush(stderr);
}

// The records a settled file keeps: those all its counts hold, and no more than the guard
// counts complete when a writer died inside a record.
long records_to_keep(const std::string& path, long counted) {
  record_guard::State guard;
  if (record_guard::read(path, guard) == record_guard::Read::ok && guard.writing())
    return std::min(counted, guard.complete);
  return counted;
}

// A file shorter than the end its superblock records is grown to it (a kill inside a flush).
void mend_end(const std::string& path) {
  const auto grown = project_mend::extend_to_recorded_end(path);
  if (!grown.failure.empty())
    say("\"" + path + "\" is shorter than its recorded end and cannot be grown to it (" +
        grown.failure + ")");
  else if (grown.added > 0)
    say("\"" + path + "\" ended " + std::to_string(grown.added) +
        " bytes short of its recorded end (a run killed while it flushed the file); it is "
        "grown to that end");
}

bool unopenable(const project_check::Finding& found) {
  return found.kind == project_check::Finding::Kind::damaged ||
         found.kind == project_check::Finding::Kind::not_cgns;
}

// Removes the trial copy this run made (or a killed run of the project left).
void drop_trial(const std::string& path) {
  const std::string trial = path + project_mend::mending_suffix;
  if (project_mend::left_by_a_run(path, trial)) ::unlink(trial.c_str());
  output_files::release(trial);
}

// A byte copy of the project under its trial name, made fresh (never over a file, never
// through a link) and noted in the writer lock as this run's, so that one a kill leaves is
// known for a run's; removed on a signal that can be caught. "" when it was made.
std::string trial_copy(const std::string& path) {
  const std::string trial = path + project_mend::mending_suffix;
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return std::strerror(errno);
  // The project's own permissions: the copy takes its place.
  const int fd = output_files::create_fresh(trial, static_cast<int>(file.st_mode & 0777));
  if (fd < 0) return std::strerror(errno);
  project_writer::note_made(path, fd, false);
  std::string failure = output_files::copy_into(path, fd);
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  if (!failure.empty()) drop_trial(path);
  return failure;
}

// A file that a kill left with bookkeeping past its recorded end (the library had written
// some of it before the flush that would have moved the end): a copy with the end moved to
// the file's end takes its place when the look passes it, with the complete records.
void raise_end(const std::string& path, project_check::Finding& found) {
  if (!unopenable(found) || !project_mend::end_before_size(path)) return;
  const std::string trial = path + project_mend::mending_suffix;
  std::error_code ec;
  if (trial_copy(path).empty() && project_mend::raise_recorded_end(trial) &&
      !unopenable(project_check::examine(trial, opens_whole)))
    std::filesystem::rename(trial, path, ec);
  else
    ec = std::make_error_code(std::errc::invalid_argument);
  if (ec) {
    drop_trial(path);
    return;
  }
  output_files::release(trial);
  say("\"" + path +
      "\": a run killed while it wrote left the file's bookkeeping past the end "
      "of file it records; that end is moved to the file's end, and the file opens");
  found = project_check::examine(path, opens_whole);
}

// The record series cut to the `keep` complete records on a trial copy, which then takes the
// file's place: a kill at any moment leaves the file as it was, or settled whole (cut in
// place, a kill inside the cut left a file that nothing opens, before the run took its copy).
bool settle_on_a_copy(const std::string& path, long keep) {
  const std::string trial = path + project_mend::mending_suffix;
  if (!trial_copy(path).empty() || !project_check::settle_counts(trial, keep) ||
      project_check::examine(trial, opens_whole).kind != project_check::Finding::Kind::sound) {
    drop_trial(path);
    return false;
  }
  neltolib_internal::stop_point(0, 2);
  std::error_code ec;
  std::filesystem::rename(trial, path, ec);
  if (ec) {
    drop_trial(path);
    return false;
  }
  output_files::release(trial);
  return true;
}

// The copy a writer took before it changed the file: put back when the file cannot be
// opened and the copy can; dropped when the file is whole (its writer was killed at a moment
// that left the file whole, or it ended without closing the file).
void settle_backup(const std::string& path, project_check::Finding& found) {
  if (!project_mend::has_backup(path)) return;
  if (!unopenable(found)) {
    project_mend::drop_backup(path);
    return;
  }
  const std::string backup = project_mend::backup_path(path);
  mend_end(backup);
  if (unopenable(project_check::examine(backup, opens_whole))) return;
  const std::string detail = found.kind == project_check::Finding::Kind::damaged
                                 ? found.detail
                                 : "not a file the CGNS library opens";
  const std::string failure = project_mend::restore_backup(path);
  if (!failure.empty()) {
    say("the copy of \"" + path + "\" taken before its last run cannot be put back (" + failure +
        ")");
    return;
  }
  // The guard counted the records of the run whose changes are gone with the file.
  ::unlink(record_guard::path(path).c_str());
  say(project_check::damaged_message(path, detail) +
      ": a run was killed while it changed it; the copy taken before that run is put back "
      "(the case and the records it held are kept, that run's records are lost)");
  found = project_check::examine(path, opens_whole);
}

// Looks at the file, mends what a kill left and settles its counts; false (with the reason
// said) when it must not be opened. `first`: this process has not the file open already
// (only then is the copy of its last writer its business).
bool fit_to_open(const std::string& path, bool first) {
  // The trial copy and the copy's temporary file of a killed run have served.
  if (first) {
    drop_trial(path);
    const std::string temporary = path + project_mend::backup_temporary_suffix;
    if (project_mend::left_by_a_run(path, temporary)) ::unlink(temporary.c_str());
  }
  mend_end(path);
  auto found = project_check::examine(path, opens_whole);
  raise_end(path, found);
  if (first) settle_backup(path, found);
  // Counts that disagree are settled to the records they all hold. So is a record whose
  // series counts agree (its time, pointer and step count flushed, its fields not) when the
  // guard says its writer died inside it: the guard's count of the complete records is the
  // only mark of that torn record, and the run that opens the file now rewrites the guard, so
  // the file is settled before anything new is said about it (no other writer is alive while
  // this process holds the writer lock).
  const long keep = records_to_keep(path, found.records);
  const bool torn = first && found.kind == project_check::Finding::Kind::sound &&
                    keep < found.records;
  if (found.kind == project_check::Finding::Kind::counts_disagree || torn) {
    if (!settle_on_a_copy(path, keep)) {
      say("\"" + path + "\": a run stopped inside a record, and the file cannot be settled to " +
          "its " + std::to_string(keep) + " complete record" + (keep == 1 ? "" : "s") +
          "; it is not opened");
      return false;
    }
    say("\"" + path + "\": a run stopped inside a record; its " + std::to_string(keep) +
        " complete record" + (keep == 1 ? " is" : "s are") + " kept");
    found = project_check::examine(path, opens_whole);
  }
  if (found.kind == project_check::Finding::Kind::damaged) {
    say(project_check::damaged_message(path, found.detail) + "; it is not opened");
    return false;
  }
  return true;
}

void release(std::vector<HeldLock>::iterator lock) {
  project_writer::release(lock->project, lock->fd);
  held.erase(lock);
}

// Past the process's file-size limit a write must fail (EFBIG) as on a full disk: the copy
// taken before a run is then left out and the run goes on, and a record that has no room
// stops the writing with its message, instead of SIGXFSZ ending the solver half-way.
void ignore_file_size_signal() {
  struct sigaction now {};
  if (::sigaction(SIGXFSZ, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
      now.sa_handler == SIG_DFL)
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

extern "C" int __wrap_cg_open(const char* path, int mode, int* fn) {
  struct stat file {};
  if (path == nullptr || ::stat(path, &file) != 0) return __real_cg_open(path, mode, fn);
  // A FIFO would make the first open of it wait for a partner for ever, a device or a folder
  // holds no project: refused at once, named for what it is.
  if (!S_ISREG(file.st_mode)) {
    std::string text = "\"";
    text.append(path).append("\" is not opened: it is ");
    text.append(output_files::kind(file.st_mode)).append(", not a regular file");
    say(text);
    return CG_ERROR;
  }
  if (mode != CG_MODE_MODIFY) return __real_cg_open(path, mode, fn);
  ignore_file_size_signal();
  // One file, one name: the writer lock, the guard, the copy and the stop request are named
  // from the file itself (a project reached through a link has those of the real file), and a
  // mended file takes the place of the file, never of the link to it.
  const std::string project = output_files::project_path(path);
  // A FIFO or a device at a side file's path would make an open of it wait for ever (holding
  // the writer lock), a link there would be followed or loop: refused before any is opened.
  if (const std::string why = output_files::special_side_file(project); !why.empty()) {
    say("\"" + project + "\" is not opened: " + why);
    return CG_ERROR;
  }
  auto lock = std::find_if(held.begin(), held.end(), [&](const HeldLock& h) {
    return h.device == file.st_dev && h.inode == file.st_ino;
  });
  if (lock == held.end()) {
    const auto taken = project_writer::take(project);
    if (const auto* who = std::get_if<project_writer::Holder>(&taken)) {
      say(project_writer::in_use_message(project, *who) + "; it is not opened");
      return CG_ERROR;
    }
    if (const auto* stray = std::get_if<project_writer::Stray>(&taken)) {
      say("\"" + project + "\" is not opened: the file \"" + stray->path +
          "\" bears the name of the project's writer lock, but no run of the project left it; "
          "it is kept: move it away or remove it");
      return CG_ERROR;
    }
    const int fd = std::get<int>(taken);
    if (fd >= 0) {
      held.push_back({project, fd, file.st_dev, file.st_ino, {}});
      lock = held.end() - 1;
    }
  }
  const bool first = lock == held.end() || lock->files.empty();
  // A file another process has open for writing is at work, whatever its writer lock says (a
  // lock file removed meanwhile, a hard link of the project under another name): the look
  // would take a file HDF5 has locked for its writer for a damaged one, and the copy put back
  // would take the place of the live file. Refused as in use, never mended.
  if (first) {
    if (const auto who = project_writer::other_writer(project)) {
      say(project_writer::in_use_message(project, *who) + "; it is not opened");
      if (lock != held.end()) release(lock);
      return CG_ERROR;
    }
    // A file of the user's under a side file's name would be replaced or removed by the run:
    // kept, and the run refused, naming it.
    if (const std::string stray = project_mend::stray_side_file(project); !stray.empty()) {
      say("\"" + project + "\" is not opened: " + stray);
      if (lock != held.end()) release(lock);
      return CG_ERROR;
    }
  }
  if (!fit_to_open(project, first) || __real_cg_open(project.c_str(), mode, fn) != CG_OK) {
    if (lock != held.end() && lock->files.empty()) release(lock);
    return CG_ERROR;
  }
  // A mended, settled or put back file took the place of the one found: a later open of the
  // project in this process finds its lock by the file now there.
  if (struct stat now {}; lock != held.end() && ::stat(project.c_str(), &now) == 0) {
    lock->device = now.st_dev;
    lock->inode = now.st_ino;
  }
  if (lock != held.end()) lock->files.push_back(*fn);
  return CG_OK;
}

extern "C" int __wrap_cg_close(int fn) {
  const int status = __real_cg_close(fn);
  for (auto lock = held.begin(); lock != held.end(); ++lock) {
    const auto file = std::find(lock->files.begin(), lock->files.end(), fn);
    if (file == lock->files.end()) continue;
    lock->files.erase(file);
    if (lock->files.empty()) {
      // Closed whole: the copy taken before the run changed it has served.
      if (status == CG_OK) project_mend::drop_backup(lock->project);
      release(lock);
    }
    break;
  }
  return status;
}
