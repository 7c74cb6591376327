// Suspended load: pick-up, reference concentration and boundary concentrations.
#pragma once

namespace flow2d {

// Suspended exchange with the bed.
void compute_suspended_load();
// Reference concentration of one open boundary.
void boundary_reference_concentration(int boundary);
// Concentrations at the nodes of every open boundary.
void set_boundary_concentration();

}  // namespace flow2d
