// Wetting and drying.
#pragma once

namespace flow2d {

// The wet/dry task of every step_period steps.
void rewet_dry_nodes();
// Wet nodes on the wet/dry front.
void find_waterline_nodes();

}  // namespace flow2d
