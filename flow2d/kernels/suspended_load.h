// Suspended load: pick-up, reference concentration and boundary concentrations.
#pragma once

namespace flow2d {

// Suspended exchange with the bed.
void compute_suspended_load();
// Grains (m3, pores excluded) the last bed step's suspended exchange took out of the bed at
// `node` in class q (negative: put into it): what the water there takes up in the next step.
double bed_step_exchange_grains(int node, int q);
// Whether the exchange owed to the water is held as those grains (set by a bed step), or as
// the pickup rate and reference concentration of a restart file, which the water takes up
// over its elements.
bool exchange_in_grains();
void owe_exchange_by_rates();
// The grains a bed step left owed at `node` in class q, as a restart file holds them: the
// continued run pays them node by node, as the run that wrote the file would have.
void owe_exchange_grains(int node, int q, double grains);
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
