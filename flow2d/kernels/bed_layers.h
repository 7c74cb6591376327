// Bed layers, exchange length and critical shear renewal.
#pragma once

namespace flow2d {

// Layer update, exchange_length and critical_shields of the classes.
void update_bed_layers();

}  // namespace flow2d
