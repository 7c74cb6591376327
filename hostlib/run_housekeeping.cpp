// The host library's run housekeeping: binding a project file (and removing an earlier
// run's results from it), the state the parts share, and the run-control checks.
//
// The solver opens the file with the CGNS library and binds it here with
// CG_NELTO_INIT_F. Every read goes to base 1 and zone 1 by node name (case_reads.cpp);
// records go through record_series.cpp.

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <cgnslib.h>
#include <csignal>
#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "neltolib.h"
#include "neltolib_internal.h"
#include "project_layout.h"
#include "output_files.h"
#include "project_lock.h"
#include "project_mend.h"

namespace {
bool remove_earlier_results(int fid);
}

namespace neltolib_internal {

Binding bound;
RecordSeries series;

std::string_view trim_right(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
    text.remove_suffix(1);
  }
  return text;
}

// A node name as the caller gives it (trailing blanks of a fixed-length text dropped):
// empty, longer than 32 characters or holding '/' is refused, never cut.
std::optional<std::string> node_name(std::string_view text) {
  const std::string_view name = trim_right(text);
  if (name.empty() || name.size() > layout::max_name || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(name);
}

bool go_to(const std::string& path) { return cg_gopath(bound.fid, path.c_str()) == CG_OK; }

// True when the current node has a UserDefinedData_t child of that name.
bool has_user_data(const std::string& name) {
  int n = 0;
  if (cg_nuser_data(&n) != CG_OK) {
    return false;
  }
  for (int i = 1; i <= n; ++i) {
    std::array<char, 33> found{};
    if (cg_user_data_read(i, found.data()) == CG_OK && name == found.data()) {
      return true;
    }
  }
  return false;
}

void unbind() {
  guard_close();
  bound = Binding{};
  series = RecordSeries{};
}

namespace {

bool removal_at_exit = false;  // remove_guard_at_exit is registered with atexit

// A writer that ends with every record whole takes its guard away, so that only a running
// writer, or one that died or stopped inside a record, leaves one beside the project file.
// A record left open at the end is whole once the file is closed (cg_close flushes it), or
// once it is flushed here when the solver ends without closing the file.
void remove_guard_at_exit() {
  if (bound.guard_fd < 0) {
    return;
  }
  if (series.sealed) {
    // HDF5's own clean-up at exit tries once more to write what it holds, fails, and can
    // crash in doing so: the process ends here, with its output flushed, as the error stop
    // it is.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(EXIT_FAILURE);
  }
  if (bound.guard.writing() && !series.stopped && series.current_solution != 0) {
    int cgio = 0;
    const bool open = cg_get_cgio(bound.fid, &cgio) == CG_OK;
    if (!open || flush_file()) {
      guard_end(static_cast<long>(series.times.size()));
    }
  }
  if (!bound.guard.writing()) {
    ::unlink(record_guard::path(bound.path).c_str());
    // Every change is on the disk: the copy taken before the first one has served.
    if (bound.backup_taken && !series.unflushed) project_mend::drop_backup(bound.path);
  }
}

bool write_guard(const record_guard::State& state) {
  const std::string line = record_guard::format(state);
  if (::pwrite(bound.guard_fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
    return false;
  bound.guard = state;
  return true;
}

// Before the run first changes the file, a byte copy of it as it stands (flushed) goes
// beside it: a kill while the run sets up its grid and first records can leave a file that
// no one can open, and the next opener then puts the copy back (project_open.cpp). The run
// goes on without one when it cannot be taken.
void take_backup() {
  bound.backup_taken = true;
  const std::string failure =
      flush_file() ? project_mend::take_backup(bound.path) : "the file could not be flushed";
  if (failure.empty()) return;
  std::fprintf(stderr,
               "hostlib: no copy of \"%s\" could be taken before this run changes it (%s); a "
               "kill while it writes may lose the project\n",
               bound.path.c_str(), failure.c_str());
  std::fflush(stderr);
}

}  // namespace

// A guard left by an earlier run keeps counting from where it stood, so that a reader that
// read it before this run can never see the same sequence number again.
bool guard_open() {
  guard_close();
  const std::string file = record_guard::path(bound.path);
  const int fd = output_files::open_side_file(file, O_RDWR | O_CREAT);
  if (fd < 0) {
    if (errno == ELOOP) {
      std::fprintf(stderr,
                   "hostlib: the project's record guard \"%s\" is %s, not a regular file; "
                   "nothing is written to \"%s\"\n",
                   file.c_str(), output_files::special_kind(file).c_str(), bound.path.c_str());
      std::fflush(stderr);
    }
    return false;
  }
  if (!removal_at_exit) removal_at_exit = std::atexit(remove_guard_at_exit) == 0;
  record_guard::State state;
  char line[2 * record_guard::line_length] = {};
  const ssize_t got = ::pread(fd, line, sizeof line, 0);
  if (got > 0) {
    if (const auto earlier =
            record_guard::parse(std::string_view(line, static_cast<std::size_t>(got))))
      state.sequence = earlier->sequence + 2 - (earlier->sequence & 1u);
  }
  state.pid = static_cast<long>(::getpid());
  state.complete = 0;
  bound.guard_fd = fd;
  if (!write_guard(state) || ::ftruncate(fd, static_cast<off_t>(record_guard::line_length)) != 0) {
    guard_close();
    return false;
  }
  stop_point(0, 1);
  return true;
}

namespace {

// A termination signal (Ctrl-C, SIGTERM from `nelto run`, a closed terminal) that arrives
// while a record is being written waits until the record is whole: a process ended between
// the grown series and its step count leaves a file that the CGNS library itself refuses to
// open. The handler only notes the signal; it is raised again, with the action the process
// had, once the record is on the disk. kill -9 cannot wait, and the readers of this library
// settle such a file instead.
constexpr std::array<int, 4> termination_signals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::array<struct sigaction, termination_signals.size()> held_actions{};
bool termination_held = false;
volatile std::sig_atomic_t pending_termination = 0;

extern "C" void note_termination(int sig) { pending_termination = sig; }

}  // namespace

void hold_termination() {
  if (termination_held) return;
  pending_termination = 0;
  struct sigaction note {};
  note.sa_handler = note_termination;
  note.sa_flags = SA_RESTART;  // the record's own writes go on as if nothing came
  sigemptyset(&note.sa_mask);
  for (std::size_t s = 0; s < termination_signals.size(); ++s) {
    ::sigaction(termination_signals[s], nullptr, &held_actions[s]);
    // A signal the process ignores stays ignored.
    if (held_actions[s].sa_handler != SIG_IGN) ::sigaction(termination_signals[s], &note, nullptr);
  }
  termination_held = true;
}

void release_termination() {
  if (!termination_held) return;
  for (std::size_t s = 0; s < termination_signals.size(); ++s)
    ::sigaction(termination_signals[s], &held_actions[s], nullptr);
  termination_held = false;
  if (const int sig = pending_termination; sig != 0) {
    pending_termination = 0;
    std::raise(sig);
  }
}

void guard_close() {
  if (bound.guard_fd >= 0) ::close(bound.guard_fd);
  bound.guard_fd = -1;
  release_termination();
}

bool guard_begin(long complete) {
  if (bound.guard_fd < 0 && !guard_open()) return false;
  if (bound.guard.writing()) return true;
  if (!bound.backup_taken) take_backup();
  record_guard::State next = bound.guard;
  ++next.sequence;
  next.complete = complete;
  hold_termination();
  if (!write_guard(next)) return false;
  // The results of the run before go with this run's first change, under its guard: a run
  // that stops before it writes anything (a condition refused at set-up) leaves them whole.
  if (bound.earlier_results) {
    bound.earlier_results = false;
    if (!remove_earlier_results(bound.fid) || !flush_file()) {
      seal_file();
      series.stopped = true;
      std::fprintf(stderr,
                   "hostlib: the results of the run before could not be removed from \"%s\"; "
                   "nothing is written to it\n",
                   bound.path.c_str());
      std::fflush(stderr);
      release_termination();
      return false;
    }
  }
  return true;
}

// A reader holds the project lock while it reads (nelto show): a record started meanwhile
// would spoil its read, and with records every few steps it would never get one. The writer
// waits for the lock before it starts a record, for at most reader_wait, and says so on the
// console when the wait lasts; a lock left by a holder that is gone holds no one.
void wait_for_readers() {
  using clock = std::chrono::steady_clock;
  constexpr auto reader_wait = std::chrono::seconds(10);
  constexpr auto quiet_wait = std::chrono::seconds(1);
  const auto start = clock::now();
  bool said = false;
  project_lock::Holder who;
  while (project_lock::state(bound.path, &who) == project_lock::State::held) {
    const auto waited = clock::now() - start;
    if (waited >= reader_wait) {
      std::cout << " The project lock is still held: the record is written now\n" << std::flush;
      return;
    }
    if (!said && waited >= quiet_wait) {
      std::cout << " Waiting for the reader that holds " << project_lock::path(bound.path)
                << " (" << project_lock::describe(who) << "), at most "
                << reader_wait.count() << " s" << '\n' << std::flush;
      said = true;
    }
    timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

bool guard_end(long complete) {
  if (bound.guard_fd < 0 || !bound.guard.writing()) return true;
  record_guard::State next = bound.guard;
  ++next.sequence;
  next.complete = complete;
  const bool written = write_guard(next);
  release_termination();
  return written;
}

}  // namespace neltolib_internal

using namespace neltolib_internal;

namespace {

// --- Removing the results of an earlier run. ---

bool delete_child(const std::string& name) { return cg_delete_node(name.c_str()) == CG_OK; }

bool remove_zone_results(int fid, int base, int zone) {
  int nsols = 0;
  if (cg_nsols(fid, base, zone, &nsols) != CG_OK) {
    return false;
  }
  std::vector<std::string> names;
  for (int s = 1; s <= nsols; ++s) {
    std::array<char, 33> name{};
    GridLocation_t location{};
    if (cg_sol_info(fid, base, zone, s, name.data(), &location) != CG_OK) {
      return false;
    }
    names.emplace_back(name.data());
  }
  std::array<char, 33> iter_name{};
  if (cg_ziter_read(fid, base, zone, iter_name.data()) == CG_OK) {
    names.emplace_back(iter_name.data());
  }
  if (cg_goto(fid, base, "Zone_t", zone, "end") != CG_OK) {
    return false;
  }
  return std::all_of(names.begin(), names.end(), delete_child);
}

// Every FlowSolution_t, ZoneIterativeData and BaseIterativeData goes, and the zones of
// the 3-D grid's base. The base itself cannot be deleted from an open file; it stays
// empty until a solver writes its 3-D grid again, which replaces it.
bool remove_earlier_results(int fid) {
  int nbases = 0;
  if (cg_nbases(fid, &nbases) != CG_OK) {
    return false;
  }
  for (int base = 1; base <= nbases; ++base) {
    std::array<char, 33> base_name{};
    int cell_dim = 0;
    int phys_dim = 0;
    int nzones = 0;
    if (cg_base_read(fid, base, base_name.data(), &cell_dim, &phys_dim) != CG_OK ||
        cg_nzones(fid, base, &nzones) != CG_OK) {
      return false;
    }
    const bool grid3d = base > 1 && std::string_view(base_name.data()) == layout::grid3d_base;
    std::vector<std::string> zones;
    for (int zone = 1; zone <= nzones; ++zone) {
      if (!remove_zone_results(fid, base, zone)) {
        return false;
      }
      std::array<char, 33> zone_name{};
      std::array<cgsize_t, 9> size{};
      if (cg_zone_read(fid, base, zone, zone_name.data(), size.data()) != CG_OK) {
        return false;
      }
      zones.emplace_back(zone_name.data());
    }
    std::array<char, 33> iter_name{};
    int nsteps = 0;
    const bool has_iter = cg_biter_read(fid, base, iter_name.data(), &nsteps) == CG_OK;
    if (cg_goto(fid, base, "end") != CG_OK) {
      return false;
    }
    if (has_iter && !delete_child(iter_name.data())) {
      return false;
    }
    if (grid3d && !std::all_of(zones.begin(), zones.end(), delete_child)) {
      return false;
    }
  }
  return true;
}

// The fields of the last record of an earlier run (the most of any zone that holds records).
int earlier_fields(int fid) {
  int most = 0;
  int nbases = 0;
  if (cg_nbases(fid, &nbases) != CG_OK) return 0;
  for (int base = 1; base <= nbases; ++base) {
    int nzones = 0;
    if (cg_nzones(fid, base, &nzones) != CG_OK) continue;
    for (int zone = 1; zone <= nzones; ++zone) {
      int nsols = 0;
      int nfields = 0;
      if (cg_nsols(fid, base, zone, &nsols) == CG_OK && nsols > 0 &&
          cg_nfields(fid, base, zone, nsols, &nfields) == CG_OK)
        most = std::max(most, nfields);
    }
  }
  return most;
}

// True when the file holds results that CG_NELTO_INIT_F removes: a BaseIterativeData, a
// FlowSolution_t or ZoneIterativeData, or a zone of the 3-D grid's base.
std::optional<bool> has_earlier_results(int fid) {
  int nbases = 0;
  if (cg_nbases(fid, &nbases) != CG_OK) {
    return std::nullopt;
  }
  for (int base = 1; base <= nbases; ++base) {
    std::array<char, 33> name{};
    int cell_dim = 0;
    int phys_dim = 0;
    int nzones = 0;
    int nsteps = 0;
    if (cg_base_read(fid, base, name.data(), &cell_dim, &phys_dim) != CG_OK ||
        cg_nzones(fid, base, &nzones) != CG_OK) {
      return std::nullopt;
    }
    std::array<char, 33> child{};
    if (cg_biter_read(fid, base, child.data(), &nsteps) == CG_OK) {
      return true;
    }
    if (base > 1 && std::string_view(name.data()) == layout::grid3d_base && nzones > 0) {
      return true;
    }
    for (int zone = 1; zone <= nzones; ++zone) {
      int nsols = 0;
      if (cg_nsols(fid, base, zone, &nsols) != CG_OK) {
        return std::nullopt;
      }
      if (nsols > 0 || cg_ziter_read(fid, base, zone, child.data()) == CG_OK) {
        return true;
      }
    }
  }
  return false;
}

// A failed write leaves HDF5 holding metadata it could not write, which it writes at the next
// flush and when the solver closes the file: a half-written block of it makes the whole file
// unreadable. The file handle under HDF5 is replaced by a read-only handle of the same file,
// so every later write fails and the disk keeps what the last good flush left: every
// complete record.
void seal_bound_file() {
  double root = 0.0;
  if (cg_root_id(bound.fid, &root) != CG_OK) {
    return;
  }
  hid_t object = 0;
  std::memcpy(&object, &root, sizeof(object));
  const hid_t file = H5Iget_file_id(object);
  if (file < 0) {
    return;
  }
  void* handle = nullptr;
  if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle != nullptr) {
    const int fd = *static_cast<int*>(handle);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int read_only = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (read_only >= 0) {
      ::dup3(read_only, fd, O_CLOEXEC);
      ::close(read_only);
    }
  }
  H5Fclose(file);  // the reference H5Iget_file_id gave, not the solver's file
}

// The path the file was opened with, from the HDF5 file behind the CGNS file id.
std::optional<std::string> opened_path(int fid) {
  double root = 0.0;
  if (cg_root_id(fid, &root) != CG_OK) {
    return std::nullopt;
  }
  hid_t hid = 0;
  static_assert(sizeof(hid) == sizeof(root));
  std::memcpy(&hid, &root, sizeof(hid));
  const ssize_t length = H5Fget_name(hid, nullptr, 0);
  if (length <= 0) {
    return std::nullopt;
  }
  std::string path(static_cast<std::size_t>(length) + 1, '\0');
  if (H5Fget_name(hid, path.data(), path.size()) != length) {
    return std::nullopt;
  }
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace

void neltolib_internal::seal_file() {
  if (series.sealed || !is_bound()) {
    return;
  }
  series.sealed = true;
  seal_bound_file();
}

// ---------------------------------------------------------------------------------------
// Binding and options.

void CG_NELTO_INIT_F(int fid, int& ier) {
  unbind();
  ier = failed;
  int nbases = 0;
  std::array<char, 33> base_name{};
  int cell_dim = 0;
  int phys_dim = 0;
  int nzones = 0;
  if (cg_nbases(fid, &nbases) != CG_OK || nbases < 1 ||
      cg_base_read(fid, 1, base_name.data(), &cell_dim, &phys_dim) != CG_OK || cell_dim != 2 ||
      cg_nzones(fid, 1, &nzones) != CG_OK || nzones < 1) {
    return;
  }
  std::array<char, 33> zone_name{};
  std::array<cgsize_t, 9> size{};
  ZoneType_t zone_type{};
  int index_dim = 0;
  if (cg_zone_read(fid, 1, 1, zone_name.data(), size.data()) != CG_OK ||
      cg_zone_type(fid, 1, 1, &zone_type) != CG_OK ||
      cg_index_dim(fid, 1, 1, &index_dim) != CG_OK) {
    return;
  }
  const auto path = opened_path(fid);
  if (!path) {
    return;
  }
  // The results of an earlier run are removed with this run's first change of the file
  // (guard_begin), not here: nothing is changed and nothing new is said of the file (its guard
  // is left as it stands) until the solver writes, so a run refused for a condition keeps the
  // earlier records, and a kill before the first change leaves the file and its guard as the
  // earlier run left them.
  bound.fid = fid;
  bound.path = *path;
  const auto earlier = has_earlier_results(fid);
  if (!earlier) {
    unbind();
    return;
  }
  bound.earlier_results = *earlier;
  bound.earlier_fields = *earlier ? earlier_fields(fid) : 0;
  bound.structured = zone_type == CGNS_ENUMV(Structured);
  if (bound.structured) {
    if (index_dim != 2) {
      unbind();
      return;
    }
    bound.ni = static_cast<int>(size[0]);
    bound.nj = static_cast<int>(size[1]);
    bound.nodes = static_cast<long>(size[0]) * size[1];
    bound.cells = static_cast<long>(size[2]) * size[3];
  } else {
    bound.nodes = static_cast<long>(size[0]);
    bound.cells = static_cast<long>(size[1]);
  }
  bound.base = base_name.data();
  bound.zone = zone_name.data();
  series.base_name = bound.base;
  series.zone_name = bound.zone;
  series.nodes = bound.nodes;
  ier = 0;
}

// The only option the solvers set is 1; it changes nothing in this library.
void NELTO_INITOPTION_F(int option, int& ier) {
  settle_open_record();
  ier = is_bound() && option == 1 ? 0 : failed;
}

// ---------------------------------------------------------------------------------------
// Run control.

namespace {
bool said_no_request = false;  // a file that is no stop request was named once
}  // namespace

// A stop request belongs to the run that answers it: the run that is told to stop takes the
// request away, so that none is left to stop the next run on the project after its first
// step, and says on its console that it stops on request.
void NELTO_CHECK_CANCEL_F(int& flag) {
  settle_open_record();
  flag = 0;
  if (!is_bound()) return;
  const std::string request = layout::cancel_path(bound.path);
  struct stat status {};
  if (stat(request.c_str(), &status) != 0) return;
  // A file put there that is no request (a project copied under that name) is neither
  // answered nor removed.
  if (!project_mend::stop_request(request)) {
    if (!said_no_request) {
      std::fprintf(stderr,
                   "hostlib: \"%s\" is no stop request (it holds other data); it is kept and "
                   "the run goes on\n",
                   request.c_str());
      std::fflush(stderr);
      said_no_request = true;
    }
    return;
  }
  flag = 1;
  const int error = ::unlink(request.c_str()) == 0 ? 0 : errno;
  std::cout << " Stop requested (" << request << "): the solver stops on request";
  if (error != 0 && error != ENOENT)
    std::cout << "; the request cannot be removed: " << std::strerror(error);
  std::cout << '\n' << std::flush;
}

namespace {

// How long the lock check may keep failing before the run goes on as if the lock were free: a
// solver that asks again at once on a failed check (korva) would otherwise wait for ever.
constexpr auto lock_check_failures_bound = std::chrono::seconds(10);

struct LockCheckFailures {
  std::optional<std::chrono::steady_clock::time_point> since;  // the first of a series
  bool said_given_up = false;
  bool said_not_a_file = false;
};
LockCheckFailures lock_check;

}  // namespace

void NELTO_CHECK_LOCK_F(std::string_view path, int& flag) {
  settle_open_record();
  const std::string_view project = trim_right(path);
  if (project.empty()) {
    flag = 2;
    return;
  }
  // Only a live holder holds the project: a lock file left by one that is gone stops no one.
  // The lock is that of the file itself, also when the solver names it through a link.
  const std::string real = output_files::project_path(std::string(project));
  const project_lock::State state = project_lock::state(real);
  if (state != project_lock::State::unknown) lock_check.since.reset();
  switch (state) {
    case project_lock::State::free: flag = 0; return;
    case project_lock::State::held: flag = 1; return;
    case project_lock::State::not_a_file: {
      // No holder makes anything but a regular file there: it holds no one.
      if (!lock_check.said_not_a_file) {
        const std::string lock = project_lock::path(real);
        std::fprintf(stderr,
                     "hostlib: the project's lock \"%s\" is %s, not a regular file: it holds "
                     "no one (remove it)\n",
                     lock.c_str(), output_files::special_kind(lock).c_str());
        std::fflush(stderr);
        lock_check.said_not_a_file = true;
      }
      flag = 0;
      return;
    }
    case project_lock::State::unknown: break;
  }
  // The check failed: answered after a pause, so that a caller that asks again at once does
  // not spin, and as free once it has failed for the whole bound.
  const auto now = std::chrono::steady_clock::now();
  if (!lock_check.since) lock_check.since = now;
  if (now - *lock_check.since >= lock_check_failures_bound) {
    if (!lock_check.said_given_up) {
      std::fprintf(stderr,
                   "hostlib: the project's lock \"%s\" could not be checked for %lld s; the "
                   "run goes on as if it were free\n",
                   project_lock::path(real).c_str(),
                   static_cast<long long>(lock_check_failures_bound.count()));
      std::fflush(stderr);
      lock_check.said_given_up = true;
    }
    flag = 0;
    return;
  }
  timespec pause{0, 100'000'000};
  ::nanosleep(&pause, nullptr);
  flag = 2;
}
