// The host library's record series: the 3-D grid and the result records, written as a
// standard CGNS time series and flushed to disk whenever a record is complete, so a run
// that is stopped or killed leaves every completed record readable.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <cgns_io.h>
#include <cgnslib.h>

#include "neltolib.h"
#include "neltolib_internal.h"
#include "project_layout.h"

namespace neltolib_internal {

bool flush_file() {
  int cgio = 0;
  if (cg_get_cgio(bound.fid, &cgio) != CG_OK) {
    return false;
  }
  if (cgio_flush_to_disk(cgio) != CGIO_ERR_NONE) {
    return false;
  }
  series.unflushed = false;
  return true;
}

}  // namespace neltolib_internal

using namespace neltolib_internal;

namespace {
bool failed_write(int record);
}

// A record that the solver leaves open (it started one with CG_NELTO_WRITE_SOL_TIME_F and
// did not end it) is whole by the time it calls anything else: it is flushed, and the guard
// turns even with it counted. A field written to it later opens it again.
void neltolib_internal::settle_open_record() {
  if (!is_bound() || series.stopped || !bound.guard.writing() || series.current_solution == 0) {
    return;
  }
  if (!flush_file() || !guard_end(static_cast<long>(series.times.size()))) {
    failed_write(static_cast<int>(series.times.size()));
  }
}

namespace {

// --- Room on the disk, and the stop once a record cannot be written. ---

constexpr unsigned long long margin = 1024ull * 1024ull;  // HDF5's own bookkeeping and more

unsigned long long file_size() {
  struct stat st {};
  return ::stat(bound.path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

// Bytes the project's file system takes before it is full: the room it gives an unprivileged
// writer, and at most what the limit in NELTO_SPACE_LIMIT (bytes the whole project file may
// reach; a stand-in for a small disk in tests) leaves the project file.
unsigned long long disk_bytes() {
  unsigned long long room = std::numeric_limits<unsigned long long>::max();
  struct statvfs fs {};
  if (::statvfs(bound.path.c_str(), &fs) == 0)
    room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  if (const char* limit = std::getenv("NELTO_SPACE_LIMIT")) {
    unsigned long long cap = 0;
    const std::string_view text(limit);
    const unsigned long long size = file_size();
    if (std::from_chars(text.data(), text.data() + text.size(), cap).ec == std::errc())
      room = std::min(room, cap > size ? cap - size : 0);
  }
  return room;
}

// Bytes the project file may still grow by: the room on its disk, at most what the process's
// file-size limit leaves.
unsigned long long free_bytes() {
  unsigned long long room = disk_bytes();
  const unsigned long long size = file_size();
  struct rlimit most {};
  if (::getrlimit(RLIMIT_FSIZE, &most) == 0 && most.rlim_cur != RLIM_INFINITY) {
    const auto cap = static_cast<unsigned long long>(most.rlim_cur);
    room = std::min(room, cap > size ? cap - size : 0);
  }
  return room;
}

// Takes the room past the end of the file from the file system now (without changing the
// file's size), so that the record's writes cannot find the disk full half-way: HDF5 leaves
// no readable file after a failed write. False when the file system has not the room; true
// as well where it cannot reserve (the check of the free space then stands alone).
bool reserve(unsigned long long bytes) {
  const int fd = ::open(bound.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const int done = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(file_size()),
                               static_cast<off_t>(bytes));
  const int error = errno;
  ::close(fd);
  return done == 0 || error != ENOSPC;
}

std::string megabytes(unsigned long long bytes) {
  char text[32] = {};
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Nothing more goes to the file once a record has no room or a write of it failed: HDF5
// cannot be trusted to keep a file whole after a failed write, and what is on the disk holds
// every complete record (the guard says how many). The message names the file and what is kept.
void stop_writing(const std::string& why) {
  if (series.stopped) return;
  series.stopped = true;
  series.current_solution = 0;
  if (bound.earlier_results)
    // Nothing of this run reached the file: it holds the records of the run before, untouched.
    std::fprintf(stderr,
                 "hostlib: %s; nothing is written to \"%s\", which keeps the records of the "
                 "run before\n",
                 why.c_str(), bound.path.c_str());
  else
    std::fprintf(stderr,
                 "hostlib: %s; nothing more is written to \"%s\", whose %ld complete record%s "
                 "%s kept\n",
                 why.c_str(), bound.path.c_str(), bound.guard.complete,
                 bound.guard.complete == 1 ? "" : "s", bound.guard.complete == 1 ? "is" : "are");
  std::fflush(stderr);
  // Nothing more is written, so a termination signal has no record left to wait for.
  release_termination();
}

// The room the run's first change needs on the disk besides its own: the copy of the file
// taken before it (run_housekeeping.cpp), where that change removes an earlier run's results.
// Without room for both, nothing is removed: the earlier records are kept.
unsigned long long copy_bytes() {
  return !bound.backup_taken && bound.earlier_results ? file_size() : 0;
}

// True when the file system has room for `bytes` more with the margin, and the disk for the
// copy taken before the run's first change as well; stops the writing with a message naming
// the space needed when it has not. The room of this change is taken from the file system at
// once. `then`: room that the next change needs as well (counted, not taken), with its margin.
bool room_for(unsigned long long bytes, int record, unsigned long long then = 0) {
  const unsigned long long needed = bytes + margin;
  const unsigned long long copy = copy_bytes();
  const unsigned long long room = free_bytes();
  const unsigned long long disk = copy > 0 ? disk_bytes() : room;
  if (room >= needed + then && disk >= needed + then + copy && reserve(needed)) return true;
  stop_writing("no room for record " + std::to_string(record) + " (" +
               megabytes(needed + then + copy) + " needed with a margin, " +
               megabytes(std::min(room, disk)) + " free)");
  return false;
}

// The fields a record's room counts: as many as the last record had, at least one; for a
// run's first record that replaces an earlier run's, as many as that run's last record had,
// so that the earlier records are not removed for a record that then has no room. That holds
// also once the 3-D grid has removed them (les3d): record 1 then takes the room of all its
// fields at its start, and no field of it stops the run half-way with its guard left odd.
// (`earlier_fields` is 0 where the file held no earlier records.)
int fields_to_reserve() {
  const int fields = std::max(series.last_fields, 1);
  return series.times.empty() ? std::max(fields, bound.earlier_fields) : fields;
}

// A record's size on the disk, with room to spare: its fields (fields_to_reserve) and a tenth
// more for their headers, and twice the time series grown by one in each base that carries it
// (a grown array is written anew before the old one's space is free again).
unsigned long long record_bytes(std::size_t bases, long nodes = series.nodes) {
  const unsigned long long fields = static_cast<unsigned long long>(fields_to_reserve());
  const unsigned long long field = static_cast<unsigned long long>(nodes) * sizeof(double);
  const unsigned long long records = series.times.size() + 1;
  const unsigned long long series_bytes =
      bases * records * sizeof(double) * (1 + series.scalars.size()) + records * layout::max_name;
  return fields * field + fields * field / 10 + 2 * series_bytes;
}

bool failed_write(int record) {
  seal_file();
  stop_writing("writing record " + std::to_string(record) + " failed");
  return false;
}

}  // namespace

// The test build's fault hook: with NELTO_STOP_AT="R:P" in the environment the process is
// killed (as by kill -9) at write point P of record R: 1 after its solution node, 2 after
// its grown series, 3 after their flush, 4 after the step count (records from the second
// on), 5 after the flush of the series, 6 after a field, 7 after the flush that ends it;
// "0:1" after the run has written its own guard line, before the copy of the file and its
// first change; "0:2" at the open, after a torn record was cut away on the trial copy, before
// that copy takes the file's place.
#ifdef NELTO_FAULT_HOOK
void neltolib_internal::stop_point(int record, int point) {
  const char* at = std::getenv("NELTO_STOP_AT");
  int r = 0;
  int p = 0;
  if (at != nullptr && std::sscanf(at, "%d:%d", &r, &p) == 2 && r == record && p == point)
    ::raise(SIGKILL);
}
#else
void neltolib_internal::stop_point(int, int) {}
#endif

namespace {

// --- Result records. ---

bool write_record_scalar(int base, const RecordScalar& scalar) {
  const cgsize_t n = static_cast<cgsize_t>(scalar.values.size());
  return cg_goto(bound.fid, base, "BaseIterativeData_t", 1, "end") == CG_OK &&
         cg_array_write(scalar.name.c_str(), CGNS_ENUMV(RealDouble), 1, &n, scalar.values.data()) ==
             CG_OK;
}

// BaseIterativeData of a base, rewritten whole: in modify mode cg_biter_write deletes the
// node with all its children.
bool write_base_iterative(int base) {
  const cgsize_t n = static_cast<cgsize_t>(series.times.size());
  if (cg_biter_write(bound.fid, base, layout::base_iterative, static_cast<int>(n)) != CG_OK ||
      cg_goto(bound.fid, base, "BaseIterativeData_t", 1, "end") != CG_OK ||
      cg_array_write(layout::time_values, CGNS_ENUMV(RealDouble), 1, &n, series.times.data()) !=
          CG_OK) {
    return false;
  }
  return std::all_of(series.scalars.begin(), series.scalars.end(),
                     [base](const RecordScalar& s) { return write_record_scalar(base, s); });
}

// ZoneIterativeData of the result zone, rewritten whole for the same reason.
// FlowSolutionPointers: the record names, each blank-padded to 32 characters.
std::string solution_pointers() {
  const std::size_t n = series.times.size();
  std::string pointers(layout::max_name * n, ' ');
  for (std::size_t r = 0; r < n; ++r) {
    const std::string name = layout::solution_name(static_cast<int>(r + 1));
    std::copy(name.begin(), name.end(), pointers.begin() + static_cast<long>(r * layout::max_name));
  }
  return pointers;
}

bool write_zone_iterative() {
  const std::string pointers = solution_pointers();
  const std::array<cgsize_t, 2> dims{static_cast<cgsize_t>(layout::max_name),
                                     static_cast<cgsize_t>(series.times.size())};
  return cg_ziter_write(bound.fid, series.base, series.zone, layout::zone_iterative) == CG_OK &&
         cg_goto(bound.fid, series.base, "Zone_t", series.zone, "ZoneIterativeData_t", 1, "end") ==
             CG_OK &&
         cg_array_write(layout::solution_pointers, CGNS_ENUMV(Character), 2, dims.data(),
                        pointers.data()) == CG_OK;
}

// The bases whose BaseIterativeData carries the record times: base 1 always (readers
// take the time steps from it), and the base of the 3-D grid when records go there.
std::vector<int> time_bases() {
  std::vector<int> bases{1};
  if (series.base != 1) {
    bases.push_back(series.base);
  }
  return bases;
}

std::string base_name_of(int base) { return base == 1 ? bound.base : series.base_name; }

std::string iterative_path(int base) { return layout::base_iterative_path(base_name_of(base)); }

// True when the node already holds data of this type and these dimensions.
bool same_shape(int cgio, double id, const char* type, std::span<const cgsize_t> dims) {
  std::array<char, CGIO_MAX_DATATYPE_LENGTH + 1> held_type{};
  int rank = 0;
  std::array<cgsize_t, 12> held{};
  return cgio_get_data_type(cgio, id, held_type.data()) == CGIO_ERR_NONE &&
         std::string_view(held_type.data()) == type &&
         cgio_get_dimensions(cgio, id, &rank, held.data()) == CGIO_ERR_NONE &&
         static_cast<std::size_t>(rank) == dims.size() &&
         std::equal(dims.begin(), dims.end(), held.begin());
}

// From the second record on, the time series grows in place through the low-level
// interface: rewriting BaseIterativeData and ZoneIterativeData whole at every record
// would make a run's output time grow with the square of its records. Data of an
// unchanged shape is overwritten where it lies: giving a node new dimensions replaces its
// data set, and between two flushes the file on disk may then hold a mix of old and new
// nodes.
bool write_node_data(const std::string& path, const char* type, std::span<const cgsize_t> dims,
                     const void* data) {
  int cgio = 0;
  double root = 0.0;
  double id = 0.0;
  if (cg_get_cgio(bound.fid, &cgio) != CG_OK || cg_root_id(bound.fid, &root) != CG_OK ||
      cgio_get_node_id(cgio, root, path.c_str(), &id) != CGIO_ERR_NONE) {
    return false;
  }
  const bool ok = (same_shape(cgio, id, type, dims) ||
                   cgio_set_dimensions(cgio, id, type, static_cast<int>(dims.size()),
                                       dims.data()) == CGIO_ERR_NONE) &&
                  cgio_write_all_data(cgio, id, data) == CGIO_ERR_NONE;
  cgio_release_id(cgio, id);
  return ok;
}

bool grow_real_series(const std::string& path, const std::vector<double>& values) {
  const std::array<cgsize_t, 1> dims{static_cast<cgsize_t>(values.size())};
  return write_node_data(path, "R8", dims, values.data());
}

bool grow_base_arrays(int base) {
  const std::string path = iterative_path(base);
  return grow_real_series(path + "/" + layout::time_values, series.times) &&
         std::all_of(series.scalars.begin(), series.scalars.end(), [&path](const RecordScalar& s) {
           return grow_real_series(path + "/" + s.name, s.values);
         });
}

bool write_step_count(int base) {
  const int steps = static_cast<int>(series.times.size());
  const std::array<cgsize_t, 1> one{1};
  return write_node_data(iterative_path(base), "I4", one, &steps);
}

bool grow_zone_iterative() {
  const std::string pointers = solution_pointers();
  const std::array<cgsize_t, 2> dims{static_cast<cgsize_t>(layout::max_name),
                                     static_cast<cgsize_t>(series.times.size())};
  return write_node_data(layout::solution_pointers_path(series.base_name, series.zone_name), "C1",
                         dims, pointers.data());
}

}  // namespace

void CG_NELTO_WRITEGRIDCOORD3D_F(int ni, int nj, int nk, std::span<const double> x,
                                 std::span<const double> y, std::span<const double> z, int& ier) {
  settle_open_record();
  ier = failed;
  if (!is_bound() || series.stopped || !series.times.empty() || ni < 2 || nj < 2 || nk < 2) {
    return;
  }
  const long nodes = static_cast<long>(ni) * nj * nk;
  if (static_cast<long>(x.size()) != nodes || static_cast<long>(y.size()) != nodes ||
      static_cast<long>(z.size()) != nodes) {
    return;
  }
  int base = 0;
  int zone = 0;
  const std::array<cgsize_t, 9> size{ni, nj, nk, ni - 1, nj - 1, nk - 1, 0, 0, 0};
  int coord = 0;
  // The grid is the run's first change, which removes the records of an earlier run: its room
  // counts that of record 1 on it (base 1 and the grid's base carry the times) as well, or
  // the grid and the copy taken before it could leave none for that record, and the file
  // with neither the earlier records nor one of this run.
  if (!room_for(3 * static_cast<unsigned long long>(nodes) * sizeof(double), 1,
                record_bytes(2, nodes) + margin) ||
      !guard_begin(0)) {
    return;
  }
  if (cg_base_write(bound.fid, layout::grid3d_base, 3, 3, &base) != CG_OK ||
      cg_zone_write(bound.fid, base, layout::zone_name, size.data(), CGNS_ENUMV(Structured),
                    &zone) != CG_OK ||
      cg_coord_write(bound.fid, base, zone, CGNS_ENUMV(RealDouble), layout::coordinate_x, x.data(),
                     &coord) != CG_OK ||
      cg_coord_write(bound.fid, base, zone, CGNS_ENUMV(RealDouble), layout::coordinate_y, y.data(),
                     &coord) != CG_OK ||
      cg_coord_write(bound.fid, base, zone, CGNS_ENUMV(RealDouble), layout::coordinate_z, z.data(),
                     &coord) != CG_OK ||
      !flush_file() || !guard_end(0)) {
    failed_write(1);
    return;
  }
  series.base = base;
  series.zone = zone;
  series.base_name = layout::grid3d_base;
  series.zone_name = layout::zone_name;
  series.nodes = nodes;
  ier = 0;
}

// ---------------------------------------------------------------------------------------
// Result records.

void NELTO_WRITE_SOL_START_F(std::string_view /*path*/, int& ier) {
  settle_open_record();
  ier = is_bound() ? 0 : failed;
}

// Starts a record: the previous one is flushed, a new FlowSolution_t is made and the
// time series (times, per-record scalars, solution pointers) grows by one and is flushed.
void CG_NELTO_WRITE_SOL_TIME_F(double time, int& ier) {
  ier = failed;
  if (!is_bound() || series.stopped) {
    return;
  }
  const int record = static_cast<int>(series.times.size()) + 1;
  // A record left open is whole once it is flushed: the guard says so before the next one.
  if ((series.unflushed && !flush_file()) || !guard_end(static_cast<long>(series.times.size()))) {
    failed_write(record - 1);
    return;
  }
  series.current_solution = 0;
  wait_for_readers();
  // Counted before the first change removes the earlier results it may count.
  const int reserved = fields_to_reserve();
  if (!room_for(record_bytes(time_bases().size()), record) ||
      !guard_begin(static_cast<long>(series.times.size()))) {
    return;
  }
  series.reserved_fields = reserved;
  series.last_fields = 0;
  int solution = 0;
  if (cg_sol_write(bound.fid, series.base, series.zone, layout::solution_name(record).c_str(),
                   CGNS_ENUMV(Vertex), &solution) != CG_OK) {
    failed_write(record);
    return;
  }
  series.times.push_back(time);
  for (auto& scalar : series.scalars) {
    scalar.values.push_back(0.0);
  }
  series.unflushed = true;
  stop_point(record, 1);
  const auto bases = time_bases();
  if (record == 1) {
    if (!std::all_of(bases.begin(), bases.end(), write_base_iterative) || !write_zone_iterative()) {
      failed_write(record);
      return;
    }
    stop_point(record, 2);
    for (const int base : bases) {
      if (cg_simulation_type_write(bound.fid, base, CGNS_ENUMV(TimeAccurate)) != CG_OK) {
        failed_write(record);
        return;
      }
    }
  } else {
    // The grown series reaches the disk before the step count that counts it: a write in
    // place may reach the disk before the flush, and a count ahead of the arrays makes the
    // file unopenable. A stop between the two leaves arrays one longer than the count,
    // which a reader takes as the count's records (project_check.h).
    if (!std::all_of(bases.begin(), bases.end(), grow_base_arrays) || !grow_zone_iterative()) {
      failed_write(record);
      return;
    }
    stop_point(record, 2);
    if (!flush_file()) {
      failed_write(record);
      return;
    }
    stop_point(record, 3);
    if (!std::all_of(bases.begin(), bases.end(), write_step_count)) {
      failed_write(record);
      return;
    }
    stop_point(record, 4);
  }
  // The grown series goes to disk at once, before the solver's fields: a run killed
  // while it writes them leaves a file that opens, with every earlier record whole.
  if (!flush_file()) {
    failed_write(record);
    return;
  }
  stop_point(record, 5);
  series.current_solution = solution;
  ier = 0;
}

void CG_NELTO_WRITE_SOL_REAL_F(std::string_view name, std::span<const double> values, int& ier) {
  ier = failed;
  const auto field = node_name(name);
  if (!is_bound() || series.stopped || series.current_solution == 0 || !field ||
      static_cast<long>(values.size()) != series.nodes) {
    return;
  }
  // The room taken at the record's start covers as many fields as the last record had; a
  // field beyond those needs room of its own.
  const int record = static_cast<int>(series.times.size());
  if ((series.last_fields >= series.reserved_fields &&
       !room_for(values.size() * sizeof(double), record)) ||
      !guard_begin(record - 1)) {
    return;
  }
  int index = 0;
  if (cg_field_write(bound.fid, series.base, series.zone, series.current_solution,
                     CGNS_ENUMV(RealDouble), field->c_str(), values.data(), &index) != CG_OK) {
    failed_write(record);
    return;
  }
  ++series.last_fields;
  series.unflushed = true;
  stop_point(record, 6);
  ier = 0;
}

// One scalar of the current record, kept as an array over the records beside TimeValues.
void CG_NELTO_WRITE_SOL_BASEITERATIVE_REAL_F(std::string_view name, double value, int& ier) {
  ier = failed;
  const auto scalar_name = node_name(name);
  if (!is_bound() || series.stopped || series.current_solution == 0 || !scalar_name ||
      *scalar_name == layout::time_values) {
    return;
  }
  if (!guard_begin(static_cast<long>(series.times.size()) - 1)) {
    return;
  }
  auto scalar = std::find_if(series.scalars.begin(), series.scalars.end(),
                             [&](const RecordScalar& s) { return s.name == *scalar_name; });
  const bool is_new = scalar == series.scalars.end();
  if (is_new) {
    series.scalars.push_back({*scalar_name, std::vector<double>(series.times.size(), 0.0)});
    scalar = series.scalars.end() - 1;
  }
  scalar->values.back() = value;
  series.unflushed = true;
  const auto bases = time_bases();
  const RecordScalar& written = *scalar;
  const auto write = [&](int base) {
    return is_new ? write_record_scalar(base, written)
                  : grow_real_series(iterative_path(base) + "/" + written.name, written.values);
  };
  if (!std::all_of(bases.begin(), bases.end(), write)) {
    failed_write(static_cast<int>(series.times.size()));
    return;
  }
  ier = 0;
}

// Ends a record: it is flushed to disk and takes no more fields.
void NELTO_WRITE_SOL_END_F(std::string_view /*path*/, int& ier) {
  if (!is_bound() || series.stopped) {
    ier = failed;
    return;
  }
  series.current_solution = 0;
  const int record = static_cast<int>(series.times.size());
  if (!flush_file()) {
    failed_write(record);
    ier = failed;
    return;
  }
  stop_point(record, 7);
  if (!guard_end(record)) {
    failed_write(record);
    ier = failed;
    return;
  }
  ier = 0;
}

// Makes everything written so far visible to other processes; the file stays open
// under the same id.
// Between records the guard turns even again; inside one it stays odd, for the record is
// not whole yet.
void CG_NELTO_FLUSH_F(std::string_view /*path*/, int& fid, int& ier) {
  ier = failed;
  if (!is_bound() || series.stopped || fid != bound.fid) {
    return;
  }
  if (!flush_file() ||
      (series.current_solution == 0 && !guard_end(static_cast<long>(series.times.size())))) {
    failed_write(static_cast<int>(series.times.size()));
    return;
  }
  ier = 0;
}
