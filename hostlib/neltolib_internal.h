// What the parts of the host library share: the bound project file and the record series
// of the current run, with the small helpers every part uses. Not for the solvers: they use
// neltolib.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cgnslib.h>

#include "record_guard.h"

namespace neltolib_internal {

inline constexpr int failed = 1;  // the status of every failure

// The bound project file and its case (base 1, zone 1).
struct Binding {
  int fid = -1;      // file id given to CG_NELTO_INIT_F; -1 while unbound
  std::string path;  // the path the file was opened with
  std::string base;  // name of base 1
  std::string zone;  // name of zone 1 of base 1
  bool structured = false;
  int ni = 0;  // structured: nodes in i and j
  int nj = 0;
  long nodes = 0;  // nodes and cells of zone 1
  long cells = 0;
  int guard_fd = -1;  // the record-write guard "<path>.records", open while bound
  record_guard::State guard;
  bool backup_taken = false;  // the copy of the file before its first change (project_mend.h)
  bool earlier_results = false;  // an earlier run's results, removed at the first change
  int earlier_fields = 0;        // fields of the earlier run's last record
};

struct RecordScalar {
  std::string name;
  std::vector<double> values;  // one per record; 0 for records that did not write it
};

// Where the records of this run go, and what has been written so far.
struct RecordSeries {
  int base = 1;
  int zone = 1;
  std::string base_name;  // names of that base and zone, for low-level paths
  std::string zone_name;
  long nodes = 0;  // nodes of the result zone: the length of every field
  std::vector<double> times;
  std::vector<RecordScalar> scalars;
  int current_solution = 0;  // FlowSolution_t index of the record being written, 0 = none
  bool unflushed = false;
  int last_fields = 0;      // fields written in the last record started
  int reserved_fields = 0;  // fields the room taken at the record's start covers
  bool stopped = false;     // a write failed or the disk is full: nothing more is written
  bool sealed = false;      // a write failed: HDF5 can no longer write to the file
};

extern Binding bound;
extern RecordSeries series;

inline bool is_bound() { return bound.fid >= 0; }

// Forgets the bound file and the record series.
void unbind();

std::string_view trim_right(std::string_view text);

// A node name as the caller gives it (trailing blanks of a fixed-length text dropped):
// empty, longer than 32 characters or holding '/' is refused, never cut.
std::optional<std::string> node_name(std::string_view text);

// The record-write guard (record_guard.h). guard_open makes or takes over the guard file of
// the bound project; guard_begin marks the file as being written (the sequence turns odd)
// before the first change, guard_end as whole again (even) once the changes are flushed.
// Both are no-ops when already in that state; `complete` is the number of whole records.
bool guard_open();
void guard_close();
bool guard_begin(long complete);
bool guard_end(long complete);

// While a record is being written (hold_termination, from guard_begin) a termination signal
// is only noted; release_termination (guard_end, guard_close, or a stop of the writing, after
// which nothing is written) raises it again with the process's own action.
void hold_termination();
void release_termination();

// Waits, for a bounded time, while a reader holds the project lock (before a record starts).
void wait_for_readers();

// Ends a record the solver left open before a call that is not part of it.
void settle_open_record();

// After a failed write: makes every later write to the bound file fail (see the definition).
void seal_file();

// Makes everything written so far reach the file (cgio_flush_to_disk).
bool flush_file();

// The test build's fault hook (NELTO_STOP_AT="R:P" kills the process at write point P of
// record R; see record_series.cpp); nothing in other builds.
void stop_point(int record, int point);

// Goes to the node at an absolute path of the bound file.
bool go_to(const std::string& path);

// True when the current node has a UserDefinedData_t child of that name.
bool has_user_data(const std::string& name);

}  // namespace neltolib_internal
