// Suspended load: pick-up, reference concentration and boundary concentrations.
#pragma once

namespace flow2d {

// Suspended exchange with the bed.
void compute_suspended_load();
// Reference concentration of one open boundary.
void boundary_reference_concentration(int boundary);
// Concentrations at the nodes of every open boundary.
void set_boundary_concentration();

// Depth of every node at the start of the time step, kept for the two routines below.
void hold_depth_for_suspended_grains();
// The concentration update leaves the grains of a node over the depth at the start of the
// step; once the continuity has set the new depth they are spread over it (the grains the
// water carries stay what the transport made them). A node whose concentration an open
// boundary sets keeps it.
void carry_suspended_grains_to_new_depth();

}  // namespace flow2d
