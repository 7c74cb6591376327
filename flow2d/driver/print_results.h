// Result tables of the print file: the hydraulic table of all nodes, and the riverbed table
// with, for a mixture of grain sizes, the grain-size table.
#pragma once

#include <string>

#include "flow2d_state.h"

namespace flow2d {

// The model time and wall-clock lines on the console and the print file, then the hydraulic
// table on the print file. `node_flag` marks the nodes that count as wet for the display
// depth: wet_flag after a restart read, active_node_flag at print steps.
void print_flow_results(const Table1D<int>& node_flag);
// The riverbed table and, with two or more classes, the grain-size table, on the print file.
void print_bed_results();

// The texts the two routines write to the print file (the hydraulic table without the time
// lines).
std::string flow_table_text(const Table1D<int>& node_flag);
std::string bed_table_text();

}  // namespace flow2d
