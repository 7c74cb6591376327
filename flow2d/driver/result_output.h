// The body of one result record in the project file.
#pragma once

namespace flow2d {

// Writes the record's time (current_time, s); the boundary discharges and node fields follow
// it when they are built. Returns the status of the first failed write, 0 when all succeed.
int write_solution_results();

}  // namespace flow2d
