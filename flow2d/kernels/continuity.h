// Continuity half step: depths from the new velocities.
#pragma once

namespace flow2d {

// Bottom in/out flows ("ICON_11" = 1).
void apply_bottom_inflow();
// Element-to-node sums of the continuity terms.
void sum_continuity_terms();
// flow_depth from the continuity residual: explicit update with the lumped plan-area mass,
// clipped at min_depth, the water the clipping adds taken back from deeper nodes around.
void update_depth_continuity();

}  // namespace flow2d
