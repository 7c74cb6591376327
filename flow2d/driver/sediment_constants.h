// Constants of the grain classes derived from the sediment conditions.
#pragma once

namespace flow2d {

// Class constants, settling velocities, exchange lengths and critical shear.
void derive_sediment_constants();
// Constants of the suspended load.
void derive_suspended_load_constants();

}  // namespace flow2d
