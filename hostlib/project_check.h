// A look at a whole project file before it is used, and the settling of a record series
// whose counts disagree (see LAYOUT.md, "Opening a project file").
//
// The HDF5 library is not robust against damaged files: one changed byte in a group's heap
// can make it crash while it lists the groups, and a node whose data are wider than its
// labels say overflows the buffer the CGNS library reads them into. So a project file is
// looked at in a child process first, which may crash without harm: every node's data
// against its labels, the record counts against the series they count, and an open with the
// CGNS library. Only a file that passed is opened by the process that works on it.
#pragma once

#include <string>

namespace project_check {

struct Finding {
  enum class Kind {
    sound,            // every node as labelled, the counts agree, and the CGNS library
                      // opens it
    counts_disagree,  // a stop inside a record left a series longer than its step count
    damaged,          // a node holds other data than its labels say, the CGNS library
                      // cannot open it, or reading it crashed the reader
    not_cgns,         // not a file the low-level library opens: left to the CGNS library
  };
  Kind kind = Kind::sound;
  std::string detail;  // damaged: what was found, and where
  long records = 0;    // sound: the records the series count; counts_disagree: the records
                       // every count and series hold
};

// Opens and closes a file with the CGNS library (cg_open and cg_close as the caller links
// them) and answers why it could not ("" when it could), or null: the last step of the look,
// in the child. A file the CGNS library cannot open counts as damaged.
using Opener = std::string (*)(const std::string& path);

// Looks at the file in a child process (see above).
Finding examine(const std::string& path, Opener opens);

// Cuts the record series of every base and zone to their first `records`: the step count,
// TimeValues and the per-record arrays of BaseIterativeData, and FlowSolutionPointers (none
// at all when `records` is 0). Done in a child process as well; false when it failed.
bool settle_counts(const std::string& path, long records);

// Makes this process's heap hand out and take back memory filled with a pattern (as
// glibc's MALLOC_PERTURB_ does): for a child that reads a file which may be damaged, so that
// what the HDF5 library leaves unset in a damaged table crashes it whatever the heap held.
void perturb_heap();

// "the project file "PATH" is damaged (DETAIL)": the message of every refusal.
std::string damaged_message(const std::string& path, const std::string& detail);

}  // namespace project_check
