// The body of one result record: the time first (the boundary discharges and node fields are
// not written yet).
#include "result_output.h"

#include "flow2d_state.h"
#include "neltolib.h"

namespace flow2d {

int write_solution_results() {
  int ier = 0;
  CG_NELTO_WRITE_SOL_TIME_F(run_control.current_time, ier);
  return ier;
}

}  // namespace flow2d
