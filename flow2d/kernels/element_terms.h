// Element terms of the momentum half step, and the element tables refilled from the
// node state.
#pragma once

namespace flow2d {

// Element means of depth, velocity and friction over the available list.
void compute_element_averages();
// Diffusion, vegetation and wind terms; calls compute_element_momentum.
void compute_element_diffusion();
// Advection and diffusion residuals of the momentum and suspended load.
void compute_element_momentum();
// element_lumped_area of every element.
void fill_element_lumped_area();
// element_node_level of every element.
void fill_element_node_level();
// element_node_velocity_x and _y over the available list.
void fill_element_node_velocities();
// element_node_concentration over the available list.
void fill_element_node_concentration();

}  // namespace flow2d
