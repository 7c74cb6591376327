// Element terms of the momentum half step, and the element tables refilled from the node
// state. The work tables of the half steps live here: element tables by list position in
// the available list (or by element number where named), the 3 x 3 element matrices as
// nine tables with entry (a, b) at a + 3 (b - 1), and the nodal accumulators.
#pragma once

#include <cmath>

#include "flow2d_state.h"

namespace flow2d {

struct ElementTerms {
  // compute_element_averages, by list position.
  Table1D<double> element_depth_sum{1, max_elements};
  Table1D<double> element_mean_depth{1, max_elements};
  Table2D<double> element_node_drag_x{1, max_elements, 1, 3};
  Table2D<double> element_node_drag_y{1, max_elements, 1, 3};
  Table2D<double> element_node_friction_factor{1, max_elements, 1, 3};
  Table1D<double> element_friction_velocity_x{1, max_elements};
  Table1D<double> element_friction_velocity_y{1, max_elements};
  Table2D<double> element_depth_moment{1, max_elements, 1, 3};
  Table2D<double> element_depth_mass{1, max_elements, 1, 9};
  Table2D<double> element_advection_matrix{1, max_elements, 1, 9};
  Table2D<double> element_diffusion_xx{1, max_elements, 1, 9};
  Table2D<double> element_diffusion_yy{1, max_elements, 1, 9};
  Table2D<double> element_diffusion_xy{1, max_elements, 1, 9};
  Table1D<double> element_upwind_scale_x{1, max_elements};
  Table1D<double> element_upwind_scale_y{1, max_elements};
  Table1D<double> element_upwind_scale_shear{1, max_elements};
  // compute_element_diffusion, by list position.
  Table1D<double> element_level_gradient_x{1, max_elements};
  Table1D<double> element_level_gradient_y{1, max_elements};
  Table1D<double> element_depth_gradient_x{1, max_elements};
  Table1D<double> element_depth_gradient_y{1, max_elements};
  Table1D<double> effective_viscosity_xx{1, max_elements};  // m2/s
  Table1D<double> effective_viscosity_yy{1, max_elements};
  Table1D<double> effective_viscosity_shear{1, max_elements};
  Table1D<double> sediment_effective_diffusivity_xx{1, max_elements};
  Table1D<double> sediment_effective_diffusivity_yy{1, max_elements};
  Table1D<double> sediment_effective_diffusivity_cross{1, max_elements};
  // By element number: the wind force at each node (m3/s2), filled at start-up.
  Table2D<double> element_wind_force_x{1, max_elements, 1, 3};
  Table2D<double> element_wind_force_y{1, max_elements, 1, 3};
  // (list position, local node, class)
  Table3D<double> element_node_concentration{1, max_elements, 1, 3, 1, max_classes};
  // Nodal accumulators and masses.
  Table1D<double> momentum_residual_x{1, max_nodes};
  Table1D<double> momentum_residual_y{1, max_nodes};
  Table1D<double> continuity_residual{1, max_nodes};  // m3/s
  Table1D<double> node_depth_mass{1, max_nodes};      // m3
  Table2D<double> suspended_residual{1, max_nodes, 1, max_classes};
};

inline ElementTerms element_terms;

// Optimal-upwind factor xi of a viscosity `nu` and its upwind scale `p`: coth Pe - 1/Pe
// between the band edges, 0 below 0.95 and for zero viscosity, 1 above 15.
inline double upwind_factor(double nu, double p) {
  if (nu == 0.0) return 0.0;
  const double pe = p / nu;
  if (pe <= ninety_five_hundredths) return 0.0;
  if (pe > 15.0) return 1.0;
  const double e = std::exp(pe);
  return (e + 1.0 / e) / (e - 1.0 / e) - 1.0 / pe;
}

// Viscosity plus its optimal-upwind part.
inline double upwind_viscosity(double nu, double p) { return nu + upwind_factor(nu, p) * p; }

// Turbulent viscosity of the simple k-epsilon closure from a friction velocity and a
// length scale; 0 when the dissipation is 0.
inline double k_epsilon_viscosity(double friction_velocity, double length_scale) {
  const double k = static_cast<double>(2.07f) * friction_velocity * friction_velocity;
  const double eps = std::sqrt(k) * static_cast<double>(0.17f) * k / length_scale;
  if (eps == 0.0) return 0.0;
  return eddy_viscosity_constant * k * k / eps;
}

// Fresh work tables at the start of a run.
void reset_element_terms();
// Element means of depth, velocity and friction over the available list. Refreshes
// element_node_depth and clears the accumulators first (the step's start), and ends with
// node_depth_mass (cleared with continuity_residual).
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
