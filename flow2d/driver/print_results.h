// Result tables of the print file.
#pragma once

namespace flow2d {

// Hydraulic table of the print file.
void print_flow_results(int node_flag);
// Bed table of the print file.
void print_bed_results();

}  // namespace flow2d
