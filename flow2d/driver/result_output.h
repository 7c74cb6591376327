// The body of one result record in the project file: the time, the discharge through each
// of the first ten open boundaries, and the node fields the host shows.
#pragma once

#include <vector>

#include "flow2d_state.h"

namespace flow2d {

// Display depth and friction velocity of every node (index 0 is node 1), for the nodes that
// `node_flag` marks with 1 (0 elsewhere): the depth from the mean of the node's own level
// and that of its flagged neighbours, never below min_depth; the friction velocity the mean
// of sqrt(g n^2 D^(-1/3)) |U| over the node and its flagged neighbours.
struct DisplayValues {
  std::vector<double> depth;
  std::vector<double> friction_velocity;
};
DisplayValues display_values(const Table1D<int>& node_flag);

// Discharge through open boundary b (m3/s): a magnitude from the display depths and speeds
// along its chain, over segments whose two nodes are active.
double boundary_discharge(int b, const std::vector<double>& depth);

// Writes the record's time, boundary discharges and node fields. A failed write stops the
// run, naming the call and the result.
void write_solution_results();

}  // namespace flow2d
