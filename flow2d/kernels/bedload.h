// Bedload direction and bed update.
#pragma once

namespace flow2d {

// Friction velocity, near-bed velocity and class bedload.
void compute_bedload_flux();
// Bed change from the bedload divergence.
void update_bed_elevation();

}  // namespace flow2d
