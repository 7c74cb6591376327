// One time step of the tsunami solver (placeholder: advances the clock only).
#include "korva_state.h"

namespace korva {

void advance_time_step() { model_time += time_step_nd; }

}  // namespace korva
